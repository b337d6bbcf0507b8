// File-system services of the window-state plug-in: reading a whole file
// and replacing one atomically. The platform parts live in
// file_io_posix.cpp and file_io_win32.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kabuk/base/result.h"

namespace kabuk::window_state {

// A path as UTF-8 text for messages; never fails.
std::string path_text(const std::filesystem::path& path);

// A path from UTF-8 text (the identifier, a file name).
Result<std::filesystem::path> path_from_utf8(std::string_view text);

// The whole content of a file.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Replaces `target` with `content` so that a reader sees either the old file
// or the whole new one: writes a temporary file beside it, flushes it to the
// disk, then renames it over the target. On failure the temporary file is
// removed and the target is left as it was. `before_rename` runs between the
// flush and the rename; a failure it returns is handled like a failed
// rename (tests use it to fail or pause there).
//
// The temporary file is "<target>.tmp.<process id>", created new: anything
// already at that name (a link, a FIFO, another file) fails the write and is
// left alone, never followed. Before it, temporary files of that pattern
// whose writer has ended (a crash mid-write) are removed; only plain files
// of this user are removed, never a link or anything else.
// The temporary file of `target` written by process `pid`.
std::filesystem::path temp_file_for(const std::filesystem::path& target, std::uint64_t pid);

// The process id in a name of the form temp_file_for(target, pid).filename(),
// or nothing for any other name.
std::optional<std::uint64_t> temp_file_writer(std::string_view name,
                                              const std::filesystem::path& target);
Result<void> replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                                     const std::function<Result<void>()>& before_rename = {});

}  // namespace kabuk::window_state
