#include "directprinter/receiptjournal.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "framework/schemas/receiptjournal.h"
#include "directprinter/transmissiondump.h"
#include "framework/util/textpath.h"
#include "platform/os/files.h"
#include "platform/os/linejournal.h"

namespace {

namespace receipt = dob::schemas::receipt;

std::string documentLine(const std::string& number) { return std::string(receipt::kDocument) + " " + number; }

// The entry the journal's lines leave: the last document's number and the state its last line names.
CReceiptJournal::Entry parse(const std::vector<std::string>& lines) {
  CReceiptJournal::Entry entry;
  bool started = false;
  const std::string documentPrefix = documentLine("");
  for (const std::string& line : lines) {
    if (line.rfind(documentPrefix, 0) == 0) {
      entry = {CReceiptJournal::State::none, line.substr(documentPrefix.size())};
      started = true;
    } else if (!started) {
      continue;
    } else if (line == receipt::kPaying) {
      entry.state = CReceiptJournal::State::endSent;
    } else if (line == receipt::kRegistered) {
      entry.state = CReceiptJournal::State::registered;
    } else if (line == receipt::kCancelled || line == receipt::kConfirmed) {
      entry.state = CReceiptJournal::State::none;
    }
  }
  if (entry.state == CReceiptJournal::State::none) entry.number.clear();
  return entry;
}

}  // namespace

void CReceiptJournal::setFile(const std::string& path) {
  if (path == m_file) return;
  m_file = path;
  m_entry = Entry{};
  if (!m_file.empty()) m_entry = parse(dob::os::readLineJournal(dob::util::toFileSystemPath(m_file)));
}

bool CReceiptJournal::write(const Entry& entry) {
  const Entry before = m_entry;
  m_entry = entry;
  switch (entry.state) {
    case State::endSent:
      if (start(entry.number) && append(receipt::kPaying)) return true;
      m_entry = before;  // an end the journal does not name is not sent
      return false;
    case State::registered:
      if (before.state == State::none || before.number != entry.number) {
        if (!start(entry.number)) return false;
      }
      return append(receipt::kRegistered);
    case State::none:
      if (before.state == State::none) return true;
      return append(before.state == State::endSent ? receipt::kCancelled : receipt::kConfirmed);
  }
  return false;
}

bool CReceiptJournal::start(const std::string& number) {
  return writeFile([&](std::error_code& error) {
    return dob::os::startLineJournal(dob::util::toFileSystemPath(m_file), documentLine(number), error);
  });
}

bool CReceiptJournal::append(const char* state) {
  return writeFile([&](std::error_code& error) {
    return dob::os::appendLineJournal(dob::util::toFileSystemPath(m_file), state, error);
  });
}

bool CReceiptJournal::writeFile(const std::function<bool(std::error_code&)>& write) {
  if (m_file.empty()) return true;
  std::error_code error;
  if (write(error)) return true;
  m_error = error;
  return false;
}

bool CReceiptJournal::writable(std::error_code& error) const {
  error.clear();
  if (m_file.empty()) return true;
  // A line as long as the journal's longest, in a file of its own: the journal's entry is not touched. A full or
  // read-only file system refuses the write itself; nothing is synced, the file goes at once.
  const std::filesystem::path probe = dob::util::toFileSystemPath(m_file + ".zapis");
  const int fd = dob::os::openFileDescriptor(probe, dob::os::OpenMode::CreateTruncate, error);
  if (fd < 0) return false;
  const std::string line = documentLine(std::string(64, '0')) + "\n";
  const ssize_t written = ::write(fd, line.data(), line.size());
  if (written != static_cast<ssize_t>(line.size())) {
    error = std::error_code(written < 0 ? errno : ENOSPC, std::generic_category());  // a short write: no room
  }
  if (::close(fd) != 0 && !error) error = std::error_code(errno, std::generic_category());
  std::error_code ignored;
  std::filesystem::remove(probe, ignored);
  return !error;
}

std::string receiptJournalFileName(const std::string& dataFolder, const std::string& deviceName) {
  if (dataFolder.empty()) return {};
  return deviceFileName(dataFolder, deviceName) + " - " + dob::schemas::receipt::kJournalFile;
}
