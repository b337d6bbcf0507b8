// The Windows calls that older systems lack, bound at run time in this one
// place (user32, shcore, dwmapi), each with its fallback; plus the geometry
// of our window frame, kept apart from the window procedure so that tests
// can check it at any DPI.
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

// GetSystemMetricsForDpi, or GetSystemMetrics scaled from the system DPI.
int system_metric(int index, unsigned dpi);

// Keeps the system's drop shadow on a window without a system frame
// (DwmExtendFrameIntoClientArea); does nothing where DWM is missing.
void keep_frame_shadow(HWND window);

// The window styles of our top-level window.
DWORD window_style(bool resizable, bool maximizable, bool minimizable);

// Outer size for an inner (client) size. Without decorations the frame is
// removed entirely, so both are equal; with decorations the system frame of
// the style at that DPI is added (AdjustWindowRectExForDpi).
PhysicalSize outer_size_for(PhysicalSize inner, bool decorated, DWORD style, DWORD ex_style,
                            unsigned dpi);

// Width of the invisible resize border inside the edges of a frameless window.
int resize_border(unsigned dpi);

// Hit test of a frameless window: point relative to the window's top-left
// corner, window size, border width. HTLEFT..HTBOTTOMRIGHT or HTCLIENT.
LRESULT frameless_hit_test(POINT point, SIZE window, int border);

}  // namespace kabuk::runtime::win32
