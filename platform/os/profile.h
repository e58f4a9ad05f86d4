// Settings files in the INI format ("[section]" lines, then "key=value" lines), read as the drivers read them
// with GetPrivateProfileInt. A bare file name is looked up in the machine's settings folder.
#pragma once

#include "platform/os/wintypes.h"

#include <filesystem>

namespace dob::os {

// The folder of the machine's settings files: $DOBMAR_SETTINGS_DIR when set, else /etc/dobmar.
std::filesystem::path settingsFolder();

}  // namespace dob::os

// The integer of `key` in `section` of the file (section and key names without regard to letter case, blanks
// around them ignored): decimal digits after optional blanks, a negative number gives 0, digits that stop at
// another character give the number so far, a value without digits gives 0, a value beyond the range gives
// the largest UINT. The default when the file, the section or the key is missing. A file name without a
// folder part is looked up in dob::os::settingsFolder(). Files above 64 KiB and symbolic links are not read.
UINT GetPrivateProfileIntA(const char* section, const char* key, INT defaultValue, const char* fileName);
