// The WHATWG URL Standard: https://url.spec.whatwg.org/
//
// Input is UTF-8. The standard works on code points; this parser works on
// bytes, which gives the same result: every percent-encode set holds all code
// points above U+007E, so the bytes of a non-ASCII code point are encoded one
// by one exactly as its UTF-8 encoding would be, and every code point that the
// state machine looks at is ASCII.
//
// NOTE: Validation errors are not reported; only failures are, as errors.
// NOTE: Only the UTF-8 encoding is supported (the URL API's own case).
#include "kabuk/url/url.h"

#include <array>
#include <utility>

#include "kabuk/base/utf8.h"
#include "kabuk/url/ascii.h"
#include "kabuk/url/idna.h"

namespace kabuk::url {
namespace {

constexpr int kEof = -1;
constexpr char kHexUpper[] = "0123456789ABCDEF";

bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alphanumeric(int c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
using detail::ascii_iequals;
using detail::ascii_istarts_with;
using detail::ascii_lower;
using detail::is_ascii;

// https://url.spec.whatwg.org/#percent-encoded-bytes: one bit per set.
constexpr std::uint8_t set_bit(EncodeSet set) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(set));
}

constexpr std::array<std::uint8_t, 256> kEncodeSets = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    // The C0 control percent-encode set are the C0 controls and all code
    // points greater than U+007E (~).
    const bool c0 = c < 0x20 || c > 0x7E;
    // The fragment percent-encode set is the C0 control percent-encode set
    // and U+0020 SPACE, U+0022 ("), U+003C (<), U+003E (>), and U+0060 (`).
    const bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    // The query percent-encode set is the C0 control percent-encode set and
    // U+0020 SPACE, U+0022 ("), U+0023 (#), U+003C (<), and U+003E (>).
    const bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    // The special-query percent-encode set is the query percent-encode set
    // and U+0027 (').
    const bool special_query = query || c == '\'';
    // The path percent-encode set is the query percent-encode set and
    // U+003F (?), U+005E (^), U+0060 (`), U+007B ({), and U+007D (}).
    const bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    // The userinfo percent-encode set is the path percent-encode set and
    // U+002F (/), U+003A (:), U+003B (;), U+003D (=), U+0040 (@), U+005B ([)
    // to U+005E (^), inclusive, and U+007C (|).
    const bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                          (c >= '[' && c <= '^') || c == '|';
    // The component percent-encode set is the userinfo percent-encode set
    // and U+0024 ($) to U+0026 (&), inclusive, U+002B (+), and U+002C (,).
    const bool component = userinfo || (c >= '$' && c <= '&') || c == '+' || c == ',';
    std::uint8_t bits = 0;
    if (c0) bits |= set_bit(EncodeSet::c0_control);
    if (fragment) bits |= set_bit(EncodeSet::fragment);
    if (query) bits |= set_bit(EncodeSet::query);
    if (special_query) bits |= set_bit(EncodeSet::special_query);
    if (path) bits |= set_bit(EncodeSet::path);
    if (userinfo) bits |= set_bit(EncodeSet::userinfo);
    if (component) bits |= set_bit(EncodeSet::component);
    table[static_cast<std::size_t>(c)] = bits;
  }
  return table;
}();

// https://url.spec.whatwg.org/#utf-8-percent-encode for one byte of a code
// point's UTF-8 encoding.
void append_encoded(std::string& out, char c, EncodeSet set) {
  const auto byte = static_cast<unsigned char>(c);
  if (kEncodeSets[byte] & set_bit(set)) {
    out += '%';
    out += kHexUpper[byte >> 4];
    out += kHexUpper[byte & 0xF];
  } else {
    out += c;
  }
}

void append_encoded(std::string& out, std::string_view input, EncodeSet set) {
  for (char c : input) append_encoded(out, c, set);
}

// https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point: the forbidden
// host code points, a C0 control, U+0025 (%), or U+007F DELETE.
bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

// https://url.spec.whatwg.org/#windows-drive-letter: two code points, of
// which the first is an ASCII alpha and the second either U+003A (:) or
// U+007C (|). A normalized one has U+003A (:) as second code point.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  // 1. Its length is greater than or equal to 2.
  // 2. Its first two code points are a Windows drive letter.
  // 3. Its length is 2 or its third code point is U+002F (/), U+005C (\),
  //    U+003F (?), or U+0023 (#).
  return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

// https://url.spec.whatwg.org/#ipv4-number-parser. Values above 2^32 are
// kept at 2^32: every caller rejects them alike.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  constexpr std::uint64_t kTooBig = std::uint64_t{1} << 32;
  // 1. If input is the empty string, then return failure.
  if (input.empty()) return std::nullopt;
  // 3. Let R be 10.
  int radix = 10;
  // 4. If input contains at least two code points and the first two code
  //    points are either "0X" or "0x", then: remove the first two code points
  //    from input and set R to 16.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // 5. Otherwise, if input contains at least two code points and the first
    //    code point is U+0030 (0), then: remove the first code point from
    //    input and set R to 8.
    input.remove_prefix(1);
    radix = 8;
  }
  // 6. If input is the empty string, then return (0, true).
  // 7. If input contains a code point that is not a radix-R digit, then
  //    return failure.
  // 8. Let output be the mathematical integer value that is represented by
  //    input in radix-R notation.
  std::uint64_t output = 0;
  for (char c : input) {
    int digit = -1;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = hex_value(c);
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    }
    if (digit < 0) return std::nullopt;
    output = output * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (output > kTooBig) output = kTooBig;
  }
  return output;
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on U+002E (.).
  // 2. If the last item in parts is the empty string, then: if parts's size
  //    is 1, return false; remove the last item from parts.
  if (input.empty()) return false;
  if (input.back() == '.') input.remove_suffix(1);
  // 3. Let last be the last item in parts.
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // 4. If last is non-empty and contains only ASCII digits, then return true.
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  // 5. If parsing last as an IPv4 number does not return failure, then
  //    return true.
  // 6. Return false.
  return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
Result<std::uint32_t> parse_ipv4(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on U+002E (.).
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = input.find('.', start);
    parts.push_back(input.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // 2. If the last item in parts is the empty string, then: if parts's size
  //    is greater than 1, then remove the last item from parts.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // 3. If parts's size is greater than 4, return failure.
  if (parts.size() > 4) return make_error("The IPv4 address has more than four parts.");
  // 4. Let numbers be an empty list.
  // 5. For each part of parts: let result be the result of parsing part; if
  //    result is failure, return failure; append result[0] to numbers.
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto number = parse_ipv4_number(parts[i]);
    if (!number) return make_error("The IPv4 address has a part that is not a number.");
    numbers[i] = *number;
  }
  const std::size_t count = parts.size();
  // 7. If any but the last item in numbers is greater than 255, then return
  //    failure.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return make_error("The IPv4 address has a part above 255.");
  }
  // 8. If the last item in numbers is greater than or equal to
  //    256^(5 - numbers's size), then return failure.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) {
    return make_error("The IPv4 address is out of range.");
  }
  // 9. Let ipv4 be the last item in numbers.
  // 10. Remove the last item from numbers.
  std::uint64_t ipv4 = numbers[count - 1];
  // 11. Let counter be 0.
  // 12. For each n of numbers: increment ipv4 by n * 256^(3 - counter);
  //     increment counter by 1.
  for (std::size_t counter = 0; counter + 1 < count; ++counter) {
    ipv4 += numbers[counter] << (8 * (3 - counter));
  }
  // 13. Return ipv4.
  return static_cast<std::uint32_t>(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
std::string serialize_ipv4(std::uint32_t address) {
  // 1. Let output be the empty string. 2. Let n be the value of address.
  // 3. For each i in the range 1 to 4, inclusive: prepend n % 256,
  //    serialized, to output; if i is not 4, prepend U+002E (.) to output;
  //    set n to floor(n / 256).
  std::string output;
  for (int i = 3; i >= 0; --i) {
    output += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) output += '.';
  }
  return output;
}

using Ipv6Address = std::array<std::uint16_t, 8>;

// https://url.spec.whatwg.org/#concept-ipv6-parser
Result<Ipv6Address> parse_ipv6(std::string_view input) {
  const auto invalid = [] { return make_error("The IPv6 address is invalid."); };
  // 1. Let address be a new IPv6 address whose IPv6 pieces are all 0.
  Ipv6Address address{};
  // 2. Let pieceIndex be 0.
  std::size_t piece_index = 0;
  // 3. Let compress be null.
  std::optional<std::size_t> compress;
  // 4. Let pointer be a pointer for input.
  std::size_t pointer = 0;
  const auto c = [&]() -> int {
    return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : kEof;
  };
  const auto remaining_starts_with = [&](char ch) {
    return pointer + 1 < input.size() && input[pointer + 1] == ch;
  };
  // 5. If c is U+003A (:), then:
  if (c() == ':') {
    // 1. If remaining does not start with U+003A (:), return failure.
    if (!remaining_starts_with(':')) return invalid();
    // 2. Increase pointer by 2.
    pointer += 2;
    // 3. Increase pieceIndex by 1 and then set compress to pieceIndex.
    compress = ++piece_index;
  }
  // 6. While c is not the EOF code point:
  while (c() != kEof) {
    // 1. If pieceIndex is 8, return failure.
    if (piece_index == 8) return invalid();
    // 2. If c is U+003A (:), then: if compress is non-null, return failure;
    //    increase pointer and pieceIndex by 1, set compress to pieceIndex,
    //    and then continue.
    if (c() == ':') {
      if (compress) return invalid();
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    // 3. Let value and length be 0.
    unsigned value = 0;
    std::size_t length = 0;
    // 4. While length is less than 4 and c is an ASCII hex digit, set value
    //    to value * 0x10 + c interpreted as hexadecimal number, and increase
    //    pointer and length by 1.
    while (length < 4 && is_ascii_hex_digit(c())) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(c()));
      ++pointer;
      ++length;
    }
    // 5. If c is U+002E (.), then:
    if (c() == '.') {
      // 1. If length is 0, return failure.
      if (length == 0) return invalid();
      // 2. Decrease pointer by length.
      pointer -= length;
      // 3. If pieceIndex is greater than 6, return failure.
      if (piece_index > 6) return invalid();
      // 4. Let numbersSeen be 0.
      int numbers_seen = 0;
      // 5. While c is not the EOF code point:
      while (c() != kEof) {
        // 1. Let ipv4Piece be null.
        std::optional<unsigned> ipv4_piece;
        // 2. If numbersSeen is greater than 0, then: if c is a U+002E (.)
        //    and numbersSeen is less than 4, then increase pointer by 1;
        //    otherwise, return failure.
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return invalid();
          }
        }
        // 3. If c is not an ASCII digit, return failure.
        if (!is_ascii_digit(c())) return invalid();
        // 4. While c is an ASCII digit:
        while (is_ascii_digit(c())) {
          // 1. Let number be c interpreted as decimal number.
          const auto number = static_cast<unsigned>(c() - '0');
          // 2. If ipv4Piece is null, then set ipv4Piece to number.
          //    Otherwise, if ipv4Piece is 0, return failure. Otherwise, set
          //    ipv4Piece to ipv4Piece * 10 + number.
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return invalid();
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          // 3. If ipv4Piece is greater than 255, return failure.
          if (*ipv4_piece > 255) return invalid();
          // 4. Increase pointer by 1.
          ++pointer;
        }
        // 5. Set address[pieceIndex] to address[pieceIndex] * 0x100 +
        //    ipv4Piece.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        // 6. Increase numbersSeen by 1.
        ++numbers_seen;
        // 7. If numbersSeen is 2 or 4, then increase pieceIndex by 1.
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      // 6. If numbersSeen is not 4, return failure.
      if (numbers_seen != 4) return invalid();
      // 7. Break.
      break;
    }
    if (c() == ':') {
      // 6. Otherwise, if c is U+003A (:): increase pointer by 1; if c is the
      //    EOF code point, return failure.
      ++pointer;
      if (c() == kEof) return invalid();
    } else if (c() != kEof) {
      // 7. Otherwise, if c is not the EOF code point, return failure.
      return invalid();
    }
    // 8. Set address[pieceIndex] to value.
    address[piece_index] = static_cast<std::uint16_t>(value);
    // 9. Increase pieceIndex by 1.
    ++piece_index;
  }
  if (compress) {
    // 7. If compress is non-null, then:
    // 1. Let swaps be pieceIndex - compress.
    std::size_t swaps = piece_index - *compress;
    // 2. Set pieceIndex to 7.
    piece_index = 7;
    // 3. While pieceIndex is not 0 and swaps is greater than 0, swap
    //    address[pieceIndex] with address[compress + swaps - 1], and then
    //    decrease both pieceIndex and swaps by 1.
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. Otherwise, if compress is null and pieceIndex is not 8, return
    //    failure.
    return invalid();
  }
  // 9. Return address.
  return address;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
std::string serialize_ipv6(const Ipv6Address& address) {
  // 1. Let output be the empty string.
  std::string output;
  // 2. Let compress be an index to the first IPv6 piece in the first longest
  //    sequences of address's IPv6 pieces that are 0.
  // 3. If there is no sequence of address's IPv6 pieces that are 0 that is
  //    longer than 1, then set compress to null.
  std::optional<std::size_t> compress;
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  // 4. Let ignore0 be false.
  bool ignore0 = false;
  // 5. For each pieceIndex in the range 0 to 7, inclusive:
  for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
    // 1. If ignore0 is true and address[pieceIndex] is 0, then continue.
    // 2. Otherwise, if ignore0 is true, set ignore0 to false.
    if (ignore0 && address[piece_index] == 0) continue;
    ignore0 = false;
    // 3. If compress is pieceIndex, then: let separator be "::" if
    //    pieceIndex is 0, and U+003A (:) otherwise; append separator to
    //    output; set ignore0 to true and continue.
    if (compress == piece_index) {
      output += piece_index == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    // 4. Append address[pieceIndex], represented as the shortest possible
    //    lowercase hexadecimal number, to output.
    constexpr char kHexLower[] = "0123456789abcdef";
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (address[piece_index] >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        output += kHexLower[digit];
        started = true;
      }
    }
    // 5. If pieceIndex is not 7, then append U+003A (:) to output.
    if (piece_index != 7) output += ':';
  }
  // 6. Return output.
  return output;
}

// A parsed host, serialized (https://url.spec.whatwg.org/#host-serializing).
struct Host {
  std::string serialized;
  HostKind kind;
};

// https://url.spec.whatwg.org/#concept-opaque-host-parser
Result<Host> parse_opaque_host(std::string_view input) {
  // 1. If input contains a forbidden host code point, return failure.
  for (char c : input) {
    if (is_forbidden_host_code_point(c)) {
      return make_error("The host holds a forbidden code point.");
    }
  }
  // 4. Return the result of running UTF-8 percent-encode on input using the
  //    C0 control percent-encode set.
  Host host{std::string(), input.empty() ? HostKind::empty : HostKind::opaque};
  append_encoded(host.serialized, input, EncodeSet::c0_control);
  return host;
}

// https://url.spec.whatwg.org/#concept-host-parser
Result<Host> parse_host(std::string_view input, bool is_opaque) {
  // 1. If input starts with U+005B ([), then:
  if (!input.empty() && input.front() == '[') {
    // 1. If input does not end with U+005D (]), return failure.
    if (input.size() < 2 || input.back() != ']') {
      return make_error("The IPv6 address lacks its closing bracket.");
    }
    // 2. Return the result of IPv6 parsing input with its leading U+005B ([)
    //    and trailing U+005D (]) removed.
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return address.error();
    return Host{"[" + serialize_ipv6(*address) + "]", HostKind::ipv6};
  }
  // 2. If isOpaque is true, then return the result of opaque-host parsing
  //    input.
  if (is_opaque) return parse_opaque_host(input);
  // 3. Assert: input is not the empty string.
  // 4. Let domain be the result of running UTF-8 decode without BOM on the
  //    percent-decoding of input.
  const std::string decoded = percent_decode(input);
  const std::string domain =
      utf8::is_well_formed(decoded) ? decoded : utf8::make_well_formed(decoded);
  // 5. Let asciiDomain be the result of running domain to ASCII with domain
  //    and false.
  // 6. If asciiDomain is failure, then return failure.
  auto ascii_domain = domain_to_ascii(domain, false);
  if (!ascii_domain) return ascii_domain.error();
  // 7. If asciiDomain ends in a number, then return the result of IPv4
  //    parsing asciiDomain.
  if (ends_in_a_number(*ascii_domain)) {
    auto address = parse_ipv4(*ascii_domain);
    if (!address) return address.error();
    return Host{serialize_ipv4(*address), HostKind::ipv4};
  }
  // 8. Return asciiDomain.
  return Host{std::move(ascii_domain.value()), HostKind::domain};
}

}  // namespace

bool is_special_scheme(std::string_view scheme) { return default_port(scheme) || scheme == "file"; }

// https://url.spec.whatwg.org/#default-port
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string utf8_percent_encode(std::string_view input, EncodeSet set, bool space_as_plus) {
  // https://url.spec.whatwg.org/#string-percent-encode-after-encoding with
  // UTF-8; the input is first made a scalar value string.
  const std::string scalar =
      utf8::is_well_formed(input) ? std::string(input) : utf8::make_well_formed(input);
  std::string out;
  out.reserve(scalar.size());
  for (char c : scalar) {
    // If spaceAsPlus is true and the code point is U+0020 SPACE, then append
    // U+002B (+) to output and continue.
    if (space_as_plus && c == ' ') {
      out += '+';
    } else {
      append_encoded(out, c, set);
    }
  }
  return out;
}

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
  // 1. Let output be an empty byte sequence.
  // 2. For each byte byte in input:
  //    1. If byte is not 0x25 (%), then append byte to output.
  //    2. Otherwise, if byte is 0x25 (%) and the next two bytes after byte
  //       in input are not in the ranges 0x30 (0) to 0x39 (9), 0x41 (A) to
  //       0x46 (F), and 0x61 (a) to 0x66 (f), all inclusive, append byte to
  //       output.
  //    3. Otherwise: let bytePoint be the two bytes after byte in input,
  //       decoded, and then interpreted as hexadecimal number; append a byte
  //       whose value is bytePoint to output; skip the next two bytes.
  // 3. Return output.
  std::string output;
  output.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      output += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      output += input[i];
    }
  }
  return output;
}

namespace {

// Whether a label of the ASCII domain starts with "xn--", in any case.
bool has_ace_label(std::string_view domain) {
  for (std::size_t start = 0; start <= domain.size();) {
    std::size_t end = domain.find('.', start);
    if (end == std::string_view::npos) end = domain.size();
    if (ascii_istarts_with(domain.substr(start, end - start), "xn--")) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// https://url.spec.whatwg.org/#concept-domain-to-ascii
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  // 1. Let result be the result of running UTS #46's ToASCII with
  //    domain_name set to domain, CheckHyphens set to false, CheckBidi set to
  //    true, CheckJoiners set to true, UseSTD3ASCIIRules set to beStrict,
  //    Transitional_Processing set to false, VerifyDnsLength set to beStrict,
  //    and IgnoreInvalidPunycode set to false.
  // 2. If result is a failure value, return failure.
  // NOTE: The standard notes that when beStrict is false and no label
  // starts with "xn--", ToASCII of an ASCII domain is its ASCII lowercasing;
  // such domains do not reach the platform.
  std::string result;
  if (!be_strict && is_ascii(domain) && !has_ace_label(domain)) {
    result.reserve(domain.size());
    for (char c : domain) result += ascii_lower(c);
  } else {
    auto converted = detail::platform_to_ascii(domain, be_strict);
    if (!converted) return converted.error();
    result = std::move(converted.value());
  }
  // 3. If beStrict is false:
  if (!be_strict) {
    // 1. If result is the empty string, return failure.
    if (result.empty()) return make_error("The domain is empty.");
    // 2. If result contains a forbidden domain code point, return failure.
    for (char c : result) {
      if (is_forbidden_domain_code_point(c)) {
        return make_error("The domain holds a forbidden code point.");
      }
    }
  }
  // 4. Assert: result is not the empty string and does not contain a
  //    forbidden domain code point.
  // 5. Return result.
  return result;
}

namespace {

// The states of https://url.spec.whatwg.org/#concept-basic-url-parser.
enum class State {
  scheme_start,                   // https://url.spec.whatwg.org/#scheme-start-state
  scheme,                         // https://url.spec.whatwg.org/#scheme-state
  no_scheme,                      // https://url.spec.whatwg.org/#no-scheme-state
  special_relative_or_authority,  // https://url.spec.whatwg.org/#special-relative-or-authority-state
  path_or_authority,              // https://url.spec.whatwg.org/#path-or-authority-state
  relative,                       // https://url.spec.whatwg.org/#relative-state
  relative_slash,                 // https://url.spec.whatwg.org/#relative-slash-state
  special_authority_slashes,      // https://url.spec.whatwg.org/#special-authority-slashes-state
  special_authority_ignore_slashes,  // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
  authority,                         // https://url.spec.whatwg.org/#authority-state
  host,                              // https://url.spec.whatwg.org/#host-state
  hostname,                          // https://url.spec.whatwg.org/#hostname-state
  port,                              // https://url.spec.whatwg.org/#port-state
  file,                              // https://url.spec.whatwg.org/#file-state
  file_slash,                        // https://url.spec.whatwg.org/#file-slash-state
  file_host,                         // https://url.spec.whatwg.org/#file-host-state
  path_start,                        // https://url.spec.whatwg.org/#path-start-state
  path,                              // https://url.spec.whatwg.org/#path-state
  opaque_path,                       // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
  query,                             // https://url.spec.whatwg.org/#query-state
  fragment,                          // https://url.spec.whatwg.org/#fragment-state
};

State to_state(StateOverride state) {
  switch (state) {
    case StateOverride::scheme_start:
      return State::scheme_start;
    case StateOverride::scheme:
      return State::scheme;
    case StateOverride::host:
      return State::host;
    case StateOverride::hostname:
      return State::hostname;
    case StateOverride::port:
      return State::port;
    case StateOverride::path_start:
      return State::path_start;
    case StateOverride::opaque_path:
      return State::opaque_path;
    case StateOverride::query:
      return State::query;
    case StateOverride::fragment:
      return State::fragment;
  }
  return State::scheme_start;
}

}  // namespace

// The basic URL parser. Runs on a Url record it may change in place.
class Parser {
 public:
  // ok: the parser returned (url holds the result); ignored: a step with a
  // state override returned early and left url as it was; failure: the
  // parser returned failure, described by error().
  enum class Outcome { ok, ignored, failure };

  Parser(Url& url, const Url* base, std::optional<State> state_override)
      : url_(url), base_(base), state_override_(state_override) {}

  Outcome run(std::string_view raw_input, bool url_given);
  const std::string& error() const { return error_; }

  // https://url.spec.whatwg.org/#shorten-a-urls-path
  static void shorten_path(Url& url) {
    // 1. Assert: url does not have an opaque path.
    // 2. Let path be url's path.
    // 3. If url's scheme is "file", path's size is 1, and path[0] is a
    //    normalized Windows drive letter, then return.
    if (url.scheme_ == "file" && url.path_.size() == 1 &&
        is_normalized_windows_drive_letter(url.path_[0])) {
      return;
    }
    // 4. Remove path's last item, if any.
    if (!url.path_.empty()) url.path_.pop_back();
  }

  // https://url.spec.whatwg.org/#potentially-strip-trailing-spaces-from-an-opaque-path
  static void potentially_strip_trailing_spaces(Url& url) {
    // 1. If url does not have an opaque path, then return.
    // 2. If url's fragment is non-null, then return.
    // 3. If url's query is non-null, then return.
    // 4. Remove all trailing U+0020 SPACE code points from url's path.
    if (!url.opaque_path_ || url.fragment_ || url.query_) return;
    std::string& path = url.path_[0];
    while (!path.empty() && path.back() == ' ') path.pop_back();
  }

 private:
  Outcome fail(std::string why) {
    error_ = std::move(why);
    return Outcome::failure;
  }

  bool includes_credentials() const { return !url_.username_.empty() || !url_.password_.empty(); }

  void set_host(Host host) {
    url_.host_ = std::move(host.serialized);
    url_.host_kind_ = host.kind;
  }

  Url& url_;
  const Url* base_;
  std::optional<State> state_override_;
  std::string error_;
};

Parser::Outcome Parser::run(std::string_view raw_input, bool url_given) {
  const std::optional<State>& state_override = state_override_;
  Url& url = url_;
  const Url* base = base_;

  // NOTE: Input that is not well-formed UTF-8 is decoded first, each
  // ill-formed subsequence becoming U+FFFD, so that it is the scalar value
  // string the standard takes.
  std::string input =
      utf8::is_well_formed(raw_input) ? std::string(raw_input) : utf8::make_well_formed(raw_input);
  // 1. If url is not given: set url to a new URL; remove any leading and
  //    trailing C0 control or space from input.
  if (!url_given) {
    std::size_t begin = 0;
    std::size_t end = input.size();
    while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
    input = input.substr(begin, end - begin);
  }
  // 2-3. Remove all ASCII tab or newline from input.
  std::erase_if(input, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  // 4. Let state be state override if given, or scheme start state otherwise.
  State state = state_override.value_or(State::scheme_start);
  // 5. The encoding is UTF-8.
  // 6. Let buffer be the empty string.
  std::string buffer;
  // 7. Let atSignSeen, insideBrackets, and passwordTokenSeen be false.
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  // 8. Let pointer be a pointer for input.
  const auto size = static_cast<std::ptrdiff_t>(input.size());
  std::ptrdiff_t pointer = 0;
  // "remaining": the code point substring after pointer.
  const auto remaining = [&]() -> std::string_view {
    const auto next = static_cast<std::size_t>(pointer + 1);
    return next < input.size() ? std::string_view(input).substr(next) : std::string_view();
  };
  const auto remaining_starts_with = [&](char c) {
    const std::string_view rest = remaining();
    return !rest.empty() && rest.front() == c;
  };
  // The code point substring from pointer to the end of input.
  const auto from_pointer = [&]() -> std::string_view {
    return pointer < size ? std::string_view(input).substr(static_cast<std::size_t>(pointer))
                          : std::string_view();
  };

  // 9. Keep running the following state machine by switching on state. If
  //    after a run pointer points to the EOF code point, go to the next step.
  //    Otherwise, increase pointer by 1 and continue with the state machine.
  for (;; ++pointer) {
    const int c = pointer >= 0 && pointer < size
                      ? static_cast<unsigned char>(input[static_cast<std::size_t>(pointer)])
                      : kEof;
    switch (state) {
      case State::scheme_start:
        if (is_ascii_alpha(c)) {
          // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and
          //    set state to scheme state.
          buffer += ascii_lower(static_cast<char>(c));
          state = State::scheme;
        } else if (!state_override) {
          // 2. Otherwise, if state override is not given, set state to no
          //    scheme state and decrease pointer by 1.
          state = State::no_scheme;
          --pointer;
        } else {
          // 3. Otherwise, return failure.
          return fail("The scheme does not start with an ASCII letter.");
        }
        break;

      case State::scheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          // 1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or
          //    U+002E (.), append c, lowercased, to buffer.
          buffer += ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          // 2. Otherwise, if c is U+003A (:), then:
          //    1. If state override is given, then:
          if (state_override) {
            // 1. If url's scheme is a special scheme and buffer is not a
            //    special scheme, then return.
            // 2. If url's scheme is not a special scheme and buffer is a
            //    special scheme, then return.
            if (is_special_scheme(url.scheme_) != is_special_scheme(buffer))
              return Outcome::ignored;
            // 3. If url includes credentials or has a non-null port, and
            //    buffer is "file", then return.
            if ((includes_credentials() || url.port_) && buffer == "file") return Outcome::ignored;
            // 4. If url's scheme is "file" and its host is an empty host,
            //    then return.
            if (url.scheme_ == "file" && url.host_ && url.host_->empty()) return Outcome::ignored;
          }
          // 2. Set url's scheme to buffer.
          url.scheme_ = buffer;
          // 3. If state override is given, then: if url's port is url's
          //    scheme's default port, then set url's port to null; return.
          if (state_override) {
            if (url.port_ && url.port_ == default_port(url.scheme_)) url.port_.reset();
            return Outcome::ok;
          }
          // 4. Set buffer to the empty string.
          buffer.clear();
          if (url.scheme_ == "file") {
            // 5. If url's scheme is "file", then set state to file state.
            state = State::file;
          } else if (url.is_special() && base && base->scheme_ == url.scheme_) {
            // 6. Otherwise, if url is special, base is non-null, and base's
            //    scheme is url's scheme: assert: base is special; set state
            //    to special relative or authority state.
            state = State::special_relative_or_authority;
          } else if (url.is_special()) {
            // 7. Otherwise, if url is special, set state to special
            //    authority slashes state.
            state = State::special_authority_slashes;
          } else if (remaining_starts_with('/')) {
            // 8. Otherwise, if remaining starts with an U+002F (/), set
            //    state to path or authority state and increase pointer by 1.
            state = State::path_or_authority;
            ++pointer;
          } else {
            // 9. Otherwise, set url's path to the empty string and set state
            //    to opaque path state.
            url.opaque_path_ = true;
            url.path_.assign(1, std::string());
            state = State::opaque_path;
          }
        } else if (!state_override) {
          // 3. Otherwise, if state override is not given, set buffer to the
          //    empty string, state to no scheme state, and start over (from
          //    the first code point in input).
          buffer.clear();
          state = State::no_scheme;
          pointer = -1;
        } else {
          // 4. Otherwise, return failure.
          return fail("The scheme holds a code point that a scheme cannot hold.");
        }
        break;

      case State::no_scheme:
        if (!base || (base->opaque_path_ && c != '#')) {
          // 1. If base is null, or base has an opaque path and c is not
          //    U+0023 (#), return failure.
          return fail(
              base ? "The relative URL cannot be resolved against a base URL with an opaque path."
                   : "The URL has no scheme and there is no base URL.");
        } else if (base->opaque_path_ && c == '#') {
          // 2. Otherwise, if base has an opaque path and c is U+0023 (#), set
          //    url's scheme to base's scheme, url's path to base's path,
          //    url's query to base's query, url's fragment to the empty
          //    string, and set state to fragment state.
          url.scheme_ = base->scheme_;
          url.path_ = base->path_;
          url.opaque_path_ = true;
          url.query_ = base->query_;
          url.fragment_ = std::string();
          state = State::fragment;
        } else if (base->scheme_ != "file") {
          // 3. Otherwise, if base's scheme is not "file", set state to
          //    relative state and decrease pointer by 1.
          state = State::relative;
          --pointer;
        } else {
          // 4. Otherwise, set state to file state and decrease pointer by 1.
          state = State::file;
          --pointer;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && remaining_starts_with('/')) {
          // 1. If c is U+002F (/) and remaining starts with U+002F (/), then
          //    set state to special authority ignore slashes state and
          //    increase pointer by 1.
          state = State::special_authority_ignore_slashes;
          ++pointer;
        } else {
          // 2. Otherwise, set state to relative state and decrease pointer
          //    by 1.
          state = State::relative;
          --pointer;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          // 1. If c is U+002F (/), then set state to authority state.
          state = State::authority;
        } else {
          // 2. Otherwise, set state to path state, and decrease pointer by 1.
          state = State::path;
          --pointer;
        }
        break;

      case State::relative:
        // 1. Assert: base's scheme is not "file".
        // 2. Set url's scheme to base's scheme.
        url.scheme_ = base->scheme_;
        if (c == '/') {
          // 3. If c is U+002F (/), then set state to relative slash state.
          state = State::relative_slash;
        } else if (url.is_special() && c == '\\') {
          // 4. Otherwise, if url is special and c is U+005C (\), set state to
          //    relative slash state.
          state = State::relative_slash;
        } else {
          // 5. Otherwise:
          //    1. Set url's username to base's username, url's password to
          //       base's password, url's host to base's host, url's port to
          //       base's port, url's path to a clone of base's path, and
          //       url's query to base's query.
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.host_kind_ = base->host_kind_;
          url.port_ = base->port_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            // 2. If c is U+003F (?), then set url's query to the empty
            //    string, and state to query state.
            url.query_ = std::string();
            state = State::query;
          } else if (c == '#') {
            // 3. Otherwise, if c is U+0023 (#), set url's fragment to the
            //    empty string and state to fragment state.
            url.fragment_ = std::string();
            state = State::fragment;
          } else if (c != kEof) {
            // 4. Otherwise, if c is not the EOF code point: set url's query
            //    to null; shorten url's path; set state to path state and
            //    decrease pointer by 1.
            url.query_.reset();
            shorten_path(url);
            state = State::path;
            --pointer;
          }
        }
        break;

      case State::relative_slash:
        if (url.is_special() && (c == '/' || c == '\\')) {
          // 1. If url is special and c is U+002F (/) or U+005C (\), then set
          //    state to special authority ignore slashes state.
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          // 2. Otherwise, if c is U+002F (/), then set state to authority
          //    state.
          state = State::authority;
        } else {
          // 3. Otherwise, set url's username to base's username, url's
          //    password to base's password, url's host to base's host, url's
          //    port to base's port, state to path state, and then, decrease
          //    pointer by 1.
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.host_kind_ = base->host_kind_;
          url.port_ = base->port_;
          state = State::path;
          --pointer;
        }
        break;

      case State::special_authority_slashes:
        if (c == '/' && remaining_starts_with('/')) {
          // 1. If c is U+002F (/) and remaining starts with U+002F (/), then
          //    set state to special authority ignore slashes state and
          //    increase pointer by 1.
          state = State::special_authority_ignore_slashes;
          ++pointer;
        } else {
          // 2. Otherwise, set state to special authority ignore slashes state
          //    and decrease pointer by 1.
          state = State::special_authority_ignore_slashes;
          --pointer;
        }
        break;

      case State::special_authority_ignore_slashes:
        // 1. If c is neither U+002F (/) nor U+005C (\), then set state to
        //    authority state and decrease pointer by 1.
        // 2. Otherwise, (validation error).
        if (c != '/' && c != '\\') {
          state = State::authority;
          --pointer;
        }
        break;

      case State::authority:
        if (c == '@') {
          // 1. If c is U+0040 (@), then:
          //    2. If atSignSeen is true, then prepend "%40" to buffer.
          if (at_sign_seen) buffer.insert(0, "%40");
          //    3. Set atSignSeen to true.
          at_sign_seen = true;
          //    4. For each codePoint in buffer:
          for (char code_point : buffer) {
            // 1. If codePoint is U+003A (:) and passwordTokenSeen is false,
            //    then set passwordTokenSeen to true and continue.
            if (code_point == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            // 2. Let encodedCodePoints be the result of running UTF-8
            //    percent-encode codePoint using the userinfo percent-encode
            //    set.
            // 3. If passwordTokenSeen is true, then append encodedCodePoints
            //    to url's password.
            // 4. Otherwise, append encodedCodePoints to url's username.
            append_encoded(password_token_seen ? url.password_ : url.username_, code_point,
                           EncodeSet::userinfo);
          }
          //    5. Set buffer to the empty string.
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                   (url.is_special() && c == '\\')) {
          // 2. Otherwise, if one of the following is true: c is the EOF code
          //    point, U+002F (/), U+003F (?), or U+0023 (#); url is special
          //    and c is U+005C (\); then:
          //    1. If atSignSeen is true and buffer is the empty string,
          //       return failure.
          if (at_sign_seen && buffer.empty()) return fail("The URL has credentials but no host.");
          //    2. Decrease pointer by buffer's code point length + 1, set
          //       buffer to the empty string, and set state to host state.
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          // 3. Otherwise, append c to buffer.
          buffer += static_cast<char>(c);
        }
        break;

      case State::host:
      case State::hostname:
        if (state_override && url.scheme_ == "file") {
          // 1. If state override is given and url's scheme is "file", then
          //    decrease pointer by 1 and set state to file host state.
          --pointer;
          state = State::file_host;
        } else if (c == ':' && !inside_brackets) {
          // 2. Otherwise, if c is U+003A (:) and insideBrackets is false:
          //    1. If buffer is the empty string, return failure.
          if (buffer.empty()) return fail("The URL has a port but no host.");
          //    2. If state override is given and state override is hostname
          //       state, then return failure.
          if (state_override == State::hostname) return fail("The host name holds a port.");
          //    3. Let host be the result of host parsing buffer with url is
          //       not special.
          //    4. If host is failure, then return failure.
          auto host = parse_host(buffer, !url.is_special());
          if (!host) return fail(host.error().description);
          //    5. Set url's host to host, buffer to the empty string, and
          //       state to port state.
          set_host(std::move(host.value()));
          buffer.clear();
          state = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                   (url.is_special() && c == '\\')) {
          // 3. Otherwise, if one of the following is true: c is the EOF code
          //    point, U+002F (/), U+003F (?), or U+0023 (#); url is special
          //    and c is U+005C (\); then decrease pointer by 1, and then:
          --pointer;
          //    1. If url is special and buffer is the empty string, return
          //       failure.
          if (url.is_special() && buffer.empty()) return fail("The URL has no host.");
          //    2. Otherwise, if state override is given, buffer is the empty
          //       string, and either url includes credentials or url's port
          //       is non-null, return.
          if (state_override && buffer.empty() && (includes_credentials() || url.port_)) {
            return Outcome::ignored;
          }
          //    3. Let host be the result of host parsing buffer with url is
          //       not special.
          //    4. If host is failure, then return failure.
          auto host = parse_host(buffer, !url.is_special());
          if (!host) return fail(host.error().description);
          //    5. Set url's host to host, buffer to the empty string, and
          //       state to path start state.
          set_host(std::move(host.value()));
          buffer.clear();
          state = State::path_start;
          //    6. If state override is given, then return.
          if (state_override) return Outcome::ok;
        } else {
          // 4. Otherwise: if c is U+005B ([), then set insideBrackets to
          //    true; if c is U+005D (]), then set insideBrackets to false;
          //    append c to buffer.
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::port:
        if (is_ascii_digit(c)) {
          // 1. If c is an ASCII digit, append c to buffer.
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                   (url.is_special() && c == '\\') || state_override) {
          // 2. Otherwise, if one of the following is true: c is the EOF code
          //    point, U+002F (/), U+003F (?), or U+0023 (#); url is special
          //    and c is U+005C (\); state override is given; then:
          //    1. If buffer is not the empty string:
          if (!buffer.empty()) {
            // 1. Let port be the mathematical integer value that is
            //    represented by buffer in radix-10 using ASCII digits for
            //    digits with values 0 through 9.
            // 2. If port is greater than 2^16 - 1, return failure.
            std::uint32_t port = 0;
            for (char digit : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(digit - '0');
              if (port > 0xFFFF) return fail("The port is greater than 65535.");
            }
            // 3. Set url's port to null, if port is url's scheme's default
            //    port; otherwise to port.
            if (default_port(url.scheme_) == port) {
              url.port_.reset();
            } else {
              url.port_ = static_cast<std::uint16_t>(port);
            }
            // 4. Set buffer to the empty string.
            buffer.clear();
            // 5. If state override is given, then return.
            if (state_override) return Outcome::ok;
          }
          //    2. If state override is given, then return failure.
          if (state_override) return fail("The port is not a number.");
          //    3. Set state to path start state and decrease pointer by 1.
          state = State::path_start;
          --pointer;
        } else {
          // 3. Otherwise, return failure.
          return fail("The port holds a code point that is not a digit.");
        }
        break;

      case State::file:
        // 1. Set url's scheme to "file".
        url.scheme_ = "file";
        // 2. Set url's host to the empty string.
        url.host_ = std::string();
        url.host_kind_ = HostKind::empty;
        if (c == '/' || c == '\\') {
          // 3. If c is U+002F (/) or U+005C (\), then set state to file slash
          //    state.
          state = State::file_slash;
        } else if (base && base->scheme_ == "file") {
          // 4. Otherwise, if base is non-null and base's scheme is "file":
          //    1. Set url's host to base's host, url's path to a clone of
          //       base's path, and url's query to base's query.
          url.host_ = base->host_;
          url.host_kind_ = base->host_kind_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            // 2. If c is U+003F (?), then set url's query to the empty string
            //    and state to query state.
            url.query_ = std::string();
            state = State::query;
          } else if (c == '#') {
            // 3. Otherwise, if c is U+0023 (#), set url's fragment to the
            //    empty string and state to fragment state.
            url.fragment_ = std::string();
            state = State::fragment;
          } else if (c != kEof) {
            // 4. Otherwise, if c is not the EOF code point:
            //    1. Set url's query to null.
            url.query_.reset();
            //    2. If the code point substring from pointer to the end of
            //       input does not start with a Windows drive letter, then
            //       shorten url's path.
            //    3. Otherwise: set url's path to an empty list. (This is a
            //       (platform-independent) Windows drive letter quirk.)
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path(url);
            } else {
              url.path_.clear();
            }
            //    4. Set state to path state and decrease pointer by 1.
            state = State::path;
            --pointer;
          }
        } else {
          // 5. Otherwise, set state to path state, and decrease pointer by 1.
          state = State::path;
          --pointer;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          // 1. If c is U+002F (/) or U+005C (\), then set state to file host
          //    state.
          state = State::file_host;
        } else {
          // 2. Otherwise:
          //    1. If base is non-null and base's scheme is "file", then:
          if (base && base->scheme_ == "file") {
            // 1. Set url's host to base's host.
            url.host_ = base->host_;
            url.host_kind_ = base->host_kind_;
            // 2. If the code point substring from pointer to the end of
            //    input does not start with a Windows drive letter and base's
            //    path[0] is a normalized Windows drive letter, then append
            //    base's path[0] to url's path. (This is a
            //    (platform-independent) Windows drive letter quirk.)
            if (!starts_with_windows_drive_letter(from_pointer()) && !base->path_.empty() &&
                is_normalized_windows_drive_letter(base->path_[0])) {
              url.path_.push_back(base->path_[0]);
            }
          }
          //    2. Set state to path state, and decrease pointer by 1.
          state = State::path;
          --pointer;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          // 1. If c is the EOF code point, U+002F (/), U+005C (\), U+003F
          //    (?), or U+0023 (#), then decrease pointer by 1 and then:
          --pointer;
          if (!state_override && is_windows_drive_letter(buffer)) {
            // 1. If state override is not given and buffer is a Windows
            //    drive letter, set state to path state. (This is a
            //    (platform-independent) Windows drive letter quirk. buffer is
            //    not reset here and instead used in the path state.)
            state = State::path;
          } else if (buffer.empty()) {
            // 2. Otherwise, if buffer is the empty string, then: set url's
            //    host to the empty string; if state override is given, then
            //    return; set state to path start state.
            url.host_ = std::string();
            url.host_kind_ = HostKind::empty;
            if (state_override) return Outcome::ok;
            state = State::path_start;
          } else {
            // 3. Otherwise, run these steps:
            //    1. Let host be the result of host parsing buffer with url is
            //       not special.
            //    2. If host is failure, then return failure.
            auto host = parse_host(buffer, !url.is_special());
            if (!host) return fail(host.error().description);
            //    3. If host is "localhost", then set host to the empty string.
            if (host->kind == HostKind::domain && host->serialized == "localhost") {
              host.value() = Host{std::string(), HostKind::empty};
            }
            //    4. Set url's host to host.
            set_host(std::move(host.value()));
            //    5. If state override is given, then return.
            if (state_override) return Outcome::ok;
            //    6. Set buffer to the empty string and state to path start
            //       state.
            buffer.clear();
            state = State::path_start;
          }
        } else {
          // 2. Otherwise, append c to buffer.
          buffer += static_cast<char>(c);
        }
        break;

      case State::path_start:
        if (url.is_special()) {
          // 1. If url is special, then: set state to path state; if c is
          //    neither U+002F (/) nor U+005C (\), then decrease pointer by 1.
          state = State::path;
          if (c != '/' && c != '\\') --pointer;
        } else if (!state_override && c == '?') {
          // 2. Otherwise, if state override is not given and c is U+003F (?),
          //    set url's query to the empty string and state to query state.
          url.query_ = std::string();
          state = State::query;
        } else if (!state_override && c == '#') {
          // 3. Otherwise, if state override is not given and c is U+0023 (#),
          //    set url's fragment to the empty string and state to fragment
          //    state.
          url.fragment_ = std::string();
          state = State::fragment;
        } else if (c != kEof) {
          // 4. Otherwise, if c is not the EOF code point: set state to path
          //    state; if c is not U+002F (/), then decrease pointer by 1.
          state = State::path;
          if (c != '/') --pointer;
        } else if (state_override && !url.host_) {
          // 5. Otherwise, if state override is given and url's host is null,
          //    append the empty string to url's path.
          url.path_.emplace_back();
        }
        break;

      case State::path:
        if (c == kEof || c == '/' || (url.is_special() && c == '\\') ||
            (!state_override && (c == '?' || c == '#'))) {
          // 1. If one of the following is true: c is the EOF code point or
          //    U+002F (/); url is special and c is U+005C (\); state override
          //    is not given and c is U+003F (?) or U+0023 (#); then:
          const bool slash = c == '/' || (url.is_special() && c == '\\');
          if (is_double_dot_segment(buffer)) {
            // 2. If buffer is a double-dot URL path segment, then: shorten
            //    url's path; if neither c is U+002F (/), nor url is special
            //    and c is U+005C (\), append the empty string to url's path.
            shorten_path(url);
            if (!slash) url.path_.emplace_back();
          } else if (is_single_dot_segment(buffer) && !slash) {
            // 3. Otherwise, if buffer is a single-dot URL path segment and if
            //    neither c is U+002F (/), nor url is special and c is U+005C
            //    (\), append the empty string to url's path.
            url.path_.emplace_back();
          } else if (!is_single_dot_segment(buffer)) {
            // 4. Otherwise, if buffer is not a single-dot URL path segment:
            //    1. If url's scheme is "file", url's path is empty, and
            //       buffer is a Windows drive letter, then replace the second
            //       code point in buffer with U+003A (:). (This is a
            //       (platform-independent) Windows drive letter quirk.)
            if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            //    2. Append buffer to url's path.
            url.path_.push_back(buffer);
          }
          // 5. Set buffer to the empty string.
          buffer.clear();
          if (c == '?') {
            // 6. If c is U+003F (?), then set url's query to the empty string
            //    and state to query state.
            url.query_ = std::string();
            state = State::query;
          }
          if (c == '#') {
            // 7. If c is U+0023 (#), then set url's fragment to the empty
            //    string and state to fragment state.
            url.fragment_ = std::string();
            state = State::fragment;
          }
        } else {
          // 2. Otherwise: UTF-8 percent-encode c using the path
          //    percent-encode set and append the result to buffer.
          append_encoded(buffer, static_cast<char>(c), EncodeSet::path);
        }
        break;

      case State::opaque_path:
        if (c == '?' || c == '#') {
          // NOTE: Spaces that end the opaque path before a query or fragment
          // are dropped, as the WPT vectors expect ("non-special:opaque  ?hi"
          // has the path "opaque"); the URL then serializes to a string that
          // parses back to it.
          std::string& path = url.path_[0];
          while (!path.empty() && path.back() == ' ') path.pop_back();
        }
        if (c == '?') {
          // 1. If c is U+003F (?), then set url's query to the empty string
          //    and state to query state.
          url.query_ = std::string();
          state = State::query;
        } else if (c == '#') {
          // 2. Otherwise, if c is U+0023 (#), then set url's fragment to the
          //    empty string and state to fragment state.
          url.fragment_ = std::string();
          state = State::fragment;
        } else if (c != kEof) {
          // 3. Otherwise, if c is not the EOF code point: UTF-8
          //    percent-encode c using the C0 control percent-encode set and
          //    append the result to url's path.
          append_encoded(url.path_[0], static_cast<char>(c), EncodeSet::c0_control);
        }
        break;

      case State::query:
        // 1. (The encoding is UTF-8.)
        if ((!state_override && c == '#') || c == kEof) {
          // 2. If one of the following is true: state override is not given
          //    and c is U+0023 (#); c is the EOF code point; then:
          //    1. Let queryPercentEncodeSet be the special-query
          //       percent-encode set if url is special; otherwise the query
          //       percent-encode set.
          //    2. Percent-encode after encoding, with encoding, buffer, and
          //       queryPercentEncodeSet, and append the result to url's
          //       query.
          append_encoded(*url.query_, buffer,
                         url.is_special() ? EncodeSet::special_query : EncodeSet::query);
          //    3. Set buffer to the empty string.
          buffer.clear();
          //    4. If c is U+0023 (#), then set url's fragment to the empty
          //       string and state to fragment state.
          if (c == '#') {
            url.fragment_ = std::string();
            state = State::fragment;
          }
        } else if (c != kEof) {
          // 3. Otherwise, if c is not the EOF code point: append c to buffer.
          buffer += static_cast<char>(c);
        }
        break;

      case State::fragment:
        // 1. If c is not the EOF code point: UTF-8 percent-encode c using the
        //    fragment percent-encode set and append the result to url's
        //    fragment.
        if (c != kEof) append_encoded(*url.fragment_, static_cast<char>(c), EncodeSet::fragment);
        break;
    }
    if (pointer >= size) break;
  }
  // 10. Return url.
  return Outcome::ok;
}

namespace {

// Runs the basic URL parser with a state override on url.
Parser::Outcome run_with_override(Url& url, std::string_view input, State state,
                                  std::string* error = nullptr) {
  Parser parser(url, nullptr, state);
  const Parser::Outcome outcome = parser.run(input, true);
  if (error) *error = parser.error();
  return outcome;
}

}  // namespace

// https://url.spec.whatwg.org/#concept-url-parser
Result<Url> parse_url(std::string_view input, const Url* base) {
  // 1. Let url be the result of running the basic URL parser on input with
  //    base and encoding.
  // 2. If url is failure, return failure.
  Url url;
  Parser parser(url, base, std::nullopt);
  if (parser.run(input, false) == Parser::Outcome::failure) return make_error(parser.error());
  // 3. If url's scheme is not "blob", return url.
  // NOTE: There is no blob URL store, so a blob URL's entry stays null.
  return url;
}

Result<Url> parse_url(std::string_view input, std::string_view base) {
  auto parsed_base = parse_url(base);
  if (!parsed_base)
    return make_error("The base URL is invalid: " + parsed_base.error().description);
  return parse_url(input, &parsed_base.value());
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

// https://url.spec.whatwg.org/#url-path-serializer
std::string Url::path() const {
  // 1. If url has an opaque path, then return url's path.
  if (opaque_path_) return path_.empty() ? std::string() : path_[0];
  // 2. Let output be the empty string.
  // 3. For each segment of url's path: append U+002F (/) followed by segment
  //    to output.
  // 4. Return output.
  std::string output;
  for (const std::string& segment : path_) {
    output += '/';
    output += segment;
  }
  return output;
}

// https://url.spec.whatwg.org/#concept-url-serializer
std::string Url::serialize(bool exclude_fragment) const {
  // 1. Let output be url's scheme and U+003A (:) concatenated.
  std::string output = scheme_ + ":";
  // 2. If url's host is non-null:
  if (host_) {
    // 1. Append "//" to output.
    output += "//";
    // 2. If url includes credentials, then: append url's username to
    //    output; if url's password is not the empty string, then append
    //    U+003A (:), followed by url's password, to output; append U+0040 (@)
    //    to output.
    if (!username_.empty() || !password_.empty()) {
      output += username_;
      if (!password_.empty()) output += ":" + password_;
      output += '@';
    }
    // 3. Append url's host, serialized, to output.
    output += *host_;
    // 4. If url's port is non-null, append U+003A (:) followed by url's
    //    port, serialized, to output.
    if (port_) output += ":" + std::to_string(*port_);
  }
  // 3. If url's host is null, url does not have an opaque path, url's path's
  //    size is greater than 1, and url's path[0] is the empty string, then
  //    append U+002F (/) followed by U+002E (.) to output.
  if (!host_ && !opaque_path_ && path_.size() > 1 && path_[0].empty()) output += "/.";
  // 4. Append the result of URL path serializing url to output.
  output += path();
  // 5. If url's query is non-null, append U+003F (?), followed by url's
  //    query, to output.
  if (query_) output += "?" + *query_;
  // 6. If exclude fragment is false and url's fragment is non-null, then
  //    append U+0023 (#), followed by url's fragment, to output.
  if (!exclude_fragment && fragment_) output += "#" + *fragment_;
  // 7. Return output.
  return output;
}

// https://url.spec.whatwg.org/#concept-url-origin and
// https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
std::string Url::origin() const {
  if (scheme_ == "blob") {
    // 2. Let pathURL be the result of parsing the result of URL path
    //    serializing url.
    // 3. If pathURL is failure, then return a new opaque origin.
    // 4. If pathURL's scheme is "http" or "https", then return pathURL's
    //    origin.
    // 5. Return a new opaque origin.
    auto path_url = parse_url(path());
    if (path_url && (path_url->scheme_ == "http" || path_url->scheme_ == "https")) {
      return path_url->origin();
    }
    return "null";
  }
  if (scheme_ == "ftp" || scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" ||
      scheme_ == "wss") {
    // Return the tuple origin (url's scheme, url's host, url's port, null),
    // serialized: scheme, "://", host, and ":" with the port if non-null.
    std::string output = scheme_ + "://" + host_.value_or(std::string());
    if (port_) output += ":" + std::to_string(*port_);
    return output;
  }
  // "file" is left as an exercise to the reader; when in doubt, return a new
  // opaque origin. Otherwise, return a new opaque origin.
  return "null";
}

std::string Url::protocol() const { return scheme_ + ":"; }

std::string Url::host_with_port() const {
  // 2. If url's host is null, then return the empty string.
  // 3. If url's port is null, return url's host, serialized.
  // 4. Return url's host, serialized, followed by U+003A (:) and url's port,
  //    serialized.
  if (!host_) return std::string();
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const { return host_.value_or(std::string()); }

std::string Url::port_string() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const { return path(); }

std::string Url::search() const {
  // If this's URL's query is either null or the empty string, return the
  // empty string. Return U+003F (?), followed by this's URL's query.
  return query_ && !query_->empty() ? "?" + *query_ : std::string();
}

std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string();
}

// https://url.spec.whatwg.org/#dom-url-href
bool Url::set_href(std::string_view value) {
  // 1. Let parsedURL be the result of running the basic URL parser on the
  //    given value.
  // 2. If parsedURL is failure, then throw a TypeError.
  // 3. Set this's URL to parsedURL.
  auto parsed = parse_url(value);
  if (!parsed) return false;
  *this = std::move(parsed.value());
  return true;
}

// https://url.spec.whatwg.org/#dom-url-protocol
bool Url::set_protocol(std::string_view value) {
  // Basic URL parse the given value, followed by U+003A (:), with this's URL
  // as url and scheme start state as state override.
  return run_with_override(*this, std::string(value) + ":", State::scheme_start) ==
         Parser::Outcome::ok;
}

// https://url.spec.whatwg.org/#cannot-have-a-username-password-port: its host
// is null or the empty string, or its scheme is "file".
namespace {
bool cannot_have_username_password_port(const Url& url) {
  return !url.host() || url.host()->empty() || url.scheme() == "file";
}
}  // namespace

// https://url.spec.whatwg.org/#dom-url-username
bool Url::set_username(std::string_view value) {
  // 1. If this's URL cannot have a username/password/port, then return.
  if (cannot_have_username_password_port(*this)) return false;
  // 2. Set the username given this's URL and the given value: set url's
  //    username to the result of running UTF-8 percent-encode on username
  //    using the userinfo percent-encode set.
  username_ = utf8_percent_encode(value, EncodeSet::userinfo);
  return true;
}

// https://url.spec.whatwg.org/#dom-url-password
bool Url::set_password(std::string_view value) {
  // 1. If this's URL cannot have a username/password/port, then return.
  if (cannot_have_username_password_port(*this)) return false;
  // 2. Set the password given this's URL and the given value.
  password_ = utf8_percent_encode(value, EncodeSet::userinfo);
  return true;
}

// https://url.spec.whatwg.org/#dom-url-host
bool Url::set_host(std::string_view value) {
  // 1. If this's URL has an opaque path, then return.
  if (opaque_path_) return false;
  // 2. Basic URL parse the given value with this's URL as url and host state
  //    as state override.
  return run_with_override(*this, value, State::host) == Parser::Outcome::ok;
}

// https://url.spec.whatwg.org/#dom-url-hostname
bool Url::set_hostname(std::string_view value) {
  // 1. If this's URL has an opaque path, then return.
  if (opaque_path_) return false;
  // 2. Basic URL parse the given value with this's URL as url and hostname
  //    state as state override.
  return run_with_override(*this, value, State::hostname) == Parser::Outcome::ok;
}

// https://url.spec.whatwg.org/#dom-url-port
bool Url::set_port(std::string_view value) {
  // 1. If this's URL cannot have a username/password/port, then return.
  if (cannot_have_username_password_port(*this)) return false;
  // 2. If the given value is the empty string, then set this's URL's port to
  //    null.
  if (value.empty()) {
    port_.reset();
    return true;
  }
  // 3. Otherwise, basic URL parse the given value with this's URL as url and
  //    port state as state override.
  return run_with_override(*this, value, State::port) == Parser::Outcome::ok;
}

// https://url.spec.whatwg.org/#dom-url-pathname
bool Url::set_pathname(std::string_view value) {
  // 1. If this's URL has an opaque path, then return.
  if (opaque_path_) return false;
  // 2. Empty this's URL's path.
  path_.clear();
  // 3. Basic URL parse the given value with this's URL as url and path start
  //    state as state override.
  return run_with_override(*this, value, State::path_start) == Parser::Outcome::ok;
}

// https://url.spec.whatwg.org/#dom-url-search
void Url::set_search(std::string_view value) {
  // 2. If the given value is the empty string, then set url's query to null,
  //    potentially strip trailing spaces from an opaque path with this, and
  //    return.
  if (value.empty()) {
    query_.reset();
    Parser::potentially_strip_trailing_spaces(*this);
    return;
  }
  // 3. Let input be the given value with a single leading U+003F (?)
  //    removed, if any.
  if (value.front() == '?') value.remove_prefix(1);
  // 5. Set url's query to the empty string.
  query_ = std::string();
  // 6. Basic URL parse input with url as url and query state as state
  //    override.
  run_with_override(*this, value, State::query);
}

// https://url.spec.whatwg.org/#dom-url-hash
void Url::set_hash(std::string_view value) {
  // 1. If the given value is the empty string: set this's URL's fragment to
  //    null; potentially strip trailing spaces from an opaque path with this;
  //    return.
  if (value.empty()) {
    fragment_.reset();
    Parser::potentially_strip_trailing_spaces(*this);
    return;
  }
  // 2. Let input be the given value with a single leading U+0023 (#)
  //    removed, if any.
  if (value.front() == '#') value.remove_prefix(1);
  // 3. Set this's URL's fragment to the empty string.
  fragment_ = std::string();
  // 4. Basic URL parse input with this's URL as url and fragment state as
  //    state override.
  run_with_override(*this, value, State::fragment);
}

Result<void> Url::parse_with_state_override(std::string_view input, StateOverride state) {
  // The query and fragment states append to a non-null query or fragment,
  // and the opaque path state to an opaque path; a new record has none, so
  // they start empty here, as the URL API and URL Pattern do before parsing.
  switch (state) {
    case StateOverride::opaque_path:
      if (!opaque_path_) {
        opaque_path_ = true;
        path_.assign(1, std::string());
      }
      break;
    case StateOverride::query:
      if (!query_) query_ = std::string();
      break;
    case StateOverride::fragment:
      if (!fragment_) fragment_ = std::string();
      break;
    case StateOverride::scheme_start:
    case StateOverride::scheme:
    case StateOverride::host:
    case StateOverride::hostname:
    case StateOverride::port:
    case StateOverride::path_start:
      break;
  }
  std::string error;
  if (run_with_override(*this, input, to_state(state), &error) == Parser::Outcome::failure) {
    return make_error(std::move(error));
  }
  return {};
}

}  // namespace kabuk::url
