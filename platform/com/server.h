// Support for in-process server libraries: class objects, the four exports' logic and script registration.
//
//   static dob::com::InprocServer& server() {
//     static dob::com::InprocServer instance(dob::com::thisModule(),
//         {dob::com::classEntry<Thermal>(CLSID_Thermal)});
//     return instance;
//   }
//   extern "C" DOB_COM_EXPORT HRESULT DllGetClassObject(REFCLSID c, REFIID i, void** p) {
//     return server().getClassObject(c, i, p);
//   }
//   extern "C" DOB_COM_EXPORT HRESULT DllCanUnloadNow() { return server().canUnloadNow(); }
//   extern "C" DOB_COM_EXPORT HRESULT DllRegisterServer() {
//     return dob::com::registerModuleScript(kScript, true, reinterpret_cast<const void*>(&DllRegisterServer));
//   }
// or, for the four exports at once:
//   DOB_INPROC_SERVER_EXPORTS(server, kScript)
#pragma once

#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/com/module.h"
#include "platform/com/object.h"
#include "platform/com/registrar.h"
#include "platform/com/unknown.h"

#define DOB_COM_EXPORT __attribute__((visibility("default")))

namespace dob::com {

using CreatorFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

struct ClassEntry {
  CLSID clsid;
  CreatorFunction create;
};

// The entry of a ComObject class: creation through createInstance<Derived>.
template <class Derived>
ClassEntry classEntry(const CLSID& clsid) {
  return ClassEntry{clsid, [](IUnknown* outer, REFIID riid, void** ppv) { return createInstance<Derived>(outer, riid, ppv); }};
}

// A class object that lives as long as its server: its references do not hold the module (so that the cached
// class object does not keep the library loaded); LockServer does.
class ClassFactory final : public IClassFactory {
 public:
  ClassFactory(ServerModule& module, CreatorFunction create) : module_(module), create_(create) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    return create_(outer, riid, ppv);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock) {
      module_.lock();
    } else {
      module_.unlock();
    }
    return S_OK;
  }

 private:
  ServerModule& module_;
  CreatorFunction create_;
  std::atomic<ULONG> refs_{1};
};

class InprocServer {
 public:
  InprocServer(ServerModule& module, std::initializer_list<ClassEntry> classes) : module_(module) {
    for (const ClassEntry& entry : classes)
      classes_.push_back(Class{entry.clsid, std::make_unique<ClassFactory>(module, entry.create)});
  }

  // The class object of a class of this server: CLASS_E_CLASSNOTAVAILABLE for any other CLSID, E_POINTER for a
  // null out pointer.
  HRESULT getClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    for (const Class& entry : classes_)
      if (IsEqualCLSID(entry.clsid, clsid)) return entry.factory->QueryInterface(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
  }

  // S_OK when no object, class-factory lock or other hold remains; S_FALSE otherwise.
  HRESULT canUnloadNow() const { return module_.lockCount() == 0 ? S_OK : S_FALSE; }

  ServerModule& module() const noexcept { return module_; }

 private:
  struct Class {
    CLSID clsid;
    std::unique_ptr<ClassFactory> factory;
  };
  ServerModule& module_;
  std::vector<Class> classes_;
};

// Runs a registrar script with %MODULE% set to the full path of the library that contains moduleAddress.
// E_UNEXPECTED when the path cannot be found; the registrar's result otherwise.
HRESULT registerModuleScript(std::string_view script, bool registering, const void* moduleAddress);

}  // namespace dob::com

// The four exports of an in-process server library whose registration is its own: serverFunction() gives its
// InprocServer; DllRegisterServer and DllUnregisterServer answer registerFunction(registering, address), where
// address lies in the library (dob::os::modulePathOf finds its path).
#define DOB_INPROC_SERVER_EXPORTS_REGISTERED_BY(serverFunction, registerFunction)                      \
  extern "C" DOB_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {      \
    return serverFunction().getClassObject(rclsid, riid, ppv);                                         \
  }                                                                                                    \
  extern "C" DOB_COM_EXPORT HRESULT DllCanUnloadNow() { return serverFunction().canUnloadNow(); }      \
  extern "C" DOB_COM_EXPORT HRESULT DllRegisterServer() {                                              \
    return registerFunction(true, reinterpret_cast<const void*>(&DllRegisterServer));                  \
  }                                                                                                    \
  extern "C" DOB_COM_EXPORT HRESULT DllUnregisterServer() {                                            \
    return registerFunction(false, reinterpret_cast<const void*>(&DllRegisterServer));                 \
  }

// The four exports of an in-process server library: serverFunction() gives its InprocServer, script is its
// registrar script (%MODULE% is the library's path), written by DllRegisterServer and removed by
// DllUnregisterServer.
#define DOB_INPROC_SERVER_EXPORTS(serverFunction, script)                                              \
  DOB_INPROC_SERVER_EXPORTS_REGISTERED_BY(serverFunction, [](bool registering, const void* address) { \
    return ::dob::com::registerModuleScript(script, registering, address);                             \
  })

namespace dob::com {

// Loads an in-process server library by its absolute path and calls its DllRegisterServer (registering) or
// DllUnregisterServer. CO_E_DLLNOTFOUND when it does not load, CO_E_ERRORINDLL without the export.
HRESULT registerServerLibrary(const std::filesystem::path& path, bool registering);

}  // namespace dob::com
