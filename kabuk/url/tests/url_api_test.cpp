// The URL API's setters, the parser's state overrides as the URL Pattern
// canonicalisers use them, and the error path.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kabuk/url/url.h"

namespace {

using kabuk::url::EncodeSet;
using kabuk::url::parse_url;
using kabuk::url::StateOverride;
using kabuk::url::Url;

enum class Setter {
  href,
  protocol,
  username,
  password,
  host,
  hostname,
  port,
  pathname,
  search,
  hash
};

bool apply(Url& url, Setter setter, std::string_view value) {
  switch (setter) {
    case Setter::href:
      return url.set_href(value);
    case Setter::protocol:
      return url.set_protocol(value);
    case Setter::username:
      return url.set_username(value);
    case Setter::password:
      return url.set_password(value);
    case Setter::host:
      return url.set_host(value);
    case Setter::hostname:
      return url.set_hostname(value);
    case Setter::port:
      return url.set_port(value);
    case Setter::pathname:
      return url.set_pathname(value);
    case Setter::search:
      url.set_search(value);
      return true;
    case Setter::hash:
      url.set_hash(value);
      return true;
  }
  return false;
}

struct SetterCase {
  const char* href;
  Setter setter;
  const char* value;
  bool accepted;
  const char* expected;
};

const SetterCase kSetterCases[] = {
    {"https://example.com/", Setter::href, "http://b/?q", true, "http://b/?q"},
    {"https://example.com/", Setter::href, "not a url", false, "https://example.com/"},
    {"https://example.com/", Setter::protocol, "http", true, "http://example.com/"},
    {"https://example.com/", Setter::protocol, "WSS:ignored", true, "wss://example.com/"},
    {"http://example.com:443/", Setter::protocol, "https", true, "https://example.com/"},
    {"https://example.com/", Setter::protocol, "foo", false, "https://example.com/"},
    {"foo://example.com/", Setter::protocol, "https", false, "foo://example.com/"},
    {"https://u@example.com/", Setter::protocol, "file", false, "https://u@example.com/"},
    {"file:///x", Setter::protocol, "https", false, "file:///x"},
    {"https://example.com/", Setter::protocol, "1http", false, "https://example.com/"},
    {"https://example.com/", Setter::protocol, "ht tp", false, "https://example.com/"},
    {"https://example.com/", Setter::username, "us er@:", true,
     "https://us%20er%40%3A@example.com/"},
    {"file:///x", Setter::username, "u", false, "file:///x"},
    {"sc:opaque", Setter::username, "u", false, "sc:opaque"},
    {"https://u@example.com/", Setter::password, "p:w", true, "https://u:p%3Aw@example.com/"},
    {"https://u:p@example.com/", Setter::password, "", true, "https://u@example.com/"},
    {"https://example.com/p", Setter::host, "Other.ORG:8080", true, "https://other.org:8080/p"},
    {"https://example.com/p", Setter::host, "\xC3\x89XAMPLE.org", true,
     "https://xn--xample-9ua.org/p"},
    // The host is set before the port fails, as the standard says.
    {"https://example.com/p", Setter::host, "other.org:65536", false, "https://other.org/p"},
    {"https://example.com/p", Setter::host, "", false, "https://example.com/p"},
    {"https://example.com/p", Setter::host, "a b", false, "https://example.com/p"},
    {"sc:opaque", Setter::host, "x", false, "sc:opaque"},
    {"foo://h/p", Setter::host, "", true, "foo:///p"},
    {"foo://u@h/p", Setter::host, "", false, "foo://u@h/p"},
    {"file://h/p", Setter::host, "localhost", true, "file:///p"},
    {"https://example.com:8080/p", Setter::hostname, "other.org", true, "https://other.org:8080/p"},
    {"https://example.com/p", Setter::hostname, "other.org:1", false, "https://example.com/p"},
    {"https://example.com/p", Setter::hostname, "[::1]", true, "https://[::1]/p"},
    {"https://example.com/p", Setter::hostname, "0x7f.1", true, "https://127.0.0.1/p"},
    {"https://example.com/", Setter::port, "8080", true, "https://example.com:8080/"},
    {"https://example.com:8080/", Setter::port, "443", true, "https://example.com/"},
    {"https://example.com:8080/", Setter::port, "", true, "https://example.com/"},
    {"https://example.com/", Setter::port, "80abc", true, "https://example.com:80/"},
    {"https://example.com/", Setter::port, "abc", false, "https://example.com/"},
    {"https://example.com/", Setter::port, "65536", false, "https://example.com/"},
    {"file:///x", Setter::port, "1", false, "file:///x"},
    {"https://example.com/a?q", Setter::pathname, "b/../c d", true, "https://example.com/c%20d?q"},
    {"https://example.com/", Setter::pathname, "?#", true, "https://example.com/%3F%23"},
    {"foo://h", Setter::pathname, "", true, "foo://h"},
    {"sc:opaque", Setter::pathname, "x", false, "sc:opaque"},
    {"https://example.com/?a", Setter::search, "?b c#d'", true,
     "https://example.com/?b%20c%23d%27"},
    {"foo://h/?a", Setter::search, "'", true, "foo://h/?'"},
    {"https://example.com/?a#f", Setter::search, "", true, "https://example.com/#f"},
    {"https://example.com/", Setter::hash, "#a b#", true, "https://example.com/#a%20b#"},
    {"https://example.com/#x", Setter::hash, "", true, "https://example.com/"},
    {"sc:a#x", Setter::hash, "y z", true, "sc:a#y%20z"},
};

TEST(UrlSetters, Table) {
  for (const SetterCase& c : kSetterCases) {
    auto url = parse_url(c.href);
    ASSERT_TRUE(url) << c.href;
    const bool accepted = apply(*url, c.setter, c.value);
    EXPECT_EQ(accepted, c.accepted) << c.href << " <- " << c.value;
    EXPECT_EQ(url->href(), c.expected) << c.href << " <- " << c.value;
    // Whatever a setter leaves must serialize to a URL that parses back.
    auto again = parse_url(url->href());
    ASSERT_TRUE(again) << url->href();
    EXPECT_EQ(again->href(), url->href());
  }
}

// The URL Pattern canonicalisers run the parser on a new URL record or on
// the dummy URL "https://dummy.invalid/".
TEST(UrlStateOverride, OnNewAndDummyRecords) {
  Url hostname;
  ASSERT_TRUE(hostname.parse_with_state_override("Example.COM", StateOverride::hostname).ok());
  EXPECT_EQ(hostname.host(), "Example.COM");  // the new record is not special: opaque host
  EXPECT_EQ(hostname.host_kind(), kabuk::url::HostKind::opaque);

  auto dummy = parse_url("https://dummy.invalid/");
  ASSERT_TRUE(dummy);
  ASSERT_TRUE(dummy
                  ->parse_with_state_override("B\xC3\xBC"
                                              "cher.DE",
                                              StateOverride::hostname)
                  .ok());
  EXPECT_EQ(dummy->hostname(), "xn--bcher-kva.de");
  ASSERT_TRUE(dummy->parse_with_state_override("443", StateOverride::port).ok());
  EXPECT_EQ(dummy->port(), std::nullopt);
  ASSERT_TRUE(dummy->parse_with_state_override("8080", StateOverride::port).ok());
  EXPECT_EQ(dummy->port(), 8080);

  // The path start state appends to the record's path; set_pathname empties
  // it first.
  Url path;
  ASSERT_TRUE(path.parse_with_state_override("a/../b c", StateOverride::path_start).ok());
  EXPECT_EQ(path.pathname(), "/b%20c");
  ASSERT_TRUE(path.parse_with_state_override("/d", StateOverride::path_start).ok());
  EXPECT_EQ(path.pathname(), "/b%20c/d");
  auto special = parse_url("https://dummy.invalid/");
  ASSERT_TRUE(special);
  ASSERT_TRUE(special->set_pathname("/a/../b c/./"));
  EXPECT_EQ(special->pathname(), "/b%20c/");

  Url opaque;
  ASSERT_TRUE(opaque.parse_with_state_override("a b\x01", StateOverride::opaque_path).ok());
  EXPECT_TRUE(opaque.has_opaque_path());
  EXPECT_EQ(opaque.pathname(), "a b%01");

  Url query;
  ASSERT_TRUE(query.parse_with_state_override("a b#'", StateOverride::query).ok());
  EXPECT_EQ(query.query(), "a%20b%23'");

  Url fragment;
  ASSERT_TRUE(fragment.parse_with_state_override("a b`", StateOverride::fragment).ok());
  EXPECT_EQ(fragment.fragment(), "a%20b%60");

  // Scheme canonicalisation parses value + "://dummy.invalid/".
  auto scheme = parse_url("Git+SSH://dummy.invalid/");
  ASSERT_TRUE(scheme);
  EXPECT_EQ(scheme->scheme(), "git+ssh");
}

TEST(UrlStateOverride, Errors) {
  struct Case {
    StateOverride state;
    const char* input;
  };
  const Case cases[] = {
      {StateOverride::hostname, "a:b"}, {StateOverride::hostname, "[::1"},
      {StateOverride::hostname, "a b"}, {StateOverride::port, "x"},
      {StateOverride::port, "70000"},   {StateOverride::scheme_start, "1a:"},
      {StateOverride::scheme, "a b:"},
  };
  for (const Case& c : cases) {
    auto url = parse_url("https://dummy.invalid/");
    ASSERT_TRUE(url);
    const kabuk::Result<void> result = url->parse_with_state_override(c.input, c.state);
    EXPECT_FALSE(result.ok()) << c.input;
    if (!result.ok()) {
      EXPECT_FALSE(result.error().description.empty()) << c.input;
    }
  }
}

TEST(UrlParse, Errors) {
  const auto no_scheme = parse_url("relative/path");
  ASSERT_FALSE(no_scheme);
  EXPECT_EQ(no_scheme.error().description, "The URL has no scheme and there is no base URL.");

  const auto bad_base = parse_url("x", "not a base");
  ASSERT_FALSE(bad_base);
  EXPECT_EQ(bad_base.error().description.rfind("The base URL is invalid", 0), 0u);

  const auto opaque_base = parse_url("x", "sc:opaque");
  EXPECT_FALSE(opaque_base);
  const auto port = parse_url("https://example.com:99999/");
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error().description, "The port is greater than 65535.");
}

// Input that is not UTF-8 is read with U+FFFD for each bad sequence.
TEST(UrlParse, IllFormedUtf8BecomesReplacementCharacter) {
  auto url = parse_url("https://example.com/\xFF\xC3?\xE2\x82#\xF0");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://example.com/%EF%BF%BD%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
  EXPECT_FALSE(parse_url("https://exa\xFFmple.com/"));  // U+FFFD is no domain code point
}

TEST(UrlHelpers, PercentEncodingAndDomains) {
  using kabuk::url::domain_to_ascii;
  using kabuk::url::percent_decode;
  using kabuk::url::utf8_percent_encode;
  EXPECT_EQ(utf8_percent_encode("a b+&\xC3\xA9", EncodeSet::component), "a%20b%2B%26%C3%A9");
  EXPECT_EQ(utf8_percent_encode("a b", EncodeSet::component, true), "a+b");
  EXPECT_EQ(utf8_percent_encode("/?#'", EncodeSet::path), "/%3F%23'");
  EXPECT_EQ(utf8_percent_encode("'", EncodeSet::special_query), "%27");
  EXPECT_EQ(percent_decode("%41%zz%4"), "A%zz%4");

  EXPECT_EQ(domain_to_ascii("EXAMPLE.com", false).value(), "example.com");
  EXPECT_EQ(domain_to_ascii("a..b.", false).value(), "a..b.");
  EXPECT_EQ(domain_to_ascii("b\xC3\xBC"
                            "cher.de",
                            false)
                .value(),
            "xn--bcher-kva.de");
  EXPECT_EQ(domain_to_ascii("a\xE3\x80\x82"
                            "b",
                            false)
                .value(),
            "a.b");  // U+3002
  EXPECT_FALSE(domain_to_ascii("", false));
  EXPECT_FALSE(domain_to_ascii("a%b", false));
  EXPECT_FALSE(domain_to_ascii("xn--", false));  // bad Punycode
}

}  // namespace
