/*
 * Keeps the receipt journal of a device's data folder as lines. Rozpocznij restarts the journal
 * with a document line for an identity, and Potwierdz appends the confirmation line. The plug-in
 * adds state lines in between. Czytaj folds all the lines into one CStanParagonuDF, and
 * IdentyfikatorDokumentu gives the identity that the document line carries.
 */
#include "printerdriver/receiptjournal.h"

#include <cstdint>
#include <vector>

#include "framework/schemas/receiptjournal.h"
#include "framework/util/textpath.h"
#include "platform/os/linejournal.h"
#include "platform/text/format.h"

namespace printerdriver {

namespace receipt = dob::schemas::receipt;

bool CStanParagonuDF::CzyNierozstrzygniety() const { return stan == receipt::kPrinting || stan == receipt::kPaying; }

bool CStanParagonuDF::CzyZarejestrowany() const { return stan == receipt::kRegistered; }

bool CStanParagonuDF::CzyNiepotwierdzony(const std::string& identity) const {
  // All three conditions must hold: no confirmation line, a journal started for this very
  // identity, and a recorded state. A journal that was started but never written by the plug-in
  // does not count.
  return !potwierdzony && dokument == identity && CzyZapisany();
}

CDziennikParagonuDF::CDziennikParagonuDF(const std::string& folder)
    : file_(std::filesystem::path(dob::util::toFileSystemPath(folder)) / receipt::kJournalFile) {}

CStanParagonuDF CDziennikParagonuDF::Czytaj() const {
  CStanParagonuDF state;
  const std::string documentPrefix = std::string(receipt::kDocument) + " ";
  for (const std::string& line : dob::os::readLineJournal(file_)) {
    // A document line drops everything read before it, so only the last started print counts.
    // Later confirmation or state lines then fill it in, and the last state line wins.
    if (line.rfind(documentPrefix, 0) == 0) {
      state = CStanParagonuDF{line.substr(documentPrefix.size()), {}, false};
    } else if (line == receipt::kConfirmed) {
      state.potwierdzony = true;
    } else if (!line.empty()) {
      state.stan = line;
    }
  }
  return state;
}

bool CDziennikParagonuDF::Rozpocznij(const std::string& identity, std::error_code& error) const {
  return dob::os::startLineJournal(file_, std::string(receipt::kDocument) + " " + identity, error);
}

bool CDziennikParagonuDF::Potwierdz(std::error_code& error) const {
  return dob::os::appendLineJournal(file_, receipt::kConfirmed, error);
}

std::string IdentyfikatorDokumentu(const std::string& elements) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char byte : elements) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  // %016llx zero-pads, so every identity is exactly 16 lowercase hex digits.
  return dob::text::format("%016llx", static_cast<unsigned long long>(hash));
}

}  // namespace printerdriver
