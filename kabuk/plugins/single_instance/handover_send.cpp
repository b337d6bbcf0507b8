#include <thread>

#include "kabuk/os/os.h"
#include "kabuk/plugins/single_instance/instance.h"

namespace kabuk::single_instance {

// The working directory is empty when unreadable or not valid Unicode. On
// Windows an argument holding an unpaired surrogate carries U+FFFD in its
// place; the running instance ignores the arguments anyway.
bool hand_over_this_launch(const InstanceNames& names) {
  const std::string text = build_handover_text(os::current_dir_utf8(), os::command_line_args());
  const std::span data(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const auto give_up = std::chrono::steady_clock::now() + kHandoverWindowPatience;
  for (;;) {
    // An answer counts, whatever its value; without one (no window or
    // socket yet, or a connection the instance dropped) it is tried again.
    if (send_handover(names, kSecondInstanceDataTag, data)) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(kHandoverWindowRetry);
  }
}

}  // namespace kabuk::single_instance
