#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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
