#include "kabuk/bridge/gate.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <iterator>

#include <nlohmann/json.hpp>

#include "kabuk/bridge/page_json.h"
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

// Walks the parser's input one byte at a time and leaves the position of
// the next byte to read in *cursor, so that the scan knows where a value's
// text ends.
struct ScanIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  const char** cursor = nullptr;

  reference operator*() const { return *at; }
  ScanIterator& operator++() {
    *cursor = ++at;
    return *this;
  }
  ScanIterator operator++(int) {
    ScanIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const ScanIterator& other) const { return at == other.at; }
};

// The one pass over a channel message: the members of the top-level object
// that the gate needs, and where the payload's text starts and ends. It
// builds nothing below the top level, so its cost is linear in the text and
// its memory does not grow with the nesting (the parser keeps one bit per
// level). The last of repeated members counts, as when the text is parsed.
class ChannelScan {
 public:
  using json = nlohmann::json;

  explicit ChannelScan(const char* begin) : cursor(begin), begin_(begin) {}

  const char* cursor;  // the next byte the parser reads
  std::optional<std::string> cmd;
  std::optional<std::uint64_t> callback, error;
  std::string invoke_key;
  std::optional<std::pair<std::size_t, std::size_t>> payload;  // [start, end) in the text

  bool start_object(std::size_t) { return enter(); }
  bool start_array(std::size_t) { return depth_ == 0 ? false : enter(); }
  bool end_object() { return leave(); }
  bool end_array() { return leave(); }
  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(json::number_integer_t) { return number(); }
  bool number_unsigned(json::number_unsigned_t value) {
    if (depth_ == 1 && member_ == Member::callback) callback = value;
    if (depth_ == 1 && member_ == Member::error) error = value;
    return number();
  }
  bool number_float(json::number_float_t, const json::string_t&) { return number(); }
  bool string(json::string_t& value) {
    if (depth_ == 1 && member_ == Member::cmd) cmd = std::move(value);
    if (depth_ == 1 && member_ == Member::invoke_key) invoke_key = std::move(value);
    return scalar();
  }
  bool binary(json::binary_t&) { return false; }
  bool key(json::string_t& name) {
    if (depth_ != 1) return true;
    member_ = name == "cmd"         ? Member::cmd
              : name == "callback"  ? Member::callback
              : name == "error"     ? Member::error
              : name == "payload"   ? Member::payload
              : name == "invokeKey" ? Member::invoke_key
                                    : Member::other;
    // A repeated member replaces what an earlier one gave.
    if (member_ == Member::cmd) cmd.reset();
    if (member_ == Member::callback) callback.reset();
    if (member_ == Member::error) error.reset();
    if (member_ == Member::invoke_key) invoke_key.clear();
    if (member_ == Member::payload) payload.reset();
    after_key_ = offset();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  enum class Member { other, cmd, callback, error, payload, invoke_key };

  std::size_t offset() const { return static_cast<std::size_t>(cursor - begin_); }

  // Where the member's value starts: past the blanks and the colon that
  // follow its name.
  std::size_t value_start() const {
    std::size_t at = after_key_;
    while (at < offset() && (begin_[at] == ':' || begin_[at] == ' ' || begin_[at] == '\t' ||
                             begin_[at] == '\n' || begin_[at] == '\r'))
      ++at;
    return at;
  }

  bool enter() {
    ++depth_;
    return true;
  }
  bool leave() {
    // The parser has read exactly up to the closing bracket.
    if (--depth_ == 1 && member_ == Member::payload) payload.emplace(value_start(), offset());
    return true;
  }
  // Strings and literals end exactly where the parser stopped reading.
  bool scalar() {
    if (depth_ == 1 && member_ == Member::payload) payload.emplace(value_start(), offset());
    return true;
  }
  // The parser reads one byte past a number: its text is the run of number
  // characters from its start.
  bool number() {
    if (depth_ == 1 && member_ == Member::payload) {
      const std::size_t start = value_start();
      std::size_t end = start;
      while (end < offset() &&
             std::string_view("+-.0123456789eE").find(begin_[end]) != std::string_view::npos)
        ++end;
      payload.emplace(start, end);
    }
    return true;
  }

  const char* begin_;
  std::size_t depth_ = 0;
  Member member_ = Member::other;
  std::size_t after_key_ = 0;
};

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
  if (request.body_too_large) {
    call.body_fault = too_large_message();
  } else {
    call.body.data = request.body;
  }
  call.origin = std::move(origin_url).value();
  return call;
}

std::optional<BridgeCall> read_channel_message(const runtime::BridgeMessage& message) {
  const std::string_view text = message.body;
  ChannelScan scan(text.data());
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(ScanIterator{text.data(), &scan.cursor},
                                   ScanIterator{text.data() + text.size(), &scan.cursor}, &scan,
                                   nlohmann::json::input_format_t::json, /*strict=*/true,
                                   /*ignore_comments=*/false);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok || !scan.cmd || !scan.callback || !scan.error) return std::nullopt;
  BridgeCall call;
  call.command_key = std::move(*scan.cmd);
  call.callback = *scan.callback;
  call.error = *scan.error;
  call.invoke_key = std::move(scan.invoke_key);
  call.body.content_type = "application/json";
  if (text.size() > kMaxBridgeMessageBytes) {
    call.body.data.clear();
    call.body_fault = too_large_message();
  } else {
    call.body.data = scan.payload
                         ? std::string(text.substr(scan.payload->first,
                                                   scan.payload->second - scan.payload->first))
                         : "{}";
  }
  // The engine's address of the web view stands for the origin; one that
  // does not parse stays an empty record (remote, matching nothing).
  if (auto origin = url::parse_url(message.origin_url)) call.origin = std::move(origin).value();
  return call;
}

std::string too_large_message() {
  return "The bridge request is larger than " + std::to_string(kMaxBridgeMessageBytes) + " bytes.";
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
  // 6. A body that could not be kept, or JSON that nests too deeply for a
  //    command to handle, is refused before any command sees it.
  if (call.body_fault) return RefuseRequest{*call.body_fault};
  if (call.body.is_json() && check_page_json(call.body.data) == JsonShape::too_deep) {
    return RefuseRequest{too_deep_message()};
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
