/*
 * Runs a test-build program on Windows with the same contract as on POSIX. The child inherits a
 * temporary file as its standard error and this process's own standard input and output. The
 * parent waits for the child without a time-out, reads its exit code and the file, and then tries
 * to delete the file.
 */
#include <windows.h>

#include <fstream>
#include <iterator>

#include "src/tests/run_process.h"

namespace quensoly::testing {

std::filesystem::path sibling_program(std::string_view stem) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, n)).parent_path() / (std::string(stem) + ".exe");
}

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args) {
  // Counts the runs in this process so that each gets its own file name; the counter is not
  // synchronised.
  static int runs = 0;
  const auto err_path = std::filesystem::temp_directory_path() /
                        ("quensoly-probe-" + std::to_string(GetCurrentProcessId()) + "-" +
                         std::to_string(++runs) + ".err");
  // The handle is made inheritable, and CreateProcessW is called with bInheritHandles TRUE so that
  // the child can use it as hStdError.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE err = CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::wstring command = L"\"" + program.wstring() + L"\"";
  // Arguments are joined with single spaces and are not quoted, so an argument that contains a
  // space reaches the child split in two.
  for (const auto& a : args) command += L" " + std::filesystem::path(a).wstring();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  ProcessResult result;
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                     &pi)) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    // An exception status (0xC0000000 and up) means the process faulted.
    result.exited = code < 0xC0000000u;
    // An exception status such as 0xC0000005 becomes a negative int here.
    result.exit_code = static_cast<int>(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  // Our copy of the handle is closed before the file is read back.
  CloseHandle(err);
  std::ifstream in(err_path, std::ios::binary);
  result.stderr_text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  in.close();
  // Wine may close the child's handles a moment after the process has ended;
  // a file left behind is harmless, the name is never used again.
  std::error_code ignored;
  std::filesystem::remove(err_path, ignored);
  return result;
}

}  // namespace quensoly::testing
