// The program's grants at the shell's gate: the real application context,
// the real shell and window plug-in, the headless backend. Every row is one
// page request on the HTTP channel and the answer it must get.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "context/app_context.h"
#include "context/web_settings.h"
#include "kabuk/app/tests/test_shell.h"

namespace quensoly {
namespace {

using kabuk::app::testing::Answer;
using kabuk::app::testing::TestShell;

const std::string kHost(kWebHost);
const std::string kDomain(kWebDomain);

const std::vector<std::string> kGranted = {
    "plugin:window|close",    "plugin:window|hide",           "plugin:window|is_maximized",
    "plugin:window|minimize", "plugin:window|start_dragging", "plugin:window|toggle_maximize"};

// Keys that no origin is granted.
const std::vector<std::string> kNeverGranted = {
    "plugin:window|set_title",
    "plugin:window|maximize",
    "plugin:window|unmaximize",
    "plugin:window|show",
    "plugin:window|set_focus",
    "plugin:window|internal_toggle_maximize",  // a double click on a drag region
    "plugin:window-state|save_window_state",
    "plugin:window-state|restore_state",
    "plugin:window-state|filename",
    "plugin:app|version",
    "plugin:event|listen",
    "plugin:path|resolve_directory",
    "plugin:webview|print",
    "plugin:tray|new",
    "plugin:menu|new",
    "plugin:image|new",
    "plugin:resources|close",
    // Byte-for-byte keys: case and trailing blanks count.
    "plugin:window|Minimize",
    "plugin:Window|minimize",
    "Plugin:window|minimize",
    "plugin:window|minimize ",
    " plugin:window|minimize",
    "plugin:window|minimize|",
    "plugin:window|close\n",
};

struct Row {
  std::string key;
  std::optional<std::string> origin;
  std::string label = "main";
  std::string expect;  // "ok" (any ok answer) or the whole summary
};

std::string refused(const std::string& text) { return "error " + nlohmann::json(text).dump(); }
std::string acl(const std::string& key) {
  return refused("Command " + key + " not allowed by ACL");
}
std::string not_found(const std::string& key) { return refused("Command " + key + " not found"); }

std::vector<Row> matrix() {
  const std::vector<std::string> local = {
      "https://" + kHost,
      "https://" + kHost + "/",
      "https://" + kHost + "/any/path?app=lustrane&x=1#frag",
      "https://" + kHost + ":443",
      "https://" + kHost + ":443/p?q",
      "https://" + kHost + ".",  // not the same host
      "http://kabuk.localhost",  // the shell's own protocol
  };
  const std::vector<std::string> bare = {
      "https://" + kDomain,
      "https://" + kDomain + "/anything?q=1#x",
      "https://" + kDomain + ":443",
  };
  const std::vector<std::string> others = {
      "https://" + kHost + ":8443", "http://" + kHost,
      "http://" + kHost + ":443",   "https://other." + kDomain,
      "https://www." + kDomain,     "https://" + kHost + ".evil.test",
      "http://" + kDomain,          "https://" + kDomain + ":8443",
      "https://evil.test",          "http://ipc.localhost",
      "http://localhost",           "kabuk://localhost",
      "file:///C:/x.html",          "https://" + kDomain + ".evil.test",
  };
  std::vector<Row> rows;
  for (const auto& key : kGranted) {
    if (key == "plugin:window|close") continue;  // closes the window; its own test
    for (const auto& o : local) {
      const bool same_host = o.back() != '.';
      rows.push_back({key, o, "main", same_host ? "ok" : acl(key)});
    }
    for (const auto& o : bare) rows.push_back({key, o, "main", "ok"});
  }
  for (const auto& o : others)
    for (const auto& key : kGranted) rows.push_back({key, o, "main", acl(key)});
  // A key without "plugin:" from the front end is not checked: the
  // application has no command of that name.
  for (const auto& key : kNeverGranted) {
    const bool plugin_key = key.starts_with("plugin:");
    rows.push_back({key, local[0], "main", plugin_key ? acl(key) : not_found(key)});
    rows.push_back({key, bare[0], "main", acl(key)});
    rows.push_back({key, others[0], "main", acl(key)});
  }
  // Window labels: exactly "main".
  for (const char* label : {"Main", "main ", "mainx"})
    for (const auto& key : kGranted) rows.push_back({key, local[0], label, acl(key)});
  // Keys without "plugin:": the application has no commands of its own.
  for (const std::string key : {"minimize", "close", "window|minimize", ""}) {
    rows.push_back({key, local[0], "main", not_found(key)});
    rows.push_back({key, bare[0], "main", acl(key)});
  }
  // Origin headers that never reach the gate.
  rows.push_back({kGranted[3], std::nullopt, "main", "status 500 missing Origin header"});
  rows.push_back({kGranted[3], "null", "main", "status 500 Origin header is not a valid URL"});
  rows.push_back({kGranted[3], "https://" + kHost + "\x01", "main",
                  "status 500 Origin header value must be a string"});
  return rows;
}

kabuk::AppContext context_with_other_windows() {
  kabuk::AppContext context = build_app_context(kabuk::EmbeddedAssetTable{});
  for (const char* label : {"Main", "main ", "mainx"}) {
    kabuk::MainWindowSpec spec;
    spec.label = label;
    context.shell_config.windows.push_back(spec);
  }
  return context;
}

TEST(ProgramGate, AnswersEveryRowOfTheMatrix) {
  TestShell shell(kabuk::app::new_shell_builder(), context_with_other_windows());
  ASSERT_TRUE(shell.built());
  const std::vector<Row> rows = matrix();
  std::vector<std::shared_ptr<Answer>> answers;
  EXPECT_EQ(shell.run([&] {
    for (const Row& row : rows) answers.push_back(shell.http(row.key, row.origin, row.label));
  }),
            0);
  ASSERT_EQ(answers.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const std::string got = answers[i]->summary();
    const std::string where =
        row.key + " from " + row.origin.value_or("(none)") + " in " + row.label;
    if (row.expect == "ok") {
      EXPECT_TRUE(got == "ok null" || got == "ok true" || got == "ok false")
          << where << ": " << got;
    } else {
      EXPECT_EQ(got, row.expect) << where;
    }
    // Every answer can be read by the remote page.
    if (answers[i]->done) {
      EXPECT_EQ(answers[i]->header("Access-Control-Allow-Origin"), "*") << where;
    }
  }
}

TEST(ProgramGate, GrantedMinimiseFromTheWebHostMinimisesTheWindow) {
  TestShell shell(kabuk::app::new_shell_builder(), build_app_context(kabuk::EmbeddedAssetTable{}));
  bool minimized = false;
  shell.run([&] {
    shell.http("plugin:window|minimize", "https://" + kHost + "/app?app=lustrane");
    shell.settle();
    minimized = shell.runtime().window(shell.window_id("main"))->minimized;
  });
  EXPECT_TRUE(minimized);
}

TEST(ProgramGate, AWrongInvocationKeyGetsNoAnswer) {
  TestShell shell(kabuk::app::new_shell_builder(), build_app_context(kabuk::EmbeddedAssetTable{}));
  std::vector<std::string> got;
  std::vector<bool> ended;
  std::string err;
  shell.run([&] {
    ::testing::internal::CaptureStderr();
    for (const std::string& wrong :
         {std::string(), shell.key().substr(1), shell.key() + "x", std::string(20, 'A')}) {
      auto answer = shell.http("plugin:window|minimize", "https://" + kHost, "main", wrong);
      got.push_back(answer->summary());
      // Ended at once, as a failed load: held open, it would keep the
      // engine's request and its body alive.
      ended.push_back(answer->done && answer->response.unanswered);
    }
    shell.settle();
    err = ::testing::internal::GetCapturedStderr();
  });
  EXPECT_EQ(got, std::vector<std::string>(4, "dropped"));
  EXPECT_EQ(ended, std::vector<bool>(4, true));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;
  EXPECT_EQ(err.find(shell.key()), std::string::npos);
  EXPECT_EQ(err.find(shell.key().substr(1)), std::string::npos);
  EXPECT_EQ(err.find(std::string(20, 'A')), std::string::npos);
}

TEST(ProgramGate, ThePagesCloseEndsTheProgramWithZero) {
  for (const std::string& origin : {"https://" + kHost, "https://" + kDomain}) {
    TestShell shell(kabuk::app::new_shell_builder(),
                    build_app_context(kabuk::EmbeddedAssetTable{}));
    std::shared_ptr<Answer> answer;
    shell.runtime().then([&] { answer = shell.http("plugin:window|close", origin); });
    EXPECT_EQ(kabuk::app::run_event_loop(shell.app(), {}), 0) << origin;
    // The loop ended with the window; the answer was on its way.
    EXPECT_TRUE(shell.runtime().window_ids().empty()) << origin;
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->summary(), "dropped");
  }
}

}  // namespace
}  // namespace quensoly
