// The single-instance plug-in: one running instance per application
// identifier. A later launch hands its working directory and arguments to the
// running instance, which calls the plug-in's callback on its main thread,
// and ends with exit code 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kabuk/app/handle.h"
#include "kabuk/app/plugin.h"

namespace kabuk::single_instance {

inline constexpr std::string_view kSingleInstancePluginName = "single-instance";

// Called on the main thread of the running instance for every launch that
// hands over, with that launch's arguments (the program first) and working
// directory (empty when that launch could not read it).
using SecondInstanceCallback =
    std::function<void(app::ShellHandle, std::vector<std::string> args, std::string cwd)>;

// Shell-state entries of the primary instance. 0 means "released".
// Windows: the mutex HANDLE. Linux: the locked file's descriptor plus 1.
struct InstanceMutexHandle {
  std::uintptr_t value = 0;
};
// Windows: the hand-over window's HWND. Linux: the listening endpoint.
struct HandoverWindowHandle {
  std::uintptr_t value = 0;
};

// The plug-in "single-instance": its setup hook claims the instance (or
// hands over and ends the process), its event hook releases the instance on
// the exit event.
app::ShellPluginBuilder make_single_instance_plugin(SecondInstanceCallback callback);

}  // namespace kabuk::single_instance
