// Fuzz target of label globs, as the capability files of the application
// give them. Input lines: the glob, then labels to match against it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kabuk/glob/glob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::size_t end = rest.find('\n');
  auto glob = kabuk::glob::compile_glob(rest.substr(0, end));
  if (!glob) return 0;
  if (glob->source() != rest.substr(0, end)) std::abort();
  while (end != std::string_view::npos) {
    rest.remove_prefix(rest.find('\n') + 1);
    const std::size_t next = rest.find('\n');
    (void)glob->matches(rest.substr(0, next));
    if (next == std::string_view::npos) break;
  }
  return 0;
}
