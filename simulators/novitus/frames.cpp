/*
 * Builds and checks the register's frames: frameReply wraps a text in STX, an end byte and check
 * digits for sending, and FrameCollector takes received bytes one at a time and reports when a
 * frame is complete and whether its check matches. Both sides compute the check with frameCheck
 * and print it with checkDigits, so the collector accepts exactly the frames that frameReply would
 * produce.
 */
#include "simulators/novitus/frames.h"

#include <cstdio>

namespace dob::sim::novitus {

std::uint16_t frameCheck(std::span<const std::uint8_t> bytesAfterStx) {
  std::uint16_t check = 0;
  for (std::size_t position = 0; position < bytesAfterStx.size(); ++position) {
    check ^= static_cast<std::uint16_t>(bytesAfterStx[position] << (position % 9));
  }
  return check;
}

std::uint16_t frameCheck(std::string_view bytesAfterStx) {
  return frameCheck(std::span(reinterpret_cast<const std::uint8_t*>(bytesAfterStx.data()), bytesAfterStx.size()));
}

std::string checkDigits(std::uint16_t check) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(check));
  return digits;
}

Reply frameReply(std::string_view text, bool moreFollow) {
  std::string body(text);
  body.push_back(static_cast<char>(moreFollow ? kEtb : kEtx));
  const std::string frame = static_cast<char>(kStx) + body + checkDigits(frameCheck(body));
  Reply reply;
  reply.bytes.assign(frame.begin(), frame.end());
  // The check digits start right after STX and the body: text "AB" gives body "AB" plus ETX (3
  // bytes), an 8-byte frame, and digits at offset 4.
  reply.checkOffset = 1 + body.size();
  reply.checkLength = 4;
  return reply;
}

void FrameCollector::reset() {
  state_ = State::idle;
  body_.clear();
  digits_.clear();
  overflow_ = false;
}

FrameCollector::Result FrameCollector::put(std::uint8_t byte) {
  switch (state_) {
    case State::idle:
      if (byte != kStx) return Result::notInFrame;
      reset();
      state_ = State::body;
      return Result::collecting;
    case State::body:
      if (byte == kStx) {  // a new start: the frame begins again
        reset();
        state_ = State::body;
        return Result::collecting;
      }
      // Keeps the body to kMaxFrame minus STX and the four digits, which is 251 bytes for 256.
      // Later bytes are read but not stored, so an over-long frame is still consumed through its
      // check digits and then reported bad.
      if (body_.size() + 1 + 4 >= kMaxFrame) {
        overflow_ = true;
      } else {
        body_.push_back(static_cast<char>(byte));
      }
      // Any ETX or ETB byte ends the body, so a frame's text can never contain either byte.
      if (byte == kEtx || byte == kEtb) state_ = State::check;
      return Result::collecting;
    case State::check: {
      digits_.push_back(static_cast<char>(byte));
      if (digits_.size() < 4) return Result::collecting;
      // Digits are compared with upper-case hex, so a check sent in lower case fails.
      const bool good = !overflow_ && body_.size() >= 1 && (body_.back() == static_cast<char>(kEtx) ||
                                                           body_.back() == static_cast<char>(kEtb)) &&
                        digits_ == checkDigits(frameCheck(body_));
      if (good) text_ = body_.substr(0, body_.size() - 1);
      reset();
      return good ? Result::good : Result::bad;
    }
  }
  return Result::notInFrame;
}

}  // namespace dob::sim::novitus
