// WHATWG URL: the basic URL parser, the serializer and the URL API's
// getters and setters. https://url.spec.whatwg.org/
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kabuk/base/result.h"

namespace kabuk::url {

// https://url.spec.whatwg.org/#concept-host
enum class HostKind { domain, ipv4, ipv6, opaque, empty };

// https://url.spec.whatwg.org/#scheme-state and friends; the states that a
// caller may pass as the basic URL parser's state override.
enum class StateOverride {
  scheme_start,
  scheme,
  host,
  hostname,
  port,
  path_start,
  opaque_path,
  query,
  fragment,
};

// https://url.spec.whatwg.org/#concept-url
class Url {
 public:
  // A new URL record: empty scheme, no host, empty path list.
  Url() = default;

  // Record fields.
  const std::string& scheme() const { return scheme_; }  // without ":"
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  bool has_host() const { return host_.has_value(); }
  // Serialized host (IPv6 in brackets); absent when the host is null.
  const std::optional<std::string>& host() const { return host_; }
  HostKind host_kind() const { return host_kind_; }
  // Absent when null; the scheme's default port is never stored.
  std::optional<std::uint16_t> port() const { return port_; }
  bool has_opaque_path() const { return opaque_path_; }
  // Serialized path ("/a/b", or the opaque path).
  std::string path() const;
  const std::vector<std::string>& path_segments() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }        // without "?"
  const std::optional<std::string>& fragment() const { return fragment_; }  // without "#"
  bool is_special() const;

  // https://url.spec.whatwg.org/#concept-url-serializer
  std::string serialize(bool exclude_fragment = false) const;
  // https://url.spec.whatwg.org/#concept-url-origin, ASCII serialization;
  // "null" for an opaque origin.
  std::string origin() const;

  // URL API getters (https://url.spec.whatwg.org/#api).
  std::string href() const { return serialize(); }
  std::string protocol() const;        // scheme + ":"
  std::string host_with_port() const;  // API "host"
  std::string hostname() const;
  std::string port_string() const;  // "" when null
  std::string pathname() const;
  std::string search() const;  // "" or "?..."
  std::string hash() const;    // "" or "#..."

  // URL API setters. Each runs the basic URL parser with its state override
  // as the API says; false when the input was rejected: the parser failed,
  // or the setter or parser ignored the value (a username on a URL that
  // cannot have one, a special scheme set on a non-special URL, ...). As in
  // the standard, parts set before a failure stay set: set_host("h:99999")
  // sets the host "h" and returns false.
  bool set_href(std::string_view value);
  bool set_protocol(std::string_view value);
  bool set_username(std::string_view value);
  bool set_password(std::string_view value);
  bool set_host(std::string_view value);
  bool set_hostname(std::string_view value);
  bool set_port(std::string_view value);
  bool set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  // The basic URL parser run on this record with a state override
  // (https://url.spec.whatwg.org/#concept-basic-url-parser). Returns an
  // error on failure; the URL Pattern standard's canonicalisers use this.
  // A null query or fragment becomes empty before the query or fragment
  // state, and a path becomes an empty opaque path before the opaque path
  // state, as those states append to them.
  Result<void> parse_with_state_override(std::string_view input, StateOverride state);

  friend bool operator==(const Url&, const Url&) = default;

 private:
  friend class Parser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  HostKind host_kind_ = HostKind::empty;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;  // one element holding the opaque path when opaque_path_
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// https://url.spec.whatwg.org/#concept-url-parser (no state override).
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);
// Parses base first; an invalid base is an error.
Result<Url> parse_url(std::string_view input, std::string_view base);

// https://url.spec.whatwg.org/#special-scheme
bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// https://url.spec.whatwg.org/#concept-domain-to-ascii (UTS 46,
// non-transitional) through the platform's IDNA conversion.
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict);

// Percent-encode sets of https://url.spec.whatwg.org/#percent-encoded-bytes
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo, component };
std::string utf8_percent_encode(std::string_view input, EncodeSet set, bool space_as_plus = false);
std::string percent_decode(std::string_view input);

}  // namespace kabuk::url
