// Fuzz target of a bridge request of the HTTP channel, as the gate receives
// it from the web view. Input: the method, a line end, the address, a line
// end, header lines "Name: value" up to an empty line, then the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kabuk/bridge/fuzz/gate_fixture.h"

namespace {

std::string_view take_line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kabuk::bridge::fuzz::GateFixture fixture;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  kabuk::runtime::BridgeHttpRequest request;
  request.method = take_line(rest);
  request.url = take_line(rest);
  while (!rest.empty()) {
    const std::string_view line = take_line(rest);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  request.body = rest;
  auto reading = kabuk::bridge::read_http_request(request);
  if (const auto* call = std::get_if<kabuk::bridge::BridgeCall>(&reading))
    fixture.judge_and_reply(*call, true);
  return 0;
}
