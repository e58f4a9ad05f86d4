// Test helpers of the port and transaction tests: a private folder (with its own registry store, so the dump
// key is the default one), the scripted fake line as the port's line, an RC4 written apart from the port's.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "directprinter/serialport.h"
#include "platform/os/clock.h"
#include "platform/os/registry.h"
#include "platform/os/tests/testutil.h"
#include "platform/serial/fakeline.h"
#include "platform/serial/tests/textbookrc4.h"

namespace directprintertest {

using Bytes = std::vector<uint8_t>;

// The local time of a date and time (the daylight-saving rule decided by the C library).
inline std::time_t localTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

inline Bytes bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

inline Bytes readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The records of a dump file: its header checked, the rest deciphered under the default key.
inline Bytes dumpRecords(const std::filesystem::path& file) {
  const Bytes bytes = readFile(file);
  EXPECT_GE(bytes.size(), 4u) << file;
  if (bytes.size() < 4) return {};
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), bytesOf(std::string("DMP\x01", 4)));
  const Bytes records(bytes.begin() + 4, bytes.end());
  return dob::serial::testing::textbookRc4(dob::serial::testing::defaultDumpKey(), records);
}

// A folder of the test's own (mkdtemp), removed with everything in it.
using TestFolder = dob::os::testing::TempFolder;

// A private folder and registry store for one test.
class PrivateFolder {
 public:
  PrivateFolder() {
    ::setenv("DOBMAR_REGISTRY", (folder_.path() / "registry.db").c_str(), 1);
    dob::os::resetRegistryStore();
  }
  ~PrivateFolder() { dob::os::resetRegistryStore(); }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  TestFolder folder_;
};

// Makes the port open a fake line on the clock (one new line per open); `line` points at the open one.
inline void useFakeLine(CWin32SerialPort& port, dob::os::Clock& clock, dob::serial::FakeLine*& line) {
  port.setLineOpener([&clock, &line](const std::string&, const dob::serial::LineSettings& settings, std::error_code&) {
    auto opened = std::make_unique<dob::serial::FakeLine>(&clock);
    opened->configure(settings);
    line = opened.get();
    return std::unique_ptr<dob::serial::ISerialLine>(std::move(opened));
  });
}

}  // namespace directprintertest
