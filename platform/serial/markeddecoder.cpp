/*
 * Turns the terminal's escaped input into plain bytes queued for take, counting the bytes marked
 * as bad. The escape state survives between feeds, so a 0xFF 0x00 pair split across reads
 * completes on the next call.
 */
#include "platform/serial/markeddecoder.h"

namespace dob::serial {

void MarkedInputDecoder::feed(std::span<const std::uint8_t> raw) {
  if (!marking_) {
    decoded_.insert(decoded_.end(), raw.begin(), raw.end());
    return;
  }
  for (std::uint8_t byte : raw) {
    switch (escape_) {
      case Escape::none:
        if (byte == 0xFF) {
          escape_ = Escape::sawFF;
        } else {
          decoded_.push_back(byte);
        }
        break;
      case Escape::sawFF:
        if (byte == 0x00) {
          escape_ = Escape::sawFF00;
        } else {
          // 0xFF 0xFF is a good 0xFF; anything else after 0xFF cannot come from the terminal, keep both.
          if (byte != 0xFF) {
            decoded_.push_back(0xFF);
          }
          decoded_.push_back(byte);
          escape_ = Escape::none;
        }
        break;
      case Escape::sawFF00:
        decoded_.push_back(byte);
        // The byte after 0xFF 0x00 is kept as received; only the count records that it was bad.
        ++marked_;
        escape_ = Escape::none;
        break;
    }
  }
}

std::uint8_t MarkedInputDecoder::take() {
  // Precondition: hasByte; front of an empty deque is undefined.
  std::uint8_t byte = decoded_.front();
  decoded_.pop_front();
  return byte;
}

std::size_t MarkedInputDecoder::takeMarkedCount() {
  std::size_t count = marked_;
  marked_ = 0;
  return count;
}

void MarkedInputDecoder::clear() {
  decoded_.clear();
  escape_ = Escape::none;
}

}  // namespace dob::serial
