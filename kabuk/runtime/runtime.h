// The one contract between the shell and a windowing backend: windows with
// their web view, injected scripts, the two bridge transports, the event loop
// and posting to it, monitors, window queries, requests and events.
//
// Public methods are non-virtual: they check their arguments and the calling
// thread, then call the backend's private *_impl methods. Every method except
// post() must be called on the main thread (the thread that called run()).
// Backends: kabuk/runtime/gtk (Linux), kabuk/runtime/win32 (Windows); a
// headless backend for unit tests lives with the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kabuk/base/result.h"

namespace kabuk::runtime {

using WindowId = std::uint64_t;

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct Rect {
  PhysicalPosition position;
  PhysicalSize size;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Monitor {
  std::string name;
  Rect bounds;     // the monitor's whole rectangle, physical pixels
  Rect work_area;  // without panels and task bars
  double scale_factor = 1.0;  // DPI / 96
  bool primary = false;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0xFF;
};

// RGBA pixels, row by row from the top; the bytes outlive the window.
struct IconPixels {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A script run at document start, before the page's own scripts.
struct InitScript {
  std::string source;
  bool main_frame_only = true;
};

// Everything a backend needs to create one window with its web view.
// Sizes and positions are logical pixels; the backend scales them by the
// monitor's scale factor and rounds to whole physical pixels.
struct WindowOptions {
  std::string label;
  std::string url;  // absolute address the web view opens
  std::string title;
  std::optional<std::string> user_agent;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;  // centre on the primary monitor's work area
  bool decorations = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool devtools = false;
  bool zoom_hotkeys_enabled = false;
  bool general_autofill_enabled = true;
  bool incognito = false;
  std::optional<Rgba> background_color;
  std::optional<IconPixels> icon;
  // The web view's profile folder (cookies, storage, cache); created by the
  // backend when missing, failure fails create_window.
  std::filesystem::path data_directory;
  // Extra browser arguments (the Windows web view runtime reads them).
  std::string browser_arguments;
  // Injected in this order into every document.
  std::vector<InitScript> init_scripts;
  // The custom scheme of the bridge endpoint ("ipc"). Linux serves it as
  // "ipc://localhost/...", Windows as the fake host "http://ipc.localhost/...".
  std::string bridge_scheme = "ipc";
  // The largest body the bridge endpoint reads (the shell passes its one
  // limit for both systems). A larger body is not kept: reading stops and
  // the request reaches the host marked body_too_large. 0 takes no body.
  std::size_t max_bridge_body = 0;
};

enum class WindowEventKind {
  moved,            // position: the new outer position
  resized,          // size: the new inner size
  close_requested,  // the system or the page asked to close; nothing is destroyed yet
  destroyed,        // the window and its web view are gone
  focus_changed,    // focused
  scale_changed,    // scale_factor
  // The window was maximised, minimised or made full screen, or left one of
  // those states (the queries tell which). Backends that apply these states
  // asynchronously send it once the queries show the new state.
  state_changed,
};

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::moved;
  PhysicalPosition position;
  PhysicalSize size;
  bool focused = false;
  double scale_factor = 1.0;
};

// A request that a window carries out. Built with the named constructors.
struct WindowRequest {
  enum class Kind {
    close,  // behaves as a close from the system: raises close_requested
    destroy,
    hide,
    show,
    minimize,
    unminimize,
    maximize,
    unmaximize,
    toggle_maximize,
    start_dragging,  // move drag from the current pointer position
    set_focus,       // raise and take the focus when visible and not minimised
    set_position,    // outer position, physical pixels
    set_size,        // inner size, physical pixels
    set_decorations,
    set_fullscreen,
    set_title,
  };
  Kind kind = Kind::close;
  PhysicalPosition position;
  PhysicalSize size;
  bool flag = false;
  std::string text;

  static WindowRequest of(Kind kind) { return WindowRequest{kind, {}, {}, false, {}}; }
  static WindowRequest set_position_to(PhysicalPosition p) { return {Kind::set_position, p, {}, false, {}}; }
  static WindowRequest set_size_to(PhysicalSize s) { return {Kind::set_size, {}, s, false, {}}; }
  static WindowRequest set_decorations_to(bool on) { return {Kind::set_decorations, {}, {}, on, {}}; }
  static WindowRequest set_fullscreen_to(bool on) { return {Kind::set_fullscreen, {}, {}, on, {}}; }
  static WindowRequest set_title_to(std::string t) { return {Kind::set_title, {}, {}, false, std::move(t)}; }
};

using Header = std::pair<std::string, std::string>;

// A request the page sent to the bridge endpoint over the custom scheme.
struct BridgeHttpRequest {
  WindowId window = 0;
  std::string method;
  std::string url;               // the whole address requested
  std::vector<Header> headers;   // as received; look-ups ignore the case of names
  std::string body;
  // The body was larger than WindowOptions::max_bridge_body: the backend
  // stopped reading it, let its bytes go and hands on an empty body.
  bool body_too_large = false;
};

struct BridgeHttpResponse {
  int status = 200;
  std::vector<Header> headers;
  std::string body;
  // No answer at all (a request the shell drops): the backend ends the
  // engine's request as a failed load, with nothing the page can read, so
  // that the request keeps nothing alive and never goes on to the network.
  bool unanswered = false;

  static BridgeHttpResponse none() {
    BridgeHttpResponse r;
    r.unanswered = true;
    return r;
  }
};

// Answers one bridge request, once, on the main thread. A responder dropped
// without being called leaves the request unanswered until its web view
// goes.
using BridgeResponder = std::function<void(BridgeHttpResponse)>;

// A message the page posted over the web view's message channel.
struct BridgeMessage {
  WindowId window = 0;
  std::string origin_url;  // the web view's current address
  std::string body;
};

// The shell's side: the backend calls these on the main thread.
class Host {
 public:
  virtual ~Host() = default;
  virtual void on_window_event(WindowId window, const WindowEvent& event) = 0;
  virtual void on_bridge_http(BridgeHttpRequest request, BridgeResponder respond) = 0;
  virtual void on_bridge_message(BridgeMessage message) = 0;
};

class Runtime {
 public:
  virtual ~Runtime() = default;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Called once before anything else; the host outlives the runtime's loop.
  void set_host(Host* host);

  // Creates a window with its web view, visible and focused when the options
  // say so. Fails with a description (e.g. the profile folder or the web
  // view runtime is missing).
  Result<WindowId> create_window(const WindowOptions& options);

  // Runs the main loop on the calling thread until quit(); returns its exit
  // code. on_started runs once inside the loop, before any other event.
  int run(std::function<void()> on_started);
  void quit(int exit_code);

  // Thread-safe: runs task on the main thread inside the loop, in order.
  void post(std::function<void()> task);
  bool is_main_thread() const;

  Result<void> request(WindowId window, const WindowRequest& request);

  Result<PhysicalSize> inner_size(WindowId window);
  Result<PhysicalPosition> outer_position(WindowId window);
  Result<bool> is_maximized(WindowId window);
  Result<bool> is_minimized(WindowId window);
  Result<bool> is_visible(WindowId window);
  Result<bool> is_decorated(WindowId window);
  Result<bool> is_fullscreen(WindowId window);
  Result<double> scale_factor(WindowId window);
  std::vector<Monitor> monitors();

  // Runs script in the main frame of the window's web view (bridge replies
  // on the message channel). Fire and forget.
  void evaluate_script(WindowId window, std::string script);

  // Calls on_readable on the main thread whenever fd is readable, until
  // unwatch. POSIX backends only; others fail.
  using WatchId = std::uint64_t;
  Result<WatchId> watch_readable(int fd, std::function<void()> on_readable);
  void unwatch(WatchId id);

 protected:
  Runtime() = default;
  Host* host() const { return host_; }

 private:
  virtual Result<WindowId> create_window_impl(const WindowOptions& options) = 0;
  virtual int run_impl(std::function<void()> on_started) = 0;
  virtual void quit_impl(int exit_code) = 0;
  virtual void post_impl(std::function<void()> task) = 0;
  virtual bool is_main_thread_impl() const = 0;
  virtual Result<void> request_impl(WindowId window, const WindowRequest& request) = 0;
  virtual Result<PhysicalSize> inner_size_impl(WindowId window) = 0;
  virtual Result<PhysicalPosition> outer_position_impl(WindowId window) = 0;
  virtual Result<bool> is_maximized_impl(WindowId window) = 0;
  virtual Result<bool> is_minimized_impl(WindowId window) = 0;
  virtual Result<bool> is_visible_impl(WindowId window) = 0;
  virtual Result<bool> is_decorated_impl(WindowId window) = 0;
  virtual Result<bool> is_fullscreen_impl(WindowId window) = 0;
  virtual Result<double> scale_factor_impl(WindowId window) = 0;
  virtual std::vector<Monitor> monitors_impl() = 0;
  virtual void evaluate_script_impl(WindowId window, std::string script) = 0;
  virtual Result<WatchId> watch_readable_impl(int fd, std::function<void()> on_readable);
  virtual void unwatch_impl(WatchId id);

  Host* host_ = nullptr;
};

// The backend this build was made with (GTK on Linux, Win32 on Windows).
std::unique_ptr<Runtime> make_platform_runtime();

// Centres a window of the given outer size on a work area by the integer
// rule: left = area left + (area width - width) / 2, likewise top.
PhysicalPosition center_in(const Rect& work_area, PhysicalSize outer);

// Logical to physical pixels: value * scale, rounded to the nearest.
std::uint32_t to_physical(double logical, double scale);

}  // namespace kabuk::runtime
