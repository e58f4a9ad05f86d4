// The module of a universal dialog library (see library.h).
#include "dialogs/universal/library.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "dialogs/common/modaldlg.h"
#include "framework/util/textpath.h"
#include "platform/com/registrar.h"
#include "platform/os/dynlib.h"
#include "platform/os/files.h"
#include "platform/text/codepage.h"

namespace dob::dialogs {

namespace {

// The library thisLibrary answers. Each DialogLibrary saves the one it replaces in m_previous and
// puts it back when it goes, so libraries made inside one another unwind like a stack.
DialogLibrary* currentLibrary = nullptr;

// With an exported name, the record is looked up in the module that holds the configuration
// library's start function. If there is no name, or the lookup finds nothing, the linker-bound
// pointer is used.
const CAboutDrvDataUni* ownAboutRecord(const ConfigLibraryLink& config) {
  if (config.aboutSymbol == nullptr) return config.about;
  const void* own = dob::os::moduleOwnSymbol(reinterpret_cast<const void*>(config.start), config.aboutSymbol);
  return own != nullptr ? static_cast<const CAboutDrvDataUni*>(own) : config.about;
}

// "Dobmar.DobDrvKFVidUZDialog.1" without its version: "Dobmar.DobDrvKFVidUZDialog".
std::string versionIndependent(const std::string& progId) {
  // Only the last dot-separated part is dropped, so a ProgID with no dot is returned whole.
  const std::size_t dot = progId.rfind('.');
  return dot == std::string::npos ? progId : progId.substr(0, dot);
}

}  // namespace

// In this registrar script, NoRemove keeps the shared SOFTWARE, Classes and CLSID keys when
// unregistering. ForceRemove deletes the class's CLSID key and its subkeys before writing it and
// when removing it.
const char* const kClassScript = R"(
HKLM
{
  NoRemove SOFTWARE
  {
    NoRemove Classes
    {
      '%PROGID%' = s '%DESCRIPTION%'
      {
        CLSID = s '%CLSID%'
      }
      '%VIPROGID%' = s '%DESCRIPTION%'
      {
        CLSID = s '%CLSID%'
        CurVer = s '%PROGID%'
      }
      NoRemove CLSID
      {
        ForceRemove '%CLSID%' = s '%DESCRIPTION%'
        {
          ProgID = s '%PROGID%'
          VersionIndependentProgID = s '%VIPROGID%'
          InprocServer32 = s '%MODULE%'
          {
            val ThreadingModel = s 'Both'
          }
        }
      }
    }
  }
}
)";

// The help file is the resource module's own file with its extension replaced by ".hlp".
DialogLibrary::DialogLibrary(const LibraryBinding& binding, const dob::os::ResourceModule& ownResources)
    : m_binding(binding),
      m_about(ownAboutRecord(binding.config)),
      m_help(dob::util::fromFileSystemPath(std::filesystem::path(ownResources.path()).replace_extension(".hlp").string())) {
  // The configuration library starts before the modules are listed, so its resources are in the
  // process chain from here on.
  m_binding.config.start();
  m_modules.push_back(&ownResources);
  // The configuration library's file is found through the address of its start function. It is
  // searched first only when that file is a known resource module; otherwise only this library's
  // own resources come first.
  const std::filesystem::path configFile = dob::os::modulePathOf(reinterpret_cast<const void*>(binding.config.start));
  if (const dob::os::ResourceModule* config = dob::os::findResourceModuleByPath(configFile)) m_modules.push_back(config);
  m_previous = std::exchange(currentLibrary, this);
  // The modal dialogs of this module show the help of the library current when help is asked for.
  setModalDialogHelp([](unsigned long context) { thisLibrary().help().command(kCommandHelp, static_cast<DWORD>(context)); });
}

DialogLibrary::~DialogLibrary() {
  // The previous library is restored only while this one is still current, so a later library that
  // has not gone yet stays in place.
  if (currentLibrary == this) currentLibrary = m_previous;
}

HRESULT registerClasses(const DialogBuild& build, bool registering, const void* moduleAddress) {
  const std::filesystem::path module = dob::os::modulePathOf(moduleAddress);
  // An unknown module file stops the call before any class script runs.
  if (module.empty()) return E_UNEXPECTED;
  for (const ComClass* entry : {&build.dialog, &build.card}) {
    // Each class gets a fresh registrar, so one class's replacements never reach the other's
    // script.
    dob::com::Registrar registrar;
    registrar.addReplacement("MODULE", module.string());
    registrar.addReplacement("PROGID", entry->progId);
    registrar.addReplacement("VIPROGID", versionIndependent(entry->progId));
    registrar.addReplacement("DESCRIPTION", entry->description);
    registrar.addReplacement("CLSID", dob::com::guidToString(entry->clsid));
    const HRESULT hr = registering ? registrar.registerScript(kClassScript) : registrar.unregisterScript(kClassScript);
    // Failures while removing are ignored, so the card class is still removed when removing the
    // dialog class fails.
    if (registering && FAILED(hr)) return hr;
  }
  return S_OK;
}

DialogLibrary& thisLibrary() {
  // A built library makes its module object as it loads, before any of its objects exist.
  if (currentLibrary == nullptr) {
    std::fputs("dialogs: the library has no module object\n", stderr);
    std::abort();
  }
  return *currentLibrary;
}

void reportNotSaved(const std::string& reason) {
  // An empty reason falls back to the default text, converted to code page 1250.
  messageBoxText(reason.empty() ? dob::text::utf8ToCp1250("Nie udało się zapisać konfiguracji.") : reason,
                 MB_OK | MB_ICONERROR);
}

}  // namespace dob::dialogs
