// What both halves of the Linux runtime (the loader and the GTK module) do
// on GLib's default main context: run posted tasks in order, and watch
// descriptors. Header-only, GLib alone.
#pragma once

#include <glib-unix.h>
#include <glib.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "kabuk/runtime/runtime.h"

namespace kabuk::runtime::glib {

// Tasks posted from any thread, run in order on the main context. Must
// outlive the loop that runs them.
class TaskQueue {
 public:
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (drain_scheduled_) return;
    drain_scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &drain, this, nullptr);
  }

 private:
  static gboolean drain(gpointer data) {
    auto* self = static_cast<TaskQueue*>(data);
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(self->mutex_);
      tasks.swap(self->queue_);
      self->drain_scheduled_ = false;
    }
    for (auto& task : tasks) task();
    return G_SOURCE_REMOVE;
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
};

// Calls a function on the main context whenever a descriptor is readable,
// until unwatched or destroyed. Main thread only.
class Watches {
 public:
  Watches() = default;
  Watches(const Watches&) = delete;
  Watches& operator=(const Watches&) = delete;
  ~Watches() {
    for (auto& [id, source] : sources_) g_source_remove(source);
  }

  Runtime::WatchId watch(int fd, std::function<void()> on_readable) {
    auto* fn = new std::function<void()>(std::move(on_readable));
    const guint source = g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint, GIOCondition, gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_CONTINUE;
        },
        fn, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    const Runtime::WatchId id = next_++;
    sources_[id] = source;
    return id;
  }

  void unwatch(Runtime::WatchId id) {
    auto it = sources_.find(id);
    if (it == sources_.end()) return;
    g_source_remove(it->second);
    sources_.erase(it);
  }

 private:
  std::map<Runtime::WatchId, guint> sources_;
  Runtime::WatchId next_ = 1;
};

// The process's one queue of posted tasks and its descriptor watches. The
// loader owns it and lends it to the GTK module, so that the shell's tasks
// and the backend's own events run in the one order they were posted.
struct Loop {
  TaskQueue tasks;
  Watches watches;
};

}  // namespace kabuk::runtime::glib
