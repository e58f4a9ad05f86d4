// The Dataprocess wire format as the devices see it, shared by the simulated DSP-585/Alexia scales and the DSA 100S
// register.
//
// A frame is STX, a two-digit sequence number, a body ('V', the address part and the command with its data), two
// check digits and ETX. The check is the sum of the bytes of the sequence number and the body, each taken as
// unsigned, kept in 16 bits, modulo 100. A device answers a frame with ACK, or NAK when its check is wrong, and then
// sends its reply frame with the sequence number of the request; the computer answers a reply with ACK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "simulators/common/device.h"

namespace dob::sim::dataprocess {

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
// The longest frame a device takes in; a longer one is dropped unanswered.
inline constexpr std::size_t kMaxFrame = 2048;

// The two check digits of the sequence number and body.
std::string checkDigits(std::string_view covered);
// A whole frame.
std::string frame(unsigned sequence, std::string_view body);
// A reply frame, its check digits marked for the bad-check fault. With `checkCountsStx` the check digits count the
// STX as well: a device that computes them otherwise.
Reply frameReply(unsigned sequence, std::string_view body, bool checkCountsStx = false);

// A frame received: its sequence number and body, and whether its check was right.
struct Request {
  unsigned sequence = 0;
  std::string body;
  bool checkRight = false;
};

// Field helpers of both devices: a text of digits only (not empty); its value; a number in a width, padded with
// zeros; a text without its trailing blanks.
bool allDigits(const std::string& text);
std::int64_t numberOf(const std::string& digits);
std::string digitsOf(std::int64_t value, int width);
std::string withoutTrailingBlanks(std::string text);

// Collects the bytes a computer sends into frames: bytes outside a frame are dropped, a frame runs from STX to
// ETX. Returns the request when a frame is complete.
class FrameCollector {
public:
  std::optional<Request> add(std::uint8_t byte);
  bool inFrame() const { return collecting_; }

private:
  bool collecting_ = false;
  std::string frame_;
};

}  // namespace dob::sim::dataprocess
