// Where a device's files are: the device's folder (`<data folder><id>/`) in data folders other than its own, for
// the messages that tell the user where sales and journals not yet handed over lie. Texts are code page 1250.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A device's folder that holds files of the device.
struct DeviceFilesFound {
  std::string dataFolder;          // the data folder it lies in, ending with '/'
  std::string deviceFolder;        // <dataFolder><id>/
  std::vector<std::string> files;  // the first names found there in sorted order, at most kMostNamed of them
  std::size_t count = 0;           // how many files were found there
  static constexpr std::size_t kMostNamed = 8;
};

// The places the drivers keep a device's folder when the host names no data folder: the user's own folder that a
// restart keeps, then the private temporary folder earlier runs used (each ending with '/'); one that cannot be had
// is left out.
std::vector<std::string> driversOwnDataFolders();

// The first of `dataFolders` (each ending with '/') whose folder of device `id` holds files of the device beyond its
// lock and the settings file an operation leaves there, which every run makes; nothing when none does.
std::optional<DeviceFilesFound> findDeviceFiles(long id, const std::vector<std::string>& dataFolders);
