// UTS #46 ToASCII through libidn2.
#include <idn2.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "kabuk/url/idna.h"

namespace kabuk::url::detail {

Result<std::string> platform_to_ascii(std::string_view utf8, bool be_strict) {
  // idn2_lookup_u8 wants a NUL-terminated string; a NUL inside would cut the
  // domain short, so it is refused here (it is a forbidden domain code point).
  if (utf8.find('\0') != std::string_view::npos) {
    return make_error("The domain holds a NUL character.");
  }
  const std::string input(utf8);
  // IDN2_NONTRANSITIONAL selects UTS #46 non-transitional mapping; without
  // IDN2_USE_STD3_ASCII_RULES the STD3 restrictions stay off (beStrict false).
  int flags = IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT;
  if (be_strict) flags |= IDN2_USE_STD3_ASCII_RULES;
  uint8_t* output = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()), &output, flags);
  const std::unique_ptr<uint8_t, decltype(&idn2_free)> owned(output, &idn2_free);
  if (rc != IDN2_OK) {
    return make_error(std::string("The domain cannot be converted to ASCII: ") + idn2_strerror(rc) +
                      ".");
  }
  return std::string(reinterpret_cast<const char*>(output));
}

}  // namespace kabuk::url::detail
