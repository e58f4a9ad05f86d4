#include "host/csv.h"

#include <algorithm>

#include "host/textfile.h"

namespace dob::host {

std::optional<size_t> CsvTable::columnIndex(std::string_view name) const {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] == name) return i;
  }
  return std::nullopt;
}

namespace {

enum class RecordEnd { LineEnd, TextEnd, OpenQuote };

// Reads one record starting at `pos`; advances `pos` past its line end and counts the lines it spans. `blank`
// tells a line without a single character (skipped) from one holding an empty field written as "". A record
// that runs to the end of the text ends there, or is cut inside a quoted field.
RecordEnd readRecord(std::string_view text, size_t& pos, int& line, std::vector<std::string>& fields, bool& blank) {
  // The fields' strings are kept from record to record, so that reading a long list allocates little.
  size_t count = 1;
  if (fields.empty()) fields.emplace_back();
  fields[0].clear();
  const auto nextField = [&fields, &count] {
    if (count < fields.size()) {
      fields[count].clear();
    } else {
      fields.emplace_back();
    }
    ++count;
  };
  bool quoted = false;
  const size_t start = pos;
  RecordEnd end = RecordEnd::TextEnd;
  while (pos < text.size()) {
    const char c = text[pos++];
    std::string& field = fields[count - 1];
    if (quoted) {
      if (c == '"') {
        if (pos < text.size() && text[pos] == '"') {
          field += '"';
          ++pos;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == kCsvSeparator) {
      nextField();
    } else if (c == '\n') {
      ++line;
      end = RecordEnd::LineEnd;
      break;
    } else if (c != '\r' || (pos < text.size() && text[pos] != '\n')) {
      field += c;
    }
  }
  fields.resize(count);
  const std::string_view raw = text.substr(start, pos - start);
  blank = raw.find_first_not_of("\r\n") == std::string_view::npos;
  return quoted ? RecordEnd::OpenQuote : end;
}

}  // namespace

void CsvReader::feed(std::string_view more) {
  buffer_.erase(0, pos_);
  pos_ = 0;
  buffer_ += more;
}

// Byte-order marks before the header are the file's, not the header's: at the start of the file, and after the
// blank lines an editor or a concatenation put before it. A header that begins with one is quoted. False when the
// text given so far ends inside a mark.
bool CsvReader::skipByteOrderMarks() {
  const std::string_view all = text();
  while (!haveHeader_) {
    const std::string_view rest = all.substr(pos_, kByteOrderMark.size());
    if (rest == kByteOrderMark) {
      pos_ += kByteOrderMark.size();
      continue;
    }
    return finished_ || rest.empty() || !kByteOrderMark.starts_with(rest);
  }
  return true;
}

CsvReader::Step CsvReader::next(std::vector<std::string>& fields, std::string& error) {
  const std::string_view all = text();
  while (true) {
    if (!skipByteOrderMarks()) return Step::More;
    if (pos_ == all.size()) return finished_ ? Step::End : Step::More;
    const size_t start = pos_;
    const int startLine = line_;
    bool blank = false;
    const RecordEnd end = readRecord(all, pos_, line_, fields, blank);
    if (end != RecordEnd::LineEnd && !finished_) {
      pos_ = start;  // read again once the rest of it is here
      line_ = startLine;
      return Step::More;
    }
    recordLine_ = startLine;
    if (end == RecordEnd::OpenQuote) {
      error = "line " + std::to_string(startLine) + ": a quoted field is not closed";
      return Step::Fault;
    }
    if (blank) continue;
    if (!haveHeader_) {
      columns_ = fields;
      haveHeader_ = true;
      return Step::Header;
    }
    if (fields.size() != columns_.size()) {
      error = "line " + std::to_string(startLine) + ": " + std::to_string(fields.size()) +
              " fields where the header has " + std::to_string(columns_.size());
      return Step::Fault;
    }
    return Step::Record;
  }
}

size_t csvRecordsAtMost(std::string_view text) {
  size_t lineEnds = 0;
  for (const char c : text) lineEnds += c == '\n' ? 1 : 0;
  return lineEnds + 1;
}

bool parseCsv(std::string_view text, CsvTable& table, std::string& error) {
  table = CsvTable();
  CsvReader reader(text);
  CsvTable parsed;
  std::vector<std::string> fields;
  while (true) {
    switch (reader.next(fields, error)) {
      case CsvReader::Step::Header:
        parsed.columns = fields;
        break;
      case CsvReader::Step::Record:
        parsed.rows.push_back(fields);
        parsed.lineOfRow.push_back(reader.recordLine());
        break;
      case CsvReader::Step::End:
        table = std::move(parsed);
        return true;
      case CsvReader::Step::More:  // a whole text never asks for more
      case CsvReader::Step::Fault:
        return false;
    }
  }
}

std::string csvLine(const std::vector<std::string>& fields) {
  // A record of one empty field would be a blank line, which reading skips: it is written as "".
  if (fields.size() == 1 && fields[0].empty()) return "\"\"\n";
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) line += kCsvSeparator;
    const std::string& field = fields[i];
    // A field that begins with a byte-order mark is quoted: unquoted at the start of a file it would be taken
    // for the file's mark.
    if (field.find_first_of(";\"\r\n") == std::string::npos && !field.starts_with(kByteOrderMark)) {
      line += field;
      continue;
    }
    line += '"';
    for (char c : field) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  line += '\n';
  return line;
}

bool endsInsideQuotes(std::string_view text) {
  // A quote opens or closes a quoted field wherever it stands, and a quote inside one is doubled.
  size_t quotes = 0;
  for (const char c : text) quotes += c == '"' ? 1 : 0;
  return quotes % 2 != 0;
}

namespace {

// The text without the CR that may end it.
std::string_view withoutCarriageReturn(std::string_view text) {
  return !text.empty() && text.back() == '\r' ? text.substr(0, text.size() - 1) : text;
}

// Where the field quoted whole at `start` (a quote there) ends: just past its closing quote, which stands before the
// separator or the text's end; `value` is what it holds. npos where no field is quoted whole there.
size_t quotedFieldEnd(std::string_view text, size_t start, std::string* value) {
  for (size_t at = start + 1; at < text.size(); ++at) {
    if (text[at] != '"') {
      if (value != nullptr) *value += text[at];
      continue;
    }
    if (at + 1 < text.size() && text[at + 1] == '"') {
      if (value != nullptr) *value += '"';
      ++at;
      continue;
    }
    return at + 1 == text.size() || text[at + 1] == kCsvSeparator ? at + 1 : std::string_view::npos;
  }
  return std::string_view::npos;
}

}  // namespace

bool writtenAsCsv(std::string_view text) {
  text = withoutCarriageReturn(text);
  for (size_t pos = 0;; ++pos) {
    if (pos < text.size() && text[pos] == '"') {
      pos = quotedFieldEnd(text, pos, nullptr);
      if (pos == std::string_view::npos) return false;
    } else {
      const size_t end = std::min(text.find(kCsvSeparator, pos), text.size());
      if (text.substr(pos, end - pos).find_first_of("\"\r\n") != std::string_view::npos) return false;
      pos = end;
    }
    if (pos == text.size()) return true;
  }
}

std::vector<std::string> fieldsPastStrayQuotes(std::string_view line, size_t& strayQuotes) {
  line = withoutCarriageReturn(line);
  strayQuotes = 0;
  std::vector<std::string> fields;
  for (size_t pos = 0;; ++pos) {
    std::string field;
    const size_t quoted = pos < line.size() && line[pos] == '"' ? quotedFieldEnd(line, pos, &field)
                                                                 : std::string_view::npos;
    if (quoted != std::string_view::npos) {
      pos = quoted;
    } else {
      field.clear();
      const size_t end = std::min(line.find(kCsvSeparator, pos), line.size());
      for (; pos < end; ++pos) {
        if (line[pos] == '"') {
          ++strayQuotes;
        } else {
          field += line[pos];
        }
      }
    }
    fields.push_back(std::move(field));
    if (pos == line.size()) return fields;
  }
}

std::string CsvRecord::text(std::string_view column) const {
  const auto index = table_.columnIndex(column);
  return index ? table_.rows[row_][*index] : std::string();
}

std::vector<std::string> splitList(std::string_view text, char separator) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    items.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return items;
}

std::string joinList(const std::vector<std::string>& items, char separator) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != 0) text += separator;
    text += items[i];
  }
  return text;
}

std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace dob::host
