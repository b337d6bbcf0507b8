#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <source_location>
#include <thread>

#include "kabuk/os/os.h"
#include "kabuk/os/tests/deep_recursion.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define KABUK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KABUK_TEST_ASAN 1
#endif
#endif

namespace kabuk::os {
namespace {

TEST(OsRandom, FillsEveryByteAndDiffersBetweenCalls) {
  std::array<std::uint8_t, 64> a{}, b{};
  fill_random(a);
  fill_random(b);
  EXPECT_NE(a, b);
  // 64 zero bytes in a row would mean the buffer was left untouched.
  EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](std::uint8_t x) { return x != 0; }));
}

TEST(OsThread, RunsTheBodyAndJoinsOnce) {
  std::atomic<int> ran{0};
  auto thread = spawn_thread_with_stack("os-test-thread", 8u << 20, [&] {
    // A deep frame that needs more than a default 1 MiB stack would fail
    // without the reservation; here just touch a big local array.
    volatile char big[2u << 20];
    big[0] = 1;
    big[sizeof(big) - 1] = 1;
    ran = 1;
  });
  ASSERT_TRUE(thread.ok()) << thread.error().description;
  EXPECT_TRUE(join_thread(*thread).ok());
  EXPECT_EQ(ran.load(), 1);
  EXPECT_FALSE(join_thread(*thread).ok());
}

TEST(OsFolders, GiveAbsolutePaths) {
  for (auto folder : {data_dir(), config_dir(), local_data_dir()}) {
    ASSERT_TRUE(folder.ok()) << folder.error().description;
    EXPECT_TRUE(folder->is_absolute()) << folder->string();
  }
}

TEST(OsProcess, CommandLineStartsWithTheProgram) {
  const auto args = command_line_args();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args.front().find("kabuk_os_test"), std::string::npos) << args.front();
}

TEST(OsProcess, CurrentDirectoryIsTheWorkingDirectory) {
  EXPECT_EQ(std::filesystem::path(current_dir_utf8()), std::filesystem::current_path());
}

TEST(OsFatal, ReportNamesThreadAndPosition) {
  testing::internal::CaptureStderr();
  const auto here = std::source_location::current();
  write_fatal_report("worker", "it broke", here);
  const std::string text = testing::internal::GetCapturedStderr();
  const std::string expected = "thread 'worker' panicked at " + std::string(here.file_name()) +
                               ":" + std::to_string(here.line()) + ":" +
                               std::to_string(here.column()) + ":\nit broke\n";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
}

TEST(OsFatalDeathTest, OutOfMemoryWritesTheSizeAndAborts) {
  EXPECT_DEATH(die_out_of_memory(123456789), "memory allocation of 123456789 bytes failed");
}

// How a child ends after a stack overflow (SIGABRT; fast-fail's
// STATUS_STACK_BUFFER_OVERRUN on Windows) or after a fault that is no
// overflow (the default action: SIGSEGV, an access violation; under
// AddressSanitizer its own report and exit code 1).
bool ended_by_overflow_report(int status) {
#ifdef _WIN32
  return static_cast<DWORD>(status) == 0xC0000409u;
#else
  return ::testing::KilledBySignal(SIGABRT)(status);
#endif
}

bool ended_by_the_fault(int status) {
#if defined(KABUK_TEST_ASAN)
  return ::testing::ExitedWithCode(1)(status);
#elif defined(_WIN32)
  return static_cast<DWORD>(status) == 0xC0000005u;
#else
  return ::testing::KilledBySignal(SIGSEGV)(status);
#endif
}

struct OverflowCase {
  const char* what;
  std::function<void()> run;  // in the child
  const char* report;         // what standard error must show
};

TEST(OsStackOverflowDeathTest, ReportsTheThreadAndEndsAbnormally) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const OverflowCase cases[] = {
      {"the main thread, guarded as the start-up does",
       [] {
         guard_thread_stack("main");
         stack_test::recurse_without_end(0);
       },
       "thread 'main' has overflowed its stack"},
      // The whole name, though Linux keeps only 15 bytes of a thread's name.
      {"a thread of spawn_thread_with_stack",
       [] {
         auto thread = spawn_thread_with_stack("app-context-build", 1u << 20,
                                               [] { stack_test::recurse_without_end(0); });
         if (thread) stack_test::wait_for_the_end();
       },
       "thread 'app-context-build' has overflowed its stack"},
      {"a thread started elsewhere that guards itself",
       [] {
         std::thread([] {
           guard_thread_stack("pool-thread");
           stack_test::recurse_without_end(0);
         }).detach();
         stack_test::wait_for_the_end();
       },
       "thread 'pool-thread' has overflowed its stack"},
  };
  for (const OverflowCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(c.run(), ended_by_overflow_report, c.report);
  }
}

// A fault that is no overflow keeps the action it had before: the report
// would hide a real fault behind a wrong message.
TEST(OsStackOverflowDeathTest, LeavesOtherFaultsToTheHandlerBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        guard_thread_stack("main");
        // An address in the lowest page, which is never mapped.
        int* volatile nowhere = reinterpret_cast<int*>(16);
        *nowhere = 1;
      },
      ended_by_the_fault, "");
}

}  // namespace
}  // namespace kabuk::os
