#include "kabuk/runtime/win32/system.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

namespace kabuk::runtime::win32 {

namespace {

template <class F>
F bind(const wchar_t* module, const char* name) {
  HMODULE m = GetModuleHandleW(module);
  if (!m) m = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

// Bound once, on first use.
struct Bound {
  BOOL(WINAPI* set_context)
  (HANDLE) = bind<decltype(set_context)>(L"user32.dll", "SetProcessDpiAwarenessContext");
  HRESULT(WINAPI* set_awareness)
  (int) = bind<decltype(set_awareness)>(L"shcore.dll", "SetProcessDpiAwareness");
  BOOL(WINAPI* set_aware)() = bind<decltype(set_aware)>(L"user32.dll", "SetProcessDPIAware");
  UINT(WINAPI* window_dpi)(HWND) = bind<decltype(window_dpi)>(L"user32.dll", "GetDpiForWindow");
  HRESULT(WINAPI* monitor_dpi)
  (HMONITOR, int, UINT*, UINT*) = bind<decltype(monitor_dpi)>(L"shcore.dll", "GetDpiForMonitor");
  int(WINAPI* metric_for_dpi)(int, UINT) = bind<decltype(metric_for_dpi)>(L"user32.dll",
                                                                          "GetSystemMetricsForDpi");
  BOOL(WINAPI* adjust_for_dpi)
  (RECT*, DWORD, BOOL, DWORD, UINT) = bind<decltype(adjust_for_dpi)>(L"user32.dll",
                                                                     "AdjustWindowRectExForDpi");
  HRESULT(WINAPI* extend_frame)
  (HWND, const MARGINS*) = bind<decltype(extend_frame)>(L"dwmapi.dll",
                                                        "DwmExtendFrameIntoClientArea");
};

const Bound& bound() {
  static const Bound b;
  return b;
}

unsigned system_dpi() {
  HDC dc = GetDC(nullptr);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<unsigned>(dpi) : kBaseDpi;
}

}  // namespace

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
    if (const UINT dpi = f(window); dpi > 0) return dpi;
  }
  return dpi_for_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

unsigned dpi_for_monitor(HMONITOR monitor) {
  if (auto f = bound().monitor_dpi; f && monitor) {
    UINT x = 0, y = 0;
    if (SUCCEEDED(f(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x > 0) return x;
  }
  return bound().monitor_dpi ? kBaseDpi : system_dpi();
}

int system_metric(int index, unsigned dpi) {
  if (auto f = bound().metric_for_dpi) return f(index, dpi);
  return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(system_dpi()));
}

void keep_frame_shadow(HWND window) {
  // A one-pixel sheet of DWM frame inside the client area keeps the shadow
  // that DWM draws only around windows with a frame.
  if (auto f = bound().extend_frame) {
    const MARGINS margins{0, 0, 1, 0};
    f(window, &margins);
  }
}

DWORD window_style(bool resizable, bool maximizable, bool minimizable) {
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (resizable) style |= WS_THICKFRAME;
  if (maximizable) style |= WS_MAXIMIZEBOX;
  if (minimizable) style |= WS_MINIMIZEBOX;
  return style;
}

PhysicalSize outer_size_for(PhysicalSize inner, bool decorated, DWORD style, DWORD ex_style,
                            unsigned dpi) {
  if (!decorated) return inner;
  RECT r{0, 0, static_cast<LONG>(inner.width), static_cast<LONG>(inner.height)};
  const Bound& b = bound();
  if (!(b.adjust_for_dpi && b.adjust_for_dpi(&r, style, FALSE, ex_style, dpi)))
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
  return PhysicalSize{static_cast<std::uint32_t>(r.right - r.left),
                      static_cast<std::uint32_t>(r.bottom - r.top)};
}

int resize_border(unsigned dpi) {
  return system_metric(SM_CXSIZEFRAME, dpi) + system_metric(SM_CXPADDEDBORDER, dpi);
}

LRESULT frameless_hit_test(POINT p, SIZE window, int border) {
  const bool left = p.x < border, right = p.x >= window.cx - border;
  const bool top = p.y < border, bottom = p.y >= window.cy - border;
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

}  // namespace kabuk::runtime::win32
