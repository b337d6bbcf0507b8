/*
 * Tests the bridge gate end to end. It checks how an HTTP request or a channel message becomes a
 * BridgeCall, how an address is classed as a local origin, and how command grants and denials are
 * matched. It also checks the order in which judge_bridge_call weighs the invocation key, the
 * grants and the body, and how a reply is written for each channel. The helpers build a standard
 * POST, a small CommandAuthority and a Judge that binds one invocation key, one lock and one set
 * of local-origin rules to every decision.
 */
#include <gtest/gtest.h>

#include <optional>

#include "kabuk/bridge/gate.h"
#include "kabuk/bridge/page_json.h"
#include "kabuk/bridge/protocol.h"
#include "kabuk/glob/glob.h"

namespace kabuk::bridge {
namespace {

using runtime::BridgeHttpRequest;
using runtime::BridgeHttpResponse;

// value() takes the parse as given; every address these tests pass is one the URL parser accepts.
url::Url parse(std::string_view text) { return url::parse_url(text).value(); }

// Returns the first header whose name matches exactly, or null. Because the comparison is
// case-sensitive, the tests also pin the reply's spelling of each header name.
const std::string* header(const BridgeHttpResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return &v;
  return nullptr;
}

// Builds a well-formed bridge POST. The default URL is the key "plugin:window|minimize"
// percent-encoded (%3A is ':' and %7C is '|'). It carries callback 17, error 18, key "key" and a
// small JSON body. Passing nullopt leaves out the Origin header altogether, rather than sending an
// empty one.
BridgeHttpRequest post(std::optional<std::string> origin,
                       std::string url = "ipc://localhost/plugin%3Awindow%7Cminimize") {
  BridgeHttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  if (origin) r.headers.emplace_back("Origin", *origin);
  r.headers.emplace_back("Content-Type", "application/json");
  r.headers.emplace_back("kabuk-callback", "17");  // names are matched without case
  r.headers.emplace_back("Kabuk-Error", "18");
  r.headers.emplace_back("Kabuk-Invoke-Key", "key");
  r.body = R"({"a":1})";
  return r;
}

// Each Origin fault becomes a plain-text 500 reply with CORS open, not a BridgeCall. A control
// byte (0x01, 0x7F) or a non-ASCII byte fails as "not a string" before any URL parse is tried.
// "null", empty text and text without a scheme pass that check but fail to parse.
TEST(ReadHttpRequest, RefusesBadOriginHeadersWithStatus500) {
  struct Case {
    std::optional<std::string> origin;
    std::string text;
  };
  const Case cases[] = {
      {std::nullopt, "missing Origin header"},
      {"https://app.example.com\x01", "Origin header value must be a string"},
      {"https://app.example.com/\xC3\xA9", "Origin header value must be a string"},
      {"https://app.example.com\x7F", "Origin header value must be a string"},
      {"null", "Origin header is not a valid URL"},
      {"", "Origin header is not a valid URL"},
      {"app.example.com", "Origin header is not a valid URL"},
  };
  for (const Case& c : cases) {
    auto reading = read_http_request(post(c.origin));
    auto* reply = std::get_if<BridgeHttpResponse>(&reading);
    ASSERT_NE(reply, nullptr) << c.text;
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(reply->body, c.text);
    EXPECT_EQ(*header(*reply, "Content-Type"), "text/plain");
    EXPECT_EQ(*header(*reply, "Access-Control-Allow-Origin"), "*");
  }
}

// The custom-scheme form and the http pseudo-host form must yield the same decoded command key and
// the same numbers. The origin serializes with a trailing slash for its empty path.
TEST(ReadHttpRequest, ReadsTheCallFromEitherEndpointForm) {
  for (const char* endpoint : {"ipc://localhost/plugin%3Awindow%7Cminimize",
                               "http://ipc.localhost/plugin%3Awindow%7Cminimize"}) {
    // A tab is allowed in the header value; the URL parser drops it.
    auto reading = read_http_request(post("https://app.example.com\t", endpoint));
    auto* call = std::get_if<BridgeCall>(&reading);
    ASSERT_NE(call, nullptr) << endpoint;
    EXPECT_EQ(call->command_key, "plugin:window|minimize");
    EXPECT_EQ(call->callback, 17u);
    EXPECT_EQ(call->error, 18u);
    EXPECT_EQ(call->invoke_key, "key");
    EXPECT_TRUE(call->body.is_json());
    EXPECT_EQ(call->body.data, R"({"a":1})");
    EXPECT_EQ(call->origin.serialize(), "https://app.example.com/");
  }
}

// When the shell has already let the body go, a call is still built, so the key can be judged
// before anything is refused. The fault text rides on the call and names the byte limit.
TEST(ReadHttpRequest, ABodyTooLargeToKeepBecomesTheCallsFault) {
  BridgeHttpRequest r = post("https://app.example.com");
  r.body.clear();
  r.body_too_large = true;
  auto reading = read_http_request(r);
  auto* call = std::get_if<BridgeCall>(&reading);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->invoke_key, "key");
  EXPECT_EQ(call->body_fault, too_large_message());
  EXPECT_NE(too_large_message().find(std::to_string(kMaxBridgeMessageBytes)), std::string::npos);
}

// An OPTIONS preflight is answered with 204 and the CORS headers, though it carries no Origin, key
// or body. The allowed headers list the bridge's three request headers.
TEST(ReadHttpRequest, AnswersThePreflightWithoutTheGate) {
  BridgeHttpRequest r;
  r.method = "OPTIONS";
  r.url = "http://ipc.localhost/plugin%3Awindow%7Cclose";
  auto reading = read_http_request(r);
  auto* reply = std::get_if<BridgeHttpResponse>(&reading);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->status, 204);
  EXPECT_EQ(*header(*reply, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(*header(*reply, "Access-Control-Allow-Methods"), "POST, OPTIONS");
  EXPECT_EQ(*header(*reply, "Access-Control-Allow-Headers"),
            "*, Content-Type, Kabuk-Callback, Kabuk-Error, Kabuk-Invoke-Key");
}

// The origin comes from the web view's URL, never from a message field. The payload is kept as its
// raw text. Other members such as options are read past and change nothing.
TEST(ReadChannelMessage, ReadsTheFieldsAndTakesTheOriginFromTheWebView) {
  runtime::BridgeMessage m;
  m.origin_url = "https://app.example.com/page?x=1";
  m.body = R"({"cmd":"plugin:window|hide","callback":5,"error":6,"payload":{"b":[1,2]},)"
           R"("options":{"customProtocolIpcBlocked":true},"invokeKey":"k"})";
  auto call = read_channel_message(m);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command_key, "plugin:window|hide");
  EXPECT_EQ(call->callback, 5u);
  EXPECT_EQ(call->error, 6u);
  EXPECT_EQ(call->invoke_key, "k");
  EXPECT_EQ(call->body.data, R"({"b":[1,2]})");
  EXPECT_EQ(call->origin.host(), "app.example.com");

  // Each bad body is not JSON, is not an object, lacks error, or gives a field the wrong type. A
  // negative callback is refused rather than wrapped into a large unsigned value.
  for (const char* bad :
       {"", "[]", "not json", R"({"cmd":"x","callback":1})", R"({"cmd":1,"callback":1,"error":2})",
        R"({"cmd":"x","callback":-1,"error":2})"}) {
    m.body = bad;
    EXPECT_FALSE(read_channel_message(m)) << bad;
  }
  // An address that does not parse is kept empty: remote, matching nothing.
  m.body = R"({"cmd":"x","callback":1,"error":2,"invokeKey":"k"})";
  m.origin_url = "";
  auto unparsed = read_channel_message(m);
  ASSERT_TRUE(unparsed);
  EXPECT_EQ(unparsed->origin.scheme(), "");
  EXPECT_EQ(unparsed->body.data, "{}");
}

// Produces depth pairs of brackets; for example, depth 2 gives "[[]]".
std::string deep_array(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

runtime::BridgeMessage channel_message(std::string body) {
  runtime::BridgeMessage m;
  m.origin_url = "https://app.example.com/";
  m.body = std::move(body);
  return m;
}

// The payload's exact bytes go to the command, inner spacing and escapes included, with only the
// surrounding whitespace dropped. The last case shows this, giving "[ ]". Each payload is tried
// both before a comma and as the final member before the closing brace, so the reader must find
// where the value ends in either position.
TEST(ReadChannelMessage, HandsThePayloadOnAsWritten) {
  struct Case {
    std::string payload;  // as it stands in the message
    std::string data;     // what the command gets
  };
  const Case cases[] = {
      {R"({ "label" : "main" })", R"({ "label" : "main" })"},
      {R"([1, [2, {"cmd":"inner"}]])", R"([1, [2, {"cmd":"inner"}]])"},
      {R"("a \"quoted\" \\ text")", R"("a \"quoted\" \\ text")"},
      {"-12.5e+3", "-12.5e+3"},
      {"7", "7"},
      {"true", "true"},
      {"null", "null"},
      {"{}", "{}"},
      {" \n\t[ ] ", "[ ]"},
  };
  for (const Case& c : cases) {
    for (const bool last : {false, true}) {
      const std::string head = R"({"cmd":"plugin:window|hide","callback":5,"error":6,)";
      const std::string body =
          last ? head + R"("invokeKey":"k","payload":)" + c.payload + "}"
               : head + R"("payload":)" + c.payload + R"(,"options":{},"invokeKey":"k"})";
      auto call = read_channel_message(channel_message(body));
      ASSERT_TRUE(call) << body;
      EXPECT_EQ(call->body.data, c.data) << body;
      EXPECT_EQ(call->invoke_key, "k") << body;
      EXPECT_EQ(call->command_key, "plugin:window|hide");
      EXPECT_FALSE(call->body_fault);
    }
  }
  // Members of nested objects are not the message's; a repeated member of
  // the message replaces the earlier one.
  auto call = read_channel_message(
      channel_message(R"({"cmd":"a","callback":1,"error":2,"payload":{"cmd":"b","invokeKey":"x"},)"
                      R"("invokeKey":"k1","invokeKey":"k2","payload":[3]})"));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command_key, "a");
  EXPECT_EQ(call->invoke_key, "k2");
  EXPECT_EQ(call->body.data, "[3]");
  // A later callback member replaces the valid one, and since its value is a string the message
  // fails the type check and is no call.
  EXPECT_FALSE(read_channel_message(
      channel_message(R"({"cmd":"a","callback":1,"error":2,"callback":"1"})")));
}

// However deep a message nests, it is read in one pass with the fields the
// gate needs; the gate then refuses the deep payload or drops the message.
TEST(ReadChannelMessage, ReadsAMessageOfAnyDepthWithoutBuildingIt) {
  // 200,000 levels is far past kMaxBridgeJsonDepth, so building such a value would recurse that
  // deep. The 20 characters match the invocation key length.
  const std::string deep = deep_array(200'000);
  const std::string key(20, 'k');
  struct Case {
    std::string name;
    std::string body;
    bool deep_payload;
  };
  // Only a deep payload is kept, at its full size, for the gate to refuse later. Deep options, or
  // a deep member the bridge does not use, are skipped in the same pass, and the payload stays
  // "{}", which is 2 bytes.
  const Case cases[] = {
      {"deep payload, key after it",
       R"({"cmd":"plugin:window|is_maximized","callback":1,"error":2,"payload":)" + deep +
           R"(,"options":{},"invokeKey":")" + key + "\"}",
       true},
      {"deep options",
       R"({"cmd":"plugin:window|is_maximized","callback":1,"error":2,"options":)" + deep +
           R"(,"payload":{},"invokeKey":")" + key + "\"}",
       false},
      {"deep member of no meaning",
       R"({"x":)" + deep +
           R"(,"cmd":"plugin:window|is_maximized","callback":1,"error":2,)"
           R"("invokeKey":")" +
           key + "\"}",
       false},
  };
  for (const Case& c : cases) {
    auto call = read_channel_message(channel_message(c.body));
    ASSERT_TRUE(call) << c.name;
    EXPECT_EQ(call->invoke_key, key) << c.name;
    EXPECT_EQ(call->callback, 1u) << c.name;
    EXPECT_EQ(call->body.data.size(), c.deep_payload ? deep.size() : 2u) << c.name;
  }
  // Unclosed nesting is no message.
  EXPECT_FALSE(read_channel_message(
      channel_message(R"({"cmd":"x","callback":1,"error":2,"invokeKey":"k","payload":)" +
                      std::string(200'000, '['))));
}

// Pads a string payload so the whole message is exactly kMaxBridgeMessageBytes, then one byte
// more. At the limit the payload keeps its x's plus its two quotes, hence the +2. Past it the call
// still carries the key, but it gets the too-large fault and an empty payload.
TEST(ReadChannelMessage, KeepsNoPayloadOfAMessageLargerThanTheLimit) {
  const std::string head =
      R"({"cmd":"plugin:window|is_maximized","callback":1,"error":2,"payload":")";
  const std::string tail = R"(","invokeKey":"k"})";
  for (const std::size_t size : {kMaxBridgeMessageBytes, kMaxBridgeMessageBytes + 1}) {
    auto call = read_channel_message(
        channel_message(head + std::string(size - head.size() - tail.size(), 'x') + tail));
    ASSERT_TRUE(call) << size;
    EXPECT_EQ(call->invoke_key, "k");
    if (size > kMaxBridgeMessageBytes) {
      EXPECT_EQ(call->body_fault, too_large_message());
      EXPECT_TRUE(call->body.data.empty());
    } else {
      EXPECT_FALSE(call->body_fault);
      EXPECT_EQ(call->body.data.size(), size - head.size() - tail.size() + 2);
    }
  }
}

// Rule 1 admits the host kabuk.localhost over http or https at any port. Rule 2 admits the front
// end's exact scheme, host and port, where https with no port equals :443; its path and query play
// no part. Rule 3 admits "<name>.localhost" over http or https for a listed scheme name only, so
// ipc.localhost and an empty name stay remote.
TEST(IsLocalOrigin, FollowsTheThreeRulesInOrder) {
  LocalOriginRules rules{parse("https://app.example.com/?app=x"), {"asset"}};
  LocalOriginRules ported{parse("https://app.example.com:8443/"), {}};
  struct Case {
    const char* address;
    const LocalOriginRules* rules;
    bool local;
  };
  const Case cases[] = {
      // 1. the shell's own protocol host, any port
      {"http://kabuk.localhost", &rules, true},
      {"https://kabuk.localhost:9000/x", &rules, true},
      {"kabuk://localhost", &rules, false},
      {"http://localhost", &rules, false},
      {"ws://kabuk.localhost", &rules, false},
      // 2. the front end's scheme, host and port
      {"https://app.example.com", &rules, true},
      {"https://app.example.com/any/path?q=1#f", &rules, true},
      {"https://app.example.com:443", &rules, true},
      {"https://APP.example.com", &rules, true},  // hosts are lower-cased by the parser
      {"https://app.example.com:8443", &rules, false},
      {"http://app.example.com", &rules, false},
      {"https://example.com", &rules, false},
      {"https://other.example.com", &rules, false},
      {"https://app.example.com.evil.test", &rules, false},
      {"https://app.example.com:8443", &ported, true},
      {"https://app.example.com", &ported, false},
      // 3. "<scheme>.localhost" for a registered custom scheme
      {"http://asset.localhost/file", &rules, true},
      {"https://asset.localhost", &rules, true},
      {"http://ipc.localhost", &rules, false},
      {"http://.localhost", &rules, false},
      {"ftp://asset.localhost", &rules, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_local_origin(parse(c.address), *c.rules), c.local) << c.address;
}

// value() takes the compile as given; the patterns here are plain labels or a '*' wildcard.
LabelGlob glob_of(std::string_view text) { return glob::compile_glob(text).value(); }

// A grant admits a label through either its window patterns or its web-view patterns, and only
// from the given origin kind.
CommandGrant grant(GrantOrigin origin, std::vector<std::string_view> windows,
                   std::vector<std::string_view> webviews = {}) {
  CommandGrant g;
  for (auto w : windows) g.window_patterns.push_back(glob_of(w));
  for (auto w : webviews) g.webview_patterns.push_back(glob_of(w));
  g.origin = std::move(origin);
  return g;
}

// Wraps a parsed origin pattern as a remote grant origin; the tests pass only well-formed
// patterns.
RemoteOrigin remote(std::string_view pattern) {
  return RemoteOrigin{parse_origin_pattern(pattern).value()};
}

// One key with the grants of this program's shape: local, web host, bare
// domain, all for "main".
CommandAuthority small_authority() {
  OrderedMap<std::vector<CommandGrant>> grants;
  grants["plugin:window|minimize"] = {grant(LocalOrigin{}, {"main"}),
                                      grant(remote("https://app.example.com"), {"main"}),
                                      grant(remote("https://example.com"), {"main"})};
  // All three grants are local. "m*" and "*" match the window label "main", and the third matches
  // "main" only through its web-view pattern. That lets the tests show a web-view pattern
  // admitting on its own.
  grants["plugin:x|wide"] = {grant(LocalOrigin{}, {"m*"}), grant(LocalOrigin{}, {"*"}),
                             grant(LocalOrigin{}, {"other"}, {"main"})};
  return make_command_authority({}, std::move(grants));
}

RequestOrigin remote_at(std::string_view address) { return RemoteAddress{parse(address)}; }

// Grants come back in stored order. A remote address matches a pattern only on the same scheme,
// host and effective port, so :443 equals the https default, while :8443, http and a subdomain do
// not match. Labels and keys compare exactly, case and trailing space included. For label "x" only
// the "*" grant passes.
TEST(CheckCommandGrant, KeepsEveryGrantThatPassesInStoredOrder) {
  const CommandAuthority authority = small_authority();
  struct Case {
    std::string key;
    std::string label;
    RequestOrigin origin;
    std::vector<std::size_t> kept;  // indexes into the key's grant list
  };
  const std::string k = "plugin:window|minimize";
  const Case cases[] = {
      {k, "main", LocalOrigin{}, {0}},
      {k, "main", remote_at("https://example.com/any?x#y"), {2}},
      {k, "main", remote_at("https://example.com:443"), {2}},
      {k, "main", remote_at("https://app.example.com/p"), {1}},
      {k, "main", remote_at("https://example.com:8443"), {}},
      {k, "main", remote_at("http://example.com"), {}},
      {k, "main", remote_at("https://sub.example.com"), {}},
      {k, "Main", LocalOrigin{}, {}},
      {k, "main ", LocalOrigin{}, {}},
      {k, "", LocalOrigin{}, {}},
      {"plugin:window|Minimize", "main", LocalOrigin{}, {}},
      {"plugin:window|minimize ", "main", LocalOrigin{}, {}},
      {"plugin:window|close", "main", LocalOrigin{}, {}},
      // Every passing grant is kept; a web-view pattern alone admits.
      {"plugin:x|wide", "main", LocalOrigin{}, {0, 1, 2}},
      {"plugin:x|wide", "x", LocalOrigin{}, {1}},
  };
  for (const Case& c : cases) {
    // The same label is passed as both the window label and the web-view label.
    const auto kept = check_command_grant(authority, c.key, c.label, c.label, c.origin);
    // For a key with no grants, all is empty and so is c.kept, so the loop below never indexes it.
    const auto& all = authority.grants_by_command.find(c.key) == authority.grants_by_command.end()
                          ? std::vector<CommandGrant>{}
                          : authority.grants_by_command.find(c.key)->second;
    ASSERT_EQ(kept.size(), c.kept.size()) << c.key << " / " << c.label;
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], all[c.kept[i]]);
  }
}

// A denial that matches the request's origin and label empties the result. The local grant for the
// same key is unaffected, since the denial names only the remote origin.
TEST(CheckCommandGrant, ADenialThatTheRequestMeetsRefusesIt) {
  CommandAuthority authority = small_authority();
  authority.denials_by_command["plugin:window|minimize"] = {
      grant(remote("https://example.com"), {"main"})};
  EXPECT_TRUE(check_command_grant(authority, "plugin:window|minimize", "main", "main",
                                  remote_at("https://example.com"))
                  .empty());
  EXPECT_EQ(check_command_grant(authority, "plugin:window|minimize", "main", "main", LocalOrigin{})
                .size(),
            1u);
}

struct Judge {
  CommandAuthority authority = small_authority();
  std::mutex lock;
  LocalOriginRules rules{parse("https://app.example.com/?app=x"), {}};

  static constexpr std::string_view kKey = "Q8#rZ!m2@x0Lp+V7e/Ty";

  // Builds a call from just a key, an invocation key and an origin; the body keeps its default.
  GateDecision operator()(std::string key, std::string_view origin,
                          std::string invoke_key = std::string(kKey),
                          std::string_view label = "main") {
    BridgeCall call;
    call.command_key = std::move(key);
    call.invoke_key = std::move(invoke_key);
    call.origin = parse(origin);
    return decide(call, label);
  }
  GateDecision decide(const BridgeCall& call, std::string_view label = "main") {
    return judge_bridge_call(GateInputs{kKey, &rules, &authority, &lock, label, label}, call);
  }
};

// Yields empty text for a dispatch or a drop, so comparing against a refusal text also fails in
// those cases.
std::string refusal(const GateDecision& d) {
  auto* r = std::get_if<RefuseRequest>(&d);
  return r ? r->text : "";
}

// The front end's address counts as local and passes the local grant, while an unknown host has no
// grant. Keys without the "plugin:" prefix pass from a local origin without any grant. From a
// remote origin they are checked, and the bare domain has no grant for "minimize". Once an app
// manifest is present they are checked from a local origin too. The channel-data fetch bypasses
// the check entirely.
TEST(JudgeBridgeCall, EnforcesGrantsForPluginKeysRemoteOriginsAndAppManifests) {
  Judge judge;
  const char* local = "https://app.example.com/page";
  const char* bare = "https://example.com";

  auto granted = judge("plugin:window|minimize", local);
  ASSERT_TRUE(std::holds_alternative<DispatchRequest>(granted));
  EXPECT_EQ(std::get<DispatchRequest>(granted).plugin, "window");
  EXPECT_EQ(std::get<DispatchRequest>(granted).command, "minimize");
  // Only the local grant passes; the two remote grants name other origins.
  EXPECT_EQ(std::get<DispatchRequest>(granted).grants.size(), 1u);

  EXPECT_EQ(refusal(judge("plugin:window|close", local)),
            "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(refusal(judge("plugin:window|minimize", "https://evil.test")),
            "Command plugin:window|minimize not allowed by ACL");

  // Keys without "plugin:": the application's from a local origin ...
  auto app = judge("minimize", local);
  ASSERT_TRUE(std::holds_alternative<DispatchRequest>(app));
  EXPECT_FALSE(std::get<DispatchRequest>(app).plugin);
  EXPECT_EQ(std::get<DispatchRequest>(app).command, "minimize");
  // ... checked for a remote one, and for every one with an app manifest.
  EXPECT_EQ(refusal(judge("minimize", bare)), "Command minimize not allowed by ACL");
  judge.authority.app_manifest_present = true;
  EXPECT_EQ(refusal(judge("minimize", local)), "Command minimize not allowed by ACL");

  // The channel-data fetch is exempt, from any origin.
  for (const char* origin : {local, "https://evil.test"}) {
    auto fetch = judge(std::string(kChannelFetchCommand), origin);
    ASSERT_TRUE(std::holds_alternative<DispatchRequest>(fetch)) << origin;
    EXPECT_EQ(std::get<DispatchRequest>(fetch).plugin, "__KABUK_CHANNEL__");
    EXPECT_EQ(std::get<DispatchRequest>(fetch).command, "fetch");
  }
}

// The plug-in name is the text between "plugin:" and the first bar, and the command runs to the
// next bar or the end, so "plugin:a" yields an empty command. Grants stay keyed by the whole key.
TEST(JudgeBridgeCall, SplitsPluginKeysAtTheFirstBars) {
  Judge judge;
  judge.authority.grants_by_command["plugin:a|b|c"] = {grant(LocalOrigin{}, {"main"})};
  judge.authority.grants_by_command["plugin:a"] = {grant(LocalOrigin{}, {"main"})};
  auto three = std::get<DispatchRequest>(judge("plugin:a|b|c", "https://app.example.com"));
  EXPECT_EQ(three.plugin, "a");
  EXPECT_EQ(three.command, "b");
  auto bare = std::get<DispatchRequest>(judge("plugin:a", "https://app.example.com"));
  EXPECT_EQ(bare.plugin, "a");
  EXPECT_EQ(bare.command, "");
}

// The wrong keys are empty, one character short, changed in its first character, carrying a
// trailing space, and unrelated text. Each is dropped with exactly one line on stderr, and that
// line holds neither the right key's first 8 characters nor the wrong key. The empty key is left
// out of the last check, since an empty search always matches.
TEST(JudgeBridgeCall, DropsAWrongKeyAndNamesNeitherKey) {
  Judge judge;
  const std::string right(Judge::kKey);
  for (std::string wrong : {std::string(), right.substr(0, 19), "q" + right.substr(1), right + " ",
                            std::string("wrong-key-xyz")}) {
    testing::internal::CaptureStderr();
    auto decision = judge("plugin:window|minimize", "https://app.example.com", wrong);
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::holds_alternative<DropRequest>(decision)) << wrong;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(line.find(right.substr(0, 8)), std::string::npos) << line;
    if (!wrong.empty()) {
      EXPECT_EQ(line.find(wrong), std::string::npos) << line;
    }
  }
}

// A body that cannot be kept or nests too deeply is refused once the key
// and the grants have passed; with a wrong key it is dropped like any other.
TEST(JudgeBridgeCall, RefusesBodiesTooLargeOrTooDeepOnlyAfterTheKey) {
  Judge judge;
  struct Case {
    std::string name;
    std::string content_type;
    std::string data;
    std::optional<std::string> fault;
    std::string refusal;  // empty: dispatched
  };
  // Exactly kMaxBridgeJsonDepth levels pass and one more is refused. Depth is only checked for a
  // JSON content type. JSON that fails to parse is dispatched, leaving the command to report it.
  const std::string at_limit = deep_array(kMaxBridgeJsonDepth);
  const std::string past_limit = deep_array(kMaxBridgeJsonDepth + 1);
  const Case cases[] = {
      {"JSON at the depth limit", "application/json", at_limit, std::nullopt, ""},
      {"JSON past the depth limit", "application/json", past_limit, std::nullopt,
       too_deep_message()},
      {"JSON far past the depth limit", "application/json", deep_array(200'000), std::nullopt,
       too_deep_message()},
      {"bytes are not JSON", "application/octet-stream", past_limit, std::nullopt, ""},
      {"JSON that does not parse goes to the command", "application/json", "{", std::nullopt, ""},
      {"a body too large", "application/json", "", too_large_message(), too_large_message()},
  };
  for (const Case& c : cases) {
    BridgeCall call;
    call.command_key = "plugin:window|minimize";
    call.origin = parse("https://app.example.com");
    call.body = BridgeBody{c.content_type, c.data};
    call.body_fault = c.fault;
    call.invoke_key = std::string(Judge::kKey);
    const GateDecision decision = judge.decide(call);
    if (c.refusal.empty()) {
      EXPECT_TRUE(std::holds_alternative<DispatchRequest>(decision)) << c.name;
    } else {
      EXPECT_EQ(refusal(decision), c.refusal) << c.name;
    }
    // The same call with a wrong key is dropped, whatever its body or fault.
    call.invoke_key = "wrong";
    testing::internal::CaptureStderr();
    EXPECT_TRUE(std::holds_alternative<DropRequest>(judge.decide(call))) << c.name;
    testing::internal::GetCapturedStderr();
    // A command that is not granted is refused as such, body unread.
    call.invoke_key = std::string(Judge::kKey);
    call.command_key = "plugin:window|close";
    EXPECT_EQ(refusal(judge.decide(call)), "Command plugin:window|close not allowed by ACL")
        << c.name;
  }
}

// Both an ok reply and an error reply use status 200, and the Kabuk-Response header tells them
// apart; an error message is sent as a JSON string. A callback script passes the callback id 7 for
// ok and the error id 8 for an error. Plain text becomes a JSON string, and octet-stream bytes
// become an array of byte values, so "\x01\xFF" gives [1,255].
TEST(BridgeReplies, CarryTheStatusHeaderAndTheBody) {
  const auto ok = to_http_response(BridgeReply::json("true"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(*header(ok, "Kabuk-Response"), "ok");
  EXPECT_EQ(*header(ok, "Content-Type"), "application/json");
  EXPECT_EQ(*header(ok, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(*header(ok, "Access-Control-Expose-Headers"), "Kabuk-Response, Content-Type");
  EXPECT_EQ(ok.body, "true");

  const auto refused = to_http_response(BridgeReply::error_message("Command \"x\" not found"));
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(*header(refused, "Kabuk-Response"), "error");
  EXPECT_EQ(refused.body, R"("Command \"x\" not found")");

  EXPECT_EQ(to_callback_script(BridgeReply::json("null"), 7, 8),
            "window.__KABUK_INTERNALS__.runCallback(7, null)");
  EXPECT_EQ(to_callback_script(BridgeReply::error_message("no"), 7, 8),
            "window.__KABUK_INTERNALS__.runCallback(8, \"no\")");
  EXPECT_EQ(to_callback_script(BridgeReply{true, "text/plain", "a'b"}, 7, 8),
            "window.__KABUK_INTERNALS__.runCallback(7, \"a'b\")");
  EXPECT_EQ(to_callback_script(
                BridgeReply{true, "application/octet-stream", std::string("\x01\xFF", 2)}, 7, 8),
            "window.__KABUK_INTERNALS__.runCallback(7, [1,255])");
}

}  // namespace
}  // namespace kabuk::bridge
