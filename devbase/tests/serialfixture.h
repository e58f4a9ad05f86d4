// Test helpers of the serial tests: a temporary data folder made the current folder, with a private
// registry store.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "devbase/tests/testfolder.h"
#include "platform/os/registry.h"
#include "platform/serial/tests/textbookrc4.h"

class DataFolderScope {
public:
  DataFolderScope() : m_previous(std::filesystem::current_path()) {
    ::setenv("DOBMAR_REGISTRY", (m_folder.path() / "registry.db").c_str(), 1);
    dob::os::resetRegistryStore();
    std::filesystem::create_directory(m_folder / "data");
    std::filesystem::current_path(m_folder / "data");
  }
  ~DataFolderScope() {
    std::filesystem::current_path(m_previous);
    dob::os::resetRegistryStore();
  }
  std::filesystem::path data() const { return m_folder / "data"; }
  const TestFolder& root() const { return m_folder; }

  // The only file of the data folder whose name ends with `suffix`.
  std::vector<std::filesystem::path> filesEndingWith(const std::string& suffix) const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(data())) {
      const std::string name = entry.path().filename().string();
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

private:
  TestFolder m_folder;
  std::filesystem::path m_previous;
};

// Textbook RC4, written apart from the library's cipher.
inline std::vector<uint8_t> rc4Decipher(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data) {
  return dob::serial::testing::textbookRc4(key, data);
}

inline std::vector<uint8_t> defaultDumpKeyBytes() { return dob::serial::testing::defaultDumpKey(); }

inline std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }
