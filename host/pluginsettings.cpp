#include "host/pluginsettings.h"

#include <algorithm>
#include <system_error>

#include "platform/os/files.h"
#include "platform/serial/portname.h"
#include "platform/text/codepage.h"

namespace dob::host {

std::filesystem::path deviceDataFolder(const DeviceConfiguration& device) {
  if (device.dataFolder.empty()) return {};
  return std::filesystem::path(dob::text::cp1250ToUtf8(device.dataFolder)) / std::to_string(device.id);
}

bool checkPluginSettings(const std::vector<std::string>& settings, std::string& error) {
  for (const std::string& setting : settings) {
    const size_t equals = setting.find('=');
    if (equals == std::string::npos || equals == 0 || setting.find_first_of("\r\n") != std::string::npos) {
      error = "--set: expected NAME=VALUE (a field of the plug-in's configuration), not '" + setting + "'";
      return false;
    }
  }
  return true;
}

bool writePluginSettings(const std::filesystem::path& folder, const std::vector<std::string>& settings,
                         std::string& error) {
  std::error_code ec;
  // The device's data folder will hold its journals: it is on the disk before anything goes into it.
  if (!dob::os::createFolderChainDurably(folder, ec) || ec) {
    error = folder.string() + ": the device's data folder cannot be made: " + ec.message();
    return false;
  }
  std::string text;
  for (const std::string& setting : settings) text += dob::text::utf8ToCp1250(setting) + "\n";
  if (!dob::os::writeWholeFile(folder / kPluginSettingsFile, text, ec)) {
    error = (folder / kPluginSettingsFile).string() + ": " + ec.message();
    return false;
  }
  return true;
}

bool removePluginSettings(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path file = folder / kPluginSettingsFile;
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(file, ec));
  // A file a power cut brought back would set its fields again at the device's next configuration.
  return dob::os::removeFileDurably(file, ec) && existed;
}

std::vector<std::string> portNamesListed(const std::vector<StatusLine>& lines) {
  std::vector<std::string> names;
  for (const StatusLine& line : lines) {
    const size_t equals = line.text.find(" = ");
    if (equals == std::string::npos) continue;
    const size_t start = equals + 3;
    const size_t end = line.text.find(' ', start);
    const std::string value = line.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dob::serial::comPortNumber(value)) continue;
    if (std::find(names.begin(), names.end(), value) == names.end()) names.push_back(value);
  }
  return names;
}

}  // namespace dob::host
