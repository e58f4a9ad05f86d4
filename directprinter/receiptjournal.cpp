#include "directprinter/receiptjournal.h"

#include <cstdio>

#include "directprinter/transmissiondump.h"
#include "framework/util/textpath.h"
#include "platform/os/files.h"

namespace directprinter {

namespace words = dob::schemas::receipt;

// ---- Where a device's journal is kept ---------------------------------------------------------------------------

namespace {

std::filesystem::path deviceJournalName(int32_t deviceId) {
  return std::filesystem::path(std::to_string(deviceId)) / words::kJournalFile;
}

// The user's folder for a device without a data folder: one a restart keeps, as a power cut in the middle of a
// receipt is followed by one and the journal must still say what the printer may have registered.
std::filesystem::path ownFolder() {
  try {
    return dob::os::privateStateFolder();
  } catch (const std::system_error&) {
    return {};
  }
}

// Where a device without a data folder kept its journal before: the private temporary folder.
std::filesystem::path earlierOwnJournalFile(int32_t deviceId, const std::filesystem::path& file) {
  try {
    std::filesystem::path earlier = dob::os::privateTempFolder() / deviceJournalName(deviceId);
    return earlier == file ? std::filesystem::path() : earlier;
  } catch (const std::system_error&) {
    return {};
  }
}

// Moves an earlier journal to the device's file when the device has none of its own yet (platform/os movePath). Of
// two devices that find one file only the first takes it.
void takeOverEarlierJournal(const std::filesystem::path& earlier, const std::filesystem::path& file) {
  std::error_code ignored;
  if (earlier.empty() || std::filesystem::exists(std::filesystem::symlink_status(file, ignored)) ||
      !std::filesystem::is_regular_file(std::filesystem::symlink_status(earlier, ignored))) {
    return;
  }
  dob::os::movePath(earlier, file, ignored);
}

}  // namespace

std::filesystem::path receiptJournalFile(const std::string& dataFolder, int32_t deviceId) {
  if (dataFolder.empty()) {
    const std::filesystem::path folder = ownFolder();
    return folder.empty() ? folder : folder / deviceJournalName(deviceId);
  }
  std::string folder = dataFolder;
  addBackslash(folder);
  return dob::util::toFileSystemPath(folder) / deviceJournalName(deviceId);
}

std::filesystem::path namedReceiptJournalFile(const std::string& dataFolder, const std::string& deviceName) {
  // A journal under a name holding a NUL byte was never written: the file system takes no such name, and the
  // journal's first write, to a file named beside it, failed. There is none to take over, and the name cut at the
  // NUL byte would be another file.
  if (dataFolder.empty() || deviceName.find('\0') != std::string::npos) return {};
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
  // The journal must outlive a power cut, and so must its folder, whoever made it.
  if (!dob::os::createFolderChainDurably(file.parent_path(), error) || error) {
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    return file;
  }
  takeOverEarlierJournal(dataFolder.empty() ? earlierOwnJournalFile(deviceId, file)
                                            : namedReceiptJournalFile(dataFolder, deviceName),
                         file);
  return file;
}

}  // namespace directprinter
