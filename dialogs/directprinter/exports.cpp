// The exports of directprinterdialogs, and its module object, made as the library loads.
#include "dialogs/directprinter/build.h"
#include "dialogs/directprinter/thermalcard.h"
#include "dialogs/directprinter/thermaldlg.h"
#include "platform/com/server.h"

// The library's own string table.
const dob::os::ResourceModule& dialogLibraryResources();

namespace {

using namespace dob::dialogs::thermaldlg;

const dob::dialogs::DialogLibrary library(directPrinterBinding(), dialogLibraryResources());

dob::com::InprocServer& server() {
  static dob::com::InprocServer instance(dob::com::thisModule(),
                                         {dob::com::classEntry<CThermalDlg>(library.build().dialog.clsid),
                                          dob::com::classEntry<CThermalAbout>(library.build().card.clsid)});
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
