/*
 * Checks the command grants in the shared built context. The context holds six window command keys
 * in a fixed order. Each key carries exactly three grants, for the local front end, the web host
 * and the bare domain, and each grant is limited to the window labelled "main". The helpers fetch
 * a key's grants, unwrap a remote grant's pattern and parse test addresses. The last test feeds a
 * table of addresses to both remote patterns to pin which scheme, host and port each admits.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "context/tests/built_context.h"
#include "context/web_settings.h"

namespace quensoly {
namespace {

using kabuk::CommandGrant;

// Builds a std::string from the key before looking it up.
const std::vector<CommandGrant>& grants_of(std::string_view key) {
  return built_context().command_authority.grants_by_command.at(std::string(key));
}

// Valid only for remote grants: std::get throws std::bad_variant_access on grants[0], which holds
// LocalOrigin.
const kabuk::OriginPattern& remote_pattern(const CommandGrant& grant) {
  return std::get<kabuk::RemoteOrigin>(grant.origin).pattern;
}

// value() requires a successful parse; every address used here is well formed.
kabuk::url::Url address(std::string_view text) { return kabuk::url::parse_url(text).value(); }

TEST(Grants, SixWindowCommandsInMapOrder) {
  std::vector<std::string> keys;
  for (const auto& entry : built_context().command_authority.grants_by_command) {
    keys.push_back(entry.first);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"plugin:window|close", "plugin:window|hide",
                                            "plugin:window|is_maximized", "plugin:window|minimize",
                                            "plugin:window|start_dragging",
                                            "plugin:window|toggle_maximize"}));
}

TEST(Grants, EachKeyHasLocalWebHostAndBareOriginGrantsForMainOnly) {
  std::set<const void*> compiled;
  for (const auto& [key, grants] : built_context().command_authority.grants_by_command) {
    ASSERT_EQ(grants.size(), 3u) << key;
    EXPECT_TRUE(std::holds_alternative<kabuk::LocalOrigin>(grants[0].origin)) << key;
    EXPECT_EQ(remote_pattern(grants[1]).source, kWebHostOrigin) << key;
    EXPECT_EQ(remote_pattern(grants[2]).source, kBareOrigin) << key;
    for (const CommandGrant& grant : grants) {
      EXPECT_EQ(grant.scope_ref, std::nullopt) << key;
      EXPECT_TRUE(grant.webview_patterns.empty()) << key;
      ASSERT_EQ(grant.window_patterns.size(), 1u) << key;
      EXPECT_EQ(grant.window_patterns[0].source(), "main") << key;
    }
    // Records each compiled pattern's address; with six keys and two remote grants each, twelve
    // distinct pointers show that no pattern object is shared.
    compiled.insert(remote_pattern(grants[1]).pattern.get());
    compiled.insert(remote_pattern(grants[2]).pattern.get());
  }
  EXPECT_EQ(compiled.size(), 12u);  // each grant compiled its own pattern
  if (kWebDomain == "pravelunde.com") {
    EXPECT_EQ(kWebHostOrigin, "https://app.pravelunde.com");
    EXPECT_EQ(kBareOrigin, "https://pravelunde.com");
  }
}

TEST(Grants, WindowPatternIsExactlyMain) {
  const kabuk::LabelGlob& glob = grants_of("plugin:window|minimize")[0].window_patterns.at(0);
  EXPECT_TRUE(glob.matches("main"));
  // Matching is exact: a different case, a trailing space, a prefix, a suffix or an empty label
  // are all rejected.
  for (std::string_view label : {"Main", "MAIN", "main ", "main2", "mai", "", "xmain"}) {
    EXPECT_FALSE(glob.matches(label)) << label;
  }
}

TEST(Grants, OriginPatternsAdmitTheirHostOverHttpsOnTheDefaultPortOnly) {
  // Uses the last key, whose bare pattern is the one build_app_context_with_last_origin can
  // replace.
  const auto& grants = grants_of("plugin:window|toggle_maximize");
  const kabuk::OriginPattern& web_host = remote_pattern(grants[1]);
  const kabuk::OriginPattern& bare = remote_pattern(grants[2]);
  const std::string host(kWebHost), domain(kWebDomain);

  struct Case {
    std::string address;
    bool web_host, bare;
  };
  // Port 443 matches because it is the https default, while 8443 does not; http is rejected. The
  // bare domain rejects the www subdomain and a longer host that merely begins with the domain.
  // Path, query and fragment never affect the match.
  const Case cases[] = {
      {"https://" + host + "/", true, false},
      {"https://" + host + "/any/path?q=1#f", true, false},
      {"https://" + host + ":443/", true, false},
      {"https://" + host + ":8443/", false, false},
      {"http://" + host + "/", false, false},
      {"https://" + domain + "/", false, true},
      {"https://" + domain + "/page?x#y", false, true},
      {"http://" + domain + "/", false, false},
      {"https://www." + domain + "/", false, false},
      {"https://" + domain + ".example/", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kabuk::match_origin_pattern(web_host, address(c.address)), c.web_host) << c.address;
    EXPECT_EQ(kabuk::match_origin_pattern(bare, address(c.address)), c.bare) << c.address;
  }
}

}  // namespace
}  // namespace quensoly
