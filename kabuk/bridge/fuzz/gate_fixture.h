// What the bridge fuzz targets give the gate: the shell's invocation key,
// its local-origin rules and an authority of this program's shape (local
// and remote grants for the window "main"). The key stands in the seed
// corpora, so that runs start past the key check.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <variant>

#include "kabuk/bridge/gate.h"
#include "kabuk/glob/glob.h"

namespace kabuk::bridge::fuzz {

inline constexpr std::string_view kFuzzInvokeKey = "Q8#rZ!m2@x0Lp+V7e/Ty";

struct GateFixture {
  CommandAuthority authority;
  std::mutex lock;
  LocalOriginRules rules;

  GateFixture() {
    rules.front_end = url::parse_url("https://app.example.com/").value();
    rules.custom_schemes = {"asset"};
    auto grant = [](GrantOrigin origin, std::string_view window) {
      CommandGrant g;
      g.window_patterns.push_back(glob::compile_glob(window).value());
      g.origin = std::move(origin);
      return g;
    };
    auto remote = [](std::string_view pattern) {
      return RemoteOrigin{parse_origin_pattern(pattern).value()};
    };
    OrderedMap<std::vector<CommandGrant>> grants;
    grants["plugin:window|is_maximized"] = {grant(LocalOrigin{}, "main"),
                                           grant(remote("https://app.example.com"), "main")};
    grants["plugin:window-state|save_window_state"] = {grant(LocalOrigin{}, "m*")};
    authority = make_command_authority({}, std::move(grants));
  }

  // The gate's decision, then the reply the shell would send for it: the
  // refusal's text, or the payload echoed as a command's answer.
  void judge_and_reply(const BridgeCall& call, bool http) {
    const GateInputs inputs{kFuzzInvokeKey, &rules, &authority, &lock, "main", "main"};
    const GateDecision decision = judge_bridge_call(inputs, call);
    BridgeReply reply;
    if (const auto* refused = std::get_if<RefuseRequest>(&decision)) {
      reply = BridgeReply::error_message(refused->text);
    } else if (std::holds_alternative<DispatchRequest>(decision)) {
      reply = call.body.is_json() ? BridgeReply::json(call.body.data)
                                  : BridgeReply{true, call.body.content_type, call.body.data};
    } else {
      return;  // dropped: no answer at all
    }
    if (http) {
      (void)to_http_response(reply);
    } else {
      (void)to_callback_script(reply, call.callback, call.error);
    }
  }
};

}  // namespace kabuk::bridge::fuzz
