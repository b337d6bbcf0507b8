// POSIX-only: a writer killed between its flush and its rename, things
// planted at the temporary name, and which left-over temporary files go.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "kabuk/plugins/window_state/file_io.h"
#include "kabuk/plugins/window_state/tests/planted_posix.h"

namespace kabuk::window_state {
namespace {

namespace fs = std::filesystem;

TEST(AtomicReplaceKilled, ProcessKilledBeforeTheRenameLeavesTheOldFile) {
  const fs::path folder =
      fs::temp_directory_path() / ("kabuk-ws-kill-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path target = folder / ".window-state.json";
  std::ofstream(target, std::ios::binary) << "old content";

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    (void)replace_file_atomically(target, std::string(1 << 20, 'n'), [&]() -> Result<void> {
      (void)!::write(ready[1], "r", 1);
      for (;;) ::pause();
    });
    ::_exit(1);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);  // the child sits between flush and rename
  ::close(ready[0]);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(read_whole_file(target).value(), "old content");
  fs::remove_all(folder);
}

class TempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("kabuk-ws-temp-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    target_ = folder_ / ".window-state.json";
    std::ofstream(target_, std::ios::binary) << "old";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The id of a process that has ended (and been reaped).
  static std::uint64_t ended_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return static_cast<std::uint64_t>(child);
  }

  fs::path folder_, target_;
};

// What is at this process's temporary name is never written through nor
// removed: the write fails (at once: a FIFO is not opened for writing).

class PlantedAtTheTempName : public TempFiles,
                             public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedAtTheTempName, FailsTheWriteAndStays) {
  const fs::path temp = temp_file_for(target_, static_cast<std::uint64_t>(::getpid()));
  const fs::path outside = folder_ / "outside";
  GetParam().plant(temp, outside);
  const bool outside_existed = fs::exists(outside);
  EXPECT_FALSE(replace_file_atomically(target_, "new").ok());
  EXPECT_EQ(read_whole_file(target_).value(), "old");
  EXPECT_NE(fs::symlink_status(temp).type(), fs::file_type::not_found);
  EXPECT_EQ(fs::exists(outside), outside_existed);
  if (outside_existed) {
    EXPECT_EQ(read_whole_file(outside).value(), kOutsideText);
  }
}

INSTANTIATE_TEST_SUITE_P(
    AtomicReplace, PlantedAtTheTempName,
    planted_cases(),
    [](const auto& info) { return std::string(info.param.name); });

// Left-over temporary files go when their writer has ended, and only plain
// files do; those of a running writer and everything else stay.
TEST_F(TempFiles, OnlyPlainFilesOfEndedWritersAreRemoved) {
  const std::uint64_t ended = ended_process();
  const fs::path stale = temp_file_for(target_, ended);
  std::ofstream(stale, std::ios::binary) << std::string(5000, 's');
  // A writer that still runs: this process's parent.
  const fs::path running = temp_file_for(target_, static_cast<std::uint64_t>(::getppid()));
  std::ofstream(running, std::ios::binary) << "busy";
  // A link and a folder under an ended writer's name: not ours to remove.
  const std::uint64_t ended_too = ended_process();
  const fs::path link = temp_file_for(target_, ended_too);
  std::ofstream(folder_ / "kept", std::ios::binary) << "kept";
  fs::create_symlink(folder_ / "kept", link);
  const fs::path folder = temp_file_for(target_, ended_process());
  fs::create_directory(folder);
  // Names outside the pattern.
  const fs::path other = folder_ / ("other.json.tmp." + std::to_string(ended));
  std::ofstream(other, std::ios::binary) << "other";

  ASSERT_TRUE(replace_file_atomically(target_, "new").ok());
  EXPECT_EQ(read_whole_file(target_).value(), "new");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_whole_file(folder_ / "kept").value(), "kept");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace kabuk::window_state
