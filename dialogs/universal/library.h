// The module of a universal dialog library: which build it is, the configuration library it links, its
// texts, help and registration. One DialogLibrary lives in each built library (made by its exports when the
// library loads); tests make their own.
//
// Each build links its driver's configuration library and calls that library's start-up function when it
// loads, which joins the configuration library's texts and XML resources to the process's resource chain.
// The about-data record is taken from the configuration library itself: registerconfig and scaleconfig
// export it under the same name, so a plain reference would bind to whichever of the two the process loaded
// first.
//
// Every COM entry point opens an EntryScope first: while it lives, texts are looked up in this library, then
// in its configuration library, then in the process's chain, so two dialog libraries in one process each show
// their own texts.
#pragma once

#include <exception>
#include <vector>

#include "framework/schemas/aboutdrvdata.h"
#include "dialogs/universal/build.h"
#include "dialogs/universal/help.h"
#include "framework/config/comreport.h"
#include "framework/util/msgbox.h"
#include "platform/com/comerror.h"
#include "platform/com/hresult.h"
#include "platform/os/resources.h"

namespace dob::dialogs {

// What a build needs of its configuration library.
struct ConfigLibraryLink {
  void (*start)();                // InitVidUZCfg, InitZovEDCfg, InitDodAZCfg
  const CAboutDrvDataUni* about;  // the about-data record as the linker bound it; null when the library has its own
  const char* aboutSymbol;        // the record's exported name; null with no record
};

struct LibraryBinding {
  const DialogBuild& build;
  ConfigLibraryLink config;
};

// Runs the script of each class of a build (dialog, then card) with %MODULE% the file of `moduleAddress`;
// registering stops at the first failure and answers it, removing answers S_OK.
HRESULT registerClasses(const DialogBuild& build, bool registering, const void* moduleAddress);

class DialogLibrary {
public:
  // Starts the configuration library and becomes the library of this module (thisLibrary) until it goes,
  // when the one it replaced comes back.
  DialogLibrary(const LibraryBinding& binding, const dob::os::ResourceModule& ownResources);
  ~DialogLibrary();
  DialogLibrary(const DialogLibrary&) = delete;
  DialogLibrary& operator=(const DialogLibrary&) = delete;

  const DialogBuild& build() const { return m_binding.build; }
  // The configuration library's about-data record.
  const CAboutDrvDataUni& about() const { return *m_about; }
  // The modules an entry point searches first: this library's, then its configuration library's.
  const std::vector<const dob::os::ResourceModule*>& resourceModules() const { return m_modules; }
  HelpRouter& help() { return m_help; }

  // registerClasses of this build.
  HRESULT registerServer(bool registering, const void* moduleAddress) const {
    return registerClasses(build(), registering, moduleAddress);
  }

private:
  LibraryBinding m_binding;
  const CAboutDrvDataUni* m_about;
  std::vector<const dob::os::ResourceModule*> m_modules;
  HelpRouter m_help;
  DialogLibrary* m_previous = nullptr;
};

// The library of this module; the process aborts with a message when none was made (a build error).
DialogLibrary& thisLibrary();

// Opened first by every COM entry point of a dialog library.
class EntryScope {
public:
  EntryScope() : m_resources(thisLibrary().resourceModules()) {}

private:
  dob::os::ResourceScope m_resources;
};

// Runs the work of an entry point: a COM error or another exception thrown by it is shown with its own message,
// then `failed` (the entry point's own report and release) gives the answer.
template <class Work, class Failed>
HRESULT guardedEntry(Work&& work, Failed&& failed) {
  try {
    return work();
  } catch (const _com_error& error) {
    ReportComError(error);
  } catch (const std::exception& error) {
    messageBoxText(error.what(), MB_OK | MB_ICONERROR);
  }
  return failed();
}

// Tells the user that the host did not keep the configuration OK was pressed for: the host's reason when it
// gave one, else "Nie udało się zapisać konfiguracji."; the entry point then answers false.
void reportNotSaved(const std::string& reason);

// The registry script of one class of a dialog library (replacements PROGID, VIPROGID, DESCRIPTION, CLSID and
// MODULE): the versioned and version-independent ProgIDs and the CLSID key with InprocServer32, threading
// model "Both".
extern const char* const kClassScript;

}  // namespace dob::dialogs
