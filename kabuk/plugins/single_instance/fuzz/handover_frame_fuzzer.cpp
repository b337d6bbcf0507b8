// Fuzz target of the frame in which a hand-over reaches the running
// instance over its Unix-domain socket. Input: one byte that sets the most
// the peer sends at once (1 to 256), then the bytes of the stream. The
// reader never asks for more than the frame lacks, and a complete frame
// holds exactly the text of its header's count.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "kabuk/plugins/single_instance/handover.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kabuk::single_instance;
  if (size == 0) return 0;
  const std::size_t chunk = std::size_t{data[0]} + 1;
  std::span<const std::uint8_t> stream(data + 1, size - 1);
  FrameReader reader;
  std::size_t fed = 0;
  while (reader.status() == FrameReader::Status::need_more && fed < stream.size()) {
    const std::size_t n = std::min({reader.missing(), chunk, stream.size() - fed});
    if (n == 0) std::abort();  // waiting for nothing would stall the peer
    reader.feed(stream.subspan(fed, n));
    fed += n;
  }
  if (reader.status() != FrameReader::Status::complete) return 0;
  const std::span<const std::uint8_t> text = reader.data();
  std::uint32_t count = 0;
  for (int i = 0; i < 4; ++i) count |= std::uint32_t{stream[8 + i]} << (8 * i);
  if (text.size() != count || fed != kFrameHeaderBytes + count) std::abort();
  if (!std::equal(text.begin(), text.end(), stream.begin() + kFrameHeaderBytes)) std::abort();
  (void)parse_handover_text(text);
  // The sender's frame of the same text reads back whole.
  const std::string frame = frame_handover_message(
      kSecondInstanceDataTag, std::string_view(reinterpret_cast<const char*>(text.data()),
                                               text.size()));
  FrameReader again;
  again.feed(std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()));
  if (again.status() != FrameReader::Status::complete ||
      !std::equal(text.begin(), text.end(), again.data().begin(), again.data().end()))
    std::abort();
  return 0;
}
