/*
 * Tests the .reg text form of the registry. importRegistry applies a file's key and value lines to
 * the store, exportRegistry writes a key and its subtree back as text, and deleteRegistryKey
 * removes a tree named by its path. The text is UTF-8, while the store keeps names and texts as
 * single bytes of code page 1250. A round trip therefore checks both the conversion and the exact
 * layout export writes. The last test does the same work through the tool DOB_OS_DOBREG names, run
 * as a separate process.
 */
#include "platform/os/regfile.h"

#include "platform/os/files.h"
#include "platform/os/process.h"
#include "platform/os/tests/testutil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace dob::os {
namespace {

using testing::RegistryFixture;

// UTF-8 text with Polish key and value names, in the form export writes.
const std::string kPolishReg =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Dobmar\\Ziverarero2\\Wagi etykietujące]\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Dobmar\\Ziverarero2\\Wagi etykietujące\\Łódź Żółć]\n"
    "@=\"uni\"\n"
    "\"Wersja\"=\"3.0.2\"\n"
    "\"Nazwa gęślą\"=\"zażółć \\\"jaźń\\\" C:\\\\Dane\\\\\"\n"
    "\"Liczba\"=dword:0000000a\n"
    "\"Bajty\"=hex:00,01,ff\n"
    "\"Pusty\"=hex(0):\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Dobmar\\Ziverarero2\\Wagi etykietujące\\Łódź Żółć\\ModeleUni]\n"
    "\"Dataprocess DSP-585|Dobmar\"=\"\"\n"
    "\n";

// Exports a key into a string. A failed export fails the calling test with the error text and
// still returns whatever was written.
std::string exportText(const std::string& key) {
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(exportRegistry(key, out, error)) << error;
    return out.str();
}

// Imports a whole text as if it were read from a file; on failure, error receives the message.
bool importText(const std::string& text, std::string& error) {
    std::istringstream in(text);
    return importRegistry(in, error);
}

class RegFileTest : public RegistryFixture {};

TEST_F(RegFileTest, ImportThenExportRoundTripsPolishNames) {
    std::string error;
    ASSERT_TRUE(importText(kPolishReg, error)) << error;
    // The export must give back the imported text byte for byte: the header, a blank line after
    // each key, escaped quotes and backslashes, and the dword and hex forms.
    EXPECT_EQ(exportText("HKEY_LOCAL_MACHINE\\Software\\Dobmar\\Ziverarero2\\Wagi etykietujące"), kPolishReg);

    HKEY key = nullptr;
    // The store holds code page 1250: "Łódź Żółć" as single bytes.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "Software\\Dobmar\\Ziverarero2\\Wagi etykietuj\xB9" "ce\\\xA3\xF3" "d\x9F \xAF\xF3\xB3\xE6",
                            0, KEY_READ, &key),
              ERROR_SUCCESS);
    // In the stored text the escapes are undone, and the text ends in one NUL.
    EXPECT_EQ(rawValue(key, "Nazwa g\xEA\x9Cl\xB9"), std::string("za\xBF\xF3\xB3\xE6 \"ja\x9F\xF1\" C:\\Dane\\") + '\0');
    RegCloseKey(key);
}

TEST_F(RegFileTest, ExportUsesTheStoredSpellingAndHexForTextsThatWouldNotSurvive) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Software\\MixedCase");
    const std::string withNewline = "a\nb";
    ASSERT_EQ(setString(key, "Multi", withNewline), ERROR_SUCCESS);
    RegCloseKey(key);
    // The path is given in another case and with the short root name, and it still finds the key.
    // Export writes the spelling the store holds. A text holding a line end cannot stay a quoted
    // string, so it is written as hex(1) with its closing NUL.
    EXPECT_EQ(exportText("HKLM\\SOFTWARE\\mixedcase"),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\MixedCase]\n"
              "\"Multi\"=hex(1):61,0a,62,00\n\n");
}

TEST_F(RegFileTest, LongHexValuesWrapAndReadBack) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Software\\Long");
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i);
    ASSERT_EQ(RegSetValueExA(key, "Data", 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()), 100),
              ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string text = exportText("HKLM\\Software\\Long");
    // 100 bytes do not fit on one line. The hex list ends the line in a backslash and goes on in
    // the next, which starts with two blanks; import must join the lines back into the same bytes.
    EXPECT_NE(text.find("\\\n  "), std::string::npos);
    ASSERT_EQ(deleteRegistryTree(HKEY_LOCAL_MACHINE, "Software\\Long"), ERROR_SUCCESS);
    std::string error;
    ASSERT_TRUE(importText(text, error)) << error;
    key = createKey(HKEY_LOCAL_MACHINE, "Software\\Long");
    EXPECT_EQ(rawValue(key, "Data"), bytes);
    RegCloseKey(key);
}

TEST_F(RegFileTest, ImportDeletesKeysAndValues) {
    std::string error;
    ASSERT_TRUE(importText(kPolishReg, error)) << error;
    // A key line starting with a minus deletes that key with its subtree, and a value set to a
    // minus deletes the value. Comment lines are skipped. Deleting a key that does not exist is no
    // error.
    ASSERT_TRUE(importText("REGEDIT4\n"
                           "[-HKEY_LOCAL_MACHINE\\Software\\Dobmar\\Ziverarero2\\Wagi etykietujące\\Łódź Żółć\\ModeleUni]\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Dobmar\\Ziverarero2\\Wagi etykietujące\\Łódź Żółć]\n"
                           "\"Wersja\"=-\n"
                           "; a comment\n"
                           "[-HKLM\\Software\\NotThere]\n",
                           error))
        << error;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Dobmar\\Ziverarero2\\Wagi etykietuj\xB9" "ce\\\xA3\xF3" "d\x9F \xAF\xF3\xB3\xE6",
                            0, KEY_READ, &key),
              ERROR_SUCCESS);
    // rawValue reports the missing value as "error 2"; ERROR_FILE_NOT_FOUND is 2.
    EXPECT_EQ(rawValue(key, "Wersja"), "error 2");
    DWORD subkeys = 99;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // ModeleUni was the only subkey, and it is gone.
    EXPECT_EQ(subkeys, 0u);
    RegCloseKey(key);
}

TEST_F(RegFileTest, BadFilesChangeNothingAndNameTheLine) {
    struct Case {
        const char* text;
        const char* errorStart;
    };
    // Each message starts with the line that failed, counting from 1. Software\Ok is checked after
    // every case, and several files create it before their bad line, so import must apply nothing
    // unless the whole file is valid. dword:123456789 has nine hex digits, more than 32 bits;
    // hex:1,02 has a one-digit byte.
    const Case cases[] = {
        {"no header\n", "line 1:"},
        {"REGEDIT4\n\"a\"=\"b\"\n", "line 2: value outside a key"},
        {"REGEDIT4\n[HKEY_NOWHERE\\X]\n", "line 2: unknown root key"},
        {"REGEDIT4\n[HKLM\\Software\\Ok]\n\"a\"=dword:123456789\n", "line 3:"},
        {"REGEDIT4\n[HKLM\\Software\\Ok]\n\"a\"=hex:1,02\n", "line 3: bad hex byte"},
        {"REGEDIT4\n[HKLM\\Software\\Ok]\n\"a\"=\"unterminated\n", "line 3:"},
        {"REGEDIT4\n[HKLM\\Software\\Ok]\n\"a\"=\"\xE2\x82\xAC ok \xE4\xB8\xAD\"\n", "line 3: text is not"},
        {"REGEDIT4\n[-HKLM]\n", "line 2: a root key cannot be deleted"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(importText(c.text, error)) << c.text;
        EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << error;
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Ok", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND)
            << c.text;
    }
}

TEST_F(RegFileTest, DeleteRefusesRootsAndUnknownKeys) {
    std::string error;
    // A root alone is refused, also with a trailing backslash, and so are missing keys and unknown
    // roots. The last call shows that root and path match without case and that the key goes
    // together with its subkey.
    EXPECT_FALSE(deleteRegistryKey("HKEY_LOCAL_MACHINE", error));
    EXPECT_FALSE(deleteRegistryKey("HKEY_CLASSES_ROOT\\", error));
    EXPECT_FALSE(deleteRegistryKey("HKLM\\Software\\Missing", error));
    EXPECT_FALSE(deleteRegistryKey("NOPE\\X", error));
    RegCloseKey(createKey(HKEY_LOCAL_MACHINE, "Software\\Gone\\Deep"));
    EXPECT_TRUE(deleteRegistryKey("hklm\\software\\gone", error)) << error;
}

TEST_F(RegFileTest, DobregImportThenExportRoundTripsAFile) {
    const auto input = folder_ / "in.reg";
    const auto output = folder_ / "out.reg";
    std::error_code error;
    ASSERT_TRUE(writeWholeFile(input, kPolishReg, error)) << error.message();
    resetRegistryStore();  // the tool opens the same store file
    ASSERT_EQ(runProcess({DOB_OS_DOBREG, {"import", input.string()}, {}}, error), 0) << error.message();
    ASSERT_EQ(runProcess({DOB_OS_DOBREG,
                          {"export", "HKLM\\Software\\Dobmar\\Ziverarero2\\Wagi etykietujące", "-o", output.string()},
                          {}},
                         error),
              0);
    EXPECT_EQ(readWholeFile(output, error).value_or("missing"), kPolishReg);
    // An export can hold settings such as the dump key: it is readable by its owner alone, whatever the umask.
    EXPECT_EQ(std::filesystem::status(output).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The tool's exit codes: 0 on success, 1 when the key to export no longer exists, 2 for an
    // unknown command.
    ASSERT_EQ(runProcess({DOB_OS_DOBREG, {"delete", "HKLM\\Software\\Dobmar"}, {}}, error), 0);
    EXPECT_EQ(runProcess({DOB_OS_DOBREG, {"export", "HKLM\\Software\\Dobmar"}, {}}, error), 1);
    EXPECT_EQ(runProcess({DOB_OS_DOBREG, {"frobnicate"}, {}}, error), 2);
}

}  // namespace
}  // namespace dob::os
