// The Windows backend: frameless top-level windows hosting a WebView2 web
// view, the thread's message loop, and posting to it from other threads.
#include <windows.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "kabuk/runtime/runtime.h"
#include "kabuk/runtime/win32/com.h"
#include "kabuk/runtime/win32/system.h"
#include "kabuk/runtime/win32/webview_host.h"

namespace kabuk::runtime {

namespace {

using namespace win32;

// Class name under which every host window is registered; the window procedure for this class is
// window_proc.
constexpr wchar_t kWindowClass[] = L"KabukWindow";
// Class of the single message-only window that exists only to receive kRunTasks.
constexpr wchar_t kTaskClass[] = L"KabukTasks";
// The message in the WM_APP range that tells the task window to drain the queue posted by
// post_impl.
constexpr UINT kRunTasks = WM_APP + 1;

// Makes an icon of RGBA pixels (straight alpha), or null.
HICON make_icon(const IconPixels& pixels) {
  // The buffer must hold at least width × height × 4 bytes, and extra bytes are ignored. For
  // example, a 16 × 16 icon needs 1024 bytes. The product is taken in size_t, so large sizes do
  // not wrap in 32 bits.
  const std::uint32_t w = pixels.width, h = pixels.height;
  if (w == 0 || h == 0 || pixels.rgba.size() < std::size_t(w) * h * 4) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(w);
  header.bV5Height = -static_cast<LONG>(h);  // rows from the top
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  // With these bit fields, each 32-bit little-endian pixel is stored in memory as the bytes B, G,
  // R, A, which is why the copy below swaps red and blue.
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC dc = GetDC(nullptr);
  // The screen DC is needed only so the call can make the section. It is released straight away,
  // and bits receives the writable pixel memory.
  HBITMAP color = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  if (!color) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  // Copies every pixel and swaps the first and third bytes, keeping the alpha as given. For
  // example, RGBA (10, 20, 30, 255) is written as 30, 20, 10, 255.
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
    const std::uint8_t* p = &pixels.rgba[i * 4];
    out[i * 4 + 0] = p[2];
    out[i * 4 + 1] = p[1];
    out[i * 4 + 2] = p[0];
    out[i * 4 + 3] = p[3];
  }
  // The colour bitmap's alpha decides; the mask stays clear.
  std::vector<std::uint8_t> mask_bits(((w + 15) / 16) * 2 * h, 0);
  HBITMAP mask = CreateBitmap(static_cast<int>(w), static_cast<int>(h), 1, 1, mask_bits.data());
  // The fields are: an icon rather than a cursor, hotspot 0,0, then the mask and colour bitmaps.
  // The bitmaps are deleted below whether or not the icon was made.
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  if (mask) DeleteObject(mask);
  DeleteObject(color);
  return icon;
}

// Returns the monitor's work area. If GetMonitorInfoW fails, the zero-initialised info gives an
// empty rectangle.
RECT work_area_of(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(monitor, &info);
  return info.rcWork;
}

// Turns left/top/right/bottom into an origin and a size. The differences are cast to unsigned, so
// an inverted rectangle would wrap.
Rect rect_of(const RECT& r) {
  return Rect{
      {r.left, r.top},
      {static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)}};
}

// Only the kind is set; each caller fills in the field that goes with that kind.
WindowEvent event_of(WindowEventKind kind) {
  WindowEvent e;
  e.kind = kind;
  return e;
}

// The error every per-window query and request returns for an id that is not, or is no longer, in
// windows_.
Error no_window() { return make_error("There is no window with that id."); }

// Implements Runtime on the thread that constructs it. Each window's Window record is owned by
// windows_ and is also reachable from its HWND's user data. Work from other threads is queued and
// drained through the task window.
class Win32Runtime final : public Runtime {
 public:
  Win32Runtime();
  ~Win32Runtime() override;

 private:
  // Per-window state. window_proc finds it through GWLP_USERDATA, and it is freed during
  // WM_NCDESTROY.
  struct Window {
    Win32Runtime* runtime = nullptr;
    WindowId id = 0;
    HWND hwnd = nullptr;
    bool published = false;  // events reach the host only after creation
    // True means the system frame and caption are kept. False means handle() replaces the
    // non-client area with its own invisible frame.
    bool decorated = false;
    bool resizable = true;
    bool shadow = true;
    bool fullscreen = false;
    LONG_PTR saved_style = 0;  // before full screen
    // Filled on entering full screen and applied again on leaving it, together with saved_style.
    WINDOWPLACEMENT saved_placement{};
    // Limits in logical units, converted at the window's current DPI each time WM_GETMINMAXINFO
    // arrives.
    std::optional<double> min_width, min_height, max_width, max_height;
    // Owned brush for WM_ERASEBKGND; while it is null, the system window colour is used. It is
    // freed in WM_NCDESTROY.
    HBRUSH background = nullptr;
    // Owned icon, set for both icon sizes, destroyed in WM_NCDESTROY.
    HICON icon = nullptr;
    // Set only after WebViewHost::create succeeds; until then, messages that touch the web view
    // skip it.
    std::unique_ptr<WebViewHost> web;
  };

  Result<WindowId> create_window_impl(const WindowOptions& options) override;
  int run_impl(std::function<void()> on_started) override;
  void quit_impl(int exit_code) override;
  void post_impl(std::function<void()> task) override;
  // The main thread is the one that constructed the runtime, since it owns the task window and
  // every host window.
  bool is_main_thread_impl() const override { return GetCurrentThreadId() == main_thread_; }
  Result<void> request_impl(WindowId window, const WindowRequest& request) override;
  Result<PhysicalSize> inner_size_impl(WindowId window) override;
  Result<PhysicalPosition> outer_position_impl(WindowId window) override;
  Result<bool> is_maximized_impl(WindowId window) override;
  Result<bool> is_minimized_impl(WindowId window) override;
  Result<bool> is_visible_impl(WindowId window) override;
  Result<bool> is_decorated_impl(WindowId window) override;
  Result<bool> is_fullscreen_impl(WindowId window) override;
  Result<double> scale_factor_impl(WindowId window) override;
  std::vector<Monitor> monitors_impl() override;
  void evaluate_script_impl(WindowId window, std::string script) override;

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK task_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // Handles every message of a window from WM_NCCREATE up to, but not including, WM_NCDESTROY.
  LRESULT handle(Window& w, UINT message, WPARAM wparam, LPARAM lparam);
  void run_tasks();
  Window* find(WindowId id);
  void emit(const Window& w, const WindowEvent& event);
  void set_focus(Window& w);
  void set_fullscreen(Window& w, bool on);
  PhysicalSize outer_for(const Window& w, PhysicalSize inner);
  static RECT frame_of(const Window& w);
  static RECT visible_rect(const Window& w);
  static RECT page_bounds(const Window& w);

  DWORD main_thread_ = GetCurrentThreadId();
  // Remembers whether CoInitializeEx succeeded, so CoUninitialize is called only to balance a
  // successful call.
  bool com_initialized_ = false;
  HWND task_window_ = nullptr;
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  // True while a kRunTasks message is queued. It is read and written only under tasks_mutex_, so a
  // burst of posts costs one message.
  bool wake_pending_ = false;
  // Keyed by id. next_id_ starts at 1 and only grows, so an id is not handed out twice.
  std::map<WindowId, std::unique_ptr<Window>> windows_;
  WindowId next_id_ = 1;
  // One loader is shared by all windows, so the runtime's loader library is loaded at most once.
  Loader loader_;
};

Win32Runtime::Win32Runtime() {
  set_dpi_awareness();
  // The web view's objects live in this single-threaded apartment.
  com_initialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  HINSTANCE instance = GetModuleHandleW(nullptr);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  // IDC_ARROW is an integer resource id, hence the cast. The arrow becomes the class cursor for
  // the frame and the top strip.
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);

  WNDCLASSEXW tc{};
  tc.cbSize = sizeof tc;
  tc.lpfnWndProc = task_proc;
  tc.hInstance = instance;
  tc.lpszClassName = kTaskClass;
  RegisterClassExW(&tc);
  // A message-only window: its messages are dispatched by every loop of this
  // thread, modal move and size loops included (thread messages are not).
  task_window_ =
      CreateWindowExW(0, kTaskClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  // Lets task_proc reach the runtime. Until this line the user data is null, and task_proc then
  // runs nothing.
  SetWindowLongPtrW(task_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// Published is cleared first so that tearing down does not send destroyed events to the host. The
// handles are copied out because each DestroyWindow reaches WM_NCDESTROY, which erases that window
// from windows_ and would break a loop over the map.
Win32Runtime::~Win32Runtime() {
  std::vector<HWND> open;
  for (auto& [id, w] : windows_) {
    w->published = false;
    open.push_back(w->hwnd);
  }
  for (HWND hwnd : open) DestroyWindow(hwnd);
  if (task_window_) DestroyWindow(task_window_);
  if (com_initialized_) CoUninitialize();
}

// Any message other than kRunTasks gets default processing. The null check covers messages handled
// before the runtime pointer is stored.
LRESULT CALLBACK Win32Runtime::task_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTasks) {
    if (auto* self = reinterpret_cast<Win32Runtime*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      self->run_tasks();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// May be called from any thread. Only the first post after a drain sends a message. If
// PostMessageW fails, wake_pending_ stays false, so the next post tries again and the tasks wait
// in the queue meanwhile.
void Win32Runtime::post_impl(std::function<void()> task) {
  std::lock_guard lock(tasks_mutex_);
  tasks_.push_back(std::move(task));
  if (!wake_pending_) wake_pending_ = PostMessageW(task_window_, kRunTasks, 0, 0) != 0;
}

// The queue is swapped out and the wake flag cleared under the lock, and the tasks then run
// without it. A task that posts therefore does not deadlock: its task lands in a fresh queue with
// a fresh message and runs in a later pass, not in this batch.
void Win32Runtime::run_tasks() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(tasks_mutex_);
    batch.swap(tasks_);
    wake_pending_ = false;
  }
  for (auto& task : batch) task();
}

// on_started runs on this thread before the first message is read. GetMessageW returns 0 for
// WM_QUIT, whose wParam carries the PostQuitMessage code, and -1 on failure, which ends the loop
// with 1.
int Win32Runtime::run_impl(std::function<void()> on_started) {
  if (on_started) on_started();
  MSG msg;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got < 0) return 1;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// PostQuitMessage affects only the calling thread's queue, so a call from another thread is sent
// to the main thread as a task.
void Win32Runtime::quit_impl(int exit_code) {
  if (is_main_thread_impl())
    PostQuitMessage(exit_code);
  else
    post_impl([exit_code] { PostQuitMessage(exit_code); });
}

// Returns null for an unknown id, including a window already erased during WM_NCDESTROY.
Win32Runtime::Window* Win32Runtime::find(WindowId id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

// Events are dropped while the window is unpublished (during creation and in the destructor) or
// when no host is set.
void Win32Runtime::emit(const Window& w, const WindowEvent& event) {
  if (w.published && host()) host()->on_window_event(w.id, event);
}

// Turns a client size into a window size, using the window's current styles, decoration flag and
// DPI.
PhysicalSize Win32Runtime::outer_for(const Window& w, PhysicalSize inner) {
  return outer_size_for(
      inner, w.decorated, static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_STYLE)),
      static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_EXSTYLE)), dpi_for_window(w.hwnd));
}

// The frame a frameless window keeps; none for a decorated or full-screen one.
RECT Win32Runtime::frame_of(const Window& w) {
  // Both decorated and full-screen windows keep the system's non-client handling, so they report
  // no frame of their own.
  if (w.decorated || w.fullscreen) return RECT{0, 0, 0, 0};
  return frameless_frame(static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_STYLE)),
                         static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_EXSTYLE)),
                         dpi_for_window(w.hwnd));
}

// What the user sees as the window, on screen: a frameless window's frame is
// invisible, so its client area; otherwise the window's rectangle.
RECT Win32Runtime::visible_rect(const Window& w) {
  RECT r{};
  if (w.decorated || w.fullscreen) {
    GetWindowRect(w.hwnd, &r);
  } else {
    GetClientRect(w.hwnd, &r);
    MapWindowPoints(w.hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
  }
  return r;
}

// The web view's place in the client area: all of it, except the top resize
// strip of a frameless window that can be resized, while not maximised.
RECT Win32Runtime::page_bounds(const Window& w) {
  RECT client{};
  GetClientRect(w.hwnd, &client);
  // Moves the top edge down by the top of the resize band, but never past the bottom, so the
  // rectangle cannot invert. For example, a 600-high client with a band top of 8 gives the web
  // view 8..600. A maximised window cannot be resized, so it gets the full client area.
  if (!IsZoomed(w.hwnd)) client.top = std::min(client.bottom, resize_band(frame_of(w)).top);
  return client;
}

Result<WindowId> Win32Runtime::create_window_impl(const WindowOptions& options) {
  // A missing runtime ends here, before any folder or window is made.
  if (auto entry = loader_.entry(); !entry) return entry.error();
  std::error_code ec;
  // Errors land in ec instead of throwing. The check below decides, and the message carries
  // whatever error ec last holds.
  std::filesystem::create_directories(options.data_directory, ec);
  // An empty path is rejected outright, before the directory test.
  if (options.data_directory.empty() || !std::filesystem::is_directory(options.data_directory, ec))
    return make_error("The web view's profile folder \"" + options.data_directory.string() +
                      "\" cannot be created" + (ec ? ": " + ec.message() : std::string()) + ".");

  auto owned = std::make_unique<Window>();
  Window& w = *owned;
  w.runtime = this;
  w.id = next_id_++;
  w.decorated = options.decorations;
  w.resizable = options.resizable;
  w.shadow = options.shadow;
  w.min_width = options.min_width;
  w.min_height = options.min_height;
  w.max_width = options.max_width;
  w.max_height = options.max_height;

  // Size and position at the DPI of the monitor the window opens on.
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  HMONITOR monitor = primary;
  // The requested point is used as given to choose the monitor, and only when both coordinates are
  // set and centring is off. Otherwise the primary monitor is used.
  if (options.x && options.y && !options.center)
    monitor = MonitorFromPoint(POINT{static_cast<LONG>(*options.x), static_cast<LONG>(*options.y)},
                               MONITOR_DEFAULTTOPRIMARY);
  const unsigned dpi = dpi_for_monitor(monitor);
  const double scale = scale_of(dpi);
  const DWORD style = window_style(options.resizable, options.maximizable, options.minimizable);
  DWORD ex_style = WS_EX_APPWINDOW;
  // skip_taskbar replaces WS_EX_APPWINDOW instead of adding to it, so the two flags never appear
  // together.
  if (options.skip_taskbar) ex_style = WS_EX_TOOLWINDOW;
  if (options.always_on_top) ex_style |= WS_EX_TOPMOST;
  const PhysicalSize inner{to_physical(options.width, scale), to_physical(options.height, scale)};
  const PhysicalSize outer = outer_size_for(inner, w.decorated, style, ex_style, dpi);
  // Positions are those of what the user sees: without decorations the
  // client area, which the invisible frame surrounds.
  const RECT frame = w.decorated ? RECT{0, 0, 0, 0} : frameless_frame(style, ex_style, dpi);
  // CW_USEDEFAULT lets the system place the window when neither centring nor both coordinates are
  // given.
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  // Centring always uses the primary monitor's work area. It centres what the user sees: the outer
  // size when decorated, the client size when frameless.
  if (options.center) {
    const PhysicalPosition p =
        center_in(rect_of(work_area_of(primary)), w.decorated ? outer : inner);
    x = p.x - frame.left;
    y = p.y - frame.top;
  } else if (options.x && options.y) {
    // The invisible frame is subtracted so that the client area lands on the requested point. For
    // example, with frame.left 8 and a physical x of 100, the window's left edge is placed at 92.
    x = static_cast<int>(to_physical(*options.x, scale)) - frame.left;
    y = static_cast<int>(to_physical(*options.y, scale)) - frame.top;
  }

  if (options.background_color) {
    const Rgba c = *options.background_color;
    // Alpha is ignored; only the colour channels reach the brush.
    w.background = CreateSolidBrush(RGB(c.r, c.g, c.b));
  }
  const std::wstring title = widen(options.title);
  // &w is passed as the creation parameter, so window_proc binds the record at WM_NCCREATE.
  // Messages sent during creation then reach handle(), while the window is not yet in windows_ and
  // emits nothing.
  HWND hwnd = CreateWindowExW(ex_style, kWindowClass, title.c_str(), style, x, y,
                              static_cast<int>(outer.width), static_cast<int>(outer.height),
                              nullptr, nullptr, GetModuleHandleW(nullptr), &w);
  // The brush is freed here because the record was never registered. The unique_ptr in owned frees
  // the Window itself.
  if (!hwnd) {
    if (w.background) DeleteObject(w.background);
    return make_error("The window could not be created (error " + std::to_string(GetLastError()) +
                      ").");
  }
  // Ownership moves into the map. w stays valid because the Window lives on the heap.
  windows_.emplace(w.id, std::move(owned));
  // Windows and DWM take up the frame of the window procedure's
  // WM_NCCALCSIZE: the invisible borders, no caption.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Only a frameless window that asked for a shadow gets keep_frame_shadow.
  if (!w.decorated && w.shadow) keep_frame_shadow(hwnd);
  if (options.icon) {
    // If make_icon returns null, no icon is set and the window keeps the class default. The same
    // handle serves both sizes.
    w.icon = make_icon(*options.icon);
    if (w.icon) {
      SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(w.icon));
      SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(w.icon));
    }
  }

  // The callbacks capture the id rather than the Window, since the window can be destroyed before
  // they run.
  const WindowId id = w.id;
  WebViewEvents events;
  // Stamps the request with this window's id. With no host the request is dropped and the
  // responder is never called.
  events.on_http = [this, id](BridgeHttpRequest request, BridgeResponder respond) {
    request.window = id;
    if (!host()) return;
    // Answers on the main thread whoever calls the responder.
    host()->on_bridge_http(std::move(request),
                           [this, respond = std::move(respond)](BridgeHttpResponse response) {
                             // The posted task copies respond and takes the response by move. It
                             // is marked mutable so that the response can be moved into respond.
                             if (is_main_thread_impl())
                               respond(std::move(response));
                             else
                               post_impl([respond, response = std::move(response)]() mutable {
                                 respond(std::move(response));
                               });
                           });
  };
  // Same stamping as on_http; a message that arrives with no host is dropped.
  events.on_message = [this, id](BridgeMessage message) {
    message.window = id;
    if (host()) host()->on_bridge_message(std::move(message));
  };
  // Creation may dispatch messages while it waits, and those can destroy hwnd. If creation fails,
  // DestroyWindow reaches WM_NCDESTROY, which erases the entry; since the window was never
  // published, the host hears nothing.
  auto web = WebViewHost::create(loader_, hwnd, page_bounds(w), options, std::move(events));
  if (!web) {
    DestroyWindow(hwnd);
    return web.error();
  }
  // Looked up again by id because w may have been freed while the web view started.
  Window* created = find(id);
  if (!created) return make_error("The window was closed while its web view started.");
  created->web = std::move(web.value());
  // Published only once the web view is attached; from here on, events reach the host.
  created->published = true;

  // Full screen is applied before the window is first shown, so it never appears at its normal
  // size first.
  if (options.fullscreen) set_fullscreen(*created, true);
  if (options.visible) {
    // Maximised wins over focus. Without focus, SW_SHOWNOACTIVATE shows the window without taking
    // activation.
    const int show = options.maximized ? SW_SHOWMAXIMIZED
                     : options.focus   ? SW_SHOWNORMAL
                                       : SW_SHOWNOACTIVATE;
    ShowWindow(hwnd, show);
    if (options.focus) set_focus(*created);
  } else if (options.maximized) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(hwnd, &placement);
    placement.showCmd = SW_HIDE;
    placement.flags |= WPF_RESTORETOMAXIMIZED;
    SetWindowPlacement(hwnd, &placement);
  }
  return id;
}

// WM_NCCREATE is the first message that carries the creation parameter. Messages before it, such
// as WM_GETMINMAXINFO, find null user data and get default processing.
LRESULT CALLBACK Win32Runtime::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* w = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    w = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    w->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
  }
  if (!w) return DefWindowProcW(hwnd, message, wparam, lparam);
  // The window's last message. Default processing runs first, then the user data is cleared so
  // that any later message gets default handling. The record is taken out of the map only if the
  // map holds this very object; it does not yet while CreateWindowExW is still running.
  if (message == WM_NCDESTROY) {
    Win32Runtime* self = w->runtime;
    const LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    std::unique_ptr<Window> gone;
    if (auto it = self->windows_.find(w->id); it != self->windows_.end() && it->second.get() == w) {
      gone = std::move(it->second);
      self->windows_.erase(it);
    }
    // Copied before gone.reset(), which frees w. The host is told only after the record is gone,
    // so find(id) already returns null in its handler.
    const bool published = w->published;
    const WindowId id = w->id;
    if (w->icon) DestroyIcon(std::exchange(w->icon, nullptr));
    if (w->background) DeleteObject(std::exchange(w->background, nullptr));
    gone.reset();
    if (published && self->host())
      self->host()->on_window_event(id, event_of(WindowEventKind::destroyed));
    return result;
  }
  // Every other message goes to the instance handler.
  return w->runtime->handle(*w, message, wparam, lparam);
}

LRESULT Win32Runtime::handle(Window& w, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = w.hwnd;
  // A full-screen window counts as not frameless, so it gets the default non-client handling of
  // its popup style.
  const bool frameless = !w.decorated && !w.fullscreen;
  switch (message) {
    // When wparam is nonzero, the proposed rectangle is rgrc[0] of NCCALCSIZE_PARAMS; otherwise
    // lparam is a plain RECT. The top is left unchanged, which removes the caption. For example,
    // with a frame of 8 on the left, right and bottom, a window spanning 0..1000 gets a client
    // area of 8..992 that starts at the window's top.
    case WM_NCCALCSIZE:
      if (frameless) {
        // The client area is the window less its frame's left, right and
        // bottom borders. A maximised window, which Windows places with its
        // frame beyond the monitor's edges, keeps its client area on the work
        // area and off the edges where an auto-hide bar waits.
        RECT& r = wparam ? reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0]
                         : *reinterpret_cast<RECT*>(lparam);
        if (IsZoomed(hwnd)) {
          HMONITOR monitor = MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
          MONITORINFO info{};
          info.cbSize = sizeof info;
          // If the monitor cannot be read, the proposed rectangle is used unchanged as the client
          // area.
          if (GetMonitorInfoW(monitor, &info))
            r = maximized_client(r, info.rcWork, info.rcMonitor, auto_hide_edges(monitor));
        } else {
          const RECT f = frame_of(w);
          r.left += f.left;
          r.right = std::max(r.left, r.right - f.right);
          r.bottom = std::max(r.top, r.bottom - f.bottom);
        }
        return 0;
      }
      break;
    case WM_NCHITTEST:
      if (frameless) {
        // Only the frame and the top strip reach here: the web view's window
        // covers the rest and answers its own hit tests.
        if (!w.resizable || IsZoomed(hwnd)) return HTCLIENT;
        RECT r;
        GetWindowRect(hwnd, &r);
        // lparam holds signed 16-bit screen coordinates, negative on monitors left of or above the
        // primary, hence the short casts. They are then made relative to the window.
        const POINT p{static_cast<short>(LOWORD(lparam)) - r.left,
                      static_cast<short>(HIWORD(lparam)) - r.top};
        return frameless_hit_test(p, SIZE{r.right - r.left, r.bottom - r.top},
                                  resize_band(frame_of(w)));
      }
      break;
    case WM_NCACTIVATE:
      // Keeps Windows from painting a caption into a window without one.
      if (frameless) return DefWindowProcW(hwnd, message, wparam, -1);
      break;
    // Converts the logical limits to window sizes. When only one axis of a pair is limited, the 0
    // used for the other axis is computed but its result discarded, and the system value for that
    // axis is left alone.
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const double scale = scale_of(dpi_for_window(hwnd));
      auto track = [&](const std::optional<double>& lw, const std::optional<double>& lh,
                       POINT& out) {
        if (!lw && !lh) return;
        const PhysicalSize outer = outer_for(
            w, PhysicalSize{lw ? to_physical(*lw, scale) : 0u, lh ? to_physical(*lh, scale) : 0u});
        if (lw) out.x = static_cast<LONG>(outer.width);
        if (lh) out.y = static_cast<LONG>(outer.height);
      };
      track(w.min_width, w.min_height, info->ptMinTrackSize);
      track(w.max_width, w.max_height, info->ptMaxTrackSize);
      return 0;
    }
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd, &r);
      auto* dc = reinterpret_cast<HDC>(wparam);
      // The whole client area is filled with the window's brush or the system window colour before
      // the web view paints. Returning 1 tells Windows the background is erased.
      FillRect(dc, &r, w.background ? w.background : GetSysColorBrush(COLOR_WINDOW));
      // The row of DWM frame that keeps the shadow (keep_frame_shadow) shows
      // DWM's top border line where it is left black.
      if (frameless && w.shadow && frame_composed()) {
        // Narrows the fill to the top row of one pixel.
        r.bottom = std::min(r.bottom, r.top + 1);
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      }
      return 1;
    }
    // The web view follows the page bounds and is hidden while minimised. The client origin is
    // 0,0, so right and bottom are the width and height reported to the host.
    case WM_SIZE: {
      RECT client;
      GetClientRect(hwnd, &client);
      if (w.web) {
        w.web->set_bounds(page_bounds(w));
        w.web->set_visible(wparam != SIZE_MINIMIZED);
      }
      WindowEvent e = event_of(WindowEventKind::resized);
      e.size = {static_cast<std::uint32_t>(client.right),
                static_cast<std::uint32_t>(client.bottom)};
      emit(w, e);
      return 0;
    }
    case WM_MOVE: {
      if (w.web) w.web->notify_moved();
      // Reports the top-left of what the user sees, the same measure outer_position_impl returns
      // and set_position accepts.
      const RECT r = visible_rect(w);
      WindowEvent e = event_of(WindowEventKind::moved);
      e.position = {r.left, r.top};
      emit(w, e);
      return 0;
    }
    case WM_ACTIVATE: {
      // LOWORD is compared because the high word carries the minimised flag. Activation also hands
      // keyboard focus to the web view.
      const bool active = LOWORD(wparam) != WA_INACTIVE;
      if (active && w.web) w.web->focus();
      WindowEvent e = event_of(WindowEventKind::focus_changed);
      e.focused = active;
      emit(w, e);
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // Adopts the rectangle Windows suggests for the new DPI. The high word of wparam is the new
      // vertical DPI, which gives the reported scale.
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      WindowEvent e = event_of(WindowEventKind::scale_changed);
      e.scale_factor = scale_of(HIWORD(wparam));
      emit(w, e);
      return 0;
    }
    case WM_CLOSE:
      // Only a request: the shell decides whether to destroy the window.
      emit(w, event_of(WindowEventKind::close_requested));
      return 0;
    case WM_DESTROY:
      // The web view is closed while the HWND still exists. The Window record is freed later, at
      // WM_NCDESTROY.
      if (w.web) w.web->close();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void Win32Runtime::set_focus(Window& w) {
  HWND hwnd = w.hwnd;
  // Nothing is done for a hidden or minimised window, or one that is already in the foreground.
  if (!IsWindowVisible(hwnd) || IsIconic(hwnd) || GetForegroundWindow() == hwnd) return;
  if (SetForegroundWindow(hwnd)) return;
  // Windows lets a process take the foreground right after keyboard input;
  // a synthetic press and release of the left Alt key counts as such.
  INPUT keys[2]{};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = VK_LMENU;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  // The press and release go into the system input stream before the second foreground attempt.
  SendInput(2, keys, sizeof(INPUT));
  SetForegroundWindow(hwnd);
}

void Win32Runtime::set_fullscreen(Window& w, bool on) {
  HWND hwnd = w.hwnd;
  // Repeating the current state is a no-op, so the saved style and placement are never overwritten
  // with full-screen values.
  if (on == w.fullscreen) return;
  if (on) {
    w.saved_style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    w.saved_placement.length = sizeof w.saved_placement;
    GetWindowPlacement(hwnd, &w.saved_placement);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
    // The flag is set before SetWindowPos, because SWP_FRAMECHANGED sends WM_NCCALCSIZE, which
    // must already see the window as full screen. The window covers the monitor's full rectangle,
    // not its work area.
    w.fullscreen = true;
    SetWindowLongPtrW(hwnd, GWL_STYLE, (w.saved_style & ~LONG_PTR(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
    const RECT& m = info.rcMonitor;
    SetWindowPos(hwnd, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                 SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  } else {
    // Cleared first for the same reason. The saved placement then restores position, size and show
    // state, and SWP_FRAMECHANGED recomputes the frame for the restored style.
    w.fullscreen = false;
    SetWindowLongPtrW(hwnd, GWL_STYLE, w.saved_style);
    SetWindowPlacement(hwnd, &w.saved_placement);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
  }
}

Result<void> Win32Runtime::request_impl(WindowId id, const WindowRequest& r) {
  Window* w = find(id);
  if (!w) return no_window();
  HWND hwnd = w->hwnd;
  using K = WindowRequest::Kind;
  switch (r.kind) {
    case K::close:
      // Sent synchronously, this only raises close_requested; the window stays open.
      SendMessageW(hwnd, WM_CLOSE, 0, 0);
      break;
    case K::destroy:
      // Runs WM_DESTROY and WM_NCDESTROY, which free *w, so nothing after the switch uses it.
      DestroyWindow(hwnd);
      break;
    case K::hide:
      ShowWindow(hwnd, SW_HIDE);
      break;
    case K::show:
      // A minimised window is shown minimised, without activation.
      ShowWindow(hwnd, IsIconic(hwnd) ? SW_SHOWMINNOACTIVE : SW_SHOW);
      break;
    case K::minimize:
      ShowWindow(hwnd, SW_MINIMIZE);
      break;
    case K::unminimize:
      // A hidden window stays hidden.
      if (IsIconic(hwnd) && IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_RESTORE);
      break;
    case K::maximize:
      ShowWindow(hwnd, SW_MAXIMIZE);
      break;
    case K::unmaximize:
      if (IsZoomed(hwnd)) ShowWindow(hwnd, SW_RESTORE);
      break;
    case K::toggle_maximize:
      ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
      break;
    case K::start_dragging: {
      // Hands the pointer to the system's move loop, as a press on a caption.
      POINT p;
      GetCursorPos(&p);
      // Releases any mouse capture. The press is posted rather than sent, so the move loop starts
      // from the message loop, with screen coordinates as WM_NCLBUTTONDOWN expects.
      ReleaseCapture();
      PostMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
      break;
    }
    case K::set_focus:
      set_focus(*w);
      break;
    case K::set_position: {
      // The position is that of what the user sees, so the invisible frame is subtracted. For
      // example, x = 100 with frame.left 8 moves the window to 92.
      const RECT frame = frame_of(*w);
      SetWindowPos(hwnd, nullptr, r.position.x - frame.left, r.position.y - frame.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    case K::set_size: {
      // The requested size is the client size and is turned into the window size before applying.
      const PhysicalSize outer = outer_for(*w, r.size);
      SetWindowPos(hwnd, nullptr, 0, 0, static_cast<int>(outer.width),
                   static_cast<int>(outer.height), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    case K::set_decorations:
      if (w->decorated != r.flag) {
        w->decorated = r.flag;
        // Changing the flag alone does not change the frame. SWP_FRAMECHANGED makes WM_NCCALCSIZE
        // run again under the new flag.
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (!r.flag && w->shadow) keep_frame_shadow(hwnd);
      }
      break;
    case K::set_fullscreen:
      set_fullscreen(*w, r.flag);
      break;
    case K::set_title:
      // The text is widened to UTF-16, and a failed SetWindowTextW is reported as an error.
      if (!SetWindowTextW(hwnd, widen(r.text).c_str()))
        return make_error("The window title could not be set.");
      break;
  }
  return {};
}

Result<PhysicalSize> Win32Runtime::inner_size_impl(WindowId id) {
  Window* w = find(id);
  if (!w) return no_window();
  RECT r;
  // A client rectangle always starts at 0,0, so its right and bottom edges are the size.
  if (!GetClientRect(w->hwnd, &r)) return make_error("The window's client area cannot be read.");
  return PhysicalSize{static_cast<std::uint32_t>(r.right - r.left),
                      static_cast<std::uint32_t>(r.bottom - r.top)};
}

Result<PhysicalPosition> Win32Runtime::outer_position_impl(WindowId id) {
  Window* w = find(id);
  if (!w) return no_window();
  // Only the handle's validity is checked; the position then comes from visible_rect.
  if (!IsWindow(w->hwnd)) return make_error("The window's position cannot be read.");
  const RECT r = visible_rect(*w);
  return PhysicalPosition{r.left, r.top};
}

Result<bool> Win32Runtime::is_maximized_impl(WindowId id) {
  // Each query below returns no_window for an unknown id and reads live window state otherwise.
  if (Window* w = find(id)) return IsZoomed(w->hwnd) != FALSE;
  return no_window();
}
Result<bool> Win32Runtime::is_minimized_impl(WindowId id) {
  if (Window* w = find(id)) return IsIconic(w->hwnd) != FALSE;
  return no_window();
}
Result<bool> Win32Runtime::is_visible_impl(WindowId id) {
  if (Window* w = find(id)) return IsWindowVisible(w->hwnd) != FALSE;
  return no_window();
}
Result<bool> Win32Runtime::is_decorated_impl(WindowId id) {
  // Reads the runtime's own flag, since a frameless window keeps its system styles.
  if (Window* w = find(id)) return w->decorated;
  return no_window();
}
Result<bool> Win32Runtime::is_fullscreen_impl(WindowId id) {
  if (Window* w = find(id)) return w->fullscreen;
  return no_window();
}
Result<double> Win32Runtime::scale_factor_impl(WindowId id) {
  if (Window* w = find(id)) return scale_of(dpi_for_window(w->hwnd));
  return no_window();
}

std::vector<Monitor> Win32Runtime::monitors_impl() {
  std::vector<Monitor> out;
  // The callback captures nothing, so it converts to a plain function pointer. The output vector
  // travels through LPARAM.
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        MONITORINFOEXW info{};
        info.cbSize = sizeof info;
        // A monitor whose info cannot be read is skipped. Returning TRUE continues the enumeration
        // in both cases.
        if (!GetMonitorInfoW(monitor, &info)) return TRUE;
        Monitor m;
        m.name = narrow(info.szDevice);
        m.bounds = rect_of(info.rcMonitor);
        m.work_area = rect_of(info.rcWork);
        m.scale_factor = scale_of(dpi_for_monitor(monitor));
        m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
        reinterpret_cast<std::vector<Monitor>*>(data)->push_back(std::move(m));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

void Win32Runtime::evaluate_script_impl(WindowId id, std::string script) {
  // The script is silently dropped for an unknown window or one whose web view is not attached
  // yet.
  if (Window* w = find(id); w && w->web) w->web->evaluate(script);
}

}  // namespace

// The runtime must be created on the thread that will call run, since construction fixes the main
// thread.
std::unique_ptr<Runtime> make_platform_runtime() { return std::make_unique<Win32Runtime>(); }

}  // namespace kabuk::runtime
