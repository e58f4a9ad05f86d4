// dobmar-bridge: the other end of a client's SSH session (see bridge.h). Arguments: the CLSIDs of the classes it
// may activate (with or without braces); none: every class registered with a local server. A forced command of
// an authorized key, for instance:
//   restrict,command="/opt/dobmar/bin/dobmar-bridge 0FE7AE69-956B-11D6-B97B-000102CD13C0" ssh-ed25519 AAAA...
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/com/remote/bridge/bridge.h"
#include "platform/com/remote/localserver.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that went away ends the relay, not the process
  dob::com::remote::BridgeOptions options;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: dobmar-bridge [CLSID...]\n"
                "relays one COM activation from its standard input and output (the forced command of an SSH key);\n"
                "only the classes given may be activated, every class of a local server when none is given\n");
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const auto clsid = dob::com::parseGuid(argv[i]);
    if (!clsid) {
      std::fprintf(stderr, "dobmar-bridge: '%s' is not a CLSID\nusage: dobmar-bridge [CLSID...]\n", argv[i]);
      return dob::com::remote::kBridgeBadRequest;
    }
    options.allowed.push_back(*clsid);
  }
  options.requestTimeout = dob::com::remote::activationTimeout();
  return dob::com::remote::runBridge(0, 1, options);
}
