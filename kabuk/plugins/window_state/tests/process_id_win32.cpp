/*
 * Returns the test process's id on Windows, from GetCurrentProcessId, widened to 64 bits.
 */
#include <windows.h>

#include "kabuk/plugins/window_state/tests/process_id.h"

namespace kabuk::window_state {

std::uint64_t current_process_id() { return ::GetCurrentProcessId(); }

}  // namespace kabuk::window_state
