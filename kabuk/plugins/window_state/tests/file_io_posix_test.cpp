// POSIX-only: a writer killed between its flush and its rename.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kabuk/plugins/window_state/file_io.h"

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

}  // namespace
}  // namespace kabuk::window_state
