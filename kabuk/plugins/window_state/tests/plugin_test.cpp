// The plug-in inside a real shell on the headless backend: set-up reads the
// file, the window is restored or recorded when the shell creates it, its
// events are tracked, and the file is written on the exit event.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kabuk/app/shell.h"
#include "kabuk/plugins/window_state/file_io.h"
#include "kabuk/plugins/window_state/tests/config_root.h"
#include "kabuk/plugins/window_state/window_state.h"
#include "tests/headless/headless_runtime.h"

namespace kabuk::window_state {
namespace {

namespace fs = std::filesystem;
using headless::HeadlessRuntime;
using runtime::WindowRequest;
using Kind = WindowRequest::Kind;
using ::testing::ElementsAre;

// The window "main" of these tests: 1000 by 700, centred, frameless. On the
// headless primary monitor (work area 1920x1040) it opens at (460, 170).
constexpr WindowStateRecord kLive{1000, 700, 460, 170, 0, 0, false, true, false, false};

// Turns each recorded request into short text, so ElementsAre can check both which requests were
// made and their order; kinds not listed all become "other".
std::string request_text(const WindowRequest& r) {
  switch (r.kind) {
    case Kind::set_decorations:
      return std::string("decorations ") + (r.flag ? "on" : "off");
    case Kind::set_position:
      return "position " + std::to_string(r.position.x) + "," + std::to_string(r.position.y);
    case Kind::set_size:
      return "size " + std::to_string(r.size.width) + "x" + std::to_string(r.size.height);
    case Kind::maximize:
      return "maximize";
    case Kind::minimize:
      return "minimize";
    case Kind::set_fullscreen:
      return std::string("fullscreen ") + (r.flag ? "on" : "off");
    case Kind::show:
      return "show";
    case Kind::set_focus:
      return "focus";
    case Kind::destroy:
      return "destroy";
    default:
      return "other";
  }
}

// Each test gets a fresh temporary root and a fresh identifier, so the state file lives at a path
// no other test shares.
class WindowStatePlugin : public ::testing::Test {
 protected:
  using Step = std::function<void(HeadlessRuntime&, const app::ShellWindow&)>;

  void SetUp() override {
    const std::string unique = std::to_string(std::random_device{}());
    temp_ = fs::temp_directory_path() / ("kabuk-wsp-" + unique);
    fs::create_directories(temp_);
    identifier_ = "org.example.window-state-test-" + unique;
    // folder_ is the path returned by use_config_root for temp_, joined with the identifier;
    // file() and write_file() work inside it.
    folder_ = testing::use_config_root(temp_) / identifier_;
  }
  void TearDown() override {
    fs::remove_all(folder_);
    fs::remove_all(temp_);
  }

  fs::path file() const { return folder_ / ".window-state.json"; }
  void write_file(std::string_view text) {
    fs::create_directories(folder_);
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::string read_file() { return read_whole_file(file()).value(); }
  // Parses the file as the plug-in wrote it, so tests can compare records rather than raw text.
  WindowStateMap saved() { return parse_window_states(read_file()).value(); }

  // Builds a shell with the plug-in, runs the steps one by one once the
  // loop is idle, then closes "main" as the system would; returns the exit
  // code. Requests of "main" are kept in requests_.
  int run(std::vector<Step> steps, WindowStateOptions options = {}) {
    AppContext context;
    context.shell_config.identifier = identifier_;
    MainWindowSpec spec;
    spec.width = 1000;
    spec.height = 700;
    spec.center = true;
    spec.decorations = false;
    context.shell_config.windows = {spec};
    context.asset_provider = std::make_unique<EmbeddedAssetTable>();

    app::ShellBuilder builder = app::new_shell_builder();
    app::add_plugin(builder.plugins,
                    app::build_plugin(make_window_state_plugin(std::move(options))).value());
    auto owned = std::make_unique<HeadlessRuntime>();
    HeadlessRuntime& rt = *owned;
    // Only some tests set monitors_; the others run on the backend's own monitors, with the
    // 1920x1040 work area that kLive assumes.
    if (monitors_) rt.set_monitors(*monitors_);
    rt.set_stall_limit(std::chrono::milliseconds(10000));
    auto shell = app::build_shell(std::move(builder), std::move(context), std::move(owned));
    EXPECT_TRUE(shell.ok()) << shell.error().description;
    if (!shell.ok()) return -1;
    const app::ShellHandle handle = shell->handle();
    // The close is always appended last, so every run ends the way a user closing "main" would,
    // and the file is written on that exit.
    steps.push_back(
        [](HeadlessRuntime& rt, const app::ShellWindow& main) { rt.system_close(main.id()); });
    for (auto& step : steps) {
      // Each step looks "main" up when it runs, because the window exists only once the shell has
      // created it; step is copied into the lambda.
      rt.then([&rt, &handle, step] {
        auto main = app::find_window(handle, "main");
        ASSERT_TRUE(main.has_value());
        step(rt, *main);
      });
    }
    const int code = app::run_event_loop(*shell, {});
    // Only requests addressed to "main" are kept, so the expectations list exactly what was done
    // to that window.
    requests_.clear();
    for (const auto& recorded : rt.requests())
      if (recorded.window == main_id(rt)) requests_.push_back(request_text(recorded.request));
    return code;
  }

  static runtime::WindowId main_id(HeadlessRuntime& rt) {
    // Ids are taken to start at 1: when nothing was created, 0 is returned.
    return rt.created().empty() ? 0 : 1;  // the only window, created first
  }

  fs::path temp_;
  std::string identifier_;
  fs::path folder_;
  std::optional<std::vector<runtime::Monitor>> monitors_;
  std::vector<std::string> requests_;
};

TEST_F(WindowStatePlugin, WithoutAFileTheLiveStateIsRecordedAndWrittenAtExit) {
  ASSERT_EQ(run({[&](HeadlessRuntime& rt, const app::ShellWindow& main) {
              // No folder exists during the run: nothing is written before the exit event.
              EXPECT_FALSE(fs::exists(folder_));  // nothing is created before the exit
              EXPECT_EQ(rt.window(main.id())->position, (runtime::PhysicalPosition{460, 170}));
              EXPECT_TRUE(rt.window(main.id())->visible);
            }}),
            0);
  // With no file there is no restore, only show, focus and the final destroy.
  EXPECT_THAT(requests_, ElementsAre("show", "focus", "destroy"));
  // The exact layout is fixed: two-space indent, this field order, and no trailing newline.
  EXPECT_EQ(read_file(),
            "{\n  \"main\": {\n    \"width\": 1000,\n    \"height\": 700,\n    \"x\": 460,\n"
            "    \"y\": 170,\n    \"prev_x\": 0,\n    \"prev_y\": 0,\n    \"maximized\": false,\n"
            "    \"visible\": true,\n    \"decorated\": false,\n    \"fullscreen\": false\n  }\n}");
}

TEST_F(WindowStatePlugin, SavedRecordIsAppliedInOrder) {
  // The array form lists width, height, x, y, prev_x, prev_y, maximized, visible, decorated and
  // fullscreen, the same order the written object uses.
  write_file(R"({"main": [900, 650, 100, 50, 90, 40, false, true, true, false]})");
  ASSERT_EQ(run({[&](HeadlessRuntime& rt, const app::ShellWindow& main) {
              const auto* w = rt.window(main.id());
              EXPECT_EQ(w->position, (runtime::PhysicalPosition{100, 50}));
              EXPECT_EQ(w->size, (runtime::PhysicalSize{900, 650}));
              EXPECT_TRUE(w->decorated);
            }}),
            0);
  // Decorations come first, then position, size and fullscreen, all before the window is shown;
  // "decorations on" follows from decorated being true in the record.
  EXPECT_THAT(requests_, ElementsAre("decorations on", "position 100,50", "size 900x650",
                                     "fullscreen off", "show", "focus", "destroy"));
  // The restore's own move reaches the tracking after the restore (this
  // backend queues events) and is not recorded: prev_x/prev_y stay.
  EXPECT_EQ(saved().at("main"),
            (WindowStateRecord{900, 650, 100, 50, 90, 40, false, true, true, false}));
}

TEST_F(WindowStatePlugin, ClosedWhileMaximisedReopensAtTheEarlierPlaceThenMaximises) {
  ASSERT_EQ(
      run({[](HeadlessRuntime&, const app::ShellWindow& main) {
             // The move and the maximise are separate steps, so the move is tracked before the
             // window is maximised.
             ASSERT_TRUE(
                 app::send_window_request(main, WindowRequest::set_position_to({300, 200})).ok());
           },
           [](HeadlessRuntime&, const app::ShellWindow& main) {
             ASSERT_TRUE(app::send_window_request(main, WindowRequest::of(Kind::maximize)).ok());
           }}),
      0);
  // Size from before maximising, position where maximising put it, the
  // earlier position in prev_x/prev_y.
  EXPECT_EQ(saved().at("main"),
            (WindowStateRecord{1000, 700, 0, 0, 300, 200, true, true, false, false}));

  // Second run on the file just written: the earlier place and size become the restore rectangle
  // under the maximised window.
  ASSERT_EQ(run({[&](HeadlessRuntime& rt, const app::ShellWindow& main) {
              const auto* w = rt.window(main.id());
              EXPECT_TRUE(w->maximized);
              EXPECT_EQ(w->restore, (runtime::Rect{{300, 200}, {1000, 700}}));
            }}),
            0);
  // Maximise follows position and size, so the restore rectangle is already (300, 200) by 1000x700
  // when the window is maximised.
  EXPECT_THAT(requests_, ElementsAre("decorations off", "position 300,200", "size 1000x700",
                                     "maximize", "fullscreen off", "show", "focus", "destroy"));
  EXPECT_EQ(saved().at("main"),
            (WindowStateRecord{1000, 700, 0, 0, 300, 200, true, true, false, false}));
}

// Moves to (10, 20), then to (30, 40) and a resize: x and y hold the last position, while prev_x
// and prev_y hold the one before it, (10, 20).
TEST_F(WindowStatePlugin, MovesAndResizesAreTracked) {
  ASSERT_EQ(
      run({[](HeadlessRuntime&, const app::ShellWindow& main) {
             ASSERT_TRUE(
                 app::send_window_request(main, WindowRequest::set_position_to({10, 20})).ok());
           },
           [](HeadlessRuntime&, const app::ShellWindow& main) {
             ASSERT_TRUE(
                 app::send_window_request(main, WindowRequest::set_position_to({30, 40})).ok());
             ASSERT_TRUE(
                 app::send_window_request(main, WindowRequest::set_size_to({1100, 750})).ok());
           }}),
      0);
  EXPECT_EQ(saved().at("main"),
            (WindowStateRecord{1100, 750, 30, 40, 10, 20, false, true, false, false}));
}

// Minimising, then reporting (-32000, -32000) and 160x28 as a system would, changes nothing: the
// record saved is still kLive.
TEST_F(WindowStatePlugin, ClosedWhileMinimisedKeepsTheLastNormalSizeAndPosition) {
  ASSERT_EQ(
      run({[](HeadlessRuntime& rt, const app::ShellWindow& main) {
        ASSERT_TRUE(app::send_window_request(main, WindowRequest::of(Kind::minimize)).ok());
        // What a system reports for a minimised window.
        rt.window(main.id())->position = {-32000, -32000};
        rt.window(main.id())->size = {160, 28};
        rt.emit(main.id(), {runtime::WindowEventKind::moved, {-32000, -32000}, {}, false, 1.0});
        rt.emit(main.id(), {runtime::WindowEventKind::resized, {}, {160, 28}, false, 1.0});
      }}),
      0);
  EXPECT_EQ(saved().at("main"), kLive);
}

// The position (5000, 5000) lies on no monitor, so only the size is applied and no position
// request is made; the window stays at the shell's centred (460, 170).
TEST_F(WindowStatePlugin, RecordOffEveryMonitorKeepsTheShellsPosition) {
  write_file(R"({"main": [900, 650, 5000, 5000, 90, 40, false, true, false, false]})");
  ASSERT_EQ(run({[&](HeadlessRuntime& rt, const app::ShellWindow& main) {
              EXPECT_EQ(rt.window(main.id())->position, (runtime::PhysicalPosition{460, 170}));
            }}),
            0);
  EXPECT_THAT(requests_, ElementsAre("decorations off", "size 900x650", "fullscreen off", "show",
                                     "focus", "destroy"));
}

// The left monitor spans x from -1280 to 0, so (-1200, 100) lies on it and the position is
// applied.
TEST_F(WindowStatePlugin, RecordOnASecondMonitorIsApplied) {
  runtime::Monitor primary, left;
  primary.bounds = primary.work_area = {{0, 0}, {1920, 1080}};
  primary.primary = true;
  left.bounds = left.work_area = {{-1280, 0}, {1280, 1024}};
  monitors_ = {{primary, left}};
  write_file(R"({"main": [900, 650, -1200, 100, 0, 0, false, true, false, false]})");
  ASSERT_EQ(run({}), 0);
  EXPECT_THAT(requests_, ElementsAre("decorations off", "position -1200,100", "size 900x650",
                                     "fullscreen off", "show", "focus", "destroy"));
}

// A file text the plug-in cannot use, named for the test.
struct UnusableCase {
  const char* name;
  std::string text;
};

class UnusableFile : public WindowStatePlugin,
                     public ::testing::WithParamInterface<UnusableCase> {};

// Any unusable file gives the same result as no file: no restore requests, and the file is
// rewritten to hold only "main" with the live state.
TEST_P(UnusableFile, CountsAsNoFileAndIsRewrittenWhole) {
  write_file(GetParam().text);
  ASSERT_EQ(run({}), 0);
  EXPECT_THAT(requests_, ElementsAre("show", "focus", "destroy"));
  EXPECT_EQ(saved(), (WindowStateMap{{"main", kLive}}));
}

// missing_field lacks "fullscreen"; default_record has width and height 0, and is refused like
// text that is not JSON.
INSTANTIATE_TEST_SUITE_P(
    WindowStatePlugin, UnusableFile,
    ::testing::Values(UnusableCase{"not_json", "not json"}, UnusableCase{"empty", ""},
                      UnusableCase{"missing_field",
                                   R"({"main": {"width": 900, "height": 650, "x": 1, "y": 2,)"
                                   R"( "prev_x": 3, "prev_y": 4, "maximized": false,)"
                                   R"( "visible": true, "decorated": true}})"},
                      UnusableCase{"default_record",
                                   R"({"main": [0, 0, 0, 0, 0, 0, false, true, true, false]})"}),
    [](const auto& info) { return std::string(info.param.name); });

// A record under a label no window has is parsed, with its keys in any order, and written back
// with the same values.
TEST_F(WindowStatePlugin, RecordsOfOtherLabelsSurviveUnchanged) {
  write_file(R"({"other": {"x": -3, "width": 1, "height": 2, "y": 4, "prev_x": 5, "prev_y": 6,)"
             R"( "maximized": true, "visible": false, "decorated": true, "fullscreen": true}})");
  ASSERT_EQ(run({}), 0);
  EXPECT_EQ(saved(), (WindowStateMap{{"main", kLive},
                                     {"other", {1, 2, -3, 4, 5, 6, true, false, true, true}}}));
}

// Only destroy is requested: the show and focus seen in other tests come with the restore, which a
// denied window does not get.
TEST_F(WindowStatePlugin, DeniedWindowIsNeitherRestoredNorTracked) {
  write_file(R"({"main": [900, 650, 100, 50, 90, 40, false, true, true, false]})");
  WindowStateOptions options;
  options.deny_labels = {"main"};
  ASSERT_EQ(run({}, std::move(options)), 0);
  EXPECT_THAT(requests_, ElementsAre("destroy"));
  // Its record is still refreshed at exit only if the window were open; it is
  // not, so the record read is written back unchanged.
  EXPECT_EQ(saved().at("main"),
            (WindowStateRecord{900, 650, 100, 50, 90, 40, false, true, true, false}));
}

// The filter refuses "main", so no window is tracked and the file still gets written, as an empty
// object.
TEST_F(WindowStatePlugin, FilteredWindowIsNeitherRestoredNorTracked) {
  WindowStateOptions options;
  options.window_filter = [](std::string_view label) { return label != "main"; };
  ASSERT_EQ(run({}, std::move(options)), 0);
  EXPECT_THAT(requests_, ElementsAre("destroy"));
  EXPECT_EQ(read_file(), "{}");
}

// The file's record is not applied, yet the window is tracked: the saved record takes the live
// size, place and flags, but keeps prev_x and prev_y (90, 40) from the file.
TEST_F(WindowStatePlugin, SkippedWindowIsNotRestoredButTrackedAndSaved) {
  write_file(R"({"main": [900, 650, 100, 50, 90, 40, false, true, true, false]})");
  WindowStateOptions options;
  options.skip_labels = {"main"};
  ASSERT_EQ(run({}, std::move(options)), 0);
  EXPECT_THAT(requests_, ElementsAre("destroy"));
  EXPECT_EQ(saved().at("main"),
            (WindowStateRecord{1000, 700, 460, 170, 90, 40, false, true, false, false}));
}

// The mapper changes the key to "window-main", and the file is written under the given name
// instead of the default.
TEST_F(WindowStatePlugin, LabelMapperAndFileNameAreUsed) {
  WindowStateOptions options;
  options.label_mapper = [](std::string_view label) { return "window-" + std::string(label); };
  options.file_name = "state.json";
  ASSERT_EQ(run({}, std::move(options)), 0);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(parse_window_states(read_whole_file(folder_ / "state.json").value()).value(),
            (WindowStateMap{{"window-main", kLive}}));
}

// A regular file at the folder's path makes the save fail, yet the exit code stays 0 and the file
// is left as it was.
TEST_F(WindowStatePlugin, UnwritableFolderEndsTheSaveQuietly) {
  // A file where the folder should be: the folder cannot be created.
  std::ofstream(folder_, std::ios::binary) << "x";
  EXPECT_EQ(run({}), 0);
  EXPECT_TRUE(fs::is_regular_file(folder_));
}

// The commands, answered by a second instance of the handler against the
// running shell's state (the shell grants them to no page).
class Commands : public WindowStatePlugin {
 protected:
  // Filled in by the responder; reply stays empty if the handler never answers.
  struct Answer {
    bool handled = false;
    std::optional<bridge::BridgeReply> reply;
  };
  // Builds an invoke carrying the command, a JSON body and the window, and hands it to a new
  // plug-in instance. The reply is checked straight after the call, so the handler answers before
  // it returns.
  static Answer call(const app::ShellWindow& main, std::string command, std::string body) {
    auto answer = std::make_shared<Answer>();
    app::Invoke invoke{
        std::move(command),
        {"application/json", std::move(body)},
        main,
        {},
        app::InvokeResponder([answer](bridge::BridgeReply r) { answer->reply = r; })};
    // false means the command is not one this handler takes.
    answer->handled = make_window_state_plugin({}).command_handler(invoke);
    return *answer;
  }
};

TEST_F(Commands, AnswerAsDescribed) {
  ASSERT_EQ(run({[&](HeadlessRuntime&, const app::ShellWindow& main) {
              auto filename = call(main, "filename", "{}");
              EXPECT_TRUE(filename.handled);
              ASSERT_TRUE(filename.reply);
              EXPECT_TRUE(filename.reply->ok);
              EXPECT_EQ(filename.reply->body, "\".window-state.json\"");

              // The save writes the file at once, before the exit, with the live state of "main".
              auto save = call(main, "save_window_state", R"({"flags": 63})");
              ASSERT_TRUE(save.reply);
              EXPECT_TRUE(save.reply->ok) << save.reply->body;
              EXPECT_EQ(save.reply->body, "null");
              EXPECT_EQ(saved(), (WindowStateMap{{"main", kLive}}));

              auto restore = call(main, "restore_state", R"({"label": "main", "flags": 63})");
              ASSERT_TRUE(restore.reply);
              EXPECT_TRUE(restore.reply->ok) << restore.reply->body;

              // Each malformed or unknown request is still handled, but answered with a failed
              // reply.
              for (auto [command, body] : std::vector<std::pair<std::string, std::string>>{
                       {"restore_state", R"({"label": "nope", "flags": 63})"},
                       {"restore_state", R"({"flags": 63})"},
                       {"save_window_state", R"({"flags": -1})"},
                       {"save_window_state", R"({})"},
                       {"save_window_state", "[]"}}) {
                auto refused = call(main, command, body);
                EXPECT_TRUE(refused.handled);
                ASSERT_TRUE(refused.reply) << body;
                EXPECT_FALSE(refused.reply->ok) << body;
              }
              // An unknown command is not handled at all.
              EXPECT_FALSE(call(main, "other", "{}").handled);
            }}),
            0);
}

}  // namespace
}  // namespace kabuk::window_state
