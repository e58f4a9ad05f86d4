// A simulated device's journal: every byte it received and sent, one line per transfer ("> AA BB .." received,
// "< .." sent), written by the simulator when it ends. The benchmarks count its bytes for the wire time the same
// frames take on a serial line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dob::bench {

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

}  // namespace dob::bench
