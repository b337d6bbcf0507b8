/*
 * Runs a test-build program on POSIX and collects its exit status and standard error. It writes
 * the child's standard error to a temporary file that is named after this process's id, and passes
 * the child this process's environment with ASAN_OPTIONS rebuilt. It then waits for the child
 * without a time-out, reads the file back and deletes it.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "src/tests/run_process.h"

extern char** environ;

namespace quensoly::testing {

std::filesystem::path sibling_program(std::string_view stem) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / stem;
}

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args) {
  // The name depends only on the process id, so a later run in the same test process reuses it,
  // and O_TRUNC empties what the earlier run left.
  const auto err_path = std::filesystem::temp_directory_path() /
                        ("quensoly-probe-" + std::to_string(getpid()) + ".err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 in the child is this file, so its standard error lands there and not on the
  // test's terminal.
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> storage{program.string()};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_storage;
  // 13 is the length of "ASAN_OPTIONS=". Every such entry is dropped so that the child gets only
  // the one rebuilt below.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 13) != "ASAN_OPTIONS=") env_storage.emplace_back(*e);
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Any options the test already had are kept, followed by ":" and allocator_may_return_null=1.
  env_storage.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                        "allocator_may_return_null=1");
  std::vector<char*> env;
  for (auto& e : env_storage) env.push_back(e.data());
  env.push_back(nullptr);
  ProcessResult result;
  pid_t pid = 0;
  // If spawning fails, exit_code stays -1 and exited stays false.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.exited = WIFEXITED(status);
    // A signal is reported as its negated number, so SIGSEGV (11) gives -11.
    result.exit_code = result.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(err_path, std::ios::binary);
  result.stderr_text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::filesystem::remove(err_path);
  return result;
}

}  // namespace quensoly::testing
