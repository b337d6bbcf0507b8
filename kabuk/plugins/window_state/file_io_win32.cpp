#include <windows.h>

#include "kabuk/plugins/window_state/file_io.h"

namespace kabuk::window_state {

namespace {
// Reads the error code before the message is built, which may change it.
Error os_error(std::string_view action, const std::filesystem::path& path) {
  const DWORD code = ::GetLastError();
  return make_error(std::string(action) + " " + path_text(path) + " (Windows error " +
                    std::to_string(code) + ").");
}

// Whether process `pid` has ended: it cannot be opened as no such process,
// or it can and has an exit code. One that refuses to be opened (another
// user's) still counts as running; this one is not writing while it cleans.
bool writer_is_gone(std::uint64_t pid) {
  if (pid == ::GetCurrentProcessId()) return true;
  if (pid == 0 || pid > MAXDWORD) return false;
  HANDLE process =
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  ::CloseHandle(process);
  return ended;
}

// Removes the temporary files of `target` that a writer killed mid-write
// left behind: plain files only, never a directory or a reparse point (a
// link), which are left where they are.
void remove_stale_temp_files(const std::filesystem::path& target) {
  std::filesystem::path pattern = target;
  pattern += L".tmp.*";
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    const std::filesystem::path name(found.cFileName);
    const auto pid = temp_file_writer(path_text(name), target);
    if (!pid || !writer_is_gone(*pid)) continue;
    const std::filesystem::path stale =
        (target.has_parent_path() ? target.parent_path() : std::filesystem::path()) / name;
    ::DeleteFileW(stale.c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}
}  // namespace

Result<void> replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                                     const std::function<Result<void>()>& before_rename) {
  remove_stale_temp_files(target);
  const std::filesystem::path temp = temp_file_for(target, ::GetCurrentProcessId());
  // CREATE_NEW: whatever already has this name, a link included, fails the
  // write instead of being written through.
  HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return os_error("Cannot create", temp);

  auto fail = [&](Error error) -> Result<void> {
    ::DeleteFileW(temp.c_str());
    return error;
  };
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
      Error error = os_error("Cannot write", temp);
      ::CloseHandle(file);
      return fail(std::move(error));
    }
    data += written;
    left -= written;
  }
  if (!::FlushFileBuffers(file)) {
    Error error = os_error("Cannot flush", temp);
    ::CloseHandle(file);
    return fail(std::move(error));
  }
  ::CloseHandle(file);
  if (before_rename) {
    if (auto hooked = before_rename(); !hooked) return fail(hooked.error());
  }
  if (!::MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail(os_error("Cannot replace", target));
  return {};
}

}  // namespace kabuk::window_state
