#include "framework/schemas/receiptjournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/os/files.h"
#include "platform/os/linejournal.h"
#include "platform/text/digest.h"
#include "platform/text/fields.h"

namespace dob::schemas::receipt {

namespace {

constexpr std::string_view kStates[] = {kPrinting, kPaying, kRegistered, kCancelled, kUndetermined};

// An identity as the journal writes it: one line, every byte kept.
std::string escape(const std::string& identity) {
  std::string text;
  for (const unsigned char byte : identity) {
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f) {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      text += code;
    } else {
      text += static_cast<char>(byte);
    }
  }
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescape(std::string_view text) {
  std::string identity;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      identity += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hexDigit(text[i + 2]) >= 0 &&
               hexDigit(text[i + 3]) >= 0) {
      identity += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
      i += 3;
    } else {
      identity += text[i];
    }
  }
  return identity;
}

// The longest word a line puts before an identity.
constexpr std::size_t kLongestWord = std::string_view(kRegistered).size();

// The identity under which the journal keeps a document: the identity itself, or its digest when a line naming it
// would be longer than a reader keeps (such a line would be written and never read back). A digest is short, so it
// is its own key: a document read from the journal is found again by the identity it was read with.
// The digest under which the journal keeps an identity or a number too long for its line.
std::string digestOf(const std::string& text) { return kDigestPrefix + dob::text::sha256Hex(text); }

std::string key(const std::string& identity) {
  if (kLongestWord + 1 + escape(identity).size() <= dob::os::kJournalLineBound) return identity;
  return digestOf(identity);
}

std::string line(std::string_view word, const std::string& identity) {
  return std::string(word) + " " + escape(key(identity));
}

std::string numberLine(const std::string& identity, const std::string& number) {
  const std::string start = line(kNumber, identity) + "\t";
  const std::string whole = start + escape(number);
  return whole.size() <= dob::os::kJournalLineBound ? whole : start + digestOf(number);
}

// A number of a "tresc" line: as std::to_chars writes it, whatever the locale, so that it reads back exactly.
template <class Number>
std::string numberText(Number value) {
  char text[40];
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

std::string contentsLine(const std::string& identity, const HandedOver& handedOver) {
  return line(kContents, identity) + "\t" + escape(handedOver.identity) + "\t" + numberText(handedOver.issued) + "\t" +
         numberText(handedOver.sold) + "\t" + numberText(handedOver.due) + "\t" + numberText(handedOver.amountDue);
}

// "<identity>\t<host identity>\t<issued>\t<sold>\t<due>\t<amount due>": none for a line that says it otherwise.
std::optional<std::pair<std::string, HandedOver>> contentsFrom(std::string_view text) {
  const std::vector<std::string_view> fields = dob::text::splitAt(text, '\t');
  if (fields.size() != 6) return std::nullopt;
  const auto issued = dob::text::wholeNumber<double>(fields[2]);
  const auto sold = dob::text::wholeNumber<double>(fields[3]);
  const auto due = dob::text::wholeNumber<double>(fields[4]);
  const auto amountDue = dob::text::wholeNumber<std::int64_t>(fields[5]);
  if (!issued || !sold || !due || !amountDue) return std::nullopt;
  return std::pair{unescape(fields[0]), HandedOver{unescape(fields[1]), *issued, *sold, *due, *amountDue}};
}

// The unconfirmed documents as the journal's lines leave them, oldest first, at most kUnconfirmedBound.
class Reading {
 public:
  void take(std::string_view text) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    const bool named = space != std::string_view::npos;
    const std::string identity = named ? unescape(text.substr(space + 1)) : last_;
    if (word == kDocument) {
      if (named) begin(identity);
    } else if (word == kNumber) {
      takeNumber(text.substr(space + 1));
    } else if (word == kContents) {
      takeContents(text.substr(space + 1));
    } else if (word == kConfirmed) {
      settle(identity);
    } else if (isState(word)) {
      if (const auto found = documents_.find(identity); found != documents_.end()) found->second.state = word;
    }
  }

  std::vector<Document> documents() const {
    std::vector<Document> documents;
    documents.reserve(order_.size());
    for (const auto& [sequence, identity] : order_) documents.push_back({identity, documents_.at(identity).state});
    return documents;
  }
  std::optional<Document> find(const std::string& identity) const {
    const auto found = documents_.find(identity);
    if (found == documents_.end()) return std::nullopt;
    return Document{identity, found->second.state};
  }
  const std::string& lastStarted() const { return last_; }
  // The number recorded for the document `identity` (empty: none).
  std::string numberOf(const std::string& identity) const {
    const auto found = numbers_.find(identity);
    return found == numbers_.end() ? std::string() : found->second;
  }
  std::optional<HandedOver> contentsOf(const std::string& identity) const {
    const auto found = contents_.find(identity);
    if (found == contents_.end()) return std::nullopt;
    return found->second;
  }
  // The documents confirmed since the file was last written anew, with the number recorded for each, oldest first.
  const std::vector<std::pair<Confirmed, std::string>>& confirmed() const { return confirmed_; }

 private:
  struct Entry {
    std::uint64_t sequence;
    std::string state;
  };

  static bool isState(std::string_view word) {
    for (const std::string_view state : kStates) {
      if (word == state) return true;
    }
    return false;
  }

  void begin(const std::string& identity) {
    forget(identity);
    std::erase_if(confirmed_, [&](const auto& settled) { return settled.first.document.identity == identity; });
    documents_[identity] = Entry{next_, {}};
    order_[next_++] = identity;
    last_ = identity;
    if (order_.size() > kUnconfirmedBound) forget(order_.begin()->second);
  }

  // The host confirmed the document: what the lines told of it is kept apart, then forgotten as unconfirmed.
  void settle(const std::string& identity) {
    if (const auto found = documents_.find(identity); found != documents_.end()) {
      confirmed_.emplace_back(Confirmed{{identity, found->second.state}, contentsOf(identity)}, numberOf(identity));
    }
    forget(identity);
  }

  void forget(const std::string& identity) {
    numbers_.erase(identity);
    contents_.erase(identity);
    const auto found = documents_.find(identity);
    if (found == documents_.end()) return;
    order_.erase(found->second.sequence);
    documents_.erase(found);
  }

  // "<identity>\t<number>", both escaped: kept for a document the journal holds.
  void takeNumber(std::string_view text) {
    const std::size_t tab = text.find('\t');
    if (tab == std::string_view::npos) return;
    const std::string identity = unescape(text.substr(0, tab));
    if (documents_.count(identity) != 0) numbers_[identity] = unescape(text.substr(tab + 1));
  }

  // Kept for a document the journal holds; a line that cannot be read is skipped.
  void takeContents(std::string_view text) {
    std::optional<std::pair<std::string, HandedOver>> contents = contentsFrom(text);
    if (contents && documents_.count(contents->first) != 0) contents_[contents->first] = std::move(contents->second);
  }

  std::unordered_map<std::string, Entry> documents_;
  std::unordered_map<std::string, std::string> numbers_;
  std::unordered_map<std::string, HandedOver> contents_;
  std::map<std::uint64_t, std::string> order_;  // identities in the order they started
  std::vector<std::pair<Confirmed, std::string>> confirmed_;  // each with its number
  std::uint64_t next_ = 0;
  std::string last_;
};

Reading read(const std::filesystem::path& file) {
  Reading reading;
  if (!file.empty()) dob::os::forEachJournalLine(file, [&](std::string_view text) { reading.take(text); });
  return reading;
}

bool append(const std::filesystem::path& file, const std::string& text, std::error_code& error) {
  error.clear();
  if (file.empty()) return true;
  return dob::os::appendLineJournal(file, text, error);
}

}  // namespace

bool isUnresolved(const std::string& state) {
  return state == kPrinting || state == kPaying || state == kUndetermined;
}

bool isRegistered(const std::string& state) { return state == kRegistered; }

Journal::Journal(std::filesystem::path file) : file_(std::move(file)) {}

std::vector<Document> Journal::unconfirmed() const { return read(file_).documents(); }

std::optional<Document> Journal::find(const std::string& identity) const {
  return read(file_).find(key(identity));
}

std::optional<Document> Journal::last() const {
  const Reading reading = read(file_);
  return reading.find(reading.lastStarted());
}

namespace {

// Whether a document named `identity`, its number recorded as `recorded`, is of the number `number`: named by it as it
// stands, or by its digest where it is too long for a line.
bool isOfNumber(const std::string& identity, const std::string& recorded, const std::string& number) {
  return identity == number || identity == key(number) || recorded == number || recorded == digestOf(number);
}

}  // namespace

std::vector<Document> Journal::ofNumber(const std::string& number) const {
  const Reading reading = read(file_);
  std::vector<Document> found;
  for (Document& document : reading.documents()) {
    if (isOfNumber(document.identity, reading.numberOf(document.identity), number)) found.push_back(std::move(document));
  }
  return found;
}

std::vector<Confirmed> Journal::confirmedOfNumber(const std::string& number) const {
  std::vector<Confirmed> found;
  if (number.empty()) return found;
  const Reading reading = read(file_);
  for (const auto& [confirmed, recorded] : reading.confirmed()) {
    if (isOfNumber(confirmed.document.identity, recorded, number)) found.push_back(confirmed);
  }
  return found;
}

std::vector<std::string> Journal::confirmedNumbers() const {
  std::vector<std::string> numbers;
  const Reading reading = read(file_);
  for (const auto& [confirmed, recorded] : reading.confirmed()) {
    const std::string& number = recorded.empty() ? confirmed.document.identity : recorded;
    if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
  }
  return numbers;
}

std::optional<Document> Journal::anotherHoldingNumber(const std::string& number, const std::string& identity) const {
  if (number.empty()) return std::nullopt;
  for (Document& document : ofNumber(number)) {
    if (document.identity != identity && (isRegistered(document.state) || isUnresolved(document.state))) {
      return std::move(document);
    }
  }
  return std::nullopt;
}

std::string Journal::numberOf(const std::string& identity) const { return read(file_).numberOf(key(identity)); }

std::optional<HandedOver> Journal::contentsOf(const std::string& identity) const {
  return read(file_).contentsOf(key(identity));
}

std::optional<HandedOver> Journal::issuedOtherwise(const std::string& identity, double issued) const {
  std::optional<HandedOver> recorded = contentsOf(identity);
  if (recorded && recorded->issued == issued) return std::nullopt;
  return recorded;
}

bool Journal::start(const std::string& identity, std::error_code& error) const {
  error.clear();
  if (file_.empty()) return true;
  const std::string keptIdentity = key(identity);
  const Reading reading = read(file_);
  std::vector<Document> kept;
  for (Document& document : reading.documents()) {
    if (document.identity != keptIdentity && (isUnresolved(document.state) || isRegistered(document.state))) {
      kept.push_back(std::move(document));
    }
  }
  const std::size_t first = kept.size() >= kUnconfirmedBound ? kept.size() - (kUnconfirmedBound - 1) : 0;
  std::vector<std::string> lines;
  for (std::size_t i = first; i < kept.size(); ++i) {
    lines.push_back(line(kDocument, kept[i].identity));
    lines.push_back(kept[i].state);
    const std::string number = reading.numberOf(kept[i].identity);
    if (!number.empty()) lines.push_back(numberLine(kept[i].identity, number));
    if (const std::optional<HandedOver> contents = reading.contentsOf(kept[i].identity)) {
      lines.push_back(contentsLine(kept[i].identity, *contents));
    }
  }
  lines.push_back(line(kDocument, identity));
  return dob::os::rewriteLineJournal(file_, lines, error);
}

bool Journal::record(const char* state, std::error_code& error) const { return append(file_, state, error); }

bool Journal::record(const std::string& identity, const char* state, std::error_code& error) const {
  return append(file_, line(state, identity), error);
}

bool Journal::confirm(const std::string& identity, std::error_code& error) const {
  return append(file_, line(kConfirmed, identity), error);
}

bool Journal::recordNumber(const std::string& identity, const std::string& number, std::error_code& error) const {
  const std::string text = numberLine(identity, number);
  if (text.size() > dob::os::kJournalLineBound) {
    error = std::make_error_code(std::errc::value_too_large);
    return false;
  }
  return append(file_, text, error);
}

bool Journal::recordContents(const std::string& identity, const HandedOver& handedOver, std::error_code& error) const {
  const std::string text = contentsLine(identity, handedOver);
  if (text.size() > dob::os::kJournalLineBound) {
    error = std::make_error_code(std::errc::value_too_large);
    return false;
  }
  return append(file_, text, error);
}

namespace {

// 64-bit FNV-1a: `hash` carried on over `bytes`.
constexpr std::uint64_t kContentHashStart = 14695981039346656037ull;

std::uint64_t contentHash(std::uint64_t hash, std::string_view bytes) {
  for (const unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string hexIdentity(std::uint64_t hash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

std::string contentIdentity(std::string_view contents) {
  return hexIdentity(contentHash(kContentHashStart, contents));
}

ContentDigest::ContentDigest() : hash_(kContentHashStart) {}

ContentDigest& ContentDigest::operator<<(std::string_view value) {
  take(std::to_string(value.size()));
  take(":");
  take(value);
  return *this;
}

ContentDigest& ContentDigest::operator<<(double value) {
  char number[40];
  std::snprintf(number, sizeof number, "%.17g", value);
  return *this << std::string_view(number);
}

std::string ContentDigest::identity() const { return hexIdentity(hash_); }

void ContentDigest::take(std::string_view bytes) { hash_ = contentHash(hash_, bytes); }

bool Journal::writable(std::error_code& error) const {
  error.clear();
  if (file_.empty()) return true;
  struct stat info {};
  if (::lstat(file_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error = std::make_error_code(S_ISDIR(info.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
    return false;
  }
  // A line as long as a journal's longest, in a file of its own: a full or read-only file system refuses the
  // write itself. Nothing is synced; the file goes at once.
  const std::filesystem::path probe = file_.string() + ".zapis";
  const int fd = dob::os::openFileDescriptor(probe, dob::os::OpenMode::CreateTruncate, error);
  if (fd < 0) return false;
  const std::string text = line(kDocument, std::string(64, '0')) + "\n";
  const ssize_t written = ::write(fd, text.data(), text.size());
  if (written != static_cast<ssize_t>(text.size())) {
    error = std::error_code(written < 0 ? errno : ENOSPC, std::generic_category());  // a short write: no room
  }
  if (::close(fd) != 0 && !error) error = std::error_code(errno, std::generic_category());
  std::error_code ignored;
  std::filesystem::remove(probe, ignored);
  return !error;
}

}  // namespace dob::schemas::receipt
