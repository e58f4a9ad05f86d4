// A local server that stands in for the cash-register driver's server in the cross-process test of dobhost:
// started with -Embedding, it registers the driver double as CLSID_VidUZ (single use) and serves until its
// client is gone.
#include <cstring>

#include "host/tests/fakedriver.h"
#include "platform/com/remote/localserver.h"

namespace dob::com::remote {
void registerIDobUFMarshallers();
}

namespace {

class FakeDriverFactory final : public dob::com::ComObject<FakeDriverFactory, IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return dob::com::createInstance<dob::host::testing::FakeDriver>(outer, riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

int main(int argc, char** argv) {
  if (!dob::com::remote::isEmbeddingLaunch(argc, argv)) return 2;
  dob::com::remote::registerIDobUFMarshallers();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(dob::com::remote::attachEmbeddingChannel())) return 3;
  dob::com::ComPtr<IClassFactory> factory;
  dob::com::createObject<FakeDriverFactory>(factory.put());
  DWORD cookie = 0;
  if (FAILED(dob::com::remote::registerClassObject(CLSID_VidUZ, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE,
                                                   &cookie))) {
    return 4;
  }
  dob::com::remote::runServerLoop();
  dob::com::remote::revokeClassObject(cookie);
  return 0;
}
