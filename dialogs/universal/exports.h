// The exports of a dialog library and its module object, made as the library loads from its binding and its
// own string table (dialogLibraryResources, generated for each build): the dialog class and the card class
// of its build, and its registration.
//
//   DOB_DIALOG_LIBRARY_EXPORTS(CUniDlg, CUniAbout, libraryBinding())
#pragma once

#include "dialogs/universal/library.h"
#include "platform/com/server.h"

// The library's own string table.
const dob::os::ResourceModule& dialogLibraryResources();

#define DOB_DIALOG_LIBRARY_EXPORTS(DialogClass, CardClass, binding)                                         \
  namespace {                                                                                             \
  const ::dob::dialogs::DialogLibrary library(binding, dialogLibraryResources());                         \
  ::dob::com::InprocServer& server() {                                                                    \
    static ::dob::com::InprocServer instance(::dob::com::thisModule(),                                    \
                                             {::dob::com::classEntry<DialogClass>(library.build().dialog.clsid), \
                                              ::dob::com::classEntry<CardClass>(library.build().card.clsid)});   \
    return instance;                                                                                      \
  }                                                                                                       \
  HRESULT registration(bool registering, const void* address) {                                           \
    return library.registerServer(registering, address);                                                  \
  }                                                                                                       \
  }                                                                                                       \
  DOB_INPROC_SERVER_EXPORTS_REGISTERED_BY(server, registration)
