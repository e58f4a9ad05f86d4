// The Elcom Euro wire format as the register sees it: frames 0xFE, type, 16-bit length n, n data bytes
// and the 16-bit sum of the data bytes (integers little-endian), a collector for the frames it receives,
// and the field encodings of its records (little-endian integers, packed BCD, its Polish letters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "simulators/common/device.h"

namespace dob::sim::elcom {

inline constexpr std::uint8_t kStart = 0xFE;
inline constexpr std::uint8_t kOpen = 0;
inline constexpr std::uint8_t kCommand = 1;
inline constexpr std::uint8_t kData = 2;
inline constexpr std::uint8_t kStatus = 3;
inline constexpr std::uint8_t kEnd = 4;

// The longest data the register takes in a frame; a longer frame is dropped as a bad one.
inline constexpr std::size_t kMaxData = 4096;

using Bytes = std::vector<std::uint8_t>;

std::uint16_t dataSum(std::span<const std::uint8_t> data);
// A whole frame; the reply marks its two sum bytes for the bad-check fault.
Reply frameReply(std::uint8_t type, std::span<const std::uint8_t> data);
Bytes frameBytes(std::uint8_t type, std::span<const std::uint8_t> data);

// Collects one frame from the bytes received. Bytes outside a frame are skipped.
class FrameCollector {
 public:
  enum class Result { outside, collecting, good, badSum, tooLong };

  Result put(std::uint8_t byte);
  std::uint8_t type() const { return type_; }
  const Bytes& data() const { return data_; }
  void reset() { state_ = State::idle; }

 private:
  enum class State { idle, type, lengthLow, lengthHigh, data, sumLow, sumHigh, skipping };
  State state_ = State::idle;
  std::uint8_t type_ = 0;
  std::size_t length_ = 0;
  std::size_t skipLeft_ = 0;
  std::uint16_t sum_ = 0;
  Bytes data_;
};

void putU16(Bytes& bytes, std::uint16_t value);
void putU32(Bytes& bytes, std::uint32_t value);
void putDouble(Bytes& bytes, double value);
std::uint16_t u16At(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t offset);

// Packed BCD of `bytes` bytes holding the digits right-aligned; and the digits of packed BCD.
Bytes packedBcd(std::string_view digits, std::size_t bytes);
std::string bcdDigits(std::span<const std::uint8_t> bytes);

// Code page 1250 text in the register's letters, and back (the eighteen Polish letters).
std::string toRegisterLetters(std::string_view text);
std::string fromRegisterLetters(std::string_view text);

}  // namespace dob::sim::elcom
