// The exports of a universal dialog library, and its module object, made as the library loads from the
// binding of its build (builds/<library>.cpp) and its own string table.
#include "dialogs/builds/binding.h"
#include "dialogs/universal/library.h"
#include "dialogs/universal/uniabout.h"
#include "dialogs/universal/unidlg.h"
#include "platform/com/server.h"

// The library's own string table (generated for each build).
const dob::os::ResourceModule& dialogLibraryResources();

namespace {

const dob::dialogs::DialogLibrary library(dob::dialogs::libraryBinding(), dialogLibraryResources());

dob::com::InprocServer& server() {
  static dob::com::InprocServer instance(
      dob::com::thisModule(), {dob::com::classEntry<dob::dialogs::CUniDlg>(library.build().dialog.clsid),
                               dob::com::classEntry<dob::dialogs::CUniAbout>(library.build().card.clsid)});
  return instance;
}

}  // namespace

extern "C" DOB_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return server().getClassObject(clsid, riid, ppv);
}

extern "C" DOB_COM_EXPORT HRESULT DllCanUnloadNow() { return server().canUnloadNow(); }

extern "C" DOB_COM_EXPORT HRESULT DllRegisterServer() {
  return library.registerServer(true, reinterpret_cast<const void*>(&DllRegisterServer));
}

extern "C" DOB_COM_EXPORT HRESULT DllUnregisterServer() {
  return library.registerServer(false, reinterpret_cast<const void*>(&DllRegisterServer));
}
