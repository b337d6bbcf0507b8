// Fuzz target of the URL parser, as page addresses, Origin headers and
// configured patterns reach it. Input: the text to parse, optionally
// followed by a line end and a base address; without one the text is
// parsed without a base.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kabuk/url/url.h"

namespace {

// A serialised URL parses back to itself: the parser's output is a fixed
// point, or stored and compared addresses would drift.
void check_round_trip(const kabuk::url::Url& url) {
  const std::string href = url.serialize();
  auto again = kabuk::url::parse_url(href);
  if (!again || again->serialize() != href) std::abort();
}

void touch(const kabuk::url::Url& url) {
  (void)url.origin();
  (void)url.host_with_port();
  (void)url.pathname();
  (void)url.search();
  (void)url.hash();
  check_round_trip(url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t end = all.find('\n');
  const std::string_view input = all.substr(0, end);
  if (end == std::string_view::npos) {
    if (auto url = kabuk::url::parse_url(input)) touch(*url);
    return 0;
  }
  auto base = kabuk::url::parse_url(all.substr(end + 1));
  if (!base) return 0;
  touch(*base);
  if (auto url = kabuk::url::parse_url(input, &*base)) touch(*url);
  return 0;
}
