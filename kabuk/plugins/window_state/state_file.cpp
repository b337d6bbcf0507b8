#include "kabuk/plugins/window_state/state_file.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

namespace kabuk::window_state {

namespace {

using nlohmann::json;

constexpr std::size_t kFieldCount = 10;
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "width",  "height",    "x",       "y",         "prev_x",
    "prev_y", "maximized", "visible", "decorated", "fullscreen"};

// One scalar value as the reader sees it: an integer (any JSON integer that
// fits in 64 signed bits), a boolean, or anything else.
struct Scalar {
  enum class Kind { integer, boolean, other } kind = Kind::other;
  std::int64_t integer = 0;
  bool boolean = false;
};

// Stores a scalar into field `index` when it has the field's type and fits
// in its width.
bool store_field(WindowStateRecord& record, std::size_t index, const Scalar& value) {
  auto in_range = [&](std::int64_t low, std::int64_t high) {
    return value.kind == Scalar::Kind::integer && value.integer >= low && value.integer <= high;
  };
  constexpr std::int64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
  constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
  if (index < 2) {
    if (!in_range(0, kU32Max)) return false;
    (index == 0 ? record.width : record.height) = static_cast<std::uint32_t>(value.integer);
    return true;
  }
  if (index < 6) {
    if (!in_range(kI32Min, kI32Max)) return false;
    std::int32_t* fields[] = {&record.x, &record.y, &record.prev_x, &record.prev_y};
    *fields[index - 2] = static_cast<std::int32_t>(value.integer);
    return true;
  }
  if (value.kind != Scalar::Kind::boolean) return false;
  bool* flags[] = {&record.maximized, &record.visible, &record.decorated, &record.fullscreen};
  *flags[index - 6] = value.boolean;
  return true;
}

// SAX handler that builds the map while the parser reads, and stops the
// parse at the first thing the format does not allow. The parser itself
// guarantees well-formed JSON and that nothing but whitespace follows the
// top-level value, except for the two bytes parse_window_states checks
// first.
class StateFileReader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  WindowStateMap take() { return std::move(states_); }

  bool null() { return scalar({}); }
  bool boolean(bool value) { return scalar({Scalar::Kind::boolean, 0, value}); }
  bool number_integer(number_integer_t value) {
    return scalar({Scalar::Kind::integer, value, false});
  }
  bool number_unsigned(number_unsigned_t value) {
    // Too large for any field; still a valid value for an unknown member.
    if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
      return scalar({});
    return scalar({Scalar::Kind::integer, static_cast<std::int64_t>(value), false});
  }
  // Fractions and exponents ("1.0", "1e2") are not integers.
  bool number_float(number_float_t, const string_t&) { return scalar({}); }
  bool string(string_t&) { return scalar({}); }
  bool binary(binary_t&) { return scalar({}); }

  bool start_object(std::size_t) { return open(Container::object); }
  bool start_array(std::size_t) { return open(Container::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    if (skip_depth_ > 0) return true;
    if (where_ == Where::top) {
      // A label given twice: which record is meant is unclear, so the file
      // is not used at all.
      if (states_.contains(name)) return false;
      label_ = name;
      return true;
    }
    // where_ == Where::record_object
    field_ = kFieldCount;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (kFieldNames[i] == name) field_ = i;
    }
    if (field_ < kFieldCount && seen_[field_]) return false;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  enum class Where { before, top, record_object, record_array, after };
  enum class Container { object, array };

  bool scalar(const Scalar& value) {
    if (skip_depth_ > 0) return true;
    switch (where_) {
      case Where::before:  // the file is not an object
      case Where::top:     // a record that is neither object nor array
      case Where::after:
        return false;
      case Where::record_object:
        if (field_ == kFieldCount) return true;  // an unknown member, skipped
        if (!store_field(record_, field_, value)) return false;
        seen_[field_] = true;
        return true;
      case Where::record_array:
        if (index_ == kFieldCount || !store_field(record_, index_, value)) return false;
        ++index_;
        return true;
    }
    return false;
  }

  bool open(Container container) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    switch (where_) {
      case Where::before:
        if (container != Container::object) return false;
        where_ = Where::top;
        return true;
      case Where::top:
        record_ = WindowStateRecord{};
        seen_.reset();
        index_ = 0;
        where_ = container == Container::object ? Where::record_object : Where::record_array;
        return true;
      case Where::record_object:
        if (field_ != kFieldCount) return false;  // a known field holding a container
        skip_depth_ = 1;
        return true;
      case Where::record_array:  // the ten values are scalars
      case Where::after:
        return false;
    }
    return false;
  }

  bool close() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    switch (where_) {
      case Where::top:
        where_ = Where::after;
        return true;
      case Where::record_object:
        if (!seen_.all()) return false;
        break;
      case Where::record_array:
        if (index_ != kFieldCount) return false;
        break;
      case Where::before:
      case Where::after:
        return false;
    }
    states_.emplace(std::move(label_), record_);
    where_ = Where::top;
    return true;
  }

  WindowStateMap states_;
  Where where_ = Where::before;
  std::string label_;
  WindowStateRecord record_;
  std::bitset<kFieldCount> seen_;
  std::size_t field_ = kFieldCount;  // the field of the current member, or kFieldCount
  std::size_t index_ = 0;            // next field of an array record
  std::size_t skip_depth_ = 0;       // depth inside a skipped unknown member
};

// One field line of a record: four spaces, the quoted name, ": ", the value.
void append_member(std::string& out, std::string_view name, std::string_view value, bool last) {
  out.append("    \"");
  out.append(name);
  out.append("\": ");
  out.append(value);
  if (!last) out.push_back(',');
  out.push_back('\n');
}

}  // namespace

Result<WindowStateMap> parse_window_states(std::string_view text) {
  // The parser takes a NUL byte for the end of the input, so a valid object
  // followed by a NUL and anything at all would read as the whole file, and
  // it skips a leading UTF-8 byte-order mark. Neither is JSON whitespace. A
  // NUL is never valid anywhere in JSON text (inside a string it would have
  // to be escaped), so refusing every NUL refuses exactly these files.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.find('\0') != std::string_view::npos || text.starts_with(kByteOrderMark))
    return make_error("The window-state file holds bytes that are not JSON around its object.");
  StateFileReader reader;
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return make_error("The window-state file is not a valid map of window records.");
  return reader.take();
}

Result<std::string> format_window_states(const WindowStateMap& states) {
  if (states.empty()) return std::string("{}");
  std::string out = "{\n";
  bool first_label = true;
  for (const auto& [label, record] : states) {
    if (!first_label) out.append(",\n");
    first_label = false;
    std::string name;
    try {
      name = json(label).dump();  // standard escapes; throws on invalid UTF-8
    } catch (const std::exception&) {
      return make_error("A window label is not valid UTF-8 text.");
    }
    out.append("  ");
    out.append(name);
    out.append(": {\n");
    const std::array<std::string, kFieldCount> values = {std::to_string(record.width),
                                                         std::to_string(record.height),
                                                         std::to_string(record.x),
                                                         std::to_string(record.y),
                                                         std::to_string(record.prev_x),
                                                         std::to_string(record.prev_y),
                                                         record.maximized ? "true" : "false",
                                                         record.visible ? "true" : "false",
                                                         record.decorated ? "true" : "false",
                                                         record.fullscreen ? "true" : "false"};
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      append_member(out, kFieldNames[i], values[i], i + 1 == kFieldCount);
    }
    out.append("  }");
  }
  out += "\n}";
  return out;
}

}  // namespace kabuk::window_state
