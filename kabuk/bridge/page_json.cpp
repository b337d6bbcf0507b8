/*
 * Sorts page JSON text into valid, invalid or too deep with one SAX pass whose handler only counts
 * nesting, and then builds a value from valid text alone. parse_page_json runs that check first,
 * so the building parse never sees text nested past kMaxBridgeJsonDepth or text the grammar
 * rejects.
 */
#include "kabuk/bridge/page_json.h"

#include <cstddef>
#include <exception>

#include "kabuk/bridge/protocol.h"

namespace kabuk::bridge {
namespace {

using json = nlohmann::json;

// Counts the nesting and builds nothing; the parser itself is iterative.
class DepthCheck {
 public:
  bool too_deep() const { return too_deep_; }

  bool start_object(std::size_t) { return enter(); }
  bool start_array(std::size_t) { return enter(); }
  bool end_object() { return leave(); }
  bool end_array() { return leave(); }
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool key(json::string_t&) { return true; }
  // Returning false makes sax_parse give false for a grammar error, which check_page_json reports
  // as invalid.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  bool enter() {
    // Objects and arrays both count. With a limit of 2, for example, [[1]] passes and [[[1]]]
    // stops at the third bracket.
    if (++depth_ <= kMaxBridgeJsonDepth) return true;
    too_deep_ = true;
    // sax_parse then returns false as it would for bad text; the flag is what tells the two cases
    // apart.
    return false;  // stops the pass
  }
  bool leave() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

JsonShape check_page_json(std::string_view text) {
  DepthCheck check;
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &check, json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception&) {
    ok = false;
  }
  // This is tested before ok because a stop for depth also leaves ok false. Text that is malformed
  // only after the over-deep bracket still counts as too deep, since the pass never reaches the
  // fault.
  if (check.too_deep()) return JsonShape::too_deep;
  return ok ? JsonShape::valid : JsonShape::invalid;
}

std::string too_deep_message() {
  return "The bridge request nests arrays and objects deeper than " +
         std::to_string(kMaxBridgeJsonDepth) + " levels.";
}

Result<json> parse_page_json(std::string_view text) {
  switch (check_page_json(text)) {
    case JsonShape::valid:
      break;
    case JsonShape::invalid:
      return make_error("The bridge request's body is not JSON text.");
    case JsonShape::too_deep:
      return make_error(too_deep_message());
  }
  // Within the depth limit: the parser's own recursion-free pass builds it.
  return json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace kabuk::bridge
