// Things placed at the temporary file's name before a save: a link to a
// file elsewhere (holding kOutsideText), a dangling link to that place, and
// a FIFO. A save must neither follow nor remove any of them.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>

#include <gtest/gtest.h>

namespace kabuk::window_state {

inline constexpr std::string_view kOutsideText = "not the state file";

struct PlantedCase {
  const char* name;
  std::function<void(const std::filesystem::path& temp, const std::filesystem::path& outside)>
      plant;
};

inline auto planted_cases() {
  namespace fs = std::filesystem;
  return ::testing::Values(PlantedCase{"link_to_a_file",
                                       [](const fs::path& temp, const fs::path& outside) {
                                         std::ofstream(outside, std::ios::binary) << kOutsideText;
                                         fs::create_symlink(outside, temp);
                                       }},
                           PlantedCase{"dangling_link",
                                       [](const fs::path& temp, const fs::path& outside) {
                                         fs::create_symlink(outside, temp);
                                       }},
                           PlantedCase{"fifo", [](const fs::path& temp, const fs::path&) {
                                         ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0);
                                       }});
}

}  // namespace kabuk::window_state
