// Semicolon-separated text files of the host (goods lists, documents, turnover): UTF-8 on disk, one record a
// line, a first line naming the columns. A field that holds the separator, a quote or a line break is quoted
// with '"', and a quote inside it is doubled. Lines end with LF (a CR before it is dropped on reading).
// Byte-order marks before the header (at the start of the file or after blank lines there) are dropped on
// reading, for the files read in blocks (a sales folder's); a user's goods or document file has lost its mark
// before (textfile.h, which refuses one anywhere else). A field that begins with one is written quoted, so that
// every written table reads back as written.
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

// Parses the text. False with `error` ("line N: ...") on an unterminated quote or a record whose field count
// differs from the header's; the table then holds nothing. An empty text gives an empty table.
bool parseCsv(std::string_view text, CsvTable& table, std::string& error);

// Reads the records of a text one at a time, as parseCsv does, without keeping them: the header first, then each
// record, checked against the header's field count. The text is either given whole, or in pieces (a file read in
// blocks), in which case the reader keeps only what it has not read yet.
class CsvReader {
 public:
  enum class Step {
    Header,  // `fields` holds the header
    Record,  // `fields` holds a record
    More,    // the text given so far ends inside a record: feed more, or finish
    End,     // no record follows
    Fault,   // `error` says why and where ("line N: ...")
  };

  CsvReader() = default;
  // A reader of a whole text, which must outlive it.
  explicit CsvReader(std::string_view whole) : whole_(whole), finished_(true) {}

  // Adds the text that follows what was given so far.
  void feed(std::string_view text);
  // No more text follows.
  void finish() { finished_ = true; }

  // `fields` keeps its strings from call to call (a long list allocates little); pass the same vector each time.
  Step next(std::vector<std::string>& fields, std::string& error);
  // The line (from 1) the record or header just read starts on.
  int recordLine() const { return recordLine_; }
  // The line (from 1) the next record starts on, and the bytes given for it and after it so far.
  int line() const { return line_; }
  size_t pending() const { return text().size() - pos_; }
  const std::vector<std::string>& columns() const { return columns_; }

 private:
  std::string_view text() const { return whole_.data() != nullptr ? whole_ : std::string_view(buffer_); }
  bool skipByteOrderMarks();

  std::string_view whole_;
  std::string buffer_;
  size_t pos_ = 0;
  int line_ = 1;
  int recordLine_ = 0;
  bool finished_ = false;
  bool haveHeader_ = false;
  std::vector<std::string> columns_;
};

// An upper bound of the records a whole text holds, header included (its line ends, plus one).
size_t csvRecordsAtMost(std::string_view text);

// One record as a line (with the LF).
std::string csvLine(const std::vector<std::string>& fields);

// Whether the text ends inside a quoted field, as the readers above take it: the record goes on past the text's end.
bool endsInsideQuotes(std::string_view text);

// Whether the text (one record, over any number of lines) is written as csvLine writes a record: each field either
// unquoted, holding no separator, quote or line break, or quoted whole - a quote at its start, the one that closes it
// just before the separator or the text's end, each quote inside doubled. A CR may end the text.
bool writtenAsCsv(std::string_view text);

// The fields of one line whose quotes are not written so (a quote a hand edit put in or took away, a record a write
// cut short): a field quoted whole, as writtenAsCsv takes one, is read as such, and every other quote is left out, as
// no writer writes a quote outside such a field; `strayQuotes` counts those. A line written so reads as the readers
// above read it.
std::vector<std::string> fieldsPastStrayQuotes(std::string_view line, size_t& strayQuotes);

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
