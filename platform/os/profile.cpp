/*
 * Reads a whole number from a settings file made of "[section]" headers and "key=value" lines,
 * with section and key names compared without regard to ASCII case. A file name with no folder is
 * looked for in the settings folder, which an environment variable can name. A missing, unreadable
 * or too large file, or a missing entry, gives the caller's default.
 */
#include "platform/os/profile.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/os/files.h"

namespace {

// Files larger than this give the default without being read.
constexpr std::size_t kLargestFile = 64 * 1024;

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

// The text after '=' of the key in the section; nothing when either is missing.
std::optional<std::string_view> findValue(std::string_view file, std::string_view section, std::string_view key) {
  bool inSection = false;
  while (!file.empty()) {
    const auto end = file.find('\n');
    const std::string_view line = trimmed(file.substr(0, end));
    // A last line without a line end is still searched.
    file = end == std::string_view::npos ? std::string_view() : file.substr(end + 1);
    if (!line.empty() && line.front() == '[') {
      const auto close = line.find(']');
      // A header without ']' leaves every section, so no key matches until the next complete
      // header; the first match in the file wins, and a repeated section is searched again.
      inSection = close != std::string_view::npos && sameName(trimmed(line.substr(1, close - 1)), section);
      continue;
    }
    const auto equals = line.find('=');
    if (inSection && equals != std::string_view::npos && sameName(trimmed(line.substr(0, equals)), key)) {
      return trimmed(line.substr(equals + 1));
    }
  }
  return std::nullopt;
}

UINT integerOf(std::string_view value) {
  // A negative value gives 0; digits count up to the first other byte, so "12ab" gives 12 and ""
  // gives 0.
  if (!value.empty() && value.front() == '-') return 0;
  unsigned long long number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    number = number * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, the number saturates at 0xFFFFFFFF and never overflows.
    if (number > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<UINT>(number);
}

}  // namespace

namespace dob::os {

std::filesystem::path settingsFolder() {
  const char* folder = std::getenv("DOBMAR_SETTINGS_DIR");
  return folder != nullptr && *folder != '\0' ? std::filesystem::path(folder) : std::filesystem::path("/etc/dobmar");
}

}  // namespace dob::os

UINT GetPrivateProfileIntA(const char* section, const char* key, INT defaultValue, const char* fileName) {
  const auto fallback = static_cast<UINT>(defaultValue);
  if (section == nullptr || key == nullptr || fileName == nullptr) return fallback;
  std::filesystem::path path(fileName);
  // "app.ini" goes to the settings folder, while "./app.ini" has a folder and stays relative to
  // the current one.
  if (!path.has_parent_path()) path = dob::os::settingsFolder() / path;
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > kLargestFile) return fallback;
  const std::optional<std::string> text = dob::os::readWholeFile(path, error);
  if (!text) return fallback;
  const auto value = findValue(*text, section, key);
  return value ? integerOf(*value) : fallback;
}
