/*
 * Returns the test process's id on POSIX, widening getpid's result to 64 bits.
 */
#include <unistd.h>

#include "kabuk/plugins/window_state/tests/process_id.h"

namespace kabuk::window_state {

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace kabuk::window_state
