// The window-state record and the ".window-state.json" format: reading a
// whole file into a map of records and writing the map back byte for byte
// in the fixed layout.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "kabuk/base/result.h"

namespace kabuk::window_state {

// The saved state of one window. Sizes are inner (client-area) sizes and
// positions outer positions, both in physical pixels. The field order is
// the order in the file.
struct WindowStateRecord {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;  // the x before the last recorded move
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  friend bool operator==(const WindowStateRecord&, const WindowStateRecord&) = default;
};

// A record equal to this one in every field counts as no record.
inline constexpr WindowStateRecord kDefaultWindowStateRecord{};

// Records by window label (the key the label mapper gives). Labels are
// written in byte order.
using WindowStateMap = std::map<std::string, WindowStateRecord, std::less<>>;

// Parses a whole state file: one JSON object, nothing but whitespace after
// it, each member a record given either as an object with all ten fields
// exactly once (any order; unknown members are skipped) or as an array of
// exactly the ten values in field order. Numbers must be JSON integers
// (no fraction, no exponent) within the field's width; "-0" is 0. A label
// that occurs twice makes the file unusable, like a repeated field. Only
// JSON's whitespace (space, tab, LF, CR) may stand around the object: any
// other byte there, a NUL or a byte-order mark among them, makes the whole
// file unusable.
Result<WindowStateMap> parse_window_states(std::string_view text);

// Writes the map in the file's layout: two-space indentation, ": " between
// name and value, LF line ends, no final line end, "{}" when empty. Fails
// only for a label that is not valid UTF-8.
Result<std::string> format_window_states(const WindowStateMap& states);

}  // namespace kabuk::window_state
