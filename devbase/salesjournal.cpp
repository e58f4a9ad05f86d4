#include "devbase/salesjournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <system_error>

#include "devbase/devbase.h"
#include "framework/schemas/salesjournal.h"
#include "platform/os/files.h"
#include "platform/text/format.h"

SalesClearingJournal* salesJournal = nullptr;

namespace {

constexpr std::string_view kHeader = "zerowanie sprzedazy 1\n";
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

int64_t magnitude(int64_t value) { return value < 0 ? -value : value; }

void warn(const std::string& text) {
  if (raport != nullptr) raport->DodajKomunikat("W", text.c_str(), 0, false);
}

}  // namespace

SalesClearingJournal::SalesClearingJournal(bool read, std::filesystem::path folder)
    : m_read(read), m_folder(std::move(folder)) {}

SalesClearingJournal::~SalesClearingJournal() { closeAppends(); }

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
  m_settled = false;
  std::error_code error;
  const std::optional<std::string> text = dob::os::readWholeFile(path(), error);
  if (!text) return;  // none: no earlier read left anything
  std::map<Key, Amount> cleared;
  unsigned unreadable = 0;
  size_t start = kHeader.size();
  if (text->compare(0, kHeader.size(), kHeader) != 0) {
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
        !integer(fields[3], amount.value) || !(code = dob::schemas::sales::unescapedCode(fields[4]))) {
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
  for (const CTowar& line : counters) {
    Amount& sum = held[keyOf(line)];
    sum.quantity += amountOf(line).quantity;
    sum.value += amountOf(line).value;
  }
  settleWith(held);
  // What left the register is known now: journaled before anything of this run is cleared.
  return rewrite(entries(kCarried, m_carried) + clearedEntries());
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
  m_pendingText += entries(kPending, {line});
  const Key key = keyOf(line);
  if (!m_settled && m_unsettled.count(key) != 0) {
    Amount& sum = m_written[key];
    sum.quantity += amountOf(line).quantity;
    sum.value += amountOf(line).value;
  }
}

void SalesClearingJournal::resultsClosing() {
  if (!m_read) return;
  settleWith(m_written);
  m_written.clear();
}

int SalesClearingJournal::resultsClosed() {
  if (!m_read) return 0;
  resultsClosing();
  const int status = rewrite(entries(kCarried, m_carried) + clearedEntries() + m_pendingText);
  m_pendingText.clear();
  return status;
}

void SalesClearingJournal::handedOver() {
  if (!m_read) return;
  closeAppends();
  std::error_code error;
  std::filesystem::remove(path(), error);
}

int SalesClearingJournal::mayClear(const CTowar& line) {
  return m_read ? append(kPending, lessHandedOver(line)) : 0;
}

int SalesClearingJournal::cleared(const CTowar& line) {
  if (!m_read) return 0;
  m_cleared.push_back(line);
  return append(kCleared, lessHandedOver(line));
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

std::string SalesClearingJournal::clearedEntries() const {
  std::vector<CTowar> lines;
  for (const CTowar& line : m_cleared) lines.push_back(lessHandedOver(line));
  return entries(kCleared, lines);
}

std::string SalesClearingJournal::entries(char state, const std::vector<CTowar>& lines) const {
  std::string text;
  for (const CTowar& line : lines) {
    const Amount amount = amountOf(line);
    text += state;
    text.append("\t").append(1, line.Ty()).append("\t").append(std::to_string(amount.quantity));
    text.append("\t").append(std::to_string(amount.value)).append("\t");
    text.append(dob::schemas::sales::escapedCode(line.IdUF())).append("\n");
  }
  return text;
}

int SalesClearingJournal::rewrite(const std::string& text) {
  closeAppends();
  std::error_code error;
  if (text.empty()) {
    // Nothing to journal: no file (a missing one is no error).
    std::filesystem::remove(path(), error);
    return error ? SetError(4, dob::schemas::sales::kJournalFile) : 0;
  }
  if (!dob::os::writeWholeFile(path(), std::string(kHeader) + text, error)) {
    return SetError(4, dob::schemas::sales::kJournalFile);
  }
  return 0;
}

// Opens the journal for appending; a last line that the death of an earlier writer cut short is cut off first, so
// that a new line never glues onto it.
int SalesClearingJournal::openAppends() {
  std::error_code error;
  const bool exists = std::filesystem::exists(std::filesystem::symlink_status(path()));
  m_appends = dob::os::openFileDescriptor(path(), exists ? dob::os::OpenMode::ReadWrite : dob::os::OpenMode::CreateNew,
                                          error);
  if (m_appends < 0 || ::fcntl(m_appends, F_SETFL, O_APPEND) != 0) {
    return SetError(4, dob::schemas::sales::kJournalFile);
  }
  const off_t size = ::lseek(m_appends, 0, SEEK_END);
  std::string tail(static_cast<size_t>(std::clamp<off_t>(size, 0, 4096)), '\0');
  if (!tail.empty() && ::pread(m_appends, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())) !=
                           static_cast<ssize_t>(tail.size())) {
    return SetError(4, dob::schemas::sales::kJournalFile);
  }
  const size_t lastEnd = tail.rfind('\n');
  const off_t whole = lastEnd == std::string::npos ? (size > 4096 ? size : 0)
                                                   : size - static_cast<off_t>(tail.size() - lastEnd - 1);
  if (whole < size && ::ftruncate(m_appends, whole) != 0) return SetError(4, dob::schemas::sales::kJournalFile);
  if (whole == 0 && ::write(m_appends, kHeader.data(), kHeader.size()) != static_cast<ssize_t>(kHeader.size())) {
    return SetError(4, dob::schemas::sales::kJournalFile);
  }
  return 0;
}

int SalesClearingJournal::append(char state, const CTowar& line) {
  if (m_appends < 0 && openAppends() != 0) return GetErrorNum();
  // One write a line: the line is whole in the file the moment the call returns, whatever becomes of the process.
  const std::string text = entries(state, {line});
  ssize_t written = -1;
  do {
    written = ::write(m_appends, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(text.size())) return SetError(4, dob::schemas::sales::kJournalFile);
  return 0;
}

void SalesClearingJournal::closeAppends() {
  if (m_appends >= 0) ::close(m_appends);
  m_appends = -1;
}
