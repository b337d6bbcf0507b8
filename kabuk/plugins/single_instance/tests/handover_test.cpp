/*
 * Unit tests for the hand-over wire format. They cover the suffixes of instance_names, the
 * bar-separated, NUL-ended text that a later launch sends, lossy UTF-8 repair, and the
 * little-endian frame that FrameReader takes in piece by piece. Each table row is checked on its
 * own, and the failure message names the input.
 */
#include "kabuk/plugins/single_instance/handover.h"

#include "kabuk/base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kabuk::single_instance {
namespace {

// Views the characters as bytes without copying, so the string must outlive the span.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using namespace std::string_literals;

TEST(InstanceNames, SuffixesTheIdentifier) {
  const InstanceNames names = instance_names("com.pravelunde.lustrane.desktop");
  EXPECT_EQ(names.mutex, "com.pravelunde.lustrane.desktop-sim");
  EXPECT_EQ(names.window_class, "com.pravelunde.lustrane.desktop-sic");
  EXPECT_EQ(names.window, "com.pravelunde.lustrane.desktop-siw");
}

TEST(HandoverText, Building) {
  struct Case {
    std::string cwd;
    std::vector<std::string> args;
    std::string text;
  };
  // The text is the cwd, a bar, the arguments joined by bars, and a NUL. For example, {"/d", {"Q",
  // ""}} gives "/d|Q|" plus NUL, and {"/d", {}} gives "/d|" plus NUL.
  const Case cases[] = {
      // No arguments of its own: the program alone.
      {"/home/u", {"/opt/q/Quensoly"}, "/home/u|/opt/q/Quensoly\0"s},
      {"C:\\Users\\u", {"Q.exe", "a b", "c"}, "C:\\Users\\u|Q.exe|a b|c\0"s},
      // An unreadable directory: the text begins with the bar.
      {"", {"Q"}, "|Q\0"s},
      // Nothing is escaped.
      {"/d", {"Q", "x|y"}, "/d|Q|x|y\0"s},
      {"/d", {"Q", ""}, "/d|Q|\0"s},
      {"/d", {}, "/d|\0"s},
  };
  for (const Case& c : cases) {
    const std::string text = build_handover_text(c.cwd, c.args);
    EXPECT_EQ(text, c.text);
    // The NUL is a real character of the returned string, so text.size() already counts it.
    EXPECT_EQ(text.back(), '\0') << "the byte count includes the NUL";
  }
}

TEST(HandoverText, Parsing) {
  struct Case {
    std::string data;  // exactly the cbData bytes
    Handover expected;
  };
  // Parsing keeps the bytes up to the first NUL and splits on every bar; the first piece is the
  // cwd. Built and parsed texts are not symmetric: "/d|" plus NUL, built from no arguments, parses
  // back as one empty argument.
  const Case cases[] = {
      {"/home/u|/opt/q/Quensoly\0"s, {{"/opt/q/Quensoly"}, "/home/u"}},
      // An argument holding a bar arrives as two.
      {"/d|Q|x|y\0"s, {{"Q", "x", "y"}, "/d"}},
      {"|Q\0"s, {{"Q"}, ""}},
      // No bar: a directory and no arguments.
      {"/only\0"s, {{}, "/only"}},
      {"\0"s, {{}, ""}},
      {""s, {{}, ""}},
      {"/d|\0"s, {{""}, "/d"}},
      {"||\0"s, {{"", ""}, ""}},
      // Only up to the first NUL.
      {"/d|Q\0/x|y\0"s, {{"Q"}, "/d"}},
      // No NUL within the count: all of it is the text.
      {"/d|Q"s, {{"Q"}, "/d"}},
      // Invalid UTF-8 becomes U+FFFD; the bars around it still split.
      {"/d\xFF|Q\xC3\0"s, {{"Q\xEF\xBF\xBD"}, "/d\xEF\xBF\xBD"}},
      {"\xE2\x82\xAC|\xF0\x9F\x98\x80\0"s, {{"\xF0\x9F\x98\x80"}, "\xE2\x82\xAC"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_handover_text(bytes(c.data)), c.expected) << "data: " << c.data;
  }
}

TEST(HandoverText, RoundTrip) {
  const std::vector<std::string> args = {"/usr/bin/q", "--x", "\xC3\xA9t\xC3\xA9"};
  const std::string text = build_handover_text("/tmp/\xE2\x82\xAC", args);
  // A round trip is exact only for a non-empty argument list with no bar in any argument, as here.
  EXPECT_EQ(parse_handover_text(bytes(text)), (Handover{args, "/tmp/\xE2\x82\xAC"}));
}

// https://encoding.spec.whatwg.org/#utf-8-decoder: each maximal subpart of an
// ill-formed sequence becomes one U+FFFD.
TEST(DecodeUtf8Lossy, ReplacesMaximalSubparts) {
  // The UTF-8 encoding of U+FFFD, the replacement character.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\x80", r},
      {"\xC0\xAF", r + r},                  // overlong: C0 is never valid
      {"\xE0\x80\xAF", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xE2\x82", r},                      // truncated at the end
      {"\xE2\x82"
       "a",
       r + "a"},  // truncated before ASCII
      {"\xF0\x9F\x98", r},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFE"
       "b",
       "a" + r + "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8::make_well_formed(c.in), c.out) << c.in;
}

// Eight tag bytes, then four count bytes, each least significant byte first. For example, a count
// of 5 gives 05 00 00 00.
std::string header(std::uint64_t tag, std::uint32_t count) {
  std::string h;
  for (int i = 0; i < 8; ++i) h += static_cast<char>(tag >> (8 * i));
  for (int i = 0; i < 4; ++i) h += static_cast<char>(count >> (8 * i));
  return h;
}

TEST(Frame, LayoutIsLittleEndian) {
  const std::string frame = frame_handover_message(kSecondInstanceDataTag, "/d|Q\0"s);
  // The count 5 is the length of "/d|Q" plus its NUL, and the payload follows the twelve header
  // bytes directly.
  EXPECT_EQ(frame, "\x06\x06\0\0\0\0\0\0\x05\0\0\0/d|Q\0"s);
}

TEST(FrameReader, ReadsAFrameByteByByte) {
  const std::string frame = frame_handover_message(kSecondInstanceDataTag, "/d|Q\0"s);
  FrameReader reader;
  // Before each single byte, the reader must still report need_more and want at least one byte.
  // After the last byte it must be complete.
  for (std::size_t i = 0; i < frame.size(); ++i) {
    ASSERT_EQ(reader.status(), FrameReader::Status::need_more);
    ASSERT_GE(reader.missing(), 1u);
    reader.feed(bytes(std::string_view(frame).substr(i, 1)));
  }
  ASSERT_EQ(reader.status(), FrameReader::Status::complete);
  EXPECT_EQ(reader.missing(), 0u);
  EXPECT_EQ(parse_handover_text(reader.data()), (Handover{{"Q"}, "/d"}));
}

// missing() counts down exactly what is left of the header and then the payload, so a caller that
// reads only that much never takes bytes from the next frame.
TEST(FrameReader, AsksForNoMoreThanTheFrame) {
  FrameReader reader;
  EXPECT_EQ(reader.missing(), kFrameHeaderBytes);
  reader.feed(bytes(header(kSecondInstanceDataTag, 3)));
  EXPECT_EQ(reader.missing(), 3u);
  reader.feed(bytes("ab"));
  EXPECT_EQ(reader.missing(), 1u);
  EXPECT_EQ(reader.feed(bytes("c")), FrameReader::Status::complete);
}

TEST(FrameReader, OutcomesOfTheHeader) {
  struct Case {
    std::uint64_t tag;
    std::uint32_t count;
    FrameReader::Status status;
  };
  // A count is accepted from 1 to kMaxHandoverBytes; zero and anything larger are refused. A
  // foreign tag gives other_tag whatever its count.
  const Case cases[] = {
      {kSecondInstanceDataTag, 1, FrameReader::Status::need_more},
      {kSecondInstanceDataTag, kMaxHandoverBytes, FrameReader::Status::need_more},
      {kSecondInstanceDataTag, kMaxHandoverBytes + 1, FrameReader::Status::refused},
      {kSecondInstanceDataTag, 0xFFFFFFFF, FrameReader::Status::refused},
      {kSecondInstanceDataTag, 0, FrameReader::Status::refused},
      // Another tag is ignored before its count is looked at.
      {1543, 5, FrameReader::Status::other_tag},
      {0x0606ull << 32, 5, FrameReader::Status::other_tag},
      {7, 0xFFFFFFFF, FrameReader::Status::other_tag},
  };
  for (const Case& c : cases) {
    FrameReader reader;
    EXPECT_EQ(reader.feed(bytes(header(c.tag, c.count))), c.status) << c.tag << " " << c.count;
    // Every final status leaves missing() at zero, so the reader asks for nothing more.
    if (c.status != FrameReader::Status::need_more) {
      EXPECT_EQ(reader.missing(), 0u);
    }
  }
}

}  // namespace
}  // namespace kabuk::single_instance
