// What storing one document costs in a sales folder of many (sales_bench [--documents N] [--stores K]): a folder of
// N documents with two turnover lines each is written straight into its two files; the first store there reads
// them through and makes the folder's index; then K stores (each a document with two lines, named by a hand-over
// as a register driver names it) are timed there and K in a folder of one document. Ratios:
//
//   sales.store.N   the median store in the folder of N documents against the median in the folder of one
//   sales.first.N   the first store of the folder of N (the files read through once), in seconds
//   sales.peak.N    the benchmark's peak memory at its end against its peak before the first store
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/sales.h"
#include "platform/os/files.h"

namespace {

using Clock = std::chrono::steady_clock;

double peakMegabytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Writes a folder of `count` documents straight into its files, a block at a time.
bool writeFolder(const std::filesystem::path& folder, int count) {
  std::error_code ec;
  const dob::os::UniqueFile documents =
      dob::os::openUniqueFile(folder / "dokumenty.csv", dob::os::OpenMode::CreateTruncate, ec);
  const dob::os::UniqueFile turnover =
      dob::os::openUniqueFile(folder / "obroty.csv", dob::os::OpenMode::CreateTruncate, ec);
  if (!documents || !turnover) return false;
  std::string documentLines = dob::host::documentsText({}, true);
  std::string turnoverLines = dob::host::turnoverText({}, true);
  for (int n = 1; n <= count; ++n) {
    const std::string number = std::to_string(n);
    documentLines += number + ";8.13;1.87;10.00;10.00;0.00;0.00;;Odbi\xC3\xB3r sprzeda\xC5\xBCy nr " + number +
                     "0123456789abcdef0123456789abcdef;1;1:8.13:1.87:10.00\n";
    for (const char* plu : {"101", "102"}) {
      turnoverLines += number + ";" + plu + ";1;1.00;szt.;0.00;0.00;4.07;0.93;5.00;0;0;0.00;0.00;\n";
    }
    if (documentLines.size() > (1 << 20) || n == count) {
      if (std::fwrite(documentLines.data(), 1, documentLines.size(), documents.get()) != documentLines.size() ||
          std::fwrite(turnoverLines.data(), 1, turnoverLines.size(), turnover.get()) != turnoverLines.size()) {
        return false;
      }
      documentLines.clear();
      turnoverLines.clear();
    }
  }
  return true;
}

// One store of a document with two lines; its time in seconds, negative when it failed.
double timeStore(const std::filesystem::path& folder, const std::string& handOver) {
  dob::host::FiscalDocument document;
  document.comment = "Odbi\xF3r sprzeda\xBFy nr " + handOver;
  document.gross = 100000;
  std::vector<dob::host::TurnoverRecord> lines(2);
  lines[0].plu = "101";
  lines[1].plu = "102";
  std::string error;
  const auto start = Clock::now();
  const auto outcome = dob::host::storeDocument(folder, document, lines, error);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (outcome != dob::host::StoreOutcome::Stored) {
    std::fprintf(stderr, "sales_bench: %s\n", error.c_str());
    return -1;
  }
  return seconds;
}

// The median of `count` stores into the folder, negative when one failed.
double medianStore(const std::filesystem::path& folder, const std::string& tag, int count) {
  std::vector<double> times;
  for (int n = 0; n < count; ++n) {
    const double seconds = timeStore(folder, tag + std::to_string(n));
    if (seconds < 0) return -1;
    times.push_back(seconds);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int documents = 1000000;
  int stores = 21;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--documents") documents = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--stores") stores = std::max(1, std::atoi(argv[i + 1]));
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "sales_bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::perror("sales_bench: mkdtemp"), 1;
  const std::filesystem::path root = pattern;
  const std::filesystem::path large = root / "large";
  const std::filesystem::path small = root / "small";
  std::filesystem::create_directories(large);
  std::filesystem::create_directories(small);
  int status = 1;
  if (writeFolder(large, documents) && writeFolder(small, 1)) {
    const double before = peakMegabytes();
    const double first = timeStore(large, "first");
    const double inLarge = medianStore(large, "large", stores);
    const double inSmall = timeStore(small, "warm") < 0 ? -1 : medianStore(small, "small", stores);
    if (first >= 0 && inLarge >= 0 && inSmall > 0) {
      std::printf("store: %.6f s in a folder of %d documents, %.6f s in a folder of one (medians of %d); "
                  "first store there %.3f s; peak memory %.1f MB before it, %.1f MB at the end\n",
                  inLarge, documents, inSmall, stores, first, before, peakMegabytes());
      std::printf("RATIO sales.store.%d %.4f 2 one store in a folder of %d documents against one in a folder of one\n",
                  documents, inLarge / inSmall, documents);
      std::printf("RATIO sales.first.%d %.4f - seconds of the first store there: its files read through once\n",
                  documents, first);
      std::printf("RATIO sales.peak.%d %.4f - the benchmark's peak memory at its end against before the first store\n",
                  documents, peakMegabytes() / before);
      status = 0;
    }
  } else {
    std::fprintf(stderr, "sales_bench: the folder of %d documents could not be written in %s\n", documents,
                 root.c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return status;
}
