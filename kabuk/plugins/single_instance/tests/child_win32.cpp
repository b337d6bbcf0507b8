/*
 * Starts a test child on Windows with CreateProcessW. Its standard output goes to an anonymous
 * pipe, and its environment is this process's own with the extra variables in front. Lines are
 * then read, and the child is waited for or terminated much as on POSIX. program_as_written maps
 * absolute Unix paths onto drive Z: for both the program and the working directory.
 */
#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "kabuk/os/wide_win32.h"
#include "kabuk/plugins/single_instance/tests/child.h"

namespace kabuk::single_instance::testing {

namespace {

using os::widen;

// Arguments without quotes or trailing backslashes, as the tests use.
std::wstring quoted(const std::string& arg) { return L"\"" + widen(arg) + L"\""; }

}  // namespace

struct Child::Native {
  PROCESS_INFORMATION process{};
  HANDLE out = nullptr;
  bool waited = false;
  int code = 0;
};

// The build tree's Unix paths as Wine's drive Z: sees them.
std::string program_as_written(const std::string& program) {
  // Relative and empty paths pass through unchanged. For example, "/tmp/x" becomes "Z:\tmp\x".
  if (program.empty() || program[0] != '/') return program;
  std::string path = "Z:" + program;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

void set_environment(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
}

Child::Child(const std::string& program, const ChildOptions& options) : native_(new Native) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) std::abort();
  // Only the write end may be inherited. If the child also held the read end, the pipe would never
  // reach end of file.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  std::wstring command = quoted(program_as_written(program));
  for (const auto& arg : options.args) command += L" " + quoted(arg);

  // This process's environment with the extra variables in front (the first
  // of a name wins).
  std::wstring block;
  // Each "name=value" ends with a NUL, and the final extra NUL closes the block, as
  // CREATE_UNICODE_ENVIRONMENT expects of a wide block.
  for (const auto& [name, value] : options.env) block += widen(name + "=" + value) + L'\0';
  wchar_t* current = GetEnvironmentStringsW();
  for (const wchar_t* p = current; *p; p += std::wcslen(p) + 1) block += std::wstring(p) + L'\0';
  FreeEnvironmentStringsW(current);
  block += L'\0';

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  // Standard error and input are those of this process, so only standard output is captured.
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  // An empty cwd stays empty through program_as_written and becomes nullptr, so the child inherits
  // this process's directory.
  const std::wstring cwd = widen(program_as_written(options.cwd));
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      block.data(), cwd.empty() ? nullptr : cwd.c_str(), &startup,
                      &native_->process))
    std::abort();
  // Once the parent's copy is closed, ReadFile fails after the child exits, which ends read_line.
  CloseHandle(write_end);
  native_->out = read_end;
}

Child::Child(Child&& other) noexcept : native_(other.native_) { other.native_ = nullptr; }

Child::~Child() {
  if (!native_) return;
  if (!native_->waited) {
    kill();
    wait();
  }
  CloseHandle(native_->out);
  CloseHandle(native_->process.hProcess);
  CloseHandle(native_->process.hThread);
  delete native_;
}

std::string Child::read_line() {
  std::string line;
  char c;
  DWORD n = 0;
  while (ReadFile(native_->out, &c, 1, &n, nullptr) && n == 1) {
    if (c == '\n') return line;
    // Carriage returns are dropped, so CRLF output compares equal to the lines the POSIX child
    // produces.
    if (c != '\r') line += c;
  }
  return line;
}

int Child::wait() {
  if (native_->waited) return native_->code;
  WaitForSingleObject(native_->process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(native_->process.hProcess, &code);
  native_->waited = true;
  // The exit code is cast to int. A child ended by kill therefore reports 9 here, not -9 as on
  // POSIX.
  native_->code = static_cast<int>(code);
  return native_->code;
}

void Child::kill() {
  // Once waited for, the handle refers to a finished process, so termination is skipped.
  if (!native_->waited) TerminateProcess(native_->process.hProcess, 9);
}

}  // namespace kabuk::single_instance::testing
