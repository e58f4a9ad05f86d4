/*
 * Keeps the registry's record of which driver descriptors supply which models. Each model becomes
 * a value under the driver key's ModeleUni subkey, named by model name, '|' and producer. Its data
 * is the canonical path of the descriptor file, or empty for the built-in descriptor. Install
 * paths load the models, write these values and may raise the middle number of the driver key's
 * Wersja. Uninstall paths delete only the values whose data names the same descriptor, and may
 * then remove the driver key once ModeleUni is empty. XML failures are caught, so each entry point
 * answers a plain bool, and the spec-file chooser is a replaceable process-wide function guarded
 * by a mutex.
 */
#include "framework/models/install.h"

#include "framework/descriptor/descriptorxml.h"
#include "framework/models/registrykey.h"
#include "framework/util/msgbox.h"
#include "framework/util/textpath.h"
#include "platform/com/comerror.h"
#include "platform/os/prompt.h"
#include "platform/os/registry.h"
#include "platform/os/resources.h"
#include "platform/text/format.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <mutex>

using dob::xml::Node;

namespace {

constexpr UINT kVersionStringId = 795;
constexpr std::size_t kMaxVersionText = 260;
constexpr std::size_t kMaxValueNameProbe = 260;

// "Wybierz specyfikację sterownika do zainstalowania" / "... do odinstalowania" (code page 1250).
constexpr const char* kInstallTitle = "Wybierz specyfikacj\xEA sterownika do zainstalowania";
constexpr const char* kUninstallTitle = "Wybierz specyfikacj\xEA sterownika do odinstalowania";
constexpr const char* kSpecFilter = "Specyfikacja sterownika (*.xml)|*.xml||";

// An open registry key, closed at the end of its scope.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    LONG open(HKEY root, const std::string& path, REGSAM access) {
        return RegOpenKeyExA(root, path.c_str(), 0, access, &key_);
    }
    LONG create(HKEY root, const std::string& path, REGSAM access) {
        return RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key_,
                               nullptr);
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// A REG_SZ value as text (cut at its first NUL and at `maxChars`); empty when missing.
std::string readText(HKEY key, const char* name, std::size_t maxChars) {
    DWORD size = 0;
    DWORD type = REG_NONE;
    // The first call asks only for the data size; the second call reads into a buffer of that
    // size.
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    std::string data(size, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return {};
    // The stored size counts the terminating NUL, so the value "abc" gives size 4 and find('\0')
    // cuts it to 3; when there is no NUL, npos leaves the other two limits to decide.
    data.resize(std::min<std::size_t>({size, data.find('\0'), maxChars}));
    return data;
}

LONG writeText(HKEY key, const std::string& name, const std::string& text) {
    // The size passed includes the terminating NUL, as REG_SZ data expects.
    return RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

// atol: blanks, a sign and the leading digits; a value beyond 32 bits is held at the limit.
LONG leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stops once the magnitude passes INT32_MAX + 1, so the 64-bit value cannot overflow; the
        // clamp below then gives INT32_MAX, or INT32_MIN for a negative text such as
        // "-99999999999".
        if (value > std::int64_t{INT32_MAX} + 1) break;
    }
    if (negative) value = -value;
    return static_cast<LONG>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// The text after the next '.', or the same text when it has none.
std::string_view afterNextDot(std::string_view text) {
    const std::size_t dot = text.find('.');
    return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

DriverVersion withMiddleRaised(DriverVersion version) {
    // Held at INT32_MAX instead of wrapping, so a middle number that is already at the maximum
    // stays the same.
    if (version.middle < INT32_MAX) ++version.middle;
    return version;
}

// The value name of a model: its `Nazwa`, '|', the `Producent` of its driver; nothing when either is missing.
std::optional<std::string> valueNameOf(const Node& model) {
    std::string name;
    std::string producer;
    if (!modelNazwa(model, name) || !driverProducent(model, producer)) return std::nullopt;
    return name + "|" + producer;
}

std::string modeleUniPath(const std::string& driverKey) { return driverKey + "\\" + kModeleUniKey; }

// True when a value's data names the descriptor `ownerSource`: the same text, or for files the same file.
bool ownedBy(const std::string& data, const std::string& ownerSource) {
    // An exact text match covers the built-in descriptor, where both the data and the owner are
    // empty. Beyond that, empty or resource-URL data is never compared as a file.
    if (data == ownerSource) return true;
    if (data.empty() || ownerSource.empty() || isResUrl(data)) return false;
    std::error_code error;
    // A path that does not exist makes equivalent report an error, and that counts as not owned.
    return std::filesystem::equivalent(dob::util::toFileSystemPath(data), dob::util::toFileSystemPath(ownerSource),
                                       error) &&
           !error;
}

void deleteOwnedValues(HKEY modeleUni, const std::vector<Node>& models, const std::string& ownerSource) {
    for (const Node& model : models) {
        const std::optional<std::string> name = valueNameOf(model);
        if (!name) continue;
        DWORD type = REG_NONE;
        DWORD size = 0;
        // The size-only query skips models that have no value, so a missing value is not an error.
        if (RegQueryValueExA(modeleUni, name->c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) continue;
        if (!ownedBy(readText(modeleUni, name->c_str(), SIZE_MAX), ownerSource)) continue;
        RegDeleteValueA(modeleUni, name->c_str());
    }
}

// Runs a step; a failure of the XML engine while reading the models ends it with false.
template <typename Step>
bool guardedStep(Step step) {
    // Exceptions other than _com_error pass through to the caller.
    try {
        return step();
    } catch (const _com_error&) {
        return false;
    }
}

std::optional<std::string> defaultChooser(const SpecFileRequest& request) {
    // Shows the request's title in an informational message box and answers nothing, so
    // selectSpecFile returns false.
    messageBoxText(request.title, MB_OK | MB_ICONINFORMATION);
    return std::nullopt;
}

std::mutex chooserMutex;
SpecFileChooser& chooserSlot() {
    // A function-local static, so the default is in place before any caller uses it; reads and
    // writes go through chooserMutex.
    static SpecFileChooser chooser = defaultChooser;
    return chooser;
}

}  // namespace

namespace dob::models {

std::optional<std::string> canonicalDescriptorPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(dob::util::toFileSystemPath(path), error);
    // canonical already fails on a missing path; this extra check also rejects directories and
    // other files that are not regular.
    if (error || !std::filesystem::is_regular_file(canonical, error) || error) return std::nullopt;
    return dob::util::fromFileSystemPath(canonical.string());
}

}  // namespace dob::models

// For example, "2.10" reads major 2, then "10" for middle, and with no further dot "10" again for
// minor, giving 2.10.10.
DriverVersion parseVersion(std::string_view text) {
    DriverVersion version;
    version.major = leadingNumber(text);
    text = afterNextDot(text);
    version.middle = leadingNumber(text);
    text = afterNextDot(text);
    version.minor = leadingNumber(text);
    return version;
}

std::string formatVersion(const DriverVersion& version) {
    return dob::text::format("%ld.%ld.%ld", version.major, version.middle, version.minor);
}

bool bumpRegistryVersion(const std::string& driverKeyPath) {
    OpenKey key;
    if (key.open(HKEY_LOCAL_MACHINE, driverKeyPath, KEY_ALL_ACCESS) != ERROR_SUCCESS) return false;
    // A missing Wersja reads as empty text, which parses as 0.0.0, so the first bump writes
    // "0.1.0".
    const DriverVersion version = parseVersion(readText(key.get(), kWersjaValue, kMaxVersionText));
    return writeText(key.get(), kWersjaValue, formatVersion(withMiddleRaised(version))) == ERROR_SUCCESS;
}

bool updateRegistryVersion(LONG deviceKind) {
    std::string path;
    if (!driverKeyPath(deviceKind, path)) return false;
    OpenKey key;
    if (key.open(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS) != ERROR_SUCCESS) return false;
    const std::string libraryText = dob::os::resourceString(kVersionStringId);
    if (libraryText.empty()) return false;
    const DriverVersion library = parseVersion(libraryText);
    const DriverVersion registered = parseVersion(readText(key.get(), kWersjaValue, kMaxVersionText));
    // For example, registered "2.5.1" and library "2.0.1" share major and minor, so "2.6.1" is
    // written; a library "3.0.0" is written as its own text, unchanged.
    const std::string text = registered.major == library.major && registered.minor == library.minor
                                 ? formatVersion(withMiddleRaised(registered))
                                 : libraryText;
    return writeText(key.get(), kWersjaValue, text) == ERROR_SUCCESS;
}

bool zapiszModeleUni(const std::vector<Node>& models, LONG deviceKind, bool raise, const std::string& source) {
    std::string path;
    if (!driverKeyPath(deviceKind, path)) return false;
    bool anySet = false;
    {
        // This handle closes at the end of the block, before bumpRegistryVersion opens the driver
        // key.
        OpenKey modeleUni;
        if (modeleUni.create(HKEY_LOCAL_MACHINE, modeleUniPath(path), KEY_ALL_ACCESS) != ERROR_SUCCESS) return false;
        for (const Node& model : models) {
            const std::optional<std::string> name = valueNameOf(model);
            if (!name) continue;
            if (writeText(modeleUni.get(), *name, source) == ERROR_SUCCESS) anySet = true;
        }
    }
    // Answers true even when no value was written; anySet only decides whether Wersja is raised.
    if (raise && anySet) bumpRegistryVersion(path);
    return true;
}

bool deleteModeleUniValues(const std::vector<Node>& models, LONG deviceKind, const std::string& ownerSource) {
    std::string path;
    if (!driverKeyPath(deviceKind, path)) return false;
    OpenKey modeleUni;
    // A missing ModeleUni means there is nothing to delete, so the result stays true.
    if (modeleUni.open(HKEY_LOCAL_MACHINE, modeleUniPath(path), KEY_ALL_ACCESS) == ERROR_SUCCESS)
        deleteOwnedValues(modeleUni.get(), models, ownerSource);
    return true;
}

bool isModeleUniEmpty(LONG deviceKind) {
    std::string path;
    if (!driverKeyPath(deviceKind, path)) return false;
    OpenKey modeleUni;
    if (modeleUni.open(HKEY_LOCAL_MACHINE, modeleUniPath(path), KEY_READ) != ERROR_SUCCESS) return true;
    std::string name(kMaxValueNameProbe, '\0');
    DWORD length = static_cast<DWORD>(name.size());
    // Probing index 0 is enough, since ERROR_NO_MORE_ITEMS there means there are no values at all.
    // A missing ModeleUni counts as empty, while a failed driver key lookup answers false.
    return RegEnumValueA(modeleUni.get(), 0, name.data(), &length, nullptr, nullptr, nullptr, nullptr) ==
           ERROR_NO_MORE_ITEMS;
}

bool deleteDriverKey(LONG deviceKind) {
    std::string clsid;
    if (!loadAboutClsid(deviceKind, clsid)) return false;
    const std::string folder = kindFolderPath(deviceKind);
    {
        OpenKey driver;
        // ModeleUni is deleted first because RegDeleteKeyA does not remove a key that still has
        // subkeys. The driver handle closes at the end of this block.
        if (driver.open(HKEY_LOCAL_MACHINE, folder + "\\" + clsid, KEY_ALL_ACCESS) == ERROR_SUCCESS)
            RegDeleteKeyA(driver.get(), kModeleUniKey);
    }
    OpenKey kindFolder;
    if (kindFolder.open(HKEY_LOCAL_MACHINE, folder, KEY_ALL_ACCESS) == ERROR_SUCCESS)
        RegDeleteKeyA(kindFolder.get(), clsid.c_str());
    // Answers true even when either deletion fails.
    return true;
}

bool installSpecFile(const std::string& path, LONG deviceKind) {
    // All the path checks happen before anything is loaded, so a bad path leaves the registry
    // untouched.
    if (path.empty() || !fileExists(path)) return false;
    const std::optional<std::string> canonical = dob::models::canonicalDescriptorPath(path);
    if (!canonical) return false;
    return guardedStep([&] {
        std::vector<Node> models;
        // An empty producer filter accepts the models of any producer.
        if (!loadSpecModels(*canonical, models, deviceKind, {})) return false;
        return zapiszModeleUni(models, deviceKind, true, *canonical);
    });
}

bool uninstallSpecFile(const std::string& path, LONG deviceKind, const std::string& driverProducer) {
    if (path.empty() || !fileExists(path)) return false;
    const std::optional<std::string> canonical = dob::models::canonicalDescriptorPath(path);
    if (!canonical) return false;
    std::string driverKey;
    if (!driverKeyPath(deviceKind, driverKey)) return false;
    OpenKey modeleUni;
    // Without ModeleUni, no model of this file can be registered, so the call succeeds without
    // loading the descriptor.
    if (modeleUni.open(HKEY_LOCAL_MACHINE, modeleUniPath(driverKey), KEY_ALL_ACCESS) != ERROR_SUCCESS) return true;
    return guardedStep([&] {
        std::vector<Node> models;
        if (!loadSpecModels(*canonical, models, deviceKind, driverProducer)) return false;
        deleteOwnedValues(modeleUni.get(), models, *canonical);
        return true;
    });
}

bool registerBuiltinModels(int resourceId, LONG deviceKind) {
    return guardedStep([&] {
        std::vector<Node> models;
        if (!loadBuiltinModels(resourceId, models, deviceKind, {})) return false;
        // An empty source marks these values as owned by the built-in descriptor, and raise is
        // false, so Wersja is not changed here.
        return zapiszModeleUni(models, deviceKind, false, {});
    });
}

bool unregisterBuiltinModels(int resourceId, LONG deviceKind) {
    // The step's result is ignored: a load failure or an XML error still goes on to the emptiness
    // check, and the function answers true.
    guardedStep([&] {
        std::vector<Node> models;
        if (loadBuiltinModels(resourceId, models, deviceKind, {})) deleteModeleUniValues(models, deviceKind, {});
        return true;
    });
    if (isModeleUniEmpty(deviceKind)) deleteDriverKey(deviceKind);
    return true;
}

SpecFileChooser setSpecFileChooser(SpecFileChooser chooser) {
    std::lock_guard lock(chooserMutex);
    // The old chooser is moved out before the slot is overwritten so that it can be returned. An
    // empty argument puts defaultChooser back, so the slot is not left empty.
    SpecFileChooser previous = std::move(chooserSlot());
    chooserSlot() = chooser ? std::move(chooser) : SpecFileChooser(defaultChooser);
    return previous;
}

bool selectSpecFile(std::string& path, bool install, void* owner) {
    SpecFileRequest request;
    request.title = install ? kInstallTitle : kUninstallTitle;
    request.filter = kSpecFilter;
    request.defaultExtension = "xml";
    request.flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_ENABLESIZING;
    request.owner = owner;
    SpecFileChooser chooser;
    {
        std::lock_guard lock(chooserMutex);
        // The chooser is copied under the lock and called after the lock is released, so an open
        // dialog does not hold the mutex and a chooser may itself call setSpecFileChooser.
        chooser = chooserSlot();
    }
    const std::optional<std::string> chosen = chooser(request);
    // A cancel or an empty answer leaves path untouched.
    if (!chosen || chosen->empty()) return false;
    const std::optional<std::string> canonical = dob::models::canonicalDescriptorPath(*chosen);
    if (!canonical) return false;
    path = *canonical;
    return true;
}
