#include "directprinter/receiptjournal.h"

#include <cstdio>

#include "directprinter/transmissiondump.h"
#include "framework/util/textpath.h"
#include "platform/os/files.h"

namespace directprinter {

namespace words = dob::schemas::receipt;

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
