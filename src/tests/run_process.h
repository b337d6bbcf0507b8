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

// The program named stem (".exe" added on Windows) in the folder of the
// running test program.
std::filesystem::path sibling_program(std::string_view stem);

// Under the sanitizers the child's allocator returns null for an
// impossible size, so that the program's own out-of-memory path runs.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args);

}  // namespace quensoly::testing
