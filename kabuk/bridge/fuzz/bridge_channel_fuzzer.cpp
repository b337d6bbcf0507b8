// Fuzz target of a message of the web view's message channel, as the gate
// receives it. Input: the web view's address, a line end, then the message
// text that the page posted.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kabuk/bridge/fuzz/gate_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kabuk::bridge::fuzz::GateFixture fixture;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t end = all.find('\n');
  kabuk::runtime::BridgeMessage message;
  message.origin_url = all.substr(0, end);
  if (end != std::string_view::npos) message.body = all.substr(end + 1);
  if (auto call = kabuk::bridge::read_channel_message(message))
    fixture.judge_and_reply(*call, false);
  return 0;
}
