/*
 * Builds and parses the register's frames. frameBytes lays out the start byte, the type, a
 * little-endian length, the data and a 16-bit data sum, and frameReply marks the two sum bytes so
 * a fault can spoil them. FrameCollector::put walks a per-byte state machine that keeps its state
 * between calls, so a frame may arrive across any number of calls, and it yields the type and data
 * once the sum matches. The helpers write and read little-endian integers and doubles and
 * right-aligned packed BCD, and swap the Polish letters between code page 1250 and the register's
 * codes.
 */
#include "simulators/elcom/frames.h"

#include <cstring>

namespace dob::sim::elcom {

namespace {

// ą ć ę ł ń ó ś ź ż Ą Ć Ę Ł Ń Ó Ś Ź Ż in code page 1250 and in the register's letters.
constexpr std::string_view kWindowsLetters = "\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf";
// The two tables pair letters by position, so both must keep the same length and the same order.
constexpr std::string_view kRegisterLetters = "\x7c\x7e\x80\x82\x84\x86\x88\x8a\x8c\x7b\x7d\x7f\x81\x83\x85\x87\x89\x8b";

// Each character found in `from` becomes the character at the same index in `to`, and characters
// not found are kept. Every character is looked up once, so no mapped letter is mapped a second
// time.
std::string translate(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  for (char& c : out) {
    const std::size_t at = from.find(c);
    if (at != std::string_view::npos) c = to[at];
  }
  return out;
}

}  // namespace

// The sum wraps modulo 65536; for example, data 0x0A, 0x81, 0, 0, 0, 0 sums to 0x8B, sent as 0x8B,
// 0x00.
std::uint16_t dataSum(std::span<const std::uint8_t> data) {
  std::uint16_t sum = 0;
  for (std::uint8_t byte : data) sum = static_cast<std::uint16_t>(sum + byte);
  return sum;
}

Bytes frameBytes(std::uint8_t type, std::span<const std::uint8_t> data) {
  Bytes frame{kStart, type};
  putU16(frame, static_cast<std::uint16_t>(data.size()));
  frame.insert(frame.end(), data.begin(), data.end());
  putU16(frame, dataSum(data));
  return frame;
}

Reply frameReply(std::uint8_t type, std::span<const std::uint8_t> data) {
  Reply reply;
  reply.bytes = frameBytes(type, data);
  // The sum is always the last two bytes of the frame.
  reply.checkOffset = reply.bytes.size() - 2;
  reply.checkLength = 2;
  return reply;
}

FrameCollector::Result FrameCollector::put(std::uint8_t byte) {
  switch (state_) {
    case State::idle:
      if (byte != kStart) return Result::outside;
      state_ = State::type;
      return Result::collecting;
    case State::type:
      type_ = byte;
      state_ = State::lengthLow;
      return Result::collecting;
    case State::lengthLow:
      length_ = byte;
      state_ = State::lengthHigh;
      return Result::collecting;
    case State::lengthHigh:
      // The length is the low byte plus the high byte times 256; for example, 0x01, 0x20 gives
      // 8193.
      length_ |= static_cast<std::size_t>(byte) << 8;
      data_.clear();
      sum_ = 0;
      // skipLeft_ covers the data bytes and both sum bytes, and none of them is kept, so the data
      // of an oversized frame never reaches data().
      if (length_ > kMaxData) {
        skipLeft_ = length_ + 2;
        state_ = State::skipping;
        return Result::collecting;
      }
      // An empty frame goes straight to its sum bytes.
      state_ = length_ == 0 ? State::sumLow : State::data;
      return Result::collecting;
    case State::data:
      data_.push_back(byte);
      if (data_.size() == length_) state_ = State::sumLow;
      return Result::collecting;
    case State::sumLow:
      sum_ = byte;
      state_ = State::sumHigh;
      return Result::collecting;
    case State::sumHigh:
      sum_ = static_cast<std::uint16_t>(sum_ | (byte << 8));
      state_ = State::idle;
      // The state returns to idle before the result, so the very next byte may start a new frame.
      return sum_ == dataSum(data_) ? Result::good : Result::badSum;
    case State::skipping:
      // The count is decremented before the test: with 8193 data bytes skipLeft_ starts at 8195,
      // and the 8195th byte after the length yields tooLong.
      if (--skipLeft_ > 0) return Result::collecting;
      state_ = State::idle;
      return Result::tooLong;
  }
  return Result::outside;
}

// Low byte first, the order the whole protocol uses.
void putU16(Bytes& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putU32(Bytes& bytes, std::uint32_t value) {
  putU16(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
  putU16(bytes, static_cast<std::uint16_t>(value >> 16));
}

// Copies the double's raw bits with memcpy and writes them as two 32-bit halves, low half first.
void putDouble(Bytes& bytes, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  putU32(bytes, static_cast<std::uint32_t>(bits & 0xFFFFFFFFu));
  putU32(bytes, static_cast<std::uint32_t>(bits >> 32));
}

std::uint16_t u16At(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // A read past the end gives 0 instead of failing; u32At inherits this for each half.
  if (offset + 2 > bytes.size()) return 0;
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return u16At(bytes, offset) | (static_cast<std::uint32_t>(u16At(bytes, offset + 2)) << 16);
}

// Digits are taken from the right, filling nibbles from the last one. An even nibble index is a
// byte's high half. For example, 13 digits in 7 bytes (14 nibbles) leave the first nibble 0,
// giving 0x05, 0x90, and so on. Extra digits on the left are dropped, and non-digits count as 0.
Bytes packedBcd(std::string_view digits, std::size_t bytes) {
  Bytes packed(bytes, 0);
  std::size_t nibble = 2 * bytes;
  for (auto it = digits.rbegin(); it != digits.rend() && nibble > 0; ++it) {
    --nibble;
    const auto value = static_cast<std::uint8_t>(*it >= '0' && *it <= '9' ? *it - '0' : 0);
    packed[nibble / 2] = static_cast<std::uint8_t>(packed[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
  }
  return packed;
}

// Each byte gives two characters, high nibble first, leading zeros kept; nibbles above 9 print as
// A to F.
std::string bcdDigits(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  for (std::uint8_t byte : bytes) {
    digits.push_back(kDigits[byte >> 4]);
    digits.push_back(kDigits[byte & 0x0F]);
  }
  return digits;
}

std::string toRegisterLetters(std::string_view text) { return translate(text, kWindowsLetters, kRegisterLetters); }
std::string fromRegisterLetters(std::string_view text) { return translate(text, kRegisterLetters, kWindowsLetters); }

}  // namespace dob::sim::elcom
