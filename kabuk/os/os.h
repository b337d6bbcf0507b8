// Operating-system services of the shell. One header; the implementation is
// chosen by file suffix (os_posix.cpp, os_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kabuk/base/result.h"

namespace kabuk::os {

// "windows" or "linux".
std::string_view os_name();

// Fills bytes from the system's random source: getrandom(2) on Linux,
// ProcessPrng on Windows (see os_win32.cpp for the fallback).
void fill_random(std::span<std::uint8_t> bytes);

// A started thread; join it exactly once.
class Thread {
 public:
  Thread();
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  ~Thread();  // a thread never joined is detached
  struct Native;

 private:
  friend Result<Thread> spawn_thread_with_stack(std::string name, std::size_t stack_bytes,
                                                std::function<void()> body);
  friend Result<void> join_thread(Thread& thread);
  std::unique_ptr<Native> native_;
};

// Bytes of stack that every thread of ours keeps for reporting a stack
// overflow.
inline constexpr std::size_t kStackOverflowReserveBytes = 20480;

// Makes a stack overflow on the calling thread end the process with one line
// on standard error,
//   thread '<name>' has overflowed its stack
// and an abnormal end (SIGABRT on Linux, fast-fail code 7 on Windows).
// Linux: the thread gets an alternate signal stack of at least
// kStackOverflowReserveBytes (and at least what the system asks for), freed
// when the thread ends; one SIGSEGV/SIGBUS handler for the process tells a
// hit of the thread's guard area from other faults, which go to the handler
// installed before it or get the default action. Windows:
// SetThreadStackGuarantee and one vectored handler for
// EXCEPTION_STACK_OVERFLOW. The name is kept for the report (its first 63
// bytes); the system's own thread name is left alone. The process start-up
// calls this for "main", spawn_thread_with_stack for every thread it starts;
// a thread started otherwise calls it first thing. Calling it again renames.
void guard_thread_stack(std::string_view name);

// Starts body on a new thread named name whose stack reserves stack_bytes
// (reserved, not committed, on Windows), with its stack guarded as by
// guard_thread_stack(name). body must not throw.
Result<Thread> spawn_thread_with_stack(std::string name, std::size_t stack_bytes,
                                       std::function<void()> body);
// Waits without a time-out and closes the thread's handle.
Result<void> join_thread(Thread& thread);

// Per-user folders. Linux: $XDG_DATA_HOME or ~/.local/share for data,
// $XDG_CONFIG_HOME or ~/.config for configuration. Windows: the roaming
// application-data folder for data and configuration, the local one for
// local data. Relative XDG values are ignored, as the XDG rules say.
Result<std::filesystem::path> data_dir();
Result<std::filesystem::path> config_dir();
Result<std::filesystem::path> local_data_dir();

// The current working directory as UTF-8; empty when it cannot be read or
// its name is not valid Unicode.
std::string current_dir_utf8();
// The process's command-line arguments, the program first, as UTF-8.
// Windows splits GetCommandLineW by its own rules; Linux reads
// /proc/self/cmdline.
std::vector<std::string> command_line_args();

// Writes text to standard error, if one is connected; never fails.
void write_stderr(std::string_view text);
// Ends the process at once with code, after the C run time's clean-up
// (flushes stdio; no destructors of live objects run).
[[noreturn]] void exit_process(int code);
// Ends the process at once for an allocation of bytes that failed:
// "memory allocation of <bytes> bytes failed" on standard error, then
// abort() on Linux and fast-fail code 7 on Windows. Unwinds nothing.
[[noreturn]] void die_out_of_memory(std::size_t bytes);

// Writes the report of a fatal failure on thread_name to standard error:
//   thread '<name>' panicked at <file>:<line>:<column>:
//   <message>
void write_fatal_report(std::string_view thread_name, std::string_view message,
                        const std::source_location& where);

}  // namespace kabuk::os
