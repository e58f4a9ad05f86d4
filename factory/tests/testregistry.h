// A private registry for the factory's tests: a new folder, unique to the run (several build trees run the same
// tests at once), whose registry.db DOBMAR_REGISTRY names.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/os/registry.h"

namespace kuznia::testing {

inline std::filesystem::path makeRegistryFolder(const std::string& name) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("dob-" + name + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern;
    return {};
  }
  const std::filesystem::path folder = pattern;
  ::setenv("DOBMAR_REGISTRY", (folder / "registry.db").c_str(), 1);
  dob::os::resetRegistryStore();
  return folder;
}

inline void removeRegistryFolder(const std::filesystem::path& folder) {
  dob::os::resetRegistryStore();
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

}  // namespace kuznia::testing
