// An in-process server with one counter class, registered by its own registrar script.
#include "platform/com/tests/testserver/testserver.h"

#include "platform/com/server.h"

namespace {

// Keeps a running total per object. `get_ServerLocks` exposes the module's lock count so a client
// can watch it follow the live objects.
class TestCounter final : public dob::com::ComObject<TestCounter, ITestCounter> {
 public:
  static constexpr bool kAggregatable = true;

  HRESULT Add(std::int32_t amount) override {
    total_ += amount;
    return S_OK;
  }
  HRESULT get_Total(std::int32_t* total) override {
    if (total == nullptr) return E_POINTER;
    *total = total_;
    return S_OK;
  }
  HRESULT get_ServerLocks(std::int32_t* locks) override {
    if (locks == nullptr) return E_POINTER;
    *locks = dob::com::thisModule().lockCount();
    return S_OK;
  }

 private:
  std::int32_t total_ = 0;
};

// A function-local static, so the server is built on the first call of any export. Both entries
// create `TestCounter`, and the second is reachable through `DllGetClassObject` under
// `CLSID_TestUnregistered` even though `kScript` writes nothing for it.
dob::com::InprocServer& server() {
  static dob::com::InprocServer instance(dob::com::thisModule(),
                                         {dob::com::classEntry<TestCounter>(CLSID_TestCounter),
                                          dob::com::classEntry<TestCounter>(CLSID_TestUnregistered)});
  return instance;
}

// `InprocServer32` gets `%MODULE%` as its default value, so a replacement for `MODULE` must be in
// place when the script runs. The `ForceRemove` CLSID key and the unmarked ProgID key go on
// unregistration, and the `NoRemove` keys stay.
constexpr const char* kScript = R"(
HKLM
{
  NoRemove SOFTWARE
  {
    NoRemove Classes
    {
      'Dobmar.TestCounter.1' = s 'Dobmar Test Counter'
      {
        CLSID = s '{5E1D0C01-7A2B-4C3D-9E4F-0000000000C1}'
      }
      NoRemove CLSID
      {
        ForceRemove {5E1D0C01-7A2B-4C3D-9E4F-0000000000C1} = s 'Dobmar Test Counter'
        {
          ProgID = s 'Dobmar.TestCounter.1'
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

}  // namespace

extern "C" DOB_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return server().getClassObject(clsid, riid, ppv);
}

// The answer comes from the server's own state, and a host calling `CoFreeUnusedLibraries` relies
// on it to decide unloading.
extern "C" DOB_COM_EXPORT HRESULT DllCanUnloadNow() { return server().canUnloadNow(); }

// Registration and unregistration run the same script, differing only in the flag. Both pass the
// address of `DllRegisterServer`.
extern "C" DOB_COM_EXPORT HRESULT DllRegisterServer() {
  return dob::com::registerModuleScript(kScript, true, reinterpret_cast<const void*>(&DllRegisterServer));
}

extern "C" DOB_COM_EXPORT HRESULT DllUnregisterServer() {
  return dob::com::registerModuleScript(kScript, false, reinterpret_cast<const void*>(&DllRegisterServer));
}
