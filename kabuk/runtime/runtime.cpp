/*
 * The non-virtual front of Runtime, plus two geometry helpers. Most public methods check the
 * calling thread, and some check their arguments, before forwarding to the backend's private
 * *_impl override. run, quit, post, monitors and unwatch forward without a thread check, and
 * evaluate_script drops off-thread calls silently.
 */
#include "kabuk/runtime/runtime.h"

#include <cmath>

namespace kabuk::runtime {

namespace {
// Builds the error every thread check returns, e.g. "create_window must be called on the main
// thread."
Error off_main_thread(const char* what) {
  return make_error(std::string(what) + " must be called on the main thread.");
}
}  // namespace

void Runtime::set_host(Host* host) { host_ = host; }

Result<WindowId> Runtime::create_window(const WindowOptions& options) {
  if (!is_main_thread_impl()) return off_main_thread("create_window");
  if (options.label.empty()) return make_error("A window needs a label.");
  // Written as !(x > 0) so that NaN is rejected too, which x <= 0 would let through.
  if (!(options.width > 0) || !(options.height > 0))
    return make_error("A window needs a positive width and height.");
  return create_window_impl(options);
}

int Runtime::run(std::function<void()> on_started) { return run_impl(std::move(on_started)); }
void Runtime::quit(int exit_code) { quit_impl(exit_code); }
void Runtime::post(std::function<void()> task) {
  // An empty function is dropped here, so backends never queue one.
  if (task) post_impl(std::move(task));
}
bool Runtime::is_main_thread() const { return is_main_thread_impl(); }

Result<void> Runtime::request(WindowId window, const WindowRequest& request) {
  if (!is_main_thread_impl()) return off_main_thread("A window request");
  return request_impl(window, request);
}

// Each expansion defines one query: thread check, then forward. #name puts the method name in the
// error, e.g. "inner_size must be called on the main thread."
#define KABUK_QUERY(type, name)                                   \
  Result<type> Runtime::name(WindowId window) {                   \
    if (!is_main_thread_impl()) return off_main_thread(#name);    \
    return name##_impl(window);                                   \
  }
KABUK_QUERY(PhysicalSize, inner_size)
KABUK_QUERY(PhysicalPosition, outer_position)
KABUK_QUERY(bool, is_maximized)
KABUK_QUERY(bool, is_minimized)
KABUK_QUERY(bool, is_visible)
KABUK_QUERY(bool, is_decorated)
KABUK_QUERY(bool, is_fullscreen)
KABUK_QUERY(double, scale_factor)
#undef KABUK_QUERY

std::vector<Monitor> Runtime::monitors() { return monitors_impl(); }

void Runtime::evaluate_script(WindowId window, std::string script) {
  // Off the main thread the script is discarded with no error, since there is no Result to carry
  // one.
  if (is_main_thread_impl()) evaluate_script_impl(window, std::move(script));
}

Result<Runtime::WatchId> Runtime::watch_readable(int fd, std::function<void()> on_readable) {
  if (!is_main_thread_impl()) return off_main_thread("watch_readable");
  if (fd < 0 || !on_readable) return make_error("watch_readable needs an open descriptor and a callback.");
  return watch_readable_impl(fd, std::move(on_readable));
}
void Runtime::unwatch(WatchId id) { unwatch_impl(id); }

// Defaults for backends without descriptor watching: every watch fails, and unwatch_impl does
// nothing.
Result<Runtime::WatchId> Runtime::watch_readable_impl(int, std::function<void()>) {
  return make_error("This windowing backend cannot watch file descriptors.");
}
void Runtime::unwatch_impl(WatchId) {}

// Widening to int64 lets the difference go negative when the window is larger than the area.
// Example: area x 0, width 1920, outer width 800 gives 0 + 1120/2 = 560; outer width 2000 gives
// -40.
PhysicalPosition center_in(const Rect& work_area, PhysicalSize outer) {
  const auto w = static_cast<std::int64_t>(work_area.size.width);
  const auto h = static_cast<std::int64_t>(work_area.size.height);
  return PhysicalPosition{
      static_cast<std::int32_t>(work_area.position.x + (w - static_cast<std::int64_t>(outer.width)) / 2),
      static_cast<std::int32_t>(work_area.position.y + (h - static_cast<std::int64_t>(outer.height)) / 2)};
}

std::uint32_t to_physical(double logical, double scale) {
  // Zero, negative or NaN scales count as 1. Example: 101 × 1.5 = 151.5, and lround gives 152.
  if (!(scale > 0)) scale = 1.0;
  return static_cast<std::uint32_t>(std::lround(logical * scale));
}

}  // namespace kabuk::runtime
