/*
 * Splits and joins the TAB-separated, line-based text of the register's files and state, and reads
 * signed decimal numbers out of their fields.
 */
#include "simulators/elzab/text.h"

namespace dob::sim::elzab {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The loop stops at the end of the text, so a final line end adds no empty last line. For
  // example, "a\r\n\r\nb" gives three lines, and the middle one is empty.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::string joinFields(std::initializer_list<std::string> fields) {
  std::string line;
  for (const std::string& field : fields) {
    // The check is on the position, not on the text built so far, so empty leading fields still
    // get their TAB: {"", "x"} gives "\tx".
    if (!line.empty() || &field != fields.begin()) line += '\t';
    line += field;
  }
  return line;
}

std::string withoutTrailingSpaces(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::optional<int64_t> wholeNumber(const std::string& text) {
  const size_t digitsStart = !text.empty() && text[0] == '-' ? 1 : 0;
  // Capping the number at 18 digits keeps value * 10 inside int64_t, since 999999999999999999 is
  // below 2^63. An empty text, or a "-" alone, gives nothing.
  if (text.size() == digitsStart || text.size() - digitsStart > 18) return std::nullopt;
  int64_t value = 0;
  for (size_t i = digitsStart; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return digitsStart == 1 ? -value : value;
}

}  // namespace dob::sim::elzab
