// Handles to the running shell and its windows, as hooks, plug-ins and
// command bodies use them. Both are cheap to copy and may be used from any
// thread: off the main thread a window request or query is posted to the
// main thread and the caller waits for its result.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kabuk/base/result.h"
#include "kabuk/runtime/runtime.h"
#include "kabuk/types/app_context.h"

namespace kabuk::app {

// The shell's error value: one sentence.
using ShellError = Error;

class ShellCore;  // the running shell; internal

// Values kept by the shell for its plug-ins and commands, at most one of
// each type. Thread-safe.
class StateMap {
 public:
  StateMap();
  StateMap(StateMap&&) noexcept;
  StateMap& operator=(StateMap&&) noexcept;
  ~StateMap();

  // Stores value unless a value of type T is already there (then nothing
  // changes). Returns whether it was stored.
  template <class T>
  bool manage(T value) {
    return put(std::type_index(typeid(T)), std::make_shared<T>(std::move(value)));
  }
  // The stored value of type T, or nullptr. The value lives as long as the
  // shell.
  template <class T>
  T* get() const {
    return static_cast<T*>(find(std::type_index(typeid(T))));
  }
  void clear();

 private:
  bool put(std::type_index type, std::shared_ptr<void> value);
  void* find(std::type_index type) const;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

enum class RunEventKind {
  ready,           // the loop runs and the configured windows exist
  exit_requested,  // the last window is gone, or exit() was called
  exit,            // the loop has ended; exit_code is the process's
};

struct RunEvent {
  RunEventKind kind = RunEventKind::ready;
  int exit_code = 0;
};

class ShellWindow;

class ShellHandle {
 public:
  const ShellConfig& config() const;
  const AppContext& context() const;

  template <class T>
  bool manage(T value) const {
    return state_map().manage(std::move(value));
  }
  template <class T>
  T* state() const {
    return state_map().get<T>();
  }

  // The open windows, in creation order.
  std::vector<ShellWindow> windows() const;
  // The runtime's monitors (empty when they cannot be had).
  std::vector<runtime::Monitor> monitors() const;
  // The windowing backend, for plug-ins that need its loop directly (the
  // single-instance hand-over watches its socket there). Main thread only.
  runtime::Runtime* runtime() const;

  // Runs task on the main thread inside the loop.
  void post(std::function<void()> task) const;
  bool is_main_thread() const;
  // Runs task on one of the shell's worker threads.
  void run_async(std::function<void()> task) const;
  // Asks the loop to end with exit_code (after the exit_requested event).
  void exit(int exit_code) const;

  explicit ShellHandle(std::shared_ptr<ShellCore> core) : core_(std::move(core)) {}
  ShellCore& core() const { return *core_; }

 private:
  StateMap& state_map() const;
  std::shared_ptr<ShellCore> core_;
};

using WindowEventListener = std::function<void(const runtime::WindowEvent&)>;

// A window with its web view; the web view bears the window's label.
class ShellWindow {
 public:
  ShellWindow(std::shared_ptr<ShellCore> core, runtime::WindowId id, std::string label)
      : core_(std::move(core)), id_(id), label_(std::move(label)) {}

  const std::string& label() const { return label_; }
  runtime::WindowId id() const { return id_; }
  ShellHandle shell() const { return ShellHandle(core_); }

  Result<runtime::PhysicalSize> inner_size() const;
  Result<runtime::PhysicalPosition> outer_position() const;
  Result<bool> is_maximized() const;
  Result<bool> is_minimized() const;
  Result<bool> is_visible() const;
  Result<bool> is_decorated() const;
  Result<bool> is_fullscreen() const;
  std::vector<runtime::Monitor> monitors() const;

  // listener sees every later event of this window, on the main thread, in
  // registration order; at a close request the listeners run before the
  // shell destroys the window.
  void on_event(WindowEventListener listener) const;

 private:
  std::shared_ptr<ShellCore> core_;
  runtime::WindowId id_ = 0;
  std::string label_;
};

// The open window labelled label, or nothing.
std::optional<ShellWindow> find_window(const ShellHandle& shell, std::string_view label);
// Carries out request for window: at once on the main thread; from another
// thread it is posted there and the call waits for the result.
Result<void> send_window_request(const ShellWindow& window, const runtime::WindowRequest& request);
// Gives the handle back.
void release_window(std::optional<ShellWindow>& window);

}  // namespace kabuk::app
