// The local server of the cross-process tests. Started with -Embedding it registers a single-use class and a
// multiple-use class (CLSIDs from REMOTE_TEST_SINGLE_CLSID and REMOTE_TEST_MULTI_CLSID) and serves until its last
// client is gone; its exit code is 0 when every object it made was released. With --client it acts as a client
// that advises three sinks on a server object, prints the server's process id and waits to be killed. With
// --caller it calls an object of the multiple-use class, with callbacks, until it is killed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "platform/com/remote/connection.h"
#include "platform/com/remote/localserver.h"
#include "platform/com/remote/tests/testobjects.h"

namespace dob::com::remote {
void registerRemoteTestMarshallers();
}

namespace {

using namespace remotetest;

std::optional<CLSID> clsidFromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  return dob::com::parseGuid(text);
}

int runServer() {
  const auto single = clsidFromEnvironment("REMOTE_TEST_SINGLE_CLSID");
  const auto multi = clsidFromEnvironment("REMOTE_TEST_MULTI_CLSID");
  if (!single || !multi) return 2;
  if (FAILED(dob::com::remote::attachEmbeddingChannel())) return 3;
  if (std::getenv("REMOTE_TEST_HANG") != nullptr) {
    ::pause();  // a server that never answers: its client gives up and ends it
    return 8;
  }
  ComPtr<IClassFactory> singleFactory;
  ComPtr<IClassFactory> multiFactory;
  dob::com::createObject<TestFactory<TestServer>>(singleFactory.put());
  dob::com::createObject<TestFactory<TestServer>>(multiFactory.put());
  DWORD singleCookie = 0;
  DWORD multiCookie = 0;
  // The runtime's own registration serves the classes to other processes.
  CoRegisterClassObject(*single, singleFactory.get(), CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &singleCookie);
  CoRegisterClassObject(*multi, multiFactory.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &multiCookie);
  dob::com::remote::runServerLoop();
  CoRevokeClassObject(multiCookie);
  CoRevokeClassObject(singleCookie);
  return liveServers == 0 ? 0 : 4;
}

// An object of the class the environment variable names, from its local server; null when there is none.
ComPtr<ITestServer> serverObject(const char* variable) {
  ComPtr<ITestServer> server;
  const auto clsid = clsidFromEnvironment(variable);
  if (!clsid) return server;
  dob::com::remote::installLocalServerActivation();
  CoCreateInstance(*clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestServer, server.putVoid());
  return server;
}

int runClient() {
  ComPtr<ITestServer> server = serverObject("REMOTE_TEST_SINGLE_CLSID");
  if (!server) return 5;
  ComPtr<ITestSink> sinks[3];
  for (auto& sink : sinks) {
    dob::com::createObject<TestSink>(sink.put());
    if (FAILED(server->Advise(sink.get()))) return 6;
  }
  std::int32_t calls = 0;
  std::int32_t pid = 0;
  if (FAILED(server->CallSinks(1, &calls)) || calls != 3 || FAILED(server->get_ProcessId(&pid))) return 7;
  std::printf("%d\n", pid);
  std::fflush(stdout);
  dob::com::remote::currentThreadQueue()->runUntilQuit();  // until killed
  return 0;
}

int runCaller() {
  ComPtr<ITestServer> server = serverObject("REMOTE_TEST_MULTI_CLSID");
  if (!server) return 5;
  ComPtr<ITestSink> sink;
  dob::com::createObject<TestSink>(sink.put());
  if (FAILED(server->Advise(sink.get()))) return 6;
  for (;;) {  // until killed
    std::int32_t calls = 0;
    if (FAILED(server->CallSinks(1, &calls))) return 7;
  }
}

}  // namespace

int main(int argc, char** argv) {
  dob::com::remote::registerRemoteTestMarshallers();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int code = 1;
  if (argc >= 2 && std::strcmp(argv[1], "--client") == 0) {
    code = runClient();
  } else if (argc >= 2 && std::strcmp(argv[1], "--caller") == 0) {
    code = runCaller();
  } else if (dob::com::remote::isEmbeddingLaunch(argc, argv)) {
    code = runServer();
  }
  CoUninitialize();
  return code;
}
