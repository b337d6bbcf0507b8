// Stack-overflow reports on Windows: every guarded thread keeps
// kStackOverflowReserveBytes of stack past the guard page
// (SetThreadStackGuarantee), and one vectored handler writes the report on
// that reserve when EXCEPTION_STACK_OVERFLOW is raised.
#include <windows.h>

#include <algorithm>
#include <mutex>

#include "kabuk/os/os.h"
#include "kabuk/os/platform.h"

namespace kabuk::os {
namespace {

constexpr std::size_t kMaxNameBytes = 63;

// The report's name for the calling thread; an empty name marks a thread
// that is not ours. Written once the thread is guarded, so reading it in
// the handler allocates nothing.
struct GuardName {
  std::size_t length = 0;
  char name[kMaxNameBytes] = {};
};
thread_local GuardName t_name;

LONG CALLBACK on_exception(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW)
    return EXCEPTION_CONTINUE_SEARCH;
  const GuardName& guard = t_name;
  if (guard.length == 0) return EXCEPTION_CONTINUE_SEARCH;
  platform::write_overflow_line(std::string_view(guard.name, guard.length));
  platform::end_abnormally();
}

}  // namespace

void guard_thread_stack(std::string_view name) {
  static std::once_flag installed;
  std::call_once(installed, [] { AddVectoredExceptionHandler(1, on_exception); });
  ULONG reserve = static_cast<ULONG>(kStackOverflowReserveBytes);
  SetThreadStackGuarantee(&reserve);
  GuardName& guard = t_name;
  guard.length = std::min(name.size(), kMaxNameBytes);
  std::copy_n(name.data(), guard.length, guard.name);
}

}  // namespace kabuk::os
