#include "kabuk/bridge/gate.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "kabuk/bridge/protocol.h"
#include "kabuk/os/os.h"

namespace kabuk::bridge {
namespace {

using runtime::BridgeHttpResponse;
using runtime::Header;

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

const std::string* find_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return &v;
  return nullptr;
}

void add_cors(std::vector<Header>& headers) {
  headers.emplace_back("Access-Control-Allow-Origin", "*");
  headers.emplace_back("Access-Control-Expose-Headers",
                       std::string(kResponseHeader) + ", Content-Type");
}

BridgeHttpResponse plain_text(int status, std::string text) {
  BridgeHttpResponse r;
  r.status = status;
  add_cors(r.headers);
  r.headers.emplace_back("Content-Type", "text/plain");
  r.body = std::move(text);
  return r;
}

std::uint64_t parse_id(const std::string* text) {
  std::uint64_t id = 0;
  if (text) std::from_chars(text->data(), text->data() + text->size(), id);
  return id;
}

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_http_scheme(const url::Url& address) {
  return address.scheme() == "http" || address.scheme() == "https";
}

bool is_domain(const url::Url& address) {
  return address.has_host() && address.host_kind() == url::HostKind::domain;
}

bool origin_passes(const GrantOrigin& grant, const RequestOrigin& request) {
  if (std::holds_alternative<LocalOrigin>(grant))
    return std::holds_alternative<LocalOrigin>(request);
  const auto* remote = std::get_if<RemoteAddress>(&request);
  return remote && match_origin_pattern(std::get<RemoteOrigin>(grant).pattern, remote->address);
}

bool labels_pass(const CommandGrant& grant, std::string_view window, std::string_view webview) {
  auto any = [](const std::vector<LabelGlob>& globs, std::string_view label) {
    return std::ranges::any_of(globs, [&](const LabelGlob& g) { return g.matches(label); });
  };
  return any(grant.webview_patterns, webview) || any(grant.window_patterns, window);
}

}  // namespace

HttpReading read_http_request(const runtime::BridgeHttpRequest& request) {
  // The preflight of a cross-origin POST with our headers: no gate.
  if (request.method == "OPTIONS") {
    BridgeHttpResponse r;
    r.status = 204;
    r.headers.emplace_back("Access-Control-Allow-Origin", "*");
    r.headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
    r.headers.emplace_back("Access-Control-Allow-Headers",
                           "*, Content-Type, " + std::string(kCallbackHeader) + ", " +
                               std::string(kErrorHeader) + ", " + std::string(kInvokeKeyHeader));
    return r;
  }
  if (request.method != "POST") return plain_text(405, "bridge requests must use POST");

  const std::string* origin = find_header(request.headers, "Origin");
  if (origin == nullptr) return plain_text(500, "missing Origin header");
  // A header value that is text: tab or visible ASCII (space included).
  for (unsigned char c : *origin) {
    if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) {
      return plain_text(500, "Origin header value must be a string");
    }
  }
  auto origin_url = url::parse_url(*origin);
  if (!origin_url) return plain_text(500, "Origin header is not a valid URL");

  auto endpoint = url::parse_url(request.url);
  if (!endpoint) return plain_text(400, "not a bridge request");

  BridgeCall call;
  // The command key is the endpoint's path, percent-decoded, less its "/".
  std::string path = endpoint->path();
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  call.command_key = url::percent_decode(path);
  call.callback = parse_id(find_header(request.headers, kCallbackHeader));
  call.error = parse_id(find_header(request.headers, kErrorHeader));
  if (const std::string* key = find_header(request.headers, kInvokeKeyHeader))
    call.invoke_key = *key;
  const std::string* type = find_header(request.headers, "Content-Type");
  call.body.content_type = type ? *type : "application/octet-stream";
  call.body.data = request.body;
  call.origin = std::move(origin_url).value();
  return call;
}

std::optional<BridgeCall> read_channel_message(const runtime::BridgeMessage& message) {
  nlohmann::json j = nlohmann::json::parse(message.body, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto cmd = j.find("cmd");
  auto callback = j.find("callback");
  auto error = j.find("error");
  if (cmd == j.end() || !cmd->is_string() || callback == j.end() ||
      !callback->is_number_unsigned() || error == j.end() || !error->is_number_unsigned()) {
    return std::nullopt;
  }
  BridgeCall call;
  call.command_key = cmd->get<std::string>();
  call.callback = callback->get<std::uint64_t>();
  call.error = error->get<std::uint64_t>();
  if (auto key = j.find("invokeKey"); key != j.end() && key->is_string()) {
    call.invoke_key = key->get<std::string>();
  }
  auto payload = j.find("payload");
  call.body.content_type = "application/json";
  call.body.data = payload == j.end() ? "{}" : payload->dump();
  // The engine's address of the web view stands for the origin; one that
  // does not parse stays an empty record (remote, matching nothing).
  if (auto origin = url::parse_url(message.origin_url)) call.origin = std::move(origin).value();
  return call;
}

bool is_local_origin(const url::Url& address, const LocalOriginRules& rules) {
  // 1. The host of the shell's own protocol, over http or https.
  if (is_http_scheme(address) && is_domain(address) && *address.host() == kShellProtocolHost) {
    return true;
  }
  // 2. The front end's scheme, host and port; the parser stores no default
  //    port, so a default port counts as none on both sides.
  if (const auto& front = rules.front_end; front && !front->has_opaque_path()) {
    if (address.scheme() == front->scheme() && address.host() == front->host() &&
        address.port() == front->port()) {
      return true;
    }
  }
  // 3. "<scheme>.localhost" for a custom protocol of the application.
  constexpr std::string_view kSuffix = ".localhost";
  if (is_http_scheme(address) && is_domain(address)) {
    const std::string& host = *address.host();
    if (host.size() > kSuffix.size() && host.ends_with(kSuffix)) {
      const std::string_view name(host.data(), host.size() - kSuffix.size());
      if (std::ranges::find(rules.custom_schemes, name) != rules.custom_schemes.end()) return true;
    }
  }
  return false;
}

RequestOrigin classify_origin(const url::Url& address, const LocalOriginRules& rules) {
  if (is_local_origin(address, rules)) return LocalOrigin{};
  return RemoteAddress{address};
}

std::vector<CommandGrant> check_command_grant(const CommandAuthority& authority,
                                              std::string_view key, std::string_view window_label,
                                              std::string_view webview_label,
                                              const RequestOrigin& origin) {
  auto passes = [&](const CommandGrant& g) {
    return origin_passes(g.origin, origin) && labels_pass(g, window_label, webview_label);
  };
  // A denial that the request meets refuses it whatever it is granted.
  if (auto denied = authority.denials_by_command.find(key);
      denied != authority.denials_by_command.end() && std::ranges::any_of(denied->second, passes)) {
    return {};
  }
  std::vector<CommandGrant> kept;
  auto entry = authority.grants_by_command.find(key);
  if (entry == authority.grants_by_command.end()) return kept;
  for (const CommandGrant& g : entry->second)
    if (passes(g)) kept.push_back(g);
  return kept;
}

GateDecision judge_bridge_call(const GateInputs& in, const BridgeCall& call) {
  // 1. Classify the origin.
  const RequestOrigin origin = classify_origin(call.origin, *in.local_rules);
  // 2. The invocation key, byte for byte. A mismatch gets no answer.
  if (call.invoke_key != in.invoke_key) {
    os::write_stderr("kabuk: dropped a bridge request whose invocation key does not match\n");
    return DropRequest{};
  }
  // 3. The grants, under the authority's lock.
  std::vector<CommandGrant> grants;
  {
    std::lock_guard lock(*in.authority_lock);
    grants = check_command_grant(*in.authority, call.command_key, in.window_label, in.webview_label,
                                 origin);
  }
  // 4. "plugin:<name>|<command>[|...]".
  const std::string_view key = call.command_key;
  const bool is_plugin = key.starts_with(kPluginPrefix);
  std::optional<std::string> plugin;
  std::string command(key);
  if (is_plugin) {
    std::string_view rest = key.substr(kPluginPrefix.size());
    const std::size_t bar = rest.find('|');
    plugin = std::string(rest.substr(0, bar));
    if (bar == std::string_view::npos) {
      command.clear();
    } else {
      std::string_view after = rest.substr(bar + 1);
      command = std::string(after.substr(0, after.find('|')));
    }
  }
  // 5. Enforce the grants unless this is the channel-data fetch.
  const bool enforced = is_plugin || std::holds_alternative<RemoteAddress>(origin) ||
                        in.authority->app_manifest_present;
  if (enforced && key != kChannelFetchCommand && grants.empty()) {
    return RefuseRequest{"Command " + call.command_key + " not allowed by ACL"};
  }
  return DispatchRequest{std::move(plugin), std::move(command), std::move(grants)};
}

std::string plugin_not_found(std::string_view plugin) {
  return "plugin " + std::string(plugin) + " not found";
}
std::string command_not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

BridgeReply BridgeReply::error_message(std::string_view message) {
  return BridgeReply{false, "application/json", json_string(message)};
}

runtime::BridgeHttpResponse to_http_response(const BridgeReply& reply) {
  BridgeHttpResponse r;
  r.status = 200;
  add_cors(r.headers);
  r.headers.emplace_back(std::string(kResponseHeader), reply.ok ? "ok" : "error");
  r.headers.emplace_back("Content-Type", reply.content_type);
  r.body = reply.body;
  return r;
}

std::string to_callback_script(const BridgeReply& reply, std::uint64_t callback,
                               std::uint64_t error) {
  std::string data;
  if (reply.content_type == "application/json") {
    data = reply.body.empty() ? "null" : reply.body;
  } else if (reply.content_type == "text/plain") {
    data = json_string(reply.body);
  } else {
    data = "[";
    for (std::size_t i = 0; i < reply.body.size(); ++i) {
      if (i) data += ',';
      data += std::to_string(static_cast<unsigned char>(reply.body[i]));
    }
    data += "]";
  }
  return "window." + std::string(kBridgeObject) + ".runCallback(" +
         std::to_string(reply.ok ? callback : error) + ", " + data + ")";
}

}  // namespace kabuk::bridge
