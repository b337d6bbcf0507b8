// A call that recurses until the stack runs out, for the stack-overflow
// tests and the test programs that they start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace kabuk::os::stack_test {

// Never true; read through a volatile so that the compiler can neither see
// the recursion as endless nor turn it into a loop.
inline volatile int g_recursion_stop = -1;

[[gnu::noinline]] inline int recurse_without_end(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (depth == g_recursion_stop) return frame[0];
  return recurse_without_end(depth + 1) + frame[0];
}

// Keeps a child process waiting for the end that another of its threads
// brings; if that never comes, the child exits with 0 after a generous
// deadline, which the death test counts as a failure.
inline void wait_for_the_end() {
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock lock(mutex);
  never.wait_for(lock, std::chrono::seconds(60), [] { return false; });
  std::exit(0);
}

}  // namespace kabuk::os::stack_test
