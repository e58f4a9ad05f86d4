// The receipt journal of a device's data folder (paragon.stan, framework/schemas/receiptjournal.h) as the driver
// reads and writes it: before the device program of a print starts, the journal starts anew with the document's
// identity; the plug-in then records the receipt's steps; once the host was told the outcome, the driver adds
// that. So a print whose device program was killed, whose report was lost, or whose host never heard the
// outcome leaves in the journal whether the printer registered the receipt.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace printerdriver {

struct CStanParagonuDF {
  std::string dokument;  // the identity the journal was started with; empty when none
  std::string stan;      // the last state a plug-in recorded; empty when none
  bool potwierdzony = false;

  // The plug-in recorded the receipt's steps.
  bool CzyZapisany() const { return !stan.empty(); }
  // A receipt may be open in the printer, or its payment's outcome is unknown.
  bool CzyNierozstrzygniety() const;
  bool CzyZarejestrowany() const;
  // A print whose host was not told the outcome, for the document `identity`.
  bool CzyNiepotwierdzony(const std::string& identity) const;
};

class CDziennikParagonuDF {
 public:
  // `folder`: the device configuration's data folder.
  explicit CDziennikParagonuDF(const std::string& folder);

  CStanParagonuDF Czytaj() const;
  // Starts the journal anew for the document `identity`.
  bool Rozpocznij(const std::string& identity, std::error_code& error) const;
  // The host was told the outcome.
  bool Potwierdz(std::error_code& error) const;
  const std::filesystem::path& Plik() const { return file_; }

 private:
  std::filesystem::path file_;
};

// The identity of a document: a hash (64-bit FNV-1a, 16 hexadecimal digits) of its elements as the data file
// holds them, the same for every print of the same host document.
std::string IdentyfikatorDokumentu(const std::string& elements);

}  // namespace printerdriver
