#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <source_location>

#include "kabuk/os/os.h"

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

}  // namespace
}  // namespace kabuk::os
