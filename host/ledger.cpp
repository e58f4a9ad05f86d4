#include "host/ledger.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <ctime>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "host/csv.h"
#include "host/money.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/linejournal.h"
#include "platform/text/codepage.h"
#include "platform/text/fields.h"

namespace dob::host {

namespace {

const std::vector<std::string> kColumns = {"Czas", "Urzadzenie", "Numer", "Dokument", "Zarejestrowany", "Razem",
                                           "Skrot", "Werdykt"};
// The columns of files written before the ledger named documents by their contents, and of those written before it
// kept what a verdict took.
constexpr std::size_t kEarlierColumns = 5;
constexpr std::size_t kNamingColumns = 7;

enum Column : std::size_t { kTime, kDevice, kNumber, kDocument, kAnswer, kTotal, kIdentity, kVerdict };

// Whether a count of fields is that of a record of some layout.
bool isLayout(std::size_t fields) {
  return fields == kEarlierColumns || fields == kNamingColumns || fields == kColumns.size();
}

// A record as the line journal takes it (its own line end added there).
std::string lineOf(const std::vector<std::string>& fields) {
  std::string line = csvLine(fields);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// The fields of one line; false when the line is not one record (a field that spans lines).
bool fieldsOf(std::string_view line, std::vector<std::string>& fields) {
  CsvReader reader(line);
  std::string ignored;
  return reader.next(fields, ignored) == CsvReader::Step::Header;
}

// The header of today's layout or of an earlier one.
bool isHeader(const std::vector<std::string>& fields) {
  return isLayout(fields.size()) && std::equal(fields.begin(), fields.end(), kColumns.begin());
}

// A header, or a part of one (a header a crash cut short and a hand edit ended): a line that holds no answer.
bool isHeaderPiece(const std::vector<std::string>& fields) {
  if (fields.empty() || fields.size() > kColumns.size()) return false;
  const std::size_t last = fields.size() - 1;
  return std::equal(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(last), kColumns.begin()) &&
         kColumns[last].starts_with(fields[last]) && !(fields.size() == 1 && fields[0].empty());
}

// A record of any layout.
bool isRecord(const std::vector<std::string>& fields) { return isLayout(fields.size()) && !isHeader(fields); }

// A record of either layout whose answer is "tak" or "nie".
bool isAnswer(const std::vector<std::string>& fields) {
  return isRecord(fields) && (fields[kAnswer] == "tak" || fields[kAnswer] == "nie");
}

// Whether the fields hold what the host writes where it reads a record by: the device's id a whole number, and, in the
// layouts that name a document's contents, an amount due and an identity of their own shape, or none.
bool plausible(const std::vector<std::string>& fields) {
  const std::string& device = fields[kDevice];
  if (device.empty() || device.find_first_not_of("0123456789") != std::string::npos) return false;
  if (fields.size() == kEarlierColumns) return true;
  const std::string& identity = fields[kIdentity];
  const bool digest = identity.size() == 16 && identity.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  return (fields[kTotal].empty() || parseAmount(fields[kTotal])) &&
         (identity.empty() || digest || identity.rfind(kJournalDocumentIdentity, 0) == 0);
}

// What a record of the ledger (a line, or the lines of a record over lines) reads as.
enum class Reading {
  Nothing,     // a blank line, a header or a piece of one: no record, and nothing to say of it
  Written,     // a record written as the host writes one
  PastQuotes,  // a line whose quotes are not so written, a record once its stray quotes are left out
  NoRecord,    // no record can be read from it
};

Reading readRecord(std::string_view text, std::vector<std::string>& fields, std::size_t& strayQuotes) {
  strayQuotes = 0;
  if (text.find_first_not_of('\r') == std::string_view::npos) return Reading::Nothing;
  const bool written = writtenAsCsv(text) && fieldsOf(text, fields);
  if (!written) fields = fieldsPastStrayQuotes(text, strayQuotes);
  if (isHeaderPiece(fields)) return Reading::Nothing;
  if (written) return isAnswer(fields) ? Reading::Written : Reading::NoRecord;
  return isAnswer(fields) && plausible(fields) ? Reading::PastQuotes : Reading::NoRecord;
}

// Whether the line alone is a record (read past its stray quotes where it has any): no record over lines takes it in
// after its first line.
bool standsAlone(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t strayQuotes = 0;
  const Reading reading = readRecord(line, fields, strayQuotes);
  return reading == Reading::Written || reading == Reading::PastQuotes;
}

// A record an earlier version wrote over several lines (a file written anew keeps it so, in today's layout): written
// as the host writes a record, an answer (isAnswer) of plausible fields whose line breaks stand in the fields that
// version quoted them in (the number, the file name, a verdict's journal name). Where its first line alone makes a
// record past a stray quote (the line break in a verdict's journal name, the last field that line holds), the record
// over lines holds the same fields before that one: the quote the first line opens is the one that version wrote.
bool isRecordOverLines(std::string_view lines) {
  std::vector<std::string> fields;
  if (!writtenAsCsv(lines) || !fieldsOf(lines, fields)) return false;
  if (!isAnswer(fields) || !plausible(fields)) return false;
  for (const Column column : {kTime, kDevice, kTotal, kVerdict}) {
    if (column < fields.size() && fields[column].find('\n') != std::string::npos) return false;
  }
  std::vector<std::string> alone;
  std::size_t strayQuotes = 0;
  if (readRecord(lines.substr(0, lines.find('\n')), alone, strayQuotes) != Reading::PastQuotes) return true;
  const std::size_t before = alone.size() - 1;
  return before < fields.size() && std::equal(alone.begin(), alone.begin() + static_cast<std::ptrdiff_t>(before),
                                              fields.begin());
}

// How far a record of the ledger reaches: its line, or, where a quoted field goes on past the line's end, the lines
// up to the one that closes it, when they make one record over lines (isRecordOverLines) and none of them after the
// first is a record of its own: two stray quotes never make one record of the lines between them. A first line that
// is a record past its stray quotes is read alone where the lines after it make no such record.
dob::os::RecordSpan spanOf(std::string_view lines, std::string_view lastLine) {
  // The lines before the last one end inside a quoted field: the last one closes it where it holds an odd count of
  // quotes, as a first line opens one.
  if (lastLine.size() == lines.size()) {
    return endsInsideQuotes(lastLine) ? dob::os::RecordSpan::GoesOn : dob::os::RecordSpan::Ends;
  }
  if (standsAlone(lastLine)) return dob::os::RecordSpan::NoRecord;
  if (!endsInsideQuotes(lastLine)) return dob::os::RecordSpan::GoesOn;
  return isRecordOverLines(lines) ? dob::os::RecordSpan::Ends : dob::os::RecordSpan::NoRecord;
}

// The words of the column Werdykt: a verdict's document is the journal's record (a file of that identity, or none),
// or a file taken on the user's word.
constexpr const char* kVerdictChecked = "zgodny";
constexpr const char* kVerdictOnWord = "na-slowo";
// The words after what the journal recorded: the printer registered that receipt; the identity an earlier layout's
// record took, which the verdict replaces, follows.
constexpr const char* kVerdictPrinterRegistered = "drukarka";
constexpr const char* kVerdictReplaces = "zamiast";
// The word a file written anew gives a record of a layout before that column that does not tell whether the printer's
// driver or a verdict made it.
constexpr const char* kVerdictUntold = "nieznany";

// A date of the column Werdykt: its day ("2026-03-02") where it is a whole day, else its number in its shortest form
// that reads back to the same number.
std::string verdictDate(DATE date) {
  const std::string day = formatDate(date);
  if (!day.empty() && parseDate(day) == date) return day;
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, date);
  return std::string(text, written.ptr);
}

std::optional<DATE> verdictDateOf(std::string_view text) {
  if (const std::optional<DATE> day = parseDate(text)) return day;
  const std::optional<DATE> date = dob::text::wholeNumber<DATE>(text);
  return date && std::isfinite(*date) ? date : std::nullopt;
}

// What the journal recorded of a receipt, as the column Werdykt keeps it: " <identity> <issued> <sold> <due> <amount
// due>".
std::string receiptText(const dob::schemas::receipt::HandedOver& receipt) {
  return " " + receipt.identity + " " + verdictDate(receipt.issued) + " " + verdictDate(receipt.sold) + " " +
         verdictDate(receipt.due) + " " + formatAmount(receipt.amountDue);
}

// The receipt the five words from `at` name as receiptText writes them; none where they do not.
std::optional<dob::schemas::receipt::HandedOver> receiptIn(const std::vector<std::string_view>& words, std::size_t at) {
  if (words.size() < at + 5) return std::nullopt;
  const std::optional<DATE> issued = verdictDateOf(words[at + 1]), sold = verdictDateOf(words[at + 2]),
                            due = verdictDateOf(words[at + 3]);
  const std::optional<int64_t> amount = parseAmount(words[at + 4]);
  if (!issued || !sold || !due || !amount) return std::nullopt;
  return dob::schemas::receipt::HandedOver{std::string(words[at]), *issued, *sold, *due, *amount};
}

// The column Werdykt of a record: empty for the driver's answer; else how the verdict took its document and, where
// the journal recorded it, what it recorded of the receipt ("zgodny <identity> <issued> <sold> <due> <amount due>").
std::string verdictText(const std::optional<LedgerVerdict>& verdict) {
  if (!verdict) return {};
  std::string text = verdict->onWord ? kVerdictOnWord : kVerdictChecked;
  if (const std::optional<dob::schemas::receipt::HandedOver>& receipt = verdict->journal) text += receiptText(*receipt);
  if (verdict->printerRegistered) text += std::string(" ") + kVerdictPrinterRegistered;
  if (!verdict->replaces.empty()) text += std::string(" ") + kVerdictReplaces + " " + verdict->replaces;
  return text;
}

// The verdict the column Werdykt names; a text it cannot read (a hand edit) is a verdict that took its document on
// the user's word, unless it says "zgodny" first, with nothing of the journal's kept.
LedgerVerdict verdictOf(const std::string& text) {
  const std::vector<std::string_view> words = dob::text::words(text);
  const LedgerVerdict unread{words.empty() || words[0] != kVerdictChecked, std::nullopt, false, {}};
  if (words.empty() || (words[0] != kVerdictChecked && words[0] != kVerdictOnWord)) return unread;
  LedgerVerdict verdict = unread;
  std::size_t next = 1;
  if ((verdict.journal = receiptIn(words, 1))) next = 6;
  if (next < words.size() && words[next] == kVerdictPrinterRegistered) {
    verdict.printerRegistered = true;
    ++next;
  }
  if (next + 1 < words.size() && words[next] == kVerdictReplaces) {
    verdict.replaces = std::string(words[next + 1]);
    next += 2;
  }
  return next == words.size() ? verdict : unread;
}

// The receipt the column Werdykt of a record of an earlier layout names where the device's receipt journal told that
// record as the verdict that took its file for that receipt ("nieznany <identity> <issued> <sold> <due> <amount due>",
// keepToldRecords); none for any other text.
std::optional<dob::schemas::receipt::HandedOver> toldReceiptOf(const std::string& text) {
  const std::vector<std::string_view> words = dob::text::words(text);
  if (words.size() != 6 || words[0] != kVerdictUntold) return std::nullopt;
  return receiptIn(words, 1);
}

// A record as read: the layouts before the column Werdykt do not tell a verdict's record from the driver's answer,
// but a record without a document's file, or one naming the journal's document, is a verdict's; a file written anew
// keeps that in the column Werdykt ("nieznany": not told).
LedgerRecord recordOf(const std::vector<std::string>& fields) {
  const bool named = fields.size() > kEarlierColumns;
  LedgerRecord record{fields[kTime], fields[kDocument], fields[kAnswer] == "tak",
                      named ? fields[kTotal] : std::string(), named ? fields[kIdentity] : std::string(),
                      LedgerRecord::Made::unknown, {}};
  if (fields.size() == kColumns.size()) {
    if (fields[kVerdict] == kVerdictUntold) return record;
    if (const std::optional<dob::schemas::receipt::HandedOver> receipt = toldReceiptOf(fields[kVerdict])) {
      record.made = LedgerRecord::Made::verdict;
      record.verdict = LedgerVerdict{true, receipt, false, {}};
      record.retold = true;
      return record;
    }
    record.made = fields[kVerdict].empty() ? LedgerRecord::Made::driver : LedgerRecord::Made::verdict;
    if (!fields[kVerdict].empty()) record.verdict = verdictOf(fields[kVerdict]);
  } else if (record.document.empty() || record.identity.rfind(kJournalDocumentIdentity, 0) == 0) {
    record.made = LedgerRecord::Made::verdict;
    record.verdict.onWord = false;
  }
  return record;
}

std::vector<std::string> recordFields(const OutcomeLedger& ledger, bool registered) {
  return {dob::os::localTimeText(std::time(nullptr)), std::to_string(ledger.device),
          dob::text::cp1250ToUtf8(ledger.number), ledger.document.string(), registered ? "tak" : "nie", ledger.total,
          ledger.identity, verdictText(ledger.verdict)};
}

// Each field of a record as a user reads it, in the order of kColumns.
const char* const kFieldNames[] = {"the time",   "the device's id", "the document's number", "the document's file path",
                                   "the answer", "the amount due",  "the document's identity", "the verdict's record"};

// A line break ends a line for the line journal (LF) and for the back office's readers (CR too), quoted or not.
bool holdsLineBreak(std::string_view field) { return field.find_first_of("\r\n") != std::string_view::npos; }

// The exclusive lock of the ledger's writers: on the file itself, taken again when the file was replaced while
// the lock was awaited (the lock then stands for a file no longer there).
class WriteLock {
 public:
  WriteLock(const std::filesystem::path& file, std::error_code& error) {
    for (int tries = 0; tries < 100 && !error; ++tries) {
      struct stat before {};
      made_ = made_ || ::lstat(file.c_str(), &before) != 0;
      fd_ = dob::os::openFileDescriptor(file, dob::os::OpenMode::CreateAppend, error);
      if (fd_ < 0) return;
      int locked;
      while ((locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
      }
      struct stat held {}, named {};
      if (locked != 0 || ::fstat(fd_, &held) != 0) {
        error = std::error_code(errno, std::generic_category());
      } else if (::lstat(file.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
        return;
      }
      release();
    }
    if (!error) error = std::make_error_code(std::errc::resource_unavailable_try_again);
  }
  ~WriteLock() { release(); }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

  bool held() const { return fd_ >= 0; }
  // Whether the file was made by this lock (it did not exist before).
  bool made() const { return made_; }

 private:
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  bool made_ = false;
};

// What the file's first line is.
enum class Head { None, Header, Other };  // no complete line; today's header; anything else

Head headOf(const std::filesystem::path& file, std::error_code& error) {
  const int fd = dob::os::openFileDescriptor(file, dob::os::OpenMode::Read, error);
  if (fd < 0) return Head::None;
  std::string start(kLedgerLineBound + 1, '\0');
  std::size_t size = 0;
  while (size < start.size()) {
    const ssize_t count = ::read(fd, start.data() + size, start.size() - size);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) error = std::error_code(errno, std::generic_category());
    if (count <= 0) break;
    size += static_cast<std::size_t>(count);
    if (std::string_view(start.data(), size).find('\n') != std::string_view::npos) break;
  }
  ::close(fd);
  const std::size_t end = std::string_view(start.data(), size).find('\n');
  if (error || end == std::string_view::npos) return size > kLedgerLineBound ? Head::Other : Head::None;
  std::vector<std::string> fields;
  return fieldsOf(std::string_view(start.data(), end), fields) && fields == kColumns ? Head::Header : Head::Other;
}

// A file written anew: each record of it as the new file keeps it, and what it held, for the message that says so.
class Renewal {
 public:
  // A record of the ledger (a line, or the lines of a record over lines) as the new file keeps it: a header or a part
  // of one goes (the new one stands first); a record of an earlier layout gets the fields it lacks at its very end,
  // empty but for the column Werdykt of an answer, which keeps telling who made it: "zgodny" where its layout tells it
  // is a verdict's (recordOf), "nieznany" where its layout does not tell; anything else stays as it is.
  std::optional<std::string> operator()(std::string_view text) {
    const bool first = !seen_;
    seen_ = true;
    if (text.find_first_not_of('\r') == std::string_view::npos) return std::string(text);
    std::vector<std::string> fields;
    std::size_t strayQuotes = 0;
    const bool written = writtenAsCsv(text) && fieldsOf(text, fields);
    if (!written) fields = fieldsPastStrayQuotes(text, strayQuotes);
    if (isHeaderPiece(fields)) {
      if (first) had_ = headerSaid(fields);
      return std::nullopt;
    }
    if (!written || !isAnswer(fields)) {
      ++otherLines_;
    } else {
      ++records_[fields.size()];
    }
    if (!written || !isLayout(fields.size()) || fields.size() == kColumns.size()) return std::string(text);
    const bool carriageReturn = text.back() == '\r';
    std::string kept(text.substr(0, text.size() - (carriageReturn ? 1 : 0)));
    kept += std::string(kColumns.size() - fields.size(), kCsvSeparator);
    if (isAnswer(fields)) {
      const bool verdict = recordOf(fields).made == LedgerRecord::Made::verdict;
      kept += verdict ? kVerdictChecked : kVerdictUntold;
      ++(verdict ? verdicts_ : untold_);
    }
    if (carriageReturn) kept += '\r';
    return kept;
  }

  // What was written, as a user reads it; `unended`: the bytes of a last line without its end, left out.
  std::string said(const std::filesystem::path& file, std::size_t unended) const {
    std::size_t total = 0;
    for (const auto& [columns, count] : records_) total += count;
    std::string text = file.string() + " was written anew under the header of today's layout (" + lineOf(kColumns) +
                       "), its first line having been " + had_ + ": " + counted(total, "record", "records") +
                       (total == 1 ? " is" : " are") + " kept";
    std::string layouts;
    for (const auto& [columns, count] : records_) {
      if (columns == kColumns.size()) continue;
      layouts += std::string(layouts.empty() ? "" : ", ") + std::to_string(count) + " of " + std::to_string(columns) +
                 " columns";
    }
    if (!layouts.empty()) text += " (" + layouts + " given the columns they lacked at their end)";
    if (verdicts_ + untold_ != 0) {
      text += "; the column Werdykt says \"" + std::string(kVerdictChecked) + "\" of " +
              counted(verdicts_, "record", "records") + " whose layout tells a verdict made it (no file, or the "
              "journal's document), and \"" + kVerdictUntold + "\" of " + counted(untold_, "record", "records") +
              " whose layout does not tell whether the printer's driver or a verdict made it";
    }
    if (otherLines_ != 0) {
      text += "; " + counted(otherLines_, "line", "lines") + " not written as the host writes a record " +
              (otherLines_ == 1 ? "is" : "are") + " kept as " + (otherLines_ == 1 ? "it stood" : "they stood");
    }
    if (unended != 0) {
      text += "; the last line, " + counted(unended, "byte", "bytes") + " without a line end (a write that did not "
              "end: no answer is stored before its line end is), is left out, as every store leaves it out";
    }
    return text + "; no record was dropped";
  }

 private:
  static std::string counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
  }
  static std::string headerSaid(const std::vector<std::string>& fields) {
    if (isHeader(fields)) {
      return "the header of the layout of " + std::to_string(fields.size()) + " columns (" + lineOf(fields) + ")";
    }
    return "a header cut short (" + lineOf(fields) + ")";
  }

  bool seen_ = false;
  std::string had_ = "no header (a record, or a line that is none)";
  std::map<std::size_t, std::size_t> records_;  // the answers kept, by their count of fields
  std::size_t verdicts_ = 0, untold_ = 0, otherLines_ = 0;
};

// The bytes of the file's last line where it has no line end and is not longer than kLedgerLineBound (a file
// written anew leaves it out); 0 else.
std::size_t unendedBytes(const std::filesystem::path& file) {
  std::error_code error;
  const int fd = dob::os::openFileDescriptor(file, dob::os::OpenMode::Read, error);
  if (fd < 0) return 0;
  struct stat info {};
  std::string tail;
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    const off_t length = std::min<off_t>(info.st_size, static_cast<off_t>(kLedgerLineBound + 1));
    tail.resize(static_cast<std::size_t>(length));
    const ssize_t count = ::pread(fd, tail.data(), tail.size(), info.st_size - length);
    tail.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  }
  ::close(fd);
  if (tail.empty() || tail.back() == '\n') return 0;
  const std::size_t end = tail.rfind('\n');
  const std::size_t unended = end == std::string::npos ? tail.size() : tail.size() - end - 1;
  return unended <= kLedgerLineBound ? unended : 0;
}

// Writes the file anew where its first line is not today's header (the writers' lock held); `said`: what was written,
// empty where nothing was.
bool renewUnderLock(const std::filesystem::path& file, std::string& said, std::error_code& error) {
  said.clear();
  const Head head = headOf(file, error);
  if (error) return false;
  if (head != Head::Other) return true;
  const std::size_t unended = unendedBytes(file);
  Renewal renewal;
  const auto keep = [&renewal](std::string_view text) { return renewal(text); };
  if (!dob::os::rewriteLineJournal(file, {lineOf(kColumns)}, keep, error, kLedgerLineBound, spanOf)) return false;
  said = renewal.said(file, unended);
  return true;
}

}  // namespace

std::string unfitForLedger(const OutcomeLedger& ledger) {
  const std::vector<std::string> fields = recordFields(ledger, false);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (holdsLineBreak(fields[k])) {
      return std::string(kFieldNames[k]) + " holds a line break, which no record of " + kOutcomeLedgerFile +
             " can hold (a record is one line)";
    }
  }
  if (lineOf(fields).size() <= kLedgerLineBound) return {};
  return std::string("the document's number and file name are too long for a record of ") + kOutcomeLedgerFile +
         " (at most " + std::to_string(kLedgerLineBound) + " bytes)";
}

bool storeOutcome(const OutcomeLedger& ledger, bool registered, std::error_code& error) {
  error.clear();
  if (ledger.file.empty()) return true;
  const std::vector<std::string> fields = recordFields(ledger, registered);
  if (std::any_of(fields.begin(), fields.end(), holdsLineBreak)) {
    error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  const std::string line = lineOf(fields);
  if (line.size() > kLedgerLineBound) {
    error = std::make_error_code(std::errc::value_too_large);
    return false;
  }
  const WriteLock lock(ledger.file, error);
  if (!lock.held()) return false;
  std::string renewed;
  if (!renewUnderLock(ledger.file, renewed, error)) return false;
  if (!dob::os::appendLineJournal(ledger.file, {line}, error, lineOf(kColumns))) return false;
  // A file made here reaches the disk with its name.
  if (lock.made() && !dob::os::syncFolder(ledger.file.parent_path().empty() ? "." : ledger.file.parent_path())) {
    error = std::error_code(errno, std::generic_category());
    return false;
  }
  return true;
}

namespace {

// How many lines not read as written a reading names; of the others it says how many they are.
constexpr std::size_t kLinesNamed = 10;
constexpr const char* kMend = "fields between semicolons, a field that holds a semicolon or a quote between quotes, each "
                              "quote inside doubled, as the host writes a record";

std::string strayQuotesSaid(std::size_t count) {
  return count == 1 ? "it holds a quote where no writer puts one (a hand edit, or a record a write that did not end "
                      "cut short)"
                    : "it holds " + std::to_string(count) + " quotes where no writer puts one (a hand edit, or a "
                      "record a write that did not end cut short)";
}

// Why no record can be read from a line whose fields (read past its stray quotes, `strayQuotes` of them) are these.
std::string whyNoRecord(const std::vector<std::string>& fields, std::size_t strayQuotes) {
  std::string why = strayQuotes == 0 ? "" : strayQuotesSaid(strayQuotes) + ", and without " +
                                                (strayQuotes == 1 ? "it " : "them ");
  if (!isLayout(fields.size())) {
    return why + "its " + std::to_string(fields.size()) + " fields are no layout's (5, 7 or 8)";
  }
  if (!isAnswer(fields)) return why + "its answer \"" + fields[kAnswer] + "\" is neither \"tak\" nor \"nie\"";
  return why + "its device's id, amount due or document's identity is none the host writes";
}

// A line not read as the host writes a record, as a look-up weighs what it may hold: its text without its quotes, in
// which a field, or a part of one that a stray quote ran together with others, stands between separators - the
// semicolon, and the comma or tab a spreadsheet may have written in its place - or the line's ends, blanks aside.
class LineParts {
 public:
  explicit LineParts(std::string_view line) {
    for (const char c : line) {
      if (c != '"') text_ += c;
    }
    lower_ = lowered(text_);
  }

  // How many times `value` stands there so (its quotes aside; `anyCase`: ASCII letter case aside too).
  std::size_t count(std::string_view value, bool anyCase = false) const {
    std::string wanted;
    for (const char c : value) {
      if (c != '"') wanted += c;
    }
    wanted = trimmed(wanted);
    if (anyCase) wanted = lowered(wanted);
    const std::string& text = anyCase ? lower_ : text_;
    if (wanted.empty()) return 0;
    std::size_t found = 0;
    for (std::size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) {
      if (boundedBefore(text, at) && boundedAfter(text, at + wanted.size())) ++found;
    }
    return found;
  }

 private:
  static bool separator(char c) { return c == kCsvSeparator || c == ',' || c == '\t'; }
  static bool blank(char c) { return c == ' ' || c == '\r'; }
  static bool boundedBefore(std::string_view text, std::size_t at) {
    while (at > 0 && blank(text[at - 1])) --at;
    return at == 0 || separator(text[at - 1]);
  }
  static bool boundedAfter(std::string_view text, std::size_t at) {
    while (at < text.size() && blank(text[at])) ++at;
    return at == text.size() || separator(text[at]);
  }
  static std::string lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
  }

  std::string text_, lower_;
};

// A line of the ledger not read as the host writes a record.
struct UnreadLine {
  std::string_view text;
  std::size_t line = 0;                      // from 1
  const std::vector<std::string>& fields;    // as read past its stray quotes
  bool asRecord = false;                     // those fields make a record, which the look-up reads too
  const std::string& said;                   // "<file>, line 4: ..." what it is, as a user reads it
};

// Reads the ledger record by record, as the look-up does: `record` gets the fields of each record read (written as
// the host writes one, or read past its stray quotes: `written` tells) and the line it starts on, `unreadLine` each
// line not read as written.
// Such lines one after another, no record read as written between them, are one stretch (a record over lines a hand
// edit or a crash damaged, or the fields of one line stray quotes ran together, may reach over them): `stretchEnds`
// is called after the last line of each. `unread` (where given) gets what is said of each line not read as written,
// the first kLinesNamed of them, then how many more there are; of a line no record can be read from it says whether
// its stretch holds "tak" (LineParts), which refuses the print of a document it may be the record of.
bool readLedger(const std::filesystem::path& file,
                const std::function<void(const std::vector<std::string>&, bool written, std::size_t line)>& record,
                const std::function<void(const UnreadLine&)>& unreadLine, const std::function<void()>& stretchEnds,
                std::vector<std::string>* unread) {
  std::size_t more = 0;
  // What is said of the stretch's lines, in order, once it is known whether the stretch holds "tak".
  struct Pending {
    std::string text;
    bool noRecord = false;  // of a line no record can be read from
    bool tak = false;       // the line holds "tak"
  };
  std::vector<Pending> pending;
  bool inStretch = false, stretchHoldsTak = false;
  const auto say = [&](const std::function<std::string()>& text, bool noRecord, bool tak) {
    if (unread == nullptr) return;
    if (unread->size() + pending.size() < kLinesNamed) {
      pending.push_back(Pending{text(), noRecord, tak});
    } else {
      ++more;
    }
  };
  const auto endStretch = [&] {
    if (!inStretch) return;
    for (Pending& line : pending) {
      if (line.noRecord) {
        if (line.tak) {
          line.text += ", and it holds \"tak\": a print of a document it may be the record of (with the lines next to "
                       "it not read as written) is refused until it is mended: ";
        } else if (stretchHoldsTak) {
          line.text += ", and with the lines next to it not read as written, which hold \"tak\", it may be the record "
                       "of a document whose print is refused until they are mended: ";
        } else {
          line.text += ", and it answers no print; if it held an answer, mend it: ";
        }
        line.text += kMend;
      }
      unread->push_back(std::move(line.text));
    }
    pending.clear();
    inStretch = stretchHoldsTak = false;
    stretchEnds();
  };
  std::vector<std::string> fields;
  const bool read = dob::os::forEachJournalRecordAt(file, spanOf, [&](std::string_view text, std::size_t line) {
    std::size_t strayQuotes = 0;
    const Reading reading = readRecord(text, fields, strayQuotes);
    if (reading == Reading::Nothing) return;
    if (reading == Reading::Written) {
      endStretch();
      return record(fields, true, line);
    }
    inStretch = true;
    const bool tak = LineParts(text).count("tak", true) != 0;
    stretchHoldsTak = stretchHoldsTak || tak;
    const std::string where = file.string() + ", line " + std::to_string(line) + ": ";
    if (reading == Reading::PastQuotes) {
      const std::string said = where + strayQuotesSaid(strayQuotes) + "; it is read without " +
                               (strayQuotes == 1 ? "it" : "them") + ", as \"" + fields[kAnswer] + "\" of document \"" +
                               fields[kNumber] + "\" on device " + fields[kDevice];
      say([&] { return said + "; mend it: " + kMend; }, false, tak);
      record(fields, false, line);
      return unreadLine(UnreadLine{text, line, fields, true, said});
    }
    const std::string said = where + "no record can be read from it (" + whyNoRecord(fields, strayQuotes) + ")";
    say([&] { return said; }, true, tak);
    unreadLine(UnreadLine{text, line, fields, false, said});
  }, kLedgerLineBound);
  endStretch();
  if (more != 0) {
    unread->push_back(file.string() + ": " + std::to_string(more) + " more line" + (more == 1 ? " is" : "s are") +
                      " not read as the host writes a record");
  }
  return read;
}

// What a stretch of lines not read as written (readLedger) holds of one document's "tak", for its look-up: the
// device's id, the number and "tak" among the fields or parts of fields of one of its lines, or of its lines together,
// none of them read as that "tak".
class StretchWeighed {
 public:
  StretchWeighed(const std::filesystem::path& file, std::string device, std::string number)
      : file_(file), device_(std::move(device)), number_(std::move(number)) {}

  void add(const UnreadLine& line) {
    const LineParts parts(line.text);
    const Held held{parts.count(device_), parts.count(number_), parts.count("tak", true) != 0};
    if (line.asRecord && line.fields[kDevice] == device_ && line.fields[kNumber] == number_ &&
        line.fields[kAnswer] == "tak") {
      answered_ = true;
    }
    if (lineSaid_.empty() && mayHold(held)) lineSaid_ = line.said;
    together_.devices += held.devices;
    together_.numbers += held.numbers;
    together_.tak = together_.tak || held.tak;
    if (held.numbers != 0 || held.tak) {
      if (first_ == 0) first_ = line.line;
      last_ = line.line;
    }
  }

  // Where the stretch may hold that "tak", what the look-up fails with, naming the first line that may hold it alone,
  // else the lines that may hold it together; empty else. The stretch is then forgotten.
  std::string mayHoldIt() {
    std::string said;
    if (!answered_ && mayHold(together_)) {
      const std::string may = "may hold \"tak\" of document \"" + number_ + "\" on device " + device_ +
                              ": whether that document was registered cannot be told until ";
      const auto deleted = [](const char* what) {
        return std::string("; deleting ") + what + " instead of mending " + what + " would let that document be "
               "printed again, and registered a second time if it was registered";
      };
      if (!lineSaid_.empty()) {
        said = lineSaid_ + ", and it " + may + "that line is mended (" + kMend + ")" + deleted("it");
      } else {
        said = file_.string() + ", lines " + std::to_string(first_) + " to " + std::to_string(last_) +
               ": no record can be read from them as the host writes one (a record over lines, or the fields of a "
               "line, that a hand edit or a write that did not end damaged), and together they " + may +
               "those lines are mended (" + kMend + ")" + deleted("them");
      }
    }
    *this = StretchWeighed(file_, device_, number_);
    return said;
  }

 private:
  struct Held {
    std::size_t devices = 0, numbers = 0;
    bool tak = false;
  };
  // The device's id, the number (counted apart from the device's id where the two are one text) and "tak".
  bool mayHold(const Held& held) const {
    return held.devices != 0 && held.numbers >= (number_ == device_ ? 2u : 1u) && held.tak;
  }

  std::filesystem::path file_;
  std::string device_, number_;
  Held together_;
  bool answered_ = false;
  std::string lineSaid_;               // of the first line that may hold it alone
  std::size_t first_ = 0, last_ = 0;   // the lines that hold the number or "tak"
};

}  // namespace

bool renewLedger(const std::filesystem::path& file, std::string& said, std::error_code& error) {
  said.clear();
  error.clear();
  if (!std::filesystem::exists(file, error)) return !error;
  const WriteLock lock(file, error);
  return lock.held() && renewUnderLock(file, said, error);
}

bool recordsInLedger(const std::filesystem::path& file, int32_t device, const std::string& number,
                     std::vector<LedgerRecord>& found, std::string& error, std::vector<std::string>* unread) {
  found.clear();
  if (unread != nullptr) unread->clear();
  const std::string deviceText = std::to_string(device);
  const std::string numberText = dob::text::cp1250ToUtf8(number);
  std::string mayHoldIt;
  StretchWeighed stretch(file, deviceText, numberText);
  const bool read = readLedger(
      file,
      [&](const std::vector<std::string>& fields, bool, std::size_t) {
        if (fields[kDevice] == deviceText && fields[kNumber] == numberText) found.push_back(recordOf(fields));
      },
      [&](const UnreadLine& line) { stretch.add(line); },
      [&] {
        std::string said = stretch.mayHoldIt();
        if (mayHoldIt.empty()) mayHoldIt = std::move(said);
      },
      unread);
  if (read && mayHoldIt.empty()) return true;
  if (read) {
    found.clear();
    error = mayHoldIt;
    return false;
  }
  std::error_code reason;
  const int fd = dob::os::openFileDescriptor(file, dob::os::OpenMode::Read, reason);
  if (fd >= 0) ::close(fd);
  error = file.string() + ": the ledger cannot be read" + (reason ? " (" + reason.message() + ")" : " to its end");
  return false;
}

std::vector<std::string> unreadLedgerLines(const std::filesystem::path& file) {
  std::vector<std::string> unread;
  readLedger(file, [](const std::vector<std::string>&, bool, std::size_t) {}, [](const UnreadLine&) {}, [] {}, &unread);
  return unread;
}

bool keepToldRecords(const std::filesystem::path& file, int32_t device, const EarlierRecordTeller& tell,
                     std::vector<KeptRecord>& kept, std::string& renewed, std::error_code& error) {
  kept.clear();
  renewed.clear();
  error.clear();
  struct Told {
    std::string number, time;
    dob::schemas::receipt::HandedOver receipt;
  };
  std::map<std::size_t, Told> told;  // by the place of the record among the records the file holds
  // What `tell` tells of the file as it reads now; false where it cannot be read (the look-up says why).
  const std::string deviceText = std::to_string(device);
  const auto tellAll = [&] {
    told.clear();
    kept.clear();
    std::map<std::string, std::vector<std::pair<std::size_t, LedgerRecord>>> numbers;  // the device's, by number
    std::vector<std::size_t> lines;
    const bool read = readLedger(
        file,
        [&](const std::vector<std::string>& fields, bool, std::size_t line) {
          if (fields[kDevice] == deviceText) numbers[fields[kNumber]].emplace_back(lines.size(), recordOf(fields));
          lines.push_back(line);
        },
        [](const UnreadLine&) {}, [] {}, nullptr);
    if (!read) return false;
    for (auto& [number, records] : numbers) {
      std::vector<LedgerRecord> telling;
      for (const auto& [place, record] : records) telling.push_back(record);
      tell(telling, dob::text::utf8ToCp1250(number));
      for (std::size_t k = 0; k < records.size(); ++k) {
        if (!telling[k].retold || records[k].second.retold || !telling[k].verdict.journal) continue;
        told.emplace(records[k].first, Told{number, telling[k].time, *telling[k].verdict.journal});
        kept.push_back(KeptRecord{lines[records[k].first], number, telling[k]});
      }
    }
    return true;
  };
  // Told first without the writers' lock: a file nothing tells is neither locked nor written.
  if (!std::filesystem::exists(file, error) || !tellAll() || told.empty()) {
    kept.clear();
    return !error;
  }
  const WriteLock lock(file, error);
  if (!lock.held() || !tellAll()) {
    kept.clear();
    return !error && lock.held();
  }
  if (told.empty()) return true;
  // Written anew under today's header first where it has another: a file written anew keeps every record in its place.
  if (!renewUnderLock(file, renewed, error)) {
    kept.clear();
    return false;
  }
  // The file written anew, each record told kept with its receipt in the column Werdykt, anything else as it stands.
  std::size_t place = 0;
  bool first = true;
  const auto keep = [&](std::string_view text) -> std::optional<std::string> {
    const bool header = std::exchange(first, false);
    std::vector<std::string> fields;
    std::size_t strayQuotes = 0;
    const Reading reading = readRecord(text, fields, strayQuotes);
    if (reading == Reading::Nothing) {
      if (header && text.find_first_not_of('\r') != std::string_view::npos) return std::nullopt;  // stands first anew
      return std::string(text);
    }
    if (reading == Reading::NoRecord) return std::string(text);
    const auto found = told.find(place++);
    if (found == told.end() || fields[kDevice] != deviceText || fields[kNumber] != found->second.number ||
        fields[kTime] != found->second.time) {
      return std::string(text);
    }
    fields.resize(kColumns.size());
    fields[kVerdict] = std::string(kVerdictUntold) + receiptText(found->second.receipt);
    return lineOf(fields) + (text.back() == '\r' ? "\r" : "");
  };
  if (!dob::os::rewriteLineJournal(file, {lineOf(kColumns)}, keep, error, kLedgerLineBound, spanOf)) {
    kept.clear();
    return false;
  }
  return true;
}

bool registrationsInLedger(const std::filesystem::path& file, int32_t device, const std::string& number,
                           std::vector<LedgerRegistration>& found, std::string& error) {
  if (!recordsInLedger(file, device, number, found, error)) return false;
  std::erase_if(found, [](const LedgerRecord& record) { return !record.registered; });
  return true;
}

}  // namespace dob::host
