/*
 * Implements the printer's wire format in both directions. checkCode folds a body into one check
 * byte. FrameCollector is a byte-at-a-time state machine that cuts bodies out of the stream.
 * parseBody splits a body into parameters, mnemonic and data, and FieldReader with parseAmount
 * walks the data field by field into fixed-point integers. formatAmount and replyFrame build text
 * and frames for replies and printouts, and mazoviaToCp1250 remaps letters byte by byte through
 * two parallel tables.
 */
#include "simulators/thermal/frames.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <limits>

namespace dob::sim::thermal {

// Starts from 0xFF and XORs each byte in; for example, the body "A" (0x41) gives 0xBE.
std::uint8_t checkCode(std::string_view body) {
  std::uint8_t code = 0xFF;
  for (char c : body) code ^= static_cast<std::uint8_t>(c);
  return code;
}

// idle waits for ESC; escape wants 'P' to open a frame; inFrame collects bytes until ESC;
// inFrameEscape closes on '\', restarts on 'P', or keeps the pair as body text.
FrameCollector::Result FrameCollector::feed(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  switch (state_) {
    case State::idle:
      if (c == kEsc) state_ = State::escape;
      return Result::none;
    case State::escape:
      if (c == 'P') {
        collected_.clear();
        state_ = State::inFrame;
      } else {
        // A second ESC keeps waiting for 'P', so ESC ESC 'P' still opens a frame.
        state_ = c == kEsc ? State::escape : State::idle;
      }
      return Result::none;
    case State::inFrame:
      if (c == kEsc) {
        state_ = State::inFrameEscape;
        return Result::none;
      }
      // The length is checked before appending, so a body of exactly kLongestFrame bytes is kept,
      // and the next ordinary byte drops the frame. Bytes up to the next ESC 'P' are then ignored.
      if (collected_.size() >= kLongestFrame) {
        reset();
        return Result::dropped;
      }
      collected_ += c;
      return Result::none;
    case State::inFrameEscape:
      if (c == '\\') {
        // The body is moved out so that body() stays valid until the next frame closes. collected_
        // is cleared because a moved-from string has unspecified contents.
        body_ = std::move(collected_);
        collected_.clear();
        state_ = State::idle;
        return Result::frame;
      }
      // ESC 'P' starts a new frame; any other byte after ESC keeps both in the frame.
      if (c == 'P') {
        collected_.clear();
        state_ = State::inFrame;
        return Result::none;
      }
      collected_ += kEsc;
      collected_ += c;
      state_ = State::inFrame;
      return Result::none;
  }
  return Result::none;
}

void FrameCollector::reset() {
  collected_.clear();
  state_ = State::idle;
}

// Reads runs of digits as parameters, each optionally followed by ';', then needs two characters
// starting with '#' or '$' as the mnemonic. The rest is data, check code included. For example,
// "1;0$lX" gives {1,0}, "$l" and "X". A body with no digits starts straight at the mnemonic.
std::optional<Command> parseBody(std::string_view body) {
  Command command;
  std::size_t position = 0;
  while (position < body.size() && std::isdigit(static_cast<unsigned char>(body[position]))) {
    long value = 0;
    while (position < body.size() && std::isdigit(static_cast<unsigned char>(body[position]))) {
      // Digits after the cap are consumed but no longer added, so a long number stops growing
      // below 10^9 instead of overflowing.
      if (value < 100000000) value = value * 10 + (body[position] - '0');
      ++position;
    }
    command.parameters.push_back(value);
    if (position < body.size() && body[position] == ';') ++position;
  }
  if (position + 2 > body.size() || (body[position] != '#' && body[position] != '$')) return std::nullopt;
  command.mnemonic = std::string(body.substr(position, 2));
  command.data = std::string(body.substr(position + 2));
  return command;
}

// Copies from the current position up to the first terminator and steps past it. When the
// terminator is absent the position stays, so a later call sees the same text.
std::optional<std::string> FieldReader::until(char terminator) {
  const std::size_t end = data_.find(terminator, position_);
  if (end == std::string_view::npos) return std::nullopt;
  std::string field(data_.substr(position_, end - position_));
  position_ = end + 1;
  return field;
}

std::optional<std::int64_t> FieldReader::amount(char terminator, int decimals) {
  const auto field = until(terminator);
  if (!field) return std::nullopt;
  return parseAmount(*field, decimals);
}

// Worked example: "12.5" with 2 decimals gives value 125 and fraction 1, and the final loop pads
// one zero to give 1250; "-0.07" gives -7. A second '.', any other character, too many fraction
// digits, or text with no digit ("", "-", ".") gives nothing.
std::optional<std::int64_t> parseAmount(std::string_view text, int decimals) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  int fraction = -1;
  bool digits = false;
  for (char c : text) {
    if (c == '.' && fraction < 0) {
      fraction = 0;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    if (fraction >= 0 && ++fraction > decimals) return std::nullopt;
    // Keeps value * 10 + 9 well inside the int64 range.
    if (value > std::numeric_limits<std::int64_t>::max() / 100) return std::nullopt;
    value = value * 10 + (c - '0');
    digits = true;
  }
  if (!digits) return std::nullopt;
  for (int i = fraction < 0 ? 0 : fraction; i < decimals; ++i) value *= 10;
  return negative ? -value : value;
}

// Splits the magnitude by 10^decimals: 1250 with 2 gives "12.50", and -7 gives "-0.07". Negating
// in unsigned arithmetic lets the most negative int64 be printed without overflow.
std::string formatAmount(std::int64_t value, int decimals) {
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const bool negative = value < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char text[48];
  std::snprintf(text, sizeof text, "%s%llu.%0*llu", negative ? "-" : "",
                static_cast<unsigned long long>(magnitude / static_cast<std::uint64_t>(scale)), decimals,
                static_cast<unsigned long long>(magnitude % static_cast<std::uint64_t>(scale)));
  return text;
}

std::string replyFrame(std::string_view text) {
  std::string frame;
  frame += kEsc;
  frame += 'P';
  frame += text;
  frame += kEsc;
  frame += '\\';
  return frame;
}

// Each byte found in kMazovia becomes the byte at the same index in kCp1250; all other bytes,
// ASCII included, pass unchanged. The inner loop stops at the first match, so a converted byte is
// never remapped.
std::string mazoviaToCp1250(std::string_view text) {
  // Ą Ć Ę Ł Ń Ó Ś Ż Ź ą ć ę ł ń ó ś ż ź
  static constexpr std::array<unsigned char, 18> kMazovia = {0x8F, 0x95, 0x90, 0x9C, 0xA5, 0xA3, 0x98, 0xA1, 0xA0,
                                                             0x86, 0x8D, 0x91, 0x92, 0xA4, 0xA2, 0x9E, 0xA7, 0xA6};
  static constexpr std::array<unsigned char, 18> kCp1250 = {0xA5, 0xC6, 0xCA, 0xA3, 0xD1, 0xD3, 0x8C, 0xAF, 0x8F,
                                                            0xB9, 0xE6, 0xEA, 0xB3, 0xF1, 0xF3, 0x9C, 0xBF, 0x9F};
  std::string converted(text);
  for (char& c : converted) {
    for (std::size_t i = 0; i < kMazovia.size(); ++i) {
      if (static_cast<unsigned char>(c) == kMazovia[i]) {
        c = static_cast<char>(kCp1250[i]);
        break;
      }
    }
  }
  return converted;
}

}  // namespace dob::sim::thermal
