// The bridge of a named computer: run by the SSH server as the user whose key the client used (normally as the
// key's forced command), it reads the client's activation request, checks the class, finds or starts the class's
// local server through the user's rendezvous socket and then relays bytes both ways until either side ends. A running
// server that closes the request unanswered was ending as it took it (an ending server serves nobody new): the
// request then goes to a new server, so the client never sees its connection cut for a server that was leaving.
//
// The first frame must be a class-object request (the call protocol's GetClassObject) of at most kMaxRequestFrame
// bytes, read within the activation time; anything else ends the bridge without an answer. A class that is not
// allowed, or whose server cannot be had, is answered with a failure reply and the bridge ends. After that the
// bridge only copies bytes: both ends bound their frames themselves.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "platform/com/guid.h"

namespace dob::com::remote {

// Largest activation request the bridge reads (a request is a few dozen bytes).
inline constexpr std::size_t kMaxRequestFrame = 4096;

struct BridgeOptions {
  // The classes the bridge activates; empty: any class with a LocalServer32 entry in the user's registry.
  std::vector<CLSID> allowed;
  // How long the client has to send its request.
  std::chrono::milliseconds requestTimeout{120000};
};

// Exit codes of the bridge.
enum BridgeExit {
  kBridgeDone = 0,            // relayed until one side ended
  kBridgeBadRequest = 2,      // no request, a malformed or oversized one, or none in time
  kBridgeRefused = 3,         // the class is not allowed (answered E_ACCESSDENIED)
  kBridgeNoServer = 4,        // the server could not be had (answered with the reason)
};

// Serves one client on the descriptors (a socket, or the two ends of pipes). Writes to a closed output end
// must not kill the process: the program ignores SIGPIPE.
int runBridge(int input, int output, const BridgeOptions& options);

}  // namespace dob::com::remote
