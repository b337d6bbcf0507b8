// The window plug-in through the gate: every window command granted here
// to the front end, so that the plug-in itself is what answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include "kabuk/app/tests/test_shell.h"

#include "kabuk/glob/glob.h"

namespace kabuk::app {
namespace {

using testing::small_context;
using testing::TestShell;
using Kind = runtime::WindowRequest::Kind;

// Gives each key one grant, for the window "main" from a local origin only; a key listed twice
// just gets the same grant again.
OrderedMap<std::vector<CommandGrant>> grant_locally(std::vector<std::string> keys) {
  OrderedMap<std::vector<CommandGrant>> grants;
  for (const auto& key : keys) {
    CommandGrant g;
    g.window_patterns.push_back(glob::compile_glob("main").value());
    g.origin = LocalOrigin{};
    grants[key] = {g};
  }
  return grants;
}

// Holds keys the plug-in does not serve: "set_title", an unknown plug-in, and a key with no
// command. Because the gate lets them all through, their refusals come from the shell and the
// plug-in.
const std::vector<std::string> kAll = {"plugin:window|close",
                                       "plugin:window|hide",
                                       "plugin:window|is_maximized",
                                       "plugin:window|minimize",
                                       "plugin:window|start_dragging",
                                       "plugin:window|toggle_maximize",
                                       "plugin:window|internal_toggle_maximize",
                                       "plugin:window|set_title",
                                       "plugin:nowhere|x",
                                       "plugin:window"};

TEST(WindowPlugin, ServesItsCommandsThroughTheMainThread) {
  TestShell shell(new_shell_builder(), small_context(grant_locally(kAll)));
  ASSERT_TRUE(shell.built());
  std::vector<std::pair<std::string, std::string>> seen;  // command, answer
  std::vector<Kind> kinds;
  EXPECT_EQ(shell.run([&] {
    const auto id = shell.window_id("main");
    // Records the answer and the window requests the runtime received for this one command, by
    // reading the request list from its size before the call.
    auto ask = [&](std::string cmd) {
      const auto before = shell.runtime().requests().size();
      auto answer = shell.http("plugin:window|" + cmd);
      shell.settle();
      seen.emplace_back(cmd, answer->summary());
      const auto all = shell.runtime().requests();
      for (auto i = before; i < all.size(); ++i) kinds.push_back(all[i].request.kind);
    };
    ask("is_maximized");
    ask("toggle_maximize");
    EXPECT_TRUE(shell.runtime().window(id)->maximized);
    ask("is_maximized");
    // This sends the same toggle as "toggle_maximize", so the window that the first toggle
    // maximized is restored here.
    ask("internal_toggle_maximize");
    EXPECT_FALSE(shell.runtime().window(id)->maximized);
    ask("start_dragging");
    ask("minimize");
    EXPECT_TRUE(shell.runtime().window(id)->minimized);
    ask("hide");
    EXPECT_FALSE(shell.runtime().window(id)->visible);
    ask("set_title");
    ask("close");
    shell.settle();
  }),
            0);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"is_maximized", "ok false"},
                      {"toggle_maximize", "ok null"},
                      {"is_maximized", "ok true"},
                      {"internal_toggle_maximize", "ok null"},
                      {"start_dragging", "ok null"},
                      {"minimize", "ok null"},
                      {"hide", "ok null"},
                      {"set_title", "error \"Command set_title not found\""},
                      {"close", "ok null"}}));
  // Nine commands give seven requests: "is_maximized" and "set_title" send none, and a destroy
  // follows the close.
  EXPECT_EQ(kinds,
            (std::vector<Kind>{Kind::toggle_maximize, Kind::toggle_maximize, Kind::start_dragging,
                               Kind::minimize, Kind::hide, Kind::close, Kind::destroy}));
}

TEST(WindowPlugin, UnknownPluginsAndCommandsAreRefusedByName) {
  TestShell shell(new_shell_builder(), small_context(grant_locally(kAll)));
  std::string nowhere, no_command;
  shell.run([&] {
    nowhere = shell.http("plugin:nowhere|x")->summary();
    no_command = shell.http("plugin:window")->summary();
  });
  EXPECT_EQ(nowhere, "error \"plugin nowhere not found\"");
  // The key "plugin:window" has an empty command name, which is why the message has two spaces.
  EXPECT_EQ(no_command, "error \"Command  not found\"");
}

TEST(WindowPlugin, AnswersOverTheMessageChannelThroughRunCallback) {
  TestShell shell(new_shell_builder(), small_context(grant_locally(kAll)));
  std::vector<std::string> scripts;
  shell.run([&] {
    const auto id = shell.window_id("main");
    runtime::BridgeMessage m;
    m.window = id;
    m.origin_url = "https://app.example.com/page";
    // Each message carries a callback and an error id. The answer script calls runCallback with
    // the callback id on success (11, with false) or with the error id on failure (14, with the
    // message).
    m.body = R"({"cmd":"plugin:window|is_maximized","callback":11,"error":12,"payload":{},)"
             R"("options":{"customProtocolIpcBlocked":true},"invokeKey":")" +
             shell.key() + "\"}";
    shell.runtime().send_message(m);
    m.body =
        R"({"cmd":"plugin:window|set_title","callback":13,"error":14,"payload":{},"invokeKey":")" +
        shell.key() + "\"}";
    shell.runtime().send_message(m);
    // A wrong key: no script at all.
    m.body = R"({"cmd":"plugin:window|hide","callback":15,"error":16,"invokeKey":"nope"})";
    ::testing::internal::CaptureStderr();
    shell.runtime().send_message(m);
    (void)::testing::internal::GetCapturedStderr();
    // settle only tracks HTTP answers, so the loop drains by hand until both expected scripts
    // exist; the wrong-key message never adds one.
    while (shell.runtime().scripts().size() < 2) {
      shell.runtime().drain();
      std::this_thread::yield();
    }
    for (const auto& s : shell.runtime().scripts()) scripts.push_back(s.source);
  });
  // Sorted because the two answers can arrive in either order.
  std::sort(scripts.begin(), scripts.end());
  EXPECT_EQ(scripts,
            (std::vector<std::string>{
                "window.__KABUK_INTERNALS__.runCallback(11, false)",
                "window.__KABUK_INTERNALS__.runCallback(14, \"Command set_title not found\")"}));
}

}  // namespace
}  // namespace kabuk::app
