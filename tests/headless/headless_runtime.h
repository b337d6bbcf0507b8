// An in-memory windowing backend for unit tests: windows with size,
// position and display state, monitors the test sets, a recorded list of
// requests and scripts, a task queue and a loop the test drives. Events
// are delivered through the queue, as a real loop would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kabuk/runtime/runtime.h"

namespace kabuk::headless {

struct HeadlessWindow {
  runtime::WindowId id = 0;
  runtime::WindowOptions options;
  bool alive = true;
  runtime::PhysicalPosition position;  // outer position; the window has no frame here
  runtime::PhysicalSize size;          // inner size
  bool maximized = false;
  bool minimized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  bool focused = false;
  std::string title;
  runtime::Rect restore;  // the rectangle before maximising
};

struct RecordedRequest {
  runtime::WindowId window = 0;
  runtime::WindowRequest request;
};

struct RecordedScript {
  runtime::WindowId window = 0;
  std::string source;
};

class HeadlessRuntime final : public runtime::Runtime {
 public:
  // One primary monitor of 1920x1080 at (0, 0), work area 1920x1040, scale 1.
  HeadlessRuntime();
  ~HeadlessRuntime() override;

  // --- set-up by the test
  void set_monitors(std::vector<runtime::Monitor> monitors);
  // The next create_window fails with description.
  void fail_next_create(std::string description);
  // Every later request of kind fails with description.
  void fail_requests(runtime::WindowRequest::Kind kind, std::string description);
  // Every later query fails (inner_size, outer_position, is_*).
  void fail_queries(std::string description);
  // Steps run one at a time, in order, whenever the loop has nothing queued.
  void then(std::function<void()> step);
  // The loop ends with exit code -1 when it has waited this long for work
  // with no step left (a hung test then fails instead of hanging).
  void set_stall_limit(std::chrono::milliseconds limit);

  // --- driving without run(): the calling thread acts as the main thread.
  void adopt_main_thread();
  // Runs queued tasks until none is left; returns how many ran.
  int drain();

  // --- injection (main thread): the page or the system acting.
  void send_http(runtime::BridgeHttpRequest request, runtime::BridgeResponder respond);
  void send_message(runtime::BridgeMessage message);
  // Delivers event to the host now.
  void emit(runtime::WindowId window, const runtime::WindowEvent& event);
  // The system's close button: a close_requested event through the queue.
  void system_close(runtime::WindowId window);

  // --- inspection (main thread, or after the loop has ended).
  std::vector<runtime::WindowId> window_ids() const;  // alive ones, in creation order
  HeadlessWindow* window(runtime::WindowId id);
  std::optional<runtime::WindowId> find(std::string_view label) const;
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedScript> scripts() const;
  std::vector<runtime::WindowOptions> created()
      const;  // options of every create_window that succeeded
  bool quit_called() const;
  int quit_code() const;

 private:
  Result<runtime::WindowId> create_window_impl(const runtime::WindowOptions& options) override;
  int run_impl(std::function<void()> on_started) override;
  void quit_impl(int exit_code) override;
  void post_impl(std::function<void()> task) override;
  bool is_main_thread_impl() const override;
  Result<void> request_impl(runtime::WindowId window,
                            const runtime::WindowRequest& request) override;
  Result<runtime::PhysicalSize> inner_size_impl(runtime::WindowId window) override;
  Result<runtime::PhysicalPosition> outer_position_impl(runtime::WindowId window) override;
  Result<bool> is_maximized_impl(runtime::WindowId window) override;
  Result<bool> is_minimized_impl(runtime::WindowId window) override;
  Result<bool> is_visible_impl(runtime::WindowId window) override;
  Result<bool> is_decorated_impl(runtime::WindowId window) override;
  Result<bool> is_fullscreen_impl(runtime::WindowId window) override;
  Result<double> scale_factor_impl(runtime::WindowId window) override;
  std::vector<runtime::Monitor> monitors_impl() override;
  void evaluate_script_impl(runtime::WindowId window, std::string script) override;

  Result<HeadlessWindow*> live(runtime::WindowId id);
  void post_event(runtime::WindowId window, runtime::WindowEvent event);
  bool take_task(std::function<void()>& task, bool wait);

  mutable std::mutex mutex_;  // guards queue_, quit_ and steps_
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::deque<std::function<void()>> steps_;
  bool quit_ = false;
  int quit_code_ = 0;
  std::chrono::milliseconds stall_limit_{60000};
  std::thread::id main_thread_;

  std::vector<runtime::Monitor> monitors_;
  std::map<runtime::WindowId, HeadlessWindow> windows_;
  runtime::WindowId next_id_ = 1;
  std::optional<std::string> fail_create_;
  std::map<runtime::WindowRequest::Kind, std::string> fail_requests_;
  std::optional<std::string> fail_queries_;
  std::vector<RecordedRequest> requests_;
  std::vector<RecordedScript> scripts_;
  std::vector<runtime::WindowOptions> created_;
};

}  // namespace kabuk::headless
