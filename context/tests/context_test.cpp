/*
 * Checks the assembled context, mostly through the one shared built_context() instance. The tests
 * cover the record's overall shape, equality across builds and after a move, shell identity, the
 * main window's fields, the user agent, the parsed front-end address, security defaults, bundle
 * icon files on disk, package identity, icon pixels, the asset table and script order.
 * Expectations that spell out literal identifiers or addresses run only when kDefaultDomain holds.
 * Every other check compares against the web-settings constants, so the tests keep passing when
 * those settings name another domain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <variant>

#include "context/app_context.h"
#include "context/internal.h"
#include "context/tests/built_context.h"
#include "context/web_settings.h"
#include "page_scripts.h"

namespace quensoly {
namespace {

using kabuk::AppContext;
using kabuk::MainWindowSpec;

// Computed once at static initialization; it gates the checks that compare against literal texts
// tied to this one domain.
const bool kDefaultDomain = kWebDomain == "pravelunde.com";

TEST(AppContext, HoldsEveryPart) {
  const AppContext& c = built_context();
  ASSERT_EQ(c.shell_config.windows.size(), 1u);
  EXPECT_EQ(c.shell_config.windows[0].label, "main");
  // Eleven manifests, matching the key list in the manifests test, and six grant keys, matching
  // kGrantedCommands.
  EXPECT_EQ(c.command_authority.manifests.size(), 11u);
  EXPECT_EQ(c.command_authority.grants_by_command.size(), 6u);
  for (const auto& [key, grants] : c.command_authority.grants_by_command) {
    EXPECT_EQ(grants.size(), 3u) << key;
  }
  EXPECT_TRUE(c.command_authority.denials_by_command.empty());
  EXPECT_TRUE(c.command_authority.command_scope_table.empty());
  EXPECT_TRUE(c.command_authority.global_scope_table.empty());
  EXPECT_TRUE(c.command_authority.command_scope_states.empty());
  EXPECT_TRUE(c.command_authority.global_scope_states);
  EXPECT_FALSE(c.command_authority.app_manifest_present);
  EXPECT_EQ(c.application_icon, std::nullopt);
  ASSERT_TRUE(c.asset_provider);
  ASSERT_TRUE(c.default_window_icon);
  ASSERT_TRUE(c.global_api_scripts);
  EXPECT_EQ(c.global_api_scripts->scripts.size(), 2u);
  EXPECT_TRUE(c.shell_config.global_api_injected);
}

TEST(AppContext, TwoBuildsAreEqualAndMoveWhole) {
  AppContext first = build_app_context(kabuk::EmbeddedAssetTable{});
  const AppContext second = build_app_context(kabuk::EmbeddedAssetTable{});
  // Two independent builds from the same constants must compare equal through AppContext's
  // operator==.
  EXPECT_EQ(first, second);
  // The maps in the same order, too.
  EXPECT_TRUE(std::ranges::equal(first.command_authority.manifests,
                                 second.command_authority.manifests,
                                 [](auto& a, auto& b) { return a.first == b.first; }));
  // Move construction followed by comparisons with both a fresh build and the shared one shows
  // that the move keeps every part, including the boxed asset table.
  const AppContext moved = std::move(first);
  EXPECT_EQ(moved, second);
  EXPECT_EQ(moved, built_context());
}

TEST(ShellConfig, Identity) {
  const kabuk::ShellConfig& config = built_context().shell_config;
  EXPECT_EQ(config.product_name, "Quensoly");
  EXPECT_EQ(config.executable_name, "Quensoly");
  EXPECT_EQ(config.version_text, "1.0.0");
  // make_shell_config never assigns schema_ref, so it keeps its default; the EXPECT_FALSE lines
  // below cover other fields left unset.
  EXPECT_EQ(config.schema_ref, std::nullopt);
  EXPECT_EQ(config.identifier, kIdentifier);
  if (kDefaultDomain) {
    EXPECT_EQ(config.identifier, "com.pravelunde.lustrane.desktop");
    // 31 is the length of the identifier literal above, pinning it exactly.
    EXPECT_EQ(config.identifier.size(), 31u);
  }
  EXPECT_FALSE(config.tray_icon);
  EXPECT_FALSE(config.private_api_enabled);
  EXPECT_FALSE(config.desktop_app_id_enabled);
  EXPECT_FALSE(config.dev_server_address);
  EXPECT_EQ(config.build_hooks, kabuk::BuildHooks{});
  EXPECT_TRUE(config.plugin_settings.empty());
}

TEST(ShellConfig, MainWindowSetsElevenFieldsAndKeepsTheRestAtTheirDefaults) {
  const MainWindowSpec& window = built_context().shell_config.windows.at(0);
  // Starting from a default spec means any extra field the build sets makes the whole-struct
  // comparison fail.
  MainWindowSpec expected;  // every field at its default ...
  expected.label = "main";  // ... then the eleven that the program sets
  expected.url = kabuk::AppPath{"index.html"};
  expected.user_agent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/126.0.0.0 Safari/537.36 PravelundeApp/lustrane PravelundeDesktop/1.0";
  expected.title = "Quensoly";
  expected.width = 1280.0;
  expected.height = 820.0;
  expected.min_width = 900.0;
  expected.min_height = 600.0;
  expected.center = true;
  expected.decorations = false;
  expected.background_color = kabuk::Color{0x00, 0x72, 0xCE, 0xFF};
  EXPECT_EQ(window, expected);
  EXPECT_FALSE(window.transparent);
  // The dereference relies on background_color being set, which the whole-spec comparison above
  // already required.
  EXPECT_EQ(window.background_color->a, 0xFF);
}

TEST(ShellConfig, UserAgentIsTheFixedText) {
  const std::string& agent = *built_context().shell_config.windows.at(0).user_agent;
  // Pinning the length at 156 catches a change anywhere in the text, not only at the two ends
  // checked next.
  EXPECT_EQ(agent.size(), 156u);
  EXPECT_TRUE(agent.ends_with(" PravelundeApp/lustrane PravelundeDesktop/1.0"));
  EXPECT_TRUE(agent.starts_with("Mozilla/5.0 (Windows NT 10.0; Win64; x64) "));
}

TEST(ShellConfig, FrontEndIsTheParsedRemoteAddressWithItsQuery) {
  const kabuk::ShellConfig& config = built_context().shell_config;
  // get_if yields null if front_end holds any other alternative; the ASSERT stops the test before
  // a null dereference.
  const auto* front_end = std::get_if<kabuk::url::Url>(&config.front_end);
  ASSERT_NE(front_end, nullptr);
  EXPECT_EQ(front_end->scheme(), "https");
  EXPECT_EQ(front_end->host(), std::string(kWebHost));
  EXPECT_EQ(front_end->port(), std::nullopt);
  EXPECT_EQ(front_end->path(), "/");
  // The query survives parsing, while the path is normalized to "/".
  EXPECT_EQ(front_end->query(), "app=lustrane");
  EXPECT_EQ(front_end->fragment(), std::nullopt);
  EXPECT_EQ(front_end->href(), kFrontEndAddress);
  // The remote address never names index.html; that path belongs only to the window's own URL.
  EXPECT_EQ(front_end->href().find("index.html"), std::string::npos);
  if (kDefaultDomain) {
    EXPECT_EQ(front_end->href(), "https://app.pravelunde.com/?app=lustrane");
    // 40 is the length of the address literal above.
    EXPECT_EQ(front_end->href().size(), 40u);
  }
  // The web-host origin names the front end's host.
  EXPECT_EQ(front_end->origin(), kWebHostOrigin);
  // The window's address is the front end itself.
  EXPECT_EQ(config.windows.at(0).url, kabuk::WindowUrl(kabuk::AppPath{"index.html"}));
}

TEST(ShellConfig, NoContentPolicyAndTheDirectInjectionPattern) {
  // Whole-struct equality with the defaults; the lines below spell out what that means field by
  // field.
  EXPECT_EQ(built_context().shell_config.security, kabuk::SecuritySettings{});
  const kabuk::SecuritySettings& s = built_context().shell_config.security;
  EXPECT_FALSE(s.content_policy || s.dev_content_policy || s.extra_headers);
  EXPECT_FALSE(s.freeze_prototype || s.asset_protocol_enabled);
  // Since the settings equal the defaults, brownfield is the default injection pattern.
  EXPECT_EQ(s.pattern, kabuk::InjectionPattern::brownfield);
  EXPECT_TRUE(s.capabilities.empty());
}

TEST(ShellConfig, BundleNamesTheFourIconFiles) {
  const kabuk::BundleSettings& bundle = built_context().shell_config.bundle;
  EXPECT_EQ(bundle.icons,
            (std::vector<std::string>{"icons-lustrane/32x32.png", "icons-lustrane/128x128.png",
                                      "icons-lustrane/128x128@2x.png", "icons-lustrane/icon.ico"}));
  for (const std::string& icon : bundle.icons) {
    // QUENSOLY_SOURCE_DIR is joined with each relative icon path, and the check fails if the file
    // is absent.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(QUENSOLY_SOURCE_DIR) / icon))
        << icon;
  }
}

TEST(PackageIdentity, NameVersionAndConstantTexts) {
  const kabuk::PackageIdentity& identity = built_context().package_identity;
  EXPECT_EQ(identity.name, "Quensoly");
  EXPECT_EQ(identity.version.major, 1u);
  EXPECT_EQ(identity.version.minor, 0u);
  EXPECT_EQ(identity.version.patch, 0u);
  EXPECT_TRUE(identity.version.pre_release.empty());
  EXPECT_TRUE(identity.version.build.empty());
  EXPECT_EQ(identity.version.to_string(), "1.0.0");
  // Comparing against a fresh parse of the same text checks every version field at once; value()
  // requires that parse to succeed.
  EXPECT_EQ(identity.version, kabuk::semver::parse_version("1.0.0").value());
  EXPECT_EQ(identity.authors, "Pravelunde LLC");
  EXPECT_EQ(identity.description, "Torlem - Velmorant (Pravelunde)");
  EXPECT_EQ(identity.source_package, "torlem-desktop");
}

TEST(DefaultWindowIcon, OpaqueBlueSquareWithABlendedWhiteMark) {
  const kabuk::IconImage& icon = *built_context().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 4096 = 32 * 32 * 4 bytes of RGBA.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Referred to, not copied.
  EXPECT_EQ(icon.rgba.data(), kDefaultWindowIconRgba.data());

  auto pixel = [&](int x, int y) {
    // Byte offset of pixel (x, y); for example, (31, 31) gives (31 * 32 + 31) * 4 = 4092, the last
    // four bytes.
    const std::uint8_t* p = &icon.rgba[(y * 32 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  int white = 0, blended = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const auto [r, g, b, a] = pixel(x, y);
      EXPECT_EQ(a, 255) << x << "," << y;
      // Each pixel is pure white, the exact background blue, or a blend, and only blends are
      // checked further.
      if (r == 255 && g == 255 && b == 255) {
        ++white;
      } else if (r != 0x00 || g != 0x72 || b != 0xCE) {
        ++blended;
        // A blend lies between the blue and white.
        EXPECT_TRUE(g >= 0x72 && b >= 0xCE) << x << "," << y;
      }
    }
  }
  // All four corners are exactly the background blue.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
    EXPECT_EQ(pixel(x, y), (std::array<int, 4>{0x00, 0x72, 0xCE, 0xFF}));
  }
  // Both counts must be nonzero, so the icon shows a mark and antialiased edges rather than a flat
  // square.
  EXPECT_GT(white, 0);
  EXPECT_GT(blended, 0);
}

TEST(AssetTable, TheEmptyTableFindsNothing) {
  const kabuk::EmbeddedAssetTable& table = *built_context().asset_provider;
  for (std::string_view path : {"index.html", "/index.html", "", "favicon.ico"}) {
    // The lookups use exact keys, so neither a leading slash nor an empty path finds anything in
    // the empty table.
    EXPECT_EQ(kabuk::find_asset(table, path), std::nullopt) << path;
    EXPECT_TRUE(kabuk::csp_hashes_for(table, path).empty()) << path;
  }
  EXPECT_TRUE(kabuk::list_assets(table).empty());
}

TEST(AssetTable, TheTableHandedInIsBoxed) {
  static constexpr std::string_view kHashes[] = {"'sha256-x'"};
  kabuk::EmbeddedAssetTable table;
  // Both keys are set to 42; the hash span refers to a static array so that it outlives the table.
  table.assets.key = table.page_csp_hashes.key = 42;
  table.global_csp_hashes = kHashes;
  // The table is passed by value and then boxed, so the key set above must appear in
  // asset_provider.
  const AppContext c = build_app_context(table);
  EXPECT_EQ(c.asset_provider->assets.key, 42u);
  // With only global hashes set, the lookup for index.html yields exactly that one global entry.
  EXPECT_EQ(kabuk::csp_hashes_for(*c.asset_provider, "index.html"),
            std::vector<std::string_view>{"'sha256-x'"});
}

TEST(GlobalApiScripts, TheShellsApiThenTheWindowStateApi) {
  const kabuk::GlobalApiScripts& scripts = *built_context().global_api_scripts;
  ASSERT_EQ(scripts.scripts.size(), 2u);
  // The program's constant list, referred to and not copied.
  EXPECT_EQ(scripts.scripts.data(), global_api_script_texts().data());
  EXPECT_EQ(scripts.scripts[0], kabuk::bridge::scripts::kGlobalApi);
  EXPECT_EQ(scripts.scripts[1], kabuk::bridge::scripts::kWindowStateApi);
  // Substring checks confirm the contents, not just pointer identity, of each script.
  EXPECT_NE(scripts.scripts[0].find("window.__KABUK__ = {"), std::string_view::npos);
  EXPECT_NE(scripts.scripts[1].find("windowState"), std::string_view::npos);
}

}  // namespace
}  // namespace quensoly
