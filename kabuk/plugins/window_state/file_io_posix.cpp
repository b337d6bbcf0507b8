#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "kabuk/plugins/window_state/file_io.h"

namespace kabuk::window_state {

namespace {
// Reads errno before the message is built, since building it may change errno.
Error os_error(std::string_view action, const std::filesystem::path& path) {
  const int code = errno;
  return make_error(std::string(action) + " " + path_text(path) + ": " + std::strerror(code) + ".");
}

// Whether process `pid` has ended: there is no such process, or only its
// zombie is left (Linux: state Z or X in /proc/<pid>/stat). A process of
// another user still counts as running (EPERM). This process is not writing
// while it cleans, so its own id counts as ended.
bool writer_is_gone(std::uint64_t pid) {
  if (pid == static_cast<std::uint64_t>(::getpid())) return true;
  if (pid == 0 || pid > static_cast<std::uint64_t>(INT32_MAX)) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // "<pid> (<name>) <state> ...": the name may hold blanks and parentheses.
  const std::size_t end = line.rfind(')');
  if (end == std::string::npos || end + 2 >= line.size()) return false;
  return line[end + 2] == 'Z' || line[end + 2] == 'X';
}

// Removes the temporary files of `target` that a writer killed mid-write
// left behind. Only plain files of this user are removed, looked at and
// removed through the folder's descriptor without following any link.
void remove_stale_temp_files(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  DIR* listing = ::fdopendir(dir);
  if (listing == nullptr) {
    ::close(dir);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const auto pid = temp_file_writer(entry->d_name, target);
    if (!pid || !writer_is_gone(*pid)) continue;
    struct stat st {};
    if (::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    ::unlinkat(dir, entry->d_name, 0);
  }
  ::closedir(listing);  // closes dir
}
}  // namespace

Result<void> replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                                     const std::function<Result<void>()>& before_rename) {
  remove_stale_temp_files(target);
  // One writer per process at a time; the process id keeps two processes
  // from sharing a temporary name.
  const std::filesystem::path temp = temp_file_for(target, static_cast<std::uint64_t>(::getpid()));
  const int fd =
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return os_error("Cannot create", temp);

  auto fail = [&](Error error) -> Result<void> {
    ::unlink(temp.c_str());
    return error;
  };
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Error error = os_error("Cannot write", temp);
      ::close(fd);
      return fail(std::move(error));
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    Error error = os_error("Cannot flush", temp);
    ::close(fd);
    return fail(std::move(error));
  }
  if (::close(fd) != 0) return fail(os_error("Cannot close", temp));
  if (before_rename) {
    if (auto hooked = before_rename(); !hooked) return fail(hooked.error());
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(os_error("Cannot replace", target));
  // Make the rename itself durable. The new file is already in place, so a
  // failure here changes nothing the caller could act on.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace kabuk::window_state
