// Fuzz target of the reader of JSON text from a page (command payloads):
// the depth check and the parse agree with the JSON grammar, and a value
// read within the limit writes and reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kabuk/bridge/page_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kabuk::bridge::JsonShape;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const JsonShape shape = kabuk::bridge::check_page_json(text);
  auto parsed = kabuk::bridge::parse_page_json(text);
  if (parsed.ok() != (shape == JsonShape::valid)) std::abort();
  if (shape == JsonShape::too_deep) return 0;
  // Within the limit the grammar decides, as the plain parser says.
  if ((shape == JsonShape::valid) != nlohmann::json::accept(text)) std::abort();
  if (!parsed.ok()) return 0;
  const std::string written = parsed.value().dump();
  auto again = kabuk::bridge::parse_page_json(written);
  if (!again.ok() || again.value() != parsed.value()) std::abort();
  return 0;
}
