/*
 * Builds the probe's main loop on Linux as a RuntimeLoop around either the GTK runtime, when
 * make_gtk_runtime returns one, or PollRuntime. PollRuntime is a windowless Runtime whose run loop
 * polls a self-pipe for posted tasks and every watched descriptor for readability, then calls the
 * matching callbacks. Tasks posted from any thread queue under a mutex and wake poll through the
 * pipe. Watches are added, removed and called on the loop's own thread.
 */
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "kabuk/plugins/single_instance/tests/probe_loop.h"

namespace kabuk::single_instance::probe {

namespace {

using namespace kabuk::runtime;

// A real main loop on poll(2) with the runtime's watch contract, for hosts
// without a display. It has no windows.
class PollRuntime final : public Runtime {
 public:
  PollRuntime() : main_(std::this_thread::get_id()) {
    // If pipe fails, both ends are -1, and poll ignores negative descriptors.
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
  }
  ~PollRuntime() override {
    close(wake_[0]);
    close(wake_[1]);
  }

 private:
  Result<WindowId> create_window_impl(const WindowOptions&) override { return none(); }
  int run_impl(std::function<void()> on_started) override {
    if (on_started) on_started();
    while (!quit_) {
      // The set is rebuilt on every pass, so watches that callbacks add or remove take effect on
      // the next one. Entry 0 is the wake pipe, and ids runs parallel to fds.
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
      std::vector<WatchId> ids{0};
      for (const auto& [id, watch] : watches_) {
        fds.push_back({watch.fd, POLLIN, 0});
        ids.push_back(id);
      }
      // An interrupted or failed poll simply starts another pass.
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) {
        char buffer[64];
        (void)!read(wake_[0], buffer, sizeof(buffer));
        std::vector<std::function<void()>> tasks;
        {
          std::lock_guard lock(mutex_);
          // The queue is taken under the lock but run outside it, so a task may post again without
          // deadlocking.
          tasks.swap(tasks_);
        }
        for (auto& task : tasks) task();
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        // The id is looked up again because an earlier callback in this pass may have erased it.
        auto it = watches_.find(ids[i]);
        // A callback may have removed a later watch.
        if (fds[i].revents && it != watches_.end()) {
          auto callback = it->second.callback;  // survives its own unwatch
          callback();
        }
      }
    }
    // quit_ is checked only between passes. A quit from a task or callback therefore lets the rest
    // of the current pass run first.
    return code_;
  }
  void quit_impl(int code) override { quit_ = true, code_ = code; }
  void post_impl(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    (void)!write(wake_[1], "x", 1);
  }
  bool is_main_thread_impl() const override { return std::this_thread::get_id() == main_; }
  Result<void> request_impl(WindowId, const WindowRequest&) override { return none(); }
  Result<PhysicalSize> inner_size_impl(WindowId) override { return none(); }
  Result<PhysicalPosition> outer_position_impl(WindowId) override { return none(); }
  Result<bool> is_maximized_impl(WindowId) override { return none(); }
  Result<bool> is_minimized_impl(WindowId) override { return none(); }
  Result<bool> is_visible_impl(WindowId) override { return none(); }
  Result<bool> is_decorated_impl(WindowId) override { return none(); }
  Result<bool> is_fullscreen_impl(WindowId) override { return none(); }
  Result<double> scale_factor_impl(WindowId) override { return none(); }
  std::vector<Monitor> monitors_impl() override { return {}; }
  void evaluate_script_impl(WindowId, std::string) override {}
  Result<WatchId> watch_readable_impl(int fd, std::function<void()> callback) override {
    // Ids start at 1, because 0 marks the wake pipe in ids.
    watches_[++next_] = Watch{fd, std::move(callback)};
    return next_;
  }
  void unwatch_impl(WatchId id) override { watches_.erase(id); }

  static Error none() { return make_error("The poll loop has no windows."); }

  struct Watch {
    int fd;
    std::function<void()> callback;
  };
  std::thread::id main_;
  int wake_[2];
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
  std::map<WatchId, Watch> watches_;
  WatchId next_ = 0;
  bool quit_ = false;
  int code_ = 0;
};

class RuntimeLoop final : public Loop {
 public:
  explicit RuntimeLoop(std::unique_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}
  Runtime* runtime() override { return runtime_.get(); }
  int run() override { return runtime_->run({}); }
  void quit() override { runtime_->quit(0); }

 private:
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace

// The GTK backend, when this build links it (probe_gtk.cpp).
std::unique_ptr<Runtime> make_gtk_runtime();

std::unique_ptr<Loop> make_loop(const char* kind) {
  if (std::strcmp(kind, "gtk") == 0) {
    auto runtime = make_gtk_runtime();
    // If "gtk" is asked for but this build has no GTK backend, the result is nullptr, and the
    // probe prints "no loop".
    return runtime ? std::make_unique<RuntimeLoop>(std::move(runtime)) : nullptr;
  }
  // Any other kind, "poll" included, gets the poll loop.
  return std::make_unique<RuntimeLoop>(std::make_unique<PollRuntime>());
}

}  // namespace kabuk::single_instance::probe
