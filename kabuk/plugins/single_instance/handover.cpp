/*
 * Builds the text that another launch hands to the running instance, reads it back, and frames it
 * for the socket. build_handover_text joins the working directory and the arguments with "|" and
 * ends with a NUL; parse_handover_text stops at the first NUL, makes the text well-formed UTF-8
 * and splits it again. frame_handover_message puts an 8-byte tag and a 4-byte count, both
 * little-endian, before the text. FrameReader takes such a frame in pieces of any size, and
 * missing() tells how many bytes it still lacks.
 */
#include "kabuk/plugins/single_instance/handover.h"

#include "kabuk/base/utf8.h"

#include <algorithm>
#include <cstring>

namespace kabuk::single_instance {

InstanceNames instance_names(std::string_view identifier) {
  const std::string id(identifier);
  return InstanceNames{id + "-sim", id + "-sic", id + "-siw"};
}

// Example: cwd "/a" with args {"p", "x"} gives "/a|p|x" and a NUL.
std::string build_handover_text(std::string_view cwd, const std::vector<std::string>& args) {
  std::string text(cwd);
  text += '|';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += '|';
    text += args[i];
  }
  text += '\0';
  return text;
}

Handover parse_handover_text(std::span<const std::uint8_t> data) {
  const auto nul = std::find(data.begin(), data.end(), std::uint8_t{0});
  const std::string text = utf8::make_well_formed(std::string_view(
      reinterpret_cast<const char*>(data.data()), static_cast<std::size_t>(nul - data.begin())));
  Handover handover;
  std::size_t start = 0;
  // Without any "|" the whole text is cwd and args stays empty; "/a|p|" gives cwd "/a" and args
  // {"p", ""}.
  std::size_t bar = text.find('|');
  handover.cwd = text.substr(0, bar);
  while (bar != std::string::npos) {
    start = bar + 1;
    bar = text.find('|', start);
    handover.args.push_back(text.substr(start, bar == std::string::npos ? bar : bar - start));
  }
  return handover;
}

std::string frame_handover_message(std::uint64_t tag, std::string_view data) {
  std::string frame(kFrameHeaderBytes, '\0');
  const auto count = static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 8; ++i) frame[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) frame[8 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  frame += data;
  return frame;
}

// Zero once the frame is complete, refused or has another tag; before that, what the header lacks,
// then what the body lacks.
std::size_t FrameReader::missing() const {
  if (status_ != Status::need_more) return 0;
  if (header_filled_ < kFrameHeaderBytes) return kFrameHeaderBytes - header_filled_;
  return count_ - body_.size();
}

FrameReader::Status FrameReader::feed(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty() && status_ == Status::need_more) {
    if (header_filled_ < kFrameHeaderBytes) {
      const std::size_t n = std::min(bytes.size(), kFrameHeaderBytes - header_filled_);
      std::memcpy(header_ + header_filled_, bytes.data(), n);
      header_filled_ += n;
      bytes = bytes.subspan(n);
      if (header_filled_ < kFrameHeaderBytes) break;
      std::uint64_t tag = 0;
      // Byte 7 and byte 11 are the most significant, matching what frame_handover_message writes.
      for (int i = 7; i >= 0; --i) tag = (tag << 8) | header_[i];
      for (int i = 11; i >= 8; --i) count_ = (count_ << 8) | header_[i];
      if (tag != kSecondInstanceDataTag) {
        status_ = Status::other_tag;
      } else if (count_ == 0 || count_ > kMaxHandoverBytes) {
        status_ = Status::refused;
      } else {
        body_.reserve(count_);
      }
      continue;
    }
    // Takes only what the body lacks, so bytes past the frame's end are left unread.
    const std::size_t n = std::min<std::size_t>(bytes.size(), count_ - body_.size());
    body_.insert(body_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
    if (body_.size() == count_) status_ = Status::complete;
  }
  return status_;
}

}  // namespace kabuk::single_instance
