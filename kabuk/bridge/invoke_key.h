// The per-launch invocation key and the bootstrap script that carries it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kabuk::bridge {

// Z85 (https://rfc.zeromq.org/spec/32/): every 4 bytes, read big-endian,
// become 5 characters. bytes.size() must be a multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> bytes);

// kInvokeKeyBytes bytes of the system's random source in Z85:
// kInvokeKeyLength characters, none of them a quote, a backslash or a blank.
std::string make_invoke_key();

// value as a JavaScript expression: JSON.parse('<value as a JSON string>'),
// with a backslash put before every backslash and single quote of the JSON.
std::string json_parse_expression(std::string_view value);

// Renders the bootstrap template: each placeholder, in this order, replaced
// (every occurrence) by plain text substitution:
//   @RAW_PAYLOAD_ENCODER@        payload_encoder, verbatim
//   @JSON_OS_NAME@               json_parse_expression(os_name)
//   @JSON_CHANNEL_FETCH_COMMAND@ json_parse_expression(channel_fetch_command)
//   @JSON_INVOKE_KEY@            json_parse_expression(invoke_key)
std::string render_bootstrap(std::string_view bootstrap_template, std::string_view payload_encoder,
                             std::string_view os_name, std::string_view channel_fetch_command,
                             std::string_view invoke_key);

// The shell's own bootstrap template rendered with invoke_key, this
// system's name and kChannelFetchCommand.
std::string render_shell_bootstrap(std::string_view invoke_key);

}  // namespace kabuk::bridge
