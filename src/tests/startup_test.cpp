// Every start-up path of app_main, shown by a real process: the test build
// of app_main (quensoly_startup_probe) with one failure injected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/tests/run_process.h"

namespace quensoly::testing {
namespace {

std::filesystem::path probe() { return sibling_program("quensoly_startup_probe"); }

struct StartupCase {
  const char* mode;
  int exit_code;
  std::vector<std::string> stderr_has;  // in this order
  std::vector<std::string> stderr_lacks;
};

void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.mode; }

class StartupPath : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupPath, EndsWithItsCodeAndMessage) {
  const StartupCase& c = GetParam();
  const ProcessResult r = run_process(probe(), {c.mode});
  EXPECT_TRUE(r.exited) << r.stderr_text;
  EXPECT_EQ(r.exit_code, c.exit_code) << r.stderr_text;
  std::size_t at = 0;
  for (const std::string& part : c.stderr_has) {
    const std::size_t found = r.stderr_text.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing \"" << part << "\" in:\n" << r.stderr_text;
    at = found + part.size();
  }
  for (const std::string& part : c.stderr_lacks)
    EXPECT_EQ(r.stderr_text.find(part), std::string::npos) << r.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(
    AppMain, StartupPath,
    ::testing::Values(
        // The window closes, the loop ends with 0 and every plug-in sees the exit.
        StartupCase{
            "ok", 0, {"probe: ready 0", "probe: exit_requested 0", "probe: exit 0"}, {"panicked"}},
        StartupCase{"reserved-plugin",
                    101,
                    // The position is relative to the repository.
                    {"thread 'main' panicked at src/app_main.cpp:",
                     "valid plugin: the plug-in name \"core\" is reserved"},
                    {"probe: ready"}},
        StartupCase{"spawn-fails",
                    101,
                    {"thread 'main' panicked at ",
                     "unable to create thread with 8MiB stack: Resource temporarily unavailable "
                     "(os error 11)"},
                    {}},
        StartupCase{"join-fails",
                    101,
                    {"thread 'main' panicked at ",
                     "failed to join on thread: The handle is invalid. (os error 6)"},
                    {}},
        // The thread's own report names it and the context build's position,
        // then app_main's one line; the shell is never built.
        StartupCase{"context-fails",
                    101,
                    {"thread 'app-context-build' panicked at src/tests/startup_probe.cpp:",
                     "called `Result::unwrap()` on an `Err` value: ",
                     "the generated application context failed while it was being created\n"},
                    {"thread 'main'", "probe: ready"}},
        StartupCase{
            "setup-fails",
            101,
            {"thread 'main' panicked at ", "kabuk baslatilamadi: the probe refuses to start"},
            {"probe: ready"}},
        // A window that cannot be created once the loop runs: no exit events.
        StartupCase{
            "window-fails",
            101,
            {"thread 'main' panicked at ", "Failed to setup app: the web view runtime is missing"},
            {"probe: ready", "probe: exit"}}),
    [](const auto& info) {
      std::string name = info.param.mode;
      for (char& ch : name)
        if (ch == '-') ch = '_';
      return name;
    });

// Exhausted memory is no fatal failure: one line with the size, an
// immediate abnormal end, never 101.
TEST(StartupOutOfMemory, EndsAtOnceWithTheAllocatorsLine) {
  const ProcessResult r = run_process(probe(), {"out-of-memory"});
  EXPECT_FALSE(r.exited) << r.exit_code;
  EXPECT_NE(r.exit_code, 101);
  const std::string size = std::to_string(SIZE_MAX / 4);
  EXPECT_NE(r.stderr_text.find("memory allocation of " + size + " bytes failed\n"),
            std::string::npos)
      << r.stderr_text;
  EXPECT_EQ(r.stderr_text.find("panicked"), std::string::npos) << r.stderr_text;
}

// A stack overflow on either thread of the start-up: one line that names
// the thread, then an abnormal end; no fatal report, never 101.
TEST(StartupStackOverflow, NamesTheThreadAndEndsAbnormally) {
  const struct {
    const char* mode;
    const char* line;
  } cases[] = {
      {"overflow-main", "thread 'main' has overflowed its stack\n"},
      {"overflow-context", "thread 'app-context-build' has overflowed its stack\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const ProcessResult r = run_process(probe(), {c.mode});
    EXPECT_FALSE(r.exited) << r.exit_code;
    EXPECT_NE(r.stderr_text.find(c.line), std::string::npos) << r.stderr_text;
    EXPECT_EQ(r.stderr_text.find("panicked"), std::string::npos) << r.stderr_text;
  }
}

}  // namespace
}  // namespace quensoly::testing
