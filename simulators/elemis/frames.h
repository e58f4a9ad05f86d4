// The Elemis Giga wire format as the printer sees it: frames delimited by 0xC0,
//   0xC0, sequence number, 0xAA, 0x55, body, check, 0xC0
// where the body of a command is its number in two digits and its data, and the body of a reply is a letter
// ('O' done, 'E' refused, 'P' the printer's state), '0' and what follows (a status byte, data, the error code
// in two digits, the state digit). The check is 0xFF minus the sum of the bytes between the opening delimiter
// and the check, modulo 256, so all those bytes with the check sum to 0xFF.
//
// The frame has no escape. A check byte may itself be 0xC0 (when the bytes before it sum to 0x3F): a 0xC0 at
// that point is taken as the check and the frame goes on to the next 0xC0. The printer sends its replies as
// they are, whatever their check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "simulators/common/device.h"

namespace dob::sim::elemis {

inline constexpr std::uint8_t kDelimiter = 0xC0;
inline constexpr std::uint8_t kMarker1 = 0xAA;
inline constexpr std::uint8_t kMarker2 = 0x55;
// The bytes before a 0xC0 check sum to this.
inline constexpr std::uint8_t kSumBeforeDelimiterCheck = 0x3F;
// The longest frame the printer takes in, between the delimiters.
inline constexpr std::size_t kMaxFrame = 256;

// The check byte of the bytes between the opening delimiter and the check.
std::uint8_t frameCheck(std::span<const std::uint8_t> bytes);
std::uint8_t frameCheck(std::string_view bytes);

// A whole frame: delimiter, sequence number, markers, body, check, delimiter.
std::string frame(std::uint8_t sequence, std::string_view body);
// A command frame as the computer sends it (the command number in two digits).
std::string commandFrame(std::uint8_t sequence, int command, std::string_view data);
// A reply frame; the reply marks its check byte for the bad-check fault.
Reply replyFrame(std::uint8_t sequence, char letter, std::string_view rest);

// A command received.
struct ReceivedCommand {
  std::uint8_t sequence = 0;
  int number = 0;     // -1 when the two digits are not digits
  std::string data;
  bool goodCheck = false;
};

// Collects the frames of the computer from the bytes received. Bytes outside a frame are dropped; two
// delimiters in a row leave the second one opening a frame; a frame longer than kMaxFrame is dropped.
class FrameCollector {
 public:
  // A command when the byte closes a frame that holds at least a sequence number, the markers and a command.
  std::optional<ReceivedCommand> put(std::uint8_t byte);
  bool inFrame() const { return open_; }

 private:
  std::optional<ReceivedCommand> close();

  bool open_ = false;
  bool overflow_ = false;
  std::string bytes_;  // between the delimiters
  std::uint8_t sum_ = 0;
};

}  // namespace dob::sim::elemis
