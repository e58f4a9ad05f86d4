// Test helpers: a loaded registerconfig, code page 1250 texts and files in a private folder.
#pragma once

#include "configlibs/registerconfig/registerconfig.h"
#include "framework/util/lasterror.h"
#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace registerconfig_test {

// Turns UTF-8 literals into code page 1250 to match the library's strings.
inline std::string cp(std::string_view utf8) { return dob::text::utf8ToCp1250(utf8); }

class ConfigLibraryTest : public ::testing::Test {
protected:
    // The folder name carries the process id and the test name, so runs never share a folder; it
    // is cleared first to drop files left by an aborted run.
    void SetUp() override {
        InitVidUZCfg();
        folder_ = std::filesystem::temp_directory_path() /
                  ("dob_regcfg_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        clearLastError();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Binary mode writes the bytes untranslated. The temporary stream is closed at the end of its
    // statement, before the path is returned.
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
        return (folder_ / name).string();
    }

    std::filesystem::path folder_;
};

}  // namespace registerconfig_test
