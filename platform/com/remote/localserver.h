// Local-server activation: a client's CoCreateInstance / CoGetClassObject with CLSCTX_LOCAL_SERVER starts the
// program registered under HKEY_CLASSES_ROOT\CLSID\{clsid}\LocalServer32 with -Embedding and one end of a
// connected socket (file descriptor 3, named by DOBMAR_COM_CHANNEL); a running multiple-use server is found
// again through its rendezvous socket in the user's private 0700 folder.
//
// A server program:
//   CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
//   if (dob::com::remote::isEmbeddingLaunch(argc, argv)) dob::com::remote::attachEmbeddingChannel();
//   CoRegisterClassObject(CLSID_X, factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie);
//   dob::com::remote::runServerLoop();   // until its last client is gone or requestServerExit()
//   CoRevokeClassObject(cookie);
// CoRegisterClassObject with CLSCTX_LOCAL_SERVER serves the class to other processes (its activation requests
// run on the registering thread; REGCLS_MULTIPLEUSE also listens on the rendezvous socket) and
// CoRevokeClassObject stops that, once this library is loaded.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/com/activation.h"
#include "platform/com/remote/channel.h"

namespace dob::com::remote {

// ---- client ----

// Installs activateLocalServer as the runtime's local-server activator and this library's serving of classes
// registered with CLSCTX_LOCAL_SERVER as its local-server registrar (done when this library loads).
void installLocalServerActivation();
// Finds or starts the server of clsid and gives its class object (riid, normally IClassFactory).
// REGDB_E_CLASSNOTREG without a LocalServer32 entry; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when the program
// is missing; CO_E_SERVER_EXEC_FAILURE when it cannot start, dies or does not answer within the activation time.
HRESULT activateLocalServer(REFCLSID clsid, DWORD context, REFIID riid, void** ppv);
// How long a starting server has to answer (default 120 s).
void setActivationTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds activationTimeout();
// The program registered for clsid (the default value of LocalServer32, quotes removed), when absolute.
std::optional<std::filesystem::path> localServerPath(REFCLSID clsid);
// Where a multiple-use server of clsid listens.
std::filesystem::path rendezvousPath(REFCLSID clsid);

// A channel to the server of clsid for a program that relays another's calls (the bridge of a named computer):
// its running multiple-use server, or the program registered for it started with -Embedding. The caller sends
// the activation request itself. `hold` keeps other activations of the class waiting until the caller drops it,
// which it does once the server has answered, so that they find this server instead of starting another.
struct ServerLink {
  Channel channel;
  std::shared_ptr<void> hold;
  // True when the channel reaches a server that was running already: one that was ending as it took the channel
  // closes it unanswered, and the caller then asks for a new server.
  bool running = false;
};
enum class ServerChoice { RunningOrNew, New };
// REGDB_E_CLASSNOTREG without a LocalServer32 entry; the failures of starting the program as activateLocalServer.
// ServerChoice::New starts the program even while a server listens.
HRESULT connectLocalServer(REFCLSID clsid, ServerLink* link, ServerChoice choice = ServerChoice::RunningOrNew);

// ---- server ----

// True when the command line holds -Embedding or /Embedding (any case).
bool isEmbeddingLaunch(int argc, char** argv);
// Serves the channel the starting client passed (DOBMAR_COM_CHANNEL) from the calling thread's apartment:
// its activation requests run there once the thread serves calls (runServerLoop). E_FAIL without a valid
// channel, E_ACCESSDENIED for a peer of another user.
HRESULT attachEmbeddingChannel();
// CoRegisterClassObject and CoRevokeClassObject (kept for the servers written before the runtime forwarded
// local-server registrations here).
HRESULT registerClassObject(REFCLSID clsid, IUnknown* object, DWORD context, DWORD flags, DWORD* cookie);
HRESULT revokeClassObject(DWORD cookie);
// Serves calls on the calling thread until requestServerExit() or until every client connection has ended.
void runServerLoop();
void requestServerExit();
// CoReleaseServerProcess, and requestServerExit() when the count reaches zero.
ULONG releaseServerProcess();
// The client connections this process serves whose end it has not seen yet (the count runServerLoop leaves at
// when it reaches zero).
int servedConnectionCount();

}  // namespace dob::com::remote
