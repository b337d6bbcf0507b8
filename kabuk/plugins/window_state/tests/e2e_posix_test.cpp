// The real program under Xvfb with openbox (tools/with-display): its
// window is measured and moved from outside with xdotool and wmctrl, as a
// user's desktop would, and the state file is read from a private
// XDG_CONFIG_HOME.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "context/web_settings.h"
#include "kabuk/plugins/window_state/file_io.h"
#include "kabuk/plugins/window_state/tests/planted_posix.h"
#include "kabuk/plugins/window_state/state_file.h"

namespace kabuk::window_state {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Screen 2560x1600; openbox's margins (top 30, bottom 50, left 20) leave
// the work area (20, 30) 2540x1520. The window is 1280x820, centred there.
constexpr int kCentredX = 20 + (2540 - 1280) / 2;
constexpr int kCentredY = 30 + (1520 - 820) / 2;

std::string sh(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Polls until done() holds or the deadline passes (the test then fails on
// its own assertion instead of hanging).
bool eventually(const std::function<bool()>& done, int seconds = 60) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

class Program {
 public:
  // prefix: a command that runs the program (as strace does), or none.
  explicit Program(const fs::path& home, std::vector<std::string> prefix = {})
      : home_(home), prefix_(std::move(prefix)) {}
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void start() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("HOME", home_.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      std::vector<char*> argv;
      for (std::string& word : prefix_) argv.push_back(word.data());
      std::string program = QUENSOLY_PROGRAM;
      argv.push_back(program.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
  }

  pid_t pid() const { return pid_; }

  // The program's top-level window once it is mapped, as an X window id.
  std::string window() {
    if (window_.empty()) {
      eventually([&] {
        window_ = sh("xdotool search --onlyvisible" +
                     (prefix_.empty() ? " --pid " + std::to_string(pid_) : std::string()) +
                     " --name '^Quensoly$' 2>/dev/null | head -n1");
        while (!window_.empty() && window_.back() == '\n') window_.pop_back();
        return !window_.empty();
      });
    }
    return window_;
  }

  Geometry geometry() {
    const std::string out = sh("xdotool getwindowgeometry --shell " + window());
    Geometry g;
    std::smatch m;
    if (std::regex_search(out, m, std::regex("X=(-?\\d+)"))) g.x = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex("Y=(-?\\d+)"))) g.y = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex("WIDTH=(\\d+)"))) g.width = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex("HEIGHT=(\\d+)"))) g.height = std::stoi(m[1]);
    return g;
  }
  bool settles_at(const Geometry& g) {
    return eventually([&] { return geometry() == g; });
  }
  bool maximized() {
    const std::string state = sh("xprop -id " + window() + " _NET_WM_STATE");
    return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
           state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
  }

  void move(int x, int y) {
    sh("xdotool windowmove " + window() + " " + std::to_string(x) + " " + std::to_string(y));
  }
  void resize(int width, int height) {
    sh("xdotool windowsize " + window() + " " + std::to_string(width) + " " +
       std::to_string(height));
  }
  void maximize() { sh("wmctrl -i -r " + window() + " -b add,maximized_vert,maximized_horz"); }
  void unmaximize() { sh("wmctrl -i -r " + window() + " -b remove,maximized_vert,maximized_horz"); }
  // The window manager's close: WM_DELETE_WINDOW, a close request.
  void close() { sh("wmctrl -i -c " + window()); }

  // The exit code once the process has ended, or -1 after the deadline.
  int wait_exit(int seconds = 60) {
    int status = 0;
    const bool ended =
        eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void kill_now() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  fs::path home_;
  std::vector<std::string> prefix_;
  pid_t pid_ = -1;
  std::string window_;
};

class WindowStateE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("kabuk-ws-e2e-" + std::to_string(std::random_device{}()));
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    folder_ = home_ / "config" / std::string(quensoly::kIdentifier);
  }
  void TearDown() override { fs::remove_all(home_); }

  fs::path file() const { return folder_ / ".window-state.json"; }
  WindowStateMap saved() {
    auto text = read_whole_file(file());
    if (!text) return {};
    auto map = parse_window_states(*text);
    return map ? *map : WindowStateMap{};
  }
  // The names in the state file's folder other than the state file.
  std::vector<std::string> others_in_folder() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_, error))
      if (entry.path() != file()) names.push_back(entry.path().filename().string());
    return names;
  }
  void write_file(std::string_view text) {
    fs::create_directories(folder_);
    std::ofstream(file(), std::ios::binary) << text;
  }

  // One run: start, wait for the window, act, close, wait for the exit.
  void run(const std::function<void(Program&)>& act) {
    Program program(home_);
    program.start();
    ASSERT_FALSE(program.window().empty()) << "the window did not appear";
    act(program);
    program.close();
    EXPECT_EQ(program.wait_exit(), 0);
  }

  fs::path home_;
  fs::path folder_;
};

TEST_F(WindowStateE2E, WithoutAFileTheWindowIsCentredAndTheFileIsCreatedAtExit) {
  run([&](Program& program) {
    EXPECT_TRUE(program.settles_at({kCentredX, kCentredY, 1280, 820})) << program.geometry();
    EXPECT_FALSE(fs::exists(folder_));
  });
  const WindowStateMap states = saved();
  ASSERT_EQ(states.size(), 1u) << "no usable state file at " << file();
  const WindowStateRecord& main = states.at("main");
  EXPECT_EQ(main.width, 1280u);
  EXPECT_EQ(main.height, 820u);
  EXPECT_EQ(main.x, kCentredX);
  EXPECT_EQ(main.y, kCentredY);
  EXPECT_FALSE(main.maximized);
  EXPECT_TRUE(main.visible);
  EXPECT_FALSE(main.decorated);
  EXPECT_FALSE(main.fullscreen);
}

TEST_F(WindowStateE2E, MovedAndResizedWindowIsRestoredThere) {
  run([&](Program& program) {
    program.move(300, 200);
    ASSERT_TRUE(program.settles_at({300, 200, 1280, 820})) << program.geometry();
    program.resize(1100, 700);
    ASSERT_TRUE(program.settles_at({300, 200, 1100, 700})) << program.geometry();
  });
  const WindowStateRecord main = saved().at("main");
  EXPECT_EQ((Geometry{main.x, main.y, static_cast<int>(main.width), static_cast<int>(main.height)}),
            (Geometry{300, 200, 1100, 700}));

  run([&](Program& program) {
    EXPECT_TRUE(program.settles_at({300, 200, 1100, 700})) << program.geometry();
  });
}

TEST_F(WindowStateE2E, ClosedWhileMaximisedReopensAtTheEarlierPlaceThenMaximised) {
  run([&](Program& program) {
    program.move(300, 200);
    ASSERT_TRUE(program.settles_at({300, 200, 1280, 820})) << program.geometry();
    program.maximize();
    ASSERT_TRUE(eventually([&] { return program.maximized() && program.geometry().width > 1280; }));
  });
  const WindowStateRecord main = saved().at("main");
  EXPECT_TRUE(main.maximized);
  EXPECT_EQ(main.width, 1280u);
  EXPECT_EQ(main.height, 820u);
  EXPECT_EQ(main.prev_x, 300);
  EXPECT_EQ(main.prev_y, 200);

  run([&](Program& program) {
    EXPECT_TRUE(eventually([&] { return program.maximized(); })) << program.geometry();
    program.unmaximize();
    EXPECT_TRUE(program.settles_at({300, 200, 1280, 820})) << program.geometry();
  });
}

TEST_F(WindowStateE2E, RecordOffEveryMonitorKeepsTheCentredPositionButItsSize) {
  write_file(R"({"main": [1000, 700, 9000, 9000, 9000, 9000, false, true, false, false]})");
  run([&](Program& program) {
    // Centred by the shell at its configured size, then resized in place.
    EXPECT_TRUE(program.settles_at({kCentredX, kCentredY, 1000, 700})) << program.geometry();
  });
}

TEST_F(WindowStateE2E, RecordsOfOtherLabelsSurviveARun) {
  write_file(R"({"other": [1, 2, 3, 4, 5, 6, true, false, true, true]})");
  run([](Program&) {});
  const WindowStateMap states = saved();
  EXPECT_EQ(states.at("other"), (WindowStateRecord{1, 2, 3, 4, 5, 6, true, false, true, true}));
  EXPECT_TRUE(states.contains("main"));
}

// A second launch hands over to the running instance and ends inside its
// set-up: it neither opens the state file nor touches its folder.
TEST_F(WindowStateE2E, SecondLaunchNeitherReadsNorWritesTheFile) {
  const std::string previous =
      R"({"main": [1100, 700, 300, 200, 300, 200, false, true, false, false]})";
  write_file(previous);
  Program first(home_);
  first.start();
  ASSERT_FALSE(first.window().empty());
  ASSERT_TRUE(first.settles_at({300, 200, 1100, 700})) << first.geometry();

  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, folder_.c_str(), IN_ALL_EVENTS), 0);
  Program second(home_);
  second.start();
  EXPECT_EQ(second.wait_exit(), 0);
  char events[4096];
  const ssize_t n = ::read(watch, events, sizeof events);
  ::close(watch);
  EXPECT_LT(n, 0) << "the second launch touched " << folder_;
  EXPECT_EQ(read_whole_file(file()).value(), previous);

  first.close();
  EXPECT_EQ(first.wait_exit(), 0);
  EXPECT_NE(read_whole_file(file()).value(), previous);  // the first instance writes at its exit
}

// The user's repro: moved to 150,120, sized 1000x700, maximised and closed;
// started and closed at once; started again and un-maximised. The window
// is back at 150,120 with 1000x700: nothing the restores of the two later
// runs caused was recorded, whenever their events arrived.
TEST_F(WindowStateE2E, MaximisedRoundTripOverThreeRuns) {
  run([&](Program& program) {
    program.move(150, 120);
    ASSERT_TRUE(program.settles_at({150, 120, 1280, 820})) << program.geometry();
    program.resize(1000, 700);
    ASSERT_TRUE(program.settles_at({150, 120, 1000, 700})) << program.geometry();
    program.maximize();
    ASSERT_TRUE(eventually([&] { return program.maximized() && program.geometry().width > 1280; }));
  });
  run([](Program&) {});
  const WindowStateRecord after_quick_run = saved().at("main");
  EXPECT_TRUE(after_quick_run.maximized);
  EXPECT_EQ(after_quick_run.width, 1000u);
  EXPECT_EQ(after_quick_run.height, 700u);
  EXPECT_EQ(after_quick_run.prev_x, 150);
  EXPECT_EQ(after_quick_run.prev_y, 120);
  run([&](Program& program) {
    ASSERT_TRUE(eventually([&] { return program.maximized(); })) << program.geometry();
    program.unmaximize();
    EXPECT_TRUE(program.settles_at({150, 120, 1000, 700})) << program.geometry();
  });
  const WindowStateRecord last = saved().at("main");
  EXPECT_FALSE(last.maximized);
  EXPECT_EQ((Geometry{last.x, last.y, static_cast<int>(last.width), static_cast<int>(last.height)}),
            (Geometry{150, 120, 1000, 700}));
}

// The program is killed while it saves at exit: strace holds its fsync of
// the temporary file (written in full, not yet renamed) until the kill. The
// previous file stays whole; the temporary file the killed writer left is
// removed by the next run's save, which leaves none of its own.
TEST_F(WindowStateE2E, ASaveKilledMidWriteLeavesThePreviousFileAndNoTempFileAfterTheNextRun) {
  const std::string previous =
      R"({"main": [1100, 700, 300, 200, 300, 200, false, true, false, false]})";
  write_file(previous);
  Program held(home_, {"strace", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                       "inject=fsync:delay_enter=600000000"});
  held.start();
  ASSERT_FALSE(held.window().empty()) << "the window did not appear";
  held.close();
  std::string temp;
  ASSERT_TRUE(eventually([&] {
    for (const std::string& name : others_in_folder()) {
      if (name.starts_with(".window-state.json.tmp.")) temp = name;
    }
    return !temp.empty() && fs::file_size(folder_ / temp) > 0;
  })) << "the save never began";
  const pid_t writer = std::stoi(temp.substr(temp.rfind('.') + 1));
  ASSERT_EQ(::kill(writer, SIGKILL), 0);
  // strace would hold the dying program at its exit until the delay ends.
  held.kill_now();
  // The killed program may outlive strace for a moment while it dies.
  ASSERT_TRUE(eventually([&] {
    const std::string stat = sh("cat /proc/" + std::to_string(writer) + "/stat 2>/dev/null");
    return stat.empty() || stat.find(") Z") != std::string::npos;
  })) << "the killed program did not end";
  EXPECT_EQ(read_whole_file(file()).value(), previous);
  ASSERT_TRUE(fs::exists(folder_ / temp)) << "the killed save left nothing to clean";

  run([](Program&) {});
  EXPECT_NE(read_whole_file(file()).value(), previous);
  EXPECT_TRUE(others_in_folder().empty()) << others_in_folder().front();
}

// Something placed at the temporary file's name before the save (a link
// to a file elsewhere, a dangling link, a FIFO) is neither followed nor
// removed: the save fails, the previous state file and the file the link
// points to stay as they were, and the program still ends with 0.

class TempNameTaken : public WindowStateE2E, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(TempNameTaken, IsNotFollowed) {
  const std::string previous =
      R"({"main": [1100, 700, 300, 200, 300, 200, false, true, false, false]})";
  write_file(previous);
  const fs::path outside = home_ / "outside";
  Program program(home_);
  program.start();
  ASSERT_FALSE(program.window().empty()) << "the window did not appear";
  const fs::path temp = fs::path(file().string() + ".tmp." + std::to_string(program.pid()));
  GetParam().plant(temp, outside);
  const bool outside_existed = fs::exists(outside);
  program.close();
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(read_whole_file(file()).value(), previous);
  EXPECT_EQ(fs::exists(outside), outside_existed);
  if (outside_existed) {
    EXPECT_EQ(read_whole_file(outside).value(), kOutsideText);
  }
  EXPECT_TRUE(fs::symlink_status(temp).type() != fs::file_type::not_found);
}

INSTANTIATE_TEST_SUITE_P(
    WindowStateE2E, TempNameTaken,
    planted_cases(),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kabuk::window_state
