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
  unsigned char s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  int j = 0;
  for (int i = 0; i < 256; ++i) {
    j = (j + s[i] + key[static_cast<size_t>(i) % key.size()]) % 256;
    std::swap(s[i], s[j]);
  }
  std::vector<uint8_t> out;
  int a = 0;
  int b = 0;
  for (uint8_t byte : data) {
    a = (a + 1) % 256;
    b = (b + s[a]) % 256;
    std::swap(s[a], s[b]);
    out.push_back(static_cast<uint8_t>(byte ^ s[(s[a] + s[b]) % 256]));
  }
  return out;
}

inline std::vector<uint8_t> defaultDumpKeyBytes() {
  const std::string text = "7c21e9d4-0f5a-4b8e-93c6-d2a1f0e8b574";
  std::vector<uint8_t> key(text.begin(), text.end());
  key.push_back(0);
  return key;
}

inline std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }
