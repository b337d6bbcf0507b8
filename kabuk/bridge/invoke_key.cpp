/*
 * Makes the per-launch invocation key and renders the bootstrap script that carries it.
 * make_invoke_key fills kInvokeKeyBytes random bytes and writes them in Z85. render_bootstrap then
 * fills the template's placeholders in a fixed order. Each value that must become JavaScript text,
 * the key among them, goes through json_parse_expression so that it lands inside a single-quoted
 * literal.
 */
#include "kabuk/bridge/invoke_key.h"

#include <array>

#include <nlohmann/json.hpp>

#include "kabuk/bridge/protocol.h"
#include "kabuk/os/os.h"
#include "page_scripts.h"

namespace kabuk::bridge {
namespace {

// https://rfc.zeromq.org/spec/32/: digits, letters and 23 punctuation
// characters; no quote of either kind, no backslash, no blank.
constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kZ85Alphabet.size() == 85);

// The search resumes just past the inserted value, so a value that itself contains the placeholder
// is not replaced again and the loop ends.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

std::string z85_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // This is the exact length for whole groups; for example, 8 bytes give 10 characters.
  out.reserve(bytes.size() / 4 * 5);
  // Only whole groups of 4 are read, so a tail of 1 to 3 bytes adds nothing to the output.
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    // Each group of 4 bytes is a big-endian 32-bit number u, written as the
    // characters of u / 85^4, (u / 85^3) % 85, ..., u % 85.
    std::uint32_t u = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                      (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Digits are filled from the last one backward; for example, u = 85 gives the remainders 0, 1,
    // 0, 0, 0 and so the text "00010".
    for (int k = 4; k >= 0; --k) {
      group[k] = kZ85Alphabet[u % 85];
      u /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::string make_invoke_key() {
  std::array<std::uint8_t, kInvokeKeyBytes> bytes{};
  os::fill_random(bytes);
  return z85_encode(bytes);
}

std::string json_parse_expression(std::string_view value) {
  // The replace handler puts U+FFFD for invalid UTF-8 instead of throwing; non-ASCII stays as raw
  // UTF-8.
  const std::string json = nlohmann::json(std::string(value))
                               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out = "JSON.parse('";
  for (char c : json) {
    // For example, a"b becomes the JSON text "a\"b" and then the literal '"a\\"b"', which
    // JavaScript reads back as "a\"b" for JSON.parse to turn into a"b.
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += "')";
  return out;
}

std::string render_bootstrap(std::string_view bootstrap_template, std::string_view payload_encoder,
                             std::string_view os_name, std::string_view channel_fetch_command,
                             std::string_view invoke_key) {
  std::string text(bootstrap_template);
  // The order counts: text put in here is still searched by the three substitutions that follow.
  replace_all(text, "@RAW_PAYLOAD_ENCODER@", payload_encoder);
  replace_all(text, "@JSON_OS_NAME@", json_parse_expression(os_name));
  replace_all(text, "@JSON_CHANNEL_FETCH_COMMAND@", json_parse_expression(channel_fetch_command));
  replace_all(text, "@JSON_INVOKE_KEY@", json_parse_expression(invoke_key));
  return text;
}

std::string render_shell_bootstrap(std::string_view invoke_key) {
  return render_bootstrap(scripts::kBootstrap, scripts::kPayloadEncoder, os::os_name(),
                          kChannelFetchCommand, invoke_key);
}

}  // namespace kabuk::bridge
