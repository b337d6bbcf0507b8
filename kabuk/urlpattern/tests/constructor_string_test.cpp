#include <gtest/gtest.h>

#include "kabuk/urlpattern/urlpattern.h"

namespace kabuk::urlpattern {
namespace {

std::string show(const Init& init) {
  std::string out;
  auto field = [&](const char* name, const std::optional<std::string>& v) {
    if (v) out += std::string(name) + "=\"" + *v + "\" ";
  };
  field("protocol", init.protocol);
  field("username", init.username);
  field("password", init.password);
  field("hostname", init.hostname);
  field("port", init.port);
  field("pathname", init.pathname);
  field("search", init.search);
  field("hash", init.hash);
  field("base_url", init.base_url);
  return out;
}

struct Case {
  const char* input;
  Init expected;
};

const std::nullopt_t none = std::nullopt;

TEST(ConstructorString, Components) {
  const Case cases[] = {
      // A host and no port: the port is the empty text, the pathname absent.
      {"https://app.pravelunde.com",
       {"https", none, none, "app.pravelunde.com", "", none, none, none, none}},
      {"https://app.pravelunde.com/",
       {"https", none, none, "app.pravelunde.com", "", "/", none, none, none}},
      {"https://example.com/foo?q=1#h",
       {"https", none, none, "example.com", "", "/foo", "q=1", "h", none}},
      {"https://example.com:8443/*",
       {"https", none, none, "example.com", "8443", "/*", none, none, none}},
      {"https://example.com:*", {"https", none, none, "example.com", "*", none, none, none, none}},
      {"https://user\\:pass@example.com/",
       {"https", "user", "pass", "example.com", "", "/", none, none, none}},
      // ":pass" is a named group, so no password starts there.
      {"https://user:pass@example.com/",
       {"https", "user:pass", none, "example.com", "", "/", none, none, none}},
      {"https://user@example.com",
       {"https", "user", none, "example.com", "", none, none, none, none}},
      // Search or hash straight after the host: a special scheme's pathname
      // becomes "/", and a hash implies an empty search.
      {"https://example.com?q", {"https", none, none, "example.com", "", "/", "q", none, none}},
      {"https://example.com#h", {"https", none, none, "example.com", "", "/", "", "h", none}},
      {"foo://example.com#h", {"foo", none, none, "example.com", "", "", "", "h", none}},
      {"https://[::1]:8080/", {"https", none, none, "[::1]", "8080", "/", none, none, none}},
      {"https://[::1]/", {"https", none, none, "[::1]", "", "/", none, none, none}},
      {"*://example.com/*", {"*", none, none, "example.com", "", "/*", none, none, none}},
      {"http{s}?://example.com",
       {"http{s}?", none, none, "example.com", "", none, none, none, none}},
      {"https://:sub.example.com/:id(\\d+)",
       {"https", none, none, ":sub.example.com", "", "/:id(\\d+)", none, none, none}},
      // A special scheme without slashes still has an authority.
      {"https\\:example.com/x", {"https", none, none, "example.com", "", "/x", none, none, none}},
      // Unescaped, ":example" is a named group and the text is relative.
      {"https:example.com/x",
       {none, none, none, none, none, "https:example.com/x", none, none, none}},
      {"https:", {"https", none, none, "", "", none, none, none, none}},
      // Other schemes without slashes have an opaque path, and an empty
      // hostname.
      {"data\\:text/plain,*", {"data", none, none, "", "", "text/plain,*", none, none, none}},
      {"mailto:*@example.com", {"mailto", none, none, "", "", "*@example.com", none, none, none}},
      {"foo://bar/baz", {"foo", none, none, "bar", "", "/baz", none, none, none}},
      // Groups hide component boundaries.
      {"https://example.com/{a?b}",
       {"https", none, none, "example.com", "", "/{a?b}", none, none, none}},
      // "?" after a name, regexp or wildcard is a modifier, not the search.
      {"https://example.com/:id?",
       {"https", none, none, "example.com", "", "/:id?", none, none, none}},
      {"https://example.com/*?q",
       {"https", none, none, "example.com", "", "/*?q", none, none, none}},
      // An escaped delimiter still ends a component; a group hides it.
      {"https://example.com/x\\?q",
       {"https", none, none, "example.com", "", "/x", "q", none, none}},
      {"a\\:b", {"a", none, none, "", "", "b", none, none, none}},
      {"data{:}channel.html",
       {none, none, none, none, none, "data{:}channel.html", none, none, none}},
      // Relative strings start with the pathname, search or hash.
      {"/foo/:bar", {none, none, none, none, none, "/foo/:bar", none, none, none}},
      {"foo", {none, none, none, none, none, "foo", none, none, none}},
      {"?q=1", {none, none, none, none, none, none, "q=1", none, none}},
      {"#frag", {none, none, none, none, none, none, none, "frag", none}},
      {"", {none, none, none, none, none, "", none, none, none}},
  };
  for (const auto& c : cases) {
    auto init = parse_constructor_string(c.input);
    ASSERT_TRUE(init.ok()) << c.input << ": " << init.error().description;
    EXPECT_EQ(show(*init), show(c.expected)) << c.input;
  }
}

TEST(ConstructorString, InvalidProtocolPatternIsAnError) {
  // The protocol is compiled while parsing, with the strict tokenizer.
  for (const char* input : {"(a://x", "(:"}) {
    auto init = parse_constructor_string(input);
    ASSERT_FALSE(init.ok()) << input;
    EXPECT_NE(init.error().description.find("protocol"), std::string::npos);
  }
}

}  // namespace
}  // namespace kabuk::urlpattern
