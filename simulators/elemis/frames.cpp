/*
 * Builds and parses the printer's frames. frameCheck computes the check byte, and frame wraps a
 * body in the sequence number, markers, check and delimiters; commandFrame and replyFrame shape
 * the two kinds of body. FrameCollector takes received bytes one at a time through put, keeping
 * the bytes and a running sum between delimiters, and on a closing delimiter close splits out the
 * command fields.
 */
#include "simulators/elemis/frames.h"

namespace dob::sim::elemis {

std::uint8_t frameCheck(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  // The sum wraps modulo 256. For bytes 0x01 and 0x02 the sum is 0x03 and the check 0xFC, so bytes
  // and check together sum to 0xFF.
  for (std::uint8_t byte : bytes) sum = static_cast<std::uint8_t>(sum + byte);
  return static_cast<std::uint8_t>(0xFF - sum);
}

std::uint8_t frameCheck(std::string_view bytes) {
  return frameCheck(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string frame(std::uint8_t sequence, std::string_view body) {
  std::string inner;
  inner.push_back(static_cast<char>(sequence));
  inner.push_back(static_cast<char>(kMarker1));
  inner.push_back(static_cast<char>(kMarker2));
  inner.append(body);
  const char check = static_cast<char>(frameCheck(inner));
  return static_cast<char>(kDelimiter) + inner + check + static_cast<char>(kDelimiter);
}

std::string commandFrame(std::uint8_t sequence, int command, std::string_view data) {
  // Only the last two decimal digits are sent: 7 gives "07", 147 gives "47".
  const char digits[] = {static_cast<char>('0' + command / 10 % 10), static_cast<char>('0' + command % 10)};
  return frame(sequence, std::string(digits, 2) + std::string(data));
}

Reply replyFrame(std::uint8_t sequence, char letter, std::string_view rest) {
  const std::string bytes = frame(sequence, std::string(1, letter) + '0' + std::string(rest));
  Reply reply = Reply::of(bytes);
  // The check is the byte just before the closing delimiter, at size minus 2.
  reply.checkOffset = bytes.size() - 2;
  reply.checkLength = 1;
  return reply;
}

std::optional<ReceivedCommand> FrameCollector::put(std::uint8_t byte) {
  if (!open_) {
    if (byte == kDelimiter) {
      open_ = true;
      // A new opening delimiter clears the overflow flag, bytes and sum left by the previous
      // frame.
      overflow_ = false;
      bytes_.clear();
      sum_ = 0;
    }
    return std::nullopt;
  }
  // A 0xC0 arriving when the sum is 0x3F is kept as the check byte (0x3F + 0xC0 = 0xFF); any other
  // 0xC0 closes the frame.
  if (byte == kDelimiter && sum_ != kSumBeforeDelimiterCheck) {
    if (bytes_.empty()) return std::nullopt;  // the previous delimiter was an end: this one opens
    open_ = false;
    return close();
  }
  // The sum counts every byte, stored or not.
  sum_ = static_cast<std::uint8_t>(sum_ + byte);
  if (bytes_.size() < kMaxFrame) {
    bytes_.push_back(static_cast<char>(byte));
  } else {
    overflow_ = true;
  }
  return std::nullopt;
}

std::optional<ReceivedCommand> FrameCollector::close() {
  // sequence, two markers, two digits, check
  if (overflow_ || bytes_.size() < 6) return std::nullopt;
  if (static_cast<std::uint8_t>(bytes_[1]) != kMarker1 || static_cast<std::uint8_t>(bytes_[2]) != kMarker2) {
    return std::nullopt;
  }
  ReceivedCommand command;
  command.sequence = static_cast<std::uint8_t>(bytes_[0]);
  const char tens = bytes_[3];
  const char ones = bytes_[4];
  const bool digits = tens >= '0' && tens <= '9' && ones >= '0' && ones <= '9';
  // Non-digit characters give -1, which matches no command number.
  command.number = digits ? (tens - '0') * 10 + (ones - '0') : -1;
  // The data runs from after the two digits up to, but not including, the check. A 6-byte frame
  // has empty data.
  command.data = bytes_.substr(5, bytes_.size() - 6);
  // sum_ includes the check byte, so a frame with a right check sums to 0xFF.
  command.goodCheck = sum_ == 0xFF;
  return command;
}

}  // namespace dob::sim::elemis
