// The steps around ICU's uidna_nameToASCII_UTF8 that both systems share.
#include <cstdio>
#include <limits>

#include "kabuk/url/idna.h"

namespace kabuk::url::detail::uts46 {

Result<std::string> name_to_ascii(NameToAscii function, const void* idna, std::string_view utf8,
                                  bool be_strict) {
  // ICU counts lengths in int32_t.
  if (utf8.size() > static_cast<std::size_t>((std::numeric_limits<std::int32_t>::max() - 16) / 2)) {
    return make_error("The domain is too long to convert.");
  }
  // A first try at twice the input's size plus some slack fits nearly every
  // domain; where it does not, ICU reports the length it needs.
  std::string output(utf8.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    Info info{static_cast<std::int16_t>(sizeof(Info)), 0, 0, 0, 0, 0};
    int error_code = 0;
    const std::int32_t length =
        function(idna, utf8.data(), static_cast<std::int32_t>(utf8.size()), output.data(),
                 static_cast<std::int32_t>(output.size()), &info, &error_code);
    constexpr int kBufferOverflow = 15;  // U_BUFFER_OVERFLOW_ERROR
    if (error_code == kBufferOverflow && attempt == 0 && length > 0) {
      output.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (error_code > 0 || length < 0 || static_cast<std::size_t>(length) > output.size()) {
      return make_error("The domain cannot be converted to ASCII (ICU error " +
                        std::to_string(error_code) + ").");
    }
    std::uint32_t ignored = kHyphenErrors;
    if (!be_strict) ignored |= kLengthErrors;
    if ((info.errors & ~ignored) != 0) {
      char bits[16];
      std::snprintf(bits, sizeof bits, "%#x", static_cast<unsigned>(info.errors & ~ignored));
      return make_error(std::string("The domain is not a valid international domain name (UTS 46 "
                                    "errors ") +
                        bits + ").");
    }
    output.resize(static_cast<std::size_t>(length));
    return output;
  }
  return make_error("The domain cannot be converted to ASCII.");
}

}  // namespace kabuk::url::detail::uts46
