// The settings a host hands a device's plug-in for its configuration function ("Konfiguracja", special function
// 35) when no dialog can be shown: a file "konfiguracja.txt" in the device's data folder, one "name=value" line a
// field of the plug-in's configuration form (code page 1250), which the plug-in applies to its own form, saves
// into its record and takes away. An empty file has the plug-in list its fields as they are.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/status.h"
#include "host/store.h"

namespace dob::host {

inline constexpr const char* kPluginSettingsFile = "konfiguracja.txt";
inline constexpr int32_t kConfigurationFunction = 35;

// The folder the driver keeps the device's exchange files in: the data folder, then the device's id.
std::filesystem::path deviceDataFolder(const DeviceConfiguration& device);

// Checks "NAME=VALUE" settings (UTF-8); false with `error` naming the first that is not one.
bool checkPluginSettings(const std::vector<std::string>& settings, std::string& error);
// Writes the settings file (the folder is made, mode 0700, when missing). False with `error`.
bool writePluginSettings(const std::filesystem::path& folder, const std::vector<std::string>& settings,
                         std::string& error);
// Takes the file away when the plug-in left it; true when it was still there (the plug-in did not take it).
bool removePluginSettings(const std::filesystem::path& folder);

// The port names ("COMn") the plug-in's field lines give as values ("Numer portu = COM2 (1001, port; ...)"),
// each once, in order.
std::vector<std::string> portNamesListed(const std::vector<StatusLine>& lines);

}  // namespace dob::host
