// OS services on Linux.
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "kabuk/base/utf8.h"
#include "kabuk/os/os.h"
#include "kabuk/os/platform.h"

namespace kabuk::os {

std::string_view os_name() { return "linux"; }

// getrandom may fill fewer bytes than asked, so the loop resumes at the first unfilled byte; with
// flags 0 it blocks until the pool is ready, and EINTR simply retries.
void fill_random(std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // getrandom only fails before the pool is ready on very old kernels;
      // a key from a half-filled buffer must never be used.
      write_stderr("the system's random source failed\n");
      std::abort();
    }
  }
}

// joinable is true only from a successful pthread_create until join_thread; the destructor
// detaches a thread that still has it set.
struct Thread::Native {
  pthread_t thread{};
  bool joinable = false;
};

Thread::Thread() = default;
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&&) noexcept = default;
// A moved-from Thread has no Native, so it detaches nothing.
Thread::~Thread() {
  if (native_ && native_->joinable) pthread_detach(native_->thread);
}

namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

// Takes ownership of the Start that spawn_thread_with_stack released and frees it when body
// returns; the stack is guarded before body runs, so an overflow inside body is reported.
void* thread_main(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  // Linux keeps at most 15 bytes of a thread's name.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  guard_thread_stack(start->name);
  start->body();
  return nullptr;
}

// Gives "<strerror text> (os error <code>)" for a pthread error code.
std::string errno_text(int code) {
  return std::strerror(code) + std::string(" (os error ") + std::to_string(code) + ")";
}

// An unset, empty or relative value all give nullopt, which sends the caller to its fallback.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// With XDG_DATA_HOME unset and HOME=/home/u, data_dir gives /home/u/.local/share; HOME must itself
// be absolute or the call fails.
Result<std::filesystem::path> xdg_dir(const char* variable, const char* fallback) {
  if (auto p = absolute_env(variable)) return *p;
  if (auto home = absolute_env("HOME")) return *home / fallback;
  return make_error(std::string("Neither $") + variable + " nor $HOME names a folder.");
}

}  // namespace

Result<Thread> spawn_thread_with_stack(std::string name, std::size_t stack_bytes,
                                       std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The size is raised to PTHREAD_STACK_MIN and rounded up to whole pages: with 4096-byte pages,
  // 10000 becomes 12288.
  const long page = sysconf(_SC_PAGESIZE);
  const auto min_stack = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  std::size_t size = stack_bytes < min_stack ? min_stack : stack_bytes;
  if (page > 0)
    size = (size + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page) *
           static_cast<std::size_t>(page);
  // If the size is refused, pthread_create is skipped and that error is returned.
  int rc = pthread_attr_setstacksize(&attr, size);
  auto start = std::make_unique<Start>(Start{std::move(name), std::move(body)});
  Thread thread;
  thread.native_ = std::make_unique<Thread::Native>();
  if (rc == 0) rc = pthread_create(&thread.native_->thread, &attr, thread_main, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return make_error(errno_text(rc));
  // Ownership passes only after creation succeeded; on failure the unique_ptr frees Start, since
  // no thread will ever read it.
  start.release();  // the thread owns it now
  thread.native_->joinable = true;
  return thread;
}

Result<void> join_thread(Thread& thread) {
  if (!thread.native_ || !thread.native_->joinable)
    return make_error("The thread was already joined.");
  const int rc = pthread_join(thread.native_->thread, nullptr);
  // Cleared even when pthread_join fails, so a second call reports "already joined".
  thread.native_->joinable = false;
  if (rc != 0) return make_error(errno_text(rc));
  return {};
}

Result<std::filesystem::path> data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
Result<std::filesystem::path> config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }
Result<std::filesystem::path> local_data_dir() { return data_dir(); }

std::string current_dir_utf8() {
  // The buffer doubles on ERANGE (256, 512, 1024 …); any other error, such as a removed directory,
  // gives an empty string.
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      // Trims the buffer to the NUL that getcwd wrote.
      buffer.resize(std::strlen(buffer.c_str()));
      break;
    }
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  // Linux names are bytes; only valid UTF-8 is text.
  if (!utf8::is_well_formed(buffer)) return {};
  return buffer;
}

// Arguments are NUL-terminated, so the last NUL adds no empty argument, while an empty argument
// inside gives ""; an unreadable file gives an empty vector.
std::vector<std::string> command_line_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\0', start);
    const std::size_t stop = end == std::string::npos ? all.size() : end;
    args.emplace_back(all.substr(start, stop - start));
    start = stop + 1;
  }
  return args;
}

// Partial writes resume after the bytes already written; any error other than EINTR, or a
// zero-byte write, drops the rest silently.
void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void exit_process(int code) { std::exit(code); }

namespace platform {

void* aligned_allocate(std::size_t bytes, std::size_t alignment) {
  void* p = nullptr;
  // posix_memalign needs an alignment that is a multiple of sizeof(void*), so smaller ones are
  // raised; a zero size is sent as one byte.
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  return posix_memalign(&p, alignment, bytes == 0 ? 1 : bytes) == 0 ? p : nullptr;
}

// Blocks from posix_memalign are released with plain free.
void aligned_free(void* p) { std::free(p); }

}  // namespace platform
}  // namespace kabuk::os
