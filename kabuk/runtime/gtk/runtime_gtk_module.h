// The GTK backend is a module of its own (libkabuk_runtime_gtk.so), loaded
// only when the toolkit is first needed, so that a launch which only hands
// over to the running instance neither loads nor starts GTK and the web
// engine. This is the module's one entry.
#pragma once

#include "kabuk/runtime/gtk/glib_loop.h"
#include "kabuk/runtime/gtk/web_context_hook.h"
#include "kabuk/runtime/runtime.h"

inline constexpr const char* kGtkModuleEntry = "kabuk_gtk_make_runtime";

// Makes the GTK runtime on the calling thread, its main thread, and starts
// the toolkit; hook (may be null) adjusts each new web context. The runtime
// posts and watches through loop, which must outlive it. The caller owns
// the result.
extern "C" __attribute__((visibility("default"))) kabuk::runtime::Runtime* kabuk_gtk_make_runtime(
    kabuk::runtime::gtk::WebContextHook hook, kabuk::runtime::glib::Loop& loop);
using GtkModuleEntry = decltype(&kabuk_gtk_make_runtime);
