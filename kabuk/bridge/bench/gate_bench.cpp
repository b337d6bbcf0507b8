// One gate decision (origin classification, key comparison, grant check
// under the lock, key split) on an authority of the program's shape: six
// keys with a local, a web-host and a bare-domain grant each. Reading a
// channel message, flat and deep. And the per-launch key's birth.
#include <benchmark/benchmark.h>

#include "kabuk/bridge/gate.h"
#include "kabuk/bridge/invoke_key.h"
#include "kabuk/glob/glob.h"

namespace kabuk::bridge {
namespace {

// bare_origin: the pattern of each key's third grant.
CommandAuthority program_shaped_authority(const char* bare_origin = "https://example.com") {
  OrderedMap<std::vector<CommandGrant>> grants;
  for (const char* key : {"plugin:window|close", "plugin:window|hide", "plugin:window|is_maximized",
                          "plugin:window|minimize", "plugin:window|start_dragging",
                          "plugin:window|toggle_maximize"}) {
    std::vector<CommandGrant> list;
    for (int i = 0; i < 3; ++i) {
      CommandGrant g;
      g.window_patterns.push_back(glob::compile_glob("main").value());
      if (i == 0) g.origin = LocalOrigin{};
      if (i == 1) g.origin = RemoteOrigin{parse_origin_pattern("https://app.example.com").value()};
      if (i == 2) g.origin = RemoteOrigin{parse_origin_pattern(bare_origin).value()};
      list.push_back(std::move(g));
    }
    grants[key] = std::move(list);
  }
  return make_command_authority({}, std::move(grants));
}

void BM_GateDecision(benchmark::State& state, const char* origin, const char* key) {
  const CommandAuthority authority = program_shaped_authority();
  std::mutex lock;
  const LocalOriginRules rules{url::parse_url("https://app.example.com/?app=x").value(), {}};
  const std::string invoke_key = make_invoke_key();
  BridgeCall call;
  call.command_key = key;
  call.invoke_key = invoke_key;
  call.origin = url::parse_url(origin).value();
  const GateInputs inputs{invoke_key, &rules, &authority, &lock, "main", "main"};
  for (auto _ : state) benchmark::DoNotOptimize(judge_bridge_call(inputs, call));
}
BENCHMARK_CAPTURE(BM_GateDecision, local_granted, "https://app.example.com",
                  "plugin:window|minimize");
BENCHMARK_CAPTURE(BM_GateDecision, bare_domain_granted, "https://example.com",
                  "plugin:window|minimize");
BENCHMARK_CAPTURE(BM_GateDecision, other_host_refused, "https://evil.test",
                  "plugin:window|minimize");
BENCHMARK_CAPTURE(BM_GateDecision, local_unknown_key, "https://app.example.com",
                  "plugin:window|set_title");

// A remote grant whose origin pattern nests wildcards ("**" in the host),
// asked by a remote origin of another domain: every grant test fails.
void BM_GateDecisionNestedWildcardOrigin(benchmark::State& state) {
  const CommandAuthority authority = program_shaped_authority("https://**.example.com");
  std::mutex lock;
  const LocalOriginRules rules{url::parse_url("https://app.example.com/?app=x").value(), {}};
  const std::string invoke_key = make_invoke_key();
  BridgeCall call;
  call.command_key = "plugin:window|minimize";
  call.invoke_key = invoke_key;
  call.origin = url::parse_url("https://aaaaaa.example.org").value();
  const GateInputs inputs{invoke_key, &rules, &authority, &lock, "main", "main"};
  for (auto _ : state) benchmark::DoNotOptimize(judge_bridge_call(inputs, call));
}
BENCHMARK(BM_GateDecisionNestedWildcardOrigin);

void BM_ReadHttpRequest(benchmark::State& state) {
  runtime::BridgeHttpRequest r;
  r.method = "POST";
  r.url = "http://ipc.localhost/plugin%3Awindow%7Cminimize";
  r.headers = {{"Origin", "https://app.example.com"},
               {"Content-Type", "application/json"},
               {"Kabuk-Callback", "123456"},
               {"Kabuk-Error", "123457"},
               {"Kabuk-Invoke-Key", "0123456789abcdefghij"}};
  r.body = "{}";
  for (auto _ : state) benchmark::DoNotOptimize(read_http_request(r));
}
BENCHMARK(BM_ReadHttpRequest);

// One channel message whose payload is an array of state.range(0) numbers,
// or (deep) nested that many levels: the gate's one pass over it.
void BM_ReadChannelMessage(benchmark::State& state, bool deep) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string payload;
  if (deep) {
    payload = std::string(n, '[') + std::string(n, ']');
  } else {
    payload = "[";
    for (std::size_t i = 0; i < n; ++i) payload += i ? ",1" : "1";
    payload += "]";
  }
  runtime::BridgeMessage m;
  m.origin_url = "https://app.example.com/";
  m.body = R"({"cmd":"plugin:window|is_maximized","callback":1,"error":2,"payload":)" + payload +
           R"(,"options":{},"invokeKey":"0123456789abcdefghij"})";
  for (auto _ : state) benchmark::DoNotOptimize(read_channel_message(m));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.body.size()));
}
BENCHMARK_CAPTURE(BM_ReadChannelMessage, flat, false)->Range(8, 1 << 20);
BENCHMARK_CAPTURE(BM_ReadChannelMessage, deep, true)->Range(8, 1 << 18);

void BM_InvokeKeyBirth(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(make_invoke_key());
}
BENCHMARK(BM_InvokeKeyBirth);

void BM_RenderShellBootstrap(benchmark::State& state) {
  const std::string key = make_invoke_key();
  for (auto _ : state) benchmark::DoNotOptimize(render_shell_bootstrap(key));
}
BENCHMARK(BM_RenderShellBootstrap);

}  // namespace
}  // namespace kabuk::bridge
