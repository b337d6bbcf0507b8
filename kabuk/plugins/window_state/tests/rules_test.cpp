// The restore, refresh and tracking rules on a scripted window that records
// every request in order and can fail any query or request.
#include "kabuk/plugins/window_state/rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <string>
#include <vector>

namespace kabuk::window_state {
namespace {

using runtime::Monitor;
using runtime::PhysicalPosition;
using runtime::PhysicalSize;
using runtime::WindowEvent;
using runtime::WindowEventKind;
using runtime::WindowRequest;
using ::testing::ElementsAre;
using Kind = WindowRequest::Kind;

// Builds a monitor whose work area equals its bounds, so these tests never tell the two apart;
// monitor(0, 0, 1920, 1080) covers x 0..1919 and y 0..1079, since the edge cases below put the
// right and bottom edges outside.
Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  Monitor m;
  m.bounds = {{x, y}, {w, h}};
  m.work_area = m.bounds;
  return m;
}

// Stands in for a shell window. Queries answer from the public fields, requests are logged as
// short text, and any query or request whose name is in failing returns an error instead. The
// restore and tracking rules call it directly, so it carries only the members they use.
class ScriptedWindow {
 public:
  // These defaults equal kCreatedSize and kCreatedAt, the place the late-event tests treat as
  // where the shell created the window.
  PhysicalSize size{1280, 820};
  PhysicalPosition position{320, 130};
  bool maximized = false, minimized = false, visible = true, decorated = false, fullscreen = false;
  // One 1920x1080 monitor at the origin, so kSaved's position 100,50 lies on it.
  std::vector<Monitor> screens{monitor(0, 0, 1920, 1080)};
  std::set<std::string> failing;  // names of queries and requests that fail
  std::vector<std::string> log;   // requests in order
  // When set, every request samples whether this lock is held, and the sample is taken before the
  // failure check, so a failing request is sampled too.
  WindowRestoreLock* lock_seen_by_requests = nullptr;
  // One entry per request, in request order, filled only while lock_seen_by_requests is set.
  std::vector<bool> lock_held_at_request;

  Result<PhysicalSize> inner_size() { return query("inner_size", size); }
  Result<PhysicalPosition> outer_position() { return query("outer_position", position); }
  Result<bool> is_maximized() { return query("is_maximized", maximized); }
  Result<bool> is_minimized() { return query("is_minimized", minimized); }
  Result<bool> is_visible() { return query("is_visible", visible); }
  Result<bool> is_decorated() { return query("is_decorated", decorated); }
  Result<bool> is_fullscreen() { return query("is_fullscreen", fullscreen); }
  std::vector<Monitor> monitors() { return screens; }

  // Turns the request into a log entry such as "position 100,50". The entry's first word is the
  // name matched against failing. A failed request is not logged, so the log holds only the
  // successful requests, in order.
  Result<void> request(const WindowRequest& r) {
    std::string entry;
    switch (r.kind) {
      case Kind::set_decorations:
        entry = std::string("decorations ") + (r.flag ? "on" : "off");
        break;
      case Kind::set_position:
        entry = "position " + std::to_string(r.position.x) + "," + std::to_string(r.position.y);
        break;
      case Kind::set_size:
        entry = "size " + std::to_string(r.size.width) + "x" + std::to_string(r.size.height);
        break;
      case Kind::maximize:
        entry = "maximize";
        break;
      case Kind::set_fullscreen:
        entry = std::string("fullscreen ") + (r.flag ? "on" : "off");
        break;
      case Kind::show:
        entry = "show";
        break;
      case Kind::set_focus:
        entry = "focus";
        break;
      default:
        entry = "other";
        break;
    }
    if (lock_seen_by_requests) lock_held_at_request.push_back(lock_seen_by_requests->held());
    // For "maximize" or "show", find returns npos and substr(0, npos) keeps the whole entry as the
    // name.
    const std::string name = entry.substr(0, entry.find(' '));
    if (failing.contains(name)) return make_error("The request failed.");
    log.push_back(entry);
    return {};
  }

 private:
  // Shared body of the seven state queries. The name is the query's member name, so failing =
  // {"is_visible"} makes only is_visible fail.
  template <class T>
  Result<T> query(const char* name, T value) {
    if (failing.contains(name)) return make_error("The query failed.");
    return value;
  }
};

// Fields in file order: 1000x700 at 100,50, previous position 40,30, not maximised, visible,
// decorated, not fullscreen. Size, position and decorated differ from the scripted window's
// defaults, so a test can tell whether those came from the record or the window.
constexpr WindowStateRecord kSaved{1000, 700, 100, 50, 40, 30, false, true, true, false};

// Each test gets a fresh window, an empty saved map and an unheld lock. restore and event always
// use the label "main", and tracking always gets all flags.
class Rules : public ::testing::Test {
 protected:
  Result<void> restore(WindowStateFlags flags = kAllWindowStateFlags) {
    return restore_window_state(window_, "main", saved_, lock_, flags);
  }
  void event(WindowEvent e) {
    track_window_state(window_, "main", e, saved_, lock_, kAllWindowStateFlags);
  }
  // at() throws if no "main" record was created, which fails the test instead of inserting a
  // default record.
  WindowStateRecord& main() { return saved_.records.at("main"); }

  ScriptedWindow window_;
  SavedWindowStates saved_;
  WindowRestoreLock lock_;
};

// The lock must be held on all six requests and released afterwards, and restoring leaves the
// stored record equal to what was applied.
TEST_F(Rules, RestoreAppliesTheRecordInOrderUnderTheLock) {
  saved_.records["main"] = kSaved;
  window_.lock_seen_by_requests = &lock_;
  ASSERT_TRUE(restore().ok());
  EXPECT_THAT(window_.log, ElementsAre("decorations on", "position 100,50", "size 1000x700",
                                       "fullscreen off", "show", "focus"));
  EXPECT_THAT(window_.lock_held_at_request, ::testing::Each(true));
  EXPECT_FALSE(lock_.held());
  EXPECT_EQ(main(), kSaved);
}

// For a maximised record the window is first placed at prev 40,30 and sized, and only then
// maximised; fullscreen comes after maximize, and decorations follow the record's false.
TEST_F(Rules, MaximisedRecordGoesToThePreviousPositionThenMaximises) {
  auto record = kSaved;
  record.maximized = true;
  record.fullscreen = true;
  record.decorated = false;
  saved_.records["main"] = record;
  ASSERT_TRUE(restore().ok());
  EXPECT_THAT(window_.log, ElementsAre("decorations off", "position 40,30", "size 1000x700",
                                       "maximize", "fullscreen on", "show", "focus"));
}

// x 5000 with width 1000 puts every corner right of the 1920-wide monitor. No position request is
// sent, even though prev 40,30 is on screen, while size and maximize still are.
TEST_F(Rules, MaximisedRecordTestsItsOwnPositionAgainstTheMonitors) {
  auto record = kSaved;
  record.maximized = true;
  record.x = 5000;  // maximised on a monitor that is gone; prev_x/prev_y would be on screen
  saved_.records["main"] = record;
  ASSERT_TRUE(restore().ok());
  EXPECT_THAT(window_.log, ElementsAre("decorations on", "size 1000x700", "maximize",
                                       "fullscreen off", "show", "focus"));
}

// With visible false, neither show nor focus is requested, and the log has no hide entry either.
TEST_F(Rules, HiddenRecordIsNeitherShownNorHidden) {
  auto record = kSaved;
  record.visible = false;
  saved_.records["main"] = record;
  ASSERT_TRUE(restore().ok());
  EXPECT_THAT(window_.log,
              ElementsAre("decorations on", "position 100,50", "size 1000x700", "fullscreen off"));
}

// One rectangle for touches_a_monitor, with whether any of its corners should land on a monitor.
struct MonitorCase {
  const char* name;
  std::int32_t x, y;
  std::uint32_t width, height;
  bool hit;
};

class MonitorTest : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(MonitorTest, AnyCornerOnAnyMonitor) {
  const auto& c = GetParam();
  // The primary covers x 0..1919 and y 0..1079. The second lies to its left, covering x -1280..-1
  // and y -200..823.
  const std::vector<Monitor> monitors = {monitor(0, 0, 1920, 1080),
                                         monitor(-1280, -200, 1280, 1024)};
  WindowStateRecord record;
  record.x = c.x;
  record.y = c.y;
  record.width = c.width;
  record.height = c.height;
  EXPECT_EQ(touches_a_monitor(record, monitors), c.hit);
}

// spanning_without_a_corner_on_it crosses the primary from x -1500 to 2000 yet expects false, so
// corners decide, not overlap. In far_left_with_a_corner_at_zero, INT32_MIN + 2147483648 is
// exactly 0 in 64-bit arithmetic. between_monitors_above spans y -300..-251, above the second
// monitor's top at -200.
INSTANTIATE_TEST_SUITE_P(
    Rules, MonitorTest,
    ::testing::Values(MonitorCase{"inside", 100, 100, 800, 600, true},
                      MonitorCase{"only_top_left_corner", 1919, 1079, 800, 600, true},
                      MonitorCase{"only_bottom_right_corner", -799, -599, 800, 600, true},
                      MonitorCase{"only_top_right_corner", -800, 1000, 801, 600, true},
                      MonitorCase{"right_edge_is_outside", 1920, 0, 100, 100, false},
                      MonitorCase{"bottom_edge_is_outside", 0, 1080, 100, 100, false},
                      MonitorCase{"wholly_right", 3000, 100, 800, 600, false},
                      MonitorCase{"spanning_without_a_corner_on_it", -1500, 900, 3500, 100, false},
                      MonitorCase{"second_monitor", -1000, 0, 100, 100, true},
                      MonitorCase{"between_monitors_above", -100, -300, 50, 50, false},
                      // 64-bit sums: x + width beyond INT32_MAX must not wrap onto a monitor.
                      MonitorCase{"sum_beyond_int32", INT32_MAX, 0, 4294967295u, 100, false},
                      MonitorCase{"far_left_with_a_corner_at_zero", INT32_MIN, 100, 2147483648u,
                                  100, true},
                      MonitorCase{"far_negative", INT32_MIN, INT32_MIN, 100, 100, false}),
    [](const auto& info) { return std::string(info.param.name); });

// x -20000 puts the record off the only monitor, so the position request is dropped and the window
// keeps the shell's place; size and the other requests still go out.
TEST_F(Rules, RecordOffEveryMonitorKeepsTheShellsPosition) {
  auto record = kSaved;
  record.x = -20000;
  saved_.records["main"] = record;
  ASSERT_TRUE(restore().ok());
  EXPECT_THAT(window_.log,
              ElementsAre("decorations on", "size 1000x700", "fullscreen off", "show", "focus"));
}

// With an empty monitor list no corner can touch a monitor, so position is skipped just as for an
// off-screen record.
TEST_F(Rules, NoMonitorsMeansNoPosition) {
  saved_.records["main"] = kSaved;
  window_.screens.clear();
  ASSERT_TRUE(restore().ok());
  EXPECT_THAT(window_.log,
              ElementsAre("decorations on", "size 1000x700", "fullscreen off", "show", "focus"));
}

// size is the third request. restore returns at its error, so fullscreen, show and focus never
// follow, and the lock is released on this error path too.
TEST_F(Rules, FirstFailingRequestEndsTheRestore) {
  saved_.records["main"] = kSaved;
  window_.failing = {"size"};
  EXPECT_FALSE(restore().ok());
  EXPECT_THAT(window_.log, ElementsAre("decorations on", "position 100,50"));
  EXPECT_FALSE(lock_.held());
}

// With no record nothing is applied but show and focus. The new record takes the live size and
// position even though the window is maximised, sets prev_x and prev_y to 0, and copies the live
// flags.
TEST_F(Rules, WithoutARecordTheLiveStateIsRecordedAndShown) {
  window_.maximized = true;
  ASSERT_TRUE(restore().ok());
  EXPECT_THAT(window_.log, ElementsAre("show", "focus"));
  EXPECT_EQ(main(), (WindowStateRecord{1280, 820, 320, 130, 0, 0, true, true, false, false}));
}

// A record equal to kDefaultWindowStateRecord is replaced by the live state, exactly as a missing
// one is.
TEST_F(Rules, DefaultRecordCountsAsNone) {
  saved_.records["main"] = kDefaultWindowStateRecord;
  ASSERT_TRUE(restore().ok());
  EXPECT_THAT(window_.log, ElementsAre("show", "focus"));
  EXPECT_EQ(main(), (WindowStateRecord{1280, 820, 320, 130, 0, 0, false, true, false, false}));
}

// A failed query while reading the live state makes restore fail before any request, and no "main"
// record is inserted.
TEST_F(Rules, FailingLiveQueryStoresNothing) {
  window_.failing = {"is_visible"};
  EXPECT_FALSE(restore().ok());
  EXPECT_TRUE(window_.log.empty());
  EXPECT_FALSE(saved_.records.contains("main"));
}

// Only the size and fullscreen requests pass these flags; decorations, position, show and focus
// are all held back.
TEST_F(Rules, FlagsLimitWhatIsApplied) {
  saved_.records["main"] = kSaved;
  ASSERT_TRUE(restore(WindowStateFlag::kSize | WindowStateFlag::kFullscreen).ok());
  EXPECT_THAT(window_.log, ElementsAre("size 1000x700", "fullscreen off"));
}

// The live maximised and minimised states and size for one refresh; the rest of the live window is
// fixed in the test body.
struct RefreshCase {
  const char* name;
  bool maximized, minimized;
  PhysicalSize size;
  WindowStateRecord expected;
};

class Refresh : public ::testing::TestWithParam<RefreshCase> {};

// The live window is invisible, decorated and fullscreen at -7,9, and every expected record takes
// those three flags. prev_x and prev_y stay 40,30 in every case.
TEST_P(Refresh, TakesWhatTheWindowStateAllows) {
  const auto& c = GetParam();
  ScriptedWindow window;
  window.maximized = c.maximized;
  window.minimized = c.minimized;
  window.size = c.size;
  window.position = {-7, 9};
  window.visible = false;
  window.decorated = true;
  window.fullscreen = true;
  WindowStateRecord record = kSaved;
  ASSERT_TRUE(refresh_window_state(window, record, kAllWindowStateFlags).ok());
  EXPECT_EQ(record, c.expected);
}

// Size and position are taken only from a window that is neither maximised nor minimised. A zero
// width or height keeps 1000x700 but still takes the position -7,9.
INSTANTIATE_TEST_SUITE_P(
    Rules, Refresh,
    ::testing::Values(RefreshCase{"normal",
                                  false,
                                  false,
                                  {640, 480},
                                  {640, 480, -7, 9, 40, 30, false, false, true, true}},
                      RefreshCase{"maximised",
                                  true,
                                  false,
                                  {1920, 1080},
                                  {1000, 700, 100, 50, 40, 30, true, false, true, true}},
                      RefreshCase{"minimised",
                                  false,
                                  true,
                                  {640, 480},
                                  {1000, 700, 100, 50, 40, 30, false, false, true, true}},
                      RefreshCase{"zero_width",
                                  false,
                                  false,
                                  {0, 480},
                                  {1000, 700, -7, 9, 40, 30, false, false, true, true}},
                      RefreshCase{"zero_height",
                                  false,
                                  false,
                                  {640, 0},
                                  {1000, 700, -7, 9, 40, 30, false, false, true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected record shows maximized and fullscreen already written when is_decorated fails. The
// error is returned without rolling those back to kSaved, and the maximised window keeps the saved
// size and position.
TEST_F(Rules, FailingQueryEndsTheRefreshWithTheFieldsAlreadySet) {
  WindowStateRecord record = kSaved;
  window_.maximized = true;
  window_.fullscreen = true;
  window_.failing = {"is_decorated"};
  EXPECT_FALSE(refresh_window_state(window_, record, kAllWindowStateFlags).ok());
  auto expected = kSaved;
  expected.maximized = true;
  expected.fullscreen = true;
  EXPECT_EQ(record, expected);
}

// Each move copies the current x,y into prev before storing the new one. When 200,300 arrives,
// 100,50 becomes prev; when 210,310 arrives, 200,300 becomes prev.
TEST_F(Rules, MovesShiftThePreviousPosition) {
  saved_.records["main"] = kSaved;
  event({WindowEventKind::moved, {200, 300}, {}, false, 1.0});
  event({WindowEventKind::moved, {210, 310}, {}, false, 1.0});
  EXPECT_EQ(main().x, 210);
  EXPECT_EQ(main().y, 310);
  EXPECT_EQ(main().prev_x, 200);
  EXPECT_EQ(main().prev_y, 300);
}

TEST_F(Rules, ResizesSetTheSize) {
  saved_.records["main"] = kSaved;
  event({WindowEventKind::resized, {}, {900, 600}, false, 1.0});
  EXPECT_EQ(main().width, 900u);
  EXPECT_EQ(main().height, 600u);
}

// While minimised, the move to -32000,-32000 and the 160x28 resize both leave the record
// untouched.
TEST_F(Rules, MinimisedWindowTracksNothing) {
  saved_.records["main"] = kSaved;
  window_.minimized = true;
  event({WindowEventKind::moved, {-32000, -32000}, {}, false, 1.0});
  event({WindowEventKind::resized, {}, {160, 28}, false, 1.0});
  EXPECT_EQ(main(), kSaved);
}

// The move to 0,0 shifts 100,50 into prev and the resize to 1920x1080 is ignored. The record's
// maximized stays false, because these events do not set that flag.
TEST_F(Rules, MaximisedWindowTracksMovesButNotResizes) {
  saved_.records["main"] = kSaved;
  window_.maximized = true;
  event({WindowEventKind::moved, {0, 0}, {}, false, 1.0});
  event({WindowEventKind::resized, {}, {1920, 1080}, false, 1.0});
  EXPECT_EQ(main(), (WindowStateRecord{1000, 700, 0, 0, 100, 50, false, true, true, false}));
}

// A failing is_minimized or is_maximized query counts as false, so both events are tracked: size
// 3x4, position 1,2, prev 100,50.
TEST_F(Rules, FailedQueriesCountAsNotMinimisedNorMaximised) {
  saved_.records["main"] = kSaved;
  window_.failing = {"is_minimized", "is_maximized"};
  event({WindowEventKind::moved, {1, 2}, {}, false, 1.0});
  event({WindowEventKind::resized, {}, {3, 4}, false, 1.0});
  EXPECT_EQ(main(), (WindowStateRecord{3, 4, 1, 2, 100, 50, false, true, true, false}));
}

// The lock works with std::lock_guard. Events handled while it is held are dropped, not queued:
// after release the record is still kSaved, and only the later move shows.
TEST_F(Rules, NothingIsTrackedWhileARestoreHoldsTheLock) {
  saved_.records["main"] = kSaved;
  {
    std::lock_guard restoring(lock_);
    event({WindowEventKind::moved, {1, 2}, {}, false, 1.0});
    event({WindowEventKind::resized, {}, {3, 4}, false, 1.0});
  }
  EXPECT_EQ(main(), kSaved);
  event({WindowEventKind::moved, {1, 2}, {}, false, 1.0});
  EXPECT_EQ(main().x, 1);
}

// A close request refreshes from the live window: 1280x820 at 320,130, undecorated and fullscreen,
// while prev stays 40,30.
TEST_F(Rules, CloseRequestRefreshesTheRecord) {
  saved_.records["main"] = kSaved;
  window_.fullscreen = true;
  event({WindowEventKind::close_requested, {}, {}, false, 1.0});
  EXPECT_EQ(main(), (WindowStateRecord{1280, 820, 320, 130, 40, 30, false, true, false, true}));
}

// Tracking with no "main" record creates none, even for a close request.
TEST_F(Rules, EventsWithoutARecordChangeNothing) {
  event({WindowEventKind::moved, {1, 2}, {}, false, 1.0});
  event({WindowEventKind::resized, {}, {3, 4}, false, 1.0});
  event({WindowEventKind::close_requested, {}, {}, false, 1.0});
  EXPECT_TRUE(saved_.records.empty());
}


// A backend that applies the restore's requests later (GTK: after round trips
// through the X server and the window manager) delivers their events after
// the restore has returned, in any order, coalesced or repeated, together
// with the late events of the window's creation. The scripted window starts
// where the shell put it (320,130 at 1280x820) and is moved to where the
// restore sent it before the events are handed over, as a backend's queries
// already show the newest state when its queued events are handled.
constexpr PhysicalPosition kCreatedAt{320, 130};
constexpr PhysicalSize kCreatedSize{1280, 820};
// Where land() puts a maximised window: filling the whole 1920x1080 monitor.
constexpr PhysicalPosition kMaximisedAt{0, 0};
constexpr PhysicalSize kMaximisedSize{1920, 1080};

// Event builders; the last two fields are false and 1.0 in every event these tests send.
WindowEvent moved(PhysicalPosition p) { return {WindowEventKind::moved, p, {}, false, 1.0}; }
WindowEvent resized(PhysicalSize s) { return {WindowEventKind::resized, {}, s, false, 1.0}; }
WindowEvent state_changed() { return {WindowEventKind::state_changed, {}, {}, false, 1.0}; }
WindowEvent close_requested() { return {WindowEventKind::close_requested, {}, {}, false, 1.0}; }

// Maximised at 0,0 on the 1920x1080 monitor; before that at 150,120, 1000x700.
constexpr WindowStateRecord kMaximisedRecord{1000, 700, 0, 0, 150, 120, true, true, false, false};
// At 150,120, 1000x700.
constexpr WindowStateRecord kNormalRecord{1000, 700, 150, 120, 0, 0, false, true, false, false};

// Restores a record, optionally lands the window where the restore sent it, then feeds in the
// echoes of the creation and the restore to see which of them change the record.
class LateRestoreEvents : public Rules {
 protected:
  // Resets the window to the shell's creation place and size before each restore, so every
  // iteration of a loop starts from the same window.
  void restore_record(const WindowStateRecord& record) {
    window_.position = kCreatedAt;
    window_.size = kCreatedSize;
    window_.decorated = false;
    saved_.records["main"] = record;
    ASSERT_TRUE(restore().ok());
  }
  // The window arrives where the restore sent it.
  void land(const WindowStateRecord& record) {
    // A maximised record lands at 0,0 filling the monitor; any other lands at its own x,y and
    // size.
    window_.position = record.maximized ? kMaximisedAt : PhysicalPosition{record.x, record.y};
    window_.size = record.maximized ? kMaximisedSize : PhysicalSize{record.width, record.height};
    window_.maximized = record.maximized;
  }
  // Every event that the creation and the restore of record cause.
  static std::vector<WindowEvent> echoes(const WindowStateRecord& record) {
    // Gives seven events for a maximised record and four for a normal one. The move to
    // prev_x,prev_y mirrors the position request that restore sends before maximize.
    std::vector<WindowEvent> all = {moved(kCreatedAt), resized(kCreatedSize),
                                    resized({record.width, record.height})};
    if (record.maximized) {
      all.push_back(moved({record.prev_x, record.prev_y}));
      all.push_back(moved(kMaximisedAt));
      all.push_back(resized(kMaximisedSize));
      all.push_back(state_changed());
    } else {
      all.push_back(moved({record.x, record.y}));
    }
    return all;
  }
};

// Every order of the echoes, each delivered twice, leaves the record as
// restored; a close request after them keeps it too.
TEST_F(LateRestoreEvents, NoOrderOfTheRestoresOwnEventsIsRecorded) {
  // kMaximisedRecord's seven echoes all differ under by_content, giving 7! = 5040 orders;
  // kNormalRecord's four give 24.
  for (const WindowStateRecord& record : {kMaximisedRecord, kNormalRecord}) {
    std::vector<WindowEvent> order = echoes(record);
    // Orders events by kind, then position, then size: the strict weak order that next_permutation
    // needs. Events equal under it count as one when permuting.
    auto by_content = [](const WindowEvent& a, const WindowEvent& b) {
      return std::tie(a.kind, a.position.x, a.position.y, a.size.width, a.size.height) <
             std::tie(b.kind, b.position.x, b.position.y, b.size.width, b.size.height);
    };
    // next_permutation visits every order only when it starts from the sorted one; from an
    // unsorted start the loop would stop early.
    std::sort(order.begin(), order.end(), by_content);
    int orders = 0;
    do {
      // Puts the failing order's index, and whether the record was maximised, into any failure
      // message.
      SCOPED_TRACE("order " + std::to_string(orders) + (record.maximized ? " maximised" : ""));
      // Each iteration restores afresh, so one order's effects cannot carry into the next.
      restore_record(record);
      land(record);
      for (const WindowEvent& e : order) event(e);
      for (const WindowEvent& e : order) event(e);
      EXPECT_EQ(main(), record);
      event(close_requested());
      // ASSERT ends the test at the first order that spoils the record, instead of reporting
      // thousands of failures.
      ASSERT_EQ(main(), record);
      ++orders;
    } while (std::next_permutation(order.begin(), order.end(), by_content));
  }
}

// Echoes handled while the window is still where the shell created it (the
// window manager has not yet acted) are not recorded either, and a close
// request then keeps the restored record instead of that passing state.
TEST_F(LateRestoreEvents, ACloseBeforeTheWindowGotThereKeepsTheRestoredRecord) {
  for (const WindowStateRecord& record : {kMaximisedRecord, kNormalRecord}) {
    // The window is never landed here, so the echoes report the creation place and size, which
    // match neither record.
    restore_record(record);
    event(moved(kCreatedAt));
    event(resized(kCreatedSize));
    event(close_requested());
    EXPECT_EQ(main(), record) << (record.maximized ? "maximised" : "normal");
  }
}

// The repro: maximised at 150,120 1000x700; a run that is closed at once;
// then a run in which the user un-maximises and closes.
TEST_F(LateRestoreEvents, UnmaximisingAfterTheRestoreIsRecorded) {
  restore_record(kMaximisedRecord);
  land(kMaximisedRecord);
  for (const WindowEvent& e : echoes(kMaximisedRecord)) event(e);
  // The user un-maximises: the window manager puts it back where it was.
  window_.maximized = false;
  window_.position = {150, 120};
  window_.size = {1000, 700};
  event(state_changed());
  event(moved({150, 120}));
  event(resized({1000, 700}));
  event(close_requested());
  // Equals kNormalRecord: the un-maximised 1000x700 at 150,120 replaces the maximised state.
  // prev_x and prev_y are 0,0, the maximised x,y shifted out by the move to 150,120.
  EXPECT_EQ(main(), (WindowStateRecord{1000, 700, 150, 120, 0, 0, false, true, false, false}));
}

// What the user does once the window got there follows the usual rules.
TEST_F(LateRestoreEvents, UserMovesAfterTheRestoreAreRecorded) {
  restore_record(kNormalRecord);
  land(kNormalRecord);
  for (const WindowEvent& e : echoes(kNormalRecord)) event(e);
  window_.position = {400, 300};
  event(moved({400, 300}));
  // A stale echo after a recorded move is a move like any other.
  window_.size = {900, 600};
  event(resized({900, 600}));
  window_.maximized = true;
  window_.position = kMaximisedAt;
  window_.size = kMaximisedSize;
  event(state_changed());
  event(moved(kMaximisedAt));
  event(resized(kMaximisedSize));
  event(close_requested());
  // Trace: the move to 400,300 shifts 150,120 into prev, and 900x600 is stored. After maximising,
  // the move to 0,0 shifts 400,300 into prev, and the 1920x1080 resize is ignored because the
  // window is maximised.
  EXPECT_EQ(main(), (WindowStateRecord{900, 600, 0, 0, 400, 300, true, true, false, false}));
}

// A window manager that places the restored window elsewhere (say, to keep
// it on screen): its state is the window's own from then on.
TEST_F(LateRestoreEvents, AWindowManagersOwnPlacementIsRecorded) {
  // The window manager's 160,130 is stored as a move, shifting the restored 150,120 into prev.
  restore_record(kNormalRecord);
  window_.position = {160, 130};
  window_.size = {1000, 700};
  event(moved({160, 130}));
  event(resized({1000, 700}));
  EXPECT_EQ(main().x, 160);
  EXPECT_EQ(main().y, 130);
  EXPECT_EQ(main().prev_x, 150);
  EXPECT_EQ(main().prev_y, 120);
}

// Backends that carry requests out at once (Windows, the headless one) have
// the window in place when the restore returns: nothing waits to settle.
TEST_F(LateRestoreEvents, AWindowAlreadyInPlaceTracksTheNextMove) {
  // The window already sits at kNormalRecord's place when restored, so the very next move is
  // tracked and shifts 150,120 into prev.
  window_.position = {150, 120};
  window_.size = {1000, 700};
  window_.decorated = false;
  saved_.records["main"] = kNormalRecord;
  ASSERT_TRUE(restore().ok());
  window_.position = {10, 20};
  event(moved({10, 20}));
  EXPECT_EQ(main().x, 10);
  EXPECT_EQ(main().prev_x, 150);
}

}  // namespace
}  // namespace kabuk::window_state
