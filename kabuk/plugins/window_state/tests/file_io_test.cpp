/*
 * Tests for atomic file replacement and whole-file reading, each run in its own folder under the
 * system temporary directory that TearDown removes. The AtomicReplace tests write through
 * replace_file_atomically and then check both the target's bytes and, through entries(), that no
 * temporary file is left beside it. An optional hook, passed as the third argument, runs once the
 * new content is in its temporary file and before the rename, so a test can fail the write at
 * exactly that point. TempFileWriter checks which directory entry names temp_file_writer accepts
 * as a temporary file of the target, and which id it reads from them.
 */
#include "kabuk/plugins/window_state/file_io.h"
#include "kabuk/plugins/window_state/tests/process_id.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

namespace kabuk::window_state {
namespace {

namespace fs = std::filesystem;

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random number plus the test's own name keeps the folders of different tests and of
    // repeated runs apart.
    folder_ = fs::temp_directory_path() /
              ("kabuk-ws-" + std::to_string(std::random_device{}()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  void write(const fs::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  std::string read(const fs::path& path) { return read_whole_file(path).value(); }
  // Names in the folder, so a left-over temporary file shows.
  std::vector<std::string> entries() {
    // Only the file names are kept, so the expectations can compare plain strings such as
    // ".window-state.json".
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    // Sorted because std::filesystem leaves directory iteration order unspecified, and the
    // comparisons must not depend on it.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
};

using AtomicReplace = TempFolder;

TEST_F(AtomicReplace, CreatesTheFileWhenMissing) {
  const fs::path target = folder_ / ".window-state.json";
  ASSERT_TRUE(replace_file_atomically(target, "{}").ok());
  EXPECT_EQ(read(target), "{}");
  // Exactly one entry: the temporary file was renamed onto the target rather than left next to it.
  EXPECT_EQ(entries(), std::vector<std::string>{".window-state.json"});
}

TEST_F(AtomicReplace, ReplacesTheWholeOldContent) {
  const fs::path target = folder_ / ".window-state.json";
  // 5000 old bytes against 3 new ones: a write in place without truncation would leave "new"
  // followed by 4997 'o' bytes.
  write(target, std::string(5000, 'o'));
  ASSERT_TRUE(replace_file_atomically(target, "new").ok());
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(entries(), std::vector<std::string>{".window-state.json"});
}

TEST_F(AtomicReplace, FailureBeforeTheRenameKeepsTheOldFile) {
  const fs::path target = folder_ / ".window-state.json";
  write(target, "old content");
  bool temp_was_complete = false;
  // The hook runs before the rename; returning an error from it makes the whole call fail with the
  // target untouched.
  auto replaced = replace_file_atomically(target, "new content", [&]() -> Result<void> {
    // The new content is on disk in a file of its own, the old file untouched.
    for (const auto& entry : fs::directory_iterator(folder_)) {
      // Every entry other than the target is taken to be the temporary file; if there is none, the
      // flag stays false and the expectation below fails.
      if (entry.path() != target) temp_was_complete = read(entry.path()) == "new content";
    }
    return make_error("Interrupted.");
  });
  EXPECT_FALSE(replaced.ok());
  EXPECT_TRUE(temp_was_complete);
  EXPECT_EQ(read(target), "old content");
  // The failed attempt also removed its own temporary file, leaving only the target.
  EXPECT_EQ(entries(), std::vector<std::string>{".window-state.json"});
}

TEST_F(AtomicReplace, FailsWhenTheFolderIsMissing) {
  // The parent folder "absent" does not exist, so the call must report failure rather than
  // succeed.
  EXPECT_FALSE(replace_file_atomically(folder_ / "absent" / "f.json", "{}").ok());
}

TEST_F(AtomicReplace, FailsWhenTheTargetIsAFolder) {
  const fs::path target = folder_ / "taken";
  fs::create_directories(target / "inside");
  // The rename cannot replace a folder that holds an entry; the folder and its contents must
  // survive, with no temporary file left behind.
  EXPECT_FALSE(replace_file_atomically(target, "{}").ok());
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(entries(), std::vector<std::string>{"taken"});
}

// A temporary file of this process's id (a writer of the same id that was
// killed, the id since reused) is stale: this process is not writing.
TEST_F(AtomicReplace, RemovesAStaleTempFileOfThisProcessId) {
  const fs::path target = folder_ / ".window-state.json";
  // The temporary name is made from the target and a process id; here that id is this process's
  // own.
  const fs::path stale = temp_file_for(target, current_process_id());
  write(stale, std::string(4096, 's'));
  ASSERT_TRUE(replace_file_atomically(target, "{}").ok());
  EXPECT_EQ(read(target), "{}");
  // The 4096-byte leftover at this process's own name is gone and the write still succeeded.
  EXPECT_EQ(entries(), std::vector<std::string>{".window-state.json"});
}

// A folder at the temporary name is not ours: the write fails and leaves it.
TEST_F(AtomicReplace, AFolderAtTheTempNameFailsTheWriteAndStays) {
  const fs::path target = folder_ / ".window-state.json";
  write(target, "old");
  // A folder with content sits at the very name this process would write its temporary file to.
  const fs::path taken = temp_file_for(target, current_process_id());
  fs::create_directories(taken / "inside");
  EXPECT_FALSE(replace_file_atomically(target, "new").ok());
  EXPECT_EQ(read(target), "old");
  EXPECT_TRUE(fs::is_directory(taken / "inside"));
}

// One name to classify: pid is the id temp_file_writer must read, and nullopt means the name is
// not a temporary file of the target.
struct WriterCase {
  const char* name;
  std::string file_name;
  std::optional<std::uint64_t> pid;
};

class TempFileWriter : public ::testing::TestWithParam<WriterCase> {};

TEST_P(TempFileWriter, ReadsTheIdOnlyFromItsOwnPattern) {
  // Only the target's file name matters, since its parent is a made-up "dir"; for example
  // ".window-state.json.tmp.4242" yields 4242.
  EXPECT_EQ(temp_file_writer(GetParam().file_name, fs::path("dir") / ".window-state.json"),
            GetParam().pid);
}

// Nineteen nines fit in 64 bits, whose maximum is 18446744073709551615, so they are accepted; the
// 21-digit value exceeds that range and is refused. A sign, a leading zero, an empty id or
// trailing text are refused too, so each id has a single spelling, and the prefix case shows that
// the whole file name must match.
INSTANTIATE_TEST_SUITE_P(
    AtomicReplace, TempFileWriter,
    ::testing::Values(WriterCase{"written_name", ".window-state.json.tmp.4242", 4242},
                      WriterCase{"nineteen_digits", ".window-state.json.tmp.9999999999999999999",
                                 9999999999999999999u},
                      WriterCase{"the_file_itself", ".window-state.json", std::nullopt},
                      WriterCase{"no_id", ".window-state.json.tmp.", std::nullopt},
                      WriterCase{"sign", ".window-state.json.tmp.+1", std::nullopt},
                      WriterCase{"leading_zero", ".window-state.json.tmp.042", std::nullopt},
                      WriterCase{"trailing_text", ".window-state.json.tmp.42.old", std::nullopt},
                      WriterCase{"too_long", ".window-state.json.tmp.184467440737095516150",
                                 std::nullopt},
                      WriterCase{"another_file", "other.json.tmp.42", std::nullopt},
                      WriterCase{"prefix_of_the_name", "window-state.json.tmp.42", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

using ReadWholeFile = TempFolder;

TEST_F(ReadWholeFile, ReadsBytesUnchanged) {
  // CR LF, an embedded NUL and a 0xff byte; the explicit length of 7 keeps the NUL, which a
  // C-string constructor would cut off.
  const std::string bytes("a\r\nb\0c\xff", 7);
  write(folder_ / "f", bytes);
  EXPECT_EQ(read_whole_file(folder_ / "f").value(), bytes);
}

TEST_F(ReadWholeFile, FailsForAMissingFile) {
  // A missing file is an error result, not empty content.
  EXPECT_FALSE(read_whole_file(folder_ / "missing").ok());
}

}  // namespace
}  // namespace kabuk::window_state
