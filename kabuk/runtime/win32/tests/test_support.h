// Shared pieces of the Windows backend's tests: a host that records what the
// runtime tells it, the stand-in loader's test functions, a message pump and
// the options of a window like the program's.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_loader/fake_loader.h"
#include "kabuk/runtime/runtime.h"

namespace kabuk::runtime::test {

class RecordingHost : public Host {
 public:
  std::vector<std::pair<WindowId, WindowEvent>> events;
  std::vector<BridgeHttpRequest> requests;
  std::vector<BridgeResponder> responders;
  std::vector<BridgeMessage> messages;
  std::function<void(WindowId, const WindowEvent&)> on_event;

  void on_window_event(WindowId window, const WindowEvent& event) override {
    events.emplace_back(window, event);
    if (on_event) on_event(window, event);
  }
  void on_bridge_http(BridgeHttpRequest request, BridgeResponder respond) override {
    requests.push_back(std::move(request));
    responders.push_back(std::move(respond));
  }
  void on_bridge_message(BridgeMessage message) override { messages.push_back(std::move(message)); }

  bool saw(WindowEventKind kind) const {
    for (const auto& [id, e] : events)
      if (e.kind == kind) return true;
    return false;
  }
};

// The stand-in loader beside the test program, loaded ahead of the runtime
// (which then gets the same module).
struct FakeLoader {
  HMODULE module = nullptr;
  FakeLog log = nullptr;
  FakeReset reset = nullptr;
  FakeFeedRequest feed_request = nullptr;
  FakeResponse response = nullptr;
  FakeFeedMessage feed_message = nullptr;
  FakeParent parent = nullptr;
  FakePage page = nullptr;

  FakeLoader() {
    wchar_t exe[MAX_PATH];
    std::wstring path(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH));
    path.resize(path.find_last_of(L"\\/") + 1);
    module = LoadLibraryW((path + L"WebView2Loader.dll").c_str());
    if (!module) return;
    log = bind<FakeLog>("fake_wv2_log");
    reset = bind<FakeReset>("fake_wv2_reset");
    feed_request = bind<FakeFeedRequest>("fake_wv2_feed_request");
    response = bind<FakeResponse>("fake_wv2_response");
    feed_message = bind<FakeFeedMessage>("fake_wv2_feed_message");
    parent = bind<FakeParent>("fake_wv2_parent");
    page = bind<FakePage>("fake_wv2_page");
  }
  bool ok() const {
    return log && reset && feed_request && response && feed_message && parent && page;
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::string all = log();
    for (std::size_t start = 0; start < all.size();) {
      const std::size_t end = all.find('\n', start);
      out.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }

 private:
  template <class F>
  F bind(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
};

// Runs this thread's messages until done() holds or the deadline passes.
inline bool pump_until(const std::function<bool()>& done, int seconds = 30) {
  const ULONGLONG end = GetTickCount64() + ULONGLONG(seconds) * 1000;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (GetTickCount64() > end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}
// A window's rectangle, and its client area, on the screen.
inline RECT window_rect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}
inline RECT client_on_screen(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Runs what is queued and what arrives within a few short waits.
inline void pump() {
  int rounds = 0;
  pump_until([&] { return ++rounds > 5; });
}

// A 32 by 32 opaque icon.
inline const std::vector<std::uint8_t>& icon_pixels() {
  static const std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> p;
    for (int i = 0; i < 32 * 32; ++i) p.insert(p.end(), {0x00, 0x72, 0xCE, 0xFF});
    return p;
  }();
  return pixels;
}

inline std::filesystem::path temp_folder(const std::string& name) {
  wchar_t buf[MAX_PATH];
  GetTempPathW(MAX_PATH, buf);
  return std::filesystem::path(buf) /
         ("kabuk-win32-test-" + std::to_string(GetCurrentProcessId())) / name;
}

inline constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0.0.0 "
    "Safari/537.36 PravelundeApp/lustrane PravelundeDesktop/1.0";
inline constexpr char kBrowserArguments[] =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";
inline constexpr char kAddress[] = "https://app.example.test/?app=lustrane";

// The bridge body limit of the test windows: small, so that a test can
// pass it.
inline constexpr std::size_t kTestBodyLimit = 1024;

// The window the program opens: frameless, centred, 1280 by 820 at least
// 900 by 600, #0072CE, with its icon, user agent and page scripts.

inline WindowOptions main_window_options(const std::filesystem::path& profile) {
  WindowOptions o;
  o.max_bridge_body = kTestBodyLimit;
  o.label = "main";
  o.url = kAddress;
  o.title = "Quensoly";
  o.user_agent = kUserAgent;
  o.width = 1280;
  o.height = 820;
  o.min_width = 900;
  o.min_height = 600;
  o.center = true;
  o.decorations = false;
  o.background_color = Rgba{0x00, 0x72, 0xCE, 0xFF};
  o.icon = IconPixels{icon_pixels(), 32, 32};
  o.data_directory = profile;
  o.browser_arguments = kBrowserArguments;
  o.init_scripts = {{"window.__KABUK_INTERNALS__ = {};", false},
                    {"(function () { const key = 'k'; })();", true},
                    {"window.__KABUK_INTERNALS__.invoke = function () {};", false}};
  return o;
}

// The DPI the test's Wine prefix was set up with.
inline unsigned expected_dpi() {
  const char* v = std::getenv("KABUK_TEST_DPI");
  return v ? static_cast<unsigned>(std::atoi(v)) : 96u;
}

}  // namespace kabuk::runtime::test
