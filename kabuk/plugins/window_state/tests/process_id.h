// The id of the test process, as the temporary file's name carries it.
#pragma once

#include <cstdint>

namespace kabuk::window_state {

std::uint64_t current_process_id();

}  // namespace kabuk::window_state
