// The pseudo-terminal's own transport of a device's exchanges. A simulated device's journal holds every byte
// it received and sent, one line per transfer ("> AA BB .." received, "< .." sent). Replayed over a fresh
// pseudo-terminal pair between two processes, with blocking reads in raw mode and no processing between, the
// same bytes show what the kernel's wake-ups alone take: on a serial line the wire time takes their place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace roadbench {

// One write/read turn each way: the bytes the device received (the program's write), then the bytes it sent
// back (its answer). Either may be empty.
struct Exchange {
  std::size_t received = 0;
  std::size_t sent = 0;
};

// The journal's bytes in order, exchange by exchange: each exchange's received bytes, then its sent ones.
struct Transfers {
  std::vector<std::uint8_t> bytes;
  std::vector<Exchange> exchanges;
};

// Reads a journal of at most `maxBytes` device bytes (a larger file is refused); consecutive lines of one
// direction join into one turn. False with `error` set when the file is missing, too large or malformed.
bool readJournal(const std::filesystem::path& journal, std::size_t maxBytes, Transfers& transfers,
                 std::string& error);

// Plays the exchanges over a new pseudo-terminal pair: a child process on the master plays the device (reads
// exactly what it received, writes what it sent), this process on the slave plays the program (writes what the
// device received, reads exactly its answer). Returns the replay's wall time in seconds; throws
// std::runtime_error when the pair cannot be made or a side fails.
double replayOverPseudoTerminal(const Transfers& transfers);

}  // namespace roadbench
