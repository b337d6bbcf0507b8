// Two and more launches of the probe hand over to each other, on Linux over
// the runtime's main loop, on Windows (under Wine) over a message loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kabuk/plugins/single_instance/tests/process_fixture.h"

namespace kabuk::single_instance::testing {
namespace {

using ::testing::ElementsAre;

TEST_F(HandoverProcess, ASecondLaunchHandsOverAndEndsWithZero) {
  Child primary = start_primary();
  hand_over({"alpha", "x|y", "caf\xC3\xA9"});
  hand_over();
  const std::string program = program_as_written(kProbe);
  const auto got = received();
  ASSERT_EQ(got.size(), 2u);
  // A bar inside an argument arrives as two arguments.
  EXPECT_THAT(got[0].args, ElementsAre(program, "alpha", "x", "y", "caf\xC3\xA9"));
  EXPECT_EQ(std::filesystem::path(got[0].cwd), std::filesystem::path(work_dir()));
  // No arguments of its own: the program alone.
  EXPECT_THAT(got[1].args, ElementsAre(program));
  stop_primary(primary);
}

TEST_F(HandoverProcess, AnotherTagIsAnsweredTrueWithoutCallback) {
  Child primary = start_primary();
  EXPECT_EQ(send_raw(kSecondInstanceDataTag + 1, "|ignored"), "answer 1");
  EXPECT_EQ(send_raw(0, "|ignored"), "answer 1");
  EXPECT_TRUE(received().empty());
  // The tag itself, sent the same way, reaches the callback.
  EXPECT_EQ(send_raw(kSecondInstanceDataTag, "/d|a|b"), "answer 1");
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0], (Handover{{"a", "b"}, "/d"}));
  stop_primary(primary);
}

TEST_F(HandoverProcess, TenLaunchesAtOnceMakeOnePrimary) {
  std::vector<Child> launches;
  for (int i = 0; i < 10; ++i) launches.push_back(launch({std::to_string(i)}));
  std::optional<std::size_t> primary;
  for (std::size_t i = 0; i < launches.size(); ++i) {
    const std::string line = launches[i].read_line();
    if (line == "primary") {
      EXPECT_FALSE(primary) << "a second primary instance";
      primary = i;
    } else {
      EXPECT_EQ(line, "handed_over");
      EXPECT_EQ(launches[i].wait(), 0);
    }
  }
  ASSERT_TRUE(primary);
  EXPECT_EQ(received().size(), 9u);
  stop_primary(launches[*primary]);
}

TEST_F(HandoverProcess, AfterTheExitTheNextLaunchIsPrimary) {
  Child first = start_primary();
  stop_primary(first);
  Child second = start_primary();
  hand_over({"again"});
  EXPECT_EQ(received().back().args.back(), "again");
  stop_primary(second);
}

}  // namespace
}  // namespace kabuk::single_instance::testing
