// The pseudo-terminal's own transport of a device's exchanges (bench/common/journal.h). Replayed over a fresh
// pseudo-terminal pair between two processes, with blocking reads in raw mode and no processing between, the
// same bytes show what the kernel's wake-ups alone take: on a serial line the wire time takes their place.
#pragma once

#include "bench/common/journal.h"

namespace roadbench {

using dob::bench::Transfers;

// Plays the exchanges over a new pseudo-terminal pair: a child process on the master plays the device (reads
// exactly what it received, writes what it sent), this process on the slave plays the program (writes what the
// device received, reads exactly its answer). Returns the replay's wall time in seconds; throws
// std::runtime_error when the pair cannot be made or a side fails.
double replayOverPseudoTerminal(const Transfers& transfers);

}  // namespace roadbench
