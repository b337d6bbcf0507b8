// The GTK backend in the real engine: WebKitGTK windows under Xvfb with
// openbox (tools/with-display), pages from tools/test-web-server over HTTPS.
// Windows are found and measured from outside with xdotool, xwininfo, xprop
// and ImageMagick's import, as a user's desktop would see them.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kabuk/runtime/runtime.h"

namespace kabuk::runtime {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the command through the shell and returns everything it wrote to standard output. Standard
// error is not captured and the exit status is ignored. If popen fails, the result is an empty
// string, the same as for a command that printed nothing.
std::string sh(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Runs the loop until done() holds; false after the time-out. Between two
// looks at done() the loop runs for at least as long as the last look took:
// a slow look (a screenshot on a loaded machine) must not starve the engine,
// whose start-up takes many turns of this loop.
bool pump_until(const std::function<bool()>& done, int seconds = 60) {
  // The deadline is in microseconds on the monotonic clock, so the default of 60 seconds becomes
  // 60,000,000 µs after the call.
  const gint64 end = g_get_monotonic_time() + gint64{seconds} * G_USEC_PER_SEC;
  // With look at 0, the first pass runs a single iteration because the do-while always runs at
  // least once. Each later pass keeps iterating as long as the previous done() took. For example,
  // a 300 ms screenshot earns the engine 300 ms of loop turns before the next look.
  gint64 look = 0;
  for (;;) {
    const gint64 run_until = g_get_monotonic_time() + look;
    do {
      // The iteration does not block. When nothing was dispatched, a 2 ms sleep keeps the loop
      // from spinning the CPU while it waits for the engine's sources.
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    } while (g_get_monotonic_time() < run_until);
    // start is read before done() runs, so look measures only the time done() took and not the
    // loop turns before it.
    const gint64 start = g_get_monotonic_time();
    if (done()) return true;
    // The deadline is checked only after a look. A condition that became true just after the
    // time-out still counts, because done() always gets its look first.
    if (start > end) return false;
    look = g_get_monotonic_time() - start;
  }
}

// Runs the loop for just over ms milliseconds. The predicate is the clock itself, so the 60 second
// time-out of pump_until is never reached for any ms below 60000.
void pump_for(int ms) {
  const gint64 end = g_get_monotonic_time() + gint64{ms} * 1000;
  pump_until([&] { return g_get_monotonic_time() > end; });
}

// tools/test-web-server as a child; its output lines are collected.
class WebServer {
 public:
  // Spawns the server and blocks until it has printed its READY line with the port. Once start
  // returns, port() is valid and SetUpTestSuite can point the proxy at it.
  void start(const fs::path& cert_dir) {
    // KABUK_TEST_PAGES sits next to string literals with no operator, so it must expand to a
    // string literal that the preprocessor joins to them. KABUK_TOOLS is turned into a std::string
    // instead.
    const std::string argv_text = std::string(KABUK_TOOLS) +
                                  "/test-web-server --root " KABUK_TEST_PAGES
                                  " --hosts app.test,other.test --cert-dir " +
                                  cert_dir.string();
    gchar** argv = nullptr;
    // The command line is split by shell quoting rules and cert_dir is pasted in unquoted. A
    // folder path containing spaces or quotes would therefore reach the server as more than one
    // argument.
    g_shell_parse_argv(argv_text.c_str(), nullptr, &argv, nullptr);
    gint in = -1, out = -1;
    GError* error = nullptr;
    // The child's stdin and stdout become pipes, while stderr is left as the test's own. Failing
    // to spawn aborts the whole binary, because no test can run without the server.
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                  &pid_, &in, &out, nullptr, &error)) {
      std::fprintf(stderr, "test-web-server: %s\n", error->message);
      std::abort();
    }
    g_strfreev(argv);
    // The write end of the child's stdin is wrapped in a FILE so send() can write lines with
    // fprintf.
    in_ = fdopen(in, "w");
    // out is captured by value because the local variable is gone once start returns. The thread
    // reads lines until the server closes its stdout.
    reader_ = std::thread([this, out] {
      FILE* f = fdopen(out, "r");
      char* line = nullptr;
      size_t cap = 0;
      ssize_t n;
      while ((n = getline(&line, &cap, f)) > 0) {
        std::lock_guard lock(mutex_);
        // Subtracting the bool drops one character only when the line ends in a newline. For
        // example, "READY 40123\n" has n = 12 and is stored as the 11 characters "READY 40123".
        lines_.emplace_back(line, static_cast<std::size_t>(n) - (line[n - 1] == '\n'));
      }
      free(line);
      fclose(f);
    });
    // Once detached, the reader keeps using mutex_ and lines_ for as long as the server writes, so
    // this object must outlive the child's output.
    reader_.detach();
    // The wait has no time-out: a server that never prints READY leaves the suite's setup waiting
    // here, polling every 10 ms.
    while (port_ == 0) {
      for (const auto& l : lines())
        if (l.rfind("READY ", 0) == 0) port_ = std::stoi(l.substr(6));
      g_usleep(10000);
    }
  }
  int port() const { return port_; }
  // Writes one command line to the server's stdin. The flush makes the server see it at once
  // rather than when the buffer fills; tests use it for lines such as "release paint".
  void send(const std::string& line) {
    std::fprintf(in_, "%s\n", line.c_str());
    std::fflush(in_);
  }
  // Returns a copy taken under the lock, so callers can scan the lines while the reader thread
  // keeps appending.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The requests the server saw for a path.
  std::vector<json> requests(const std::string& path) {
    // Every call re-parses each REQUEST line's JSON and compares its "path" field exactly. Results
    // come in the order the server printed them.
    std::vector<json> out;
    for (const auto& l : lines())
      if (l.rfind("REQUEST ", 0) == 0) {
        json j = json::parse(l.substr(8));
        if (j["path"] == path) out.push_back(j);
      }
    return out;
  }

 private:
  GPid pid_ = 0;
  FILE* in_ = nullptr;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  // Stays 0 until start() has parsed the READY line, and the loop in start() waits on exactly
  // that.
  std::atomic<int> port_{0};
};

// Records what the backend reports; answers bridge requests as the shell does.
struct TestHost : Host {
  // Every window event in arrival order, paired with the window that sent it; has_event scans it.
  std::vector<std::pair<WindowId, WindowEvent>> events;
  // Each bridge HTTP request, moved in before it is answered, so tests can inspect headers and
  // bodies afterwards.
  std::vector<BridgeHttpRequest> http;
  std::vector<BridgeMessage> messages;
  // An optional hook, called with each message just after it is stored. It runs inside
  // on_bridge_message, so it can act while the input that caused the message is still in progress.
  std::function<void(const BridgeMessage&)> on_message;

  void on_window_event(WindowId id, const WindowEvent& e) override { events.emplace_back(id, e); }
  // Answers by URL ending. "/drop" is never answered, "/none" gets none(), and "/nocors" gets a
  // 200 without CORS headers. Every other URL gets a 200 JSON body with a Kabuk-Response header
  // that the CORS headers expose to the page.
  void on_bridge_http(BridgeHttpRequest request, BridgeResponder respond) override {
    const std::vector<Header> cors{
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Expose-Headers", "Kabuk-Response, Content-Type"}};
    // url and method are copied before the request is moved into http on the next lines.
    const std::string url = request.url;
    const std::string method = request.method;
    http.push_back(std::move(request));
    // The preflight check comes before the suffix checks, so even an OPTIONS request for /drop or
    // /nocors gets a 204 answer.
    if (method == "OPTIONS") {
      auto headers = cors;
      headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
      headers.emplace_back("Access-Control-Allow-Headers", "*");
      return respond(BridgeHttpResponse{204, headers, ""});
    }
    // The responder is dropped without ever being called; the bridge test expects the page to
    // report this request as "pending".
    if (url.ends_with("/drop")) return;  // never answered
    if (url.ends_with("/none")) return respond(BridgeHttpResponse::none());
    if (url.ends_with("/nocors"))
      return respond(BridgeHttpResponse{200, {{"Content-Type", "text/plain"}}, "x"});
    auto headers = cors;
    headers.emplace_back("Kabuk-Response", "ok");
    headers.emplace_back("Content-Type", "application/json");
    respond(BridgeHttpResponse{200, headers, R"({"answer":42})"});
  }
  void on_bridge_message(BridgeMessage m) override {
    messages.push_back(m);
    // back() refers to the element just pushed. That reference, like any taken from message_with,
    // stays valid only until the next push_back grows the vector.
    if (on_message) on_message(messages.back());
  }

  // A linear scan of every recorded event; true if any event of that kind came from that window.
  bool has_event(WindowId id, WindowEventKind kind) const {
    for (const auto& [w, e] : events)
      if (w == id && e.kind == kind) return true;
    return false;
  }
  // Returns the first stored message whose body contains text, or null. The pointer is invalidated
  // by later messages and by the clearing in SetUp.
  const BridgeMessage* message_with(const std::string& text) const {
    for (const auto& m : messages)
      if (m.body.find(text) != std::string::npos) return &m;
    return nullptr;
  }
};

// Root-window coordinates and size as xwininfo prints them. A field xwininfo did not print reads
// as -1.
struct XWindow {
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
};

// The X window titled `title`, as xwininfo sees it.
std::optional<XWindow> x_window(const std::string& title) {
  // The title is placed inside single quotes as an anchored regex, so only exact titles match.
  // Titles are used as given, so they must not contain quotes or regex metacharacters.
  const std::string ids = sh("xdotool search --name '^" + title + "$' 2>/dev/null");
  if (ids.empty()) return std::nullopt;
  // Only the first matching window id is used. If the output has no newline, find returns npos and
  // the whole string is taken.
  const std::string info = sh("xwininfo -id " + ids.substr(0, ids.find('\n')));
  auto field = [&](const char* name) {
    std::smatch m;
    // For "Width" the pattern is Width:\s+(-?\d+). It accepts the negative coordinates xwininfo
    // prints for windows placed partly off-screen.
    std::regex re(std::string(name) + R"(:\s+(-?\d+))");
    return std::regex_search(info, m, re) ? std::stoi(m[1]) : -1;
  };
  // viewable is true only when the map state reads "IsViewable". Unmapped windows, and mapped
  // windows with an unmapped ancestor, give false.
  return XWindow{field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                 field("Height"), info.find("IsViewable") != std::string::npos};
}

// Where the window titled `title` is, for failure messages.
std::string geometry_of(const std::string& title) {
  const auto w = x_window(title);
  if (!w) return "nowhere (no window)";
  return std::to_string(w->width) + "x" + std::to_string(w->height) + " at " +
         std::to_string(w->x) + "," + std::to_string(w->y);
}

// The same search as in x_window, returning the first id as text. The result is an empty string
// when no window has that title.
std::string x_id(const std::string& title) {
  std::string ids = sh("xdotool search --name '^" + title + "$' 2>/dev/null");
  return ids.substr(0, ids.find('\n'));
}

// The colour of one screen pixel as "#RRGGBB".
std::string pixel(int x, int y) {
  // import grabs a 1x1 crop of the root window at 8 bits per channel. The txt: output carries the
  // colour as a #RRGGBB token.
  const std::string out = sh("import -window root -crop 1x1+" + std::to_string(x) + "+" +
                             std::to_string(y) + " -depth 8 txt:-");
  std::smatch m;
  // If no colour token is found, the raw output is returned, so a failed comparison shows in the
  // message what import actually said.
  return std::regex_search(out, m, std::regex("#[0-9A-Fa-f]{6}")) ? m.str() : out;
}

// Formats a point as "x y", the argument form xdotool mousemove takes.
std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// Moves the pointer (button 1 held) through `path`, then nudges it at the
// last point until arrived() holds. The window manager follows the pointer
// only from the first motion after its move or resize has begun, and on a
// loaded machine that may come after the motions were sent.
bool drag_pointer_until(const std::vector<std::pair<int, int>>& path,
                        const std::function<bool()>& arrived) {
  // Each point is a separate xdotool run, so the window manager receives one motion per point.
  for (const auto& [x, y] : path) sh("xdotool mousemove " + at(x, y));
  const auto [x, y] = path.back();
  // Every quarter second the pointer steps one pixel left and back. This produces fresh motion
  // without changing where the pointer finally rests.
  gint64 next_nudge = g_get_monotonic_time() + G_USEC_PER_SEC / 4;
  return pump_until([&] {
    if (arrived()) return true;
    if (g_get_monotonic_time() > next_nudge) {
      sh("xdotool mousemove " + at(x - 1, y) + " mousemove " + at(x, y));
      next_nudge = g_get_monotonic_time() + G_USEC_PER_SEC / 4;
    }
    return false;
  });
}

// The server, runtime and host are made once in SetUpTestSuite and shared by every test in the
// suite. Windows therefore need distinct titles, and each test closes its own window.
class RuntimeGtk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps concurrent test processes, such as the separate scale-2 run, out of
    // each other's folders.
    temp_ = fs::temp_directory_path() / ("kabuk-gtk-test-" + std::to_string(getpid()));
    fs::create_directories(temp_);
    server_ = new WebServer;
    server_->start(temp_ / "cert");
    // Both variables are set before the runtime is made. The configure hook in test_network.cpp
    // reads them with getenv, so every web context it adjusts afterwards uses the proxy and
    // accepts cert.pem.
    setenv("KABUK_TEST_PROXY", ("http://127.0.0.1:" + std::to_string(server_->port())).c_str(), 1);
    setenv("KABUK_TEST_CERT", (temp_ / "cert" / "cert.pem").c_str(), 1);
    // The runtime is released into a raw pointer and kept for the whole process, like server_ and
    // host_.
    runtime_ = make_platform_runtime().release();
    host_ = new TestHost;
    // The host is set before any window exists, so no event or bridge request goes unrecorded.
    runtime_->set_host(host_);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(temp_, ec);
  }
  // Clearing these lists means has_event and message_with in a test see only that test's records.
  // on_message is reset so a callback from the drag test cannot act in a later one.
  void SetUp() override {
    host_->events.clear();
    host_->http.clear();
    host_->messages.clear();
    host_->on_message = nullptr;
  }

  // The baseline every test edits: 1000x700 centred, frameless, at least 600x400, with background
  // #0072CE. The paint and size tests check against these numbers.
  static WindowOptions options(const std::string& page, const std::string& title) {
    WindowOptions o;
    o.label = "main";
    // app.test is one of the host names the server was started with; the proxy set in
    // SetUpTestSuite sends the engine to it.
    o.url = "https://app.test/" + page;
    o.title = title;
    o.width = 1000;
    o.height = 700;
    o.min_width = 600;
    o.min_height = 400;
    o.center = true;
    o.decorations = false;
    o.user_agent = "KabukTest/1.0 (X11)";
    o.background_color = Rgba{0x00, 0x72, 0xCE, 0xFF};
    o.data_directory = temp_ / "profile";
    o.max_bridge_body = 1024;  // bridge.html sends a body over it
    return o;
  }

  // Creates the window and waits until the window manager shows it.
  WindowId open(const WindowOptions& o) {
    // EXPECT rather than ASSERT, so a failed creation still returns, with id 0. The test's later
    // calls with that id then fail on their own.
    auto id = runtime_->create_window(o);
    EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error().description);
    // The window is found by title, so open only waits properly when no other window carries the
    // same title.
    EXPECT_TRUE(pump_until([&] {
      auto w = x_window(o.title);
      return w && w->viewable;
    }));
    return id.ok() ? *id : 0;
  }

  // ASSERT in a void helper returns only from close, not from the calling test.
  void close(WindowId id) {
    ASSERT_TRUE(runtime_->request(id, WindowRequest::of(WindowRequest::Kind::destroy)).ok());
    ASSERT_TRUE(pump_until([&] { return host_->has_event(id, WindowEventKind::destroyed); }));
  }

  static inline fs::path temp_;
  static inline WebServer* server_ = nullptr;
  static inline Runtime* runtime_ = nullptr;
  static inline TestHost* host_ = nullptr;
};

TEST_F(RuntimeGtk, MonitorsReportTheScreenAndTheWorkArea) {
  const std::vector<Monitor> monitors = runtime_->monitors();
  ASSERT_EQ(monitors.size(), 1u);
  const Monitor& m = monitors[0];
  // Xvfb's screen, and openbox's margins (top 30, bottom 50, left 20).
  EXPECT_EQ(m.bounds, (Rect{{0, 0}, {2560, 1600}}));
  // The work area starts at x 20 and y 30. Its width is 2560 - 20 = 2540 and its height is 1600 -
  // 30 - 50 = 1520.
  EXPECT_EQ(m.work_area, (Rect{{20, 30}, {2540, 1520}}));
  EXPECT_EQ(m.scale_factor, 1.0);
  EXPECT_TRUE(m.primary);
}

TEST_F(RuntimeGtk, FramelessWindowHasItsSizeCentredOnTheWorkAreaAndPaintsItsColourFirst) {
  // The page is held back by the server, so the engine has nothing to paint.
  const WindowId id = open(options("paint.html?hold=paint", "Frameless"));
  const auto w = x_window("Frameless");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->width, 1000);
  EXPECT_EQ(w->height, 700);
  // Centred on the work area by the integer rule.
  EXPECT_EQ(w->x, 20 + (2540 - 1000) / 2);
  EXPECT_EQ(w->y, 30 + (1520 - 700) / 2);
  EXPECT_EQ(*runtime_->inner_size(id), (PhysicalSize{1000, 700}));
  EXPECT_EQ(*runtime_->outer_position(id), (PhysicalPosition{w->x, w->y}));
  // No frame: the window manager draws no border or title bar.
  EXPECT_FALSE(*runtime_->is_decorated(id));
  // _NET_FRAME_EXTENTS lists left, right, top and bottom; all zero means the window manager added
  // no frame.
  EXPECT_NE(sh("xprop -id " + x_id("Frameless") + " _NET_FRAME_EXTENTS").find("= 0, 0, 0, 0"),
            std::string::npos);
  EXPECT_TRUE(*runtime_->is_visible(id));
  EXPECT_EQ(*runtime_->scale_factor(id), 1.0);

  // Until the page is released only the background colour can appear.
  EXPECT_TRUE(pump_until([&] { return pixel(w->x + 500, w->y + 350) == "#0072CE"; }))
      << "waited for the background colour at the centre, saw " << pixel(w->x + 500, w->y + 350);
  EXPECT_EQ(pixel(w->x + 2, w->y + 2), "#0072CE");  // under the resize border too

  server_->send("release paint");
  EXPECT_TRUE(pump_until([&] { return pixel(w->x + 500, w->y + 350) == "#00C000"; }))
      << "waited for the page's colour at the centre, saw " << pixel(w->x + 500, w->y + 350);
  // The page's own pixels show through the invisible resize borders.
  EXPECT_EQ(pixel(w->x + 1, w->y + 350), "#00C000");

  // The server saw the configured user agent.
  const auto seen = server_->requests("/paint.html");
  ASSERT_FALSE(seen.empty());
  // The header name is looked up exactly as written in the JSON the server printed.
  EXPECT_EQ(seen[0]["headers"]["User-Agent"], "KabukTest/1.0 (X11)");
  close(id);
}

TEST_F(RuntimeGtk, ScriptsRunAtDocumentStartInOrderAndMainFrameOnlyStaysOutOfFrames) {
  WindowOptions o = options("frames.html", "Frames");
  // For example, push("first") yields window.__order = (window.__order || []).concat('first');
  // which appends the name, so the final array shows the order the scripts ran in.
  auto push = [](const char* name) {
    return std::string("window.__order = (window.__order || []).concat('") + name + "');";
  };
  // Only the middle script has its flag set. The frame reports below expect exactly that script to
  // be missing from both sub-frames.
  o.init_scripts = {{push("first"), false}, {push("main-only"), true}, {push("third"), false}};
  const WindowId id = open(o);
  // Parses every REPORT line from the server, keyed by its "frame" field; a later report for the
  // same frame replaces an earlier one.
  auto reports = [&] {
    std::map<std::string, json> out;
    for (const auto& l : server_->lines())
      if (l.rfind("REPORT ", 0) == 0) {
        const json j = json::parse(l.substr(7));
        out[j["frame"]] = j;
      }
    return out;
  };
  // Waits for the top frame's bridge message and for at least two frame reports that reached the
  // server.
  ASSERT_TRUE(pump_until([&] { return host_->messages.size() >= 1 && reports().size() >= 2; }));
  ASSERT_EQ(host_->messages.size(), 1u);  // the sub-frames could not post
  const json top = json::parse(host_->messages[0].body);
  EXPECT_EQ(top["frame"], "top");
  EXPECT_EQ(top["order"], json({"first", "main-only", "third"}));
  EXPECT_EQ(host_->messages[0].origin_url, "https://app.test/frames.html");
  EXPECT_EQ(host_->messages[0].window, id);
  auto frames = reports();
  EXPECT_EQ(frames["app.test?same"]["order"], json({"first", "third"}));
  EXPECT_EQ(frames["other.test?cross"]["order"], json({"first", "third"}));
  EXPECT_EQ(frames["app.test?same"]["channel"], "absent");
  EXPECT_EQ(frames["other.test?cross"]["channel"], "absent");
  close(id);
}

TEST_F(RuntimeGtk, BridgeSchemeCarriesMethodHeadersAndBodyAndThePageReadsTheAnswer) {
  const WindowId id = open(options("bridge.html", "Bridge"));
  ASSERT_TRUE(pump_until([&] { return host_->message_with("\"kind\":\"fetch\"") != nullptr; }));
  const json report = json::parse(host_->message_with("\"kind\":\"fetch\"")->body);
  EXPECT_EQ(report.value("error", ""), "");
  EXPECT_EQ(report["status"], 200);
  EXPECT_EQ(report["response"], "ok");
  EXPECT_EQ(report["type"], "application/json");
  EXPECT_EQ(report["body"], R"({"answer":42})");
  EXPECT_EQ(report["nocors"], "blocked");
  EXPECT_EQ(report["dropped"], "pending");
  EXPECT_EQ(report["ended"], "failed: TypeError");
  // The request to /none is the one TestHost answered with none(). Its body went over the
  // 1024-byte max_bridge_body set in options, so it must be flagged and arrive empty.
  const auto oversized = std::ranges::find_if(
      host_->http, [](const BridgeHttpRequest& r) { return r.url.ends_with("/none"); });
  ASSERT_NE(oversized, host_->http.end());
  EXPECT_TRUE(oversized->body_too_large) << "4096 bytes over a limit of 1024";
  EXPECT_EQ(oversized->body, "");

  const BridgeHttpRequest* post = nullptr;
  for (const auto& r : host_->http)
    if (r.method == "POST" && r.url.find("is_maximized") != std::string::npos) post = &r;
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(post->window, id);
  // %3A and %7C are the percent-encodings of ':' and '|', so the path names
  // plugin:window|is_maximized.
  EXPECT_EQ(post->url, "ipc://localhost/plugin%3Awindow%7Cis_maximized");
  // The body must arrive byte for byte, including a two-byte UTF-8 character.
  EXPECT_EQ(post->body, "{\"a\":1,\"s\":\"\xC3\xA9\"}");
  auto header = [&](const std::string& name) -> std::string {
    for (const auto& [n, v] : post->headers)
      if (g_ascii_strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return "<missing>";
  };
  EXPECT_EQ(header("Origin"), "https://app.test");
  EXPECT_EQ(header("Content-Type"), "application/json");
  EXPECT_EQ(header("Kabuk-Callback"), "11");
  EXPECT_EQ(header("Kabuk-Error"), "12");
  EXPECT_EQ(header("Kabuk-Invoke-Key"), "key-1");
  // The dropped request stays pending until the web view goes; no crash then.
  close(id);
}

TEST_F(RuntimeGtk, MessagesCarryTheAddressOfTheDocumentThatSentThem) {
  const WindowId id = open(options("nav.html", "Navigation"));
  ASSERT_TRUE(pump_until([&] { return host_->message_with("after the navigation started"); }));
  // The message sent after pushState carries the pushed address, not the address the page was
  // loaded from.
  EXPECT_EQ(host_->message_with("after pushState")->origin_url, "https://app.test/moved?state");
  // The web view already names the next page; the sender is still this one.
  EXPECT_EQ(host_->message_with("after the navigation started")->origin_url,
            "https://app.test/moved?state");
  // The server then lets the held navigation finish, and the next document's messages are waited
  // for.
  server_->send("release nav");
  // The next page, now the top document, speaks for its own address.
  ASSERT_TRUE(pump_until([&] { return host_->message_with("from a sub-frame"); }));
  EXPECT_EQ(host_->message_with("from a sub-frame")->origin_url,
            "https://other.test/child.html?hold=nav");
  close(id);
}

TEST_F(RuntimeGtk, EvaluateScriptRunsInTheMainFrame) {
  const WindowId id = open(options("frames.html", "Evaluate"));
  ASSERT_TRUE(pump_until([&] { return host_->messages.size() >= 1; }));
  // The script posts through the same ipc handler, so its result comes back as a bridge message. A
  // pathname of /frames.html shows it ran in the top document.
  runtime_->evaluate_script(id,
                            "webkit.messageHandlers.ipc.postMessage('eval:' + location.pathname)");
  ASSERT_TRUE(pump_until([&] { return host_->message_with("eval:") != nullptr; }));
  EXPECT_EQ(host_->message_with("eval:")->body, "eval:/frames.html");
  close(id);
}

TEST_F(RuntimeGtk, MediaPlaysWithoutAUserGesture) {
  const WindowId id = open(options("media.html", "Media"));
  ASSERT_TRUE(pump_until([&] { return host_->message_with("play:") != nullptr; }));
  EXPECT_EQ(host_->message_with("play:")->body, "play:ok");
  close(id);
}

TEST_F(RuntimeGtk, ZoomHotKeysDoNotZoomAndThePageStillGetsTheEvents) {
  const WindowId id = open(options("blank.html", "Zoom"));
  ASSERT_TRUE(pump_until([&] { return host_->message_with("loaded") != nullptr; }));
  // Evaluates the expression, waits for any new message and returns the last body. This assumes
  // the page posts nothing else in between.
  auto ask = [&](const std::string& expression) {
    const std::size_t before = host_->messages.size();
    runtime_->evaluate_script(id,
                              "webkit.messageHandlers.ipc.postMessage(String(" + expression + "))");
    EXPECT_TRUE(pump_until([&] { return host_->messages.size() > before; }));
    return host_->messages.back().body;
  };
  EXPECT_EQ(ask("innerWidth"), "1000");
  const auto w = *x_window("Zoom");
  // The click at the window centre focuses the page, so the key presses that follow reach it.
  sh("xdotool mousemove " + std::to_string(w.x + 500) + " " + std::to_string(w.y + 350) +
     " click 1");
  ASSERT_TRUE(pump_until([&] { return ask("document.hasFocus()") == "true"; }));
  // Four Ctrl chords, which the page should count as ctrlKeys = 4 while the view stays unzoomed.
  sh("xdotool key ctrl+plus ctrl+equal ctrl+minus ctrl+0");
  EXPECT_TRUE(pump_until([&] { return ask("ctrlKeys") == "4"; }))
      << "waited for four key presses with Ctrl, the page counted " << ask("ctrlKeys") << ": "
      << ask("keyLog");
  // Buttons 4 and 5 are the X wheel-up and wheel-down buttons, giving Ctrl+wheel events.
  sh("xdotool keydown ctrl click 4 click 5 keyup ctrl");
  EXPECT_TRUE(pump_until([&] { return ask("ctrlWheels") != "0"; }));
  // An unchanged innerWidth of 1000 and a devicePixelRatio of 1 show that neither the keys nor the
  // wheel zoomed.
  EXPECT_EQ(ask("innerWidth"), "1000");
  EXPECT_EQ(ask("devicePixelRatio"), "1");
  close(id);
}

TEST_F(RuntimeGtk, WindowRequestsChangeTheWindowAndReportEvents) {
  const WindowId id = open(options("blank.html", "Requests"));
  using Kind = WindowRequest::Kind;

  // The move is checked three ways: the X position, outer_position, and a moved event carrying the
  // same point.
  ASSERT_TRUE(runtime_->request(id, WindowRequest::set_position_to({100, 200})).ok());
  EXPECT_TRUE(pump_until([&] {
    auto w = x_window("Requests");
    return w && w->x == 100 && w->y == 200;
  }));
  EXPECT_TRUE(pump_until([&] {
    return *runtime_->outer_position(id) == PhysicalPosition{100, 200};
  }));
  EXPECT_TRUE(pump_until([&] {
    for (const auto& [w, e] : host_->events)
      if (e.kind == WindowEventKind::moved && e.position == PhysicalPosition{100, 200}) return true;
    return false;
  }));

  ASSERT_TRUE(runtime_->request(id, WindowRequest::set_size_to({900, 650})).ok());
  EXPECT_TRUE(pump_until([&] {
    auto w = x_window("Requests");
    return w && w->width == 900 && w->height == 650;
  }));
  EXPECT_TRUE(pump_until([&] {
    for (const auto& [w, e] : host_->events)
      if (e.kind == WindowEventKind::resized && e.size == PhysicalSize{900, 650}) return true;
    return false;
  }));
  // Not below the minimum size.
  ASSERT_TRUE(runtime_->request(id, WindowRequest::set_size_to({100, 100})).ok());
  EXPECT_TRUE(pump_until([&] { return *runtime_->inner_size(id) == PhysicalSize{600, 400}; }))
      << "waited for the minimum size, the window is " << runtime_->inner_size(id)->width << "x"
      << runtime_->inner_size(id)->height;

  ASSERT_TRUE(runtime_->request(id, WindowRequest::of(Kind::maximize)).ok());
  EXPECT_TRUE(pump_until([&] { return *runtime_->is_maximized(id); }));
  // Maximised over the whole work area.
  EXPECT_TRUE(pump_until([&] { return *runtime_->inner_size(id) == PhysicalSize{2540, 1520}; }));
  ASSERT_TRUE(runtime_->request(id, WindowRequest::of(Kind::toggle_maximize)).ok());
  EXPECT_TRUE(pump_until([&] { return !*runtime_->is_maximized(id); }));
  ASSERT_TRUE(runtime_->request(id, WindowRequest::of(Kind::toggle_maximize)).ok());
  EXPECT_TRUE(pump_until([&] { return *runtime_->is_maximized(id); }));
  ASSERT_TRUE(runtime_->request(id, WindowRequest::of(Kind::unmaximize)).ok());
  EXPECT_TRUE(pump_until([&] { return !*runtime_->is_maximized(id); }));

  // Minimising is checked through the runtime and through _NET_WM_STATE_HIDDEN on the X window.
  ASSERT_TRUE(runtime_->request(id, WindowRequest::of(Kind::minimize)).ok());
  EXPECT_TRUE(pump_until([&] { return *runtime_->is_minimized(id); }));
  EXPECT_NE(sh("xprop -id " + x_id("Requests") + " _NET_WM_STATE").find("_NET_WM_STATE_HIDDEN"),
            std::string::npos);
  ASSERT_TRUE(runtime_->request(id, WindowRequest::of(Kind::unminimize)).ok());
  EXPECT_TRUE(pump_until([&] { return !*runtime_->is_minimized(id); }));
  EXPECT_TRUE(pump_until([&] {
    auto w = x_window("Requests");
    return w && w->viewable;
  }));
  EXPECT_TRUE(pump_until([&] {
    for (const auto& [w, e] : host_->events)
      if (e.kind == WindowEventKind::focus_changed && e.focused) return true;
    return false;
  }));

  ASSERT_TRUE(runtime_->request(id, WindowRequest::of(Kind::hide)).ok());
  // is_visible is expected to change as soon as the request returns, without pumping the loop.
  EXPECT_FALSE(*runtime_->is_visible(id));
  EXPECT_TRUE(pump_until([&] {
    auto w = x_window("Requests");
    return w && !w->viewable;
  }));
  ASSERT_TRUE(runtime_->request(id, WindowRequest::of(Kind::show)).ok());
  EXPECT_TRUE(*runtime_->is_visible(id));
  EXPECT_TRUE(pump_until([&] {
    auto w = x_window("Requests");
    return w && w->viewable;
  }));

  ASSERT_TRUE(runtime_->request(id, WindowRequest::set_fullscreen_to(true)).ok());
  EXPECT_TRUE(pump_until([&] { return *runtime_->is_fullscreen(id); }));
  // Fullscreen covers the whole 2560x1600 screen, including openbox's margins.
  EXPECT_TRUE(pump_until([&] { return *runtime_->inner_size(id) == PhysicalSize{2560, 1600}; }));
  ASSERT_TRUE(runtime_->request(id, WindowRequest::set_fullscreen_to(false)).ok());
  EXPECT_TRUE(pump_until([&] { return !*runtime_->is_fullscreen(id); }));

  ASSERT_TRUE(runtime_->request(id, WindowRequest::set_title_to("Renamed")).ok());
  EXPECT_TRUE(pump_until([&] { return x_window("Renamed").has_value(); }));
  ASSERT_TRUE(runtime_->request(id, WindowRequest::set_decorations_to(true)).ok());
  EXPECT_TRUE(*runtime_->is_decorated(id));
  // With decorations on, the frame extents must stop being all zero once openbox adds its frame.
  EXPECT_TRUE(pump_until([&] {
    return sh("xprop -id " + x_id("Renamed") + " _NET_FRAME_EXTENTS").find("= 0, 0, 0, 0") ==
           std::string::npos;
  }));

  // A close request only asks; the window stays until destroyed.
  ASSERT_TRUE(runtime_->request(id, WindowRequest::of(Kind::close)).ok());
  EXPECT_TRUE(pump_until([&] { return host_->has_event(id, WindowEventKind::close_requested); }));
  // The id still answers queries, so the window was not destroyed by the close request.
  EXPECT_TRUE(runtime_->is_visible(id).ok());
  close(id);
  // After destroyed, queries and requests for the id fail.
  EXPECT_FALSE(runtime_->is_visible(id).ok());
  EXPECT_FALSE(runtime_->request(id, WindowRequest::of(Kind::show)).ok());
  EXPECT_TRUE(pump_until([&] { return !x_window("Renamed"); }));
}

// What a second launch asks of the window: leave the minimised state, then
// take the focus; a hidden window stays hidden.
TEST_F(RuntimeGtk, UnminimizeThenFocusRestoresAMinimisedWindowButNeverShowsAHiddenOne) {
  using Kind = WindowRequest::Kind;
  const WindowId id = open(options("blank.html", "Restore"));
  ASSERT_TRUE(runtime_->request(id, WindowRequest::of(Kind::minimize)).ok());
  ASSERT_TRUE(pump_until([&] { return *runtime_->is_minimized(id); }));
  ASSERT_TRUE(runtime_->request(id, WindowRequest::of(Kind::unminimize)).ok());
  ASSERT_TRUE(runtime_->request(id, WindowRequest::of(Kind::set_focus)).ok());
  EXPECT_TRUE(pump_until([&] {
    auto w = x_window("Restore");
    return w && w->viewable && !*runtime_->is_minimized(id);
  }));
  EXPECT_TRUE(pump_until([&] { return sh("xdotool getactivewindow").find(x_id("Restore")) == 0; }));

  ASSERT_TRUE(runtime_->request(id, WindowRequest::of(Kind::hide)).ok());
  // Hiding happens first, so the unminimize and set_focus that follow are aimed at a window that
  // is not shown.
  ASSERT_TRUE(pump_until([&] { return !x_window("Restore")->viewable; }));
  ASSERT_TRUE(runtime_->request(id, WindowRequest::of(Kind::unminimize)).ok());
  ASSERT_TRUE(runtime_->request(id, WindowRequest::of(Kind::set_focus)).ok());
  // There is no event to wait for here, so the loop runs for half a second to let any wrongful
  // show take effect.
  pump_for(500);
  EXPECT_FALSE(*runtime_->is_visible(id));
  EXPECT_FALSE(x_window("Restore")->viewable);
  close(id);
}

TEST_F(RuntimeGtk, SystemCloseOnlyReportsTheRequest) {
  const WindowId id = open(options("blank.html", "SystemClose"));
  // openbox's Close action (Alt+F4 in tools/with-display) sends WM_DELETE_WINDOW.
  sh("xdotool windowactivate --sync " + x_id("SystemClose") + " key alt+F4");
  ASSERT_TRUE(pump_until([&] { return host_->has_event(id, WindowEventKind::close_requested); }));
  // Gives a close that wrongly followed the request 300 ms to happen before checking that the
  // window is still there.
  pump_for(300);
  EXPECT_TRUE(*runtime_->is_visible(id));
  EXPECT_TRUE(x_window("SystemClose").has_value());
  close(id);
}

TEST_F(RuntimeGtk, StartDraggingMovesTheWindowWithThePointer) {
  const WindowId id = open(options("drag.html", "Drag"));
  ASSERT_TRUE(pump_until([&] { return host_->message_with("loaded") != nullptr; }));
  // The request is made from inside the message callback, while mouse button 1 is still held from
  // the mousedown below.
  host_->on_message = [&](const BridgeMessage& m) {
    if (m.body == "drag") {
      EXPECT_TRUE(
          runtime_->request(id, WindowRequest::of(WindowRequest::Kind::start_dragging)).ok());
    }
  };
  const auto before = *x_window("Drag");
  sh("xdotool mousemove " + at(before.x + 300, before.y + 30) + " mousedown 1");
  // The request is made as the page's message arrives, the pointer still
  // where it was pressed.
  ASSERT_TRUE(pump_until([&] { return host_->message_with("drag") != nullptr; }));
  auto moved = [&] {
    auto w = x_window("Drag");
    // The pointer goes from (300, 30) to (420, 90) relative to the old corner, so the window
    // should end up 120 right and 60 down.
    return w && w->x == before.x + 120 && w->y == before.y + 60;
  };
  EXPECT_TRUE(drag_pointer_until({{before.x + 350, before.y + 60}, {before.x + 420, before.y + 90}},
                                 moved))
      << "waited for the window to follow the pointer to " << at(before.x + 120, before.y + 60)
      << ", it is " << geometry_of("Drag");
  sh("xdotool mouseup 1");
  EXPECT_TRUE(pump_until(moved)) << "the window left its place at the release: it is "
                                 << geometry_of("Drag");
  close(id);
}

TEST_F(RuntimeGtk, StartDraggingAfterTheButtonIsUpLeavesTheWindowInPlace) {
  const WindowId id = open(options("drag.html", "Late drag"));
  ASSERT_TRUE(pump_until([&] { return host_->message_with("loaded") != nullptr; }));
  const auto before = *x_window("Late drag");
  // A click whose drag request arrives after the release.
  sh("xdotool mousemove " + std::to_string(before.x + 300) + " " + std::to_string(before.y + 30) +
     " click 1");
  ASSERT_TRUE(pump_until([&] { return host_->message_with("drag") != nullptr; }));
  // By now the button was released by the click, so this request must not start a move.
  EXPECT_TRUE(runtime_->request(id, WindowRequest::of(WindowRequest::Kind::start_dragging)).ok());
  pump_for(300);
  sh("xdotool mousemove " + std::to_string(before.x + 500) + " " + std::to_string(before.y + 200));
  pump_for(500);
  const auto after = *x_window("Late drag");
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  close(id);
}

TEST_F(RuntimeGtk, FramelessWindowResizesFromItsEdges) {
  const WindowId id = open(options("blank.html", "Edges"));
  const auto before = *x_window("Edges");
  // Two pixels inside the right and bottom edges, where the frameless window's resize border
  // catches the press.
  const int right = before.x + before.width - 2, bottom = before.y + before.height - 2;
  sh("xdotool mousemove " + at(right, before.y + 300) + " mousedown 1");
  auto wider = [&] {
    auto w = x_window("Edges");
    // The pointer moves 100 px right of where it was pressed on the right edge, so the width
    // should grow by exactly 100.
    return w && w->width == before.width + 100;
  };
  EXPECT_TRUE(drag_pointer_until({{right + 60, before.y + 300}, {right + 100, before.y + 300}},
                                 wider))
      << "waited for the right edge to follow the pointer, the window is " << geometry_of("Edges");
  sh("xdotool mouseup 1");
  EXPECT_TRUE(pump_until(wider)) << "the size changed at the release: " << geometry_of("Edges");
  // The bottom-right corner resizes both ways.
  const auto wide = *x_window("Edges");
  // bottom still matches after the first drag, because that drag changed only the width.
  sh("xdotool mousemove " + at(wide.x + wide.width - 2, bottom) + " mousedown 1");
  auto larger = [&] {
    auto w = x_window("Edges");
    return w && w->width == wide.width + 40 && w->height == wide.height + 40;
  };
  // From (width - 2, bottom) to (width + 38, bottom + 40), both axes move by 40.
  EXPECT_TRUE(drag_pointer_until({{wide.x + wide.width + 20, bottom + 10},
                                  {wide.x + wide.width + 38, bottom + 40}},
                                 larger))
      << "waited for the corner to follow the pointer, the window is " << geometry_of("Edges");
  sh("xdotool mouseup 1");
  EXPECT_TRUE(pump_until(larger)) << "the size changed at the release: " << geometry_of("Edges");
  EXPECT_TRUE(pump_until([&] {
    // Without a frame, inner_size should equal the X window's size.
    return *runtime_->inner_size(id) == PhysicalSize{static_cast<std::uint32_t>(wide.width + 40),
                                                     static_cast<std::uint32_t>(wide.height + 40)};
  }));
  close(id);
}

// Runs under tools/with-display --scale 2 (a CTest test of its own).
TEST_F(RuntimeGtk, AtScaleTwoSizesAndPositionsAreTwiceTheLogicalOnes) {
  const char* scale = std::getenv("GDK_SCALE");
  // Skipped unless the suite runs with GDK_SCALE=2, as under tools/with-display --scale 2.
  if (!scale || std::string(scale) != "2") GTEST_SKIP() << "needs GDK_SCALE=2";
  const std::vector<Monitor> monitors = runtime_->monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].scale_factor, 2.0);
  EXPECT_EQ(monitors[0].bounds, (Rect{{0, 0}, {2560, 1600}}));
  EXPECT_EQ(monitors[0].work_area, (Rect{{20, 30}, {2540, 1520}}));

  const WindowId id = open(options("blank.html", "Scaled"));
  const auto w = x_window("Scaled");
  ASSERT_TRUE(w);
  // The logical 1000x700 from options doubles to 2000x1400. That gives x = 20 + 540 / 2 = 290 and
  // y = 30 + 120 / 2 = 90.
  EXPECT_EQ(w->width, 2000);
  EXPECT_EQ(w->height, 1400);
  EXPECT_EQ(w->x, 20 + (2540 - 2000) / 2);
  EXPECT_EQ(w->y, 30 + (1520 - 1400) / 2);
  EXPECT_EQ(*runtime_->scale_factor(id), 2.0);
  EXPECT_EQ(*runtime_->inner_size(id), (PhysicalSize{2000, 1400}));
  EXPECT_EQ(*runtime_->outer_position(id), (PhysicalPosition{w->x, w->y}));

  ASSERT_TRUE(runtime_->request(id, WindowRequest::set_position_to({100, 200})).ok());
  EXPECT_TRUE(pump_until([&] {
    auto now = x_window("Scaled");
    return now && now->x == 100 && now->y == 200;
  }));
  ASSERT_TRUE(runtime_->request(id, WindowRequest::set_size_to({100, 100})).ok());
  // The logical minimum of 600x400 doubles to 1200x800.
  EXPECT_TRUE(pump_until([&] { return *runtime_->inner_size(id) == PhysicalSize{1200, 800}; }));
  close(id);
}

TEST_F(RuntimeGtk, ProfileFolderIsCreatedAndItsFailureFailsTheWindow) {
  WindowOptions o = options("blank.html", "Profile");
  // Three folder levels that do not exist yet; opening the window must create all of them.
  o.data_directory = temp_ / "new" / "nested" / "profile";
  const WindowId id = open(o);
  EXPECT_TRUE(fs::is_directory(o.data_directory));
  close(id);

  // A plain file where a folder is needed means the profile path under it cannot be created, so
  // create_window must fail with a message naming the profile folder.
  std::ofstream(temp_ / "a-file") << "x";
  o.data_directory = temp_ / "a-file" / "profile";
  auto failed = runtime_->create_window(o);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().description.find("profile folder"), std::string::npos);
}

TEST_F(RuntimeGtk, HiddenWindowStaysUnmappedAndUnfocusedOptionsHold) {
  WindowOptions o = options("blank.html", "Hidden");
  o.visible = false;
  auto id = runtime_->create_window(o);
  ASSERT_TRUE(id.ok());
  // No event marks a window staying hidden, so the loop runs for a fixed 800 ms first.
  pump_for(800);
  EXPECT_FALSE(*runtime_->is_visible(*id));
  const auto w = x_window("Hidden");
  // Passes whether the X window was never created or exists unmapped.
  EXPECT_TRUE(!w || !w->viewable);
  close(*id);
}

TEST_F(RuntimeGtk, PostRunsTasksInOrderOnTheMainThreadAndRunReturnsTheQuitCode) {
  std::vector<int> order;
  std::thread worker;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  bool readable = false;
  Runtime::WatchId watch_id = 0;
  // Called from both the pipe watch and each posted task. It quits only once the byte has been
  // read and all 101 entries (the start marker plus 100 tasks) are in, whichever of the two comes
  // last.
  auto maybe_quit = [&] {
    if (!readable || order.size() != 101) return;
    runtime_->unwatch(watch_id);
    runtime_->quit(7);
  };
  // run calls this function from the loop and returns the code passed to quit, here 7.
  const int code = runtime_->run([&] {
    order.push_back(0);  // before anything else the loop runs
    EXPECT_TRUE(runtime_->is_main_thread());
    // The callback reads the single byte the worker writes, so the descriptor does not stay
    // readable.
    auto watch = runtime_->watch_readable(fds[0], [&] {
      char c;
      EXPECT_EQ(read(fds[0], &c, 1), 1);
      readable = true;
      maybe_quit();
    });
    ASSERT_TRUE(watch.ok());
    watch_id = *watch;
    // The worker posts 100 tasks from another thread and then writes the byte. The order check
    // below shows the tasks ran first in, first out on the main thread.
    worker = std::thread([&] {
      EXPECT_FALSE(runtime_->is_main_thread());
      for (int i = 1; i <= 100; ++i)
        runtime_->post([&, i] {
          EXPECT_TRUE(runtime_->is_main_thread());
          order.push_back(i);
          maybe_quit();
        });
      EXPECT_EQ(write(fds[1], "x", 1), 1);
    });
  });
  // run can return while the worker is still finishing its write call, so it is joined here before
  // the pipe is closed.
  worker.join();
  EXPECT_EQ(code, 7);
  ASSERT_EQ(order.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace kabuk::runtime
