#include "registerserver/core/exchangefiles.h"

#include <filesystem>
#include <system_error>

#include "framework/util/textpath.h"
#include "platform/os/files.h"

namespace dob::unicore {

namespace {

// A folder holds a few spellings of one name at most; the bound keeps a file that cannot be deleted from
// holding the loop.
constexpr int kMaxSpellings = 64;

}  // namespace

std::optional<std::string> findExchangeFile(const std::string& folder, const std::string& name) {
  const auto found = dob::os::findFileNoCase(dob::util::toFileSystemPath(folder), name);
  if (!found) return std::nullopt;
  return dob::util::fromFileSystemPath(found->string());
}

std::string exchangeFilePath(const std::string& folder, const std::string& name) {
  if (auto existing = findExchangeFile(folder, name)) return *existing;
  return folder + name;
}

void deleteExchangeFile(const std::string& folder, const std::string& name) {
  std::error_code ignored;
  deleteExchangeFile(folder, name, ignored);
}

bool deleteExchangeFile(const std::string& folder, const std::string& name, std::error_code& error) {
  error.clear();
  for (int i = 0; i < kMaxSpellings; ++i) {
    const auto found = dob::os::findFileNoCase(dob::util::toFileSystemPath(folder), name);
    if (!found) return true;
    // The removal is synced into the folder: a file the road has done with does not come back after a power cut.
    if (!dob::os::removeFileDurably(*found, error)) return false;
  }
  // Every pass found a spelling that its removal did not take away.
  error = std::make_error_code(std::errc::device_or_resource_busy);
  return false;
}

}  // namespace dob::unicore
