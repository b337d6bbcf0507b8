/*
 * Tests the Z85 encoder and the invocation keys made with it. It also tests the JSON.parse
 * expression that quotes a value inside a script, and the rendering of the bootstrap template,
 * both from given parts and as the shell renders it.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "kabuk/bridge/invoke_key.h"
#include "kabuk/bridge/protocol.h"
#include "kabuk/os/os.h"
#include "page_scripts.h"

namespace kabuk::bridge {
namespace {

// The 85 Z85 digits in value order, used to check that every key character belongs to the
// alphabet.
constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Eight bytes give ten characters, since each group of four bytes becomes five digits.
TEST(Z85, EncodesThePublishedTestVector) {
  // https://rfc.zeromq.org/spec/32/
  constexpr std::array<std::uint8_t, 8> kHello = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(kHello), "HelloWorld");
}

// The four zero bytes become five '0' digits, the first digit of the alphabet.
TEST(Z85, CoversTheWholeAlphabetAtTheEdges) {
  constexpr std::array<std::uint8_t, 8> kEdges = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  // 0xFFFFFFFF = 84*85^4 + ... less than 85^5: "%nSc0".
  EXPECT_EQ(z85_encode(kEdges), "00000%nSc0");
}

// Sixteen keys must all be distinct, and each must be 20 alphabet characters, which is 16 bytes at
// five characters per four.
TEST(InvokeKey, IsTwentyZ85CharactersAndNewEachTime) {
  std::set<std::string> keys;
  for (int i = 0; i < 16; ++i) {
    const std::string key = make_invoke_key();
    ASSERT_EQ(key.size(), kInvokeKeyLength);
    for (char c : key) EXPECT_NE(kAlphabet.find(c), std::string_view::npos) << key;
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 16u);
}

// The value is JSON-encoded, then placed inside a single-quoted script string, so every backslash
// and single quote in the JSON text needs one more backslash.
TEST(JsonParseExpression, EscapesBackslashesAndSingleQuotes) {
  EXPECT_EQ(json_parse_expression("windows"), R"(JSON.parse('"windows"'))");
  // JSON gives a\\b and \"; each backslash and the quote gain one more.
  EXPECT_EQ(json_parse_expression(R"(it's a\b "q")"), R"(JSON.parse('"it\'s a\\\\b \\"q\\""'))");
}

// Each value except the encoder is rendered as JSON.parse of its quoted JSON text. The encoder is
// pasted raw.
TEST(RenderBootstrap, ReplacesEachPlaceholderInOrder) {
  const std::string out = render_bootstrap(
      "f=@RAW_PAYLOAD_ENCODER@;o=@JSON_OS_NAME@;c=@JSON_CHANNEL_FETCH_COMMAND@;k=@JSON_INVOKE_KEY@"
      ";",
      "function (x) { return '@JSON_OS_NAME@'; }", "linux", "plugin:__KABUK_CHANNEL__|fetch",
      "0123456789abcdefghij");
  // The encoder goes in verbatim first, so a placeholder inside it is
  // replaced by the later steps like any other text.
  EXPECT_EQ(out,
            "f=function (x) { return 'JSON.parse('\"linux\"')'; };o=JSON.parse('\"linux\"');"
            "c=JSON.parse('\"plugin:__KABUK_CHANNEL__|fetch\"');"
            "k=JSON.parse('\"0123456789abcdefghij\"');");
}

// Skipped when the build embeds no page scripts. Otherwise the rendered script must have no
// placeholder left, must hold the key quoted exactly once, and must contain the OS name expression
// and the encoder verbatim.
TEST(RenderBootstrap, TheShellsScriptHoldsTheKeyBetweenItsQuotesAndNoPlaceholder) {
  if (scripts::kBootstrap.empty()) GTEST_SKIP() << "page scripts not in this build";
  const std::string key = make_invoke_key();
  const std::string script = render_shell_bootstrap(key);
  for (std::string_view placeholder : {"@RAW_PAYLOAD_ENCODER@", "@JSON_OS_NAME@",
                                       "@JSON_CHANNEL_FETCH_COMMAND@", "@JSON_INVOKE_KEY@"}) {
    EXPECT_EQ(script.find(placeholder), std::string::npos) << placeholder;
  }
  const std::string quoted = "JSON.parse('\"" + key + "\"')";
  ASSERT_NE(script.find(quoted), std::string::npos);
  // find and rfind agree only when the key occurs at most once, and the assertion above proves it
  // occurs.
  EXPECT_EQ(script.find(key), script.rfind(key)) << "the key occurs once";
  EXPECT_NE(script.find("JSON.parse('\"" + std::string(os::os_name()) + "\"')"), std::string::npos);
  EXPECT_NE(script.find(scripts::kPayloadEncoder), std::string::npos);
}

}  // namespace
}  // namespace kabuk::bridge
