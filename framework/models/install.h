// Install and uninstall of driver descriptors: the `ModeleUni` values of the models of a descriptor file or of
// the configuration library's built-in descriptor, the driver key's `Wersja`, and the file choice when the
// install switch names no descriptor.
//
// No operation shows an error; each answers whether it did its work, and a descriptor that fails to load
// leaves its reason in the framework's last error.
//
// A descriptor file is recorded by its canonical absolute path, so later lookups from any working folder find
// it. A value is removed only by the descriptor that owns it (the file its data names, or the built-in
// descriptor for an empty data): uninstalling one file never drops a model that another file or the built-in
// descriptor entered.
#pragma once

#include "platform/os/wintypes.h"
#include "platform/xml/document.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A version text "major.middle.minor".
struct DriverVersion {
    LONG major = 0;
    LONG middle = 0;
    LONG minor = 0;
    bool operator==(const DriverVersion&) const = default;
};
// Each number is the leading digits (atol) of the text after the next '.'; with no further '.', the same
// text is read again ("7" reads 7.7.7, "3.1" reads 3.1.1, "" reads 0.0.0).
DriverVersion parseVersion(std::string_view text);
// "%ld.%ld.%ld"
std::string formatVersion(const DriverVersion& version);

// Enters the models of a descriptor file of the device kind (any producer) with the file's canonical path;
// raises the middle number of `Wersja` when a value was set. False for an empty or missing path or a
// descriptor that does not load (then nothing, not even `ModeleUni`, is created).
bool installSpecFile(const std::string& path, LONG deviceKind);
// Removes the values of the descriptor's models (of `driverProducer`, any when empty) that this file
// entered. True when there is no `ModeleUni`; false for an empty or missing path or a descriptor that does
// not load. `Wersja` and an emptied `ModeleUni` stay.
bool uninstallSpecFile(const std::string& path, LONG deviceKind, const std::string& driverProducer = {});
// Enters the models of the built-in descriptor (XML resource `resourceId`) with empty data.
bool registerBuiltinModels(int resourceId, LONG deviceKind);
// Removes the built-in descriptor's values and, when `ModeleUni` is then empty, the driver key (when it has
// no other subkeys). Always true.
bool unregisterBuiltinModels(int resourceId, LONG deviceKind);
// At registration: the library's version text (string 795) when `Wersja` has another major or minor number,
// else `Wersja` with its middle number raised. False when the driver key does not open, the library has no
// version text, or writing fails.
bool updateRegistryVersion(LONG deviceKind);
// Raises the middle number of the driver key's `Wersja` (missing reads as 0.0.0).
bool bumpRegistryVersion(const std::string& driverKeyPath);

// One value per model that has a `Nazwa` and whose driver has a `Producent`, with `source` as data; creates
// `ModeleUni` (and the keys above it) when missing. With `raise`, a set value raises `Wersja`.
bool zapiszModeleUni(const std::vector<dob::xml::Node>& models, LONG deviceKind, bool raise,
                     const std::string& source);
// Deletes the values of the models whose data names `ownerSource` (the same file, or empty data for the
// built-in descriptor); a missing value is no error. False without a driver key path.
bool deleteModeleUniValues(const std::vector<dob::xml::Node>& models, LONG deviceKind,
                           const std::string& ownerSource);
bool isModeleUniEmpty(LONG deviceKind);
bool deleteDriverKey(LONG deviceKind);

// The file choice.
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_ENABLESIZING = 0x00800000;

struct SpecFileRequest {
    std::string title;             // code page 1250
    std::string filter;            // "Specyfikacja sterownika (*.xml)|*.xml||"
    std::string defaultExtension;  // "xml"
    DWORD flags = 0;
    void* owner = nullptr;
};
// Answers the chosen path (code page 1250), or nothing when the user cancels.
using SpecFileChooser = std::function<std::optional<std::string>(const SpecFileRequest&)>;
// Installs the chooser (the graphical file dialog); returns the one it replaces. An empty chooser restores
// the default, which has no dialog to show: it tells the user through the prompt service that a descriptor
// must be named and answers nothing.
SpecFileChooser setSpecFileChooser(SpecFileChooser chooser);

// Asks for a descriptor file; true with its canonical full path when the user chose an existing file, false
// (path unchanged) otherwise.
bool selectSpecFile(std::string& path, bool install, void* owner = nullptr);

namespace dob::models {
// The canonical absolute form of a descriptor path (code page 1250); nothing when the file does not exist.
std::optional<std::string> canonicalDescriptorPath(const std::string& path);
}  // namespace dob::models
