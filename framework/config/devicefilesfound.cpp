/*
 * Searches a list of data folders for the first one whose device folder holds files of the device,
 * and lists the drivers' own data folders to search. Every file is counted, but only the first few
 * names in sorted order are kept. The device lock and the settings file are ignored, since every
 * run leaves them behind.
 */
#include "framework/config/devicefilesfound.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "framework/config/settings.h"
#include "framework/util/textpath.h"
#include "platform/os/devicelock.h"

std::vector<std::string> driversOwnDataFolders() {
  std::vector<std::string> folders;
  // An empty name means that folder could not be had, so it is skipped; the state folder is
  // searched before the temporary one.
  for (const std::string& folder : {getStateFolder(), getTempFolder()}) {
    if (!folder.empty()) folders.push_back(folder);
  }
  return folders;
}

std::optional<DeviceFilesFound> findDeviceFiles(long id, const std::vector<std::string>& dataFolders) {
  // Taken by value because addBackslash changes the string and the caller's list must stay as it
  // is.
  for (std::string dataFolder : dataFolders) {
    if (dataFolder.empty()) continue;
    addBackslash(dataFolder);
    DeviceFilesFound found;
    found.dataFolder = dataFolder;
    found.deviceFolder = dataFolder + std::to_string(id) + "/";
    std::error_code error;
    std::filesystem::directory_iterator entry(dob::util::toFileSystemPath(found.deviceFolder), error);
    // A device folder that is missing or unreadable sets `error`, so its count stays 0 and the
    // search moves on to the next data folder.
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      if (name == dob::os::kDeviceLockFile || name == SettingsRecord::kFileName) continue;
      ++found.count;
      // The first names in sorted order are kept while the folder is read: a folder of many files costs no more.
      found.files.push_back(dob::util::fromFileSystemPath(name));
      std::sort(found.files.begin(), found.files.end());
      // Sorting after each push and dropping the last name keeps the kMostNamed smallest names;
      // with 10 files, count is 10 and 8 names are kept.
      if (found.files.size() > DeviceFilesFound::kMostNamed) found.files.pop_back();
    }
    if (found.count > 0) return found;
  }
  return std::nullopt;
}
