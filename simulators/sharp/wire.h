// The ER-A227P wire format as the register sees it: control bytes, the check and the lines the register
// sends.
//
// A check is the sum of the bytes it covers modulo 256, negated (256 minus the sum, modulo 256), in two
// upper-case hexadecimal digits. A command frame is STX, the command byte, the check of STX and the command,
// ETX. A line is its content, the check of the content and CR. The end of the computer's lines is the check
// of the sum of all their contents, then SUB.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "simulators/common/device.h"

namespace dob::sim::sharp {

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kCr = 0x0D;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kSub = 0x1A;

// The longest line the register takes in, content, check and CR.
inline constexpr std::size_t kMaxLine = 256;

std::uint8_t byteSum(std::string_view bytes);
// The two check digits of a sum.
std::string checkDigits(std::uint8_t sum);
// The command frame of a command byte.
std::string commandFrame(char command);
// A line the register sends; the reply marks its check digits for the bad-check fault.
Reply lineReply(std::string_view content);

}  // namespace dob::sim::sharp
