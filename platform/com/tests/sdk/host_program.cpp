// A host program built outside the source tree with only the installed SDK:
//   c++ host_program.cpp $(pkg-config --cflags --libs idobuf)
// It registers the test server library given as its argument, creates its counter object by CLSID, uses it,
// releases it, lets the runtime unload the library and unregisters it. Exit code 0 when all went as expected.
#include <cstdio>

#include "platform/com/com.h"
#include "platform/com/comptr.h"
#include "platform/com/server.h"

struct ITestCounter : IUnknown {
  virtual HRESULT Add(std::int32_t amount) = 0;
  virtual HRESULT get_Total(std::int32_t* total) = 0;
  virtual HRESULT get_ServerLocks(std::int32_t* locks) = 0;
};
DOB_DECLARE_IID(ITestCounter, "5E1D0C01-7A2B-4C3D-9E4F-000000000001");
constexpr CLSID CLSID_TestCounter = dob::com::guid("5E1D0C01-7A2B-4C3D-9E4F-0000000000C1");

static int fail(const char* step, HRESULT hr) {
  std::fprintf(stderr, "%s failed: 0x%08X\n", step, static_cast<unsigned>(hr));
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: host_program <server library>", E_INVALIDARG);
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) return fail("CoInitializeEx", hr);
  hr = dob::com::registerServerLibrary(argv[1], true);
  if (FAILED(hr)) return fail("DllRegisterServer", hr);
  {
    ComPtr<ITestCounter> counter;
    hr = counter.createInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) return fail("CoCreateInstance", hr);
    counter->Add(20);
    counter->Add(22);
    std::int32_t total = 0;
    hr = counter->get_Total(&total);
    if (FAILED(hr) || total != 42) return fail("get_Total", hr);
  }
  CoFreeUnusedLibraries();
  if (dob::com::loadedServerCount() != 0) return fail("unloading the server", E_FAIL);
  hr = dob::com::registerServerLibrary(argv[1], false);
  if (FAILED(hr)) return fail("DllUnregisterServer", hr);
  CoUninitialize();
  std::puts("host program: object created, used, released and unloaded");
  return 0;
}
