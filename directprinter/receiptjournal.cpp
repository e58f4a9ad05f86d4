#include "directprinter/receiptjournal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "directprinter/transmissiondump.h"
#include "framework/util/textpath.h"
#include "platform/os/files.h"
#include "platform/os/linejournal.h"

namespace directprinter {

namespace {

namespace words = dob::schemas::receipt;

constexpr size_t kKeptDocuments = 1000;

bool isState(const std::string& word) {
  for (const char* state : {words::kPrinting, words::kPaying, words::kRegistered, words::kCancelled}) {
    if (word == state) return true;
  }
  return false;
}

}  // namespace

bool isUnresolved(const std::string& state) { return state == words::kPrinting || state == words::kPaying; }
bool isRegistered(const std::string& state) { return state == words::kRegistered; }

std::vector<ReceiptJournal::Entry> ReceiptJournal::read() const {
  std::vector<Entry> entries;
  if (file_.empty()) return entries;
  const auto named = [&entries](const std::string& identity) -> Entry* {
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
      if (entry->document.identity == identity) return &*entry;
    }
    return nullptr;
  };
  for (const std::string& line : dob::os::readLineJournal(file_)) {
    const size_t blank = line.find(' ');
    const std::string word = line.substr(0, blank);
    const std::string identity = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (word == words::kDocument && blank != std::string::npos) {
      entries.erase(std::remove_if(entries.begin(), entries.end(),
                                   [&](const Entry& e) { return e.document.identity == identity; }),
                    entries.end());
      entries.push_back(Entry{{identity, ""}, false});
      continue;
    }
    Entry* entry = blank == std::string::npos ? (entries.empty() ? nullptr : &entries.back()) : named(identity);
    if (entry == nullptr) continue;
    if (word == words::kConfirmed) {
      entry->confirmed = true;
    } else if (isState(word)) {
      entry->document.state = word;
    }
  }
  return entries;
}

std::vector<ReceiptDocument> ReceiptJournal::unconfirmed() const {
  std::vector<ReceiptDocument> documents;
  for (const Entry& entry : read()) {
    if (!entry.confirmed) documents.push_back(entry.document);
  }
  return documents;
}

std::optional<ReceiptDocument> ReceiptJournal::find(const std::string& identity) const {
  for (const ReceiptDocument& document : unconfirmed()) {
    if (document.identity == identity) return document;
  }
  return std::nullopt;
}

std::optional<ReceiptDocument> ReceiptJournal::last() const {
  const std::vector<Entry> entries = read();
  if (entries.empty() || entries.back().confirmed) return std::nullopt;
  return entries.back().document;
}

bool ReceiptJournal::start(const std::string& identity, std::error_code& error) {
  error.clear();
  if (file_.empty()) return true;
  std::vector<ReceiptDocument> kept;
  for (const ReceiptDocument& document : unconfirmed()) {
    const bool matters = isUnresolved(document.state) || isRegistered(document.state);
    if (matters && document.identity != identity) kept.push_back(document);
  }
  if (kept.size() >= kKeptDocuments) kept.erase(kept.begin(), kept.end() - (kKeptDocuments - 1));
  std::string text;
  for (const ReceiptDocument& document : kept) {
    text += std::string(words::kDocument) + " " + document.identity + "\n" + document.state + "\n";
  }
  text += std::string(words::kDocument) + " " + identity + "\n";
  return dob::os::writeWholeFile(file_, text, error);
}

bool ReceiptJournal::append(const std::string& line, std::error_code& error) {
  error.clear();
  if (file_.empty()) return true;
  return dob::os::appendLineJournal(file_, line, error);
}

bool ReceiptJournal::record(const char* state, std::error_code& error) { return append(state, error); }

bool ReceiptJournal::record(const std::string& identity, const char* state, std::error_code& error) {
  return append(std::string(state) + " " + identity, error);
}

bool ReceiptJournal::confirm(const std::string& identity, std::error_code& error) {
  return append(std::string(words::kConfirmed) + " " + identity, error);
}

bool ReceiptJournal::writable(std::error_code& error) const {
  error.clear();
  if (file_.empty()) return true;
  struct stat info {};
  if (::lstat(file_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error = std::make_error_code(S_ISDIR(info.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
    return false;
  }
  // A line as long as a journal line, in a file of its own beside the journal: the journal is not touched. A full or
  // read-only file system refuses the write itself; nothing is synced, the file goes at once.
  std::filesystem::path probe = file_;
  probe += ".zapis";
  const int fd = dob::os::openFileDescriptor(probe, dob::os::OpenMode::CreateTruncate, error);
  if (fd < 0) return false;
  const std::string line = std::string(words::kDocument) + " " + std::string(64, '0') + "\n";
  const ssize_t written = ::write(fd, line.data(), line.size());
  if (written != static_cast<ssize_t>(line.size())) {
    error = std::error_code(written < 0 ? errno : ENOSPC, std::generic_category());  // a short write: no room
  }
  if (::close(fd) != 0 && !error) error = std::error_code(errno, std::generic_category());
  std::error_code ignored;
  std::filesystem::remove(probe, ignored);
  return !error;
}

// ---- Where a device's journal is kept ---------------------------------------------------------------------------

std::filesystem::path receiptJournalFile(const std::string& dataFolder, int32_t deviceId) {
  std::string folder = dataFolder.empty() ? getTempFolder() : dataFolder;
  if (folder.empty()) return {};
  addBackslash(folder);
  return dob::util::toFileSystemPath(folder + std::to_string(deviceId) + "/" + words::kJournalFile);
}

std::filesystem::path namedReceiptJournalFile(const std::string& dataFolder, const std::string& deviceName) {
  if (dataFolder.empty()) return {};
  return dob::util::toFileSystemPath(deviceFileName(dataFolder, deviceName) + " - " + words::kJournalFile);
}

std::filesystem::path prepareReceiptJournal(const std::string& dataFolder, int32_t deviceId,
                                            const std::string& deviceName, std::error_code& error) {
  error.clear();
  const std::filesystem::path file = receiptJournalFile(dataFolder, deviceId);
  if (file.empty()) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return {};
  }
  if (!dob::os::createFolderChain(file.parent_path(), error) || error) {
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    return file;
  }
  const std::filesystem::path named = namedReceiptJournalFile(dataFolder, deviceName);
  std::error_code ignored;
  if (!named.empty() && !std::filesystem::exists(std::filesystem::symlink_status(file, ignored)) &&
      std::filesystem::is_regular_file(std::filesystem::symlink_status(named, ignored))) {
    // One rename: of two devices whose names give the same file, only the first takes it.
    if (::rename(named.c_str(), file.c_str()) == 0) dob::os::syncFolder(file.parent_path());
  }
  return file;
}

}  // namespace directprinter
