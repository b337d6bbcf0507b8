#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kabuk/os/os.h"

namespace kabuk::os {
namespace {

// Sets an environment variable for one test and puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(OsPosixFolders, FollowXdgVariablesAndFallBackToHome) {
  struct Case {
    const char* xdg_data;
    const char* xdg_config;
    const char* home;
    std::string data, config;
  };
  const Case cases[] = {
      {"/x/data", "/x/config", "/home/u", "/x/data", "/x/config"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share", "/home/u/.config"},
      {"", "", "/home/u", "/home/u/.local/share", "/home/u/.config"},
      // Relative values are ignored.
      {"rel/data", "rel/config", "/home/u", "/home/u/.local/share", "/home/u/.config"},
  };
  for (const Case& c : cases) {
    ScopedEnv d("XDG_DATA_HOME", c.xdg_data), f("XDG_CONFIG_HOME", c.xdg_config), h("HOME", c.home);
    EXPECT_EQ(data_dir()->string(), c.data);
    EXPECT_EQ(local_data_dir()->string(), c.data);
    EXPECT_EQ(config_dir()->string(), c.config);
  }
  ScopedEnv d("XDG_DATA_HOME", nullptr), h("HOME", nullptr);
  EXPECT_FALSE(data_dir().ok());
}

TEST(OsPosixThread, CarriesItsName) {
  std::string seen;
  auto thread = spawn_thread_with_stack("app-context-build", 1u << 20, [&] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
  });
  ASSERT_TRUE(thread.ok());
  ASSERT_TRUE(join_thread(*thread).ok());
  EXPECT_EQ(seen, "app-context-bui");  // Linux keeps 15 bytes
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// Whether an address lies in one of the process's mappings.
bool is_mapped(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::string line;
  while (std::getline(maps, line)) {
    std::uintptr_t low = 0, high = 0;
    char dash = 0;
    std::istringstream in(line);
    if (in >> std::hex >> low >> dash >> high && at >= low && at < high) return true;
  }
  return false;
}

// The reserve for the report is a signal stack of the thread's own, and it
// goes when the thread ends: a thread pool must not leak one per thread.
TEST(OsPosixThread, HasASignalStackOfTheReserveThatEndsWithIt) {
  stack_t seen{};
  auto thread = spawn_thread_with_stack("os-test-thread", 1u << 20,
                                        [&] { sigaltstack(nullptr, &seen); });
  ASSERT_TRUE(thread.ok());
  ASSERT_TRUE(join_thread(*thread).ok());
  EXPECT_EQ(seen.ss_flags & SS_DISABLE, 0);
  EXPECT_GE(seen.ss_size, kStackOverflowReserveBytes);
  EXPECT_GE(seen.ss_size, static_cast<std::size_t>(SIGSTKSZ));
  ASSERT_NE(seen.ss_sp, nullptr);
  // Under AddressSanitizer the thread keeps the sanitizer's own stack,
  // which the sanitizer frees.
  if (!kUnderAddressSanitizer) {
    EXPECT_FALSE(is_mapped(seen.ss_sp));
  }
}

TEST(OsPosixProcess, CurrentDirectoryThatIsNotUtf8IsEmpty) {
  const auto old = std::filesystem::current_path();
  const auto bad =
      std::filesystem::temp_directory_path() / ("kabuk-os-\xff\xfe-" + std::to_string(getpid()));
  std::filesystem::create_directory(bad);
  ASSERT_EQ(chdir(bad.c_str()), 0);
  const std::string seen = current_dir_utf8();
  ASSERT_EQ(chdir(old.c_str()), 0);
  std::filesystem::remove(bad);
  EXPECT_EQ(seen, "");
}

}  // namespace
}  // namespace kabuk::os
