// The shell's window plug-in ("window"): the window commands a page may be
// granted, such as "plugin:window|minimize".
#pragma once

#include "kabuk/app/plugin.h"

namespace kabuk::app {

inline constexpr std::string_view kWindowPluginName = "window";

ShellPlugin make_window_plugin();

}  // namespace kabuk::app
