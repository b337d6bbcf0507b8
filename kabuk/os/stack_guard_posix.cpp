// Stack-overflow reports on Linux: an alternate signal stack per thread and
// one SIGSEGV/SIGBUS handler that tells a hit of the thread's guard area
// from other faults.
#include <pthread.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "kabuk/os/os.h"
#include "kabuk/os/platform.h"

namespace kabuk::os {
namespace {

constexpr std::size_t kMaxNameBytes = 63;

// What the fault handler reads about the faulting thread. Plain data in
// initial-exec TLS, which a signal handler may read (no lazy allocation).
struct GuardArea {
  std::uintptr_t low = 0;   // a fault at an address in [low, high) is an overflow
  std::uintptr_t high = 0;  // 0: the thread is not guarded
  std::size_t name_length = 0;
  char name[kMaxNameBytes] = {};
};
thread_local GuardArea t_guard __attribute__((tls_model("initial-exec")));

// The alternate signal stack this thread made, unmapped when the thread
// ends (for the main thread: when the process exits).
struct OwnedSignalStack {
  void* mapping = nullptr;
  std::size_t length = 0;
  void* stack = nullptr;  // mapping above its guard page

  ~OwnedSignalStack() {
    if (mapping == nullptr) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == stack) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
    t_guard.high = 0;
    munmap(mapping, length);
  }
};
thread_local OwnedSignalStack t_signal_stack;

// The actions in place before ours; a fault that is no overflow goes there.
struct sigaction g_previous_segv {};
struct sigaction g_previous_bus {};

std::size_t page_size() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

// The signal stack's size: the reserve, and at least what the kernel and C
// library ask for on this machine (AVX-512 state makes signal frames large).
std::size_t signal_stack_bytes() {
  std::size_t bytes = std::max<std::size_t>(kStackOverflowReserveBytes, SIGSTKSZ);
#ifdef AT_MINSIGSTKSZ
  bytes = std::max<std::size_t>(bytes, getauxval(AT_MINSIGSTKSZ));
#endif
  const std::size_t page = page_size();
  return (bytes + page - 1) / page * page;
}

void hand_on(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = signal == SIGSEGV ? g_previous_segv : g_previous_bus;
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // The default action: a fault from an instruction recurs when the handler
  // returns and now ends the process; a signal sent by kill() is sent again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  if (info->si_code <= 0) raise(signal);
}

// Async-signal-safe: reads TLS, writes with write(2), ends with abort().
void on_fault(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const GuardArea& guard = t_guard;
  if (guard.high != 0 && info->si_code > 0 && address >= guard.low && address < guard.high) {
    platform::write_overflow_line(std::string_view(guard.name, guard.name_length));
    platform::end_abnormally();
  }
  hand_on(signal, info, context);
}

void install_fault_handler() {
  struct sigaction action {};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, nullptr, &g_previous_segv);
  sigaction(SIGBUS, nullptr, &g_previous_bus);
  sigaction(SIGSEGV, &action, nullptr);
  sigaction(SIGBUS, &action, nullptr);
}

// Gives the thread an alternate signal stack unless it has one that is big
// enough already (a sanitizer's, or ours from an earlier call).
void ensure_signal_stack() {
  const std::size_t bytes = signal_stack_bytes();
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
      current.ss_size >= bytes)
    return;
  const std::size_t page = page_size();
  // One page below the stack stays inaccessible, so that a handler that
  // overran the signal stack faults instead of writing over other memory.
  const std::size_t length = page + bytes;
  void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return;  // no report for this thread; the rest still works
  mprotect(mapping, page, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapping) + page;
  stack.ss_size = bytes;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(mapping, length);
    return;
  }
  OwnedSignalStack& owned = t_signal_stack;
  if (owned.mapping != nullptr) munmap(owned.mapping, owned.length);  // replaced, no longer used
  owned.mapping = mapping;
  owned.length = length;
  owned.stack = stack.ss_sp;
}

// The thread's guard area. glibc's pthread_attr_getstack gives the lowest
// usable address; the guard lies just below it (glibc 2.27 on; older
// versions counted the guard into the stack, so one guard's span above the
// base counts too). The main thread has no guard of its own: the kernel
// refuses to grow its stack past the limit, and the fault lands just below.
bool find_guard_area(std::uintptr_t& low, std::uintptr_t& high) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* base = nullptr;
  std::size_t size = 0;
  std::size_t guard = 0;
  const bool ok = pthread_attr_getstack(&attr, &base, &size) == 0 &&
                  pthread_attr_getguardsize(&attr, &guard) == 0;
  pthread_attr_destroy(&attr);
  if (!ok || base == nullptr) return false;
  const std::size_t span = std::max(guard, page_size());
  const auto bottom = reinterpret_cast<std::uintptr_t>(base);
  low = bottom > span ? bottom - span : 0;
  high = bottom + span;
  return true;
}

}  // namespace

void guard_thread_stack(std::string_view name) {
  static std::once_flag installed;
  std::call_once(installed, install_fault_handler);
  ensure_signal_stack();
  GuardArea& guard = t_guard;
  guard.high = 0;  // not consulted while it changes
  guard.name_length = std::min(name.size(), kMaxNameBytes);
  std::copy_n(name.data(), guard.name_length, guard.name);
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
  if (find_guard_area(low, high)) {
    guard.low = low;
    guard.high = high;
  }
}

namespace platform {

void end_abnormally() { std::abort(); }

}  // namespace platform
}  // namespace kabuk::os
