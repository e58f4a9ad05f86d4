// kuznia: the driver factory server. Registered as the local server of KuzniaClassFactory, it registers its one
// class object for multiple use and serves it (in the multithreaded apartment, at normal priority) until its last
// client has gone. -RegServer and -UnregServer write and remove its registration (the switches are looked for in
// its arguments only, as every server program does), --help lists them.
#include <cstdio>
#include <string>

#include "factory/kuznia/classfactory.h"
#include "factory/kuznia/registration.h"
#include "platform/com/comptr.h"
#include "platform/com/remote/localserver.h"
#include "platform/com/serverswitches.h"
#include "platform/os/files.h"

namespace dob::com::remote {
void registerIDobUFMarshallers();
}

namespace {

enum : int { kRegServer = 1, kUnregServer };

// Other switches (-Embedding among them) are passed over.
constexpr dob::com::ServerSwitch kSwitches[] = {
    {kUnregServer, "UnregServer", nullptr, "removes the factory's application id and class (the type library stays)"},
    {kRegServer, "RegServer", nullptr, "registers the factory's application id, class and type library"},
};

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
  const dob::com::FoundSwitch found = dob::com::scanServerSwitches(dob::com::serverArgumentLine(argc, argv), kSwitches);
  if (found.id == dob::com::kHelpSwitch) {
    dob::com::printServerUsage(stdout, "kuznia", "the driver factory server, which COM starts for its clients", kSwitches,
                               "Without a switch it serves the factory's class object until its last client has gone.");
    return 0;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const std::string module = dob::os::programPath().string();
  int code = 0;
  switch (found.id) {
    case kRegServer: code = dob::com::registrationExitStatus(kuznia::registerServer(module)); break;
    case kUnregServer: code = dob::com::registrationExitStatus(kuznia::unregisterServer(module)); break;
    default: code = serve(argc, argv); break;
  }
  CoUninitialize();
  return code;
}
