// Canonicalisation of component values, on top of the WHATWG URL parser.
// These are the pattern parser's encoding callbacks and are also applied to
// the values of an Init that is matched.
// https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kabuk/base/result.h"

namespace kabuk::urlpattern {

Result<std::string> canonicalize_protocol(std::string_view value);
Result<std::string> canonicalize_username(std::string_view value);
Result<std::string> canonicalize_password(std::string_view value);
Result<std::string> canonicalize_hostname(std::string_view value);
Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol);
Result<std::string> canonicalize_pathname(std::string_view value);
Result<std::string> canonicalize_opaque_pathname(std::string_view value);
Result<std::string> canonicalize_search(std::string_view value);
Result<std::string> canonicalize_hash(std::string_view value);

// The port callback of the pattern parser: no protocol.
inline Result<std::string> canonicalize_port_callback(std::string_view value) {
  return canonicalize_port(value, std::nullopt);
}

}  // namespace kabuk::urlpattern
