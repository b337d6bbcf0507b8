/*
 * Checks the permission manifests in the shared context, which is the map produced by
 * make_manifest_map. The tests pin the eleven keys and their order, each manifest's entry count
 * and default set, and the naming rule that ties every allow- or deny- entry to one command and
 * its opposite twin. They also check the structure of the default sets, where identifiers sort,
 * and which entries a default set leaves out. The helpers read identifiers in map order and find
 * an identifier's position.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "context/tests/built_context.h"

namespace quensoly {
namespace {

using kabuk::PermissionEntry;
using kabuk::PermissionManifest;

const kabuk::OrderedMap<PermissionManifest>& manifests() {
  return built_context().command_authority.manifests;
}

// Returns the identifiers in the manifest's iteration order.
std::vector<std::string> identifiers(const PermissionManifest& manifest) {
  std::vector<std::string> ids;
  for (const auto& entry : manifest.permissions) ids.push_back(entry.first);
  return ids;
}

// Where id sits in the manifest's map order.
std::ptrdiff_t position(const PermissionManifest& manifest, std::string_view id) {
  // EXPECT_NE records a missing id but continues; distance to end() then equals the size, so the
  // order check that follows still runs.
  const auto it = manifest.permissions.find(id);
  EXPECT_NE(it, manifest.permissions.end()) << id;
  return std::distance(manifest.permissions.begin(), it);
}

// In byte order "core" precedes "core:app" because it is a prefix, and "core:window" precedes
// "window-state" because 'c' < 'w'.
TEST(Manifests, ElevenKeysInByteOrder) {
  std::vector<std::string> keys;
  for (const auto& entry : manifests()) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image",
                                            "core:menu", "core:path", "core:resources", "core:tray",
                                            "core:webview", "core:window", "window-state"}));
}

// Lookup is exact, with no case folding, prefix handling or trimming.
TEST(Manifests, LookupsOfOtherSpellingsFindNothing) {
  for (std::string_view key : {"window", "plugin:window", "core:window-state",
                               "plugin:window-state", "core:", "Core", "core:window "}) {
    EXPECT_FALSE(manifests().contains(key)) << key;
  }
}

// The expected entry count of one manifest, plus the size and first and last members of its
// default set.
struct Shape {
  std::string_view key;
  size_t entries;
  size_t default_members;
  std::string_view first_member;
  std::string_view last_member;
};

TEST(Manifests, EntryCountsAndDefaultSetsInTheirOwnOrder) {
  // "core" has no entries of its own yet nine default members, each naming another manifest's
  // default set.
  const Shape shapes[] = {
      {"core", 0, 9, "core:path:default", "core:tray:default"},
      {"core:app", 30, 8, "allow-version", "allow-supports-multiple-windows"},
      {"core:event", 8, 4, "allow-listen", "allow-emit-to"},
      {"core:image", 10, 5, "allow-new", "allow-size"},
      {"core:menu", 44, 22, "allow-new", "allow-set-icon"},
      {"core:path", 16, 8, "allow-resolve-directory", "allow-is-absolute"},
      {"core:resources", 2, 1, "allow-close", "allow-close"},
      {"core:tray", 24, 12, "allow-new", "allow-set-show-menu-on-left-click"},
      {"core:webview", 36, 4, "allow-get-all-webviews", "allow-internal-toggle-devtools"},
      {"core:window", 156, 28, "allow-get-all-windows", "allow-internal-toggle-maximize"},
      {"window-state", 6, 3, "allow-filename", "allow-save-window-state"},
  };
  size_t total = 0;
  for (const Shape& s : shapes) {
    const PermissionManifest& m = manifests().at(std::string(s.key));
    EXPECT_EQ(m.permissions.size(), s.entries) << s.key;
    ASSERT_TRUE(m.default_set) << s.key;
    const std::vector<std::string>& members = m.default_set->members;
    ASSERT_EQ(members.size(), s.default_members) << s.key;
    EXPECT_EQ(members.front(), s.first_member) << s.key;
    EXPECT_EQ(members.back(), s.last_member) << s.key;
    total += m.permissions.size();
  }
  // 30 + 8 + 10 + 44 + 16 + 2 + 24 + 36 + 156 + 6 = 332, with "core" adding 0.
  EXPECT_EQ(total, 332u);

  // Default members keep their own order rather than byte order: "allow-version" comes before
  // "allow-name".
  EXPECT_EQ(
      manifests().at("core:app").default_set->members,
      (std::vector<std::string>{"allow-version", "allow-name", "allow-kabuk-version",
                                "allow-identifier", "allow-bundle-type", "allow-register-listener",
                                "allow-remove-listener", "allow-supports-multiple-windows"}));
  EXPECT_EQ(manifests().at("core").default_set->members,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(manifests().at("window-state").default_set->members,
            (std::vector<std::string>{"allow-filename", "allow-restore-state",
                                      "allow-save-window-state"}));
}

// Each id is "allow-" or "deny-" followed by the command with underscores turned into hyphens; for
// example, command "kabuk_version" gives "allow-kabuk-version".
TEST(Manifests, EveryEntryAllowsOrDeniesExactlyTheCommandItsNameSpells) {
  for (const auto& [key, manifest] : manifests()) {
    for (const auto& [id, entry] : manifest.permissions) {
      SCOPED_TRACE(key + " " + id);
      EXPECT_EQ(entry.identifier, id);
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-"));
      const std::vector<std::string>& named =
          allow ? entry.commands_allowed : entry.commands_denied;
      const std::vector<std::string>& other =
          allow ? entry.commands_denied : entry.commands_allowed;
      ASSERT_EQ(named.size(), 1u);
      EXPECT_TRUE(other.empty());
      std::string spelt = named[0];
      // Commands contain no hyphens, so the underscore-to-hyphen mapping can be reversed
      // unambiguously.
      EXPECT_EQ(spelt.find('-'), std::string::npos);
      std::ranges::replace(spelt, '_', '-');
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + spelt);
      // The opposite entry exists for the same command.
      const std::string twin = (allow ? "deny-" : "allow-") + spelt;
      ASSERT_TRUE(manifest.permissions.contains(twin));
      // The twin names the same command on the opposite side: its denied list equals this entry's
      // allowed list, or the reverse.
      EXPECT_EQ(named, allow ? manifest.permissions.at(twin).commands_denied
                             : manifest.permissions.at(twin).commands_allowed);
      EXPECT_EQ(entry.description, std::nullopt);  // absent, not empty
      EXPECT_FALSE(entry.scope_allowed || entry.scope_denied || entry.platforms || entry.version);
    }
  }
}

// Every default set is identified as "default", has an empty but present description, and comes
// with no named sets.
TEST(Manifests, DefaultSetsAreNamedDefaultWithAnEmptyDescription) {
  for (const auto& [key, manifest] : manifests()) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(manifest.default_set);
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_EQ(manifest.default_set->description, "");
    EXPECT_TRUE(manifest.named_sets.empty());
    EXPECT_EQ(manifest.scope_schema, std::nullopt);
    const std::vector<std::string>& members = manifest.default_set->members;
    for (const std::string& member : members) {
      EXPECT_EQ(std::ranges::count(members, member), 1) << member;
      if (key == "core") {
        // Names another manifest's default set.
        ASSERT_TRUE(member.ends_with(":default")) << member;
        // Stripping the eight characters of ":default" from "core:path:default" leaves
        // "core:path", which must be a manifest key.
        EXPECT_TRUE(manifests().contains(member.substr(0, member.size() - 8))) << member;
      } else {
        EXPECT_TRUE(member.starts_with("allow-")) << member;
        EXPECT_TRUE(manifest.permissions.contains(member)) << member;
      }
    }
  }
  // "core" holds only a default set and no permission entries.
  EXPECT_TRUE(manifests().at("core").permissions.empty());
}

// Pins byte ordering in each case. A prefix sorts first, as with "allow-emit" before
// "allow-emit-to". '-' (0x2D) sorts before 's' when "window-" meets "windows". 'a' sorts before
// 'w' in "as-template" versus "with". Every "allow-" sorts before any "deny-".
TEST(Manifests, PrefixesSortBeforeTheirExtensions) {
  const struct {
    std::string_view key, before, after;
  } cases[] = {
      {"core:event", "allow-emit", "allow-emit-to"},
      {"core:menu", "allow-remove", "allow-remove-at"},
      {"core:menu", "allow-set-as-window-menu", "allow-set-as-windows-menu-for-nsapp"},
      {"core:path", "allow-resolve", "allow-resolve-directory"},
      {"core:tray", "allow-set-icon", "allow-set-icon-as-template"},
      {"core:tray", "allow-set-icon-as-template", "allow-set-icon-with-as-template"},
      {"core:window", "allow-unminimize", "deny-activity-name"},
  };
  for (const auto& c : cases) {
    const PermissionManifest& m = manifests().at(std::string(c.key));
    EXPECT_LT(position(m, c.before), position(m, c.after)) << c.before << " < " << c.after;
  }
}

// 156 entries split into 78 allows at indices 0 to 77, followed by their 78 deny twins at 78 to
// 155.
TEST(Manifests, WindowTableRunsAllowsThenDenies) {
  const std::vector<std::string> ids = identifiers(manifests().at("core:window"));
  ASSERT_EQ(ids.size(), 156u);
  EXPECT_EQ(ids[0], "allow-activity-name");
  EXPECT_EQ(ids[77], "allow-unminimize");
  EXPECT_EQ(ids[78], "deny-activity-name");
  EXPECT_EQ(ids[155], "deny-unminimize");
}

TEST(Manifests, SomeEntriesBelongToNoSet) {
  const struct {
    std::string_view key, id;
    bool member;
  } cases[] = {
      {"core:window", "allow-close", false},
      {"core:window", "allow-start-dragging", false},
      {"core:window", "allow-toggle-maximize", false},
      {"core:window", "allow-is-maximized", true},
      {"core:window", "allow-internal-toggle-maximize", true},
      {"core:window", "allow-set-title", false},
      {"core:webview", "allow-print", false},
      {"core:webview", "allow-webview-close", false},
      {"core:app", "allow-app-hide", false},
      {"core:app", "deny-version", false},
  };
  // Entries outside the default set still exist in the table; only set membership differs between
  // the cases.
  for (const auto& c : cases) {
    const PermissionManifest& m = manifests().at(std::string(c.key));
    ASSERT_TRUE(m.permissions.contains(c.id)) << c.id;
    // Requiring a count of exactly one means a duplicated member fails a case that expects
    // membership.
    EXPECT_EQ(std::ranges::count(m.default_set->members, c.id) == 1, c.member) << c.id;
  }
}

// The shell-version command is spelt with the shell's own name, giving "kabuk_version" and the ids
// derived from it.
TEST(Manifests, ShellVersionCommandIsNamedAfterTheShell) {
  const PermissionManifest& app = manifests().at("core:app");
  ASSERT_TRUE(app.permissions.contains("allow-kabuk-version"));
  EXPECT_EQ(app.permissions.at("allow-kabuk-version").commands_allowed,
            std::vector<std::string>{"kabuk_version"});
  EXPECT_EQ(app.permissions.at("deny-kabuk-version").commands_denied,
            std::vector<std::string>{"kabuk_version"});
}

}  // namespace
}  // namespace quensoly
