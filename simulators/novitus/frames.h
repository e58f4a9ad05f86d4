// The PS3000 wire format as the register sees it: control bytes, the frame check, frames the register
// sends and a collector for the frames it receives.
//
// A frame is STX, its text, ETX (last frame) or ETB (more frames follow) and the check in four
// upper-case hexadecimal digits. The check covers every byte after STX up to and including ETX or
// ETB: byte number k (from 0) is XOR-ed into the 16-bit check shifted left by k mod 9.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "simulators/common/device.h"

namespace dob::sim::novitus {

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kEnq = 0x05;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kTab = 0x09;  // busy
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kEtb = 0x17;
inline constexpr std::uint8_t kDeviceError = '@';

// The longest frame the register takes in, STX to the last check digit.
inline constexpr std::size_t kMaxFrame = 256;

// The check of the bytes that follow STX (the end byte included).
std::uint16_t frameCheck(std::span<const std::uint8_t> bytesAfterStx);
std::uint16_t frameCheck(std::string_view bytesAfterStx);
// The four digits of a check ("00A3").
std::string checkDigits(std::uint16_t check);

// A frame with `text` between STX and the end byte; the reply marks the check digits for the
// bad-check fault.
Reply frameReply(std::string_view text, bool moreFollow = false);

// Collects one frame from the bytes received. Bytes before STX are not part of a frame and are
// handed back to the caller; a frame longer than kMaxFrame is dropped as a bad one.
class FrameCollector {
 public:
  enum class Result { notInFrame, collecting, good, bad };

  Result put(std::uint8_t byte);
  // The text of the last good frame, between STX and the end byte.
  const std::string& text() const { return text_; }
  bool inFrame() const { return state_ != State::idle; }
  void reset();

 private:
  enum class State { idle, body, check };
  State state_ = State::idle;
  std::string body_;  // after STX, end byte included
  std::string digits_;
  std::string text_;
  bool overflow_ = false;
};

}  // namespace dob::sim::novitus
