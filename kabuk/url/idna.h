// The platform's UTS #46 conversion behind domain_to_ascii (idna_posix.cpp
// with libidn2, idna_win32.cpp with IdnToAscii). Internal to kabuk_url.
#pragma once

#include <string>
#include <string_view>

#include "kabuk/base/result.h"

namespace kabuk::url::detail {

// UTS #46 ToASCII of a UTF-8 domain or label: non-transitional processing,
// CheckBidi and CheckJoiners on, UseSTD3ASCIIRules and VerifyDnsLength set to
// be_strict. Returns the ASCII result or an error naming the platform's reason.
Result<std::string> platform_to_ascii(std::string_view utf8, bool be_strict);

}  // namespace kabuk::url::detail
