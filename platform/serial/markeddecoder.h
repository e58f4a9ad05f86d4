// Decodes the terminal's marked input: with parity marking on, a byte received with a parity or framing
// error (or a break, read as 0x00) arrives as 0xFF 0x00 byte, and a good 0xFF arrives as 0xFF 0xFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

namespace dob::serial {

class MarkedInputDecoder {
 public:
  // Raw bytes as read from the device; an escape split between two calls is completed by the next one.
  void feed(std::span<const std::uint8_t> raw);

  bool hasByte() const { return !decoded_.empty(); }
  std::size_t size() const { return decoded_.size(); }
  std::uint8_t take();

  // How many bytes arrived marked as bad since the last call; the call clears the count.
  std::size_t takeMarkedCount();

  void clear();

  // Without marking (a terminal set up by someone else), bytes pass as they come.
  void setMarking(bool marking) { marking_ = marking; }

 private:
  enum class Escape { none, sawFF, sawFF00 };
  std::deque<std::uint8_t> decoded_;
  Escape escape_ = Escape::none;
  std::size_t marked_ = 0;
  bool marking_ = true;
};

}  // namespace dob::serial
