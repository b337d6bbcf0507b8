// What each system's file (os_posix.cpp, os_win32.cpp) gives the shared
// code of kabuk/os; not for other folders.
#pragma once

#include <cstddef>

namespace kabuk::os::platform {

// Ends the process at once after an allocation failure; unwinds nothing.
[[noreturn]] void fail_fast_out_of_memory();

// Aligned allocations for the replaced operator new; nullptr on failure.
void* aligned_allocate(std::size_t bytes, std::size_t alignment);
void aligned_free(void* p);

}  // namespace kabuk::os::platform
