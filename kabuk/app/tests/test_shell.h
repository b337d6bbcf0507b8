// A shell on the headless backend for tests: build it, talk to it as a page
// would, run its loop. Header-only; used by the shell's and the program's
// tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kabuk/app/shell.h"
#include "kabuk/bridge/protocol.h"
#include "kabuk/url/url.h"
#include "tests/headless/headless_runtime.h"

namespace kabuk::app::testing {

// What the bridge endpoint answered to one request.
struct Answer {
  bool done = false;
  bool dropped = false;  // the responder was released without answering
  runtime::BridgeHttpResponse response;

  std::string header(std::string_view name) const {
    for (const auto& [n, v] : response.headers)
      if (n == name) return v;
    return {};
  }
  // "ok <body>" / "error <body>" / "status <code> <body>" / "dropped" (no
  // answer: the shell ended the request without one, or let it go).
  std::string summary() const {
    if (dropped || (done && response.unanswered)) return "dropped";
    if (!done) return "pending";
    if (response.status != 200)
      return "status " + std::to_string(response.status) + " " + response.body;
    return header(std::string(bridge::kResponseHeader)) + " " + response.body;
  }
};

// A small context: the window "main" on https://app.example.com/?app=x.
inline AppContext small_context(OrderedMap<std::vector<CommandGrant>> grants = {}) {
  AppContext c;
  c.shell_config.identifier = "com.example.test";
  c.shell_config.front_end = url::parse_url("https://app.example.com/?app=x").value();
  c.shell_config.global_api_injected = true;
  c.shell_config.windows.push_back(MainWindowSpec{});
  c.asset_provider = std::make_unique<EmbeddedAssetTable>();
  c.command_authority = make_command_authority({}, std::move(grants));
  return c;
}

class TestShell {
 public:
  TestShell(ShellBuilder builder, AppContext context) {
    auto rt = std::make_unique<headless::HeadlessRuntime>();
    runtime_ = rt.get();
    key_ = builder.invoke_key;
    auto built = build_shell(std::move(builder), std::move(context), std::move(rt));
    if (!built) {
      error_ = built.error().description;
      return;
    }
    app_.emplace(std::move(built).value());
  }

  bool built() const { return app_.has_value(); }
  const std::string& error() const { return error_; }
  headless::HeadlessRuntime& runtime() { return *runtime_; }
  ShellHandle handle() const { return app_->handle(); }
  ShellApp& app() { return *app_; }
  const std::string& key() const { return key_; }

  runtime::WindowId window_id(std::string_view label) { return runtime_->find(label).value(); }

  // A request from the page of the window label, on the HTTP channel.
  std::shared_ptr<Answer> http(std::string_view command_key,
                               std::optional<std::string> origin = "https://app.example.com",
                               std::string_view label = "main",
                               std::optional<std::string> key = std::nullopt,
                               std::string body = "{}") {
    runtime::BridgeHttpRequest r;
    r.window = runtime_->find(label).value_or(0);
    r.method = "POST";
    r.url = "ipc://localhost/" + url::utf8_percent_encode(command_key, url::EncodeSet::component);
    if (origin) r.headers.emplace_back("Origin", *origin);
    r.headers.emplace_back("Content-Type", "application/json");
    r.headers.emplace_back(std::string(bridge::kCallbackHeader), "1");
    r.headers.emplace_back(std::string(bridge::kErrorHeader), "2");
    r.headers.emplace_back(std::string(bridge::kInvokeKeyHeader), key.value_or(key_));
    r.body = std::move(body);
    auto answer = std::make_shared<Answer>();
    // The guard notes a responder released without an answer.
    struct Guard {
      explicit Guard(std::shared_ptr<Answer> answer) : a(std::move(answer)) {}
      Guard(const Guard&) = delete;
      std::shared_ptr<Answer> a;
      ~Guard() {
        if (!a->done) a->dropped = true;
      }
    };
    auto guard = std::make_shared<Guard>(answer);
    pending_.push_back(answer);
    runtime_->send_http(std::move(r), [guard](runtime::BridgeHttpResponse response) {
      guard->a->response = std::move(response);
      guard->a->done = true;
    });
    return answer;
  }

  // Runs the loop: body once the configured windows exist, then waits for
  // every answer, then closes the windows (unless body ended the loop).
  // Returns the loop's exit code.
  int run(std::function<void()> body = {}, const RunCallback& callback = {}) {
    runtime_->then([this, body] {
      if (body) body();
      settle();
      for (auto id : runtime_->window_ids()) runtime_->system_close(id);
    });
    return run_event_loop(*app_, callback);
  }

  // Runs queued work until every request so far is answered or dropped.
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      runtime_->drain();
      bool open = false;
      for (auto& a : pending_) open = open || (!a->done && !a->dropped);
      if (!open) return;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "a bridge request was never answered";
        return;
      }
      std::this_thread::yield();
    }
  }

 private:
  headless::HeadlessRuntime* runtime_ = nullptr;
  std::optional<ShellApp> app_;
  std::string key_;
  std::string error_;
  std::vector<std::shared_ptr<Answer>> pending_;
};

}  // namespace kabuk::app::testing
