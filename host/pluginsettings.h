// The settings a host hands a device's plug-in for its configuration function ("Konfiguracja", special function
// 35) when no dialog can be shown: a file "konfiguracja.txt" in the device's data folder, one "name=value" line a
// field of the plug-in's configuration form (code page 1250), which the plug-in applies to its own form, saves
// into its record and takes away. An empty file has the plug-in list its fields as they are.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/status.h"
#include "host/store.h"
#include "platform/os/devicelock.h"

namespace dob::host {

inline constexpr const char* kPluginSettingsFile = "konfiguracja.txt";
inline constexpr int32_t kConfigurationFunction = 35;

// The folder the driver keeps the device's exchange files in: the data folder, then the device's id.
std::filesystem::path deviceDataFolder(const DeviceConfiguration& device);

// Checks "NAME=VALUE" settings (UTF-8); false with `error` naming the first that is not one.
bool checkPluginSettings(const std::vector<std::string>& settings, std::string& error);

// The settings file of one command. It is written only while no operation holds the device (under the device's lock,
// which the command lets go of before its driver takes it), so a running operation's plug-in never reads settings of
// a command that will be refused; and it stays locked by the command while it runs, so that another command neither
// writes over it nor takes it for a file a killed command left. Only the file this command wrote is taken away.
class PluginSettingsFile {
 public:
  enum class Written {
    Yes,
    DeviceBusy,      // another operation holds the device (`holder` names it): nothing was written
    SettingsBusy,    // another command's settings wait in the folder for its plug-in: nothing was written
    Failed,          // the folder or the file could not be written (`error`)
  };
  PluginSettingsFile() = default;
  ~PluginSettingsFile() { remove(); }
  PluginSettingsFile(const PluginSettingsFile&) = delete;
  PluginSettingsFile& operator=(const PluginSettingsFile&) = delete;

  // Writes the settings (code page 1250, a line each) into the device's data folder `folder` (made, mode 0700, when
  // missing).
  Written write(const std::filesystem::path& folder, const std::vector<std::string>& settings,
                dob::os::LockHolder& holder, std::string& error);
  // Takes the file away when it is still the one this command wrote; true when it was (the plug-in did not take
  // it). Lets go of the file's lock.
  bool remove();

 private:
  std::filesystem::path file_;
  int fd_ = -1;  // holds the file's lock
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// The port names ("COMn") the plug-in's field lines give as values ("Numer portu = COM2 (1001, port; ...)"),
// each once, in order.
std::vector<std::string> portNamesListed(const std::vector<StatusLine>& lines);

}  // namespace dob::host
