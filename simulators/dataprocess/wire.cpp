/*
 * Builds and reads the frames the simulated devices exchange with a computer. frame and frameReply
 * wrap a body in a two-digit sequence number and the check digits from checkDigits. FrameCollector
 * gathers incoming bytes one at a time into Requests and judges each one's check. The small field
 * helpers turn digit texts into numbers and back for the devices' record formats.
 */
#include "simulators/dataprocess/wire.h"

#include <algorithm>
#include <cstdio>

namespace dob::sim::dataprocess {

bool allDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::int64_t numberOf(const std::string& digits) {
  std::int64_t value = 0;
  // Takes every character as a digit without checking it, so allDigits is the test to run first;
  // "0450" gives 450.
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

std::string digitsOf(std::int64_t value, int width) {
  char text[32];
  // Pads with zeros up to width but never cuts a wider value: digitsOf(21, 7) is "0000021" and
  // digitsOf(12345, 3) is "12345".
  std::snprintf(text, sizeof text, "%0*lld", width, static_cast<long long>(value));
  return text;
}

std::string withoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string checkDigits(std::string_view covered) {
  std::uint16_t sum = 0;
  // The sum wraps at 65536 before the modulo is taken. For "05V01730" the sum is 438, which gives
  // "38".
  for (char c : covered) sum = static_cast<std::uint16_t>(sum + static_cast<unsigned char>(c));
  const unsigned check = sum % 100u;
  return {static_cast<char>('0' + check / 10), static_cast<char>('0' + check % 10)};
}

std::string frame(unsigned sequence, std::string_view body) {
  // Only the last two decimal digits of sequence are sent, so 105 goes out as "05".
  const std::string covered = std::string{static_cast<char>('0' + sequence / 10 % 10),
                                          static_cast<char>('0' + sequence % 10)} +
                              std::string(body);
  return static_cast<char>(kStx) + covered + checkDigits(covered) + static_cast<char>(kEtx);
}

Reply frameReply(unsigned sequence, std::string_view body, bool checkCountsStx) {
  std::string bytes = frame(sequence, body);
  // Counting the STX adds 2 to the sum, so "05V01730" gets "40" instead of "38".
  if (checkCountsStx) bytes.replace(bytes.size() - 3, 2, checkDigits(bytes.substr(0, bytes.size() - 3)));
  Reply reply;
  reply.bytes.assign(bytes.begin(), bytes.end());
  // The check digits sit just before the ETX, three bytes from the end.
  reply.checkOffset = bytes.size() - 3;
  reply.checkLength = 2;
  return reply;
}

std::optional<Request> FrameCollector::add(std::uint8_t byte) {
  if (byte == kStx) {  // a frame starts over at every STX
    collecting_ = true;
    frame_.clear();
    return std::nullopt;
  }
  if (!collecting_) return std::nullopt;
  if (byte != kEtx) {
    frame_.push_back(static_cast<char>(byte));
    // Once a frame grows past kMaxFrame, collection stops. The rest of that frame and its ETX are
    // then dropped until the next STX.
    if (frame_.size() > kMaxFrame) collecting_ = false;
    return std::nullopt;
  }
  collecting_ = false;
  Request request;
  // A frame too short for a sequence number and a check still comes back as a request, with
  // checkRight false.
  if (frame_.size() < 4) return request;  // no room for a sequence number and a check
  const std::string covered = frame_.substr(0, frame_.size() - 2);
  // The sequence characters must be digits as well, or the frame counts as wrongly checked and its
  // sequence as 0.
  request.checkRight = checkDigits(covered) == frame_.substr(frame_.size() - 2) &&
                       covered[0] >= '0' && covered[0] <= '9' && covered[1] >= '0' && covered[1] <= '9';
  request.sequence = request.checkRight ? static_cast<unsigned>((covered[0] - '0') * 10 + (covered[1] - '0')) : 0;
  request.body = covered.substr(2);
  return request;
}

}  // namespace dob::sim::dataprocess
