#include "kabuk/urlpattern/canonicalize.h"

#include "kabuk/url/url.h"

namespace kabuk::urlpattern {
namespace {

using url::StateOverride;
using url::Url;

// https://urlpattern.spec.whatwg.org/#create-a-dummy-url
// 1. Let dummyInput be "https://dummy.invalid/".
// 2. Return the result of running the basic URL parser on dummyInput.
// Parsed once; every caller works on its own copy.
Url create_dummy_url() {
  static const Url dummy = [] {
    auto parsed = url::parse_url("https://dummy.invalid/");
    return parsed ? *parsed : Url();
  }();
  return dummy;
}

Error invalid(std::string_view component, std::string_view value) {
  std::string description = "\"";
  description.append(value).append("\" is not a valid URL ").append(component).append(".");
  return make_error(std::move(description));
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
Result<std::string> canonicalize_protocol(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let parseResult be the result of running the basic URL parser given
  //    value followed by "://dummy.invalid/".
  auto parse_result = url::parse_url(std::string(value) + "://dummy.invalid/");
  // 3. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return invalid("scheme", value);
  // 4. Return parseResult's scheme.
  return parse_result->scheme();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
Result<std::string> canonicalize_username(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  Url dummy = create_dummy_url();
  // 3. Set the username given dummyURL and value.
  if (!dummy.set_username(value)) return invalid("username", value);
  // 4. Return dummyURL's username.
  return dummy.username();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
Result<std::string> canonicalize_password(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  Url dummy = create_dummy_url();
  // 3. Set the password given dummyURL and value.
  if (!dummy.set_password(value)) return invalid("password", value);
  // 4. Return dummyURL's password.
  return dummy.password();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
Result<std::string> canonicalize_hostname(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // The hostname state ends the host at "/", "?", "#" or "\" and returns
  // with what came before it, so "bad/hostname" canonicalises to "bad".
  // 2. Let dummyURL be the result of creating a dummy URL.
  Url dummy = create_dummy_url();
  // 3. Let parseResult be the result of running the basic URL parser given
  //    value with dummyURL as url and hostname state as state override.
  // 4. If parseResult is failure, then throw a TypeError.
  if (!dummy.parse_with_state_override(value, StateOverride::hostname)) {
    return invalid("hostname", value);
  }
  // 5. Return dummyURL's host, serialized, or empty string if it is null.
  return dummy.host().value_or(std::string());
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  // 1. Let result be the empty string.
  std::string result;
  // 2. For each code point in value interpreted as a list of code points:
  for (char c : value) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    // 1. If all of the following are true: code point is not an ASCII hex
    //    digit; code point is not "[", "]" or ":"; then throw a TypeError.
    if (!hex && c != '[' && c != ']' && c != ':') return invalid("IPv6 hostname", value);
    // 2. Append the result of running ASCII lowercase given code point to
    //    the end of result.
    result.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  // 3. Return result.
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol) {
  // 1. If portValue is the empty string, return portValue.
  if (value.empty()) return std::string();
  // With a state override the port state stops at the first code point
  // that is not a digit and keeps the digits before it ("80 " and "80x"
  // are port 80); with no digit before it, it fails.
  // 2. Let dummyURL be the result of creating a dummy URL.
  // 3. If protocolValue was given, then set dummyURL's scheme to
  //    protocolValue.
  // NOTE: We parse on a record with no scheme and drop the default port of
  // protocolValue ourselves, which is what the port state does with the
  // scheme set. Without a protocol no port is a default: a pattern's port
  // "443" stays "443" whatever the protocol component says (create() drops
  // a default port when the protocol is a special scheme).
  Url dummy;
  // 4. Let parseResult be the result of running basic URL parser given
  //    portValue with dummyURL as url and port state as state override.
  // 5. If parseResult is failure, then throw a TypeError.
  if (!dummy.parse_with_state_override(value, StateOverride::port)) return invalid("port", value);
  // 6. Return dummyURL's port, serialized, or empty string if it is null.
  if (!dummy.port()) return std::string();
  if (protocol && url::default_port(*protocol) == dummy.port()) return std::string();
  return std::to_string(*dummy.port());
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
Result<std::string> canonicalize_pathname(std::string_view value) {
  // 1. If value is the empty string, then return value.
  if (value.empty()) return std::string();
  // 2. Let leading slash be true if the first code point in value is U+002F
  //    (/) and otherwise false.
  bool leading_slash = value.front() == '/';
  // 3. Let modified value be "/-" if leading slash is false and otherwise
  //    the empty string.
  //    NOTE: The URL parser would prepend a slash to a piece of a pathname
  //    and could collapse a leading dot; "/-" prevents both and is removed
  //    again below.
  std::string modified_value = leading_slash ? "" : "/-";
  // 4. Append value to the end of modified value.
  modified_value += value;
  // 5. Let dummyURL be the result of creating a dummy URL.
  Url dummy = create_dummy_url();
  // 6. Run basic URL parser given modified value with dummyURL as url and
  //    path start state as state override.
  // NOTE: The pathname setter empties the path first and then runs exactly
  // this; the dummy's own path "/" would otherwise stay in front.
  dummy.set_pathname(modified_value);
  // 7. Let result be the result of URL path serializing dummyURL.
  std::string result = dummy.path();
  // 8. If leading slash is false, then set result to the code point
  //    substring from 2 to the end of the string within result.
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  // 9. Return result.
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be a new URL record.
  // 3. Set dummyURL's path to the empty string.
  Url dummy;
  // 4. Let parseResult be the result of running URL parsing given value
  //    with dummyURL as url and opaque path state as state override.
  // 5. If parseResult is failure, then throw a TypeError.
  if (!dummy.parse_with_state_override(value, StateOverride::opaque_path)) {
    return invalid("path", value);
  }
  // 6. Return the result of URL path serializing dummyURL.
  return dummy.path();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
Result<std::string> canonicalize_search(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  Url dummy = create_dummy_url();
  // 3. Set dummyURL's query to the empty string.
  // 4. Run basic URL parser given value with dummyURL as url and query state
  //    as state override.
  // NOTE: The search setter does steps 3 and 4 after removing one leading
  // "?", so it gets one of its own in front.
  std::string input = "?";
  dummy.set_search(input.append(value));
  // 5. Return dummyURL's query.
  return dummy.query().value_or(std::string());
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
Result<std::string> canonicalize_hash(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  Url dummy = create_dummy_url();
  // 3. Set dummyURL's fragment to the empty string.
  // 4. Run basic URL parser given value with dummyURL as url and fragment
  //    state as state override.
  // NOTE: As for the search, the hash setter does steps 3 and 4 once a
  // leading "#" is removed.
  std::string input = "#";
  dummy.set_hash(input.append(value));
  // 5. Return dummyURL's fragment.
  return dummy.fragment().value_or(std::string());
}

}  // namespace kabuk::urlpattern
