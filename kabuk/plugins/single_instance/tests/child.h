// Launches of the probe as real processes, with a pipe on their stdout.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kabuk::single_instance::testing {

struct ChildOptions {
  std::vector<std::string> args;                         // after the program
  std::vector<std::pair<std::string, std::string>> env;  // added to this process's
  std::string cwd;                                       // empty: this process's
  bool remove_cwd = false;  // Linux: enter cwd, then remove it, so it cannot be read
};

class Child {
 public:
  Child(const std::string& program, const ChildOptions& options);
  Child(Child&& other) noexcept;
  Child(const Child&) = delete;
  ~Child();  // kills a child still running

  // The next line of its stdout without the newline; "" at its end.
  std::string read_line();
  // Waits for it to end; its exit code (-signal when a signal ended it).
  int wait();
  void kill();

 private:
  struct Native;
  Native* native_;
};

// Sets a variable of this process's environment.
void set_environment(const std::string& name, const std::string& value);

// The program as the system writes it at the head of a child's command line.
std::string program_as_written(const std::string& program);

}  // namespace kabuk::single_instance::testing
