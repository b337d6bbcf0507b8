// Fuzz target of the hand-over text as the running instance receives it
// from another launch (WM_COPYDATA data, or a frame's text). What it reads
// is valid UTF-8, and written again it reads the same. (A text without "|"
// reads as no arguments, which no launch writes: the program's own path is
// always the first.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "kabuk/base/utf8.h"
#include "kabuk/plugins/single_instance/handover.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kabuk::single_instance;
  const Handover handover = parse_handover_text(std::span(data, size));
  if (!kabuk::utf8::is_well_formed(handover.cwd)) std::abort();
  for (const std::string& arg : handover.args)
    if (!kabuk::utf8::is_well_formed(arg)) std::abort();
  if (handover.args.empty()) return 0;
  const std::string text = build_handover_text(handover.cwd, handover.args);
  const Handover again = parse_handover_text(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (again != handover) std::abort();
  return 0;
}
