#include "directprinter/receiptjournal.h"

#include <system_error>

#include "directprinter/transmissiondump.h"
#include "framework/util/textpath.h"
#include "platform/os/files.h"

namespace {

constexpr const char* kHeader = "paragon 1\n";
constexpr const char* kEndSent = "zakonczenie";
constexpr const char* kRegistered = "zarejestrowany";

CReceiptJournal::Entry parse(const std::string& text) {
  CReceiptJournal::Entry entry;
  const std::string header(kHeader);
  if (text.compare(0, header.size(), header) != 0) return entry;
  const size_t stateEnd = text.find('\n', header.size());
  if (stateEnd == std::string::npos) return entry;
  const std::string state = text.substr(header.size(), stateEnd - header.size());
  const size_t numberEnd = text.find('\n', stateEnd + 1);
  if (numberEnd == std::string::npos) return entry;
  if (state == kEndSent) {
    entry.state = CReceiptJournal::State::endSent;
  } else if (state == kRegistered) {
    entry.state = CReceiptJournal::State::registered;
  } else {
    return entry;
  }
  entry.number = text.substr(stateEnd + 1, numberEnd - stateEnd - 1);
  return entry;
}

}  // namespace

void CReceiptJournal::setFile(const std::string& path) {
  if (path == m_file) return;
  m_file = path;
  m_entry = Entry{};
  if (m_file.empty()) return;
  std::error_code error;
  if (const auto text = dob::os::readWholeFile(dob::util::toFileSystemPath(m_file), error)) m_entry = parse(*text);
}

bool CReceiptJournal::write(const Entry& entry) {
  m_entry = entry;
  if (m_file.empty()) return true;
  const auto path = dob::util::toFileSystemPath(m_file);
  std::error_code error;
  if (entry.state == State::none) {
    std::filesystem::remove(path, error);
    return !error;
  }
  std::string text = kHeader;
  text += entry.state == State::endSent ? kEndSent : kRegistered;
  text += '\n' + entry.number + '\n';
  return dob::os::writeWholeFile(path, text, error);
}

std::string receiptJournalFileName(const std::string& dataFolder, const std::string& deviceName) {
  if (dataFolder.empty()) return {};
  return deviceFileName(dataFolder, deviceName) + ".paragon";
}
