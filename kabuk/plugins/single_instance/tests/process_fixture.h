// Real launches of the probe: each test has its own identifier, record file
// and (on Linux) its own private runtime folder.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kabuk/plugins/single_instance/handover.h"
#include "kabuk/plugins/single_instance/tests/child.h"

namespace kabuk::single_instance::testing {

// The probe's path comes from the build, through the SI_PROBE_PATH macro.
inline const std::string kProbe = SI_PROBE_PATH;

class HandoverProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shared by every test in the process. Together with the clock stamp, it keeps identifiers and
    // folders distinct even within one clock tick.
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    unique_ = std::to_string(stamp) + "." + std::to_string(counter++);
    identifier_ = "test.kabuk.si." + unique_;
    dir_ = std::filesystem::temp_directory_path() / ("si-" + unique_);
    std::filesystem::create_directories(dir_ / "run");
    // Owner-only, so the run folder passes as private until a test changes its mode.
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir_ / "work");
    record_ = dir_ / "record";
  }
  void TearDown() override {
    std::error_code ignored;
    // Owner access is restored first, because a test may leave run unreadable and remove_all must
    // descend into it.
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }

  ChildOptions options(std::vector<std::string> args = {}) const {
    ChildOptions o;
    o.args = std::move(args);
    o.env = {{"SI_PROBE_ID", identifier_},
             {"SI_PROBE_RECORD", record_.string()},
             {"SI_PROBE_LOOP", loop_kind_},
             {"XDG_RUNTIME_DIR", (dir_ / "run").string()}};
    o.cwd = (dir_ / "work").string();
    return o;
  }
  // The probe is the first argument, so each recorded hand-over has kProbe as args[0] and the
  // test's own arguments after it.
  Child launch(std::vector<std::string> args = {}) const { return Child(kProbe, options(args)); }

  // Starts the primary instance and waits until it serves hand-overs.
  Child start_primary() const {
    Child primary = launch();
    // The probe prints "primary" only after claim_instance has returned with the claim.
    EXPECT_EQ(primary.read_line(), "primary");
    return primary;
  }

  // A second launch that must hand over and end with 0.
  void hand_over(std::vector<std::string> args = {}) const {
    Child second = launch(std::move(args));
    EXPECT_EQ(second.read_line(), "handed_over");
    EXPECT_EQ(second.wait(), 0);
  }

  void stop_primary(Child& primary) const {
    // "--quit" becomes the hand-over's first own argument, which makes the primary leave its loop,
    // release the instance and print "released".
    hand_over({"--quit"});
    EXPECT_EQ(primary.read_line(), "released");
    EXPECT_EQ(primary.wait(), 0);
  }

  // Sends one raw message through the probe; its answer line.
  std::string send_raw(std::uint64_t tag, const std::string& data) const {
    ChildOptions o = options();
    // With these variables set, the probe sends one raw message and prints its answer instead of
    // claiming.
    o.env.insert(o.env.begin(),
                 {{"SI_PROBE_SEND_TAG", std::to_string(tag)}, {"SI_PROBE_SEND_DATA", data}});
    Child sender(kProbe, o);
    std::string line = sender.read_line();
    EXPECT_EQ(sender.wait(), 0);
    return line;
  }

  // What the primary instance has received so far, in order.
  std::vector<Handover> received() const {
    std::vector<Handover> all;
    std::ifstream in(record_, std::ios::binary);
    std::size_t pieces = 0;
    // Each record is a piece count and a newline, then each piece as "<length>:<bytes>" and a
    // newline. The length prefix lets pieces hold colons and newlines. Reading stops at end of
    // file.
    while (in >> pieces) {
      // Skips the newline after the count.
      in.get();
      Handover h;
      for (std::size_t i = 0; i < pieces; ++i) {
        std::size_t size = 0;
        in >> size;
        in.get();  // ':'
        std::string piece(size, '\0');
        in.read(piece.data(), static_cast<std::streamsize>(size));
        in.get();  // '\n'
        // The first piece is always the cwd, and the rest are the arguments in order.
        if (i == 0) {
          h.cwd = piece;
        } else {
          h.args.push_back(piece);
        }
      }
      all.push_back(std::move(h));
    }
    return all;
  }

  std::string work_dir() const { return (dir_ / "work").string(); }

  std::string unique_, identifier_;
  std::filesystem::path dir_, record_;
  std::string loop_kind_ = SI_TEST_LOOP;
};

}  // namespace kabuk::single_instance::testing
