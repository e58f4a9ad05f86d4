/*
 * Resolves exchange-file names inside a data folder, an empty folder meaning the current one. An
 * existing file is matched without regard to case; otherwise a lower-cased name is used. Reading
 * opens only a matched file, and creating truncates or creates at the resolved path.
 */
#include "devbase/datafiles.h"

#include <system_error>

#include "platform/os/files.h"
#include "platform/text/casefold.h"

namespace {

std::filesystem::path folderOrCurrent(const std::filesystem::path& folder) {
  return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

std::filesystem::path exchangeFilePath(const std::filesystem::path& folder, const char* name) {
  const std::filesystem::path base = folderOrCurrent(folder);
  // An existing spelling wins, so an upper-case file is replaced in place rather than duplicated.
  if (auto existing = dob::os::findFileNoCase(base, name)) return *existing;
  return base / dob::text::lower1250(name);
}

std::FILE* openExchangeFile(const std::filesystem::path& folder, const char* name) {
  const auto existing = dob::os::findFileNoCase(folderOrCurrent(folder), name);
  if (!existing) return nullptr;
  std::error_code error;
  return dob::os::openFile(*existing, dob::os::OpenMode::Read, error);
}

std::FILE* createExchangeFile(const std::filesystem::path& folder, const char* name) {
  std::error_code error;
  return dob::os::openFile(exchangeFilePath(folder, name), dob::os::OpenMode::CreateTruncate, error);
}
