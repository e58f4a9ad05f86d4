// Test helpers: a private registry store, the cash-register configuration library, descriptor files in a
// private folder, and the registry as `dobreg export` writes it.
#pragma once

#include "configlibs/registerconfig/registerconfig.h"
#include "framework/util/lasterror.h"
#include "platform/os/files.h"
#include "platform/os/process.h"
#include "platform/os/registry.h"
#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace models_test {

// Converts UTF-8 source text to code page 1250, the encoding that registry texts and prompt texts
// are compared in.
inline std::string cp(std::string_view utf8) { return dob::text::utf8ToCp1250(utf8); }

// The full key name with its hive, in the form `dobreg export` takes and prints.
inline const std::string kCashRegisterKey =
    "HKEY_LOCAL_MACHINE\\Software\\Dobmar\\Ziverarero2\\Kasy fiskalne\\{FED75241-388C-11d9-AAE0-000C2963BED9}";
// The same key relative to HKEY_LOCAL_MACHINE, in the form the Win32 calls take.
inline const std::string kCashRegisterPath =
    "Software\\Dobmar\\Ziverarero2\\Kasy fiskalne\\{FED75241-388C-11d9-AAE0-000C2963BED9}";

// A model element and a driver element (UTF-8).
inline std::string modelXml(const std::string& name) {
    return "<Model><Nazwa>" + name + "</Nazwa><Producent>Wytw\xC3\xB3rca</Producent></Model>";
}
inline std::string driverXml(const std::string& typ, const std::string& producer, const std::string& models) {
    // The `typ` attribute picks the device kind. `PlikExe` "prog" is resolved against the
    // descriptor's folder, as the lookup test checks.
    return "<Sterownik typ=\"" + typ + "\"><Nazwa>S</Nazwa><Producent>" + producer +
           "</Producent><Wersja>1</Wersja><PlikExe>prog</PlikExe><Modele>" + models + "</Modele></Sterownik>";
}
inline std::string descriptorBytes(const std::string& drivers) {
    // The whole document is converted to code page 1250 so its bytes match the declared encoding.
    return cp("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
              "<Vazededovu xmlns=\"http://www.dobmar.pl/UF/Vazededovu.xsd\" wersja=\"1.0\">" +
              drivers + "</Vazededovu>\n");
}

// The text `dobreg export` writes: the header, then for each key a blank line, "[key]" and its value lines, and
// a closing blank line.
struct RegKey {
    std::string path;
    std::vector<std::string> values;
};
// One key with one value gives the header line, a blank line, "[key]", the value line and a final
// blank line.
inline std::string regText(const std::vector<RegKey>& keys) {
    std::string text = "Windows Registry Editor Version 5.00\n";
    for (const RegKey& key : keys) {
        text += "\n[" + key.path + "]\n";
        for (const std::string& value : key.values) text += value + "\n";
    }
    return text + "\n";
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitVidUZCfg();
        std::string pattern = (std::filesystem::temp_directory_path() / "dob-models-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place; a failure stops SetUp before any registry setup.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        ::setenv("DOBMAR_REGISTRY", (folder_ / "registry.db").c_str(), 1);
        // Write access is restored here and again in TearDown, so one test's read-only store
        // cannot reach the next test.
        dob::os::setRegistryReadOnly(false);
        dob::os::resetRegistryStore();
        // Cleared so that lastErrorCode checks see only errors raised by the test itself.
        clearLastError();
    }
    void TearDown() override {
        dob::os::setRegistryReadOnly(false);
        dob::os::resetRegistryStore();
        std::error_code ignored;
        // The error_code overload means a failed cleanup does not throw inside TearDown.
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string write(const std::string& name, const std::string& bytes) const {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
        return (folder_ / name).string();
    }

    // `dobreg export KEY` (UTF-8 .reg text), or "missing" when the tool refuses (no such key).
    std::string exported(const std::string& key = "HKEY_LOCAL_MACHINE\\Software\\Dobmar") const {
        const std::filesystem::path output = folder_ / "export.reg";
        // The old output is removed so a failed run cannot return a previous export.
        std::filesystem::remove(output);
        std::error_code error;
        const std::optional<int> exit =
            dob::os::runProcess({DOB_MODELS_DOBREG, {"export", key, "-o", output.string()}, {}}, error);
        EXPECT_TRUE(exit.has_value()) << error.message();
        // A non-zero exit, or no exit value at all, reads as "missing".
        if (exit != 0) return "missing";
        return dob::os::readWholeFile(output, error).value_or("unreadable");
    }

    static void setString(const std::string& path, const std::string& name, const std::string& text) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size includes the NUL, so an empty text is stored as one byte, as the built-in model
        // check expects.
        ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static bool keyExists(const std::string& path) {
        HKEY key = nullptr;
        // RegOpenKeyExA, unlike the create call, never makes the key, so the check itself cannot
        // create a key.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }

    std::filesystem::path folder_;
};

}  // namespace models_test
