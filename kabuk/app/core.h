// The running shell behind ShellHandle and ShellWindow; internal to
// kabuk/app.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kabuk/app/handle.h"
#include "kabuk/app/plugin.h"
#include "kabuk/app/shell.h"
#include "kabuk/base/fatal.h"
#include "kabuk/bridge/gate.h"
#include "kabuk/runtime/runtime.h"

namespace kabuk::app {

// The name under which the worker threads report a fatal failure or a
// stack overflow.
inline constexpr std::string_view kWorkerThreadName = "kabuk-worker";

// The threads that run the bodies of commands, started on first use; each
// guards its stack (os::guard_thread_stack) before it takes a task.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t size) : size_(size) {}
  ~WorkerPool() { stop(); }
  void run(std::function<void()> task);
  // Waits for the running tasks; queued ones are dropped.
  void stop();

 private:
  void work();
  std::size_t size_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

class ShellCore final : public runtime::Host, public std::enable_shared_from_this<ShellCore> {
 public:
  ShellCore();
  ~ShellCore() override;

  // Built by build_shell; afterwards touched on the main thread only, except
  // where noted.
  AppContext context;
  std::string invoke_key;
  std::string bootstrap_script;
  SetupHook app_setup;
  CommandHandler app_commands;
  std::vector<ShellPlugin> plugins;
  std::optional<PageLoadHook> page_load;
  std::vector<RunEventHook> listeners;
  std::map<std::string, UriSchemeHandler> uri_schemes;
  StateMap state;  // any thread
  std::unique_ptr<runtime::Runtime> runtime;
  std::mutex authority_lock;
  bridge::LocalOriginRules local_rules;

  // --- windows (any thread)
  std::vector<ShellWindow> windows();
  std::optional<ShellWindow> find_window(std::string_view label);
  bool has_window(runtime::WindowId id);
  void add_listener(runtime::WindowId id, WindowEventListener listener);

  // Runs f on the main thread and hands back its result: at once on the
  // main thread, otherwise posted and waited for. After stop() it fails.
  template <class R>
  R on_main(std::function<R()> f);

  void run_async(std::function<void()> task) { workers_.run(std::move(task)); }
  void request_exit(int exit_code);  // main thread

  // The loop (main thread).
  int run_loop(const RunCallback& callback);

  // Ends the shell: wakes every caller waiting for the main thread, joins
  // the workers, drops plug-ins, state and the runtime. Idempotent.
  void stop();

  // Runs a handler of the loop; a fatal failure in it is reported for the
  // main thread and ends the loop with 101, without exit events.
  void guarded(const std::function<void()>& handler);
  void fail_fatally(const FatalFailure& failure);

  // runtime::Host
  void on_window_event(runtime::WindowId window, const runtime::WindowEvent& event) override;
  void on_bridge_http(runtime::BridgeHttpRequest request,
                      runtime::BridgeResponder respond) override;
  void on_bridge_message(runtime::BridgeMessage message) override;

 private:
  struct WindowEntry {
    runtime::WindowId id = 0;
    std::string label;
    std::vector<WindowEventListener> listeners;
  };

  void window_event(runtime::WindowId window, const runtime::WindowEvent& event);
  void bridge_http(runtime::BridgeHttpRequest request, runtime::BridgeResponder respond);
  void bridge_message(runtime::BridgeMessage message);
  Result<void> start_loop();  // the windows, the assets, the setup hook, ready
  Result<void> create_configured_window(const MainWindowSpec& spec);
  void send_run_event(const RunEvent& event);
  // Runs the gate and the command. False when the gate dropped the call:
  // then reply is never called.
  bool handle_call(runtime::WindowId window, const bridge::BridgeCall& call,
                   std::function<void(bridge::BridgeReply)> reply);
  std::string label_of(runtime::WindowId id);

  std::mutex windows_mutex_;
  std::vector<WindowEntry> windows_;  // guarded by windows_mutex_

  // Callers waiting for the main thread wait on calls_cv_.
  std::mutex calls_mutex_;
  std::condition_variable calls_cv_;
  bool stopped_ = false;  // guarded by calls_mutex_

  WorkerPool workers_{4};
  const RunCallback* callback_ = nullptr;
  bool exiting_ = false;
  bool failed_ = false;  // a fatal failure ended the loop
};

template <class R>
R ShellCore::on_main(std::function<R()> f) {
  {
    std::lock_guard lock(calls_mutex_);
    if (stopped_ || !runtime) return R(make_error("The shell has stopped."));
  }
  if (runtime->is_main_thread()) return f();
  struct Call {
    std::optional<R> result;
  };
  auto call = std::make_shared<Call>();
  // The task holds the core by address: the runtime that runs it belongs to
  // the core and never outlives it.
  runtime->post([this, call, f = std::move(f)] {
    R result = f();
    std::lock_guard lock(calls_mutex_);
    call->result.emplace(std::move(result));
    calls_cv_.notify_all();
  });
  std::unique_lock lock(calls_mutex_);
  calls_cv_.wait(lock, [&] { return call->result.has_value() || stopped_; });
  if (!call->result) return R(make_error("The shell has stopped."));
  return std::move(*call->result);
}

}  // namespace kabuk::app
