#include "devbase/salesjournal.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "devbase/devbase.h"
#include "framework/schemas/salesjournal.h"
#include "platform/os/files.h"
#include "platform/os/linejournal.h"
#include "platform/text/format.h"

SalesClearingJournal* salesJournal = nullptr;

namespace {

constexpr std::string_view kHeaderLine = "zerowanie sprzedazy 1";
constexpr char kCarried = 'C';
constexpr char kPending = 'P';
constexpr char kCleared = 'A';

const char* const kUnreadableText =
    "Plik %s ma %u nieczytelnych wierszy, kt\xf3re pomini\xeato: sprzeda\xbf, kt\xf3r\xb9 opisuj\xb9, trzeba "
    "sprawdzi\xe6 w raporcie kasy";
const char* const kMaybeLeftText =
    "Przerwany wcze\x9cniej odbi\xf3r sprzeda\xbfy m\xf3g\xb3 wyzerowa\xe6 w kasie licznik %s (ilo\x9c\xe6 %s, "
    "warto\x9c\xe6 %s), a kasa ma na nim teraz wi\xea" "cej sprzeda\xbfy: uznano, \xbf" "e sprzeda\xbf ta pozostawa\xb3" "a "
    "w kasie. Je\xbf" "eli kasa wyzerowa\xb3" "a ten licznik, brakuj\xb9" "c\xb9 sprzeda\xbf trzeba wprowadzi\xe6 z "
    "raportu kasy";

bool integer(std::string_view text, int64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The least 64-bit amount has no magnitude (its negation overflows): no line of the journal holds it.
bool inRange(int64_t value) { return value != INT64_MIN; }

uint64_t magnitude(int64_t value) {
  return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// Adds a counter to a sum of counters of one line; a sum past 64 bits stays at the largest magnitude of its sign (the
// register holds more than any line the journal can hold).
int64_t addedCounter(int64_t sum, int64_t counter) {
  int64_t total = 0;
  if (!__builtin_add_overflow(sum, counter, &total) && inRange(total)) return total;
  return counter < 0 ? -INT64_MAX : INT64_MAX;
}

void warn(const std::string& text) {
  if (raport != nullptr) raport->DodajKomunikat("W", text.c_str(), 0, false);
}

}  // namespace

SalesClearingJournal::SalesClearingJournal(bool read, std::filesystem::path folder)
    : m_read(read), m_folder(std::move(folder)) {}

SalesClearingJournal::~SalesClearingJournal() = default;

std::filesystem::path SalesClearingJournal::path() const {
  return (m_folder.empty() ? std::filesystem::path(".") : m_folder) / dob::schemas::sales::kJournalFile;
}

SalesClearingJournal::Key SalesClearingJournal::keyOf(const CTowar& line) {
  const Amount amount = amountOf(line);
  return {line.Ty(), line.IdUF(), amount.quantity < 0 || amount.value < 0};
}

SalesClearingJournal::Amount SalesClearingJournal::amountOf(const CTowar& line) {
  return {line.GetIlosc().GetRaw(), line.GetWartosc().GetRaw()};
}

CTowar SalesClearingJournal::lineOf(const Key& key, Amount amount) {
  CTowar line;
  line.Ty() = key.kind;
  line.IdUF() = key.code;
  line.Ilosc() = CUfCurrency::FromRaw(amount.quantity);
  line.Wartosc() = CUfCurrency::FromRaw(amount.value);
  return line;
}

void SalesClearingJournal::load() {
  m_carried.clear();
  m_clearedCodes.clear();
  m_unsettled.clear();
  m_undecided.clear();
  m_settled = false;
  std::error_code error;
  const std::optional<std::string> text = dob::os::readWholeFile(path(), error);
  if (!text) return;  // none: no earlier read left anything
  // A journal without one complete line holds nothing: it is empty, or the write of its first line was cut (a power
  // cut in a read's first step), and a line without its end was never journaled.
  if (text->find('\n') == std::string::npos) return;
  std::map<Key, Amount> cleared;
  unsigned unreadable = 0;
  const std::string header = std::string(kHeaderLine) + "\n";
  size_t start = header.size();
  if (text->compare(0, header.size(), header) != 0) {
    ++unreadable;
    start = text->find('\n');
    if (start != std::string::npos) ++start;
  }
  // A last line without its end was cut by the death of the process that wrote it: it was not journaled.
  while (start != std::string::npos && start < text->size()) {
    const size_t end = text->find('\n', start);
    if (end == std::string::npos) break;
    const std::string_view line(text->data() + start, end - start);
    start = end + 1;
    std::vector<std::string_view> fields;
    size_t from = 0;
    for (int i = 0; i < 4; ++i) {
      const size_t tab = line.find('\t', from);
      if (tab == std::string_view::npos) break;
      fields.push_back(line.substr(from, tab - from));
      from = tab + 1;
    }
    fields.push_back(line.substr(from));
    Amount amount;
    std::optional<std::string> code;
    if (fields.size() != 5 || fields[0].size() != 1 || fields[1].size() != 1 || !integer(fields[2], amount.quantity) ||
        !integer(fields[3], amount.value) || !inRange(amount.quantity) || !inRange(amount.value) ||
        !(code = dob::schemas::sales::unescapedCode(fields[4]))) {
      ++unreadable;
      continue;
    }
    const Key key{fields[1][0], *code, amount.quantity < 0 || amount.value < 0};
    switch (fields[0][0]) {
      case kCarried: m_carried.push_back(lineOf(key, amount)); break;
      // A record the register cleared: its amount as the clearing carried it (each record is cleared once a read).
      case kCleared: cleared[key] = amount; break;
      case kPending: m_unsettled[key] = amount; break;  // the last amount of a line: the clearing's, when it came
      default: ++unreadable;
    }
  }
  for (const auto& [key, amount] : cleared) {
    // A record whose whole counter the host already held hands nothing over.
    if (amount.quantity != 0 || amount.value != 0) m_carried.push_back(lineOf(key, amount));
    m_clearedCodes.insert({key.kind, key.code});
    m_unsettled.erase(key);
  }
  if (unreadable != 0) warn(dob::text::format(kUnreadableText, dob::schemas::sales::kJournalFile, unreadable));
  // Nothing pending: what the journal carries is known without the register.
  m_settled = m_unsettled.empty();
}

int SalesClearingJournal::settle(const std::vector<CTowar>& counters) {
  if (!unsettled()) return 0;
  std::map<Key, Amount> held;
  for (const CTowar& line : counters) add(held[keyOf(line)], amountOf(line));
  settleWith(held);
  // What left the register is known now: journaled before anything of this run is cleared.
  std::vector<std::string> lines = entries(kCarried, m_carried);
  for (std::string& entry : clearedEntries()) lines.push_back(std::move(entry));
  return rewrite(lines);
}

void SalesClearingJournal::settleWith(const std::map<Key, Amount>& counters) {
  if (m_settled) return;
  m_settled = true;
  for (const auto& [key, pending] : m_unsettled) {
    const auto found = counters.find(key);
    const Amount now = found == counters.end() ? Amount{} : found->second;
    const bool held = magnitude(now.quantity) >= magnitude(pending.quantity) &&
                      magnitude(now.value) >= magnitude(pending.value);
    if (!held) {
      m_carried.push_back(lineOf(key, pending));
    } else if (magnitude(now.quantity) == magnitude(pending.quantity) &&
               magnitude(now.value) == magnitude(pending.value)) {
      // As much as the pending line: it stayed, or it left and a sale of as much came since.
      m_undecided.push_back(lineOf(key, pending));
    } else if (magnitude(now.quantity) != magnitude(pending.quantity) ||
               magnitude(now.value) != magnitude(pending.value)) {
      // More than the pending line: it stayed and more was sold, or it left and as much again was sold since.
      const CTowar line = lineOf(key, pending);
      warn(dob::text::format(kMaybeLeftText, key.code.c_str(), line.GetIlosc().GetString(-1).c_str(),
                             line.GetWartosc().GetString(-1).c_str()));
    }
  }
  m_unsettled.clear();
}

void SalesClearingJournal::resultLine(const CTowar& line) {
  if (!m_read) return;
  for (std::string& entry : entries(kPending, {line})) m_pendingLines.push_back(std::move(entry));
  const Key key = keyOf(line);
  if (!m_settled && m_unsettled.count(key) != 0) add(m_written[key], amountOf(line));
}

void SalesClearingJournal::resultsClosing() {
  if (!m_read) return;
  settleWith(m_written);
  m_written.clear();
}

int SalesClearingJournal::resultsClosed() {
  if (!m_read) return 0;
  resultsClosing();
  std::vector<std::string> lines = entries(kCarried, m_carried);
  for (std::string& entry : clearedEntries()) lines.push_back(std::move(entry));
  lines.insert(lines.end(), m_pendingLines.begin(), m_pendingLines.end());
  m_pendingLines.clear();
  const int status = rewrite(lines);
  return status;
}

void SalesClearingJournal::handedOver() {
  if (!m_read) return;
  std::error_code error;
  std::filesystem::remove(path(), error);
}

int SalesClearingJournal::mayClear(const CTowar& line) { return clearing({}, {line}); }

int SalesClearingJournal::cleared(const CTowar& line) { return clearing({line}, {}); }

int SalesClearingJournal::clearing(const std::vector<CTowar>& cleared, const std::vector<CTowar>& mayClear) {
  if (!m_read) return 0;
  std::vector<CTowar> reduced;
  for (const CTowar& line : cleared) reduced.push_back(lessHandedOver(line));
  std::vector<std::string> lines = entries(kCleared, reduced);
  reduced.clear();
  for (const CTowar& line : mayClear) reduced.push_back(lessHandedOver(line));
  for (std::string& entry : entries(kPending, reduced)) lines.push_back(std::move(entry));
  m_cleared.insert(m_cleared.end(), cleared.begin(), cleared.end());
  if (lines.empty()) return 0;
  std::error_code error;
  if (!dob::os::appendLineJournal(path(), lines, error, kHeaderLine)) {
    return SetError(4, dob::schemas::sales::kJournalFile);
  }
  return 0;
}

void SalesClearingJournal::handedOverBefore(const std::vector<CTowar>& parts) {
  m_handedBefore.clear();
  for (const CTowar& part : parts) m_handedBefore[keyOf(part)] = amountOf(part);
}

// A counter less what the host already holds of it, where it holds that whole (a counter that holds less was cleared
// since, and is all new).
CTowar SalesClearingJournal::lessHandedOver(const CTowar& line) const {
  const auto found = m_handedBefore.find(keyOf(line));
  if (found == m_handedBefore.end()) return line;
  const Amount counter = amountOf(line);
  const Amount part = found->second;
  if (magnitude(counter.quantity) < magnitude(part.quantity) || magnitude(counter.value) < magnitude(part.value)) {
    return line;
  }
  CTowar reduced = lineOf(found->first, {counter.quantity - part.quantity, counter.value - part.value});
  reduced.Na() = line.Na();
  return reduced;
}

std::vector<std::string> SalesClearingJournal::clearedEntries() const {
  std::vector<CTowar> lines;
  for (const CTowar& line : m_cleared) lines.push_back(lessHandedOver(line));
  return entries(kCleared, lines);
}

std::vector<std::string> SalesClearingJournal::entries(char state, const std::vector<CTowar>& lines) const {
  std::vector<std::string> texts;
  for (const CTowar& line : lines) {
    const Amount amount = amountOf(line);
    std::string text(1, state);
    text.append("\t").append(1, line.Ty()).append("\t").append(std::to_string(amount.quantity));
    text.append("\t").append(std::to_string(amount.value)).append("\t");
    text.append(dob::schemas::sales::escapedCode(line.IdUF()));
    texts.push_back(std::move(text));
  }
  return texts;
}

void SalesClearingJournal::add(Amount& sum, Amount amount) {
  sum.quantity = addedCounter(sum.quantity, amount.quantity);
  sum.value = addedCounter(sum.value, amount.value);
}

int SalesClearingJournal::rewrite(const std::vector<std::string>& lines) {
  std::error_code error;
  if (lines.empty()) {
    // Nothing to journal: no file (a missing one is no error).
    std::filesystem::remove(path(), error);
    return error ? SetError(4, dob::schemas::sales::kJournalFile) : 0;
  }
  std::vector<std::string> whole{std::string(kHeaderLine)};
  whole.insert(whole.end(), lines.begin(), lines.end());
  if (!dob::os::rewriteLineJournal(path(), whole, error)) return SetError(4, dob::schemas::sales::kJournalFile);
  return 0;
}
