// A hook that test builds set to adjust each new web context before its first
// web view loads (a proxy to a local test server, a test certificate). The
// program never sets it.
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace kabuk::runtime::gtk {

using WebContextHook = void (*)(WebKitWebContext* context);

// Called before any window exists (a static initialiser is fine).
void set_web_context_hook(WebContextHook hook);

}  // namespace kabuk::runtime::gtk
