// Shared helpers of the host tests: a private temporary folder and a view that records what it is shown.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/installed.h"
#include "host/status.h"
#include "interfaces/idobuf.h"
#include "platform/os/files.h"
#include "platform/os/registry.h"

#include <stdlib.h>

namespace dob::host::testing {

// A fresh folder under the user's private temporary folder, named after the test and unique to this run (two
// build trees may run the same test at once, and a server of an earlier run may still be ending), removed at the
// end of the test.
class TempFolder {
 public:
  TempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path parent = dob::os::privateTempFolder();
    std::filesystem::create_directories(parent);
    std::string name = std::string("host-") + info->test_suite_name() + "-" + info->name();
    std::replace(name.begin(), name.end(), '/', '-');  // parameterised tests name their instances with '/'
    std::string pattern = (parent / (name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern + " failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A registry ("registry.db") and a rendezvous folder ("run") of the test's own under folder; the programs the test
// starts inherit both.
inline void useOwnRegistryAndRuntime(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder / "run");
  std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all);
  ::setenv("DOBMAR_REGISTRY", (folder / "registry.db").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
}

// A registry and a rendezvous folder of the test's own under folder, with the program server registered as the
// local server of the cash-register driver (VidUZ).
inline void useOwnRegistryWithDriverServer(const std::filesystem::path& folder, const std::string& server) {
  useOwnRegistryAndRuntime(folder);
  dob::os::resetRegistryStore();
  HKEY key = nullptr;
  const std::string path = "CLSID\\" + dob::com::guidToString(CLSID_VidUZ) + "\\LocalServer32";
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                 static_cast<DWORD>(server.size() + 1));
  RegCloseKey(key);
}

// The installed models of a registry that holds the Novitus PS3000 alone (what configure may name).
inline std::vector<InstalledModelEntry> installedPs3000() {
  return {{"Kasy fiskalne", "{card}", "1", "PS3000", "Novitus", ""}};
}

// Everything written so far to a file the test reads back (a std::tmpfile standing for a stream).
inline std::string readAll(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[1024];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

class RecordingView final : public OperationView {
 public:
  void operation(const std::string& text) override { operations.push_back(text); }
  void status(const std::string& text) override { statuses.push_back(text); }
  void message(const StatusLine& line) override { messages.push_back(line); }
  void progress(int32_t position, int32_t total) override { positions.emplace_back(position, total); }
  void finished(RTCD type, const std::string& text) override { finals.emplace_back(type, text); }
  int32_t ask(const std::string& text, const std::string&, int32_t) override {
    questions.push_back(text);
    return answer;
  }

  std::vector<std::string> operations, statuses, questions;
  std::vector<StatusLine> messages;
  std::vector<std::pair<int32_t, int32_t>> positions;
  std::vector<std::pair<RTCD, std::string>> finals;
  int32_t answer = 6;  // IDYES
};

inline std::string readText(const std::filesystem::path& file) {
  std::error_code ec;
  return dob::os::readWholeFile(file, ec).value_or(std::string());
}

inline void writeText(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  ASSERT_TRUE(dob::os::writeWholeFile(file, text, ec)) << ec.message();
}

}  // namespace dob::host::testing
