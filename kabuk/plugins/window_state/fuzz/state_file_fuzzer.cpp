// Fuzz target of the window-state file reader: the whole file as input. A
// file that reads is written back in the fixed layout, and that text reads
// to the same records and writes to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kabuk/plugins/window_state/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kabuk::window_state;
  auto states = parse_window_states(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!states) return 0;
  // The reader admits only valid UTF-8 labels, so writing cannot fail.
  auto text = format_window_states(*states);
  if (!text) std::abort();
  auto again = parse_window_states(*text);
  if (!again || *again != *states) std::abort();
  auto text_again = format_window_states(*again);
  if (!text_again || *text_again != *text) std::abort();
  return 0;
}
