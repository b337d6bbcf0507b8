// UTF-8 / UTF-16 conversion for the Windows files, header-only so that any
// Windows target can use it without linking kabuk_os.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace kabuk::os {

// UTF-8 to UTF-16; ill-formed UTF-8 becomes U+FFFD.
inline std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD, or with strict
// makes the result empty.
inline std::string narrow(std::wstring_view text, bool strict = false) {
  if (text.empty()) return {};
  const DWORD flags = strict ? WC_ERR_INVALID_CHARS : 0;
  const int n = WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

}  // namespace kabuk::os
