// A soak of the cross-process layer: one server process accepts connection after connection while peers call
// it with callbacks and leave or drop their connection, cut frames anywhere, send noise and huge headers, shut
// their write side and wait, or are killed in the middle of their calls. A client of its own calls the server
// throughout. The run is cut into phases; at the end of each, when every peer of the phase has ended, the
// server must have let go of each of their connections within a second (by its own count) and must serve a new
// client. Used by the test suite for a short run and by dob_com_remote_soak for a long one.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace remotetest {

struct SoakOptions {
  std::chrono::milliseconds duration{20000};
  std::chrono::milliseconds phase{2000};
  int peerThreads = 3;
  std::string serverProgram;  // the cross-process tests' server program
  // How long the server may take, from its own view, to let go of the connections whose peers ended.
  std::chrono::milliseconds endSeenWithin{1000};
};

struct SoakReport {
  int phases = 0;
  int peers = 0;          // connections made by the peer threads
  int halfClosed = 0;     // of those, peers that shut their write side and kept their end open
  int killedCallers = 0;  // caller processes killed in the middle of their calls
  int anchorCalls = 0;
  std::chrono::steady_clock::duration slowestAnchorCall{};
  std::chrono::steady_clock::duration slowestEnd{};  // the longest wait for the server's count at a phase end
  std::vector<std::string> failures;

  bool passed() const { return failures.empty(); }
};

// Runs the soak on the calling thread (which it enters into a single-threaded apartment). It keeps its registry
// and rendezvous folder in a folder of its own under the temporary folder and removes it at the end.
SoakReport runSoak(const SoakOptions& options);

}  // namespace remotetest
