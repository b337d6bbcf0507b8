/*
 * make_gtk_runtime always returns nullptr here, so make_loop has no "gtk" loop to offer.
 */
#include "kabuk/runtime/runtime.h"

namespace kabuk::single_instance::probe {
std::unique_ptr<runtime::Runtime> make_gtk_runtime() { return nullptr; }
}  // namespace kabuk::single_instance::probe
