/*
 * Tests the registry emulation against the Win32 behaviour its callers expect. It checks the
 * numbers of codes and types, and the owner-only store file at the path the fixture gives. Key and
 * value names compare without case under code page 1250 yet keep their first spelling, and value
 * types and the NUL of texts are kept. It also covers query and enumeration results, deletion
 * rules, the access rights of handles and of a read-only store, and HKEY_CLASSES_ROOT as a view of
 * HKEY_LOCAL_MACHINE\SOFTWARE\Classes. resetRegistryStore drops the connection, so the next call
 * reads the store file again; the last test reads while a second process writes.
 */
#include "platform/os/registry.h"

#include "platform/os/process.h"
#include "platform/os/tests/testutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

namespace dob::os {
namespace {

using testing::RegistryFixture;

// "Łódź" and "ŁÓDŹ" in code page 1250.
const std::string kLodzMixed = "\xA3\xF3" "d\x9F";
// Upper-case forms of the same names. They check that lookups fold case across code page 1250 and
// not only in ASCII.
const std::string kLodzUpper = "\xA3\xD3" "D\x8F";
const std::string kZolcLower = "\xBF\xF3\xB3\xE6";  // "żółć"
const std::string kZolcUpper = "\xAF\xD3\xA3\xC6";  // "ŻÓŁĆ"

// The emulation must keep the numbers Win32 code compares against: error codes, value types,
// access masks and the predefined HKEY_LOCAL_MACHINE handle.
TEST(RegistryCodes, HaveTheWin32Numbers) {
    struct Code {
        LONG value;
        LONG expected;
    };
    const Code codes[] = {
        {ERROR_SUCCESS, 0},           {ERROR_FILE_NOT_FOUND, 2},   {ERROR_ACCESS_DENIED, 5},
        {ERROR_INVALID_HANDLE, 6},    {ERROR_INVALID_PARAMETER, 87}, {ERROR_ALREADY_EXISTS, 183},
        {ERROR_MORE_DATA, 234},       {ERROR_NO_MORE_ITEMS, 259},  {ERROR_KEY_DELETED, 1018},
        {ERROR_COUNTER_TIMEOUT, 1121},
    };
    for (const auto& code : codes) EXPECT_EQ(code.value, code.expected);
    EXPECT_EQ(REG_SZ, 1u);
    EXPECT_EQ(REG_BINARY, 3u);
    EXPECT_EQ(REG_DWORD, 4u);
    EXPECT_EQ(KEY_READ, 0x20019u);
    EXPECT_EQ(KEY_ALL_ACCESS, 0xF003Fu);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(HKEY_LOCAL_MACHINE), 0x80000002u);
}

class RegistryTest : public RegistryFixture {};

TEST_F(RegistryTest, StoreFileIsPrivateAndNamedByTheEnvironment) {
    // A key is created first, so the store file exists before its path and mode are checked.
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Software\\Dobmar");
    RegCloseKey(key);
    EXPECT_EQ(registryFilePath(), storePath().string());
    struct stat info {};
    ASSERT_EQ(::stat(storePath().c_str(), &info), 0);
    // Only the owner may read or write the store file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, AFileThatIsNoStoreIsReportedAndLeftAlone) {
    // A file at the store path that holds no valid store makes the create fail with ERROR_BADDB.
    // The handle stays null, and the file keeps all its 4096 bytes instead of being replaced.
    const std::string garbage(4096, 'x');
    {
        std::FILE* file = std::fopen(storePath().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(garbage.data(), 1, garbage.size(), file);
        std::fclose(file);
    }
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(std::filesystem::file_size(storePath()), garbage.size());
}

TEST_F(RegistryTest, CreateMakesMissingParentsAndReportsDisposition) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Dobmar\\Ziverarero2\\Kasy fiskalne", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    // The missing parents were created along the way. The second call writes every part in another
    // case, finds the same key and reports REG_OPENED_EXISTING_KEY.
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\dobmar\\ZIVERARERO2\\kasy FISKALNE", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Dobmar\\Ziverarero2", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, PolishNamesCompareWithoutCaseAndKeepTheirSpelling) {
    HKEY parent = createKey(HKEY_LOCAL_MACHINE, "Software\\Test");
    HKEY created = createKey(parent, kLodzMixed);
    ASSERT_EQ(setString(created, kZolcLower.c_str(), "1"), ERROR_SUCCESS);
    RegCloseKey(created);

    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExA(parent, kLodzUpper.c_str(), 0, KEY_ALL_ACCESS, &opened), ERROR_SUCCESS);
    // The value written under the lower-case name is read under the upper-case one. Its data is
    // the text with its NUL, two bytes.
    EXPECT_EQ(rawValue(opened, kZolcUpper.c_str()), std::string("1", 2));
    // Writing under another spelling replaces the value and keeps the first spelling.
    ASSERT_EQ(setString(opened, kZolcUpper.c_str(), "2"), ERROR_SUCCESS);
    char name[64];
    DWORD nameSize = sizeof name;
    ASSERT_EQ(RegEnumValueA(opened, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // Enumeration shows one value, under its first spelling; index 1 is already past the end.
    EXPECT_EQ(std::string(name, nameSize), kZolcLower);
    EXPECT_EQ(RegEnumValueA(opened, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    nameSize = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(parent, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // The subkey also keeps the mixed spelling it was created with, though it was opened in upper
    // case.
    EXPECT_EQ(std::string(name, nameSize), kLodzMixed);
    RegCloseKey(opened);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, ValuesKeepTheirTypesAndTextsTheirNul) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Software\\Values");
    const std::string text = "3.0.2";
    // A text written without its NUL is stored with one.
    ASSERT_EQ(RegSetValueExA(key, "Wersja", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                             static_cast<DWORD>(text.size())),
              ERROR_SUCCESS);
    // A null value name means the default value, which "" also names, as the reads below show.
    ASSERT_EQ(setString(key, nullptr, "uni"), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key, "Liczba", 0x12345678), ERROR_SUCCESS);
    const BYTE bytes[] = {0, 1, 0xFF};
    ASSERT_EQ(RegSetValueExA(key, "Bin", 0, REG_BINARY, bytes, sizeof bytes), ERROR_SUCCESS);

    DWORD type = 0;
    // Six bytes: the five characters and the NUL added on store.
    EXPECT_EQ(rawValue(key, "Wersja", &type), std::string("3.0.2", 6));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(rawValue(key, "", &type), std::string("uni", 4));
    EXPECT_EQ(rawValue(key, nullptr), std::string("uni", 4));
    // A DWORD is stored little-endian: 0x12345678 reads back as the bytes 78 56 34 12.
    EXPECT_EQ(rawValue(key, "Liczba", &type), std::string("\x78\x56\x34\x12", 4));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(rawValue(key, "Bin", &type), std::string("\x00\x01\xFF", 3));
    EXPECT_EQ(type, REG_BINARY);
    RegCloseKey(key);
}

TEST_F(RegistryTest, QueryResultsFollowWin32) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Software\\Query");
    ASSERT_EQ(setString(key, "Name", "abcdef"), ERROR_SUCCESS);
    char small[4];
    DWORD size = sizeof small;
    DWORD type = 0;
    // A buffer of 4 bytes is too small for "abcdef" with its NUL, 7 bytes. The call gives
    // ERROR_MORE_DATA and sets size to the 7 needed.
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 7u);
    size = 0;
    // Without a buffer, the call only reports the size, and it succeeds.
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // The key has no default value, so a null name finds nothing.
    EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A buffer given without a size pointer is refused.
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(small), nullptr),
              ERROR_INVALID_PARAMETER);
    const DWORD value = 1;
    // A REG_DWORD needs 4 bytes, so 2 are refused; so is a null data pointer with a nonzero size.
    EXPECT_EQ(RegSetValueExA(key, "Short", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 2),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key, "Null", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);

    HKEY missing = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Nothing", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
    // A handle the store never gave out is refused with ERROR_INVALID_HANDLE, by a write and by
    // close alike.
    const auto bogus = reinterpret_cast<HKEY>(std::uintptr_t{0x7777});
    EXPECT_EQ(RegSetValueExA(bogus, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
    // A null result pointer is refused, and so is a key name of 256 characters.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, std::string(256, 'a').c_str(), 0, KEY_READ, &missing),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, KeysNestAtMost512Deep) {
    std::string path = "Software";
    // "Software" plus 511 levels of "k" make 512 levels in all, the deepest accepted; one more
    // level is refused.
    for (int level = 2; level <= 512; ++level) path += "\\k";
    HKEY key = createKey(HKEY_LOCAL_MACHINE, path);
    RegCloseKey(key);
    HKEY tooDeep = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (path + "\\k").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &tooDeep, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, EnumerationOrderIsStableAndEndsWithNoMoreItems) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Software\\Enum");
    // Subkeys enumerate sorted by name without case (Alpha, bravo, charlie), whatever order they
    // were created in. Values enumerate in the order they were first written (z, a, m).
    for (const char* name : {"charlie", "Alpha", "bravo"}) RegCloseKey(createKey(key, name));
    for (const char* name : {"z", "a", "m"}) ASSERT_EQ(setDword(key, name, 1), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key, "Z", 2), ERROR_SUCCESS);  // a rewrite keeps the place

    std::vector<std::string> keys;
    char name[32];
    DWORD size = sizeof name;
    // size is reset before each call because each call overwrites it with the length of the name.
    for (DWORD i = 0; RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, size = sizeof name) {
        keys.emplace_back(name, size);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "bravo", "charlie"}));
    size = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(key, 3, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    std::vector<std::string> values;
    size = sizeof name;
    for (DWORD i = 0; RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, size = sizeof name) {
        values.emplace_back(name, size);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"z", "a", "m"}));

    char tiny[3];
    size = sizeof tiny;
    // A buffer of 3 cannot hold "Alpha" with its NUL, so the call gives ERROR_MORE_DATA.
    EXPECT_EQ(RegEnumKeyExA(key, 0, tiny, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    RegCloseKey(key);
}

TEST_F(RegistryTest, NameListsAndExistenceOfAKeyByItsPath) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Software\\Lists");
    for (const char* name : {"charlie", "Alpha"}) RegCloseKey(createKey(key, name));
    for (const char* name : {"z", "a"}) ASSERT_EQ(setDword(key, name, 1), ERROR_SUCCESS);
    RegCloseKey(key);
    // subKeyNames and valueNames keep the enumeration order. A missing key gives empty lists, not
    // an error.
    EXPECT_EQ(dob::os::subKeyNames(HKEY_LOCAL_MACHINE, "Software\\Lists"),
              (std::vector<std::string>{"Alpha", "charlie"}));
    EXPECT_EQ(dob::os::valueNames(HKEY_LOCAL_MACHINE, "Software\\Lists"), (std::vector<std::string>{"z", "a"}));
    EXPECT_TRUE(dob::os::registryKeyExists(HKEY_LOCAL_MACHINE, "Software\\Lists\\Alpha"));
    EXPECT_FALSE(dob::os::registryKeyExists(HKEY_LOCAL_MACHINE, "Software\\Lists\\Missing"));
    EXPECT_TRUE(dob::os::subKeyNames(HKEY_LOCAL_MACHINE, "Software\\Missing").empty());
    EXPECT_TRUE(dob::os::valueNames(HKEY_LOCAL_MACHINE, "Software\\Missing").empty());
}

TEST_F(RegistryTest, KeyInfoGivesCountsAndLongestSizes) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Software\\Info");
    RegCloseKey(createKey(key, "short"));
    RegCloseKey(createKey(key, "muchlonger"));
    ASSERT_EQ(setString(key, "v", "0123456789"), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key, "longername", 1), ERROR_SUCCESS);
    // Name lengths are counted without the NUL, data with it. The longest subkey, "muchlonger",
    // and the longest value name, "longername", are both 10. The longest data, "0123456789" with
    // its NUL, is 11, against the DWORD's 4.
    DWORD subkeys = 0, longestSubkey = 0, values = 0, longestValueName = 0, longestData = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &longestSubkey, nullptr, &values,
                               &longestValueName, &longestData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 2u);
    EXPECT_EQ(longestSubkey, 10u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(longestValueName, 10u);
    EXPECT_EQ(longestData, 11u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeletingAKeyWithSubkeysIsRefused) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Software\\Del\\Child");
    RegCloseKey(key);
    // A key that still has subkeys is refused with ERROR_ACCESS_DENIED; deleteRegistryTree below
    // removes a whole tree.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Del"), ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Del\\Child", 0, KEY_ALL_ACCESS, &child), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\DEL\\child"), ERROR_SUCCESS);
    // The handle still open on the deleted key makes every write through it fail with
    // ERROR_KEY_DELETED.
    EXPECT_EQ(setDword(child, "x", 1), ERROR_KEY_DELETED);
    RegCloseKey(child);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Del"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Del"), ERROR_FILE_NOT_FOUND);
    // An empty path names the root itself, which cannot be deleted.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);

    RegCloseKey(createKey(HKEY_LOCAL_MACHINE, "Software\\Tree\\A\\B"));
    EXPECT_EQ(deleteRegistryTree(HKEY_LOCAL_MACHINE, "Software\\Tree"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tree", 0, KEY_READ, &child), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DeleteValue) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Software\\DelValue");
    ASSERT_EQ(setDword(key, "x", 1), ERROR_SUCCESS);
    // Value names also match without case, so "X" deletes x; the second delete finds nothing.
    EXPECT_EQ(RegDeleteValueA(key, "X"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "x"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, ReadAccessHandleCannotWrite) {
    RegCloseKey(createKey(HKEY_LOCAL_MACHINE, "Software\\Rights"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Rights", 0, KEY_READ, &key), ERROR_SUCCESS);
    // A handle opened with KEY_READ can neither set values nor create subkeys.
    EXPECT_EQ(setDword(key, "x", 1), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExA(key, "New", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

TEST_F(RegistryTest, ReadOnlyStoreRefusesEveryWrite) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Software\\Ro");
    ASSERT_EQ(setDword(key, "x", 7), ERROR_SUCCESS);
    RegCloseKey(key);
    // After the flag is set and the store reconnected, reads still work. Any open for writing,
    // create, set or delete gives ERROR_ACCESS_DENIED, even on a predefined root.
    setRegistryReadOnly(true);
    resetRegistryStore();
    EXPECT_TRUE(isRegistryReadOnly());

    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Ro", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(rawValue(key, "x"), std::string("\x07\x00\x00\x00", 4));
    RegCloseKey(key);
    HKEY denied = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Ro", 0, KEY_ALL_ACCESS, &denied), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\New", 0, nullptr, 0, KEY_READ, nullptr, &denied,
                              nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(setDword(HKEY_LOCAL_MACHINE, "x", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Ro"), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, ClassesRootIsAViewOfLocalMachineClasses) {
    // A key created under HKEY_CLASSES_ROOT, with its default value, is found under
    // HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
    HKEY key = createKey(HKEY_CLASSES_ROOT, "Dobmar.Test\\CLSID");
    ASSERT_EQ(setString(key, nullptr, "{X}"), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Dobmar.Test\\CLSID", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(rawValue(key, nullptr), std::string("{X}", 4));
    RegCloseKey(key);
}

TEST_F(RegistryTest, ClassesRootEnumeratesEmptyInANewStore) {
    char name[64];
    DWORD size = sizeof name;
    // A new store has no Classes keys. Enumerating the root ends at once with ERROR_NO_MORE_ITEMS,
    // and opening a subkey gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegEnumKeyExA(HKEY_CLASSES_ROOT, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, AStoreWrittenByOneConnectionIsSeenByTheNext) {
    // Data written under HKEY_CURRENT_USER survives a reconnect and stays apart from
    // HKEY_LOCAL_MACHINE, where the same path is not found.
    HKEY key = createKey(HKEY_CURRENT_USER, "Software\\Persist");
    ASSERT_EQ(setString(key, "a", "b"), ERROR_SUCCESS);
    RegCloseKey(key);
    resetRegistryStore();
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Persist", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(rawValue(key, "a"), std::string("b", 2));
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Persist", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// One process rewrites a large value and adds keys while this one enumerates and reads: every read sees one
// whole write, never a mix, and no call fails.
TEST_F(RegistryTest, TwoProcessesNeverSeeATornState) {
    // 150 rounds of a 256 KiB value; the writer gets both numbers as its arguments.
    constexpr int kRounds = 150;
    constexpr std::size_t kBlobSize = 256 * 1024;
    HKEY shared = createKey(HKEY_LOCAL_MACHINE, "Software\\DobTest\\Shared");
    ChildProcess writer;
    std::error_code error;
    ASSERT_TRUE(writer.start({DOB_OS_REGISTRY_WRITER, {std::to_string(kRounds), std::to_string(kBlobSize)}, {}},
                             error))
        << error.message();

    std::set<int> roundsSeen;
    std::string blob(kBlobSize, '\0');
    int reads = 0;
    // The loop reads at least once. It stops only after a pass that started when the writer had
    // already ended, so the last pass sees the final state.
    for (bool running = true; running || reads == 0; ++reads) {
        running = writer.isRunning();
        DWORD size = static_cast<DWORD>(blob.size());
        const LONG rc = RegQueryValueExA(shared, "Blob", nullptr, nullptr, reinterpret_cast<BYTE*>(blob.data()), &size);
        // Before the writer's first round the value does not exist. Such a pass counts as a read
        // but checks nothing more.
        if (rc == ERROR_FILE_NOT_FOUND) continue;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        ASSERT_EQ(size, kBlobSize);
        // All bytes of one round's value are the same, so a byte that differs from the first means
        // the read caught a partial write.
        ASSERT_EQ(blob.find_first_not_of(blob[0]), std::string::npos) << "a torn value";
        roundsSeen.insert(static_cast<unsigned char>(blob[0]));
        DWORD subkeys = 0;
        ASSERT_EQ(RegQueryInfoKeyA(shared, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        char name[32];
        DWORD nameSize = sizeof name;
        LONG last = ERROR_SUCCESS;
        DWORD index = 0;
        // Each enumeration runs to its end and must stop with ERROR_NO_MORE_ITEMS, never with
        // another error.
        for (; (last = RegEnumKeyExA(shared, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr)) ==
               ERROR_SUCCESS;
             ++index, nameSize = sizeof name) {
        }
        ASSERT_EQ(last, ERROR_NO_MORE_ITEMS);
        ASSERT_GE(index, subkeys);  // keys are only added
    }
    ASSERT_EQ(writer.wait(), 0);
    DWORD subkeys = 0;
    ASSERT_EQ(RegQueryInfoKeyA(shared, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // Once the writer has ended with 0, there is one subkey for each round.
    EXPECT_EQ(subkeys, static_cast<DWORD>(kRounds));
    EXPECT_GT(reads, 0);
    RegCloseKey(shared);
}

}  // namespace
}  // namespace dob::os
