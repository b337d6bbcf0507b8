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

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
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

// What a restore left to settle on one window. A backend may deliver the
// events that the restore's requests cause long after the restore has
// returned (GTK: after round trips through the X server and the window
// manager), coalesced, repeated and in any order, together with the late
// events of the window's creation. None of them may be recorded. So the
// restore notes where it sent the window and the states on the way there
// (where the window stood before it, and what it asked for): until the first
// move or resize is recorded, an event that reports one of those states is
// the restore's, whenever it arrives. A restore that maximised or made the
// window full screen owns every move and resize until the window has got
// there and for as long as it stays so; until the window reaches what the
// restore asked for, a close request leaves the restored record as it is.
struct RestoreSettle {
  // What the restore asked for; unset parts were not applied.
  std::optional<runtime::PhysicalPosition> position;
  std::optional<runtime::PhysicalSize> size;
  bool maximized = false;
  bool fullscreen = false;
  // The states on the way: the window's before the restore and the ones
  // asked for.
  std::vector<runtime::PhysicalPosition> positions;
  std::vector<runtime::PhysicalSize> sizes;
  // The window has been seen in the state asked for.
  bool landed = false;
};

// The records of this process, read once at set-up and written once at exit.
struct SavedWindowStates {
  std::mutex mutex;
  WindowStateMap records;  // guarded by mutex
  // By key: restores whose effects may still arrive; guarded by mutex. An
  // entry goes with the first recorded move or resize.
  std::map<std::string, RestoreSettle, std::less<>> settling;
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

// A failed query counts as "no".
template <class R>
bool query_true(const R& result) {
  return result.ok() && *result;
}

// Whether the live window is in the state that the restore asked for.
template <class Window>
bool reached(Window& window, const RestoreSettle& settle) {
  if (settle.maximized || settle.fullscreen) {
    return (!settle.maximized || query_true(window.is_maximized())) &&
           (!settle.fullscreen || query_true(window.is_fullscreen()));
  }
  if (settle.position) {
    auto position = window.outer_position();
    if (!position || *position != *settle.position) return false;
  }
  if (settle.size) {
    auto size = window.inner_size();
    if (!size || *size != *settle.size) return false;
  }
  return true;
}

// Whether the window still shows the maximised or full-screen state that the
// restore gave it.
template <class Window>
bool still_as_restored(Window& window, const RestoreSettle& settle) {
  return (settle.maximized && query_true(window.is_maximized())) ||
         (settle.fullscreen && query_true(window.is_fullscreen()));
}

// Whether a move or resize reports a state on the restore's way.
inline bool on_the_way(const RestoreSettle& settle, const runtime::WindowEvent& event) {
  if (event.kind == runtime::WindowEventKind::moved)
    return std::ranges::find(settle.positions, event.position) != settle.positions.end();
  return std::ranges::find(settle.sizes, event.size) != settle.sizes.end();
}

// Whether a move or resize reports the window's state as it is now (an
// older one is history that a later event will bring up to date).
template <class Window>
bool is_live(Window& window, const runtime::WindowEvent& event) {
  if (event.kind == runtime::WindowEventKind::moved) {
    auto position = window.outer_position();
    return position && *position == event.position;
  }
  auto size = window.inner_size();
  return size && *size == event.size;
}

// Whether a move or resize belongs to the restore noted in settle (see
// RestoreSettle), so that it is not recorded.
template <class Window>
bool caused_by_restore(Window& window, RestoreSettle& settle, const runtime::WindowEvent& event) {
  if (!settle.landed) settle.landed = reached(window, settle);
  if (settle.maximized || settle.fullscreen) {
    if (!settle.landed || still_as_restored(window, settle)) return true;
    return on_the_way(settle, event) && !is_live(window, event);
  }
  if (on_the_way(settle, event)) return true;
  return !settle.landed && !is_live(window, event);
}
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
  if (auto noted = saved.settling.find(key); noted != saved.settling.end())
    saved.settling.erase(noted);

  if (auto it = saved.records.find(key);
      it != saved.records.end() && it->second != kDefaultWindowStateRecord) {
    const WindowStateRecord record = it->second;
    // What this restore applies, noted when it ends, however it ends.
    RestoreSettle settle;
    if (auto position = window.outer_position()) settle.positions.push_back(*position);
    if (auto size = window.inner_size()) settle.sizes.push_back(*size);
    struct NoteWhenDone {
      Window& window;
      std::string_view key;
      SavedWindowStates& saved;
      RestoreSettle& settle;
      ~NoteWhenDone() {
        settle.landed = detail::reached(window, settle);
        saved.settling.insert_or_assign(std::string(key), settle);
      }
    } note{window, key, saved, settle};

    if (has(flags, WindowStateFlag::kDecorations)) {
      if (auto r = send(WindowRequest::set_decorations_to(record.decorated)); !r) return r;
    }
    // The test uses x and y even for a maximised record: they are where
    // maximising put the window, and tell whether its monitor is still there.
    if (has(flags, WindowStateFlag::kPosition) && touches_a_monitor(record, window.monitors())) {
      const runtime::PhysicalPosition position =
          record.maximized ? runtime::PhysicalPosition{record.prev_x, record.prev_y}
                           : runtime::PhysicalPosition{record.x, record.y};
      settle.positions.push_back(position);
      if (auto r = send(WindowRequest::set_position_to(position)); !r) return r;
      settle.position = position;
    }
    if (has(flags, WindowStateFlag::kSize)) {
      const runtime::PhysicalSize size{record.width, record.height};
      settle.sizes.push_back(size);
      if (auto r = send(WindowRequest::set_size_to(size)); !r) return r;
      settle.size = size;
    }
    if (has(flags, WindowStateFlag::kMaximized) && record.maximized) {
      if (auto r = send(WindowRequest::of(WindowRequest::Kind::maximize)); !r) return r;
      settle.maximized = true;
    }
    if (has(flags, WindowStateFlag::kFullscreen)) {
      if (auto r = send(WindowRequest::set_fullscreen_to(record.fullscreen)); !r) return r;
      settle.fullscreen = record.fullscreen;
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

// Refreshes the record under `key` at a close request or a save, unless a
// restore of it has not yet reached the state it asked for: the window is
// still on its way there, and the record keeps what was restored. The
// caller holds saved.mutex. Without a record nothing happens.
template <class Window>
Result<void> refresh_saved_window_state(Window&& window, std::string_view key,
                                        SavedWindowStates& saved, WindowStateFlags flags) {
  auto it = saved.records.find(key);
  if (it == saved.records.end()) return {};
  if (auto settle = saved.settling.find(key); settle != saved.settling.end()) {
    if (!settle->second.landed) settle->second.landed = detail::reached(window, settle->second);
    if (!settle->second.landed) return {};
  }
  return refresh_window_state(window, it->second, flags);
}

// Follows one event of an attached window: a close request refreshes the
// record; moves and resizes update it unless a restore is under way or the
// window is minimised (resizes also while it is maximised, so the record
// keeps the size from before), and unless the restore caused them (see
// RestoreSettle). Errors are dropped.
template <class Window>
void track_window_state(Window&& window, std::string_view key, const runtime::WindowEvent& event,
                        SavedWindowStates& saved, const WindowRestoreLock& restore_lock,
                        WindowStateFlags flags) {
  using Kind = runtime::WindowEventKind;
  using detail::query_true;
  switch (event.kind) {
    case Kind::close_requested: {
      std::lock_guard guard(saved.mutex);
      (void)refresh_saved_window_state(window, key, saved, flags);
      return;
    }
    case Kind::state_changed: {
      if (restore_lock.held()) return;
      std::lock_guard guard(saved.mutex);
      if (auto settle = saved.settling.find(key);
          settle != saved.settling.end() && !settle->second.landed)
        settle->second.landed = detail::reached(window, settle->second);
      return;
    }
    case Kind::moved:
    case Kind::resized: {
      if (restore_lock.held() || query_true(window.is_minimized())) return;
      if (event.kind == Kind::resized && query_true(window.is_maximized())) return;
      std::lock_guard guard(saved.mutex);
      auto it = saved.records.find(key);
      if (it == saved.records.end()) return;
      if (auto settle = saved.settling.find(key); settle != saved.settling.end()) {
        if (detail::caused_by_restore(window, settle->second, event)) return;
        saved.settling.erase(settle);
      }
      WindowStateRecord& record = it->second;
      if (event.kind == Kind::resized) {
        record.width = event.size.width;
        record.height = event.size.height;
        return;
      }
      record.prev_x = record.x;
      record.prev_y = record.y;
      record.x = event.position.x;
      record.y = event.position.y;
      return;
    }
    case Kind::destroyed:
    case Kind::focus_changed:
    case Kind::scale_changed:
      return;
  }
}

}  // namespace kabuk::window_state
