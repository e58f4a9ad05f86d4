// Helpers shared by the platform/os tests: a private temporary folder and a private registry store.
#pragma once

#include "platform/os/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace dob::os::testing {

// A fresh folder under the system temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "dob-os-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Points the registry at a new store file for each test.
class RegistryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("DOBMAR_REGISTRY", storePath().c_str(), 1);
        setRegistryReadOnly(false);
        resetRegistryStore();
    }
    void TearDown() override {
        setRegistryReadOnly(false);
        resetRegistryStore();
    }
    std::filesystem::path storePath() const { return folder_ / "registry.db"; }

    static HKEY createKey(HKEY parent, const std::string& path, REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS)
            << path;
        return key;
    }
    static LONG setString(HKEY key, const char* name, const std::string& text) {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>(text.size() + 1));
    }
    static LONG setDword(HKEY key, const char* name, DWORD value) {
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    // The stored bytes of a value (with a REG_SZ's NUL), or the error code as text.
    static std::string rawValue(HKEY key, const char* name, DWORD* type = nullptr) {
        DWORD size = 0;
        LONG rc = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
        if (rc != ERROR_SUCCESS) return "error " + std::to_string(rc);
        std::string data(size, '\0');
        rc = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size);
        if (rc != ERROR_SUCCESS) return "error " + std::to_string(rc);
        data.resize(size);
        return data;
    }

    TempFolder folder_;
};

}  // namespace dob::os::testing
