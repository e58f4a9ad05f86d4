// Stores documents into a sales folder one after another, for the tests that kill a store: each document names
// the hand-over "<tag>-<n>" and has two turnover lines. After each store it writes "stored <number> <tag>-<n>"
// (or "already <tag>-<n>") to standard output, unbuffered, so that a test knows which stores were answered before
// it killed the process.
//
//   host_salesstore_child FOLDER TAG COUNT
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/sales.h"

namespace {

void say(const std::string& line) {
  const std::string text = line + "\n";
  for (size_t done = 0; done < text.size();) {
    const ssize_t count = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (count <= 0) return;
    done += static_cast<size_t>(count);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: host_salesstore_child FOLDER TAG COUNT\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const std::string tag = argv[2];
  const int count = std::stoi(argv[3]);
  for (int n = 0; n < count; ++n) {
    const std::string handOver = tag + "-" + std::to_string(n);
    dob::host::FiscalDocument document;
    document.comment = "Odbi\xF3r sprzeda\xBFy nr " + handOver;  // code page 1250
    document.gross = 1000 + n;
    std::vector<dob::host::TurnoverRecord> lines(2);
    lines[0].plu = "10";
    lines[0].gross = 400;
    lines[1].plu = "11";
    lines[1].gross = 600 + n;
    std::string error;
    switch (dob::host::storeDocument(folder, document, lines, error)) {
      case dob::host::StoreOutcome::Stored:
        say("stored " + std::to_string(document.number) + " " + handOver);
        break;
      case dob::host::StoreOutcome::AlreadyStored:
        say("already " + handOver);
        break;
      case dob::host::StoreOutcome::Failed:
        std::fprintf(stderr, "host_salesstore_child: %s\n", error.c_str());
        return 1;
    }
  }
  return 0;
}
