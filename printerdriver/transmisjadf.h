// The exchange object of one printer job (CTransmisjaDF): the universal drivers' exchange (ster_uni.xml, the
// device program, raport.xml) with the printer's steps: the document's header and positions, the end of a
// document that runs the device program, the goods check and the fiscal report.
#pragma once

#include <cstdint>

#include "printerdriver/document.h"
#include "printerdriver/receiptjournal.h"
#include "registerserver/core/transmisjaxml.h"

namespace printerdriver {

class CTransmisjaDF final : public CTransmisjaXml {
 public:
  CTransmisjaDF(int32_t kod, int32_t nr, dob::unicore::OperationContext context)
      : CTransmisjaXml(kod, nr, context) {}

  // Writes the `Nagłówek` element of the document by its header flags; false when the data file is not started.
  bool RozpocznijDokument(const CDokumentDF& document);
  // Writes one `Pozycja` element by the position's item flags.
  bool ZapiszPozycje(const CPozycjaDokumentu& position);
  // The end of a document: runs the device program and reads its report. A document the reader refused never
  // reaches the device program: false, nothing run. `registered` is what the printer did, as the receipt
  // journal (receiptjournal.h) tells it whatever way the run ended (killed, its report lost); for a plug-in that
  // keeps no journal, whether the run succeeded. A journal left unresolved (a receipt perhaps open, a payment's
  // outcome unknown) is resolved by a connection test, whose load asks the printer. A print of a document whose
  // earlier print the printer registered but whose host never heard it prints nothing and is registered.
  bool ZakonczDokument(const CDokumentDF& document, bool& registered);
  // The host was told the outcome of this job's print (recorded in the journal when the outcome is known).
  void PotwierdzDokument();

  // The goods check: a fresh batch, one `Towar` element per record, and its end (the device program checks
  // the goods and reports each one through raport.xml).
  bool RozpocznijSprawdzanie() { return Wyzeruj(); }
  bool ZapiszTowarDoSprawdzenia(CTowarUni& record) { return ZapiszTowar(record); }
  bool ZakonczSprawdzanie();

  // The daily fiscal report: runs the device program and reads its report.
  bool RaportFiskalny() { return UruchomProgram(true); }

 private:
  // A connection test run, whose load resolves the journal; the journal afterwards.
  CStanParagonuDF Rozstrzygnij(const CDziennikParagonuDF& journal);
  void Komunikat(const char* text, int32_t code);

  bool journalStarted_ = false;
  bool outcomeKnown_ = true;
};

}  // namespace printerdriver
