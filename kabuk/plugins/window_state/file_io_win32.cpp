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
}  // namespace

Result<void> replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                                     const std::function<Result<void>()>& before_rename) {
  std::filesystem::path temp = target;
  temp += ".tmp." + std::to_string(::GetCurrentProcessId());
  HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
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
