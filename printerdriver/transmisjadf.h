// The exchange object of one printer job (CTransmisjaDF): the universal drivers' exchange (ster_uni.xml, the
// device program, raport.xml) with the printer's steps: the document's header and positions, the end of a
// document that runs the device program, the goods check and the fiscal report.
#pragma once

#include <cstdint>

#include "printerdriver/document.h"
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
  // The end of a document: runs the device program and reads its report; `registered` becomes true when the
  // run succeeded. A document the reader refused never reaches the device program: false, nothing run.
  bool ZakonczDokument(const CDokumentDF& document, bool& registered);

  // The goods check: a fresh batch, one `Towar` element per record, and its end (the device program checks
  // the goods and reports each one through raport.xml).
  bool RozpocznijSprawdzanie() { return Wyzeruj(); }
  bool ZapiszTowarDoSprawdzenia(CTowarUni& record) { return ZapiszTowar(record); }
  bool ZakonczSprawdzanie();

  // The daily fiscal report: runs the device program and reads its report.
  bool RaportFiskalny() { return UruchomProgram(true); }
};

}  // namespace printerdriver
