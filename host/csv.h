// Semicolon-separated text files of the host (goods lists, documents, turnover): UTF-8 on disk, one record a
// line, a first line naming the columns. A field that holds the separator, a quote or a line break is quoted
// with '"', and a quote inside it is doubled. Lines end with LF (a CR before it is dropped on reading).
// Byte-order marks before the header (at the start of the file or after blank lines there) are dropped on
// reading; a field that begins with one is written quoted, so that every written table reads back as written.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dob::host {

inline constexpr char kCsvSeparator = ';';

// A parsed file: the column names and the records. Every record has as many fields as there are columns.
struct CsvTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::vector<int> lineOfRow;  // the line (from 1) each record starts on, for messages

  // The position of a column (names compared as written), or nothing.
  std::optional<size_t> columnIndex(std::string_view name) const;
};

// Reads a text record by record without keeping what it read: the header line first, then each record. The
// fields of a record stay valid until the next call. For lists too long to hold twice (a table, then what is made
// of it): a reader makes each of its own records from the fields as they come. Blank lines are skipped.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}
  // The next record (the header first). False at the end of the text, and on a quoted field that is not closed
  // (error() then says so with its line).
  bool next();
  const std::vector<std::string>& fields() const { return fields_; }
  // The line (from 1) the record read last starts on.
  int line() const { return recordLine_; }
  const std::string& error() const { return error_; }
  // An upper bound of the records the text holds, header included (its line ends, plus one).
  size_t recordsAtMost() const;

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  int recordLine_ = 0;
  bool headerRead_ = false;
  std::vector<std::string> fields_;
  std::string error_;
};

// Parses the text. False with `error` ("line N: ...") on an unterminated quote or a record whose field count
// differs from the header's; the table then holds nothing. An empty text gives an empty table.
bool parseCsv(std::string_view text, CsvTable& table, std::string& error);

// One record as a line (with the LF).
std::string csvLine(const std::vector<std::string>& fields);

// A record read by column name: a missing column or an absent value reads as an empty text.
class CsvRecord {
 public:
  CsvRecord(const CsvTable& table, size_t row) : table_(table), row_(row) {}
  std::string text(std::string_view column) const;
  int line() const { return table_.lineOfRow[row_]; }

 private:
  const CsvTable& table_;
  size_t row_;
};

// The text without the blanks, tabs and carriage returns around it.
std::string trimmed(std::string_view text);

// Splits a list field ("a|b|c"); an empty text gives no items.
std::vector<std::string> splitList(std::string_view text, char separator = '|');
std::string joinList(const std::vector<std::string>& items, char separator = '|');

}  // namespace dob::host
