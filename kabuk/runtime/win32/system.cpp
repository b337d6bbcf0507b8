/*
 * Windows helpers for DPI and window frames. Optional system functions are looked up by name once,
 * and each caller falls back to an older call when one is missing. The frame helpers measure the
 * system frame around a client area and derive the smaller frame of an undecorated window. They
 * hit-test the pointer against its resize band and trim a maximised client rectangle next to
 * auto-hide task bars.
 */
#include "kabuk/runtime/win32/system.h"

#include <dwmapi.h>
#include <shellapi.h>
#include <shellscalingapi.h>

namespace kabuk::runtime::win32 {

namespace {

// Uses the module if it is already loaded, otherwise loads it from the system directory only.
// Returns null when the module or the export is missing; the cast through void* turns the FARPROC
// into the typed pointer.
template <class F>
F bind(const wchar_t* module, const char* name) {
  HMODULE m = GetModuleHandleW(module);
  if (!m) m = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

// Bound once, on first use.
struct Bound {
  // Any member may be null; every caller checks it before calling.
  BOOL(WINAPI* set_context)
  (HANDLE) = bind<decltype(set_context)>(L"user32.dll", "SetProcessDpiAwarenessContext");
  HRESULT(WINAPI* set_awareness)
  (int) = bind<decltype(set_awareness)>(L"shcore.dll", "SetProcessDpiAwareness");
  BOOL(WINAPI* set_aware)() = bind<decltype(set_aware)>(L"user32.dll", "SetProcessDPIAware");
  UINT(WINAPI* window_dpi)(HWND) = bind<decltype(window_dpi)>(L"user32.dll", "GetDpiForWindow");
  HRESULT(WINAPI* monitor_dpi)
  (HMONITOR, int, UINT*, UINT*) = bind<decltype(monitor_dpi)>(L"shcore.dll", "GetDpiForMonitor");
  BOOL(WINAPI* adjust_for_dpi)
  (RECT*, DWORD, BOOL, DWORD, UINT) = bind<decltype(adjust_for_dpi)>(L"user32.dll",
                                                                     "AdjustWindowRectExForDpi");
  HRESULT(WINAPI* extend_frame)
  (HWND, const MARGINS*) = bind<decltype(extend_frame)>(L"dwmapi.dll",
                                                        "DwmExtendFrameIntoClientArea");
  HRESULT(WINAPI* composition_enabled)
  (BOOL*) = bind<decltype(composition_enabled)>(L"dwmapi.dll", "DwmIsCompositionEnabled");
};

// A function-local static, built on the first call, with initialisation that C++ makes
// thread-safe.
const Bound& bound() {
  static const Bound b;
  return b;
}

// Horizontal DPI of the screen device context, or kBaseDpi when there is no context or it reports
// nothing.
unsigned system_dpi() {
  HDC dc = GetDC(nullptr);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<unsigned>(dpi) : kBaseDpi;
}

}  // namespace

// Tries the strongest awareness first: the per-monitor v2 context, then per-monitor, then the
// shcore call, then the legacy system-aware call. Each step runs only if the earlier one is
// missing or failed.
void set_dpi_awareness() {
  const Bound& b = bound();
  const auto per_monitor_v2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
  const auto per_monitor = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));
  if (b.set_context && (b.set_context(per_monitor_v2) || b.set_context(per_monitor))) return;
  if (b.set_awareness && SUCCEEDED(b.set_awareness(2 /* PROCESS_PER_MONITOR_DPI_AWARE */))) return;
  if (b.set_aware) b.set_aware();
}

unsigned dpi_for_window(HWND window) {
  if (auto f = bound().window_dpi) {
    // A result of 0 counts as failure and falls through to the window's nearest monitor.
    if (const UINT dpi = f(window); dpi > 0) return dpi;
  }
  return dpi_for_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

unsigned dpi_for_monitor(HMONITOR monitor) {
  if (auto f = bound().monitor_dpi; f && monitor) {
    UINT x = 0, y = 0;
    if (SUCCEEDED(f(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x > 0) return x;
  }
  // If GetDpiForMonitor exists but failed or got no monitor, the answer is kBaseDpi. Only when the
  // function is absent is the system DPI asked.
  return bound().monitor_dpi ? kBaseDpi : system_dpi();
}

void keep_frame_shadow(HWND window) {
  if (auto f = bound().extend_frame) {
    // MARGINS order is left, right, top, bottom, so the frame extends one pixel at the top.
    const MARGINS margins{0, 0, 1, 0};
    f(window, &margins);
  }
}

bool frame_composed() {
  BOOL on = FALSE;
  auto f = bound().composition_enabled;
  // False when the function is missing, the call fails or composition is off.
  return f && SUCCEEDED(f(&on)) && on;
}

DWORD window_style(bool resizable, bool maximizable, bool minimizable) {
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (resizable) style |= WS_THICKFRAME;
  if (maximizable) style |= WS_MAXIMIZEBOX;
  if (minimizable) style |= WS_MINIMIZEBOX;
  return style;
}

namespace {

// The system frame around an empty client rectangle.
RECT system_frame(DWORD style, DWORD ex_style, unsigned dpi) {
  RECT r{0, 0, 0, 0};
  const Bound& b = bound();
  // Both calls grow the empty rectangle outward, so left and top come back negative. The
  // DPI-unaware call is used when the DPI one is missing or fails.
  if (!(b.adjust_for_dpi && b.adjust_for_dpi(&r, style, FALSE, ex_style, dpi)))
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
  // Negated into positive thicknesses per side, e.g. {-8,-31,8,8} becomes {8,31,8,8}.
  return RECT{-r.left, -r.top, r.right, r.bottom};
}

}  // namespace

RECT frameless_frame(DWORD style, DWORD ex_style, unsigned dpi) {
  // Without a resize border an undecorated window has no frame at all. With one, it keeps the side
  // and bottom borders and drops the top with the caption.
  if (!(style & WS_THICKFRAME)) return RECT{0, 0, 0, 0};
  RECT frame = system_frame(style, ex_style, dpi);
  frame.top = 0;
  return frame;
}

PhysicalSize outer_size_for(PhysicalSize inner, bool decorated, DWORD style, DWORD ex_style,
                            unsigned dpi) {
  // Example: inner 800×600 with frame {8,31,8,8} gives 816×639; undecorated, {8,0,8,8} gives
  // 816×608.
  const RECT f =
      decorated ? system_frame(style, ex_style, dpi) : frameless_frame(style, ex_style, dpi);
  return PhysicalSize{inner.width + static_cast<std::uint32_t>(f.left + f.right),
                      inner.height + static_cast<std::uint32_t>(f.top + f.bottom)};
}

RECT resize_band(const RECT& frame) {
  // The top band borrows the bottom thickness, since the frameless frame's top is 0, e.g.
  // {8,0,8,8} becomes {8,8,8,8}.
  return RECT{frame.left, frame.bottom, frame.right, frame.bottom};
}

LRESULT frameless_hit_test(POINT p, SIZE window, const RECT& band) {
  // p is relative to the window's top-left. With band 8 and width 816, x 3 is left and x 810 is
  // right (810 >= 808).
  const bool left = p.x < band.left, right = p.x >= window.cx - band.right;
  const bool top = p.y < band.top, bottom = p.y >= window.cy - band.bottom;
  // Corners are tested before edges, so a point in both bands reports the diagonal resize.
  if (top && left) return HTTOPLEFT;
  if (top && right) return HTTOPRIGHT;
  if (bottom && left) return HTBOTTOMLEFT;
  if (bottom && right) return HTBOTTOMRIGHT;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  return HTCLIENT;
}

unsigned auto_hide_edges(HMONITOR monitor) {
  APPBARDATA state{};
  state.cbSize = sizeof state;
  // Returns 0 when no bar auto-hides or the monitor cannot be read. Otherwise bit (1 << edge) is
  // set for each edge with an auto-hide bar on this monitor.
  if (!(SHAppBarMessage(ABM_GETSTATE, &state) & ABS_AUTOHIDE)) return 0;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return 0;
  unsigned edges = 0;
  for (UINT edge : {ABE_LEFT, ABE_TOP, ABE_RIGHT, ABE_BOTTOM}) {
    APPBARDATA query{};
    query.cbSize = sizeof query;
    query.uEdge = edge;
    query.rc = info.rcMonitor;
    // Per monitor since Windows 8; the older question knows only the bars of
    // the primary monitor.
    auto bar = reinterpret_cast<HWND>(SHAppBarMessage(ABM_GETAUTOHIDEBAREX, &query));
    if (!bar) {
      bar = reinterpret_cast<HWND>(SHAppBarMessage(ABM_GETAUTOHIDEBAR, &query));
      // The older answer is kept only if that bar lies on this monitor.
      if (bar && MonitorFromWindow(bar, MONITOR_DEFAULTTONULL) != monitor) bar = nullptr;
    }
    if (bar) edges |= 1u << edge;
  }
  return edges;
}

RECT maximized_client(const RECT& window, const RECT& work, const RECT& monitor,
                      unsigned auto_hide_edges) {
  RECT client;
  // The client is the window clipped to the work area, or the whole work area when they do not
  // overlap.
  if (!IntersectRect(&client, &window, &work)) client = work;
  auto on = [&](UINT edge) { return (auto_hide_edges & (1u << edge)) != 0; };
  // On each edge with an auto-hide bar, a client reaching the monitor edge is pulled in one pixel,
  // e.g. bottom 1080 becomes 1079, leaving that row uncovered.
  if (on(ABE_LEFT) && client.left <= monitor.left) client.left = monitor.left + 1;
  if (on(ABE_TOP) && client.top <= monitor.top) client.top = monitor.top + 1;
  if (on(ABE_RIGHT) && client.right >= monitor.right) client.right = monitor.right - 1;
  if (on(ABE_BOTTOM) && client.bottom >= monitor.bottom) client.bottom = monitor.bottom - 1;
  return client;
}

}  // namespace kabuk::runtime::win32
