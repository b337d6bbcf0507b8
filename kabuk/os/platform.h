// What each system's file (os_posix.cpp, os_win32.cpp) gives the shared
// code of kabuk/os; not for other folders.
#pragma once

#include <cstddef>
#include <string_view>

namespace kabuk::os::platform {

// Ends the process at once and abnormally (after an allocation failure or a
// stack overflow): abort() on Linux, fast-fail code 7 on Windows. Unwinds
// nothing.
[[noreturn]] void end_abnormally();

// Writes "thread '<name>' has overflowed its stack" and a line end to
// standard error without allocating: safe in a signal or exception handler.
void write_overflow_line(std::string_view name);

// Aligned allocations for the replaced operator new; nullptr on failure.
void* aligned_allocate(std::size_t bytes, std::size_t alignment);
void aligned_free(void* p);

}  // namespace kabuk::os::platform
