// The default window icon, drawn by icons/gen_icons.py.
#include "context/internal.h"

namespace quensoly {

const std::array<std::uint8_t, 32 * 32 * 4> kDefaultWindowIconRgba = {
#include "context/icons/default_window_icon.inc"
};

}  // namespace quensoly
