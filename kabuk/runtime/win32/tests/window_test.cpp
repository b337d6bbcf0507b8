// The Win32 window: size, position, style and minimum size at the DPI of
// the Wine prefix (run at 96 and 144), the frameless frame, the requests,
// queries and events, the loop and posting to it.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "kabuk/runtime/win32/system.h"
#include "program_window_test.h"

namespace kabuk::runtime {
namespace {

using test::pump;
using test::pump_until;

// Pumps once more after the base setup so the web view's asynchronous creation and first layout
// have finished before any test measures the window.
class WindowTest : public test::ProgramWindowTest {
 protected:
  void SetUp() override {
    ProgramWindowTest::SetUp();
    pump();
  }
  // Computed each time from the window's current style, extended style and DPI, so after a request
  // changes the decorations it gives the frame that goes with the new style.
  RECT frame() const {
    return win32::frameless_frame(static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)),
                                  static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)),
                                  win32::dpi_for_window(hwnd));
  }
  // The window's rectangle is its client area and the frame around it.
  bool framed_client() const {
    // Each client edge must be the matching window edge moved inward by that side of the frame.
    const RECT f = frame();
    const RECT w = window_rect();
    const RECT c = client_rect_on_screen();
    return c.left == w.left + f.left && c.top == w.top + f.top && c.right == w.right - f.right &&
           c.bottom == w.bottom - f.bottom;
  }
  RECT page_rect() const {
    RECT r{};
    GetWindowRect(fake.page(), &r);
    return r;
  }
  RECT window_rect() const { return test::window_rect(hwnd); }
  RECT client_rect_on_screen() const { return test::client_on_screen(hwnd); }
  // Pumps after the request so that the moves, size changes and events it causes are finished
  // before the test checks them; returns the request's own result.
  Result<void> ask(WindowRequest r) {
    auto result = runtime->request(window, r);
    pump();
    return result;
  }
  std::size_t count(WindowEventKind kind) const {
    std::size_t n = 0;
    // Counts only events for this fixture's window.
    for (const auto& [id, e] : host.events) n += e.kind == kind && id == window;
    return n;
  }

};

TEST_F(WindowTest, OpensAtTheScaledSizeCentredOnThePrimaryWorkArea) {
  const double s = scale();
  ASSERT_EQ(*runtime->scale_factor(window), s) << "the prefix's DPI did not reach the window";
  // The logical 1280×820 is scaled and rounded; at 144 DPI (scale 1.5) it becomes 1920×1230, and
  // at 96 DPI it stays 1280×820.
  const PhysicalSize inner{static_cast<std::uint32_t>(std::lround(1280 * s)),
                           static_cast<std::uint32_t>(std::lround(820 * s))};
  EXPECT_EQ(*runtime->inner_size(window), inner);
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, LONG(inner.width));
  EXPECT_EQ(client.bottom, LONG(inner.height));
  // The frame: the system's resize borders left, right and below, which
  // Windows draws invisibly; nothing above.
  const RECT f = frame();
  EXPECT_GT(f.left, 0);
  EXPECT_EQ(f.right, f.left);
  EXPECT_GT(f.bottom, 0);
  EXPECT_EQ(f.top, 0);
  EXPECT_TRUE(framed_client());

  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  const RECT& work = info.rcWork;
  // What is seen, the client area, is centred, and is the outer position.
  const LONG left = work.left + (work.right - work.left - LONG(inner.width)) / 2;
  const LONG top = work.top + (work.bottom - work.top - LONG(inner.height)) / 2;
  EXPECT_EQ(*runtime->outer_position(window), (PhysicalPosition{left, top}));
  const RECT c = client_rect_on_screen();
  EXPECT_EQ(c.left, left);
  EXPECT_EQ(c.top, top);

  // The web view fills the client area but for the top resize strip: the
  // whole width, down to the bottom.
  const LONG strip = win32::resize_band(f).top;
  // The top resize strip is as tall as the bottom border, since the frame has no top of its own to
  // take it from.
  EXPECT_EQ(strip, f.bottom);
  // The controller bounds are left, top, right and bottom in client coordinates: the page begins
  // under the strip and runs to the full width and height.
  const std::string bounds = "Controller.Bounds=0," + std::to_string(strip) + "," +
                             std::to_string(inner.width) + "," + std::to_string(inner.height);
  const auto lines = fake.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), bounds), lines.end()) << bounds;
  const RECT page = page_rect();
  EXPECT_EQ(page.left, c.left);
  EXPECT_EQ(page.right, c.right);
  EXPECT_EQ(page.top, c.top + strip);
  EXPECT_EQ(page.bottom, c.bottom);
}

TEST_F(WindowTest, KeepsAnOverlappedStyleWithTheMinimumSizeScaled) {
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  // Each bit is checked on its own so that a missing one is reported by its hex value.
  for (LONG_PTR bit : {WS_CAPTION, WS_THICKFRAME, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX})
    EXPECT_EQ(style & bit, bit) << std::hex << bit;
  EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  // The window keeps the caption and thick-frame styles, yet the runtime still reports it as not
  // decorated.
  EXPECT_FALSE(*runtime->is_decorated(window));
  EXPECT_TRUE(*runtime->is_visible(window));

  // The minimum is the client area's; Windows tracks the whole window.
  MINMAXINFO info{};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  const RECT f = frame();
  // At scale 1.5 the minimum track width is 1350 plus the left and right borders; the height adds
  // only the bottom border, because the frame's top is 0.
  EXPECT_EQ(info.ptMinTrackSize.x, std::lround(900 * scale()) + f.left + f.right);
  EXPECT_EQ(info.ptMinTrackSize.y, std::lround(600 * scale()) + f.top + f.bottom);

  wchar_t title[32];
  GetWindowTextW(hwnd, title, 32);
  EXPECT_STREQ(title, L"Quensoly");
  // Both the large and the small icon must be 32×32. GetIconInfo creates copies of the icon's
  // bitmaps, which the caller deletes.
  for (WPARAM kind : {ICON_BIG, ICON_SMALL}) {
    auto icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, kind, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO ii{};
    ASSERT_TRUE(GetIconInfo(icon, &ii));
    BITMAP bm{};
    GetObjectW(ii.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 32);
    EXPECT_EQ(bm.bmHeight, 32);
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
  }
}

// The hit test over the frame and the top strip, which the web view's
// window leaves to ours; the drags themselves are in resize_test.cpp.
TEST_F(WindowTest, ResizesAtItsInvisibleEdges) {
  const RECT r = window_rect();
  const RECT band = win32::resize_band(frame());
  ASSERT_GT(band.left, 0);
  ASSERT_GT(band.top, 0);
  struct Case {
    LONG x, y;
    LRESULT expected;
  };
  const LONG midx = (r.left + r.right) / 2, midy = (r.top + r.bottom) / 2;
  for (const Case& c : {
           // Each edge is tested at its outermost pixel and at the last pixel inside the band; the
           // cases marked HTCLIENT sit one pixel further in. The corners take the combined codes.
           Case{r.left, midy, HTLEFT},
           Case{r.left + band.left - 1, midy, HTLEFT},
           Case{r.right - 1, midy, HTRIGHT},
           Case{r.right - band.right, midy, HTRIGHT},
           Case{midx, r.top, HTTOP},
           Case{midx, r.top + band.top - 1, HTTOP},
           Case{midx, r.bottom - 1, HTBOTTOM},
           Case{midx, r.bottom - band.bottom, HTBOTTOM},
           Case{r.left, r.top, HTTOPLEFT},
           Case{r.right - 1, r.top, HTTOPRIGHT},
           Case{r.left, r.bottom - 1, HTBOTTOMLEFT},
           Case{r.right - 1, r.bottom - 1, HTBOTTOMRIGHT},
           Case{r.left + band.left, midy, HTCLIENT},
           Case{r.right - band.right - 1, midy, HTCLIENT},
           Case{midx, r.top + band.top, HTCLIENT},
           Case{midx, r.bottom - band.bottom - 1, HTCLIENT},
           Case{midx, midy, HTCLIENT},
       }) {
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), c.expected)
        << c.x << "," << c.y;
  }
  ASSERT_TRUE(ask(WindowRequest::of(WindowRequest::Kind::maximize)));
  const RECT m = window_rect();
  // A maximised window has no resize band, so the screen's left edge hits the client area.
  EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(m.left, (m.top + m.bottom) / 2)),
            HTCLIENT)
      << "no resizing when maximised";
}

TEST_F(WindowTest, MaximisedClientAreaStaysOnTheWorkArea) {
  // Saved so the test can check that restoring from maximised returns exactly the same rectangle.
  const RECT before = window_rect();
  ASSERT_TRUE(ask(WindowRequest::of(WindowRequest::Kind::maximize)));
  ASSERT_TRUE(*runtime->is_maximized(window));
  HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(monitor, &info);
  const RECT c = client_rect_on_screen();
  const std::string where = std::to_string(c.left) + "," + std::to_string(c.top) + "," +
                            std::to_string(c.right) + "," + std::to_string(c.bottom);
  // On the work area, less a pixel where an auto-hide bar waits (Wine
  // answers that its taskbar hides itself, but names no bar on any edge).
  const RECT expected = win32::maximized_client(window_rect(), info.rcWork, info.rcMonitor,
                                                win32::auto_hide_edges(monitor));
  EXPECT_TRUE(EqualRect(&c, &expected)) << where;
  RECT inside;
  IntersectRect(&inside, &c, &info.rcWork);
  EXPECT_TRUE(EqualRect(&inside, &c)) << where;
  // The client area may leave at most one pixel on each side of the work area.
  EXPECT_LE(c.left - info.rcWork.left, 1);
  EXPECT_LE(c.top - info.rcWork.top, 1);
  EXPECT_LE(info.rcWork.right - c.right, 1);
  EXPECT_LE(info.rcWork.bottom - c.bottom, 1);
  EXPECT_EQ(*runtime->outer_position(window), (PhysicalPosition{c.left, c.top}));
  // No resize strip: the page has all of it.
  const RECT page = page_rect();
  EXPECT_TRUE(EqualRect(&page, &c));

  // Toggling a maximised window restores it, and the resize strip above the page comes back with
  // the frame.
  ASSERT_TRUE(ask(WindowRequest::of(WindowRequest::Kind::toggle_maximize)));
  EXPECT_FALSE(*runtime->is_maximized(window));
  const RECT after = window_rect();
  EXPECT_TRUE(EqualRect(&before, &after))
      << before.left << "," << before.top << "," << before.right << "," << before.bottom << " -> "
      << after.left << "," << after.top << "," << after.right << "," << after.bottom;
  EXPECT_TRUE(framed_client());
  EXPECT_EQ(page_rect().top, client_rect_on_screen().top + win32::resize_band(frame()).top)
      << "the strip is back";
}

// Where Windows puts a maximised frameless window's client area, for
// monitors and auto-hide bars that Wine cannot show.
TEST(MaximizedClientTest, LeavesAPixelOnlyWhereAnAutoHideBarWouldBeCovered) {
  // The edges argument is a bit set with one bit per appbar edge.
  constexpr unsigned left = 1u << ABE_LEFT, top = 1u << ABE_TOP, right = 1u << ABE_RIGHT,
                     bottom = 1u << ABE_BOTTOM;
  const RECT monitor{0, 0, 1920, 1080};
  const RECT second{1920, -200, 3840, 1000};
  // Windows places a maximised window with its frame beyond the edges.
  auto beyond = [](RECT r) {
    // Pushes every side out by 8 pixels to mimic the frame that Windows places beyond the work
    // area.
    InflateRect(&r, 8, 8);
    return r;
  };
  struct Case {
    const char* name;
    RECT window, work, monitor;
    unsigned edges;
    RECT expected;
  };
  // The expected rectangle is the work area, less one pixel on each auto-hide edge that meets the
  // monitor's edge. For a bar on the left of the second monitor, left becomes 1920 + 1 = 1921.
  // Where the work area already stops short of that edge (1880 against 1920), no pixel is taken.
  const Case cases[] = {
      {"no bar", beyond(monitor), monitor, monitor, 0, {0, 0, 1920, 1080}},
      {"a docked taskbar",
       beyond({0, 0, 1920, 1040}),
       {0, 0, 1920, 1040},
       monitor,
       0,
       {0, 0, 1920, 1040}},
      {"auto-hide below", beyond(monitor), monitor, monitor, bottom, {0, 0, 1920, 1079}},
      {"auto-hide left and top", beyond(monitor), monitor, monitor, left | top, {1, 1, 1920, 1080}},
      {"auto-hide on every edge",
       beyond(monitor),
       monitor,
       monitor,
       left | top | right | bottom,
       {1, 1, 1919, 1079}},
      // Another bar docked on the right already keeps the window off that edge.
      {"auto-hide right behind a docked bar",
       beyond({0, 0, 1880, 1080}),
       {0, 0, 1880, 1080},
       monitor,
       right,
       {0, 0, 1880, 1080}},
      {"a second monitor, auto-hide left",
       beyond(second),
       second,
       second,
       left,
       {1921, -200, 3840, 1000}},
      // Wine with a window manager: the window is the work area itself.
      {"window on the work area",
       {20, 30, 1920, 1030},
       {20, 30, 1920, 1030},
       monitor,
       0,
       {20, 30, 1920, 1030}},
  };
  for (const Case& c : cases) {
    const RECT got = win32::maximized_client(c.window, c.work, c.monitor, c.edges);
    EXPECT_TRUE(EqualRect(&got, &c.expected))
        << c.name << ": " << got.left << "," << got.top << "," << got.right << "," << got.bottom;
  }
}

TEST_F(WindowTest, MinimiseAndUnminimise) {
  ASSERT_TRUE(ask(WindowRequest::of(WindowRequest::Kind::minimize)));
  EXPECT_TRUE(IsIconic(hwnd));
  EXPECT_TRUE(*runtime->is_minimized(window));
  ASSERT_TRUE(ask(WindowRequest::of(WindowRequest::Kind::unminimize)));
  EXPECT_FALSE(IsIconic(hwnd));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  // A window that is not minimised is left as it is.
  ASSERT_TRUE(ask(WindowRequest::of(WindowRequest::Kind::maximize)));
  // Unminimise does nothing to a window that is not minimised, so a maximised window stays zoomed.
  ASSERT_TRUE(ask(WindowRequest::of(WindowRequest::Kind::unminimize)));
  EXPECT_TRUE(IsZoomed(hwnd));
}

TEST_F(WindowTest, HiddenWindowStaysHiddenAndGetsNoFocus) {
  ASSERT_TRUE(ask(WindowRequest::of(WindowRequest::Kind::hide)));
  EXPECT_FALSE(*runtime->is_visible(window));
  // Neither unminimise nor set_focus makes a hidden window visible or brings it to the foreground.
  ASSERT_TRUE(ask(WindowRequest::of(WindowRequest::Kind::unminimize)));
  ASSERT_TRUE(ask(WindowRequest::of(WindowRequest::Kind::set_focus)));
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_NE(GetForegroundWindow(), hwnd);
  ASSERT_TRUE(ask(WindowRequest::of(WindowRequest::Kind::show)));
  EXPECT_TRUE(*runtime->is_visible(window));
  ASSERT_TRUE(ask(WindowRequest::of(WindowRequest::Kind::set_focus)));
  EXPECT_EQ(GetForegroundWindow(), hwnd);
}

TEST_F(WindowTest, PositionAndSizeRequestsRaiseMovedAndResized) {
  // Events from window creation are cleared so that only events from these two requests are
  // counted.
  host.events.clear();
  ASSERT_TRUE(ask(WindowRequest::set_position_to({40, 30})));
  EXPECT_EQ(*runtime->outer_position(window), (PhysicalPosition{40, 30}));
  ASSERT_TRUE(ask(WindowRequest::set_size_to({1500, 1000})));
  EXPECT_EQ(*runtime->inner_size(window), (PhysicalSize{1500, 1000}));
  bool moved = false, resized = false;
  for (const auto& [id, e] : host.events) {
    moved |= e.kind == WindowEventKind::moved && e.position == PhysicalPosition{40, 30};
    resized |= e.kind == WindowEventKind::resized && e.size == PhysicalSize{1500, 1000};
  }
  EXPECT_TRUE(moved);
  EXPECT_TRUE(resized);
  EXPECT_TRUE(fake.lines().size() > 0);
}

TEST_F(WindowTest, DecorationsAddTheSystemFrameAroundTheSameInnerSize) {
  ASSERT_TRUE(ask(WindowRequest::set_decorations_to(true)));
  EXPECT_TRUE(*runtime->is_decorated(window));
  ASSERT_TRUE(ask(WindowRequest::set_size_to({1500, 1000})));
  EXPECT_EQ(*runtime->inner_size(window), (PhysicalSize{1500, 1000}));
  const RECT w = window_rect();
  EXPECT_GT(w.right - w.left, 1500);
  EXPECT_GT(w.bottom - w.top, 1000);
  ASSERT_TRUE(ask(WindowRequest::set_decorations_to(false)));
  EXPECT_TRUE(framed_client());
  // Once the decorations are removed, the window rectangle is kept and the client area becomes
  // that rectangle less the frame. The height subtracts only the bottom border, since the frame's
  // top is 0.
  EXPECT_EQ(
      *runtime->inner_size(window),
      (PhysicalSize{static_cast<std::uint32_t>(w.right - w.left - frame().left - frame().right),
                    static_cast<std::uint32_t>(w.bottom - w.top - frame().bottom)}));
}

TEST_F(WindowTest, FullScreenCoversTheMonitorAndComesBack) {
  const RECT before = window_rect();
  ASSERT_TRUE(ask(WindowRequest::set_fullscreen_to(true)));
  EXPECT_TRUE(*runtime->is_fullscreen(window));
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
  const RECT full = window_rect();
  // In full screen the whole window, not only its client area, covers the monitor rectangle.
  EXPECT_TRUE(EqualRect(&full, &info.rcMonitor));
  ASSERT_TRUE(ask(WindowRequest::set_fullscreen_to(false)));
  EXPECT_FALSE(*runtime->is_fullscreen(window));
  const RECT after = window_rect();
  EXPECT_TRUE(EqualRect(&after, &before));
}

TEST_F(WindowTest, TitleRequest) {
  ASSERT_TRUE(ask(WindowRequest::set_title_to("Yeni başlık")));
  wchar_t title[32];
  GetWindowTextW(hwnd, title, 32);
  // The UTF-8 title is stored as UTF-16, with ş as U+015F and ı as U+0131.
  EXPECT_STREQ(title, L"Yeni ba\u015Fl\u0131k");
}

TEST_F(WindowTest, CloseOnlyRaisesCloseRequestedAndDestroyEndsTheWindow) {
  ASSERT_TRUE(ask(WindowRequest::of(WindowRequest::Kind::close)));
  EXPECT_EQ(count(WindowEventKind::close_requested), 1u);
  EXPECT_TRUE(IsWindow(hwnd)) << "a close request destroys nothing by itself";
  // A WM_CLOSE from the system raises the same event and, like the request, destroys nothing.
  SendMessageW(hwnd, WM_CLOSE, 0, 0);  // as from the system menu or Alt+F4
  EXPECT_EQ(count(WindowEventKind::close_requested), 2u);

  ASSERT_TRUE(ask(WindowRequest::of(WindowRequest::Kind::destroy)));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(count(WindowEventKind::destroyed), 1u);
  // Once the window is destroyed, its id is refused by both queries and requests.
  EXPECT_FALSE(runtime->inner_size(window).ok());
  EXPECT_FALSE(runtime->request(window, WindowRequest::of(WindowRequest::Kind::show)).ok());
  bool closed = false;
  for (const std::string& line : fake.lines()) closed |= line == "Controller.Close";
  EXPECT_TRUE(closed);
}

TEST_F(WindowTest, MonitorsCarryTheirWholeRectangleWorkAreaAndScale) {
  const auto monitors = runtime->monitors();
  ASSERT_FALSE(monitors.empty());
  int primaries = 0;
  for (const Monitor& m : monitors) {
    EXPECT_GT(m.bounds.size.width, 0u);
    // Every monitor reports the prefix's single DPI scale. Exactly one is primary, placed at the
    // origin and sized to the screen metrics.
    EXPECT_EQ(m.scale_factor, scale());
    if (!m.primary) continue;
    ++primaries;
    EXPECT_EQ(m.bounds.position, (PhysicalPosition{0, 0}));
    EXPECT_EQ(m.bounds.size.width, std::uint32_t(GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_EQ(m.bounds.size.height, std::uint32_t(GetSystemMetrics(SM_CYSCREEN)));
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(m.work_area.size.width, std::uint32_t(work.right - work.left));
  }
  EXPECT_EQ(primaries, 1);
}

TEST_F(WindowTest, RequestsFromOtherThreadsAreRefused) {
  Result<void> result;
  // Only the main thread may make requests; one from another thread fails and leaves the window as
  // it was.
  std::thread([&] {
    result = runtime->request(window, WindowRequest::of(WindowRequest::Kind::minimize));
  }).join();
  EXPECT_FALSE(result.ok());
  EXPECT_FALSE(IsIconic(hwnd));
}

// The loop: tasks posted from any thread run on the main thread in order;
// quit from another thread ends run() with its code.
TEST(LoopTest, PostedTasksRunInOrderOnTheMainThreadAndQuitEndsTheLoop) {
  auto runtime = make_platform_runtime();
  const DWORD main_thread = GetCurrentThreadId();
  std::vector<int> order;
  bool all_on_main = true;
  bool started_first = false;
  // The runtime outlives every thread that posts to it: both are joined.
  std::thread poster, quitter;
  const int code = runtime->run([&] {
    // True only if the start callback runs before any posted task has run.
    started_first = order.empty();
    poster = std::thread([&] {
      for (int i = 0; i < 100; ++i)
        runtime->post([&, i] {
          order.push_back(i);
          all_on_main &= GetCurrentThreadId() == main_thread;
        });
      // Posted after the 100 numbered tasks, so quit is requested only once they have all run. The
      // quitting thread is started from the main thread, and it is joined after run() returns.
      runtime->post([&] { quitter = std::thread([&] { runtime->quit(7); }); });
    });
  });
  // Both threads are joined only after run() returns; quitter is assigned inside a task that has
  // run by then.
  poster.join();
  quitter.join();
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(started_first);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(all_on_main);
}

// Tasks still run while the system's modal move loop has the thread.
TEST(LoopTest, PostedTasksRunInsideNestedLoops) {
  auto runtime = make_platform_runtime();
  bool ran = false;
  const int code = runtime->run([&] {
    runtime->post([&] { ran = true; });
    // A nested loop of the kind Windows runs while a window is dragged.
    MSG msg;
    while (!ran && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    runtime->quit(0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(ran);
}

// The program's shape of shut-down: close → the host destroys → destroyed →
// quit(0); the child process's exit code is the loop's.
TEST(ProgramTest, ACloseEndsTheProcessWithExitCodeZero) {
  wchar_t exe[MAX_PATH];
  // GetModuleFileNameW returns the number of characters it wrote, which sets the string's length;
  // everything after the last separator is then cut off, leaving the folder with its trailing
  // slash.
  std::wstring path(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH));
  path.resize(path.find_last_of(L"\\/") + 1);
  // Quoted so that a folder path with spaces stays a single argument. CreateProcessW needs a
  // writable command line, which command.data() gives.
  std::wstring command = L"\"" + path + L"close_program.exe\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &pi));
  WaitForSingleObject(pi.hProcess, INFINITE);
  // Starts at a non-zero value so that a failed GetExitCodeProcess cannot pass as exit code 0.
  DWORD code = 1234;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace kabuk::runtime
