// OS services on Windows.
// windows.h first: the others need its types.
#include <windows.h>

#include <bcrypt.h>
#include <malloc.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>

#include "kabuk/os/os.h"
#include "kabuk/os/platform.h"
#include "kabuk/os/wide_win32.h"

namespace kabuk::os {
namespace {

std::string system_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n ? narrow(std::wstring_view(buffer, n), false) : std::string();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text + " (os error " + std::to_string(code) + ")";
}

// The functions that not every Windows has, bound once at first use.
// ProcessPrng (bcryptprimitives.dll) is the system's random source since
// Windows 10; Wine 8 lacks it, and then BCryptGenRandom with the
// system-preferred generator is used, which draws from the same source.
// SetThreadDescription exists since Windows 10 1607.
struct LateBound {
  using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  ProcessPrngFn process_prng = nullptr;
  SetThreadDescriptionFn set_thread_description = nullptr;

  LateBound() {
    if (HMODULE prng = LoadLibraryW(L"bcryptprimitives.dll"))
      process_prng = reinterpret_cast<ProcessPrngFn>(
          reinterpret_cast<void*>(GetProcAddress(prng, "ProcessPrng")));
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll"))
      set_thread_description = reinterpret_cast<SetThreadDescriptionFn>(
          reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  }
};

const LateBound& late_bound() {
  static const LateBound bound;
  return bound;
}

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &path);
  if (FAILED(hr)) {
    CoTaskMemFree(path);
    return make_error("The known folder cannot be had: " +
                      system_error_text(static_cast<DWORD>(hr)));
  }
  std::filesystem::path result(path);
  CoTaskMemFree(path);
  return result;
}

struct Start {
  std::string name;
  std::function<void()> body;
};

DWORD WINAPI thread_main(LPVOID arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  guard_thread_stack(start->name);
  start->body();
  return 0;
}

}  // namespace

std::string_view os_name() { return "windows"; }

void fill_random(std::span<std::uint8_t> bytes) {
  if (bytes.empty()) return;
  // ProcessPrng never fails and its result is not examined.
  if (auto prng = late_bound().process_prng) {
    prng(bytes.data(), bytes.size());
    return;
  }
  const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) {
    write_stderr("the system's random source failed\n");
    std::abort();
  }
}

struct Thread::Native {
  HANDLE handle = nullptr;
};

Thread::Thread() = default;
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&&) noexcept = default;
Thread::~Thread() {
  if (native_ && native_->handle) CloseHandle(native_->handle);
}

Result<Thread> spawn_thread_with_stack(std::string name, std::size_t stack_bytes,
                                       std::function<void()> body) {
  auto start = std::make_unique<Start>(Start{name, std::move(body)});
  // The size reserves address space; pages are committed as the stack grows.
  HANDLE handle = CreateThread(nullptr, stack_bytes, thread_main, start.get(),
                               CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == nullptr) return make_error(system_error_text(GetLastError()));
  start.release();  // the thread owns it now
  if (auto describe = late_bound().set_thread_description) describe(handle, widen(name).c_str());
  ResumeThread(handle);
  Thread thread;
  thread.native_ = std::make_unique<Thread::Native>();
  thread.native_->handle = handle;
  return thread;
}

Result<void> join_thread(Thread& thread) {
  if (!thread.native_ || !thread.native_->handle)
    return make_error("The thread was already joined.");
  const DWORD rc = WaitForSingleObject(thread.native_->handle, INFINITE);
  const DWORD error = GetLastError();
  CloseHandle(thread.native_->handle);
  thread.native_->handle = nullptr;
  if (rc == WAIT_FAILED) return make_error(system_error_text(error));
  return {};
}

Result<std::filesystem::path> data_dir() { return known_folder(FOLDERID_RoamingAppData); }
Result<std::filesystem::path> config_dir() { return known_folder(FOLDERID_RoamingAppData); }
Result<std::filesystem::path> local_data_dir() { return known_folder(FOLDERID_LocalAppData); }

std::string current_dir_utf8() {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring buffer(n, L'\0');
  const DWORD written = GetCurrentDirectoryW(n, buffer.data());
  if (written == 0 || written >= n) return {};
  buffer.resize(written);
  return narrow(buffer, true);
}

std::vector<std::string> command_line_args() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (argv == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(narrow(argv[i], false));
  LocalFree(argv);
  return args;
}

void write_stderr(std::string_view text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD chunk = text.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(text.size());
    if (!WriteFile(err, text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

void exit_process(int code) { std::exit(code); }

namespace platform {

// FAST_FAIL_FATAL_APP_EXIT: the process ends at once with
// STATUS_STACK_BUFFER_OVERRUN and sub-code 7; nothing unwinds and no
// handler runs. This is the __fastfail(7) intrinsic, which mingw-w64's
// headers lack: "int 0x29" with the code in ecx.
void end_abnormally() {
  __asm__ __volatile__("int $0x29" : : "c"(7u) : "memory");
  TerminateProcess(GetCurrentProcess(), 0xC0000409u);  // not reached on Windows
  __builtin_unreachable();
}

void* aligned_allocate(std::size_t bytes, std::size_t alignment) {
  return _aligned_malloc(bytes == 0 ? 1 : bytes, alignment);
}

void aligned_free(void* p) { _aligned_free(p); }

}  // namespace platform
}  // namespace kabuk::os
