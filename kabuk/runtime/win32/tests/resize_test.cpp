// Resizing the frameless window with the mouse while the web view's own
// child window covers its page, as the runtime's does: real input
// (SendInput) presses on each edge and corner, drags and releases; the
// cursor over each; the minimum size; no resize band once maximised.
//
// It runs without a window manager (WITH_DISPLAY_WM=none): with one, Wine
// hands a size loop to it (_NET_WM_MOVERESIZE) and ends its own at once,
// since the synthetic press holds no X button. Without one, the press runs
// Wine's own modal size loop (WM_SYSCOMMAND SC_SIZE), as Windows does.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>

#include "program_window_test.h"

namespace kabuk::runtime {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(30);

std::string text(const RECT& r) {
  std::ostringstream s;
  s << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  return s.str();
}
std::string text(POINT p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

using test::client_on_screen;
using test::pump_until;
using test::window_rect;

// Polls from a thread that runs no windows; false at the deadline.
bool wait_until(const std::function<bool()>& done) {
  const auto end = Clock::now() + kDeadline;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void send_mouse(DWORD flags, POINT at = {}) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_ABSOLUTE) {
    // Normalised to the primary monitor: the smallest value that maps onto
    // the pixel.
    const LONG w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    in.mi.dx = (at.x * 65536 + w - 1) / w;
    in.mi.dy = (at.y * 65536 + h - 1) / h;
  }
  SendInput(1, &in, sizeof in);
}

bool cursor_at(POINT p) {
  POINT now{};
  return GetCursorPos(&now) && now.x == p.x && now.y == p.y;
}

// Moves the pointer there with real input and waits until it is there.
bool move_to(POINT p) {
  send_mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, p);
  return wait_until([&] { return cursor_at(p); });
}

// The last pointer position that the system's size loop took from its
// queue: the loop hands every message it takes to CallMsgFilter, where this
// thread's WH_MSGFILTER hook sees it.
std::atomic<std::uint64_t> g_loop_point{~0ull};

std::uint64_t packed(POINT p) {
  return (std::uint64_t(std::uint32_t(p.x)) << 32) | std::uint32_t(p.y);
}

LRESULT CALLBACK loop_filter(int code, WPARAM wparam, LPARAM lparam) {
  const auto* msg = reinterpret_cast<const MSG*>(lparam);
  if (code >= 0 && msg->message == WM_MOUSEMOVE) g_loop_point = packed(msg->pt);
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

GUITHREADINFO gui_of(DWORD thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(thread, &info);
  return info;
}

struct DragOutcome {
  bool size_loop = false;   // the press started the system's size loop
  HWND captured = nullptr;  // else the window that took the mouse
  std::string failure;      // empty when every step was seen through
};

// Presses at from, moves to to in steps and releases, with real input from
// a thread of its own: the press starts the system's modal size loop on
// this thread, which takes the messages until the release. This thread
// pumps meanwhile. In the size loop each step waits until the loop has
// taken it: Wine merges a pointer move into the one before it even while
// that one is being taken, and then loses the later one.
DragOutcome drag(POINT from, POINT to) {
  const DWORD ui_thread = GetCurrentThreadId();
  HHOOK filter = SetWindowsHookExW(WH_MSGFILTER, loop_filter, nullptr, ui_thread);
  g_loop_point = ~0ull;
  DragOutcome out;
  std::atomic<bool> finished{false};
  std::thread input([&] {
    auto fail = [&](std::string what) {
      if (out.failure.empty()) out.failure = std::move(what);
    };
    if (!move_to(from)) fail("the pointer never reached " + text(from));
    send_mouse(MOUSEEVENTF_LEFTDOWN);
    if (!wait_until([&] {
          const GUITHREADINFO g = gui_of(ui_thread);
          return (g.flags & GUI_INMOVESIZE) || g.hwndCapture;
        }))
      fail("the press at " + text(from) + " reached neither the size loop nor the page");
    const GUITHREADINFO g = gui_of(ui_thread);
    out.size_loop = (g.flags & GUI_INMOVESIZE) != 0;
    out.captured = g.hwndCapture;
    constexpr int kSteps = 4;
    for (int i = 1; i <= kSteps; ++i) {
      const POINT step{from.x + (to.x - from.x) * i / kSteps,
                       from.y + (to.y - from.y) * i / kSteps};
      if (!out.size_loop) {
        if (!move_to(step)) fail("the pointer never reached " + text(step));
        continue;
      }
      // Wine's size loop holds the X pointer grab, so the X pointer stays
      // where it was pressed (the move's warp is refused) and
      // GetCursorPos, which asks X once the last move is 100 ms old, is no
      // witness here; the loop's own record is.
      send_mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, step);
      if (!wait_until([&] { return g_loop_point == packed(step); }))
        fail("the size loop never took the move to " + text(step));
    }
    send_mouse(MOUSEEVENTF_LEFTUP);
    if (!wait_until([&] {
          const GUITHREADINFO after = gui_of(ui_thread);
          return !(after.flags & GUI_INMOVESIZE) && !after.hwndCapture;
        }))
      fail("the size loop or the capture did not end at the release");
    finished = true;
  });
  pump_until([&] { return finished.load(); });
  input.join();
  UnhookWindowsHookEx(filter);
  return out;
}

class ResizeTest : public test::ProgramWindowTest {
 protected:
  void SetUp() override {
    ProgramWindowTest::SetUp();
    if (HasFatalFailure()) return;
    page = fake.page();
    ASSERT_TRUE(IsWindow(page)) << "the stand-in controller made no window";
    ASSERT_EQ(GetParent(page), hwnd);
    ASSERT_TRUE(pump_until([&] { return IsWindowVisible(page) && page_follows(); }))
        << "the page never took its place";
    start = window_rect(hwnd);
  }
  RECT page_rect() const { return window_rect(page); }
  // The page spans the client area's whole width down to its bottom.
  bool page_follows() const {
    const RECT c = client_on_screen(hwnd), p = page_rect();
    return p.left == c.left && p.right == c.right && p.bottom == c.bottom && p.top >= c.top &&
           p.top < c.bottom;
  }
  // A point one pixel inside the window's edges named by the signs (-1 the
  // left or top edge, 1 the right or bottom edge, 0 the middle).
  static POINT near_edge(const RECT& r, int sx, int sy) {
    return POINT{sx < 0   ? r.left + 1
                 : sx > 0 ? r.right - 2
                          : (r.left + r.right) / 2,
                 sy < 0   ? r.top + 1
                 : sy > 0 ? r.bottom - 2
                          : (r.top + r.bottom) / 2};
  }
  void restore_start() {
    SetWindowPos(hwnd, nullptr, start.left, start.top, start.right - start.left,
                 start.bottom - start.top, SWP_NOZORDER);
    ASSERT_TRUE(pump_until([&] {
      const RECT r = window_rect(hwnd);
      return EqualRect(&r, &start) && page_follows();
    }));
  }

  HWND page = nullptr;
  RECT start{};
};

struct Edge {
  const char* name;
  int sx, sy;     // -1 left or top, 1 right or bottom, 0 neither
  LPCSTR cursor;  // a system cursor's IDC_ identifier
};
const Edge kEdges[] = {
    {"left", -1, 0, IDC_SIZEWE},          {"right", 1, 0, IDC_SIZEWE},
    {"top", 0, -1, IDC_SIZENS},           {"bottom", 0, 1, IDC_SIZENS},
    {"top-left", -1, -1, IDC_SIZENWSE},   {"top-right", 1, -1, IDC_SIZENESW},
    {"bottom-left", -1, 1, IDC_SIZENESW}, {"bottom-right", 1, 1, IDC_SIZENWSE},
};

TEST_F(ResizeTest, EveryEdgeAndCornerDragsTheWindowLargerOverThePage) {
  const LONG d = std::lround(48 * scale());
  for (const Edge& e : kEdges) {
    SCOPED_TRACE(e.name);
    restore_start();
    const POINT from = near_edge(start, e.sx, e.sy);
    const DragOutcome drag_result = drag(from, POINT{from.x + e.sx * d, from.y + e.sy * d});
    EXPECT_EQ(drag_result.failure, "");
    EXPECT_TRUE(drag_result.size_loop) << "a press at " << text(from) << " went to window "
                                       << drag_result.captured << " (page " << page << ")";
    RECT expected = start;
    if (e.sx < 0) expected.left -= d;
    if (e.sx > 0) expected.right += d;
    if (e.sy < 0) expected.top -= d;
    if (e.sy > 0) expected.bottom += d;
    const RECT now = window_rect(hwnd);
    EXPECT_TRUE(EqualRect(&now, &expected)) << text(now) << " instead of " << text(expected);
    EXPECT_TRUE(pump_until([&] { return page_follows(); }))
        << "the page " << text(page_rect()) << " does not span the client area "
        << text(client_on_screen(hwnd));
  }
}

TEST_F(ResizeTest, DraggingInwardStopsAtTheMinimumSize) {
  const PhysicalSize minimum{static_cast<std::uint32_t>(std::lround(900 * scale())),
                             static_cast<std::uint32_t>(std::lround(600 * scale()))};
  struct Case {
    const char* name;
    int sx, sy;
  };
  for (const Case& c : {Case{"right", 1, 0}, Case{"bottom", 0, 1}, Case{"top-left", -1, -1}}) {
    SCOPED_TRACE(c.name);
    restore_start();
    const PhysicalSize before = *runtime->inner_size(window);
    const POINT from = near_edge(start, c.sx, c.sy);
    // Far past the minimum, towards the window's middle.
    const LONG d = std::lround(600 * scale());
    const DragOutcome drag_result = drag(from, POINT{from.x - c.sx * d, from.y - c.sy * d});
    EXPECT_EQ(drag_result.failure, "");
    EXPECT_TRUE(drag_result.size_loop);
    // Never below the minimum. Wine's size loop keeps the pointer one pixel
    // inside its limits, which for a left or top edge stops one pixel
    // above the minimum.
    const PhysicalSize inner = *runtime->inner_size(window);
    const std::uint32_t slack_x = c.sx < 0 ? 1 : 0, slack_y = c.sy < 0 ? 1 : 0;
    if (c.sx) {
      EXPECT_GE(inner.width, minimum.width);
      EXPECT_LE(inner.width, minimum.width + slack_x);
    } else {
      EXPECT_EQ(inner.width, before.width);
    }
    if (c.sy) {
      EXPECT_GE(inner.height, minimum.height);
      EXPECT_LE(inner.height, minimum.height + slack_y);
    } else {
      EXPECT_EQ(inner.height, before.height);
    }
    // The edges that were not dragged stay where they were.
    const RECT now = window_rect(hwnd);
    if (c.sx <= 0) {
      EXPECT_EQ(now.right, start.right);
    }
    if (c.sx >= 0) {
      EXPECT_EQ(now.left, start.left);
    }
    if (c.sy <= 0) {
      EXPECT_EQ(now.bottom, start.bottom);
    }
    if (c.sy >= 0) {
      EXPECT_EQ(now.top, start.top);
    }
  }
}

TEST_F(ResizeTest, TheCursorShowsTheResizeDirectionOverEachEdgeAndThePageOwnsTheRest) {
  auto shows = [](LPCSTR id) {
    return GetCursor() == LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(id));
  };
  for (const Edge& e : kEdges) {
    SCOPED_TRACE(e.name);
    const POINT at = near_edge(start, e.sx, e.sy);
    send_mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, at);
    EXPECT_TRUE(pump_until([&] { return cursor_at(at) && shows(e.cursor); }))
        << "no resize cursor at " << text(at);
  }
  const POINT middle = near_edge(start, 0, 0);
  send_mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, middle);
  EXPECT_TRUE(pump_until([&] { return cursor_at(middle) && shows(IDC_IBEAM); }))
      << "the page's own cursor over the page";
}

TEST_F(ResizeTest, APressInsideThePageGoesToThePageAndResizesNothing) {
  const POINT from = near_edge(start, 0, 0);
  const DragOutcome drag_result = drag(from, POINT{from.x + 40, from.y + 40});
  EXPECT_EQ(drag_result.failure, "");
  EXPECT_FALSE(drag_result.size_loop);
  EXPECT_EQ(drag_result.captured, page);
  const RECT now = window_rect(hwnd);
  EXPECT_TRUE(EqualRect(&now, &start)) << text(now);
}

// Maximised: the page covers the whole work area, and a press on the edge
// of the screen is the page's.
TEST_F(ResizeTest, AMaximisedWindowHasNoBandAndNoOverhang) {
  ASSERT_TRUE(runtime->request(window, WindowRequest::of(WindowRequest::Kind::maximize)));
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  ASSERT_TRUE(pump_until([&] {
    const RECT p = page_rect();
    return IsZoomed(hwnd) && EqualRect(&p, &work);
  })) << "page "
      << text(page_rect()) << ", work area " << text(work);
  const RECT c = client_on_screen(hwnd);
  EXPECT_TRUE(EqualRect(&c, &work)) << text(c);

  const RECT maximised = window_rect(hwnd);
  const POINT from{work.left, (work.top + work.bottom) / 2};
  const DragOutcome drag_result = drag(from, POINT{from.x + 80, from.y});
  EXPECT_EQ(drag_result.failure, "");
  EXPECT_FALSE(drag_result.size_loop);
  EXPECT_EQ(drag_result.captured, page);
  const RECT now = window_rect(hwnd);
  EXPECT_TRUE(IsZoomed(hwnd));
  EXPECT_TRUE(EqualRect(&now, &maximised)) << text(now);
}

}  // namespace
}  // namespace kabuk::runtime
