/*
 * Starts a program as a child process with its standard output on a pipe, so that a test can read
 * the lines it prints, wait for its exit status or kill it. Child keeps the process id and the
 * pipe's read end in Native. The destructor kills and reaps any child that was never waited for.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "kabuk/plugins/single_instance/tests/child.h"

namespace kabuk::single_instance::testing {

struct Child::Native {
  pid_t pid = -1;
  int out = -1;
  bool waited = false;
  int code = 0;
};

Child::Child(const std::string& program, const ChildOptions& options) : native_(new Native) {
  int pipe_fds[2];
  // A test cannot go on without the pipe, so a failure ends the whole process.
  if (pipe(pipe_fds) != 0) std::abort();
  std::vector<std::string> args{program};
  args.insert(args.end(), options.args.begin(), options.args.end());
  const pid_t pid = fork();
  if (pid == 0) {
    // This runs in the forked child. Both original ends are closed after the dup2, so the write
    // end survives only as standard output.
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    // Exit code 126 marks a failed chdir or rmdir, and 127 marks a failed execv, so a test can
    // tell them apart.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.remove_cwd && rmdir(options.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent must drop its write end; otherwise read_line would never see end of file after the
  // child exits.
  close(pipe_fds[1]);
  native_->pid = pid;
  native_->out = pipe_fds[0];
}

Child::Child(Child&& other) noexcept : native_(other.native_) { other.native_ = nullptr; }

Child::~Child() {
  if (!native_) return;
  if (!native_->waited) {
    kill();
    wait();
  }
  close(native_->out);
  delete native_;
}

std::string Child::read_line() {
  std::string line;
  char c;
  // Reads one byte at a time so that nothing past the newline is taken from the pipe. On end of
  // file or an error, it returns whatever partial line it has.
  while (read(native_->out, &c, 1) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

int Child::wait() {
  if (native_->waited) return native_->code;
  int status = 0;
  // Retries until waitpid succeeds, for example after an interrupting signal.
  while (waitpid(native_->pid, &status, 0) < 0) {
  }
  native_->waited = true;
  // A child ended by a signal reports the negated signal number, so SIGKILL gives -9.
  native_->code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return native_->code;
}

void Child::kill() {
  // Sends no signal after wait, because the pid may already belong to another process.
  if (!native_->waited) ::kill(native_->pid, SIGKILL);
}

std::string program_as_written(const std::string& program) { return program; }

void set_environment(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace kabuk::single_instance::testing
