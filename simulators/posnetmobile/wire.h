// The Posnet Mobile wire format as the register sees it: frames, the check and a collector for the
// requests it receives.
//
// Request: ESC 'R', a two-character command, its parameters, the check in two upper-case hexadecimal
// digits, ESC '\'. The check starts at 0xFF and is XOR-ed with every byte of the command and the
// parameters.
// Reply: ESC 'R', the two characters of the reply kind ("$R", "#Z", ...), its fields, the check,
// ESC '\'. The register computes the reply's check by the request's rule, over the bytes after 'R' up
// to the check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "simulators/common/device.h"

namespace dob::sim::posnetmobile {

inline constexpr std::uint8_t kEsc = 0x1B;
inline constexpr std::uint8_t kEnd = '\\';
inline constexpr char kFieldEnd = '\xfe';
inline constexpr char kTab = '\t';
inline constexpr char kLf = '\n';

// The longest request the register takes in (command, parameters and check); longer ones are dropped.
inline constexpr std::size_t kMaxRequest = 512;

// 0xFF XOR-ed with every byte of the text.
std::uint8_t frameCheck(std::string_view text);
// The two digits of a check ("A8").
std::string checkDigits(std::uint8_t check);

// A request frame as a computer sends it (for tests and tools).
std::string requestFrame(std::string_view command, std::string_view parameters);

// A reply of the given kind ("$R", "#Z", ...) and fields; the reply marks its check digits for the
// bad-check fault.
Reply replyFrame(std::string_view kind, std::string_view fields);

struct Request {
  std::string command;     // two characters
  std::string parameters;  // the bytes between the command and the check
  bool checkMatches = false;
};

// Collects one request from the bytes received: ESC 'R' starts one (also in the middle of another),
// ESC '\' ends it. Bytes outside a request are ignored.
class RequestCollector {
 public:
  // The request that this byte completes.
  std::optional<Request> put(std::uint8_t byte);

 private:
  enum class State { idle, escape, body, bodyEscape };
  State state_ = State::idle;
  std::string body_;
  bool overflow_ = false;
};

}  // namespace dob::sim::posnetmobile
