/*
 * Checks the default values of MainWindowSpec. It also checks lookups in EmbeddedAssetTable
 * through find_asset, csp_hashes_for and list_assets, and which tables make_command_authority
 * fills. The asset tables in these tests are built from static arrays of paths, bytes and hash
 * texts.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "kabuk/types/types.h"

namespace kabuk {
namespace {

TEST(MainWindowSpec, DefaultsAreThoseOfAWindowNamedOnlyByItsLabel) {
  const MainWindowSpec w;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, WindowUrl(AppPath{"index.html"}));
  EXPECT_EQ(w.user_agent, std::nullopt);
  EXPECT_EQ(w.title, kDefaultWindowTitle);
  EXPECT_EQ(w.width, 800.0);
  EXPECT_EQ(w.height, 600.0);
  // None of the optional size limits or coordinates is set; setting any one by default would make
  // this expression true.
  EXPECT_FALSE(w.min_width || w.min_height || w.max_width || w.max_height || w.x || w.y);
  EXPECT_FALSE(w.center);
  EXPECT_TRUE(w.decorations);
  EXPECT_EQ(w.background_color, std::nullopt);

  // Flags that are on unless a window turns them off.
  for (bool on : {w.create, w.drag_drop_enabled, w.resizable, w.maximizable, w.minimizable,
                  w.closable, w.focus, w.focusable, w.visible, w.shadow, w.allow_link_preview,
                  w.general_autofill_enabled}) {
    EXPECT_TRUE(on);
  }
  // A failure in either loop reports only the value, not the field, so a changed default has to be
  // found by checking the list.
  for (bool off :
       {w.fullscreen, w.transparent, w.maximized, w.always_on_bottom, w.always_on_top,
        w.visible_on_all_workspaces, w.content_protected, w.skip_taskbar, w.hidden_title,
        w.accept_first_mouse, w.incognito, w.zoom_hotkeys_enabled, w.browser_extensions_enabled,
        w.use_https_scheme, w.javascript_disabled, w.disable_input_accessory_view}) {
    EXPECT_FALSE(off);
  }
  // These are the optional fields with no default value; any one that gains a default makes this
  // expression true and fails the test.
  EXPECT_FALSE(w.prevent_overflow || w.window_classname || w.theme || w.traffic_light_position ||
               w.tabbing_identifier || w.additional_browser_args || w.window_effects || w.parent ||
               w.proxy_url || w.devtools || w.background_throttling || w.data_directory ||
               w.data_store_identifier || w.activity_name || w.created_by_activity_name ||
               w.requested_by_scene_identifier);
  EXPECT_EQ(w.title_bar_style, TitleBarStyle::visible);
  EXPECT_EQ(w.scroll_bar_style, ScrollBarStyle::standard);
}

TEST(EmbeddedAssetTable, EmptyTableFindsNothing) {
  EmbeddedAssetTable table;
  table.assets.key = table.page_csp_hashes.key = 0x1234;
  setup_assets(table);
  // Paths with and without a leading slash, and the empty path, all miss in a table with no
  // entries. csp_hashes_for gives an empty list because no global hashes are set either.
  for (std::string_view path : {"index.html", "/index.html", "", "assets/app.js"}) {
    EXPECT_EQ(find_asset(table, path), std::nullopt) << path;
    EXPECT_TRUE(csp_hashes_for(table, path).empty()) << path;
  }
  EXPECT_TRUE(list_assets(table).empty());
}

TEST(EmbeddedAssetTable, FindsStoredEntriesAndJoinsHashes) {
  // A single asset and a single page entry, each held in a table with one displacement pair and
  // the same key.
  static constexpr std::array<std::uint8_t, 3> kBytes = {1, 2, 3};
  static constexpr std::pair<std::uint32_t, std::uint32_t> kDisplacements[] = {{0, 0}};
  static const std::pair<std::string_view, AssetBytes> kAssets[] = {{"index.html", kBytes}};
  static constexpr std::string_view kGlobal[] = {"'sha256-a'"};
  static constexpr std::string_view kPage[] = {"'sha256-b'", "'sha256-c'"};
  static const std::pair<std::string_view, CspHashes> kPages[] = {{"index.html", kPage}};
  const EmbeddedAssetTable table{
      .assets = {.key = 7, .displacements = kDisplacements, .entries = kAssets},
      .global_csp_hashes = kGlobal,
      .page_csp_hashes = {.key = 7, .displacements = kDisplacements, .entries = kPages},
  };
  // The exact stored path returns a copy of its bytes. A path one character shorter misses, so
  // lookup compares whole paths.
  EXPECT_EQ(find_asset(table, "index.html"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(find_asset(table, "index.htm"), std::nullopt);
  EXPECT_EQ(list_assets(table).size(), 1u);
  // For a page with its own entry, the global hashes come first and the page's own follow in
  // stored order. Any other path gets only the global hashes.
  EXPECT_EQ(csp_hashes_for(table, "index.html"),
            (std::vector<std::string_view>{"'sha256-a'", "'sha256-b'", "'sha256-c'"}));
  EXPECT_EQ(csp_hashes_for(table, "other.html"), (std::vector<std::string_view>{"'sha256-a'"}));
}

TEST(CommandAuthority, MakeMovesTheMapsInAndLeavesTheRestEmpty) {
  OrderedMap<PermissionManifest> manifests;
  ordered_map_insert(manifests, "core", PermissionManifest{});
  OrderedMap<std::vector<CommandGrant>> grants;
  // One default-constructed grant is enough here, since the test only counts entries.
  ordered_map_insert(grants, "plugin:window|close", std::vector<CommandGrant>(1));

  // The manifest and grant maps are moved in; every other table starts empty.
  const CommandAuthority authority =
      make_command_authority(std::move(manifests), std::move(grants));
  EXPECT_EQ(authority.manifests.size(), 1u);
  EXPECT_EQ(authority.grants_by_command.size(), 1u);
  EXPECT_TRUE(authority.denials_by_command.empty());
  EXPECT_TRUE(authority.command_scope_table.empty());
  EXPECT_TRUE(authority.global_scope_table.empty());
  EXPECT_TRUE(authority.command_scope_states.empty());
  // global_scope_states is set even when it holds no values; the ASSERT guards the dereference
  // below.
  ASSERT_TRUE(authority.global_scope_states);
  EXPECT_TRUE(authority.global_scope_states->values.empty());
  EXPECT_FALSE(authority.app_manifest_present);
}

}  // namespace
}  // namespace kabuk
