// UTS #46 ToASCII through Windows' IdnToAscii and IdnToUnicode (normaliz.dll).
#include <windows.h>
#include <winnls.h>

#include <string>

#include "kabuk/url/idna.h"

namespace kabuk::url::detail {
namespace {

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

}  // namespace

Result<std::string> platform_to_ascii(std::string_view utf8, bool be_strict) {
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

}  // namespace kabuk::url::detail
