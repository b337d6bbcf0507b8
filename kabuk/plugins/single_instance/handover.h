// The hand-over between two launches of the same program: the names formed
// from the application identifier, the message tag, the text a second launch
// sends and how the running instance reads it. Both systems share this code;
// the peer is always another launch of this program, so none of it may vary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kabuk::single_instance {

// dwData of the WM_COPYDATA message (and the tag of the Linux frame).
inline constexpr std::uint64_t kSecondInstanceDataTag = 1542;

struct InstanceNames {
  std::string mutex;         // "<identifier>-sim"
  std::string window_class;  // "<identifier>-sic"
  std::string window;        // "<identifier>-siw"
};

InstanceNames instance_names(std::string_view identifier);

// What a second launch hands over.
struct Handover {
  std::vector<std::string> args;
  std::string cwd;
  friend bool operator==(const Handover&, const Handover&) = default;
};

// The hand-over text: cwd, "|", the arguments joined by "|", and a NUL byte
// (included in the result's size). Nothing is escaped.
std::string build_handover_text(std::string_view cwd, const std::vector<std::string>& args);

// Reads the data of a hand-over message: never beyond data.size() bytes, up
// to the first NUL. Data without a NUL is taken whole, so a sender that
// leaves the terminator out still reaches the instance. Invalid UTF-8 becomes
// U+FFFD. The text splits at every "|": the first piece is the working
// directory, each further piece one argument.
Handover parse_handover_text(std::span<const std::uint8_t> data);

// --- The frame a hand-over travels in over a Unix-domain socket: the tag as
// u64 little-endian, the byte count of the text (its NUL included) as u32
// little-endian, then the text. The receiver answers with one byte.

inline constexpr std::size_t kFrameHeaderBytes = 12;
// Larger texts are refused; a command line is far shorter.
inline constexpr std::uint32_t kMaxHandoverBytes = 1u << 20;
inline constexpr std::uint8_t kAnswerHandled = 1;  // TRUE: read (or another tag)
inline constexpr std::uint8_t kAnswerRefused = 0;  // malformed or oversized

std::string frame_handover_message(std::uint64_t tag, std::string_view data);

// Reads one frame incrementally, so a slow peer never blocks the reader.
class FrameReader {
 public:
  enum class Status {
    need_more,  // read at most missing() more bytes, then feed them
    other_tag,  // the header holds another tag: answer TRUE, ignore the rest
    refused,    // a count of 0 or above kMaxHandoverBytes
    complete,   // data() holds the whole text
  };

  // bytes must not be longer than missing().
  Status feed(std::span<const std::uint8_t> bytes);
  Status status() const { return status_; }
  std::size_t missing() const;
  std::span<const std::uint8_t> data() const { return body_; }

 private:
  std::uint8_t header_[kFrameHeaderBytes] = {};
  std::size_t header_filled_ = 0;
  std::uint32_t count_ = 0;
  std::vector<std::uint8_t> body_;
  Status status_ = Status::need_more;
};

}  // namespace kabuk::single_instance
