// The wire format of the simulated THERMAL printer: command frames ESC 'P' <body> ESC '\', the body's parameters,
// mnemonic, data fields and check code, and the reply frames the printer sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dob::sim::thermal {

inline constexpr char kEsc = 0x1B;
inline constexpr char kCr = 0x0D;
inline constexpr std::uint8_t kEnq = 0x05;
inline constexpr std::uint8_t kDle = 0x10;
inline constexpr std::uint8_t kCan = 0x18;
// A frame longer than this is dropped unread.
inline constexpr std::size_t kLongestFrame = 4096;

// 0xFF XOR every byte.
std::uint8_t checkCode(std::string_view body);

// Collects command frames from the bytes between the control codes.
class FrameCollector {
 public:
  enum class Result { none, frame, dropped };
  // Feeds one byte; `frame` when a frame's closing ESC '\' arrived (its body in body()), `dropped` when a frame
  // grew beyond kLongestFrame.
  Result feed(std::uint8_t byte);
  // Forgets a frame begun (CAN).
  void reset();
  const std::string& body() const { return body_; }

 private:
  enum class State { idle, escape, inFrame, inFrameEscape };
  State state_ = State::idle;
  std::string collected_;
  std::string body_;
};

// A body taken apart: the decimal parameters before the mnemonic, the mnemonic ("#v", "$l", ...) and the rest.
struct Command {
  std::vector<long> parameters;
  std::string mnemonic;
  std::string data;
};
std::optional<Command> parseBody(std::string_view body);

// Reads a command's data fields in order.
class FieldReader {
 public:
  explicit FieldReader(std::string_view data) : data_(data) {}
  // Up to the terminator (consumed); nothing when the terminator does not come.
  std::optional<std::string> until(char terminator);
  // An amount with '.' ended by the terminator, in units of 10^-decimals (more decimals are refused).
  std::optional<std::int64_t> amount(char terminator, int decimals);
  bool atEnd() const { return position_ >= data_.size(); }
  std::string_view rest() const { return data_.substr(position_); }

 private:
  std::string_view data_;
  std::size_t position_ = 0;
};
// "12.50" with 2 decimals is 1250; a text that is not an amount gives nothing.
std::optional<std::int64_t> parseAmount(std::string_view text, int decimals);
// The amount written with '.' and `decimals` decimals.
std::string formatAmount(std::int64_t value, int decimals);

// A reply frame: ESC 'P' <text> ESC '\'.
std::string replyFrame(std::string_view text);

// The printer's letters (Mazovia) and code page 1250, both ways, for the eighteen Polish letters.
std::string mazoviaToCp1250(std::string_view text);

}  // namespace dob::sim::thermal
