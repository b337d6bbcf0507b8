#pragma once

// UTF-8 decoding and encoding shared by the parsers and the plug-ins.
// Decoding follows https://encoding.spec.whatwg.org/#utf-8-decoder: a byte
// order mark is kept (as in "UTF-8 decode without BOM"), and each maximal
// ill-formed subpart (an invalid byte, a cut-off sequence, an overlong form,
// a surrogate or a value past U+10FFFF) becomes U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace kabuk::utf8 {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One step of the decoder at input[at]: a code point and the bytes it took.
// An ill-formed subpart yields valid == false, U+FFFD and the subpart's
// length (at least 1); the byte that broke it starts the next step.
struct Step {
  char32_t code_point;
  std::size_t length;
  bool valid;
};

inline Step decode_step(std::string_view input, std::size_t at) {
  const auto lead = static_cast<unsigned char>(input[at]);
  if (lead < 0x80) return {lead, 1, true};
  int needed = 0;
  char32_t code_point = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
    needed = 2;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
    needed = 3;
    code_point = lead & 0x07;
  } else {
    return {kReplacementCharacter, 1, false};
  }
  std::size_t length = 1;
  for (int seen = 0; seen < needed; ++seen, ++length) {
    if (at + length >= input.size()) return {kReplacementCharacter, length, false};
    const auto next = static_cast<unsigned char>(input[at + length]);
    if (next < lower || next > upper) return {kReplacementCharacter, length, false};
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, length, true};
}

// How many U+FFFD an ill-formed subpart becomes.
enum class Replace {
  per_subpart,  // one, as the WHATWG decoder does
  per_byte,     // one for each of its bytes
};

inline std::u32string decode(std::string_view input, Replace replace = Replace::per_subpart) {
  std::u32string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size();) {
    const Step step = decode_step(input, i);
    if (!step.valid && replace == Replace::per_byte) {
      out.append(step.length, kReplacementCharacter);
    } else {
      out.push_back(step.code_point);
    }
    i += step.length;
  }
  return out;
}

inline bool is_well_formed(std::string_view input) {
  for (std::size_t i = 0; i < input.size();) {
    const Step step = decode_step(input, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

inline void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

inline std::string encode(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append(out, c);
  return out;
}

// input decoded and encoded again: well-formed input comes back unchanged,
// each ill-formed subpart becomes U+FFFD.
inline std::string make_well_formed(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size();) {
    const Step step = decode_step(input, i);
    if (step.valid) {
      out.append(input.substr(i, step.length));
    } else {
      append(out, kReplacementCharacter);
    }
    i += step.length;
  }
  return out;
}

}  // namespace kabuk::utf8
