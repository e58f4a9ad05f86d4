// Install and uninstall of descriptors, the version arithmetic and the file choice, checked against a private
// registry through `dobreg export`.
#include "framework/models/tests/fixture.h"

#include "framework/descriptor/descriptorxml.h"
#include "framework/models/install.h"
#include "framework/models/registrykey.h"
#include "platform/os/prompt.h"

#include <climits>
#include <unistd.h>

namespace models_test {
namespace {

const std::string kModeleUniRegKey = kCashRegisterKey + "\\ModeleUni";

class Install : public RegistryTest {
protected:
    // The driver key as the registration scripts leave it, with `Wersja` set at registration.
    void registerDriver() {
        // Creates the driver key, then lets the registration code write `Wersja`; on a fresh key
        // this gives "3.0.2".
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kCashRegisterPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_TRUE(updateRegistryVersion(1));
    }
    std::string version() const {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCashRegisterPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return "no key";
        // The buffer is zeroed and the size is one byte short, so the text is terminated even when
        // the stored value has no NUL.
        char text[300] = {};
        DWORD size = sizeof text - 1;
        const LONG rc = RegQueryValueExA(key, "Wersja", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
        RegCloseKey(key);
        // "no key" and "missing" tell an absent driver key apart from an absent value.
        return rc == ERROR_SUCCESS ? std::string(text) : "missing";
    }
    // A descriptor file with cash-register models of "Firma" and one fiscal-printer model.
    std::string twoModels(const std::string& name = "descriptor.xml") const {
        // The printer model D1 is of another kind, so only K1 and K2 are expected in the
        // cash-register list.
        return write(name, descriptorBytes(driverXml("Kasa fiskalna", "Firma", modelXml("K1") + modelXml("K2")) +
                                           driverXml("Drukarka fiskalna", "Firma", modelXml("D1"))));
    }
    std::string canonical(const std::string& path) const { return std::filesystem::canonical(path).string(); }
    static std::string value(const std::string& name, const std::string& data) {
        return "\"" + name + "\"=\"" + data + "\"";
    }
};

TEST(Version, ParsingReadsTheSameTextAgainWhenDotsRunOut) {
    // Missing parts re-read the last text ("3.1" gives 3,1,1). An empty part gives 0, leading
    // spaces and trailing letters are skipped, a non-number gives 0, and an overflow is clamped to
    // INT32_MAX.
    const std::pair<const char*, DriverVersion> cases[] = {
        {"", {0, 0, 0}},         {"7", {7, 7, 7}},          {"3.1", {3, 1, 1}},
        {"3.0.2", {3, 0, 2}},    {" 12abc.4x.9", {12, 4, 9}}, {"x.y", {0, 0, 0}},
        {"-1.2.3", {-1, 2, 3}},  {"99999999999.1.1", {INT32_MAX, 1, 1}}, {"1..", {1, 0, 0}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseVersion(text), expected) << text;
    EXPECT_EQ(formatVersion({7, 8, 7}), "7.8.7");
}

TEST_F(Install, BumpRaisesTheMiddleNumber) {
    EXPECT_FALSE(bumpRegistryVersion(kCashRegisterPath));  // no driver key
    // Only the middle number goes up, with no carry: "7" parses as 7.7.7 and becomes 7.8.7,
    // "4.9.1" becomes 4.10.1, and "" becomes 0.1.0.
    const std::pair<const char*, const char*> cases[] = {{"7", "7.8.7"}, {"3.1", "3.2.1"}, {"", "0.1.0"}, {"4.9.1", "4.10.1"}};
    for (const auto& [before, after] : cases) {
        setString(kCashRegisterPath, "Wersja", before);
        EXPECT_TRUE(bumpRegistryVersion(kCashRegisterPath));
        EXPECT_EQ(version(), after) << before;
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCashRegisterPath.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // A deleted `Wersja` is bumped like an empty text, giving "0.1.0".
    RegDeleteValueA(key, "Wersja");
    RegCloseKey(key);
    EXPECT_TRUE(bumpRegistryVersion(kCashRegisterPath));
    EXPECT_EQ(version(), "0.1.0");
}

TEST_F(Install, RegistrationVersionFollowsTheLibraryText) {
    // Both calls fail: kind 1 has no driver key yet, and kind 16 has no CLSID string, so no key
    // path can be built.
    EXPECT_FALSE(updateRegistryVersion(1));  // no driver key
    EXPECT_FALSE(updateRegistryVersion(16));
    registerDriver();
    EXPECT_EQ(version(), "3.0.2");
    // When the first and third numbers match the library's 3.0.2, the registered middle number is
    // raised by one (3.4.2 becomes 3.5.2). Any other version is replaced by 3.0.2.
    const std::pair<const char*, const char*> cases[] = {
        {"3.4.2", "3.5.2"}, {"2.9.1", "3.0.2"}, {"3.0.3", "3.0.2"}, {"3.0.2", "3.1.2"}, {"4.4.2", "3.0.2"}};
    for (const auto& [registered, written] : cases) {
        setString(kCashRegisterPath, "Wersja", registered);
        EXPECT_TRUE(updateRegistryVersion(1));
        EXPECT_EQ(version(), written) << registered;
    }
}

TEST_F(Install, InstallingTwiceRewritesTheValuesAndRaisesTheVersionEachTime) {
    registerDriver();
    const std::string path = twoModels();
    const std::string stored = canonical(path);
    const RegKey modeleUni{kModeleUniRegKey, {value("K1|Firma", stored), value("K2|Firma", stored)}};
    // Each install rewrites both values with the canonical path and raises `Wersja`: 3.0.2, then
    // 3.1.2, then 3.2.2.
    ASSERT_TRUE(installSpecFile(path, 1)) << lastErrorText();
    EXPECT_EQ(exported(kCashRegisterKey), regText({{kCashRegisterKey, {value("Wersja", "3.1.2")}}, modeleUni}));
    ASSERT_TRUE(installSpecFile(path, 1));
    EXPECT_EQ(exported(kCashRegisterKey), regText({{kCashRegisterKey, {value("Wersja", "3.2.2")}}, modeleUni}));
}

TEST_F(Install, RelativePathIsStoredAsTheCanonicalAbsolutePath) {
    registerDriver();
    twoModels("relative.xml");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::create_directories(folder_ / "sub");
    std::filesystem::current_path(folder_ / "sub");
    const bool installed = installSpecFile("../relative.xml", 1);
    // The old working folder is restored before the assertion, so a failure cannot leave later
    // tests in the subfolder.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(installed) << lastErrorText();
    const std::string stored = canonical((folder_ / "relative.xml").string());
    EXPECT_EQ(exported(kModeleUniRegKey), regText({{kModeleUniRegKey, {value("K1|Firma", stored), value("K2|Firma", stored)}}}));
}

TEST_F(Install, DescriptorOfAnotherKindWritesNoValue) {
    registerDriver();
    const std::string path =
        write("printer.xml", descriptorBytes(driverXml("Drukarka fiskalna", "Firma", modelXml("D1"))));
    // The call succeeds, but it only leaves an empty ModeleUni and does not raise the version.
    EXPECT_TRUE(installSpecFile(path, 1));
    EXPECT_EQ(exported(kCashRegisterKey),
              regText({{kCashRegisterKey, {value("Wersja", "3.0.2")}}, {kModeleUniRegKey, {}}}));
}

TEST_F(Install, InvalidOrMissingDescriptorInstallsNothing) {
    registerDriver();
    // A producer containing '|' could not be split back out of a value name, so the file is
    // refused with the error code checked below.
    const std::string invalid = write("invalid.xml", descriptorBytes(driverXml("Kasa fiskalna", "Firma|X", modelXml("K1"))));
    EXPECT_FALSE(installSpecFile(invalid, 1));
    EXPECT_EQ(lastErrorCode(), 0x80000042u);
    EXPECT_FALSE(installSpecFile((folder_ / "none.xml").string(), 1));
    EXPECT_FALSE(installSpecFile("", 1));
    EXPECT_FALSE(installSpecFile(folder_.string(), 1));  // a folder is no descriptor
    // No ModeleUni key was created and the version stayed as it was.
    EXPECT_EQ(exported(kCashRegisterKey), regText({{kCashRegisterKey, {value("Wersja", "3.0.2")}}}));
}

TEST_F(Install, UninstallRemovesOnlyTheValuesItsOwnFileEntered) {
    registerDriver();
    const std::string first = write("first.xml", descriptorBytes(driverXml("Kasa fiskalna", "Firma", modelXml("K1") + modelXml("K2"))));
    const std::string second = write("second.xml", descriptorBytes(driverXml("Kasa fiskalna", "Firma", modelXml("K1"))));
    ASSERT_TRUE(installSpecFile(first, 1));
    ASSERT_TRUE(installSpecFile(second, 1));  // the last install owns K1
    EXPECT_EQ(version(), "3.2.2");

    // K2 still names `first`, so it is removed; K1 now names `second`, so it is kept.
    EXPECT_TRUE(uninstallSpecFile(first, 1));
    EXPECT_EQ(exported(kModeleUniRegKey), regText({{kModeleUniRegKey, {value("K1|Firma", canonical(second))}}}));
    EXPECT_TRUE(uninstallSpecFile(second, 1));
    EXPECT_EQ(exported(kCashRegisterKey),
              regText({{kCashRegisterKey, {value("Wersja", "3.2.2")}}, {kModeleUniRegKey, {}}}));

    EXPECT_FALSE(uninstallSpecFile((folder_ / "none.xml").string(), 1));
    EXPECT_FALSE(uninstallSpecFile("", 1));
}

TEST_F(Install, UninstallWithoutModelListHasNothingToDo) {
    const std::string path = twoModels();
    // With no driver key, uninstall succeeds and creates nothing.
    EXPECT_TRUE(uninstallSpecFile(path, 1));
    EXPECT_EQ(exported(kCashRegisterKey), "missing");
    registerDriver();
    setString(kCashRegisterPath + "\\ModeleUni", "K1|Firma", canonical(path));
    const std::string invalid = write("invalid.xml", "<Vazededovu/>");
    EXPECT_FALSE(uninstallSpecFile(invalid, 1));
}

TEST_F(Install, UninstallingAFileKeepsTheBuiltinModelItRepeats) {
    registerDriver();
    // The built-in models are entered with empty data, including Elzab|Dobmar.
    ASSERT_TRUE(registerBuiltinModels(5010, 1)) << lastErrorText();
    const std::string repeat =
        write("repeat.xml", descriptorBytes(driverXml("Kasa fiskalna", "Dobmar", modelXml("Elzab"))));
    // The file names the same model and producer, but the value's data is not this file's path, so
    // the value stays.
    EXPECT_TRUE(uninstallSpecFile(repeat, 1));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kCashRegisterPath + "\\ModeleUni").c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Elzab|Dobmar", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 1u);  // the empty text with its NUL: the built-in descriptor
    RegCloseKey(key);
}

TEST_F(Install, RegistrationEntersTheBuiltinModelsAndUnregistrationRemovesTheEmptiedKey) {
    std::vector<dob::xml::Node> builtin;
    ASSERT_EQ(loadBuiltinModels(5010, builtin, 1, ""), 1);
    std::vector<std::string> builtinValues;
    for (const dob::xml::Node& model : builtin) {
        std::string name;
        std::string producer;
        ASSERT_TRUE(modelNazwa(model, name));
        ASSERT_TRUE(driverProducent(model, producer));
        // Converted back to UTF-8 because the export text is UTF-8.
        builtinValues.push_back(value(dob::text::cp1250ToUtf8(name + "|" + producer), ""));
    }
    ASSERT_GE(builtinValues.size(), 2u);

    ASSERT_TRUE(registerBuiltinModels(5010, 1));
    // Registration writes no `Wersja`: the driver key is exported with no values.
    EXPECT_EQ(exported(kCashRegisterKey), regText({{kCashRegisterKey, {}}, {kModeleUniRegKey, builtinValues}}));
    EXPECT_FALSE(isModeleUniEmpty(1));

    const std::string path = twoModels();
    ASSERT_TRUE(installSpecFile(path, 1));
    // Only the values with empty data, the built-in ones, are removed. `Wersja` reads 0.1.0
    // because the install bumped a missing value.
    EXPECT_TRUE(unregisterBuiltinModels(5010, 1));
    const std::string stored = canonical(path);
    EXPECT_EQ(exported(kCashRegisterKey),
              regText({{kCashRegisterKey, {value("Wersja", "0.1.0")}},
                       {kModeleUniRegKey, {value("K1|Firma", stored), value("K2|Firma", stored)}}}));

    ASSERT_TRUE(uninstallSpecFile(path, 1));
    EXPECT_TRUE(isModeleUniEmpty(1));
    // Once ModeleUni is empty, unregistering deletes the whole driver key while the kind folder
    // stays.
    EXPECT_TRUE(unregisterBuiltinModels(5010, 1));
    EXPECT_EQ(exported(kCashRegisterKey), "missing");
    EXPECT_EQ(exported("HKEY_LOCAL_MACHINE\\Software\\Dobmar\\Ziverarero2\\Kasy fiskalne"),
              regText({{"HKEY_LOCAL_MACHINE\\Software\\Dobmar\\Ziverarero2\\Kasy fiskalne", {}}}));
}

TEST_F(Install, DriverKeyWithOtherSubkeysStaysAfterUnregistration) {
    ASSERT_TRUE(registerBuiltinModels(5010, 1));
    // A subkey other than ModeleUni keeps the driver key alive after unregistration, though
    // ModeleUni itself is removed.
    setString(kCashRegisterPath + "\\Pliki", "registerserver", "/opt/x");
    EXPECT_TRUE(unregisterBuiltinModels(5010, 1));
    EXPECT_EQ(exported(kCashRegisterKey),
              regText({{kCashRegisterKey, {}}, {kCashRegisterKey + "\\Pliki", {value("registerserver", "/opt/x")}}}));
    EXPECT_TRUE(isModeleUniEmpty(1));
    // Kind 16 has no driver key path, so both checks fail.
    EXPECT_FALSE(isModeleUniEmpty(16));
    EXPECT_FALSE(deleteDriverKey(16));
}

TEST_F(Install, FileChoiceWithoutADialogRefusesAndTellsTheUser) {
    dob::os::PromptRecorder prompts;
    std::string path = "kept";
    // With no chooser set, each call shows a prompt and fails; true asks for the install title and
    // false for the uninstall title.
    EXPECT_FALSE(selectSpecFile(path, true));
    EXPECT_FALSE(selectSpecFile(path, false));
    EXPECT_EQ(path, "kept");
    const auto shown = prompts.prompts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, cp("Wybierz specyfikację sterownika do zainstalowania"));
    EXPECT_EQ(shown[1].text, cp("Wybierz specyfikację sterownika do odinstalowania"));
    EXPECT_EQ(shown[0].caption, cp("Urządzenia zewnętrzne"));
}

TEST_F(Install, FileChoiceTakesAnExistingFileOnly) {
    const std::string existing = twoModels();
    std::vector<SpecFileRequest> requests;
    std::optional<std::string> answer;
    // The chooser records every request and answers with whatever `answer` holds at that moment.
    setSpecFileChooser([&](const SpecFileRequest& request) {
        requests.push_back(request);
        return answer;
    });
    std::string path = "kept";
    answer = (folder_ / "sub" / ".." / "descriptor.xml").string();
    // Resolving the canonical path needs every part to exist, so the path through the missing
    // "sub" fails.
    EXPECT_FALSE(selectSpecFile(path, false));  // no folder "sub"
    std::filesystem::create_directories(folder_ / "sub");
    EXPECT_TRUE(selectSpecFile(path, false));
    EXPECT_EQ(path, canonical(existing));
    answer = (folder_ / "none.xml").string();
    EXPECT_FALSE(selectSpecFile(path, true));
    answer = std::nullopt;
    EXPECT_FALSE(selectSpecFile(path, true));
    answer = "";
    EXPECT_FALSE(selectSpecFile(path, true));
    // The failed choices left the path chosen earlier unchanged.
    EXPECT_EQ(path, canonical(existing));
    setSpecFileChooser(nullptr);

    // One request per call: request 0 came from an uninstall call (false) and request 2 from an
    // install call (true).
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].title, cp("Wybierz specyfikację sterownika do odinstalowania"));
    EXPECT_EQ(requests[2].title, cp("Wybierz specyfikację sterownika do zainstalowania"));
    EXPECT_EQ(requests[0].filter, "Specyfikacja sterownika (*.xml)|*.xml||");
    EXPECT_EQ(requests[0].defaultExtension, "xml");
    EXPECT_EQ(requests[0].flags, 0x801804u);
}

}  // namespace
}  // namespace models_test
