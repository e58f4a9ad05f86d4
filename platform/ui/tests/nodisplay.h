#pragma once
// Tests of a process that has no display it can reach: the toolkit platform named (or none), an X display and a
// Wayland socket that nothing serves, and a runtime folder of the test's own.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace dob::ui::testing {

// platform: the value of QT_QPA_PLATFORM, or empty for the variable unset.
inline void useUnreachableDisplays(const std::string& platform, const std::filesystem::path& runtimeFolder) {
  if (platform.empty()) {
    ::unsetenv("QT_QPA_PLATFORM");
  } else {
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
  }
  ::setenv("DISPLAY", ":32760", 1);  // no X server listens there
  ::setenv("WAYLAND_DISPLAY", "wayland-none", 1);
  ::setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
}

}  // namespace dob::ui::testing
