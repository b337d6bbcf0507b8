/*
 * Assembles the application context record from compiled-in constants: the shell configuration
 * with its single main window, the boxed asset table, the package identity, the command authority,
 * the default window icon and the injected page scripts. The steps that parse text go through one
 * Unwrap bound to the caller's source location. Those steps are the front-end address, the
 * version, the window globs and the origin patterns. If any of them fails, the resulting throw
 * names the caller's position rather than a line in this file. The build runs in a fixed order:
 * shell config, asset box, name, version, manifests, grants, authority, then the aggregate.
 * build_app_context passes kBareOrigin as the last pattern, while tests call the _with_last_origin
 * variant to substitute that twelfth pattern.
 */
#include "context/app_context.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "context/internal.h"
#include "context/web_settings.h"
#include "kabuk/base/fatal.h"
#include "kabuk/glob/glob.h"
#include "kabuk/semver/semver.h"
#include "kabuk/url/url.h"

namespace quensoly {
namespace {

using kabuk::CommandGrant;
using kabuk::OrderedMap;

// Serves as the product name, the executable name, the window title and the package name.
constexpr std::string_view kProductName = "Quensoly";
constexpr std::string_view kVersionText = "1.0.0";
constexpr std::string_view kAuthors = "Pravelunde LLC";
constexpr std::string_view kDescription = "Torlem - Velmorant (Pravelunde)";
constexpr std::string_view kSourcePackage = "torlem-desktop";

// Chrome 126 on 64-bit Windows 10, then the maker's two product tokens.
constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0.0.0 Safari/537.36 PravelundeApp/lustrane PravelundeDesktop/1.0";

// Alpha 0xFF makes the background opaque; the default icon's corner pixels use the same RGB.
constexpr kabuk::Color kBackgroundColor{0x00, 0x72, 0xCE, 0xFF};  // #0072CE

// Paths are relative to the source tree; a test checks that each one is a regular file there.
constexpr std::array<std::string_view, 4> kBundleIcons = {
    "icons-lustrane/32x32.png",
    "icons-lustrane/128x128.png",
    "icons-lustrane/128x128@2x.png",
    "icons-lustrane/icon.ico",
};

// The window commands a page-drawn title bar needs, in map order.
constexpr std::array<std::string_view, 6> kGrantedCommands = {
    "plugin:window|close",    "plugin:window|hide",           "plugin:window|is_maximized",
    "plugin:window|minimize", "plugin:window|start_dragging", "plugin:window|toggle_maximize",
};

// The one unwrap of the build: a failed step throws kabuk::FatalFailure at the
// position where the build was asked for.
class Unwrap {
 public:
  // Every call through this object reports the same stored position, so all steps of one build
  // name the same caller line.
  explicit Unwrap(std::source_location where) : where_(where) {}
  template <class T>
  T operator()(kabuk::Result<T> result) const {
    // The Result is taken by value and moved in, so on success the contained value is moved out
    // rather than copied.
    return kabuk::unwrap(std::move(result), where_);
  }

 private:
  std::source_location where_;
};

// Only the fields assigned here differ from MainWindowSpec defaults; a test compares the whole
// spec against a default-constructed one with these eleven fields set.
kabuk::MainWindowSpec make_main_window_spec() {
  kabuk::MainWindowSpec spec;
  spec.label = std::string(kMainWindowLabel);
  spec.url = kabuk::AppPath{"index.html"};  // the front-end address itself
  spec.user_agent = std::string(kUserAgent);
  spec.title = std::string(kProductName);
  // The initial size of 1280x820 lies above the 900x600 minimum set just below.
  spec.width = 1280.0;
  spec.height = 820.0;
  spec.min_width = 900.0;
  spec.min_height = 600.0;
  spec.center = true;
  spec.decorations = false;  // the page draws its own title bar
  spec.background_color = kBackgroundColor;
  return spec;
}

kabuk::ShellConfig make_shell_config(const Unwrap& unwrap) {
  kabuk::ShellConfig config;
  config.product_name = std::string(kProductName);
  config.executable_name = std::string(kProductName);
  config.version_text = std::string(kVersionText);
  config.identifier = std::string(kIdentifier);
  config.windows.push_back(make_main_window_spec());
  config.global_api_injected = true;
  // The parse result becomes the Url alternative of front_end; a failed parse throws before the
  // config is returned.
  config.front_end = unwrap(kabuk::url::parse_url(kFrontEndAddress));
  config.bundle.icons.assign(kBundleIcons.begin(), kBundleIcons.end());
  return config;
}

// Each grant compiles its own glob from kMainWindowLabel, so the six keys with three grants each
// make eighteen compiles.
CommandGrant make_grant(const Unwrap& unwrap, kabuk::GrantOrigin origin) {
  CommandGrant grant;
  grant.window_patterns.push_back(unwrap(kabuk::glob::compile_glob(kMainWindowLabel)));
  grant.origin = std::move(origin);
  return grant;
}

// Each call parses anew, so no two grants share a compiled pattern object; the grants test counts
// twelve distinct ones.
kabuk::RemoteOrigin remote(const Unwrap& unwrap, std::string_view pattern) {
  return kabuk::RemoteOrigin{unwrap(kabuk::parse_origin_pattern(pattern))};
}

// Each command key gets the same three grants, in the order they are tested:
// the local front end, the web host, the bare domain.
OrderedMap<std::vector<CommandGrant>> make_grants(const Unwrap& unwrap,
                                                  std::string_view last_bare_origin) {
  OrderedMap<std::vector<CommandGrant>> grants;
  for (std::string_view command : kGrantedCommands) {
    std::string key(command);
    // The comparison is by content. For the first five keys it picks kBareOrigin; only
    // "plugin:window|toggle_maximize", the array's last entry, gets last_bare_origin, which
    // build_app_context also sets to kBareOrigin.
    std::string_view bare = command == kGrantedCommands.back() ? last_bare_origin : kBareOrigin;
    std::vector<CommandGrant> list;
    // Reserving three slots means the three push_backs below never reallocate.
    list.reserve(3);
    list.push_back(make_grant(unwrap, kabuk::LocalOrigin{}));
    // The web host is parsed before the bare domain, so the twelfth and last pattern parsed is
    // toggle_maximize's bare one; a bad last pattern throws after eleven have succeeded.
    list.push_back(make_grant(unwrap, remote(unwrap, kWebHostOrigin)));
    list.push_back(make_grant(unwrap, remote(unwrap, bare)));
    kabuk::ordered_map_insert(grants, std::move(key), std::move(list));
  }
  return grants;
}

}  // namespace

kabuk::AppContext build_app_context_with_last_origin(kabuk::EmbeddedAssetTable assets,
                                                     std::string_view last_origin_pattern,
                                                     std::source_location where) {
  const Unwrap unwrap(where);
  // Every value below is released, the most recent first, if a later step
  // throws.
  kabuk::ShellConfig config = make_shell_config(unwrap);
  // The caller's table is moved into a heap box that becomes asset_provider.
  auto asset_box = std::make_unique<kabuk::EmbeddedAssetTable>(std::move(assets));
  std::string name(kProductName);
  kabuk::SemanticVersion version = unwrap(kabuk::semver::parse_version(std::string(kVersionText)));
  // The manifests are built before the grants, and both are moved into make_command_authority.
  OrderedMap<kabuk::PermissionManifest> manifests = make_manifest_map();
  OrderedMap<std::vector<CommandGrant>> grants = make_grants(unwrap, last_origin_pattern);
  kabuk::CommandAuthority authority =
      kabuk::make_command_authority(std::move(manifests), std::move(grants));
  // Designated initializers must follow AppContext's field declaration order.
  return kabuk::AppContext{
      .shell_config = std::move(config),
      .asset_provider = std::move(asset_box),
      .package_identity =
          {
              .name = std::move(name),
              .version = std::move(version),
              .authors = kAuthors,
              .description = kDescription,
              .source_package = kSourcePackage,
          },
      .command_authority = std::move(authority),
      .application_icon = std::nullopt,
      .default_window_icon = kabuk::IconImage{kDefaultWindowIconRgba, 32, 32},
      .global_api_scripts = kabuk::GlobalApiScripts{global_api_script_texts()},
  };
}

kabuk::AppContext build_app_context(kabuk::EmbeddedAssetTable assets, std::source_location where) {
  // Passes kBareOrigin, so all six bare-domain grants parse the same text.
  return build_app_context_with_last_origin(std::move(assets), kBareOrigin, where);
}

}  // namespace quensoly
