// UTS #46 ToASCII behind domain_to_ascii: ICU's implementation on both
// systems (idna_posix.cpp links it; idna_win32.cpp loads the system's
// icu.dll and falls back to IdnToAscii where that is missing). Internal to
// kabuk_url.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kabuk/base/result.h"

namespace kabuk::url::detail {

// UTS #46 ToASCII of a UTF-8 domain: non-transitional processing, CheckBidi
// and CheckJoiners on, CheckHyphens off, UseSTD3ASCIIRules and
// VerifyDnsLength set to be_strict. Returns the ASCII result or an error
// naming the reason.
Result<std::string> platform_to_ascii(std::string_view utf8, bool be_strict);

// ICU's UTS #46 C API (unicode/uidna.h), as far as both systems use it. The
// values are ICU's own and part of its stable C ABI; idna_posix.cpp checks
// them against ICU's header, and the Windows build, which has no ICU
// header, uses them as they are.
namespace uts46 {

// UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII,
// and UIDNA_USE_STD3_RULES for beStrict.
inline constexpr std::uint32_t kUseStd3Rules = 0x2;
inline constexpr std::uint32_t kUrlOptions = 0x4 | 0x8 | 0x10;

// UIDNA_ERROR_LEADING_HYPHEN, _TRAILING_HYPHEN and _HYPHEN_3_4: the checks
// of CheckHyphens, which the URL Standard turns off.
inline constexpr std::uint32_t kHyphenErrors = 0x8 | 0x10 | 0x20;
// UIDNA_ERROR_EMPTY_LABEL, _LABEL_TOO_LONG and _DOMAIN_NAME_TOO_LONG: the
// checks of VerifyDnsLength, off unless beStrict.
inline constexpr std::uint32_t kLengthErrors = 0x1 | 0x2 | 0x4;

// UIDNAInfo.
struct Info {
  std::int16_t size;
  std::int8_t is_transitional_different;
  std::int8_t reserved_b3;
  std::uint32_t errors;
  std::int32_t reserved_i2;
  std::int32_t reserved_i3;
};

// uidna_nameToASCII_UTF8; UErrorCode is an int, failure when positive.
using NameToAscii = std::int32_t (*)(const void* idna, const char* name, std::int32_t length,
                                     char* dest, std::int32_t capacity, Info* info,
                                     int* error_code);

// ToASCII with the UTS46 object idna (opened with kUrlOptions, plus
// kUseStd3Rules when be_strict) and the errors that the URL Standard's
// parameters leave on.
Result<std::string> name_to_ascii(NameToAscii function, const void* idna, std::string_view utf8,
                                  bool be_strict);

}  // namespace uts46
}  // namespace kabuk::url::detail
