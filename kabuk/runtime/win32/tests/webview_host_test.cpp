// The web view host against the stand-in loader: what it asks of the runtime
// and in which order, the bridge endpoint and the message channel, and the
// failures that end start-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <thread>

#include "kabuk/runtime/win32/webview_host.h"
#include "test_support.h"

namespace kabuk::runtime {
namespace {

using test::pump;
using test::pump_until;
using ::testing::HasSubstr;

std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

class WebViewHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.ok()) << "the stand-in WebView2Loader.dll is missing beside the test program";
    // Each test starts with environment creation succeeding; the 0 means success is reported
    // through the completion handler, not at once (the missing-runtime test uses both forms).
    fake.reset(S_OK, 0);
    runtime = make_platform_runtime();
    runtime->set_host(&host);
    // The profile folder is named after the running test so tests never share one. Removing it
    // first, with an error_code so that a folder that does not exist is not an error, lets
    // AsksTheRuntimeForEverythingInOrder show that the runtime itself creates it.
    profile = test::temp_folder(
        "profile-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::error_code ec;
    std::filesystem::remove_all(profile, ec);
  }
  void open() {
    auto id = runtime->create_window(test::main_window_options(profile));
    ASSERT_TRUE(id.ok()) << id.error().description;
    window = *id;
    // Pumps the message loop so that the asynchronous environment and controller creation has
    // finished before the test inspects the log or feeds requests.
    pump();
  }
  bool logged(const std::string& line) const {
    const auto lines = fake.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  struct Reply {
    int status = 0;
    std::string reason, headers, body;
  };
  // Returns nullopt while request n has no response. The body is copied with its explicit length,
  // so NUL bytes inside it are kept rather than ending the string.
  std::optional<Reply> reply_to(int n) {
    Reply r;
    const char *reason = nullptr, *headers = nullptr, *body = nullptr;
    int length = 0;
    if (!fake.response(n, &r.status, &reason, &headers, &body, &length)) return std::nullopt;
    r.reason = reason;
    r.headers = headers;
    r.body.assign(body, static_cast<std::size_t>(length));
    return r;
  }

  test::FakeLoader fake;
  test::RecordingHost host;
  std::unique_ptr<Runtime> runtime;
  std::filesystem::path profile;
  WindowId window = 0;
};

TEST_F(WebViewHostTest, AsksTheRuntimeForEverythingInOrder) {
  open();
  const auto options = test::main_window_options(profile);
  std::vector<std::string> expected = {
      "CreateCoreWebView2EnvironmentWithOptions browser_folder=(null) user_data_folder=" +
          profile.string(),
      std::string("options.AdditionalBrowserArguments=") + test::kBrowserArguments,
      "CreateCoreWebView2Controller",
      "Settings.AreDevToolsEnabled=0",
      "Settings.IsStatusBarEnabled=0",
      "Settings.IsZoomControlEnabled=0",
      "Settings.AreDefaultContextMenusEnabled=1",
      "Settings4.IsGeneralAutofillEnabled=1",
      std::string("Settings2.UserAgent=") + test::kUserAgent,
      "Controller2.DefaultBackgroundColor=FF,00,72,CE",
  };
  // Each init script appears in the log in the form injected_source gives it, with its newlines
  // escaped.
  for (const InitScript& s : options.init_scripts)
    expected.push_back("AddScriptToExecuteOnDocumentCreated " + escaped(win32::injected_source(s)));
  expected.insert(expected.end(),
                  {"AddWebResourceRequestedFilter http://ipc.localhost/* 0",
                   "add_WebResourceRequested", "add_WebMessageReceived", "Controller.IsVisible=1",
                   std::string("Navigate ") + test::kAddress});

  // An ordered search: each expected line is looked for from the position of the previous match.
  // The lines must appear in this order, but other log lines may come between them.
  const auto lines = fake.lines();
  auto at = lines.begin();
  for (const std::string& want : expected) {
    at = std::find(at, lines.end(), want);
    ASSERT_NE(at, lines.end()) << "missing or out of order: " << want << "\nlog:\n" << fake.log();
  }
  for (const std::string& line : lines) {
    EXPECT_THAT(line, ::testing::Not(HasSubstr("unexpected"))) << "a call reached the wrong slot";
    EXPECT_THAT(line, ::testing::Not(HasSubstr("does not answer")))
        << "a handler refuses its own identifier";
  }
  EXPECT_TRUE(std::filesystem::is_directory(profile)) << "the profile folder is created";
}

TEST_F(WebViewHostTest, MainFrameScriptsAreGuardedAndOthersUnchanged) {
  EXPECT_EQ(win32::injected_source({"a();", false}), "a();");
  EXPECT_EQ(win32::injected_source({"a(); // end", true}),
            "if (window === window.top) {\na(); // end\n}\n");
}

TEST_F(WebViewHostTest, EndpointRequestReachesTheHostAndCarriesTheReplyBack) {
  open();
  // The command name is percent-encoded in the path (%3A for ':' and %7C for '|').
  const std::wstring url = L"http://ipc.localhost/plugin%3Awindow%7Cminimize";
  const int n =
      fake.feed_request(url.c_str(), L"POST",
                        L"Origin: https://app.example.test\nContent-Type: application/json\n"
                        L"Kabuk-Callback: 11\nKabuk-Error: 12\nKabuk-Invoke-Key: k",
                        "{\"a\":1}", 7);
  ASSERT_GT(n, 0);
  ASSERT_EQ(host.requests.size(), 1u);
  const BridgeHttpRequest& r = host.requests[0];
  EXPECT_EQ(r.window, window);
  EXPECT_EQ(r.method, "POST");
  // The URL reaches the host exactly as the page sent it; it is not decoded.
  EXPECT_EQ(r.url, "http://ipc.localhost/plugin%3Awindow%7Cminimize");
  EXPECT_EQ(r.body, "{\"a\":1}");
  // The newline-separated header block is split into name and value pairs in their original order,
  // with the ": " separator removed.
  EXPECT_EQ(r.headers, (std::vector<Header>{{"Origin", "https://app.example.test"},
                                            {"Content-Type", "application/json"},
                                            {"Kabuk-Callback", "11"},
                                            {"Kabuk-Error", "12"},
                                            {"Kabuk-Invoke-Key", "k"}}));
  // Handing the request to the host does not complete it; the response only exists once a
  // responder is called.
  EXPECT_FALSE(reply_to(n)) << "the request waits for the shell's answer";

  // The shell carries the command out on the main thread and answers from a
  // worker thread; the answer still reaches the runtime.
  ASSERT_TRUE(runtime->request(window, WindowRequest::of(WindowRequest::Kind::minimize)));
  EXPECT_TRUE(IsIconic(fake.parent()));
  BridgeResponder respond = host.responders[0];
  std::thread([respond] {
    respond(BridgeHttpResponse{200,
                               {{"Kabuk-Response", "ok"},
                                {"Content-Type", "application/json"},
                                {"Access-Control-Allow-Origin", "*"},
                                {"Access-Control-Expose-Headers", "Kabuk-Response, Content-Type"}},
                               "null"});
  }).join();
  // Polls while pumping the loop, so an answer given on a worker thread can be delivered through
  // the main thread's message loop rather than at the moment of the call.
  ASSERT_TRUE(pump_until([&] { return reply_to(n).has_value(); }));
  const Reply reply = *reply_to(n);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.reason, "OK");
  // Response headers are joined as "Name: value" lines separated by "\n", with no trailing
  // newline.
  EXPECT_EQ(reply.headers,
            "Kabuk-Response: ok\nContent-Type: application/json\nAccess-Control-Allow-Origin: *\n"
            "Access-Control-Expose-Headers: Kabuk-Response, Content-Type");
  EXPECT_EQ(reply.body, "null");
}

TEST_F(WebViewHostTest, PreflightAndEmptyBodiesPassThrough) {
  open();
  const int n = fake.feed_request(
      L"http://ipc.localhost/plugin%3Awindow%7Cclose", L"OPTIONS",
      L"Origin: https://app.example.test\nAccess-Control-Request-Method: POST", nullptr, 0);
  ASSERT_EQ(host.requests.size(), 1u);
  EXPECT_EQ(host.requests[0].method, "OPTIONS");
  EXPECT_EQ(host.requests[0].body, "");
  // Answering on the main thread completes the request at once; the next line reads the reply
  // without pumping.
  host.responders[0](BridgeHttpResponse{204, {{"Access-Control-Allow-Origin", "*"}}, ""});
  const auto reply = reply_to(n);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 204);
  // The reason phrase comes from the status code: 204 gives "No Content", just as 200 gave "OK"
  // earlier.
  EXPECT_EQ(reply->reason, "No Content");
  EXPECT_EQ(reply->body, "");
}

TEST_F(WebViewHostTest, DroppedResponderLeavesTheRequestUnanswered) {
  open();
  const int n =
      fake.feed_request(L"http://ipc.localhost/x", L"POST", L"Origin: https://a.test", "1", 1);
  ASSERT_EQ(host.responders.size(), 1u);
  // Clearing the vector destroys the test's copies of the responder without calling it; the pump
  // lets any cleanup that follows from that run.
  host.responders.clear();
  pump();
  EXPECT_FALSE(reply_to(n)) << "neither answered nor passed on to the network";
  for (const std::string& line : fake.lines())
    EXPECT_THAT(line, ::testing::Not(HasSubstr("Deferral.Complete")));
}

// A body over the window's limit reaches the host empty and marked; a
// request the shell drops is completed with a bare response the page cannot
// read, never left to the network.
TEST_F(WebViewHostTest, ABodyOverTheLimitIsNotKeptAndADroppedRequestEndsUnreadable) {
  open();
  struct Case {
    std::size_t size;
    bool too_large;
  };
  // Three cases: a body exactly at the limit is kept; one byte over is dropped and marked; and a
  // much larger body (200 KiB) is treated the same way.
  for (const Case c : {Case{test::kTestBodyLimit, false}, Case{test::kTestBodyLimit + 1, true},
                       Case{200 * 1024, true}}) {
    host.requests.clear();
    host.responders.clear();
    const std::string body(c.size, 'x');
    const int n = fake.feed_request(L"http://ipc.localhost/x", L"POST", L"Origin: https://a.test",
                                    body.data(), static_cast<int>(body.size()));
    ASSERT_EQ(host.requests.size(), 1u) << c.size;
    EXPECT_EQ(host.requests[0].body_too_large, c.too_large) << c.size;
    EXPECT_EQ(host.requests[0].body.size(), c.too_large ? 0u : c.size) << c.size;
    // An empty response from none() is completed straight away as a 403 with no headers and no
    // body.
    host.responders[0](BridgeHttpResponse::none());
    const auto reply = reply_to(n);
    ASSERT_TRUE(reply) << "completed at once: " << c.size;
    EXPECT_EQ(reply->status, 403);
    EXPECT_EQ(reply->headers, "") << "no CORS headers: the page's fetch cannot read it";
    EXPECT_EQ(reply->body, "");
  }
}

TEST_F(WebViewHostTest, OtherAddressesAreLeftToTheRuntime) {
  open();
  // Neither a host that only begins with the bridge name nor a path that contains it matches the
  // filter, so neither reaches the host.
  fake.feed_request(L"http://ipc.localhost.evil.test/x", L"POST", L"", nullptr, 0);
  fake.feed_request(L"https://app.example.test/ipc.localhost/", L"GET", L"", nullptr, 0);
  EXPECT_TRUE(host.requests.empty());
}

TEST_F(WebViewHostTest, TextMessagesCarryTheWebViewsAddressAsOrigin) {
  open();
  fake.feed_message(L"{\"cmd\":\"plugin:window|close\"}", 1);
  // The second argument says whether the message was posted as a string; only string messages are
  // forwarded.
  fake.feed_message(L"{\"not\":\"text\"}", 0);  // posted as an object: not ours
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].window, window);
  EXPECT_EQ(host.messages[0].body, "{\"cmd\":\"plugin:window|close\"}");
  // The origin is the address the web view navigated to, not a value taken from the message.
  EXPECT_EQ(host.messages[0].origin_url, test::kAddress);
}

TEST_F(WebViewHostTest, EvaluateScriptRunsInTheWebView) {
  open();
  runtime->evaluate_script(window, "window.__KABUK_INTERNALS__.runCallback(11, null)");
  pump();
  // The script reaches the web view unchanged, as one ExecuteScript call.
  EXPECT_TRUE(logged("ExecuteScript window.__KABUK_INTERNALS__.runCallback(11, null)"));
}

TEST_F(WebViewHostTest, DestroyDetachesTheHandlersAndClosesTheController) {
  open();
  ASSERT_TRUE(runtime->request(window, WindowRequest::of(WindowRequest::Kind::destroy)));
  pump();
  EXPECT_TRUE(logged("remove_WebResourceRequested"));
  EXPECT_TRUE(logged("remove_WebMessageReceived"));
  EXPECT_TRUE(logged("Controller.Close"));
  // After destroy, feeding a request gives -1 instead of the positive request number seen while
  // the handler was attached.
  EXPECT_EQ(fake.feed_request(L"http://ipc.localhost/x", L"POST", L"", nullptr, 0), -1);
}

// A runtime that is not installed, reported at once or through the handler,
// fails window creation with a description that says what is needed, and
// leaves no window behind.
TEST_F(WebViewHostTest, MissingRuntimeFailsCreationAndSaysWhatIsNeeded) {
  // Failure is reported both ways: 0 reports it through the completion handler, 1 reports it at
  // once from the creation call. Both must give the same description.
  for (int immediate : {0, 1}) {
    fake.reset(HRESULT(0x80070002), immediate);
    auto id = runtime->create_window(test::main_window_options(profile));
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(
        id.error().description,
        "The Microsoft Edge WebView2 Runtime is needed, but it is not installed on this computer.");
    pump();
    // After pumping, no window of the runtime's class is left, so the failed creation destroyed
    // the window it had begun.
    EXPECT_EQ(FindWindowW(L"KabukWindow", nullptr), nullptr);
    EXPECT_TRUE(host.events.empty()) << "a window that never existed raises no events";
  }
  // Any other failure keeps a general description that names the runtime and includes the code in
  // hex, here E_FAIL's value 0x80004005.
  fake.reset(E_FAIL, 0);
  auto id = runtime->create_window(test::main_window_options(profile));
  ASSERT_FALSE(id.ok());
  EXPECT_THAT(id.error().description, HasSubstr("WebView2 Runtime"));
  EXPECT_THAT(id.error().description, HasSubstr("0x80004005"));
}

TEST_F(WebViewHostTest, ProfileFolderThatCannotBeMadeFailsCreation) {
  // A plain file in the place where a folder is needed makes creating the profile folder under it
  // fail.
  std::filesystem::create_directories(profile);
  const auto file = profile / "a-file";
  {
    std::FILE* f = _wfopen(file.c_str(), L"w");
    ASSERT_TRUE(f);
    std::fclose(f);
  }
  auto id = runtime->create_window(test::main_window_options(file / "profile"));
  ASSERT_FALSE(id.ok());
  EXPECT_THAT(id.error().description, HasSubstr("profile folder"));
  EXPECT_TRUE(fake.lines().empty()) << "the runtime is not asked at all";
}

}  // namespace
}  // namespace kabuk::runtime
