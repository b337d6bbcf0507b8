/*
 * Exercises Pattern, which compiles a URL pattern and matches URLs against it. A pattern is built
 * from a URL-like string with an optional base URL, or from an Init that sets each component on
 * its own, and is then queried with test or exec. The make helpers build a pattern and report a
 * failed creation with its error description. component_strings flattens the eight canonical
 * component patterns so that a whole pattern can be compared as one vector. The tests cover
 * canonicalisation, group syntax and captured values, base URLs, case folding, error descriptions,
 * refusal of unsupported regexp features, long inputs and one const pattern shared by several
 * threads.
 */
#include "kabuk/urlpattern/urlpattern.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kabuk::urlpattern {
namespace {

// gtest evaluates the streamed message only when the expectation fails, so error() is read only on
// a failed result. The test then goes on and reports every case that fails, instead of stopping at
// the first.
Pattern make(std::string_view input, std::optional<std::string_view> base = std::nullopt,
             Options options = {}) {
  auto pattern = Pattern::create(input, base, options);
  EXPECT_TRUE(pattern.ok()) << input << ": " << pattern.error().description;
  // Moving the result lets value() hand the pattern out by move rather than copy it.
  return std::move(pattern).value();
}

// Same as the string overload, but every component comes from the Init fields. The message has no
// input to print.
Pattern make(const Init& init, Options options = {}) {
  auto pattern = Pattern::create(init, options);
  EXPECT_TRUE(pattern.ok()) << pattern.error().description;
  return std::move(pattern).value();
}

// The order here, protocol through hash, is the order that every expected vector in these tests
// uses.
std::vector<std::string> component_strings(const Pattern& p) {
  return {p.protocol(), p.username(), p.password(), p.hostname(),
          p.port(),     p.pathname(), p.search(),   p.hash()};
}

// An origin written as scheme and host, as the grants name origins.
TEST(UrlPattern, OriginPatternComponents) {
  // Components the string never reaches stay "*". The port is "" because the host ended with no
  // port, and for https a missing port and the default port are the same.
  Pattern p = make("https://app.pravelunde.com", std::nullopt);
  EXPECT_EQ(component_strings(p),
            (std::vector<std::string>{"https", "*", "*", "app.pravelunde.com", "", "*", "*", "*"}));
  // Every component is either fixed text or a lone "*", so no custom regular-expression group is
  // present.
  EXPECT_FALSE(p.has_regexp_groups());
}

struct MatchCase {
  const char* url;
  bool matches;
};

// Runs the same cases on a string-built pattern and an equivalent Init-built one, so the two ways
// of building a pattern must agree on every URL.
TEST(UrlPattern, OriginPatternMatching) {
  Init init;
  init.protocol = "https";
  init.hostname = "app.pravelunde.com";
  // An empty port asks for "no port". Leaving it unset would make it "*", as the first
  // canonicalisation case shows.
  init.port = "";
  init.pathname = "*";
  init.search = "*";
  init.hash = "*";
  for (const Pattern& p : {make("https://app.pravelunde.com", std::nullopt), make(init)}) {
    // ":443" matches because it canonicalises to no port. Userinfo matches because username and
    // password stay "*". A longer host with the origin host as a prefix fails, because the
    // hostname is fixed text. "null" and "" are not URLs, and test reports them as false, not as
    // an error.
    const MatchCase cases[] = {
        {"https://app.pravelunde.com", true},
        {"https://app.pravelunde.com/", true},
        {"https://app.pravelunde.com/some/path?x=1", true},
        {"https://app.pravelunde.com/a/b/c?q=1&r=2#frag", true},
        {"https://app.pravelunde.com/#", true},
        {"https://app.pravelunde.com:443/x", true},  // the default port is dropped
        {"https://APP.Pravelunde.COM/", true},       // hosts are lowercased
        {"https://user:pw@app.pravelunde.com/", true},
        {"https://app.pravelunde.com:8443/", false},
        {"https://app.pravelunde.com:80/", false},
        {"http://app.pravelunde.com/", false},
        {"wss://app.pravelunde.com/", false},
        {"https://pravelunde.com/", false},
        {"https://other.pravelunde.com/", false},
        {"https://app.pravelunde.com.evil.test/", false},
        {"https://evil.test/app.pravelunde.com", false},
        {"null", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(p.test(c.url), c.matches) << c.url;
  }
}

TEST(UrlPattern, ExecReportsComponentInputsAndGroups) {
  // ":sub" is a named group in the hostname. ":id(\\d+)" is a named group with its own regexp,
  // which is what makes has_regexp_groups true. The trailing "*" is an unnamed wildcard.
  Pattern p = make("https://:sub.example.com/books/:id(\\d+)/*", std::nullopt);
  EXPECT_TRUE(p.has_regexp_groups());
  auto result = p.exec("https://shop.example.com/books/42/a/b?x#y");
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->has_value());
  const MatchResult& m = **result;
  EXPECT_EQ(m.protocol.input, "https");
  EXPECT_EQ(m.hostname.input, "shop.example.com");
  EXPECT_EQ(m.hostname.groups, (decltype(m.hostname.groups){{"sub", "shop"}}));
  EXPECT_EQ(m.pathname.input, "/books/42/a/b");
  // Unnamed groups are numbered on their own, so the wildcard is "0" even though the named group
  // "id" comes before it.
  EXPECT_EQ(m.pathname.groups, (decltype(m.pathname.groups){{"id", "42"}, {"0", "a/b"}}));
  EXPECT_EQ(m.search.input, "x");
  // The pattern never wrote a search, so the search stays "*". Its wildcard still captures, also
  // under the name "0".
  EXPECT_EQ(m.search.groups, (decltype(m.search.groups){{"0", "x"}}));
  EXPECT_EQ(m.hash.input, "y");
  EXPECT_EQ(m.port.input, "");
  EXPECT_FALSE(p.test("https://shop.example.com/books/forty-two/a"));
  EXPECT_FALSE(p.test("https://example.com/books/42/a"));  // ":sub." needs a label
}

TEST(UrlPattern, UnmatchedOptionalGroupHasNoValue) {
  // With "?", the preceding "/" is optional together with the group, so "/books" matches. The
  // group is then reported as nullopt, not as an empty string.
  Pattern p = make("https://example.com/books/:id?", std::nullopt);
  auto result = p.exec("https://example.com/books");
  ASSERT_TRUE(result.ok() && result->has_value());
  EXPECT_EQ((*result)->pathname.groups,
            (decltype((*result)->pathname.groups){{"id", std::nullopt}}));
  EXPECT_TRUE(p.test("https://example.com/books/7"));
  // The modifier allows only one segment, so a second "/" fails.
  EXPECT_FALSE(p.test("https://example.com/books/7/8"));
}

struct SyntaxCase {
  const char* pathname;
  const char* path;
  bool matches;
};

// Only the pathname is set, on both the pattern and the input. The pattern's other components stay
// wildcards, so each verdict comes from the pathname alone.
TEST(UrlPattern, PathnameSyntax) {
  const SyntaxCase cases[] = {
      {"/foo", "/foo", true},
      {"/foo", "/foo/", false},
      {"/foo", "/FOO", false},  // letter case counts by default
      {"/foo/:bar", "/foo/x", true},
      {"/foo/:bar", "/foo/x/y", false},
      {"/foo/:bar", "/foo/", false},
      {"/foo/*", "/foo/x/y", true},
      {"/foo/*", "/foo/", true},
      {"/foo/*", "/foo", false},
      {"/foo{/*}?", "/foo", true},
      {"/:a?", "/", false},
      {"/:a?", "", true},
      {"/:a*", "/x/y/z", true},
      {"/:a*", "", true},
      {"/:a+", "/x/y/z", true},
      {"/:a+", "", false},
      {"/(\\d+)", "/123", true},
      {"/(\\d+)", "/12a", false},
      {"/(a|b)c", "/bc", true},
      {"/{x}?y", "/y", true},
      {"/{x}?y", "/xy", true},
      {"/\\(x\\)", "/(x)", true},
      {"/a.b", "/a.b", true},
      {"/a.b", "/axb", false},  // "." is literal, not a regexp dot
      {"/caf\u00e9", "/caf%C3%A9", true},
      {"/a b", "/a%20b", true},
      {"/a/../b", "/b", true},
  };
  for (const auto& c : cases) {
    Init pattern_init;
    pattern_init.pathname = c.pathname;
    Init input;
    input.pathname = c.path;
    // A fresh pattern is built for each case, and the message names both strings when a verdict
    // differs.
    EXPECT_EQ(make(pattern_init).test(input), c.matches) << c.pathname << " vs " << c.path;
  }
}

struct CanonicalCase {
  Init init;
  std::vector<std::string> components;  // protocol ... hash
};

TEST(UrlPattern, ComponentCanonicalisation) {
  // Maps field names to Init members. Any name not in the chain falls through to hash.
  auto init = [](std::initializer_list<std::pair<const char*, const char*>> fields) {
    Init out;
    for (auto [name, value] : fields) {
      std::string_view n = name;
      // Every branch is an lvalue of the same member type, so the conditional chain yields a
      // reference that slot can assign through.
      auto& slot = n == "protocol"   ? out.protocol
                   : n == "username" ? out.username
                   : n == "password" ? out.password
                   : n == "hostname" ? out.hostname
                   : n == "port"     ? out.port
                   : n == "pathname" ? out.pathname
                   : n == "search"   ? out.search
                                     : out.hash;
      slot = value;
    }
    return out;
  };
  // The protocol is lowercased and its ":" dropped, while "http{s}?" is kept as pattern syntax.
  // The space and "@" in userinfo become %20 and %40. Hosts are lowercased and converted to
  // punycode. Port 443 disappears only for https. "08080" loses its leading zero. The leading "?"
  // and "#" are removed. A data pathname stays as written.
  const CanonicalCase cases[] = {
      {init({{"protocol", "HTTPS:"}}), {"https", "*", "*", "*", "*", "*", "*", "*"}},
      {init({{"protocol", "http{s}?"}}), {"http{s}?", "*", "*", "*", "*", "*", "*", "*"}},
      {init({{"username", "us er"}, {"password", "p@ss"}}),
       {"*", "us%20er", "p%40ss", "*", "*", "*", "*", "*"}},
      {init({{"hostname", "EXAMPLE.com"}}), {"*", "*", "*", "example.com", "*", "*", "*", "*"}},
      {init({{"hostname", "m\u00fcnchen.de"}}),
       {"*", "*", "*", "xn--mnchen-3ya.de", "*", "*", "*", "*"}},
      {init({{"hostname", "*.EXAMPLE.com"}}), {"*", "*", "*", "*.example.com", "*", "*", "*", "*"}},
      // ":" starts a group name, so an IPv6 pattern escapes it.
      {init({{"hostname", "[\\:\\:ABCD]"}}), {"*", "*", "*", "[\\:\\:abcd]", "*", "*", "*", "*"}},
      {init({{"protocol", "https"}, {"port", "443"}}), {"https", "*", "*", "*", "", "*", "*", "*"}},
      {init({{"protocol", "http"}, {"port", "443"}}),
       {"http", "*", "*", "*", "443", "*", "*", "*"}},
      {init({{"port", "08080"}}), {"*", "*", "*", "*", "8080", "*", "*", "*"}},
      {init({{"pathname", "/caf\u00e9/./x/../y"}}),
       {"*", "*", "*", "*", "*", "/caf%C3%A9/y", "*", "*"}},
      {init({{"pathname", "/:name/\u00e9"}}), {"*", "*", "*", "*", "*", "/:name/%C3%A9", "*", "*"}},
      {init({{"search", "?q=a b'"}}), {"*", "*", "*", "*", "*", "*", "q=a%20b%27", "*"}},
      {init({{"hash", "#a b"}}), {"*", "*", "*", "*", "*", "*", "*", "a%20b"}},
      {init({{"protocol", "data"}, {"pathname", "text/plain,*"}}),
       {"data", "*", "*", "*", "*", "text/plain,*", "*", "*"}},
  };
  for (const auto& c : cases) {
    auto pattern = Pattern::create(c.init);
    // ASSERT stops at the first case that cannot be created, since there would then be no
    // components to compare.
    ASSERT_TRUE(pattern.ok()) << pattern.error().description;
    EXPECT_EQ(component_strings(*pattern), c.components);
  }
}

TEST(UrlPattern, DefaultPortAndAnyPort) {
  // A port of "" matches both no port and the default port 443, but no other port.
  Pattern exact = make("https://example.com/*", std::nullopt);
  EXPECT_EQ(exact.port(), "");
  EXPECT_TRUE(exact.test("https://example.com/x"));
  EXPECT_TRUE(exact.test("https://example.com:443/x"));
  EXPECT_FALSE(exact.test("https://example.com:8443/x"));

  Pattern other = make("https://example.com:8443/*", std::nullopt);
  EXPECT_FALSE(other.test("https://example.com/x"));
  EXPECT_TRUE(other.test("https://example.com:8443/x"));

  // A "*" port matches a URL with no port as well as one with an explicit port.
  Pattern any = make("https://example.com:*/*", std::nullopt);
  EXPECT_TRUE(any.test("https://example.com/x"));
  EXPECT_TRUE(any.test("https://example.com:8443/x"));

  Pattern written_default = make("https://example.com:443/*", std::nullopt);
  // Writing the default port gives the same canonical "" as leaving it out.
  EXPECT_EQ(written_default.port(), "");
}

TEST(UrlPattern, TrailingSlashOfAnOriginIsThePathname) {
  // The origin layer maps "/" to "*"; the URL pattern itself keeps it.
  Pattern p = make("https://example.com/", std::nullopt);
  // "/" is fixed text, so "/x" fails. A special-scheme URL with no path parses to "/", so the bare
  // origin matches.
  EXPECT_EQ(p.pathname(), "/");
  EXPECT_TRUE(p.test("https://example.com"));
  EXPECT_FALSE(p.test("https://example.com/x"));
}

TEST(UrlPattern, BaseUrl) {
  // The base supplies protocol, hostname and port. Search and hash become "*" rather than the
  // base's values, because the pattern sets a pathname.
  Pattern p = make("/foo/*", "https://example.com:8080/bar?q#h");
  EXPECT_EQ(component_strings(p), (std::vector<std::string>{"https", "*", "*", "example.com",
                                                            "8080", "/foo/*", "*", "*"}));
  // A relative pathname is resolved against the base's directory.
  Pattern relative = make("baz", "https://example.com/a/b");
  EXPECT_EQ(relative.pathname(), "/a/baz");
  // Special characters of the base are escaped into the pattern.
  Pattern escaped = make("?x", "https://example.com/a+b(c)");
  // The input starts with "?", so the pathname comes from the base. Its "+", "(" and ")" are
  // escaped so that they match literally instead of acting as pattern syntax.
  EXPECT_EQ(escaped.pathname(), "/a\\+b\\(c\\)");
  EXPECT_EQ(escaped.search(), "x");

  Pattern absolute = make("https://example.com/foo/*", std::nullopt);
  // The input "bar" is resolved against the given base, so "/foo/" gives "/foo/bar", which
  // matches. "/" gives "/bar", which does not. An unparseable base makes test return false.
  EXPECT_TRUE(absolute.test("bar", "https://example.com/foo/"));
  EXPECT_FALSE(absolute.test("bar", "https://example.com/"));
  EXPECT_FALSE(absolute.test("bar", "not a url"));
  Init with_base;
  with_base.pathname = "bar";
  with_base.base_url = "https://example.com/foo/";
  // An Init input with base_url is resolved the same way as a string with a base.
  EXPECT_TRUE(absolute.test(with_base));
}

// Init inputs are canonicalised before matching, so uppercase protocol and host, and non-ASCII
// path text, compare equal to the canonical pattern.
TEST(UrlPattern, ExecOfInitCanonicalisesTheValues) {
  Pattern p = make("https://example.com/caf\u00e9", std::nullopt);
  Init input;
  input.protocol = "HTTPS";
  input.hostname = "EXAMPLE.COM";
  input.pathname = "/caf\u00e9";
  EXPECT_TRUE(p.test(input));
  input.port = "443";  // the default port of https is no port
  EXPECT_TRUE(p.test(input));
  input.port = "8443";
  EXPECT_FALSE(p.test(input));
  // Values that do not canonicalise are no match, not an error.
  input.port = "";
  input.hostname = "exa mple.com";
  auto result = p.exec(input);
  ASSERT_TRUE(result.ok());
  // exec succeeds but holds no value. That is how "no match" is told apart from an error.
  EXPECT_FALSE(result->has_value());
}

TEST(UrlPattern, IgnoreCase) {
  Init init;
  init.pathname = "/Foo/:x(BAR)";
  Init lower;
  lower.pathname = "/foo/bar";
  EXPECT_FALSE(make(init).test(lower));
  // ignore_case applies to the custom regexp "(BAR)" as well as to the fixed text "/Foo".
  EXPECT_TRUE(make(init, Options{.ignore_case = true}).test(lower));
  Init fixed;
  fixed.pathname = "/Foo";
  Init lower_fixed;
  lower_fixed.pathname = "/fOO";
  EXPECT_TRUE(make(fixed, Options{.ignore_case = true}).test(lower_fixed));
  EXPECT_FALSE(make(fixed).test(lower_fixed));
}

TEST(UrlPattern, NonSpecialSchemes) {
  Pattern data = make("data\\:text/plain,*", std::nullopt);
  auto result = data.exec("data:text/plain,hello");
  ASSERT_TRUE(result.ok() && result->has_value());
  // The trailing "*" captures "hello" as group "0". A different media type fails, because
  // "text/plain," is fixed text.
  EXPECT_EQ((*result)->pathname.groups, (decltype((*result)->pathname.groups){{"0", "hello"}}));
  EXPECT_FALSE(data.test("data:text/html,hello"));

  // The optional "{s}" lets one pattern cover both http and https, but no other scheme.
  Pattern either = make("http{s}?://example.com/*", std::nullopt);
  EXPECT_TRUE(either.test("http://example.com/x"));
  EXPECT_TRUE(either.test("https://example.com/x"));
  EXPECT_FALSE(either.test("ftp://example.com/x"));
}

struct ErrorCase {
  const char* input;
  const char* message_part;
};

// Each input must fail to compile, and its description must contain the given fragment. The cases
// are a duplicate group name, unsupported regexp constructs, an unclosed "{", a space in the
// protocol, a port above 65535, a non-digit port, an unclosed "[", and a non-hex IPv6 address.
TEST(UrlPattern, Errors) {
  const ErrorCase cases[] = {
      {"/foo", "names no protocol and there is no base URL"},
      {"https://example.com/:id/:id", "pathname pattern"},
      {"https://example.com/(a(?<=a)b)", "cannot be compiled"},
      {"https://example.com/(a(?<n>b))", "cannot be compiled"},
      {"https://example.com/(\\p{L})", "cannot be compiled"},
      {"https://example.com/{a", "pathname pattern"},
      {"ht tp://example.com", "protocol"},
      {"https://exa mple.com", "hostname pattern"},
      {"https://example.com:99999", "port pattern"},
      {"https://example.com:\\x80", "port pattern"},
      {"https://[::1", "hostname pattern"},
      {"https://[\\:x]", "IPv6 hostname"},
  };
  for (const auto& c : cases) {
    auto pattern = Pattern::create(c.input, std::nullopt);
    ASSERT_FALSE(pattern.ok()) << c.input;
    EXPECT_NE(pattern.error().description.find(c.message_part), std::string::npos)
        << c.input << ": " << pattern.error().description;
  }
  // A relative input with an unparseable base fails, and the description names the base URL.
  auto bad_base = Pattern::create("/foo", "not a url");
  ASSERT_FALSE(bad_base.ok());
  EXPECT_NE(bad_base.error().description.find("base URL"), std::string::npos);

  // "?" is a modifier in a pattern, and ":" a port in the hostname state.
  for (const char* hostname : {"bad?hostname", "bad\\:hostname", "bad@hostname", "bad%hostname"}) {
    Init init;
    init.hostname = hostname;
    EXPECT_FALSE(Pattern::create(init).ok()) << hostname;
  }
}

// Hostname and port values are canonicalised as the URL setters do, with a
// state override: the hostname state stops at "/", "#" and "\\", the port
// state at the first code point that is not a digit.
TEST(UrlPattern, HostnameAndPortStopWhereTheirParserStateEnds) {
  struct PatternCase {
    const char* hostname;
    const char* port;
    const char* hostname_pattern;
    const char* port_pattern;
  };
  // Each value is cut at the first code point that ends its parser state, and the rest is dropped
  // without error. For example, "80x" keeps "80".
  const PatternCase patterns[] = {
      {"bad/hostname", "*", "bad", "*"},
      {"bad#hostname", "*", "bad", "*"},
      {"bad\\\\hostname", "*", "bad", "*"},
      {"*", "80 ", "*", "80"},
      {"*", "80x", "*", "80"},
      {"*", "8080/x", "*", "8080"},
  };
  for (const auto& c : patterns) {
    Init init;
    init.hostname = c.hostname;
    init.port = c.port;
    auto pattern = Pattern::create(init);
    ASSERT_TRUE(pattern.ok()) << c.hostname << " " << c.port << ": " << pattern.error().description;
    EXPECT_EQ(pattern->hostname(), c.hostname_pattern) << c.hostname;
    EXPECT_EQ(pattern->port(), c.port_pattern) << c.port;
  }
  // The constructor-string form cuts the port at "abc" in the same way.
  EXPECT_EQ(make("https://example.com:80abc", std::nullopt).port(), "80");

  struct InputCase {
    const char* hostname;
    const char* port;
    bool matches;  // against https, hostname "example.com" and port "80"
  };
  // The same cutting applies to input values, so "80x" and a hostname followed by "/path" still
  // match. A ":" inside the hostname value does not match.
  const InputCase inputs[] = {
      {"example.com", "80x", true},
      {"example.com", "80 ", true},
      {"example.com/path", "80", true},
      {"example.com#x", "80", true},
      {"example.com", "8080", false},
      {"example.com", "x80", false},  // no digit before the end: no match
      {"example.com:80", "80", false},
  };
  Init pattern_init;
  pattern_init.protocol = "https";
  pattern_init.hostname = "example.com";
  pattern_init.port = "80";
  Pattern pattern = make(pattern_init);
  for (const auto& c : inputs) {
    Init input;
    input.protocol = "https";
    input.hostname = c.hostname;
    input.port = c.port;
    EXPECT_EQ(pattern.test(input), c.matches) << c.hostname << " " << c.port;
  }
}

// Symbol and emoji host names go through UTS 46 as browsers do, in patterns
// and inputs alike.
TEST(UrlPattern, SymbolAndEmojiHostNames) {
  struct HostCase {
    const char* pattern;
    const char* hostname;  // the canonical hostname pattern
    const char* url;
    bool matches;
  };
  // Non-ASCII and punycode forms of a host match each other in both directions, because both
  // canonicalise to the same ASCII hostname. A percent-encoded input host is decoded first. The
  // last case fails because its label lacks the "xn--" form.
  const HostCase cases[] = {
      {"http://\xF0\x9F\x9A\xB2.com/", "xn--h78h.com", "http://\xF0\x9F\x9A\xB2.com/", true},
      {"http://\xF0\x9F\x9A\xB2.com/", "xn--h78h.com", "http://xn--h78h.com/", true},
      {"http://xn--h78h.com/", "xn--h78h.com", "http://\xF0\x9F\x9A\xB2.com/", true},
      {"https://\xE2\x98\x83.net/*", "xn--n3h.net", "https://%e2%98%83.net/x", true},
      {"https://*.\xE2\x98\x83.net", "*.xn--n3h.net", "https://a.\xE2\x98\x83.net/", true},
      {"https://*.\xE2\x98\x83.net", "*.xn--n3h.net", "https://a.n3h.net/", false},
  };
  for (const auto& c : cases) {
    Pattern p = make(c.pattern, std::nullopt);
    EXPECT_EQ(p.hostname(), c.hostname) << c.pattern;
    EXPECT_EQ(p.test(c.url), c.matches) << c.pattern << " vs " << c.url;
  }
  Init emoji;
  emoji.hostname = "\xF0\x9F\x9A\xB2.com";
  Pattern from_init = make(emoji);
  EXPECT_EQ(from_init.hostname(), "xn--h78h.com");
  // The Init input goes through the same hostname conversion as the pattern, so the Init matches
  // its own pattern.
  EXPECT_TRUE(from_init.test(emoji));
}

// An optional part that matched nothing has no value, as the standard's
// RegExp leaves a group undefined when its quantified iteration would only
// match the empty string.
TEST(UrlPattern, UnmatchedOptionalPartsHaveNoValue) {
  using Groups = decltype(ComponentResult::groups);
  struct GroupCase {
    const char* component;  // "pathname", "search" or "hash"
    const char* pattern;
    const char* input;
    Groups groups;
  };
  // "(a*)?" on "" leaves group "0" as nullopt, but "(a*)*" on "" reports "". Likewise, "*?" on an
  // empty search has no value, while on "q" it captures "q".
  const GroupCase cases[] = {
      {"pathname", "*{}**?", "foobar", {{"0", "foobar"}, {"1", std::nullopt}}},
      {"pathname", "/:x*", "", {{"x", std::nullopt}}},
      {"pathname", "/:x*", "/a/b", {{"x", "a/b"}}},
      {"search", "*?", "", {{"0", std::nullopt}}},
      {"search", "*?", "q", {{"0", "q"}}},
      {"hash", "(a*)?", "", {{"0", std::nullopt}}},
      {"hash", "(a*)?", "aa", {{"0", "aa"}}},
      {"hash", "(a*)*", "", {{"0", ""}}},
  };
  for (const auto& c : cases) {
    const std::string_view component = c.component;
    Init pattern_init;
    Init input;
    // Returns a reference to the chosen optional member, so the pattern and the input set the same
    // component.
    auto slot = [&](Init& init) -> std::optional<std::string>& {
      return component == "pathname" ? init.pathname
             : component == "search" ? init.search
                                     : init.hash;
    };
    slot(pattern_init) = c.pattern;
    slot(input) = c.input;
    auto result = make(pattern_init).exec(input);
    ASSERT_TRUE(result.ok() && result->has_value()) << c.pattern << " vs " << c.input;
    const MatchResult& m = **result;
    const ComponentResult& r = component == "pathname" ? m.pathname
                               : component == "search" ? m.search
                                                       : m.hash;
    EXPECT_EQ(r.groups, c.groups) << c.pattern << " vs " << c.input;
  }
}

// Regular-expression features that the engine cannot match exactly are
// refused with an error naming the component, never matched differently.
TEST(UrlPattern, RefusesWhatTheRegexpEngineCannotMatchExactly) {
  struct RefusalCase {
    const char* component;
    const char* pattern;
    const char* reason;
  };
  // Each construct must be rejected at creation. The description has to name both the component,
  // as "The <component> pattern", and the unsupported feature.
  const RefusalCase cases[] = {
      {"pathname", "/([[a-z]--a])", "set operations"},
      {"search", "([\\d&&[0-1]])", "set operations"},
      {"password", "([\\q{a}])", "\\q{...}"},
      {"hash", "(a(?<=a)b)", "lookbehind"},
      {"pathname", "/(a(?<n>b))", "named groups"},
      {"hostname", "(\\p{L}+).com", "property escapes"},
      {"username", "(\\u{61})", "\"\\u{...}\""},
      // The back-references that overflowed the previous engine's integers,
      // or were cut short to "\1".
      {"pathname", "/(\\55555555555555555555)", "back-references"},
      {"pathname", "/(\\4294967297)", "back-references"},
  };
  for (const auto& c : cases) {
    const std::string_view component = c.component;
    Init init;
    auto& slot = component == "pathname"   ? init.pathname
                 : component == "search"   ? init.search
                 : component == "password" ? init.password
                 : component == "hash"     ? init.hash
                 : component == "hostname" ? init.hostname
                                           : init.username;
    slot = c.pattern;
    auto pattern = Pattern::create(init);
    ASSERT_FALSE(pattern.ok()) << c.pattern;
    const std::string& description = pattern.error().description;
    EXPECT_NE(description.find("The " + std::string(component) + " pattern"), std::string::npos)
        << description;
    EXPECT_NE(description.find(c.reason), std::string::npos) << description;
  }
}

// Inputs found by fuzzing that took the previous engine exponential time:
// nested quantifiers from "**" and from a named group with "+" where the
// component has no delimiter.
TEST(UrlPattern, NestedWildcardsOnLongInputs) {
  // Each pattern nests one quantifier in another, and each input can only fail after many ways of
  // splitting it. The 2000-character cases must still finish. The cases with a trailing "x" check
  // that such patterns still match.
  const std::string a18(18, 'a');
  const std::string a2000(2000, 'a');
  struct SlowCase {
    Init pattern;
    Init input;
    bool matches;
  };
  auto pathname = [](std::string value) {
    Init init;
    init.pathname = std::move(value);
    return init;
  };
  auto search = [](std::string value) {
    Init init;
    init.search = std::move(value);
    return init;
  };
  const SlowCase cases[] = {
      {pathname("**x"), pathname(a18), false},
      {pathname("**x"), pathname(a2000), false},
      {pathname("**x"), pathname(a2000 + "x"), true},
      {pathname("/:a+x"), pathname("/" + a2000), false},
      {search(":a+x"), search(a2000), false},
      {search(":a+x"), search(a2000 + "x"), true},
  };
  for (const auto& c : cases) {
    // The message prints whichever of pathname and search the case set.
    EXPECT_EQ(make(c.pattern).test(c.input), c.matches)
        << *(c.pattern.pathname ? c.pattern.pathname : c.pattern.search);
  }
  // The hostname "**" nests wildcards in the same way. A long host that fails on its suffix must
  // be rejected, while hosts with one or more labels must match.
  Pattern origin = make("https://**.example.com", std::nullopt);
  EXPECT_FALSE(origin.test("https://aaaaaa.example.org"));
  EXPECT_FALSE(origin.test("https://" + a2000 + ".example.org"));
  EXPECT_TRUE(origin.test("https://aaaaaa.example.com"));
  EXPECT_TRUE(origin.test("https://a.b.example.com/x?y#z"));
}

TEST(UrlPattern, LongInputs) {
  // 1 << 20 gives a path of 1,048,577 code points, "/" included.
  std::string long_path = "/" + std::string(1 << 20, 'a');
  // Fixed text and a lone "*" are matched without the regular expression at any length.
  Pattern origin = make("https://example.com", std::nullopt);
  EXPECT_TRUE(origin.test("https://example.com" + long_path + "?" + std::string(1 << 20, 'q')));
  std::string long_fixed = "/" + std::string(1 << 16, 'a');
  Pattern fixed = make("https://example.com" + long_fixed, std::nullopt);
  EXPECT_TRUE(fixed.test("https://example.com" + long_fixed));
  // Other shapes refuse inputs past the limit with an error: the search
  // keeps a table that grows with the input.
  Pattern prefixed = make("https://example.com/*", std::nullopt);
  // On too long an input, exec fails with a "too long" description, while test just returns false.
  auto result = prefixed.exec("https://example.com" + long_path);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().description.find("too long"), std::string::npos);
  EXPECT_FALSE(prefixed.test("https://example.com" + long_path));
  // "/" plus kMaxRegexInputLength - 1 letters is exactly kMaxRegexInputLength code points, and
  // that length is still accepted.
  std::string at_limit = "/" + std::string(kMaxRegexInputLength - 1, 'a');
  EXPECT_TRUE(prefixed.test("https://example.com" + at_limit));
}

TEST(UrlPattern, SharedAcrossThreads) {
  auto shared =
      std::make_shared<const Pattern>(make("https://example.com/:id(\\d+)", std::nullopt));
  // A copy keeps the pattern source, shown by pathname(), independent of the shared instance.
  Pattern copy = *shared;
  EXPECT_EQ(copy.pathname(), "/:id(\\d+)");
  std::vector<std::thread> threads;
  std::vector<int> hits(4, 0);
  for (int t = 0; t < 4; ++t) {
    // Each thread writes only its own hits[t], so the threads share nothing writable except
    // through the const pattern.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        hits[t] += shared->test("https://example.com/" + std::to_string(i)) ? 1 : 0;
        hits[t] += shared->test("https://example.com/x" + std::to_string(i)) ? 1 : 0;
      }
    });
  }
  for (auto& t : threads) t.join();
  // Per thread, each of the 200 numeric paths matches "\\d+", and each of the 200 "x"-prefixed
  // paths fails, which gives 200.
  EXPECT_EQ(hits, (std::vector<int>{200, 200, 200, 200}));
}

}  // namespace
}  // namespace kabuk::urlpattern
