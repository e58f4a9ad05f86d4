// kuznia: the driver factory server. Registered as the local server of KuzniaClassFactory, it registers its one
// class object for multiple use and serves it (in the multithreaded apartment, at normal priority) until its last
// client has gone. -RegServer and -UnregServer write and remove its registration.
#include <string>

#include "factory/kuznia/classfactory.h"
#include "factory/kuznia/registration.h"
#include "platform/com/comptr.h"
#include "platform/com/remote/localserver.h"
#include "platform/os/files.h"

namespace dob::com::remote {
void registerIDobUFMarshallers();
}

namespace {

int serve(int argc, char** argv) {
  ComPtr<IOleItemContainer> factory;
  HRESULT hr = dob::com::createObject<kuznia::CKuzniaClassFactory>(
      factory.put(), [] { dob::com::remote::requestServerExit(); });
  if (FAILED(hr)) return 1;
  DWORD cookie = 0;
  hr = CoRegisterClassObject(CLSID_KuzniaClassFactory, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                             &cookie);
  if (FAILED(hr)) return 1;
  // The starting client's channel is served once the class is there to be asked for.
  if (dob::com::remote::isEmbeddingLaunch(argc, argv)) dob::com::remote::attachEmbeddingChannel();
  dob::com::remote::runServerLoop();
  CoRevokeClassObject(cookie);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The drivers' interfaces and the clients' sinks cross the process boundaries through these.
  dob::com::remote::registerIDobUFMarshallers();
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += ' ';
    line += argv[i];
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const std::string module = dob::os::programPath().string();
  int code = 0;
  switch (kuznia::scanSwitches(line)) {
    case kuznia::Switch::RegServer: code = static_cast<int>(kuznia::registerServer(module)); break;
    case kuznia::Switch::UnregServer: code = static_cast<int>(kuznia::unregisterServer(module)); break;
    case kuznia::Switch::None: code = serve(argc, argv); break;
  }
  CoUninitialize();
  return code;
}
