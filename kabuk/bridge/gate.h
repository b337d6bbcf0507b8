// The bridge gate: reads bridge requests from both transports, decides
// whether a request may run (invocation key, origin, grants) and writes the
// replies. No state of its own; the shell calls it on the main thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kabuk/runtime/runtime.h"
#include "kabuk/types/command_authority.h"
#include "kabuk/url/url.h"

namespace kabuk::bridge {

// The host from which the shell serves its own pages:
// "http://kabuk.localhost" (Windows serves custom schemes on such hosts).
// On Linux the shell's scheme would be "kabuk://localhost"; the gate does
// not count that form as local since no page of this system is served
// from it, and an http(s) page on plain "localhost" must never be local.
inline constexpr std::string_view kShellProtocolHost = "kabuk.localhost";

// A command's body: JSON text when content_type is "application/json",
// otherwise raw bytes of that content type.
struct BridgeBody {
  std::string content_type = "application/json";
  std::string data = "{}";
  bool is_json() const { return content_type == "application/json"; }
};

// One bridge request as read from either transport.
struct BridgeCall {
  std::string command_key;  // as received
  std::uint64_t callback = 0;
  std::uint64_t error = 0;
  std::string invoke_key;
  BridgeBody body;
  // The origin address (the Origin header, or the web view's address).
  // An address that does not parse is kept as an empty record, which is
  // remote and matches no pattern.
  url::Url origin;
  // Set when the body was too large to be kept (its bytes are gone): the
  // gate refuses the call with this text once the key has passed.
  std::optional<std::string> body_fault;
};

// What a request of the HTTP channel becomes: a call for the gate, or a
// reply given at once (CORS preflight, a bad Origin header, a request that
// is no bridge call).
using HttpReading = std::variant<BridgeCall, runtime::BridgeHttpResponse>;
HttpReading read_http_request(const runtime::BridgeHttpRequest& request);

// A message of the message channel: JSON text of cmd, callback, error,
// payload, options and invokeKey. Nothing when the text is not such a
// message (it cannot be answered without its callback ids). One linear pass
// that builds nothing, however deep the text nests: the payload's text is
// handed on as it stands, for the gate to check once the key has passed.
std::optional<BridgeCall> read_channel_message(const runtime::BridgeMessage& message);

// "The bridge request is larger than ... bytes."
std::string too_large_message();

// What decides whether an origin is the application's own.
struct LocalOriginRules {
  std::optional<url::Url> front_end;        // absent for a front-end folder
  std::vector<std::string> custom_schemes;  // custom protocols of the application
};

// Whether address counts as the application's own front end, tested in this
// order: (1) http(s) on kShellProtocolHost, any port; (2) the front end's
// scheme, host and port (default ports count as none); (3) http(s) on
// "<scheme>.localhost" for a registered custom scheme.
bool is_local_origin(const url::Url& address, const LocalOriginRules& rules);

RequestOrigin classify_origin(const url::Url& address, const LocalOriginRules& rules);

// Every grant of key (byte for byte) that the request satisfies, in stored
// order: the origin test, then the web-view patterns against webview_label
// or else the window patterns against window_label. The caller holds the
// authority's lock.
std::vector<CommandGrant> check_command_grant(const CommandAuthority& authority,
                                              std::string_view key, std::string_view window_label,
                                              std::string_view webview_label,
                                              const RequestOrigin& origin);

// The gate's decision for one request.
struct DropRequest {};  // wrong invocation key: no answer at all
struct RefuseRequest {
  std::string text;  // "Command {} not allowed by ACL", ...
};
struct DispatchRequest {
  // Set for "plugin:<name>|<command>" keys; both empty for other keys,
  // which go to the application's own command handler.
  std::optional<std::string> plugin;
  std::string command;  // the command name, or the whole key for the application
  std::vector<CommandGrant> grants;
};
using GateDecision = std::variant<DropRequest, RefuseRequest, DispatchRequest>;

struct GateInputs {
  std::string_view invoke_key;
  const LocalOriginRules* local_rules = nullptr;
  const CommandAuthority* authority = nullptr;
  std::mutex* authority_lock = nullptr;
  std::string_view window_label;
  std::string_view webview_label;
};

// Steps 1 to 5 of the gate: classify the origin, compare the invocation
// key (a mismatch writes one line to standard error that shows neither
// key), check the grants under the authority's lock, split the key and
// enforce the check (key begins "plugin:", or remote origin, or an
// application manifest) except for kChannelFetchCommand. Last, a call
// whose body was too large, or whose JSON body nests deeper than
// kMaxBridgeJsonDepth, is refused.
GateDecision judge_bridge_call(const GateInputs& inputs, const BridgeCall& call);

// "plugin {} not found" / "Command {} not found".
std::string plugin_not_found(std::string_view plugin);
std::string command_not_found(std::string_view command);

// An answer to one call.
struct BridgeReply {
  bool ok = true;
  std::string content_type = "application/json";  // or "text/plain", or a byte type
  std::string body;

  static BridgeReply json(std::string json_text) {
    return {true, "application/json", std::move(json_text)};
  }
  // An error whose body is message as a JSON string.
  static BridgeReply error_message(std::string_view message);
};

// The HTTP reply: status 200, Kabuk-Response ok/error, the content type and
// the CORS headers that let the remote page read it.
runtime::BridgeHttpResponse to_http_response(const BridgeReply& reply);
// The script that hands reply to the page over the message channel:
// window.__KABUK_INTERNALS__.runCallback(<callback or error id>, <data>).
std::string to_callback_script(const BridgeReply& reply, std::uint64_t callback,
                               std::uint64_t error);

}  // namespace kabuk::bridge
