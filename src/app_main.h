// The program's start-up: assembling the shell with its plug-ins, building
// the application context on a thread of its own, building and running the
// shell. Every start-up failure ends the process with exit code 101.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kabuk/app/shell.h"
#include "kabuk/base/result.h"
#include "kabuk/os/os.h"
#include "kabuk/types/app_context.h"

namespace quensoly {

// The context thread: its name says what it does; its stack reserves 8 MiB.
inline constexpr std::string_view kContextThreadName = "app-context-build";
inline constexpr std::size_t kContextThreadStackBytes = 0x800000;

// What app_main's test build replaces; an empty member keeps the real step.
// The program itself always runs with no seam filled.
struct StartupSeams {
  // Extra plug-ins, added after the program's own.
  std::vector<std::function<kabuk::app::ShellPluginBuilder()>> extra_plugins;
  std::function<kabuk::Result<kabuk::os::Thread>(std::string, std::size_t, std::function<void()>)>
      spawn_thread;
  std::function<kabuk::Result<void>(kabuk::os::Thread&)> join_thread;
  std::function<kabuk::AppContext(kabuk::EmbeddedAssetTable)> build_context;
};

// The windowing backend the shell runs on.
using RuntimeFactory = std::function<std::unique_ptr<kabuk::runtime::Runtime>()>;

// The entry routine (src/main.cpp): app_main_with on this build's backend
// and no seam. Never returns: the process ends inside the shell's loop,
// inside build_shell in a second launch, or through a fatal failure
// (kabuk::FatalFailure, which run_main reports on the main thread).
[[noreturn]] void app_main();
[[noreturn]] void app_main_with(const RuntimeFactory& make_runtime, const StartupSeams& seams);

// Runs app_main (or app_main_with) as the process's main routine on the
// main thread, whose stack it guards under the name "main": a stack
// overflow is reported as that thread's, and a fatal failure that leaves
// the routine is reported for "main" and ends the process with exit code 101.
[[noreturn]] void run_main(const std::function<void()>& main_routine);

// The single-instance plug-in's callback: another launch started. Takes the
// window "main" out of the minimised state and gives it the focus; ignores
// what was handed over. Errors are dropped; without a window "main" it does
// nothing.
void on_second_instance(const kabuk::app::ShellHandle& shell, std::vector<std::string> args,
                        std::string cwd);

}  // namespace quensoly
