// The shell's configuration records: identity, windows, security, front end,
// packaging and plug-in settings. Plain values, built once and moved.
// Optional fields keep "absent" apart from an empty text or list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kabuk/types/ordered_map.h"
#include "kabuk/url/url.h"

namespace kabuk {

// The title of a window whose settings name none.
inline constexpr std::string_view kDefaultWindowTitle = "Kabuk App";

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 0xFF;
  friend bool operator==(const Color&, const Color&) = default;
};

struct LogicalPosition {
  double x = 0, y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

// A path relative to the application's front end; "index.html" stands for the
// front-end address itself.
struct AppPath {
  std::string path;
  friend bool operator==(const AppPath&, const AppPath&) = default;
};

// A window's address: application-relative, or absolute and used unchanged.
using WindowUrl = std::variant<AppPath, url::Url>;

// Keep the window inside the monitor's work area, optionally with a margin
// (physical pixels).
struct OverflowMargin {
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const OverflowMargin&, const OverflowMargin&) = default;
};
using PreventOverflow = std::variant<bool, OverflowMargin>;

enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };  // macOS only
enum class BackgroundThrottling { disabled, suspend, throttle };
enum class ScrollBarStyle { standard, fluent_overlay };  // fluent_overlay: WebView2 only

struct WindowEffects {
  std::vector<std::string> effects;
  friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

// The settings of one window. Sizes and positions are logical pixels; width,
// height and the size limits are those of the client area. The defaults are
// those of a window whose settings name only a label.
//
// Field names are the configuration keys in snake case: userAgent ->
// user_agent, minWidth -> min_width, minHeight -> min_height,
// backgroundColor -> background_color, dragDropEnabled -> drag_drop_enabled,
// maxWidth -> max_width, maxHeight -> max_height, preventOverflow ->
// prevent_overflow, alwaysOnBottom -> always_on_bottom, alwaysOnTop ->
// always_on_top, visibleOnAllWorkspaces -> visible_on_all_workspaces,
// contentProtected -> content_protected, skipTaskbar -> skip_taskbar,
// windowClassname -> window_classname, titleBarStyle -> title_bar_style,
// trafficLightPosition -> traffic_light_position, hiddenTitle -> hidden_title,
// acceptFirstMouse -> accept_first_mouse, tabbingIdentifier ->
// tabbing_identifier, additionalBrowserArgs -> additional_browser_args,
// windowEffects -> window_effects, proxyUrl -> proxy_url, zoomHotkeysEnabled
// -> zoom_hotkeys_enabled, browserExtensionsEnabled ->
// browser_extensions_enabled, useHttpsScheme -> use_https_scheme,
// backgroundThrottling -> background_throttling, javascriptDisabled ->
// javascript_disabled, allowLinkPreview -> allow_link_preview,
// disableInputAccessoryView -> disable_input_accessory_view, dataDirectory ->
// data_directory, dataStoreIdentifier -> data_store_identifier,
// scrollBarStyle -> scroll_bar_style, activityName -> activity_name,
// createdByActivityName -> created_by_activity_name,
// requestedBySceneIdentifier -> requested_by_scene_identifier,
// generalAutofillEnabled -> general_autofill_enabled; the one-word keys keep
// their names.
struct MainWindowSpec {
  std::string label = "main";
  WindowUrl url = AppPath{"index.html"};
  std::optional<std::string> user_agent;  // absent: the web view's own
  std::string title = std::string(kDefaultWindowTitle);
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool center = false;
  bool decorations = true;
  std::optional<Color> background_color;

  bool create = true;  // the shell creates the window at start-up
  bool drag_drop_enabled = true;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool focus = true;  // takes the focus when created
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;  // absent: the shell's own class
  std::optional<Theme> theme;                   // absent: follow the system
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;  // absent: the shell's own
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;  // a window label
  std::optional<url::Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;  // the shell's own schemes are served as "http"
  std::optional<bool> devtools;   // absent: the shell's default (off)
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;  // absent: derived from the identifier
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::standard;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  friend bool operator==(const MainWindowSpec&, const MainWindowSpec&) = default;
};

// How the shell loads its pages.
enum class InjectionPattern {
  brownfield,  // the bridge talks to the page directly
  isolation,   // an isolation frame between page and bridge
};

struct SecuritySettings {
  std::optional<std::string> content_policy;  // absent: no content-security policy
  std::optional<std::string> dev_content_policy;
  bool freeze_prototype = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  InjectionPattern pattern = InjectionPattern::brownfield;
  std::vector<std::string> capabilities;
  std::optional<OrderedMap<std::string>> extra_headers;  // header name -> value

  friend bool operator==(const SecuritySettings&, const SecuritySettings&) = default;
};

struct TrayIconSettings {
  std::string icon_path;
  std::optional<std::string> tooltip;
  friend bool operator==(const TrayIconSettings&, const TrayIconSettings&) = default;
};

// The front end: a local folder of assets, or an absolute address.
struct FrontEndFolder {
  std::string path;
  friend bool operator==(const FrontEndFolder&, const FrontEndFolder&) = default;
};
using FrontEndSource = std::variant<FrontEndFolder, url::Url>;

// Read only when packaging.
struct BuildHooks {
  std::vector<std::string> commands;
  std::optional<std::vector<std::string>> features;
  std::optional<std::string> runner;
  std::vector<std::string> watched_folders;
  friend bool operator==(const BuildHooks&, const BuildHooks&) = default;
};

struct DiskImagePoint {
  std::uint32_t x = 0, y = 0;
  friend bool operator==(const DiskImagePoint&, const DiskImagePoint&) = default;
};

// Packaging settings; nothing here is read at run time. Besides the icon
// list, the packager's defaults that other platforms' packages use.
struct BundleSettings {
  std::vector<std::string> icons;
  std::string release = "1";
  std::string macos_minimum_system_version = "10.13";
  std::string ios_minimum_system_version = "14.0";
  DiskImagePoint disk_image_window_size{660, 400};
  DiskImagePoint disk_image_app_position{180, 170};
  DiskImagePoint disk_image_applications_position{480, 170};
  friend bool operator==(const BundleSettings&, const BundleSettings&) = default;
};

struct ShellConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> executable_name;  // without extension
  std::optional<std::string> version_text;
  std::string identifier;  // reverse-domain application identifier
  std::optional<std::string> schema_ref;
  std::vector<MainWindowSpec> windows;
  SecuritySettings security;
  std::optional<TrayIconSettings> tray_icon;
  bool global_api_injected = false;  // every page gets the global API object
  bool private_api_enabled = false;
  bool desktop_app_id_enabled = false;
  FrontEndSource front_end = FrontEndFolder{};
  std::optional<url::Url> dev_server_address;
  BuildHooks build_hooks;
  BundleSettings bundle;
  OrderedMap<nlohmann::json> plugin_settings;  // plug-in name -> its settings

  friend bool operator==(const ShellConfig&, const ShellConfig&) = default;
};

}  // namespace kabuk
