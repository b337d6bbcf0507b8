// The real Quensoly.exe under Wine: its resources; start-up without the
// WebView2 runtime; and the test build (the same program beside the
// stand-in WebView2Loader.dll) for its window at the prefix's DPI, the
// hand-over of a second launch and the window-state file.
#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "context/web_settings.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A Unix path from the environment, as Wine's Z: drive sees it.
fs::path program_from(const char* variable) {
  const char* v = std::getenv(variable);
  if (!v) return {};
  std::string p = std::string("Z:") + v;
  for (char& c : p)
    if (c == '/') c = '\\';
  return fs::path(p);
}

fs::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  fs::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = path;
  CoTaskMemFree(path);
  return out;
}

const std::wstring& identifier() {
  static const std::wstring id(quensoly::kIdentifier.begin(), quensoly::kIdentifier.end());
  return id;
}
fs::path state_folder() { return known_folder(FOLDERID_RoamingAppData) / identifier(); }
fs::path profile_folder() { return known_folder(FOLDERID_LocalAppData) / identifier(); }

double scale() {
  const char* v = std::getenv("KABUK_TEST_DPI");
  return (v ? std::atoi(v) : 96) / 96.0;
}
LONG scaled(double logical) { return std::lround(logical * scale()); }

struct Process {
  HANDLE handle = nullptr;
  HANDLE stderr_read = nullptr;

  static Process start(const fs::path& exe, bool capture_stderr = false) {
    Process p;
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    HANDLE write = nullptr;
    if (capture_stderr) {
      SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
      CreatePipe(&p.stderr_read, &write, &sa, 0);
      SetHandleInformation(p.stderr_read, HANDLE_FLAG_INHERIT, 0);
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
      si.hStdError = write;
    }
    PROCESS_INFORMATION pi{};
    const std::wstring folder = exe.parent_path().wstring();
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, capture_stderr, 0, nullptr,
                       folder.c_str(), &si, &pi)) {
      CloseHandle(pi.hThread);
      p.handle = pi.hProcess;
    }
    if (write) CloseHandle(write);
    return p;
  }
  std::string read_stderr() const {
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (stderr_read && ReadFile(stderr_read, buf, sizeof buf, &got, nullptr) && got > 0)
      out.append(buf, got);
    return out;
  }
  // Waits up to two minutes for the end; a program still running then is a
  // failure of the test, and is ended so that its standard error closes.
  DWORD exit_code() const {
    if (WaitForSingleObject(handle, 120000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the program was still running two minutes after it started";
      TerminateProcess(handle, 99);
      WaitForSingleObject(handle, 10000);
      return STILL_ACTIVE;
    }
    DWORD code = 1234;
    GetExitCodeProcess(handle, &code);
    return code;
  }
  bool running() const { return WaitForSingleObject(handle, 0) == WAIT_TIMEOUT; }
  ~Process() {
    if (handle && running()) TerminateProcess(handle, 99);
    if (handle) CloseHandle(handle);
    if (stderr_read) CloseHandle(stderr_read);
  }
};

// The program's window once it is shown, or null when the process ends
// first or it does not show within 30 seconds.
HWND wait_for_window(const Process& p) {
  for (const ULONGLONG end = GetTickCount64() + 30000; GetTickCount64() < end && p.running();) {
    HWND hwnd = FindWindowW(L"KabukWindow", L"Quensoly");
    if (hwnd && IsWindowVisible(hwnd)) return hwnd;
    Sleep(10);
  }
  return nullptr;
}

RECT client_on_screen(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The window's frame, as widths per edge: its rectangle less its client area.
RECT frame_of(HWND hwnd) {
  RECT outer{};
  GetWindowRect(hwnd, &outer);
  const RECT c = client_on_screen(hwnd);
  return RECT{c.left - outer.left, c.top - outer.top, outer.right - c.right,
              outer.bottom - c.bottom};
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(program)) << program;
    ASSERT_TRUE(fs::exists(test_build)) << test_build;
    std::error_code ec;
    fs::remove_all(state_folder(), ec);
    fs::remove_all(profile_folder(), ec);
  }
  const fs::path program = program_from("QUENSOLY_EXE");
  const fs::path test_build = program_from("QUENSOLY_TEST_BUILD");
};

TEST_F(ProgramTest, CarriesItsIconGroupVersionBlockAndManifest) {
  HMODULE exe = LoadLibraryExW(program.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr);

  // The icon group: six icons, 16 to 256 pixels.
  HRSRC group = FindResourceW(exe, MAKEINTRESOURCEW(1), reinterpret_cast<LPCWSTR>(RT_GROUP_ICON));
  ASSERT_NE(group, nullptr);
  const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(exe, group)));
  const WORD count = *reinterpret_cast<const WORD*>(dir + 4);
  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const BYTE width = dir[6 + 14 * i];
    sizes.push_back(width == 0 ? 256 : width);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));

  // The manifest asks for the common controls, version 6, and nothing else.
  HRSRC manifest = FindResourceW(exe, MAKEINTRESOURCEW(1), reinterpret_cast<LPCWSTR>(RT_MANIFEST));
  ASSERT_NE(manifest, nullptr);
  const std::string text(static_cast<const char*>(LockResource(LoadResource(exe, manifest))),
                         SizeofResource(exe, manifest));
  EXPECT_THAT(text, HasSubstr("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
  for (const char* absent :
       {"trustInfo", "dpiAware", "dpiAwareness", "compatibility", "requestedExecutionLevel"})
    EXPECT_THAT(text, ::testing::Not(HasSubstr(absent)));
  FreeLibrary(exe);

  // The version block.
  DWORD ignored = 0;
  std::vector<BYTE> info(GetFileVersionInfoSizeW(program.c_str(), &ignored));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(
      GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  auto value = [&](const wchar_t* name) {
    wchar_t* v = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    return VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&v), &length)
               ? std::wstring(v)
               : std::wstring();
  };
  EXPECT_EQ(value(L"ProductName"), L"Quensoly");
  EXPECT_EQ(value(L"FileDescription"), L"Quensoly");
  EXPECT_EQ(value(L"CompanyName"), L"Pravelunde LLC");
  EXPECT_EQ(value(L"FileVersion"), L"1.0.0");
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);

  // A windowed program: the GUI subsystem, no console.
  const std::string image = read_file(program);
  const auto pe = *reinterpret_cast<const LONG*>(image.data() + 0x3C);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + pe);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

TEST_F(ProgramTest, WithoutTheWebViewRuntimeEndsWith101AndTouchesNoState) {
  Process p = Process::start(program, true);
  ASSERT_NE(p.handle, nullptr);
  EXPECT_EQ(p.exit_code(), 101u);
  EXPECT_THAT(p.read_stderr(),
              HasSubstr("Failed to setup app: The Microsoft Edge WebView2 Runtime is needed"));
  EXPECT_FALSE(fs::exists(state_folder())) << "no window-state file, not even its folder";
  EXPECT_FALSE(fs::exists(profile_folder())) << "no web view profile";
}

// One launch after another: the window at the DPI's size, centred; a second
// launch hands over and restores the minimised window; the state of the
// closed window lands in the roaming folder and the next launch restores it.
TEST_F(ProgramTest, TestBuildHandsOverAndKeepsItsWindowState) {
  Process first = Process::start(test_build);
  HWND hwnd = wait_for_window(first);
  ASSERT_NE(hwnd, nullptr) << "the test build never showed its window";
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, scaled(1280));
  EXPECT_EQ(client.bottom, scaled(820));
  // Frameless: no caption and no top border, only the resize borders left,
  // right and below, which Windows draws invisibly; what is seen, the client
  // area, is centred.
  const RECT frame = frame_of(hwnd);
  EXPECT_EQ(frame.top, 0);
  EXPECT_GT(frame.left, 0);
  EXPECT_EQ(frame.right, frame.left);
  EXPECT_GT(frame.bottom, 0);
  const RECT on_screen = client_on_screen(hwnd);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(on_screen.left, work.left + (work.right - work.left - scaled(1280)) / 2);
  EXPECT_EQ(on_screen.top, work.top + (work.bottom - work.top - scaled(820)) / 2);
  MINMAXINFO limits{};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, scaled(900) + frame.left + frame.right);
  EXPECT_EQ(limits.ptMinTrackSize.y, scaled(600) + frame.bottom);

  // The second launch.
  ShowWindow(hwnd, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(hwnd));
  {
    Process second = Process::start(test_build);
    EXPECT_EQ(second.exit_code(), 0u);
  }
  EXPECT_FALSE(IsIconic(hwnd)) << "the running instance leaves the minimised state";
  EXPECT_EQ(GetForegroundWindow(), hwnd);
  EXPECT_TRUE(first.running());

  // Move and size it, then close it as the system would. The state file
  // keeps where its client area was and how large.
  const LONG x = 60, y = 40, width = scaled(1000), height = scaled(700);
  SetWindowPos(hwnd, nullptr, x - frame.left, y - frame.top, width + frame.left + frame.right,
               height + frame.top + frame.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.exit_code(), 0u);

  const fs::path file = state_folder() / ".window-state.json";
  ASSERT_TRUE(fs::exists(file)) << file;
  const std::string state = read_file(file);
  for (const std::string& field :
       {std::string("\"main\": {"), "\"width\": " + std::to_string(width),
        "\"height\": " + std::to_string(height), "\"x\": " + std::to_string(x),
        "\"y\": " + std::to_string(y), std::string("\"maximized\": false"),
        std::string("\"visible\": true"), std::string("\"decorated\": false"),
        std::string("\"fullscreen\": false")})
    EXPECT_THAT(state, HasSubstr(field));

  // The next launch opens where the last one closed.
  Process third = Process::start(test_build);
  hwnd = wait_for_window(third);
  ASSERT_NE(hwnd, nullptr);
  // The saved state is applied right after the window is made.
  RECT seen{};
  for (const ULONGLONG end = GetTickCount64() + 30000; GetTickCount64() < end;) {
    seen = client_on_screen(hwnd);
    GetClientRect(hwnd, &client);
    if (seen.left == x && seen.top == y && client.right == width && client.bottom == height) break;
    Sleep(10);
  }
  EXPECT_EQ(seen.left, x);
  EXPECT_EQ(seen.top, y);
  EXPECT_EQ(client.right, width);
  EXPECT_EQ(client.bottom, height);
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(third.exit_code(), 0u);
}

// The page as a hostile one could be: messages nested 20,000 and 200,000
// levels deep on the message channel, without a key and with the right one.
// The program refuses or drops them, still answers a granted command after
// them, and closes normally.
TEST_F(ProgramTest, TestBuildSurvivesDeeplyNestedMessagesAndStillAnswers) {
  const fs::path folder = fs::temp_directory_path() / "quensoly-deep-messages";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path messages = folder / "messages.txt";
  const fs::path scripts = folder / "scripts.txt";
  auto deep = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  {
    std::ofstream out(messages, std::ios::binary);
    out << R"({"cmd":"x","callback":1,"error":2,"payload":)" << deep(20'000) << "}\n";
    out << R"({"cmd":"plugin:window|is_maximized","callback":3,"error":4,"payload":)"
        << deep(200'000) << R"(,"invokeKey":"@KEY@"})"
        << "\n";
    out << R"({"cmd":"plugin:window|is_maximized","callback":5,"error":6,"payload":{"label":"main"},)"
        << R"("invokeKey":"@KEY@"})"
        << "\n";
  }
  SetEnvironmentVariableW(L"KABUK_FAKE_WV2_MESSAGES", messages.c_str());
  SetEnvironmentVariableW(L"KABUK_FAKE_WV2_SCRIPTS", scripts.c_str());
  Process p = Process::start(test_build);
  SetEnvironmentVariableW(L"KABUK_FAKE_WV2_MESSAGES", nullptr);
  SetEnvironmentVariableW(L"KABUK_FAKE_WV2_SCRIPTS", nullptr);
  HWND hwnd = wait_for_window(p);
  ASSERT_NE(hwnd, nullptr) << "the test build never showed its window";

  const std::string answered = "window.__KABUK_INTERNALS__.runCallback(5, false)";
  for (int i = 0; i < 6000 && p.running() && read_file(scripts).find(answered) == std::string::npos;
       ++i)
    Sleep(10);
  ASSERT_TRUE(p.running()) << "the program ended after the deep messages";
  const std::string ran = read_file(scripts);
  EXPECT_THAT(ran, HasSubstr(answered)) << "no answer to the granted command within 60 s";
  EXPECT_THAT(ran, HasSubstr("window.__KABUK_INTERNALS__.runCallback(4, \"The bridge request nests "
                             "arrays and objects deeper than 128 levels.\")"));
  EXPECT_THAT(ran, ::testing::Not(HasSubstr("runCallback(1,")));
  EXPECT_THAT(ran, ::testing::Not(HasSubstr("runCallback(2,")));
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(p.exit_code(), 0u);
  fs::remove_all(folder);
}

}  // namespace
