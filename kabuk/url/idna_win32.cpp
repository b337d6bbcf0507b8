// UTS #46 ToASCII through the system's ICU (icu.dll, Windows 10 1903 and
// later), loaded at first use; where it is missing (older systems, Wine)
// through IdnToAscii and IdnToUnicode (normaliz.dll), which follow the
// system's own IDNA rules (Wine's map as IDNA2003 does, turning U+00DF into
// "ss").
#include <windows.h>
#include <winnls.h>

#include <cstdint>
#include <string>

#include "kabuk/url/ascii.h"
#include "kabuk/url/idna.h"

namespace kabuk::url::detail {
namespace {

// icu.dll's unversioned C API, as unicode/uidna.h declares it.
using OpenUts46 = void* (*)(std::uint32_t options, int* error_code);

// ICU's two UTS46 objects, opened once and kept for the life of the process
// (ICU allows concurrent use of one); null when icu.dll is missing.
struct SystemIcu {
  uts46::NameToAscii name_to_ascii = nullptr;
  const void* lenient = nullptr;
  const void* strict = nullptr;
};

SystemIcu load_system_icu() {
  SystemIcu icu_functions;
  // Only the system folder: an icu.dll beside the program is not looked at.
  HMODULE module = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return icu_functions;
  const auto open = reinterpret_cast<OpenUts46>(
      reinterpret_cast<void*>(GetProcAddress(module, "uidna_openUTS46")));
  const auto name_to_ascii = reinterpret_cast<uts46::NameToAscii>(
      reinterpret_cast<void*>(GetProcAddress(module, "uidna_nameToASCII_UTF8")));
  if (!open || !name_to_ascii) return icu_functions;
  int lenient_code = 0;
  int strict_code = 0;
  void* lenient = open(uts46::kUrlOptions, &lenient_code);
  void* strict = open(uts46::kUrlOptions | uts46::kUseStd3Rules, &strict_code);
  if (lenient_code > 0 || strict_code > 0 || !lenient || !strict) return icu_functions;
  icu_functions = {name_to_ascii, lenient, strict};
  return icu_functions;
}

const SystemIcu& system_icu() {
  static const SystemIcu loaded = load_system_icu();
  return loaded;
}

std::wstring to_utf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      out.data(), size);
  return out;
}

Error conversion_error(const char* function) {
  const DWORD code = GetLastError();
  if (code == ERROR_PROC_NOT_FOUND || code == ERROR_CALL_NOT_IMPLEMENTED) {
    return make_error(std::string("International domain names need ") + function +
                      ", which this system lacks.");
  }
  return make_error(std::string("The domain cannot be converted to ASCII (") + function +
                    " error " + std::to_string(code) + ").");
}

using Convert = int(WINAPI*)(DWORD, LPCWSTR, int, LPWSTR, int);

Result<std::wstring> convert(Convert function, const char* name, DWORD flags,
                             const std::wstring& input) {
  const int size = function(flags, input.data(), static_cast<int>(input.size()), nullptr, 0);
  if (size <= 0) return conversion_error(name);
  std::wstring output(static_cast<std::size_t>(size), L'\0');
  if (function(flags, input.data(), static_cast<int>(input.size()), output.data(), size) <= 0) {
    return conversion_error(name);
  }
  return output;
}

bool is_ascii(const std::wstring& s) {
  for (wchar_t c : s) {
    if (c > 0x7f) return false;
  }
  return true;
}
using detail::is_ascii;  // the UTF-8 overload beside this one

// One label (or, when strict, a whole domain) through IdnToAscii.
Result<std::string> label_to_ascii(std::string_view utf8, bool be_strict) {
  const std::wstring input = to_utf16(utf8);
  if (input.empty()) return make_error("The domain is not valid UTF-8.");
  // Unassigned code points stay disallowed; STD3 rules only when strict.
  const DWORD flags = be_strict ? IDN_USE_STD3_ASCII_RULES : 0;
  auto ascii = convert(&IdnToAscii, "IdnToAscii", flags, input);
  if (!ascii) return ascii.error();
  std::wstring& output = ascii.value();
  for (wchar_t& c : output) {
    if (c > 0x7f) return make_error("IdnToAscii returned a non-ASCII result.");
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 0x20);
  }
  // UTS #46 decodes every "xn--" label and requires a valid, non-ASCII
  // result. IdnToAscii passes ASCII labels through as they are (Wine's does
  // for "xn--" labels too), so each such label is decoded with IdnToUnicode
  // and must encode back to itself.
  std::string result(output.begin(), output.end());
  for (std::size_t start = 0; start <= output.size();) {
    std::size_t end = output.find(L'.', start);
    if (end == std::wstring::npos) end = output.size();
    const std::wstring label = output.substr(start, end - start);
    if (label.size() >= 4 && label.compare(0, 4, L"xn--") == 0) {
      auto unicode = convert(&IdnToUnicode, "IdnToUnicode", flags, label);
      if (!unicode || is_ascii(*unicode)) {
        return make_error("The domain holds an invalid Punycode label.");
      }
      auto again = convert(&IdnToAscii, "IdnToAscii", flags, *unicode);
      if (!again) return again.error();
      for (wchar_t& c : again.value()) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 0x20);
      }
      if (*again != label) return make_error("The domain holds an invalid Punycode label.");
    }
    start = end + 1;
  }
  return result;
}

// The fallback where icu.dll is missing. Unless strict, the domain goes to
// IdnToAscii label by label: ToASCII splits on the full stops U+002E,
// U+3002, U+FF0E and U+FF61 after mapping, and empty labels and labels
// longer than 63 pass unchanged as VerifyDnsLength is false, which
// IdnToAscii does not allow on a whole domain. ASCII labels without a
// "xn--" prefix are lowercased, which is what ToASCII does to them.
// NOTE: CheckBidi's rule that every label of a domain with a right-to-left
// label must satisfy the Bidi Rule is applied per label here.
Result<std::string> idn_to_ascii(std::string_view domain, bool be_strict) {
  if (be_strict) return label_to_ascii(domain, true);
  std::string result;
  result.reserve(domain.size());
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    std::size_t separator = 0;
    while (end < domain.size()) {
      const std::string_view rest = domain.substr(end);
      if (rest[0] == '.') {
        separator = 1;
      } else if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
                 rest.starts_with("\xEF\xBD\xA1")) {
        separator = 3;
      }
      if (separator != 0) break;
      ++end;
    }
    const std::string_view label = domain.substr(start, end - start);
    if (is_ascii(label) && !ascii_istarts_with(label, "xn--")) {
      for (char c : label) result += ascii_lower(c);
    } else {
      auto converted = label_to_ascii(label, false);
      if (!converted) return converted.error();
      result += *converted;
    }
    if (separator == 0) break;
    result += '.';
    start = end + separator;
  }
  return result;
}

}  // namespace

Result<std::string> platform_to_ascii(std::string_view utf8, bool be_strict) {
  const SystemIcu& icu_functions = system_icu();
  if (icu_functions.name_to_ascii) {
    return uts46::name_to_ascii(icu_functions.name_to_ascii,
                                be_strict ? icu_functions.strict : icu_functions.lenient, utf8,
                                be_strict);
  }
  return idn_to_ascii(utf8, be_strict);
}

}  // namespace kabuk::url::detail
