// Runs a program of the test build and collects its exit code and standard
// error.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quensoly::testing {

struct ProcessResult {
  int exit_code = -1;       // the exit code, when the process exited
  bool exited = false;      // false when a signal or a fault ended it
  std::string stderr_text;  // everything it wrote to standard error
};

// The folder of the running test program.
std::filesystem::path own_folder();

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args);

}  // namespace quensoly::testing
