// The lines of a configuration printout, written as a stream: texts append to the current line, manipulators
// end lines, change the indentation and append the words of a few settings. Every new line begins with the
// indent string. Texts are code page 1250.
//
//   lines << "Typ: " << PrintDeviceKind{kind} << kEndLine << kIndentMore << "Model: " << model << kEndLine;
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/wintypes.h"

namespace dob::dialogs {

class CPrintLines {
public:
  const std::vector<std::string>& lines() const { return m_lines; }
  void clear() { m_lines.clear(); }

  // Appends to the last line; with no line yet the text becomes the first line.
  void appendText(std::string_view text);
  // Quote, text, quote; without a quote, the stream's quote string.
  void appendQuoted(std::string_view text, std::optional<std::string_view> quote = std::nullopt);
  // "tak" or "nie".
  void appendYesNo(bool flag);
  // A signed number in decimal.
  void appendNumber(int32_t number);
  // Starts n new lines, each holding the indent string.
  void newLines(int count);
  // The indent string: n blanks (none when n < 0).
  void setIndent(int blanks);
  // Removes the empty lines at the end.
  void trimTrailingEmpty();
  // Parity of a serial port: 0 "brak", 1 "O", 2 "E", 3 "jeden", 4 "zero"; other values append nothing.
  void appendParity(int parity);
  // Stop bits: 0 "1", 1 "1.5", 2 "2"; other values append nothing.
  void appendStopBits(int stopBits);
  // The device-kind word in the nominative singular ("kasa fiskalna", "drukarka fiskalna", ...).
  void appendDeviceKind(LONG kind);

  const std::string& indent() const { return m_indent; }
  const std::string& quote() const { return m_quote; }
  void setQuote(std::string quote) { m_quote = std::move(quote); }
  int step() const { return m_step; }
  void setStep(int step) { m_step = step; }
  int spareNumber() const { return m_spare; }
  void setSpareNumber(int number) { m_spare = number; }

private:
  std::vector<std::string> m_lines;
  std::string m_indent;
  std::string m_quote = "'";
  int m_step = 1;
  int m_spare = -1;
};

// Manipulators; each has a default instance.
struct PrintEndLine { int count = 1; };            // newLines(count)
struct PrintIndent { int blanks = 1; };            // setIndent(blanks)
struct PrintStep { int step = 1; };                // the indentation step
struct PrintIndentMore { int steps = 1; };         // indent by steps × step blanks more
struct PrintIndentLess { int steps = 1; };         // indent by steps × step blanks less
struct PrintParity { int parity = 0; };            // appendParity
struct PrintStopBits { int stopBits = 0; };        // appendStopBits
struct PrintSpareNumber { int number = -1; };      // the spare number
struct PrintDeviceKind { LONG kind = 1; };         // appendDeviceKind
struct PrintQuoteChar { char quote = '\''; };      // the quote string becomes this one character
struct PrintQuoted {                               // appendQuoted (without a quote: the stream's)
  PrintQuoted(std::string_view quotedText, std::optional<std::string_view> quoteMark = std::nullopt)
      : text(quotedText), quote(quoteMark) {}
  std::string_view text;
  std::optional<std::string_view> quote;
};
struct PrintYesNo { bool flag = false; };          // appendYesNo

inline constexpr PrintEndLine kEndLine{};
inline constexpr PrintIndent kIndent{};
inline constexpr PrintStep kStep{};
inline constexpr PrintIndentMore kIndentMore{};
inline constexpr PrintIndentLess kIndentLess{};
inline constexpr PrintParity kParity{};
inline constexpr PrintStopBits kStopBits{};
inline constexpr PrintSpareNumber kSpareNumber{};
inline constexpr PrintDeviceKind kDeviceKind{};
inline constexpr PrintQuoteChar kQuoteChar{};

CPrintLines& operator<<(CPrintLines& lines, std::string_view text);
CPrintLines& operator<<(CPrintLines& lines, int32_t number);
CPrintLines& operator<<(CPrintLines& lines, PrintEndLine end);
CPrintLines& operator<<(CPrintLines& lines, PrintIndent indent);
CPrintLines& operator<<(CPrintLines& lines, PrintStep step);
CPrintLines& operator<<(CPrintLines& lines, PrintIndentMore more);
CPrintLines& operator<<(CPrintLines& lines, PrintIndentLess less);
CPrintLines& operator<<(CPrintLines& lines, PrintParity parity);
CPrintLines& operator<<(CPrintLines& lines, PrintStopBits stopBits);
CPrintLines& operator<<(CPrintLines& lines, PrintSpareNumber spare);
CPrintLines& operator<<(CPrintLines& lines, PrintDeviceKind kind);
CPrintLines& operator<<(CPrintLines& lines, PrintQuoteChar quote);
CPrintLines& operator<<(CPrintLines& lines, PrintQuoted quoted);
CPrintLines& operator<<(CPrintLines& lines, PrintYesNo yesNo);

}  // namespace dob::dialogs
