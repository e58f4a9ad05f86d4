// The registry tree of the universal drivers and its readers.
//
// HKEY_LOCAL_MACHINE\Software\Dobmar\Ziverarero2\<kind folder>\<card CLSID> is a driver key: the kind folder is
// the device-kind word in the nominative plural with a capital ("Kasy fiskalne"), the card CLSID is the
// configuration library's string 790, 791 or 792 for the device kinds 1, 2 and 8. The driver key holds
// `Wersja` ("a.b.c") and the subkey `ModeleUni`: one REG_SZ value per installed model, named
// "<model Nazwa>|<driver Producent>", whose data is the descriptor file or empty for the built-in descriptor.
#pragma once

#include "platform/os/registry.h"
#include "platform/os/wintypes.h"

#include <string>
#include <vector>

// "Software\\Dobmar\\Ziverarero2"
extern const char* const kZiverareroRoot;
// "ModeleUni", "Wersja"
extern const char* const kModeleUniKey;
extern const char* const kWersjaValue;

// The card CLSID text of a device kind (strings 790, 791, 792 for kinds 1, 2, 8); false, text unchanged, for
// any other kind or when the configuration library has no such string.
bool loadAboutClsid(LONG deviceKind, std::string& clsid);
// "Software\\Dobmar\\Ziverarero2\\<kind folder>\\<card CLSID>" (no leading '\'); false without a CLSID.
bool driverKeyPath(LONG deviceKind, std::string& path);
// "Software\\Dobmar\\Ziverarero2\\<kind folder>"
std::string kindFolderPath(LONG deviceKind);

// One key opened under a root key, and the enumeration of the values of one of its subkeys. Opening creates
// missing keys when the process may (keys are created for reading, as the drivers always did); a store that
// may not be written simply makes the open of a missing key fail.
class CKluczRejestru {
public:
    CKluczRejestru() = default;
    ~CKluczRejestru();
    CKluczRejestru(const CKluczRejestru&) = delete;
    CKluczRejestru& operator=(const CKluczRejestru&) = delete;

    // Closes what is open and opens (creating when missing) the key; the Win32 result.
    LONG Utworz(HKEY root, const std::string& path, LPSTR keyClass, DWORD options, REGSAM access,
                const SECURITY_ATTRIBUTES* security, LPDWORD disposition);
    // Opens ...\Ziverarero2\<kind folder> for reading.
    LONG OtworzRodzaj(LONG deviceKind);
    // Opens a subkey (an empty name: the key itself), reads its counts and sizes, and sets the value index
    // before the first value. A subkey already open under the same name (letter case ignored) is only
    // re-read. On failure the subkey is closed.
    LONG OtworzPodklucz(const std::string& name);
    // Reads value 0 / the next value into the buffers; the Win32 result.
    LONG PierwszaWartosc();
    LONG NastepnaWartosc();
    // True when the index is at or past the number of values.
    bool Koniec() const;
    void Zamknij();

    const std::string& NazwaWartosci() const { return valueName_; }
    // A REG_SZ value's text (up to its first NUL); the raw bytes for other types.
    const std::string& DaneWartosci() const { return valueData_; }
    DWORD TypWartosci() const { return valueType_; }
    DWORD LiczbaWartosci() const { return valueCount_; }
    DWORD LiczbaPodkluczy() const { return subkeyCount_; }
    LONG Wynik() const { return result_; }
    LONG Rodzaj() const { return deviceKind_; }
    const std::string& Sciezka() const { return path_; }

private:
    LONG readInfo();
    LONG readValue(DWORD index);
    void closeSubkey();

    HKEY root_ = nullptr;
    HKEY key_ = nullptr;
    std::string path_;
    HKEY subkey_ = nullptr;
    std::string subkeyName_;
    DWORD valueCount_ = 0;
    DWORD subkeyCount_ = 0;
    DWORD maxValueName_ = 0;
    DWORD maxValueData_ = 0;
    std::string valueName_;
    std::string valueData_;
    LONG result_ = ERROR_SUCCESS;
    LONG index_ = -1;
    DWORD valueType_ = REG_NONE;
    LONG deviceKind_ = 0;
};

// The driver key and its `ModeleUni`, for reading the installed models.
class CKluczeModeli {
public:
    // Both keys open the kind folder.
    void UstawRodzaj(LONG deviceKind);
    // Opens <CLSID> and <CLSID>\ModeleUni and reads the first value; true when it could be read.
    bool WartosciModeleUni(const std::string& clsid);
    DWORD LiczbaWartosci() const { return modele_.LiczbaWartosci(); }
    // The current value name before / after the first '|'.
    std::string NazwaModelu() const;
    std::string Producent() const;
    // The current value's data as text.
    std::string Zrodlo() const;
    // Reads the next value; false at the end or when reading fails.
    bool Nastepna();
    bool Koniec() const { return modele_.Koniec(); }

private:
    CKluczRejestru sterownik_;
    CKluczRejestru modele_;
};
