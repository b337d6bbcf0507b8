/*
 * Converts paths to and from UTF-8 text, names and recognises the per-process temporary files that
 * replace_file_atomically writes beside a target, and reads a file whole. temp_file_writer accepts
 * the file names temp_file_for builds, so stale-file cleanup can tell which process wrote an
 * entry.
 */
#include "kabuk/plugins/window_state/file_io.h"

#include <exception>
#include <fstream>
#include <iterator>

namespace kabuk::window_state {

std::string path_text(const std::filesystem::path& path) {
  try {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  } catch (const std::exception&) {
    return "(a path that is not valid text)";
  }
}

Result<std::filesystem::path> path_from_utf8(std::string_view text) {
  try {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
  } catch (const std::exception&) {
    return make_error("The name " + std::string(text) + " is not a valid path.");
  }
}

std::filesystem::path temp_file_for(const std::filesystem::path& target, std::uint64_t pid) {
  std::filesystem::path temp = target;
  // For target "a/s.txt" and pid 42 this gives "a/s.txt.tmp.42".
  temp += ".tmp." + std::to_string(pid);
  return temp;
}

std::optional<std::uint64_t> temp_file_writer(std::string_view name,
                                              const std::filesystem::path& target) {
  const std::string prefix = path_text(target.filename()) + ".tmp.";
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  // Written by std::to_string: decimal digits, no sign, no leading zero.
  if (digits.empty() || digits.size() > 19 || (digits.size() > 1 && digits[0] == '0'))
    return std::nullopt;
  std::uint64_t pid = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return pid;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("The file " + path_text(path) + " cannot be opened.");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end sets eof and fail but not bad, so only a real read error fails here; an empty
  // file gives an empty string.
  if (in.bad()) return make_error("The file " + path_text(path) + " cannot be read.");
  return content;
}

}  // namespace kabuk::window_state
