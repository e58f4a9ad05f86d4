// Test fixture: a private registry file for the test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/com/com.h"
#include "platform/os/registry.h"

class PrivateRegistryTest : public ::testing::Test {
 protected:
  // The file name combines the process id with the suite and test names, so two tests or two
  // processes never share a file. Any leftover file is removed before the store is pointed at it,
  // and the store is reset after the variable is set.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    file_ = std::filesystem::temp_directory_path() /
            ("dob_com_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name() + ".db");
    std::filesystem::remove(file_);
    ::setenv("DOBMAR_REGISTRY", file_.c_str(), 1);
    dob::os::resetRegistryStore();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  }
  // Reverses SetUp: leaves the apartment, resets the store, then deletes the file.
  void TearDown() override {
    CoUninitialize();
    dob::os::resetRegistryStore();
    std::filesystem::remove(file_);
  }

  // The REG_SZ value of a key (8-bit text without its NUL), or "<missing>".
  static std::string readString(HKEY root, const std::string& key, const char* name = nullptr) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return "<missing>";
    char data[1024];
    DWORD size = sizeof data;
    DWORD type = 0;
    const LONG result = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(handle);
    if (result != ERROR_SUCCESS) return "<missing>";
    // size is the byte count the query returned, so trailing NULs are stripped. A value longer
    // than 1024 bytes makes the query fail, and it reads as "<missing>".
    std::string text(data, size);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }
  static bool keyExists(HKEY root, const std::string& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
  }
  static void writeString(HKEY root, const std::string& key, const char* name, const std::string& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                             nullptr, &handle, nullptr));
    // The length includes the terminating NUL, as REG_SZ data expects.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                            static_cast<DWORD>(value.size() + 1)));
    RegCloseKey(handle);
  }

 private:
  std::filesystem::path file_;
};
