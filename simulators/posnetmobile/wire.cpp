/*
 * Builds Posnet Mobile request and reply frames and turns received bytes back into requests.
 * frameCheck and checkDigits compute and print the XOR check that both frame builders append, and
 * replyFrame also records where those digits sit in the reply. RequestCollector::put is a
 * four-state machine fed one byte per call; it keeps the partial body between calls and returns a
 * request only for the byte that closes a frame with ESC '\'.
 */
#include "simulators/posnetmobile/wire.h"

#include <cstdio>

namespace dob::sim::posnetmobile {

namespace {

constexpr std::size_t kCommandLength = 2;
constexpr std::size_t kCheckLength = 2;

// Only upper-case hexadecimal counts; any other character gives -1, which makes the request's
// check fail.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::uint8_t frameCheck(std::string_view text) {
  std::uint8_t check = 0xFF;
  for (char c : text) check = static_cast<std::uint8_t>(check ^ static_cast<std::uint8_t>(c));
  return check;
}

std::string checkDigits(std::uint8_t check) {
  char digits[3];
  // Three bytes hold two hexadecimal digits and the terminator; a uint8 never needs more than two.
  std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(check));
  return digits;
}

std::string requestFrame(std::string_view command, std::string_view parameters) {
  const std::string body = std::string(command) + std::string(parameters);
  return std::string{static_cast<char>(kEsc), 'R'} + body + checkDigits(frameCheck(body)) +
         std::string{static_cast<char>(kEsc), static_cast<char>(kEnd)};
}

Reply replyFrame(std::string_view kind, std::string_view fields) {
  const std::string body = std::string(kind) + std::string(fields);
  const std::string bytes = std::string{static_cast<char>(kEsc), 'R'} + body + checkDigits(frameCheck(body)) +
                            std::string{static_cast<char>(kEsc), static_cast<char>(kEnd)};
  Reply reply = Reply::of(bytes);
  // Two bytes for ESC 'R' plus the body put the index at the first check digit.
  reply.checkOffset = 2 + body.size();
  reply.checkLength = kCheckLength;
  return reply;
}

std::optional<Request> RequestCollector::put(std::uint8_t byte) {
  switch (state_) {
    case State::idle:
      if (byte == kEsc) state_ = State::escape;
      return std::nullopt;
    case State::escape:
      // After ESC, 'R' opens a body and another ESC stays ready for one, so "ESC ESC R" still
      // starts a request; any other byte returns to idle.
      state_ = byte == 'R' ? State::body : byte == kEsc ? State::escape : State::idle;
      body_.clear();
      overflow_ = false;
      return std::nullopt;
    case State::body:
      if (byte == kEsc) {
        state_ = State::bodyEscape;
      } else if (body_.size() < kMaxRequest) {
        body_.push_back(static_cast<char>(byte));
      } else {
        overflow_ = true;
      }
      return std::nullopt;
    case State::bodyEscape:
      break;
  }
  if (byte == 'R') {  // a new request starts in the middle of the last one
    state_ = State::body;
    body_.clear();
    overflow_ = false;
    return std::nullopt;
  }
  state_ = State::idle;
  // A body needs two command characters and two check digits; "ESC R $ ESC \" has one byte and
  // yields nothing.
  if (byte != kEnd || overflow_ || body_.size() < kCommandLength + kCheckLength) return std::nullopt;
  Request request;
  request.command = body_.substr(0, kCommandLength);
  // Everything between the command and the last two bytes: body "$r5\xfe12\t" plus two digits
  // gives "5\xfe12\t".
  request.parameters = body_.substr(kCommandLength, body_.size() - kCommandLength - kCheckLength);
  const int high = hexValue(body_[body_.size() - 2]);
  const int low = hexValue(body_.back());
  // A request with a wrong check is still returned, with checkMatches false, so the register can
  // answer it with error 2.
  request.checkMatches =
      high >= 0 && low >= 0 && frameCheck(request.command + request.parameters) == static_cast<std::uint8_t>(high * 16 + low);
  return request;
}

}  // namespace dob::sim::posnetmobile
