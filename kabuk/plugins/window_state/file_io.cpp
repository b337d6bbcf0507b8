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

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("The file " + path_text(path) + " cannot be opened.");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return make_error("The file " + path_text(path) + " cannot be read.");
  return content;
}

}  // namespace kabuk::window_state
