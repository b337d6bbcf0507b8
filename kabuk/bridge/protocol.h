// Names and values the page scripts and the shell agree on for the bridge.
// The page scripts (scripts/*.js) spell the same texts; keep both in step.
#pragma once

#include <cstddef>
#include <string_view>

namespace kabuk::bridge {

// The custom scheme of the bridge endpoint and its pseudo-host.
inline constexpr std::string_view kBridgeScheme = "ipc";
inline constexpr std::string_view kBridgeEndpointHost = "ipc.localhost";

// Request headers besides "Content-Type".
inline constexpr std::string_view kCallbackHeader = "Kabuk-Callback";
inline constexpr std::string_view kErrorHeader = "Kabuk-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Kabuk-Invoke-Key";
// Reply header: "ok" or "error".
inline constexpr std::string_view kResponseHeader = "Kabuk-Response";

// The shell's channel-data fetch command, exempt from the grant check.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__KABUK_CHANNEL__|fetch";

// Prefix of plug-in command keys: "plugin:<name>|<command>".
inline constexpr std::string_view kPluginPrefix = "plugin:";

// Page globals: the bridge object the injected scripts share, and the
// page's global API object.
inline constexpr std::string_view kBridgeObject = "__KABUK_INTERNALS__";
inline constexpr std::string_view kGlobalApiObject = "__KABUK__";

// The attribute that marks a drag region in a page.
inline constexpr std::string_view kDragRegionAttribute = "data-kabuk-drag-region";

// The largest request body or channel message the bridge takes, on both
// systems. A larger one is refused once its invocation key has passed (and
// dropped when the key is wrong); its bytes are let go as they arrive.
inline constexpr std::size_t kMaxBridgeMessageBytes = std::size_t{64} << 20;

// The deepest nesting of arrays and objects that JSON from a page may have.
// Deeper input is refused with an error reply (or dropped on a wrong key):
// copying, comparing or writing out such a value recurses once per level.
inline constexpr std::size_t kMaxBridgeJsonDepth = 128;

// The invocation key: 16 random bytes written in Z85.
inline constexpr std::size_t kInvokeKeyBytes = 16;
inline constexpr std::size_t kInvokeKeyLength = 20;

}  // namespace kabuk::bridge
