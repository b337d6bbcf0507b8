/*
 * Stands in for a windowing backend in tests: windows are entries in a map keyed by increasing
 * ids, requests and queries change or read those entries, and every request and script is recorded
 * for inspection. Work reaches the host through one mutex-guarded task queue; window events from
 * requests and from system_close go through that queue, while emit, send_http and send_message
 * call the host at once. run_impl takes queued tasks first and test steps from then() only when
 * the queue is empty, ending on quit or after the stall limit. Tests that never call run can adopt
 * the main thread and call drain instead.
 */
#include "tests/headless/headless_runtime.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace kabuk::headless {

using runtime::PhysicalPosition;
using runtime::PhysicalSize;
using runtime::WindowEvent;
using runtime::WindowEventKind;
using runtime::WindowId;
using runtime::WindowRequest;
using Kind = WindowRequest::Kind;

// The constructing thread counts as the main thread until run_impl or adopt_main_thread reassigns
// it.
HeadlessRuntime::HeadlessRuntime() : main_thread_(std::this_thread::get_id()) {
  runtime::Monitor primary;
  primary.name = "headless-0";
  primary.bounds = {{0, 0}, {1920, 1080}};
  primary.work_area = {{0, 0}, {1920, 1040}};
  primary.primary = true;
  monitors_.push_back(primary);
}

HeadlessRuntime::~HeadlessRuntime() = default;

void HeadlessRuntime::set_monitors(std::vector<runtime::Monitor> monitors) {
  monitors_ = std::move(monitors);
}
void HeadlessRuntime::fail_next_create(std::string description) {
  fail_create_ = std::move(description);
}
void HeadlessRuntime::fail_requests(Kind kind, std::string description) {
  // One description per kind: a second call for the same kind replaces the first, and nothing here
  // clears it.
  fail_requests_[kind] = std::move(description);
}
void HeadlessRuntime::fail_queries(std::string description) {
  fail_queries_ = std::move(description);
}

void HeadlessRuntime::then(std::function<void()> step) {
  std::lock_guard lock(mutex_);
  steps_.push_back(std::move(step));
  // Wakes a loop blocked in take_task, so the step can run once the queue is empty.
  wake_.notify_all();
}

void HeadlessRuntime::set_stall_limit(std::chrono::milliseconds limit) { stall_limit_ = limit; }

void HeadlessRuntime::adopt_main_thread() { main_thread_ = std::this_thread::get_id(); }

// Runs only queued tasks, never the test's steps, and ignores quit; tasks posted by a running task
// are picked up in the same call.
int HeadlessRuntime::drain() {
  int ran = 0;
  std::function<void()> task;
  while (take_task(task, false)) {
    task();
    ++ran;
  }
  return ran;
}

bool HeadlessRuntime::take_task(std::function<void()>& task, bool wait) {
  std::unique_lock lock(mutex_);
  // The deadline is fixed once per call, so the stall limit measures the time since the last task
  // was handed out, not since the loop began.
  const auto deadline = std::chrono::steady_clock::now() + stall_limit_;
  for (;;) {
    // Once quit is set, the waiting loop stops even with tasks still queued; those tasks are
    // dropped, not run.
    if (wait && quit_) return false;
    if (!queue_.empty()) {
      task = std::move(queue_.front());
      queue_.pop_front();
      return true;
    }
    if (wait && !steps_.empty()) {
      task = std::move(steps_.front());
      steps_.pop_front();
      return true;
    }
    if (!wait) return false;
    // A wake that finds nothing, including a spurious one, loops back; only a real timeout with no
    // work and no quit ends the loop with -1, which a later quit cannot replace.
    if (wake_.wait_until(lock, deadline) == std::cv_status::timeout && queue_.empty() &&
        steps_.empty() && !quit_) {
      quit_ = true;
      quit_code_ = -1;
      return false;
    }
  }
}

void HeadlessRuntime::send_http(runtime::BridgeHttpRequest request,
                                runtime::BridgeResponder respond) {
  host()->on_bridge_http(std::move(request), std::move(respond));
}

void HeadlessRuntime::send_message(runtime::BridgeMessage message) {
  host()->on_bridge_message(std::move(message));
}

void HeadlessRuntime::emit(WindowId window, const WindowEvent& event) {
  host()->on_window_event(window, event);
}

// Goes through the queue, unlike emit, so the host sees the close only when the loop runs it.
void HeadlessRuntime::system_close(WindowId window) {
  post_event(window, WindowEvent{WindowEventKind::close_requested, {}, {}, false, 1.0});
}

std::vector<WindowId> HeadlessRuntime::window_ids() const {
  std::vector<WindowId> ids;
  // The map iterates by id and ids only increase, so this is creation order; destroyed windows
  // stay in the map but are skipped.
  for (const auto& [id, w] : windows_)
    if (w.alive) ids.push_back(id);
  return ids;
}

// Returns destroyed windows too, unlike find and live.
HeadlessWindow* HeadlessRuntime::window(WindowId id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : &it->second;
}

std::optional<WindowId> HeadlessRuntime::find(std::string_view label) const {
  for (const auto& [id, w] : windows_)
    if (w.alive && w.options.label == label) return id;
  return std::nullopt;
}

std::vector<RecordedRequest> HeadlessRuntime::requests() const { return requests_; }
std::vector<RecordedScript> HeadlessRuntime::scripts() const { return scripts_; }
std::vector<runtime::WindowOptions> HeadlessRuntime::created() const { return created_; }

bool HeadlessRuntime::quit_called() const {
  std::lock_guard lock(mutex_);
  return quit_;
}
int HeadlessRuntime::quit_code() const {
  std::lock_guard lock(mutex_);
  return quit_code_;
}

Result<WindowId> HeadlessRuntime::create_window_impl(const runtime::WindowOptions& options) {
  // The injected failure is consumed: moved out and reset, so only one create fails and the next
  // succeeds.
  if (fail_create_) {
    std::string description = std::move(*fail_create_);
    fail_create_.reset();
    return make_error(std::move(description));
  }
  // The last monitor marked primary wins; with none marked, the first monitor; with no monitors,
  // scale 1 and no centring.
  const runtime::Monitor* primary = monitors_.empty() ? nullptr : &monitors_.front();
  for (const auto& m : monitors_)
    if (m.primary) primary = &m;
  const double scale = primary ? primary->scale_factor : 1.0;

  HeadlessWindow w;
  w.id = next_id_++;
  w.options = options;
  w.size = {runtime::to_physical(options.width, scale),
            runtime::to_physical(options.height, scale)};
  // Both x and y must be given for an explicit position; otherwise the window is centred in the
  // primary work area, otherwise it keeps the default position.
  if (options.x && options.y) {
    w.position = {static_cast<std::int32_t>(runtime::to_physical(*options.x, scale)),
                  static_cast<std::int32_t>(runtime::to_physical(*options.y, scale))};
  } else if (options.center && primary) {
    w.position = runtime::center_in(primary->work_area, w.size);
  }
  w.visible = options.visible;
  w.decorated = options.decorations;
  w.fullscreen = options.fullscreen;
  w.maximized = options.maximized;
  // A hidden window never starts focused, even when focus was asked for.
  w.focused = options.visible && options.focus;
  w.title = options.title;
  windows_[w.id] = w;
  created_.push_back(options);
  return w.id;
}

int HeadlessRuntime::run_impl(std::function<void()> on_started) {
  main_thread_ = std::this_thread::get_id();
  if (on_started) on_started();
  std::function<void()> task;
  while (take_task(task, true)) {
    task();
    // Releases the task's captures before the next wait rather than when the next task replaces
    // it.
    task = nullptr;
  }
  return quit_code();
}

void HeadlessRuntime::quit_impl(int exit_code) {
  std::lock_guard lock(mutex_);
  // The first exit code wins: quit(3) then quit(5) ends run_impl with 3.
  if (!quit_) quit_code_ = exit_code;
  quit_ = true;
  wake_.notify_all();
}

void HeadlessRuntime::post_impl(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  wake_.notify_all();
}

bool HeadlessRuntime::is_main_thread_impl() const {
  return std::this_thread::get_id() == main_thread_;
}

Result<HeadlessWindow*> HeadlessRuntime::live(WindowId id) {
  auto it = windows_.find(id);
  if (it == windows_.end() || !it->second.alive)
    return make_error("No window " + std::to_string(id) + " exists.");
  return &it->second;
}

void HeadlessRuntime::post_event(WindowId window, WindowEvent event) {
  // host() is checked when the task runs, not when it is posted.
  post_impl([this, window, event] {
    if (host()) host()->on_window_event(window, event);
  });
}

Result<void> HeadlessRuntime::request_impl(WindowId id, const WindowRequest& request) {
  // Recorded before any check, so injected failures and requests for missing or destroyed windows
  // appear in requests() too.
  requests_.push_back({id, request});
  // An injected failure for the kind is returned before the window is even looked up.
  if (auto it = fail_requests_.find(request.kind); it != fail_requests_.end())
    return make_error(it->second);
  auto found = live(id);
  if (!found) return found.error();
  HeadlessWindow& w = **found;
  auto moved = [&] {
    post_event(id, WindowEvent{WindowEventKind::moved, w.position, {}, false, 1.0});
  };
  auto resized = [&] {
    post_event(id, WindowEvent{WindowEventKind::resized, {}, w.size, false, 1.0});
  };
  auto maximize = [&] {
    // A repeated maximize does nothing and posts no events, so the restore rectangle keeps the
    // bounds from before the first maximize.
    if (w.maximized) return;
    w.restore = {w.position, w.size};
    // Uses the first monitor's work area, not the primary chosen at creation; with no monitors,
    // the window keeps its own rectangle.
    const runtime::Rect area = monitors_.empty() ? w.restore : monitors_.front().work_area;
    w.position = area.position;
    w.size = area.size;
    w.maximized = true;
    moved();
    resized();
  };
  auto unmaximize = [&] {
    if (!w.maximized) return;
    w.position = w.restore.position;
    w.size = w.restore.size;
    w.maximized = false;
    moved();
    resized();
  };
  switch (request.kind) {
    case Kind::close:
      // Only asks the host; the window stays alive until a destroy request.
      post_event(id, WindowEvent{WindowEventKind::close_requested, {}, {}, false, 1.0});
      break;
    case Kind::destroy:
      // The entry stays in the map, so window() still returns it while find, window_ids and live
      // do not.
      w.alive = false;
      post_event(id, WindowEvent{WindowEventKind::destroyed, {}, {}, false, 1.0});
      break;
    case Kind::hide:
      w.visible = false;
      w.focused = false;
      break;
    case Kind::show:
      w.visible = true;
      break;
    case Kind::minimize:
      w.minimized = true;
      w.focused = false;
      break;
    case Kind::unminimize:
      w.minimized = false;
      break;
    case Kind::maximize:
      maximize();
      break;
    case Kind::unmaximize:
      unmaximize();
      break;
    case Kind::toggle_maximize:
      if (w.maximized) {
        unmaximize();
      } else {
        maximize();
      }
      break;
    case Kind::start_dragging:
      break;
    case Kind::set_focus:
      // Focus is granted only to a visible, unminimised window; show alone does not focus.
      if (w.visible && !w.minimized) w.focused = true;
      break;
    case Kind::set_position:
      w.position = request.position;
      moved();
      break;
    case Kind::set_size:
      w.size = request.size;
      resized();
      break;
    case Kind::set_decorations:
      w.decorated = request.flag;
      break;
    case Kind::set_fullscreen:
      w.fullscreen = request.flag;
      break;
    case Kind::set_title:
      w.title = request.text;
      break;
  }
  return {};
}

// Each query checks the injected query failure first, which stays set once given, then requires a
// live window.
#define KABUK_HEADLESS_QUERY(type, name, expr)             \
  Result<type> HeadlessRuntime::name##_impl(WindowId id) { \
    if (fail_queries_) return make_error(*fail_queries_);  \
    auto found = live(id);                                 \
    if (!found) return found.error();                      \
    const HeadlessWindow& w = **found;                     \
    return expr;                                           \
  }
KABUK_HEADLESS_QUERY(PhysicalSize, inner_size, w.size)
KABUK_HEADLESS_QUERY(PhysicalPosition, outer_position, w.position)
KABUK_HEADLESS_QUERY(bool, is_maximized, w.maximized)
KABUK_HEADLESS_QUERY(bool, is_minimized, w.minimized)
KABUK_HEADLESS_QUERY(bool, is_visible, w.visible)
KABUK_HEADLESS_QUERY(bool, is_decorated, w.decorated)
KABUK_HEADLESS_QUERY(bool, is_fullscreen, w.fullscreen)
#undef KABUK_HEADLESS_QUERY

Result<double> HeadlessRuntime::scale_factor_impl(WindowId id) {
  // Not covered by fail_queries; reads the first monitor's scale, or 1 with no monitors, whichever
  // live window is asked about.
  auto found = live(id);
  if (!found) return found.error();
  return monitors_.empty() ? 1.0 : monitors_.front().scale_factor;
}

std::vector<runtime::Monitor> HeadlessRuntime::monitors_impl() { return monitors_; }

void HeadlessRuntime::evaluate_script_impl(WindowId window, std::string script) {
  // Scripts are only recorded; nothing here runs them.
  scripts_.push_back({window, std::move(script)});
}

}  // namespace kabuk::headless
