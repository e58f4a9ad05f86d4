/*
 * Builds the registry paths of the universal drivers and reads their keys through the Win32
 * registry calls. CKluczRejestru owns one open key and one open subkey, which may be the key
 * itself. It caches that subkey's value count and largest name and data sizes, and reads values by
 * index into buffers it owns. CKluczeModeli pairs two readers on the same kind folder, one for the
 * driver key and one for its ModeleUni subkey, and splits each value name at '|'. Calls must run
 * in order: UstawRodzaj, then WartosciModeleUni (which reads value 0), then Nastepna until it
 * returns false.
 */
#include "framework/models/registrykey.h"

#include "framework/descriptor/kindwords.h"
#include "framework/util/textpath.h"
#include "platform/os/resources.h"
#include "platform/text/casefold.h"

const char* const kZiverareroRoot = "Software\\Dobmar\\Ziverarero2";
const char* const kModeleUniKey = "ModeleUni";
const char* const kWersjaValue = "Wersja";

namespace {

// Only the low byte of the kind picks the string, so bits set above it do not change the result.
UINT aboutClsidId(LONG deviceKind) {
    switch (deviceKind & 0xFF) {
        case kDeviceKindCashRegister: return 790;
        case kDeviceKindFiscalPrinter: return 791;
        case kDeviceKindScale: return 792;
        default: return 0;
    }
}

}  // namespace

bool loadAboutClsid(LONG deviceKind, std::string& clsid) {
    const UINT id = aboutClsidId(deviceKind);
    // A zero id means this kind has no CLSID string, so nothing is loaded and `clsid` is left as
    // it was.
    if (id == 0) return false;
    std::optional<std::string> text = dob::os::loadResourceString(id);
    // A missing or empty string also fails, so a path never ends in a bare backslash.
    if (!text || text->empty()) return false;
    clsid = *text;
    return true;
}

std::string kindFolderPath(LONG deviceKind) {
    // The path has no leading backslash because the Win32 calls take it relative to a root key.
    return std::string(kZiverareroRoot) + "\\" + SlowoRodzaju(deviceKind, kCaseNominative, true, kWordCapitalised);
}

bool driverKeyPath(LONG deviceKind, std::string& path) {
    std::string clsid;
    if (!loadAboutClsid(deviceKind, clsid)) return false;
    // `path` is written only on success.
    path = kindFolderPath(deviceKind) + "\\" + clsid;
    return true;
}

// Closing here releases both handles, with the subkey closed before the key.
CKluczRejestru::~CKluczRejestru() { Zamknij(); }

LONG CKluczRejestru::Utworz(HKEY root, const std::string& path, LPSTR keyClass, DWORD options, REGSAM access,
                            const SECURITY_ATTRIBUTES* security, LPDWORD disposition) {
    // Closing first means a failed open leaves the object closed rather than still holding the
    // previous key, since root_, key_ and path_ are set only on success.
    Zamknij();
    HKEY key = nullptr;
    result_ = RegCreateKeyExA(root, path.c_str(), 0, keyClass, options, access, security, &key, disposition);
    if (result_ == ERROR_SUCCESS) {
        root_ = root;
        key_ = key;
        path_ = path;
    }
    return result_;
}

// The kind is recorded even when the open fails.
LONG CKluczRejestru::OtworzRodzaj(LONG deviceKind) {
    deviceKind_ = deviceKind;
    return Utworz(HKEY_LOCAL_MACHINE, kindFolderPath(deviceKind), nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                  nullptr, nullptr);
}

LONG CKluczRejestru::OtworzPodklucz(const std::string& name) {
    // With no main key there is nothing to open under, so the error is kept in result_.
    if (key_ == nullptr) return result_ = ERROR_INVALID_HANDLE;
    // Opening the same name again reuses the handle and only refreshes the counts.
    const bool sameOpen = subkey_ != nullptr && dob::text::equalsNoCase1250(subkeyName_, name);
    if (!sameOpen) {
        closeSubkey();
        // An empty name makes the subkey share key_'s handle, and closeSubkey skips closing a
        // shared handle so it is closed only once.
        if (name.empty()) {
            subkey_ = key_;
        } else {
            HKEY subkey = nullptr;
            result_ = RegCreateKeyExA(key_, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr,
                                      &subkey, nullptr);
            // On this path the old subkey is already closed, so subkey_ stays null and subkeyName_
            // empty.
            if (result_ != ERROR_SUCCESS) return result_;
            subkey_ = subkey;
        }
        subkeyName_ = name;
    }
    // The counts are re-read even for a reused subkey, so values added since the last open are
    // seen.
    result_ = readInfo();
    if (result_ != ERROR_SUCCESS) closeSubkey();
    // Index -1 means before the first value: Koniec is false, and NastepnaWartosc reads value 0.
    index_ = -1;
    return result_;
}

LONG CKluczRejestru::readInfo() {
    // The counts are zeroed first so that a failed query leaves zeros instead of stale numbers.
    valueCount_ = subkeyCount_ = maxValueName_ = maxValueData_ = 0;
    return RegQueryInfoKeyA(subkey_, nullptr, nullptr, nullptr, &subkeyCount_, nullptr, nullptr, &valueCount_,
                            &maxValueName_, &maxValueData_, nullptr, nullptr);
}

LONG CKluczRejestru::readValue(DWORD index) {
    // The buffers are cleared first, so any failed read leaves an empty name and data with type
    // REG_NONE.
    valueName_.clear();
    valueData_.clear();
    valueType_ = REG_NONE;
    if (subkey_ == nullptr) return result_ = ERROR_INVALID_HANDLE;
    // A value may grow between the size query and the read (another process writing): the sizes are asked
    // again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The extra byte gives room for the terminator; a largest name of 12 characters gets a
        // 13-byte buffer.
        std::string name(maxValueName_ + 1, '\0');
        std::string data(maxValueData_ + 1, '\0');
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataLength = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        result_ = RegEnumValueA(subkey_, index, name.data(), &nameLength, nullptr, &type,
                                reinterpret_cast<BYTE*>(data.data()), &dataLength);
        // On the first ERROR_MORE_DATA the maxima are queried again and the read is retried once;
        // a second overflow, or a failed query, returns the error.
        if (result_ == ERROR_MORE_DATA && attempt == 0 && readInfo() == ERROR_SUCCESS) continue;
        if (result_ != ERROR_SUCCESS) return result_;
        name.resize(nameLength);
        data.resize(dataLength);
        // For string types the data length counts the terminator, so the text is cut at the first
        // NUL: an empty text stored as one byte becomes "". Other types keep their raw bytes.
        if (type == REG_SZ || type == REG_EXPAND_SZ) data.resize(data.find('\0') == std::string::npos ? data.size()
                                                                                                    : data.find('\0'));
        valueName_ = std::move(name);
        valueData_ = std::move(data);
        valueType_ = type;
        return result_;
    }
    return result_;
}

LONG CKluczRejestru::PierwszaWartosc() {
    index_ = 0;
    return readValue(0);
}

LONG CKluczRejestru::NastepnaWartosc() {
    // Starting from -1 this reads value 0, the same value PierwszaWartosc reads.
    index_ = index_ < 0 ? 0 : index_ + 1;
    return readValue(static_cast<DWORD>(index_));
}

// With 2 values, Koniec is still false after reading index 1, and becomes true once index 2 is
// reached, whose read fails.
bool CKluczRejestru::Koniec() const { return index_ >= 0 && static_cast<DWORD>(index_) >= valueCount_; }

void CKluczRejestru::closeSubkey() {
    // A subkey that shares key_'s handle is not closed here; Zamknij closes it through key_.
    if (subkey_ != nullptr && subkey_ != key_) RegCloseKey(subkey_);
    subkey_ = nullptr;
    subkeyName_.clear();
}

void CKluczRejestru::Zamknij() {
    closeSubkey();
    if (key_ != nullptr) RegCloseKey(key_);
    key_ = nullptr;
    root_ = nullptr;
    path_.clear();
}

// The open results are not checked here; a failed open makes OtworzPodklucz return
// ERROR_INVALID_HANDLE later, in WartosciModeleUni.
void CKluczeModeli::UstawRodzaj(LONG deviceKind) {
    sterownik_.OtworzRodzaj(deviceKind);
    modele_.OtworzRodzaj(deviceKind);
}

// Both subkeys are opened relative to the kind folder. The driver key is opened first, and the
// result is false when ModeleUni has no values, because reading value 0 then fails.
bool CKluczeModeli::WartosciModeleUni(const std::string& clsid) {
    if (sterownik_.OtworzPodklucz(clsid) != ERROR_SUCCESS) return false;
    if (modele_.OtworzPodklucz(clsid + "\\" + kModeleUniKey) != ERROR_SUCCESS) return false;
    return modele_.PierwszaWartosc() == ERROR_SUCCESS;
}

std::string CKluczeModeli::NazwaModelu() const { return leftOfBar(modele_.NazwaWartosci()); }

// A name without '|' gives an empty producer, which is what the lookup test relies on.
std::string CKluczeModeli::Producent() const { return rightOfBar(modele_.NazwaWartosci()); }

std::string CKluczeModeli::Zrodlo() const { return modele_.DaneWartosci(); }

bool CKluczeModeli::Nastepna() { return modele_.NastepnaWartosc() == ERROR_SUCCESS; }
