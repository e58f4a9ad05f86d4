// Words a sales read says of the register that the host must hear even where the run that says them dies: what the
// moment before a clearing that tells nothing of what it takes may have cleared. Two files of a device
// configuration's data folder, lines of text (code page 1250), each written whole and on the disk with its folder
// before the writer goes on (platform/os/linejournal.h); a text with '\', TAB, CR and LF written as \\, \t, \r and \n
// (sales::escapedCode). One definition for the cash-register driver and the device program.
//
// zerowanie_chwila.txt (kMomentFile), the device program's: written before such a clearing goes out, what the read
// says of that moment should it end before its report (the device program killed, a power cut):
//   zerowanie chwila 1
//   czas TAB <the time of the read, local, "2026-12-14 12:00:01">
//   <type: "E", "W" or "I"> TAB <text>      a message as the report would hold it, one a line
// A whole report of the same run holds what the read said instead: the driver deletes the file once it has found
// one, or, where the run ended before its report, once the file's words are kept as below.
//
// slowa_odczytu.txt (kWaitingFile), the cash-register driver's: words of earlier reads (that file's, or those of a
// read's report whose run died before the host heard them) that the host has not heard; said at the start of every
// operation and deleted once a sales read's host has heard them:
//   slowa odczytu 1
//   <the time of the read, or nothing where it is not known> TAB <code, 8 hexadecimal digits> TAB <text>
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/schemas/salesjournal.h"
#include "platform/text/fields.h"
#include "platform/text/format.h"

namespace dob::schemas::readwords {

inline constexpr const char* kMomentFile = "zerowanie_chwila.txt";
inline constexpr const char* kMomentHeader = "zerowanie chwila 1";
inline constexpr const char* kMomentTime = "czas";
inline constexpr const char* kWaitingFile = "slowa_odczytu.txt";
inline constexpr const char* kWaitingHeader = "slowa odczytu 1";
// The longest line of the waiting file its readers keep; a longer text is cut (ending "...") so that its line fits.
inline constexpr size_t kWaitingLineBound = size_t{64} << 10;
inline constexpr size_t kLongestWaitingText = size_t{16} << 10;

// A message of a read: its type ("E", "W", "I") in the moment file, its code in the waiting file; its text.
struct Message {
  std::string kind;
  std::string text;
  bool operator==(const Message&) const = default;
};

// What the moment file holds: the time of the read and its messages.
struct Moment {
  std::string time;
  std::vector<Message> messages;
  bool operator==(const Moment&) const = default;
};

inline bool isMessageType(std::string_view kind) { return kind == "E" || kind == "W" || kind == "I"; }

inline std::vector<std::string> momentLines(const Moment& moment) {
  std::vector<std::string> lines{kMomentHeader, std::string(kMomentTime) + "\t" + sales::escapedCode(moment.time)};
  for (const Message& message : moment.messages) lines.push_back(message.kind + "\t" + sales::escapedCode(message.text));
  return lines;
}

// The moment file's lines read back; nothing when they are not such a file. A line that does not read as written is
// left out.
inline std::optional<Moment> momentOf(const std::vector<std::string>& lines) {
  if (lines.empty() || lines.front() != kMomentHeader) return std::nullopt;
  Moment moment;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string_view> fields = dob::text::splitAt(lines[i], '\t');
    if (fields.size() != 2) continue;
    const std::optional<std::string> value = sales::unescapedCode(fields[1]);
    if (!value) continue;
    if (fields[0] == kMomentTime) {
      moment.time = *value;
    } else if (isMessageType(fields[0]) && !value->empty()) {
      moment.messages.push_back({std::string(fields[0]), *value});
    }
  }
  return moment;
}

// A word of the waiting file: the time of its read (empty where not known), its code and its text.
struct Waiting {
  std::string time;
  unsigned code = 0;
  std::string text;
  bool operator==(const Waiting&) const = default;
};

inline std::string waitingLine(const Waiting& word) {
  const std::string_view text(word.text);
  const std::string kept = text.size() <= kLongestWaitingText
                               ? word.text
                               : std::string(text.substr(0, kLongestWaitingText - 3)) + "...";
  return sales::escapedCode(word.time.substr(0, 64)) + dob::text::format("\t%08X\t", word.code) +
         sales::escapedCode(kept);
}

// A line of the waiting file read back (not its header); nothing for one that does not read as written.
inline std::optional<Waiting> waitingOf(std::string_view line) {
  const std::vector<std::string_view> fields = dob::text::splitAt(line, '\t');
  if (fields.size() != 3 || fields[1].size() != 8) return std::nullopt;
  const std::optional<unsigned> code = dob::text::wholeNumber<unsigned>(fields[1], 16);
  if (!code) return std::nullopt;
  Waiting word;
  word.code = *code;
  std::optional<std::string> time = sales::unescapedCode(fields[0]);
  std::optional<std::string> text = sales::unescapedCode(fields[2]);
  if (!time || !text || text->empty()) return std::nullopt;
  word.time = std::move(*time);
  word.text = std::move(*text);
  return word;
}

}  // namespace dob::schemas::readwords
