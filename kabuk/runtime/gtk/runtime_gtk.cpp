// The Linux windowing backend: one GtkWindow per window with a WebKitWebView
// filling it, the bridge's custom scheme and message channel, and the GLib
// main loop. Everything GTK runs on the thread that made the runtime; post()
// is the one way in from other threads. Built as a module of its own that
// runtime_gtk_loader.cpp loads when the toolkit is first needed.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "kabuk/runtime/gtk/glib_loop.h"
#include "kabuk/runtime/gtk/runtime_gtk_module.h"
#include "kabuk/runtime/gtk/web_context_hook.h"
#include "kabuk/runtime/runtime.h"

namespace kabuk::runtime {

namespace gtk {
namespace {
WebContextHook g_web_context_hook = nullptr;
}
}  // namespace gtk

namespace {

// Width of the invisible resize borders of a frameless window (GTK pixels).
constexpr int kResizeBorder = 5;
// The message channel: window.webkit.messageHandlers.ipc in the page.
constexpr const char* kMessageHandler = "ipc";
// The handler lives in an isolated script world that exists in the main frame
// only, so a sub-frame cannot post at all and the web view's address is
// always the sender's. The page's main world reaches it through the shim
// below, which forwards each text as a DOM event that only the isolated
// world listens to (DOM events cross worlds; JavaScript objects do not).
constexpr const char* kMessageWorld = "kabuk-bridge";
constexpr const char* kMessageShim = R"js((() => {
  const doc = document, dispatch = EventTarget.prototype.dispatchEvent, Event = CustomEvent;
  const ipc = Object.freeze({postMessage(text) {
    dispatch.call(doc, new Event("kabuk-bridge-message", {detail: String(text)}));
  }});
  Object.defineProperty(window, "webkit", {value: Object.freeze({messageHandlers: Object.freeze({ipc})})});
})();)js";
constexpr const char* kMessageForwarder = R"js(document.addEventListener("kabuk-bridge-message",
    (event) => window.webkit.messageHandlers.ipc.postMessage(String(event.detail)), true);)js";

// Ends an engine request as a failed load: the page's fetch rejects with a
// network error and reads nothing.
void finish_failed(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return g_ascii_tolower(x) == g_ascii_tolower(y); });
}

// A bridge request the page is waiting on. The window keeps it until it is
// answered (or dropped by the shell, which ends it as a failed load) or the
// web view goes away.
struct PendingRequest {
  WebKitURISchemeRequest* request = nullptr;  // owned reference; null when done
  void release() {
    if (request) g_object_unref(request);
    request = nullptr;
  }
};

class GtkRuntime;

struct Edge {
  GdkWindowEdge edge;
  const char* cursor;
  GtkAlign halign, valign;
  int width, height;  // -1: fill
};

// Edges first, corners last so that they stack above where they overlap.
constexpr std::array<Edge, 8> kEdges{{
    {GDK_WINDOW_EDGE_NORTH, "n-resize", GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kResizeBorder},
    {GDK_WINDOW_EDGE_SOUTH, "s-resize", GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kResizeBorder},
    {GDK_WINDOW_EDGE_WEST, "w-resize", GTK_ALIGN_START, GTK_ALIGN_FILL, kResizeBorder, -1},
    {GDK_WINDOW_EDGE_EAST, "e-resize", GTK_ALIGN_END, GTK_ALIGN_FILL, kResizeBorder, -1},
    {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize", GTK_ALIGN_START, GTK_ALIGN_START, 2 * kResizeBorder,
     2 * kResizeBorder},
    {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize", GTK_ALIGN_END, GTK_ALIGN_START, 2 * kResizeBorder,
     2 * kResizeBorder},
    {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize", GTK_ALIGN_START, GTK_ALIGN_END, 2 * kResizeBorder,
     2 * kResizeBorder},
    {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize", GTK_ALIGN_END, GTK_ALIGN_END, 2 * kResizeBorder,
     2 * kResizeBorder},
}};

struct Window {
  GtkRuntime* runtime = nullptr;
  WindowId id = 0;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;  // owned reference
  std::array<GtkWidget*, kEdges.size()> edges{};
  bool resizable = true;
  bool iconified = false;
  bool deiconify_requested = false;  // until the window manager answers
  bool maximized = false;
  bool fullscreen = false;
  std::optional<PhysicalPosition> last_position;
  std::optional<PhysicalSize> last_size;
  guint32 last_press_time = GDK_CURRENT_TIME;
  std::size_t max_bridge_body = 0;
  std::vector<std::shared_ptr<PendingRequest>> pending;
};

int gtk_scale(GtkWindow* window) {
  return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
}

GdkMonitor* primary_monitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

Rect scaled(const GdkRectangle& r, int scale) {
  return Rect{{r.x * scale, r.y * scale},
              {static_cast<std::uint32_t>(std::max(0, r.width * scale)),
               static_cast<std::uint32_t>(std::max(0, r.height * scale))}};
}

// Whether the machine has a GPU the engine can render with: a DRM render node
// or NVIDIA's own device. Without one, OpenGL would be Mesa's software
// emulation (llvmpipe), which costs the UI and web processes about 70 MiB and
// a JIT compiler's start-up for nothing the page needs: the engine then draws
// on the CPU instead.
bool has_gpu_device() {
  if (g_file_test("/dev/nvidiactl", G_FILE_TEST_EXISTS)) return true;
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir))
    if (g_str_has_prefix(name, "renderD")) found = true;
  g_dir_close(dir);
  return found;
}

// Physical pixels to GTK's (application) pixels.
int to_gtk(double physical, int scale) { return static_cast<int>(std::lround(physical / scale)); }

class GtkRuntime final : public Runtime {
 public:
  // The loader makes this runtime only once the toolkit is needed (a
  // window, the loop, the monitors), so it starts GTK at once. Without a
  // display the runtime still runs its tasks, and creating a window fails.
  explicit GtkRuntime(glib::Loop& loop)
      : main_thread_(std::this_thread::get_id()),
        loop_(loop),
        display_ok_(gtk_init_check(nullptr, nullptr)),
        gpu_(has_gpu_device()) {}

  ~GtkRuntime() override {
    while (!windows_.empty()) destroy_window(windows_.begin()->second.get(), false);
    for (auto& [dir, context] : contexts_) g_object_unref(context);
  }

  void release_window(Window* w) {
    // Requests the page still waits on stay unanswered; their references go
    // once the web view itself has gone.
    post_impl([pending = std::move(w->pending)] {
      for (auto& p : pending) p->release();
    });
    views_.erase(w->view);
    g_signal_handlers_disconnect_by_data(w->view, w);
    for (GtkWidget* edge : w->edges) g_signal_handlers_disconnect_by_data(edge, w);
    g_signal_handlers_disconnect_by_data(w->content, w);
    g_object_unref(w->content);
    windows_.erase(w->id);
  }

  // Called from the GtkWindow's "destroy" signal, whoever destroyed it.
  void on_destroyed(Window* w, bool report) {
    const WindowId id = w->id;
    g_signal_handlers_disconnect_by_data(w->window, w);
    release_window(w);
    if (report) post_event(id, WindowEvent{WindowEventKind::destroyed, {}, {}, false, 1.0});
  }

  void destroy_window(Window* w, bool report) {
    if (!report) g_signal_handlers_disconnect_by_data(w->window, w);
    GtkWidget* widget = GTK_WIDGET(w->window);
    if (report) {
      gtk_widget_destroy(widget);  // "destroy" releases the record
    } else {
      release_window(w);
      gtk_widget_destroy(widget);
    }
  }

  // Window events go to the host from the loop, never from inside a call of
  // the host's (a request may destroy the window the host is working on).
  void post_event(WindowId id, WindowEvent event) {
    post_impl([this, id, event] {
      if (host()) host()->on_window_event(id, event);
    });
  }

  Window* find(WindowId id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  Result<Window*> lookup(WindowId id) {
    if (Window* w = find(id)) return w;
    return make_error("There is no window with id " + std::to_string(id) + ".");
  }

 private:
  // --- Web contexts: one per profile folder, made at the first window. ---
  Result<WebKitWebContext*> context_for(const WindowOptions& options) {
    const std::string key = options.incognito ? std::string() : options.data_directory.string();
    WebKitWebContext* context = nullptr;
    if (auto it = contexts_.find(key); it != contexts_.end()) {
      context = it->second;
    } else {
      WebKitWebsiteDataManager* data = nullptr;
      if (options.incognito) {
        data = webkit_website_data_manager_new_ephemeral();
      } else if (options.data_directory.empty()) {
        return make_error("The web view needs a profile folder.");
      } else {
        const auto cache = options.data_directory / "cache";
        std::error_code ec;
        std::filesystem::create_directories(cache, ec);
        if (ec)
          return make_error("The web view's profile folder " + options.data_directory.string() +
                            " cannot be created: " + ec.message() + ".");
        data = webkit_website_data_manager_new("base-data-directory", key.c_str(),
                                               "base-cache-directory", cache.c_str(), nullptr);
      }
      context = webkit_web_context_new_with_website_data_manager(data);
      if (!options.incognito) {
        // Cookies live in memory unless given a file.
        const auto cookies = options.data_directory / "cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(data), cookies.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
      }
      g_object_unref(data);
      if (gtk::g_web_context_hook) gtk::g_web_context_hook(context);
      contexts_.emplace(key, context);
    }
    if (!options.bridge_scheme.empty() && schemes_.emplace(context, options.bridge_scheme).second) {
      webkit_web_context_register_uri_scheme(context, options.bridge_scheme.c_str(),
                                             &on_scheme_request, this, nullptr);
      // Secure: an https page may fetch from it (no mixed content). CORS
      // enabled: the fetch is a cross-origin request that the endpoint's
      // Access-Control headers answer.
      WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
      webkit_security_manager_register_uri_scheme_as_secure(security,
                                                            options.bridge_scheme.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                  options.bridge_scheme.c_str());
    }
    return context;
  }

  Result<WindowId> create_window_impl(const WindowOptions& options) override {
    if (!toolkit_started()) return make_error("The display cannot be opened.");
    auto context = context_for(options);
    if (!context) return context.error();

    auto w = std::make_unique<Window>();
    w->runtime = this;
    w->id = next_window_++;
    w->resizable = options.resizable;
    w->max_bridge_body = options.max_bridge_body;

    // The web view, its scripts and its message channel.
    w->content = webkit_user_content_manager_new();
    WebKitUserScript* forwarder = webkit_user_script_new_for_world(
        kMessageForwarder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kMessageWorld, nullptr, nullptr);
    WebKitUserScript* shim =
        webkit_user_script_new(kMessageShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content, forwarder);
    webkit_user_content_manager_add_script(w->content, shim);
    webkit_user_script_unref(forwarder);
    webkit_user_script_unref(shim);
    for (const InitScript& script : options.init_scripts) {
      WebKitUserScript* user_script =
          webkit_user_script_new(script.source.c_str(),
                                 script.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                        : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(w->content, user_script);
      webkit_user_script_unref(user_script);
    }
    g_signal_connect(w->content, "script-message-received::ipc", G_CALLBACK(&on_script_message),
                     w.get());
    webkit_user_content_manager_register_script_message_handler_in_world(
        w->content, kMessageHandler, kMessageWorld);

    WebKitSettings* settings = webkit_settings_new();
    if (options.user_agent) webkit_settings_set_user_agent(settings, options.user_agent->c_str());
    webkit_settings_set_enable_developer_extras(settings, options.devtools);
    if (!gpu_)
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context,
                                           "settings", settings, "user-content-manager", w->content,
                                           "website-policies", policies, nullptr));
    g_object_unref(settings);
    g_object_unref(policies);
    if (options.background_color) {
      const Rgba& c = *options.background_color;
      const GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
      webkit_web_view_set_background_color(w->view, &rgba);
    }
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(&on_view_button_press), w.get());
    // Zoom hot-keys stay off: the engine binds no zoom to Ctrl with +, -
    // or 0, nor to Ctrl with the wheel, and the page keeps those events.
    views_[w->view] = w->id;
    // Start the engine's work (web process, network, page) before the window
    // is even shown.
    webkit_web_view_load_uri(w->view, options.url.c_str());

    // The window: the web view fills it; frameless windows get invisible
    // resize borders on top of it.
    w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(w->view));
    for (std::size_t i = 0; i < kEdges.size(); ++i) {
      GtkWidget* box = gtk_event_box_new();
      gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), TRUE);
      gtk_widget_set_app_paintable(box, TRUE);  // draws nothing: the page shows through
      gtk_widget_set_halign(box, kEdges[i].halign);
      gtk_widget_set_valign(box, kEdges[i].valign);
      gtk_widget_set_size_request(box, kEdges[i].width, kEdges[i].height);
      gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
      g_object_set_data(G_OBJECT(box), "kabuk-edge", GINT_TO_POINTER(i));
      g_signal_connect(box, "realize", G_CALLBACK(&on_edge_realize), nullptr);
      g_signal_connect(box, "button-press-event", G_CALLBACK(&on_edge_press), w.get());
      gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
      w->edges[i] = box;
    }
    gtk_container_add(GTK_CONTAINER(w->window), overlay);
    gtk_widget_show(GTK_WIDGET(w->view));
    gtk_widget_show(overlay);

    gtk_window_set_title(w->window, options.title.c_str());
    gtk_window_set_decorated(w->window, options.decorations);
    gtk_window_set_resizable(w->window, options.resizable);
    gtk_window_set_deletable(w->window, options.closable);
    gtk_window_set_keep_above(w->window, options.always_on_top);
    gtk_window_set_keep_below(w->window, options.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(w->window, options.skip_taskbar);
    if (options.background_color) set_window_background(w->window, *options.background_color);
    if (options.icon && options.icon->width > 0 && options.icon->height > 0 &&
        options.icon->rgba.size() >= std::size_t{options.icon->width} * options.icon->height * 4) {
      GBytes* bytes = g_bytes_new(options.icon->rgba.data(), options.icon->rgba.size());
      GdkPixbuf* icon =
          gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, options.icon->width,
                                    options.icon->height, options.icon->width * 4);
      gtk_window_set_icon(w->window, icon);
      g_object_unref(icon);
      g_bytes_unref(bytes);
    }

    // Size and position: logical pixels times the scale of the monitor the
    // window opens on, in whole physical pixels.
    GdkMonitor* monitor = primary_monitor(gdk_display_get_default());
    const int scale = monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
    const PhysicalSize size{to_physical(options.width, scale), to_physical(options.height, scale)};
    gtk_window_set_default_size(w->window, to_gtk(size.width, scale), to_gtk(size.height, scale));
    GdkGeometry hints{};
    int hint_mask = 0;
    if (options.min_width || options.min_height) {
      hints.min_width = to_gtk(to_physical(options.min_width.value_or(0), scale), scale);
      hints.min_height = to_gtk(to_physical(options.min_height.value_or(0), scale), scale);
      hint_mask |= GDK_HINT_MIN_SIZE;
    }
    if (options.max_width || options.max_height) {
      hints.max_width =
          options.max_width ? to_gtk(to_physical(*options.max_width, scale), scale) : G_MAXSHORT;
      hints.max_height =
          options.max_height ? to_gtk(to_physical(*options.max_height, scale), scale) : G_MAXSHORT;
      hint_mask |= GDK_HINT_MAX_SIZE;
    }
    if (hint_mask)
      gtk_window_set_geometry_hints(w->window, nullptr, &hints, GdkWindowHints(hint_mask));
    if (options.x && options.y) {
      gtk_window_move(w->window, to_gtk(to_physical(*options.x, scale), scale),
                      to_gtk(to_physical(*options.y, scale), scale));
    } else if (options.center && monitor) {
      GdkRectangle area;
      gdk_monitor_get_workarea(monitor, &area);
      // Without a frame the outer size is the client size.
      const PhysicalPosition p = center_in(scaled(area, scale), size);
      gtk_window_move(w->window, to_gtk(p.x, scale), to_gtk(p.y, scale));
    }
    if (options.maximized) gtk_window_maximize(w->window);
    if (options.fullscreen) gtk_window_fullscreen(w->window);

    g_signal_connect(w->window, "delete-event", G_CALLBACK(&on_delete), w.get());
    g_signal_connect(w->window, "destroy", G_CALLBACK(&on_destroy), w.get());
    g_signal_connect(w->window, "configure-event", G_CALLBACK(&on_configure), w.get());
    g_signal_connect(w->window, "window-state-event", G_CALLBACK(&on_window_state), w.get());
    g_signal_connect(w->window, "notify::is-active", G_CALLBACK(&on_active), w.get());
    g_signal_connect(w->window, "notify::scale-factor", G_CALLBACK(&on_scale), w.get());

    Window* raw = w.get();
    windows_.emplace(raw->id, std::move(w));
    update_edges(raw);
    gtk_widget_grab_focus(GTK_WIDGET(raw->view));
    if (options.visible) {
      if (options.focus) {
        gtk_window_present(raw->window);
      } else {
        gtk_window_set_focus_on_map(raw->window, FALSE);
        gtk_widget_show(GTK_WIDGET(raw->window));
      }
    }
    return raw->id;
  }

  static void set_window_background(GtkWindow* window, const Rgba& c) {
    GtkCssProvider* css = gtk_css_provider_new();
    char text[96];
    g_snprintf(text, sizeof text, "window { background-color: rgba(%u,%u,%u,%.3f); }", c.r, c.g,
               c.b, c.a / 255.0);
    gtk_css_provider_load_from_data(css, text, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }

  // The resize borders exist while a frameless window can be resized.
  static void update_edges(Window* w) {
    const bool on =
        w->resizable && !gtk_window_get_decorated(w->window) && !w->maximized && !w->fullscreen;
    for (GtkWidget* edge : w->edges) gtk_widget_set_visible(edge, on);
  }

  // --- Signals ---
  static void on_edge_realize(GtkWidget* box, gpointer) {
    const auto i =
        static_cast<std::size_t>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(box), "kabuk-edge")));
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(box), kEdges[i].cursor);
    gdk_window_set_cursor(gtk_widget_get_window(box), cursor);
    if (cursor) g_object_unref(cursor);
  }

  static gboolean on_edge_press(GtkWidget* box, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
    const auto i =
        static_cast<std::size_t>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(box), "kabuk-edge")));
    gtk_window_begin_resize_drag(w->window, kEdges[i].edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                 event->time);
    return TRUE;
  }

  static gboolean on_view_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    static_cast<Window*>(data)->last_press_time = event->time;
    return FALSE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->runtime->post_event(w->id,
                           WindowEvent{WindowEventKind::close_requested, {}, {}, false, 1.0});
    return TRUE;  // the shell decides and destroys
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->runtime->on_destroyed(w, true);
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    GtkRuntime* rt = w->runtime;
    const int scale = gtk_scale(w->window);
    const PhysicalSize size{static_cast<std::uint32_t>(event->width * scale),
                            static_cast<std::uint32_t>(event->height * scale)};
    const PhysicalPosition position = rt->outer_position_of(w);
    if (w->last_position != position) {
      w->last_position = position;
      rt->post_event(w->id, WindowEvent{WindowEventKind::moved, position, {}, false, 1.0});
    }
    if (w->last_size != size) {
      w->last_size = size;
      rt->post_event(w->id, WindowEvent{WindowEventKind::resized, {}, size, false, 1.0});
    }
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->iconified = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) w->deiconify_requested = false;
    w->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    w->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    update_edges(w);
    constexpr int kReported =
        GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;
    if (event->changed_mask & kReported)
      w->runtime->post_event(w->id,
                             WindowEvent{WindowEventKind::state_changed, {}, {}, false, 1.0});
    return FALSE;
  }

  static void on_active(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->runtime->post_event(
        w->id,
        WindowEvent{
            WindowEventKind::focus_changed, {}, {}, gtk_window_is_active(w->window) != FALSE, 1.0});
  }

  static void on_scale(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->runtime->post_event(w->id, WindowEvent{WindowEventKind::scale_changed,
                                              {},
                                              {},
                                              false,
                                              static_cast<double>(gtk_scale(w->window))});
  }

  // --- The bridge: custom scheme ---
  struct BodyRead {
    GtkRuntime* runtime;
    WindowId window;
    WebKitURISchemeRequest* request;  // owned reference
    GInputStream* stream;             // owned reference
    std::size_t limit;
    std::string body;
    bool too_large = false;
  };

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* rt = static_cast<GtkRuntime*>(data);
    auto it = rt->views_.find(webkit_uri_scheme_request_get_web_view(request));
    Window* w = it == rt->views_.end() ? nullptr : rt->find(it->second);
    if (!w) return finish_failed(request, G_IO_ERROR_NOT_FOUND, "No window for this web view.");
    g_object_ref(request);
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    auto* read = new BodyRead{rt, w->id, request, stream, w->max_bridge_body, {}, false};
    if (!stream) return rt->dispatch_http(read);
    g_input_stream_read_bytes_async(stream, 64 * 1024, G_PRIORITY_DEFAULT, nullptr, &on_body_chunk,
                                    read);
  }

  static void on_body_chunk(GObject* source, GAsyncResult* result, gpointer data) {
    auto* read = static_cast<BodyRead*>(data);
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    const gsize size = bytes ? g_bytes_get_size(bytes) : 0;
    if (bytes && size > 0 && read->body.size() + size <= read->limit) {
      read->body.append(static_cast<const char*>(g_bytes_get_data(bytes, nullptr)), size);
      g_bytes_unref(bytes);
      g_input_stream_read_bytes_async(read->stream, 64 * 1024, G_PRIORITY_DEFAULT, nullptr,
                                      &on_body_chunk, read);
      return;
    }
    if (bytes) g_bytes_unref(bytes);
    if (error) {
      // The body cannot be read (the page gave up on the request): end it.
      if (read->runtime->find(read->window))
        webkit_uri_scheme_request_finish_error(read->request, error);
      g_error_free(error);
      g_object_unref(read->stream);
      g_object_unref(read->request);
      delete read;
      return;
    }
    if (size > 0) {
      // Too large: stop reading and let go of what was read. The shell
      // still sees the headers, to refuse the request (or drop it).
      read->too_large = true;
      std::string().swap(read->body);
    }
    read->runtime->dispatch_http(read);
  }

  void dispatch_http(BodyRead* read) {
    std::unique_ptr<BodyRead> owned(read);
    if (read->stream) g_object_unref(read->stream);
    Window* w = find(read->window);
    if (!w || !host()) {
      g_object_unref(read->request);
      return;
    }
    BridgeHttpRequest http;
    http.window = w->id;
    const char* method = webkit_uri_scheme_request_get_http_method(read->request);
    http.method = method ? method : "GET";
    http.url = webkit_uri_scheme_request_get_uri(read->request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(read->request)) {
      soup_message_headers_foreach(
          headers,
          [](const char* name, const char* value, gpointer list) {
            static_cast<std::vector<Header>*>(list)->emplace_back(name, value);
          },
          &http.headers);
    }
    http.body = std::move(read->body);
    http.body_too_large = read->too_large;
    auto pending = std::make_shared<PendingRequest>();
    pending->request = read->request;  // takes the reference
    w->pending.push_back(pending);
    const WindowId id = w->id;
    host()->on_bridge_http(std::move(http), [this, id, pending](BridgeHttpResponse response) {
      if (is_main_thread_impl()) return answer(id, pending, std::move(response));
      post_impl([this, id, pending, response = std::move(response)]() mutable {
        answer(id, pending, std::move(response));
      });
    });
  }

  void answer(WindowId id, const std::shared_ptr<PendingRequest>& pending,
              BridgeHttpResponse response) {
    if (!pending->request) return;  // answered already, or the web view is gone
    if (response.unanswered) {
      // The engine lets go of the request and its body; nothing goes on to
      // the network (the scheme is ours alone).
      finish_failed(pending->request, G_IO_ERROR_PERMISSION_DENIED, "The request was dropped.");
    } else {
      finish_with(pending->request, response);
    }
    pending->release();
    if (Window* w = find(id)) std::erase(w->pending, pending);
  }

  static void finish_with(WebKitURISchemeRequest* request, const BridgeHttpResponse& response) {
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* reply =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
      if (iequals(name, "Content-Type"))
        webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // --- The bridge: message channel ---
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data) {
    auto* w = static_cast<Window*>(data);
    GtkRuntime* rt = w->runtime;
    if (!rt->host()) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text =
        jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    BridgeMessage message;
    message.window = w->id;
    const char* uri = webkit_web_view_get_uri(w->view);
    message.origin_url = uri ? uri : "";
    message.body = text ? text : "";
    g_free(text);
    rt->host()->on_bridge_message(std::move(message));
  }

  void evaluate_script_impl(WindowId id, std::string script) override {
    if (Window* w = find(id))
      webkit_web_view_evaluate_javascript(w->view, script.c_str(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
  }

  // --- Loop ---
  int run_impl(std::function<void()> on_started) override {
    if (!toolkit_started()) {
      // Without a display there is no loop to run, but the shell still
      // starts: creating its windows then fails, and start-up ends through
      // the shell's own failure path instead of a silent exit.
      if (on_started) on_started();
      return quit_requested_ ? exit_code_ : 1;
    }
    if (quit_requested_) return exit_code_;
    struct Start {
      std::function<void()> fn;
    };
    // Ahead of everything else the loop has queued.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer p) -> gboolean {
          if (auto& fn = static_cast<Start*>(p)->fn) fn();
          return G_SOURCE_REMOVE;
        },
        new Start{std::move(on_started)}, [](gpointer p) { delete static_cast<Start*>(p); });
    gtk_main();
    return exit_code_;
  }

  void quit_impl(int exit_code) override {
    if (!is_main_thread_impl()) return post_impl([this, exit_code] { quit_impl(exit_code); });
    exit_code_ = exit_code;
    quit_requested_ = true;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  void post_impl(std::function<void()> task) override { loop_.tasks.post(std::move(task)); }

  bool is_main_thread_impl() const override { return std::this_thread::get_id() == main_thread_; }

  Result<WatchId> watch_readable_impl(int fd, std::function<void()> on_readable) override {
    return loop_.watches.watch(fd, std::move(on_readable));
  }
  void unwatch_impl(WatchId id) override { loop_.watches.unwatch(id); }

  // --- Window requests ---
  Result<void> request_impl(WindowId id, const WindowRequest& request) override {
    auto found = lookup(id);
    if (!found) return found.error();
    Window* w = *found;
    GtkWindow* win = w->window;
    const int scale = gtk_scale(win);
    using Kind = WindowRequest::Kind;
    switch (request.kind) {
      case Kind::close:
        post_event(id, WindowEvent{WindowEventKind::close_requested, {}, {}, false, 1.0});
        break;
      case Kind::destroy:
        destroy_window(w, true);
        break;
      case Kind::hide:
        gtk_widget_hide(GTK_WIDGET(win));
        break;
      case Kind::show:
        gtk_widget_show(GTK_WIDGET(win));
        break;
      case Kind::minimize:
        gtk_window_iconify(win);
        break;
      case Kind::unminimize:
        // Never shows a hidden window. The state event comes later; a focus
        // request right after this one is carried out all the same.
        gtk_window_deiconify(win);
        w->deiconify_requested = true;
        break;
      case Kind::maximize:
        send_pending_geometry(win);
        gtk_window_maximize(win);
        break;
      case Kind::unmaximize:
        gtk_window_unmaximize(win);
        break;
      case Kind::toggle_maximize:
        if (gtk_window_is_maximized(win)) {
          gtk_window_unmaximize(win);
        } else {
          gtk_window_maximize(win);
        }
        break;
      case Kind::start_dragging: {
        // A move drag from where the pointer is now, with button 1 (the page
        // asks while its button is down). The request travels through the
        // page and the shell: when the button is up already (a short click)
        // there is nothing to drag, and starting a move anyway would leave the
        // window manager moving the window until the next click, which would
        // swallow the second press of a double click.
        if (!gtk_widget_get_visible(GTK_WIDGET(win)))
          return make_error("A hidden window cannot be dragged.");
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
        GdkDevice* pointer = gdk_seat_get_pointer(
            gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(win))));
        if (!gdk || !pointer) return make_error("The window has no pointer to drag with.");
        GdkModifierType buttons{};
        gdk_device_get_state(pointer, gdk, nullptr, &buttons);
        if (!(buttons & GDK_BUTTON1_MASK)) break;
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(win, GDK_BUTTON_PRIMARY, x, y, w->last_press_time);
        break;
      }
      case Kind::set_focus:
        if (gtk_widget_get_visible(GTK_WIDGET(win)) && (!w->iconified || w->deiconify_requested))
          gtk_window_present_with_time(win, server_time(w));
        break;
      case Kind::set_position:
        gtk_window_move(win, to_gtk(request.position.x, scale), to_gtk(request.position.y, scale));
        break;
      case Kind::set_size:
        if (request.size.width == 0 || request.size.height == 0)
          return make_error("A window size must be positive.");
        gtk_window_resize(win, std::max(1, to_gtk(request.size.width, scale)),
                          std::max(1, to_gtk(request.size.height, scale)));
        break;
      case Kind::set_decorations:
        gtk_window_set_decorated(win, request.flag);
        update_edges(w);
        break;
      case Kind::set_fullscreen:
        send_pending_geometry(win);
        if (request.flag) {
          gtk_window_fullscreen(win);
        } else {
          gtk_window_unfullscreen(win);
        }
        break;
      case Kind::set_title:
        gtk_window_set_title(win, request.text.c_str());
        break;
    }
    return {};
  }

  // GTK sends a move or resize to the window manager at its next layout,
  // but a maximise or full-screen request at once. Sent first, those would
  // overtake an earlier move or resize, which the window manager would then
  // apply to the maximised window instead of the size it returns to. So the
  // pending geometry goes first.
  static void send_pending_geometry(GtkWindow* win) {
    if (gtk_widget_get_visible(GTK_WIDGET(win))) gtk_container_check_resize(GTK_CONTAINER(win));
  }

  // A current X server time stamp: window managers refuse focus requests
  // that carry none.
  static guint32 server_time(Window* w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window));
    if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
    return gtk_get_current_event_time();
  }

  // --- Window queries ---
 public:
  PhysicalPosition outer_position_of(Window* w) {
    const int scale = gtk_scale(w->window);
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window))) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      return PhysicalPosition{frame.x * scale, frame.y * scale};
    }
    int x = 0, y = 0;
    gtk_window_get_position(w->window, &x, &y);
    return PhysicalPosition{x * scale, y * scale};
  }

 private:
  Result<PhysicalSize> inner_size_impl(WindowId id) override {
    auto w = lookup(id);
    if (!w) return w.error();
    const int scale = gtk_scale((*w)->window);
    int width = 0, height = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET((*w)->window))) {
      width = gdk_window_get_width(gdk);
      height = gdk_window_get_height(gdk);
    } else {
      gtk_window_get_size((*w)->window, &width, &height);
    }
    return PhysicalSize{static_cast<std::uint32_t>(width * scale),
                        static_cast<std::uint32_t>(height * scale)};
  }

  Result<PhysicalPosition> outer_position_impl(WindowId id) override {
    auto w = lookup(id);
    if (!w) return w.error();
    return outer_position_of(*w);
  }

  Result<bool> is_maximized_impl(WindowId id) override {
    auto w = lookup(id);
    if (!w) return w.error();
    return gtk_window_is_maximized((*w)->window) != FALSE;
  }
  Result<bool> is_minimized_impl(WindowId id) override {
    auto w = lookup(id);
    if (!w) return w.error();
    return (*w)->iconified;
  }
  Result<bool> is_visible_impl(WindowId id) override {
    auto w = lookup(id);
    if (!w) return w.error();
    return gtk_widget_get_visible(GTK_WIDGET((*w)->window)) != FALSE;
  }
  Result<bool> is_decorated_impl(WindowId id) override {
    auto w = lookup(id);
    if (!w) return w.error();
    return gtk_window_get_decorated((*w)->window) != FALSE;
  }
  Result<bool> is_fullscreen_impl(WindowId id) override {
    auto w = lookup(id);
    if (!w) return w.error();
    return (*w)->fullscreen;
  }
  Result<double> scale_factor_impl(WindowId id) override {
    auto w = lookup(id);
    if (!w) return w.error();
    return static_cast<double>(gtk_scale((*w)->window));
  }

  std::vector<Monitor> monitors_impl() override {
    std::vector<Monitor> out;
    if (!toolkit_started()) return out;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = primary_monitor(display);
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      const int scale = std::max(1, gdk_monitor_get_scale_factor(m));
      GdkRectangle geometry, area;
      gdk_monitor_get_geometry(m, &geometry);
      gdk_monitor_get_workarea(m, &area);
      const char* model = gdk_monitor_get_model(m);
      out.push_back(Monitor{model ? model : "monitor " + std::to_string(i), scaled(geometry, scale),
                            scaled(area, scale), static_cast<double>(scale), m == primary});
    }
    return out;
  }

  // Whether GTK started (the display opened).
  bool toolkit_started() const { return display_ok_; }

  const std::thread::id main_thread_;
  glib::Loop& loop_;
  const bool display_ok_;
  const bool gpu_;
  bool quit_requested_ = false;
  int exit_code_ = 0;

  std::map<WindowId, std::unique_ptr<Window>> windows_;
  std::map<WebKitWebView*, WindowId> views_;
  WindowId next_window_ = 1;
  std::map<std::string, WebKitWebContext*> contexts_;  // by profile folder
  std::set<std::pair<WebKitWebContext*, std::string>> schemes_;
};

}  // namespace

}  // namespace kabuk::runtime

// The module's one entry (runtime_gtk_module.h): the loader calls it on the
// main thread when the toolkit is first needed.
kabuk::runtime::Runtime* kabuk_gtk_make_runtime(kabuk::runtime::gtk::WebContextHook hook,
                                                kabuk::runtime::glib::Loop& loop) {
  kabuk::runtime::gtk::g_web_context_hook = hook;
  return new kabuk::runtime::GtkRuntime(loop);
}
