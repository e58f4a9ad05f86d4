// The line stream of the printouts (see printlines.h).
#include "dialogs/common/printlines.h"

#include "framework/descriptor/kindwords.h"

namespace dob::dialogs {

void CPrintLines::appendText(std::string_view text) {
  // The first append creates a line without the indent; only lines started by newLines begin with
  // the indent string.
  if (m_lines.empty()) m_lines.emplace_back();
  m_lines.back().append(text);
}

void CPrintLines::appendQuoted(std::string_view text, std::optional<std::string_view> quote) {
  // A given quote, even an empty one, overrides the stream's quote string.
  const std::string_view mark = quote ? *quote : std::string_view(m_quote);
  appendText(mark);
  appendText(text);
  appendText(mark);
}

void CPrintLines::appendYesNo(bool flag) { appendText(flag ? "tak" : "nie"); }

void CPrintLines::appendNumber(int32_t number) { appendText(std::to_string(number)); }

void CPrintLines::newLines(int count) {
  // Each new line copies the current indent, so changing the indent affects only lines started
  // afterwards. A count of zero or less adds no line.
  for (int i = 0; i < count; ++i) m_lines.push_back(m_indent);
}

// A negative width becomes zero, so kIndentLess past the left margin leaves no indent rather than
// failing.
void CPrintLines::setIndent(int blanks) { m_indent.assign(blanks > 0 ? static_cast<std::size_t>(blanks) : 0, ' '); }

void CPrintLines::trimTrailingEmpty() {
  while (!m_lines.empty() && m_lines.back().empty()) m_lines.pop_back();
}

void CPrintLines::appendParity(int parity) {
  static constexpr const char* kWords[] = {"brak", "O", "E", "jeden", "zero"};
  // Values outside the table append nothing, and the current line is left as it was.
  if (parity >= 0 && parity < 5) appendText(kWords[parity]);
}

void CPrintLines::appendStopBits(int stopBits) {
  static constexpr const char* kWords[] = {"1", "1.5", "2"};
  if (stopBits >= 0 && stopBits < 3) appendText(kWords[stopBits]);
}

void CPrintLines::appendDeviceKind(LONG kind) {
  appendText(SlowoRodzaju(kind, kCaseNominative, false, kWordLower));
}

CPrintLines& operator<<(CPrintLines& lines, std::string_view text) {
  lines.appendText(text);
  return lines;
}

CPrintLines& operator<<(CPrintLines& lines, int32_t number) {
  lines.appendNumber(number);
  return lines;
}

CPrintLines& operator<<(CPrintLines& lines, PrintEndLine end) {
  lines.newLines(end.count);
  return lines;
}

CPrintLines& operator<<(CPrintLines& lines, PrintIndent indent) {
  lines.setIndent(indent.blanks);
  return lines;
}

CPrintLines& operator<<(CPrintLines& lines, PrintStep step) {
  lines.setStep(step.step);
  return lines;
}

CPrintLines& operator<<(CPrintLines& lines, PrintIndentMore more) {
  // Example: with step 3 and an indent of 3 blanks, one kIndentMore gives 6 blanks.
  lines.setIndent(lines.step() * more.steps + static_cast<int>(lines.indent().size()));
  return lines;
}

CPrintLines& operator<<(CPrintLines& lines, PrintIndentLess less) {
  // Example: with step 3 and an indent of 3, one step less gives 0. Another step gives -3, which
  // setIndent turns into 0.
  lines.setIndent(static_cast<int>(lines.indent().size()) - lines.step() * less.steps);
  return lines;
}

CPrintLines& operator<<(CPrintLines& lines, PrintParity parity) {
  lines.appendParity(parity.parity);
  return lines;
}

CPrintLines& operator<<(CPrintLines& lines, PrintStopBits stopBits) {
  lines.appendStopBits(stopBits.stopBits);
  return lines;
}

CPrintLines& operator<<(CPrintLines& lines, PrintSpareNumber spare) {
  lines.setSpareNumber(spare.number);
  return lines;
}

CPrintLines& operator<<(CPrintLines& lines, PrintDeviceKind kind) {
  lines.appendDeviceKind(kind.kind);
  return lines;
}

CPrintLines& operator<<(CPrintLines& lines, PrintQuoteChar quote) {
  // The single character becomes the whole quote string used by appendQuoted when no quote is
  // given.
  lines.setQuote(std::string(1, quote.quote));
  return lines;
}

CPrintLines& operator<<(CPrintLines& lines, PrintQuoted quoted) {
  lines.appendQuoted(quoted.text, quoted.quote);
  return lines;
}

CPrintLines& operator<<(CPrintLines& lines, PrintYesNo yesNo) {
  lines.appendYesNo(yesNo.flag);
  return lines;
}

}  // namespace dob::dialogs
