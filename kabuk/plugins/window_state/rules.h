// The rules by which a window's record is applied to it, refreshed from it
// and updated from its events. They work on any window type with the
// shell's window queries and requests:
//   inner_size(), outer_position(), is_maximized(), is_minimized(),
//   is_visible(), is_decorated(), is_fullscreen() -> Result<...>,
//   monitors() -> std::vector<runtime::Monitor>,
//   request(const runtime::WindowRequest&) -> Result<void>.
// All of them run on the main thread, where queries and requests are
// carried out at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "kabuk/base/result.h"
#include "kabuk/plugins/window_state/state_file.h"
#include "kabuk/runtime/runtime.h"

namespace kabuk::window_state {

// The kinds of state that are restored and saved; a bit set.
using WindowStateFlags = std::uint32_t;
struct WindowStateFlag {
  static constexpr WindowStateFlags kSize = 1;
  static constexpr WindowStateFlags kPosition = 2;
  static constexpr WindowStateFlags kMaximized = 4;
  static constexpr WindowStateFlags kVisible = 8;
  static constexpr WindowStateFlags kDecorations = 16;
  static constexpr WindowStateFlags kFullscreen = 32;
};
inline constexpr WindowStateFlags kAllWindowStateFlags = 63;

// The records of this process, read once at set-up and written once at exit.
struct SavedWindowStates {
  std::mutex mutex;
  WindowStateMap records;  // guarded by mutex
};

// Held while a record is applied, so that the moves and resizes the restore
// itself causes are not recorded. Tracking never waits for it: it only asks
// whether a restore is under way. The flag beside the mutex answers that
// also when a backend delivers the window's events synchronously from
// inside a request, on the thread that holds the lock (where try_lock on a
// std::mutex would be undefined).
class WindowRestoreLock {
 public:
  void lock() {
    mutex_.lock();
    held_.store(true, std::memory_order_release);
  }
  void unlock() {
    held_.store(false, std::memory_order_release);
    mutex_.unlock();
  }
  bool held() const { return held_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::atomic<bool> held_{false};
};

// Whether any corner of the record's rectangle lies on any monitor's whole
// rectangle. Computed in 64 bits, so corners beyond the 32-bit range are
// exact and lie on no monitor.
inline bool touches_a_monitor(const WindowStateRecord& record,
                              const std::vector<runtime::Monitor>& monitors) {
  const std::int64_t left = record.x;
  const std::int64_t top = record.y;
  const std::int64_t right = left + record.width;
  const std::int64_t bottom = top + record.height;
  for (const auto& monitor : monitors) {
    const std::int64_t m_left = monitor.bounds.position.x;
    const std::int64_t m_top = monitor.bounds.position.y;
    const std::int64_t m_right = m_left + monitor.bounds.size.width;
    const std::int64_t m_bottom = m_top + monitor.bounds.size.height;
    for (const std::int64_t cx : {left, right}) {
      for (const std::int64_t cy : {top, bottom}) {
        if (m_left <= cx && cx < m_right && m_top <= cy && cy < m_bottom) return true;
      }
    }
  }
  return false;
}

namespace detail {
inline bool has(WindowStateFlags flags, WindowStateFlags kind) { return (flags & kind) != 0; }
}  // namespace detail

// Updates `record` from the live window. Size and position are taken only
// when the window is neither maximised nor minimised; prev_x and prev_y
// are never touched. The first failing query ends it, leaving the fields
// already set.
template <class Window>
Result<void> refresh_window_state(Window&& window, WindowStateRecord& record,
                                  WindowStateFlags flags) {
  using detail::has;
  auto maximized = window.is_maximized();
  if (!maximized) return maximized.error();
  auto minimized = window.is_minimized();
  if (!minimized) return minimized.error();
  if (has(flags, WindowStateFlag::kMaximized)) record.maximized = *maximized;
  if (has(flags, WindowStateFlag::kFullscreen)) {
    auto fullscreen = window.is_fullscreen();
    if (!fullscreen) return fullscreen.error();
    record.fullscreen = *fullscreen;
  }
  if (has(flags, WindowStateFlag::kDecorations)) {
    auto decorated = window.is_decorated();
    if (!decorated) return decorated.error();
    record.decorated = *decorated;
  }
  if (has(flags, WindowStateFlag::kVisible)) {
    auto visible = window.is_visible();
    if (!visible) return visible.error();
    record.visible = *visible;
  }
  if (*maximized || *minimized) return {};
  if (has(flags, WindowStateFlag::kSize)) {
    auto size = window.inner_size();
    if (!size) return size.error();
    if (size->width > 0 && size->height > 0) {
      record.width = size->width;
      record.height = size->height;
    }
  }
  if (has(flags, WindowStateFlag::kPosition)) {
    auto position = window.outer_position();
    if (!position) return position.error();
    record.x = position->x;
    record.y = position->y;
  }
  return {};
}

// Applies the record saved under `key` to the window. Without a record, or
// with one equal to the default record, records the window's live state
// under `key` instead and shows it. The first failing request or query ends
// it.
template <class Window>
Result<void> restore_window_state(Window&& window, std::string_view key, SavedWindowStates& saved,
                                  WindowRestoreLock& restore_lock, WindowStateFlags flags) {
  using detail::has;
  using runtime::WindowRequest;
  std::lock_guard restoring(restore_lock);
  std::lock_guard guard(saved.mutex);
  auto send = [&](const WindowRequest& request) { return window.request(request); };

  if (auto it = saved.records.find(key);
      it != saved.records.end() && it->second != kDefaultWindowStateRecord) {
    const WindowStateRecord record = it->second;
    if (has(flags, WindowStateFlag::kDecorations)) {
      if (auto r = send(WindowRequest::set_decorations_to(record.decorated)); !r) return r;
    }
    // The test uses x and y even for a maximised record: they are where
    // maximising put the window, and tell whether its monitor is still there.
    if (has(flags, WindowStateFlag::kPosition) && touches_a_monitor(record, window.monitors())) {
      const runtime::PhysicalPosition position =
          record.maximized ? runtime::PhysicalPosition{record.prev_x, record.prev_y}
                           : runtime::PhysicalPosition{record.x, record.y};
      if (auto r = send(WindowRequest::set_position_to(position)); !r) return r;
    }
    if (has(flags, WindowStateFlag::kSize)) {
      if (auto r = send(WindowRequest::set_size_to({record.width, record.height})); !r) return r;
    }
    if (has(flags, WindowStateFlag::kMaximized) && record.maximized) {
      if (auto r = send(WindowRequest::of(WindowRequest::Kind::maximize)); !r) return r;
    }
    if (has(flags, WindowStateFlag::kFullscreen)) {
      if (auto r = send(WindowRequest::set_fullscreen_to(record.fullscreen)); !r) return r;
    }
    // A saved visible of false leaves the window as the shell created it.
    if (has(flags, WindowStateFlag::kVisible) && record.visible) {
      if (auto r = send(WindowRequest::of(WindowRequest::Kind::show)); !r) return r;
      if (auto r = send(WindowRequest::of(WindowRequest::Kind::set_focus)); !r) return r;
    }
    return {};
  }

  WindowStateRecord live = kDefaultWindowStateRecord;
  if (has(flags, WindowStateFlag::kSize)) {
    auto size = window.inner_size();
    if (!size) return size.error();
    live.width = size->width;
    live.height = size->height;
  }
  if (has(flags, WindowStateFlag::kPosition)) {
    auto position = window.outer_position();
    if (!position) return position.error();
    live.x = position->x;
    live.y = position->y;
  }
  if (has(flags, WindowStateFlag::kMaximized)) {
    auto maximized = window.is_maximized();
    if (!maximized) return maximized.error();
    live.maximized = *maximized;
  }
  if (has(flags, WindowStateFlag::kVisible)) {
    auto visible = window.is_visible();
    if (!visible) return visible.error();
    live.visible = *visible;
  }
  if (has(flags, WindowStateFlag::kDecorations)) {
    auto decorated = window.is_decorated();
    if (!decorated) return decorated.error();
    live.decorated = *decorated;
  }
  if (has(flags, WindowStateFlag::kFullscreen)) {
    auto fullscreen = window.is_fullscreen();
    if (!fullscreen) return fullscreen.error();
    live.fullscreen = *fullscreen;
  }
  saved.records.insert_or_assign(std::string(key), live);
  if (auto r = send(WindowRequest::of(WindowRequest::Kind::show)); !r) return r;
  return send(WindowRequest::of(WindowRequest::Kind::set_focus));
}

// Follows one event of an attached window: a close request refreshes the
// record; moves and resizes update it unless a restore is under way or the
// window is minimised (resizes also while it is maximised, so the record
// keeps the size from before). Errors are dropped.
template <class Window>
void track_window_state(Window&& window, std::string_view key, const runtime::WindowEvent& event,
                        SavedWindowStates& saved, const WindowRestoreLock& restore_lock,
                        WindowStateFlags flags) {
  using Kind = runtime::WindowEventKind;
  // A failed query counts as "no".
  auto query_true = [](auto result) { return result.ok() && *result; };
  switch (event.kind) {
    case Kind::close_requested: {
      std::lock_guard guard(saved.mutex);
      if (auto it = saved.records.find(key); it != saved.records.end())
        (void)refresh_window_state(window, it->second, flags);
      return;
    }
    case Kind::moved: {
      if (restore_lock.held() || query_true(window.is_minimized())) return;
      std::lock_guard guard(saved.mutex);
      if (auto it = saved.records.find(key); it != saved.records.end()) {
        WindowStateRecord& record = it->second;
        record.prev_x = record.x;
        record.prev_y = record.y;
        record.x = event.position.x;
        record.y = event.position.y;
      }
      return;
    }
    case Kind::resized: {
      if (restore_lock.held() || query_true(window.is_minimized()) ||
          query_true(window.is_maximized()))
        return;
      std::lock_guard guard(saved.mutex);
      if (auto it = saved.records.find(key); it != saved.records.end()) {
        it->second.width = event.size.width;
        it->second.height = event.size.height;
      }
      return;
    }
    case Kind::destroyed:
    case Kind::focus_changed:
    case Kind::scale_changed:
      return;
  }
}

}  // namespace kabuk::window_state
