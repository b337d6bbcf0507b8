// The Windows calls that older systems lack, bound at run time in this one
// place (user32, shcore, dwmapi), each with its fallback; plus the geometry
// of our window frame, kept apart from the window procedure so that tests
// can check it at any DPI and for any monitor.
#pragma once

#include <windows.h>

#include <cstdint>

#include "kabuk/runtime/runtime.h"

namespace kabuk::runtime::win32 {

inline constexpr unsigned kBaseDpi = 96;

// Makes the process per-monitor DPI aware (v2, then v1, then system aware).
void set_dpi_awareness();

// The DPI of a window or monitor; kBaseDpi when it cannot be read.
unsigned dpi_for_window(HWND window);
unsigned dpi_for_monitor(HMONITOR monitor);
inline double scale_of(unsigned dpi) { return static_cast<double>(dpi) / kBaseDpi; }

// Keeps the system's drop shadow on a window whose frame has no top border:
// one row of DWM frame at the top of the client area
// (DwmExtendFrameIntoClientArea). Does nothing where DWM is missing.
void keep_frame_shadow(HWND window);

// Whether DWM composes the desktop (always from Windows 8 on). Where it does,
// DWM draws its frame through the window's pixels that are black, which GDI
// writes with alpha 0; other colours would add to the frame's.
bool frame_composed();

// The window styles of our top-level window.
DWORD window_style(bool resizable, bool maximizable, bool minimizable);

// The frame a frameless window keeps, as widths per edge: the left, right
// and bottom borders of the system frame of its style at that DPI, none at
// the top (no caption, no top border). Windows 10 and 11 draw these borders
// invisibly, with the shadow, and they stay the window's own: the web view's
// child window covers only the client area and answers every hit test there
// itself. Without WS_THICKFRAME there is no frame at all.
RECT frameless_frame(DWORD style, DWORD ex_style, unsigned dpi);

// Outer size for an inner (client) size: the frameless frame's borders, or
// with decorations the whole system frame of the style at that DPI
// (AdjustWindowRectExForDpi), added around it.
PhysicalSize outer_size_for(PhysicalSize inner, bool decorated, DWORD style, DWORD ex_style,
                            unsigned dpi);

// The resize band of a frameless window, as widths per edge: its frame's
// borders, and at the top a strip of the client area as high as the bottom
// border, which the web view leaves free.
RECT resize_band(const RECT& frame);

// Hit test of a frameless window: point relative to the window's top-left
// corner, window size, band widths per edge. HTLEFT..HTBOTTOMRIGHT where
// two bands meet or in one band, else HTCLIENT.
LRESULT frameless_hit_test(POINT point, SIZE window, const RECT& band);

// The edges of a monitor where an auto-hide bar waits, as bits 1 << ABE_*.
unsigned auto_hide_edges(HMONITOR monitor);

// The client area of a maximised frameless window: its rectangle cut to the
// work area (Windows places a maximised window with its frame beyond the
// monitor's edges), less one pixel on each edge of the monitor where an
// auto-hide bar waits, so that the pointer there still reveals the bar.
RECT maximized_client(const RECT& window, const RECT& work, const RECT& monitor,
                      unsigned auto_hide_edges);

}  // namespace kabuk::runtime::win32
