/*
 * Drives the host's fiscal document and turnover interfaces through hostAgrees, which tells
 * whether the host accepted a call, and raiseOnFailure on the property writes. TurnoverWriter
 * counts the lines the host saved and moves that count into the status only once the document's
 * fate is known, through Zapisany or Odrzucony.
 */
#include "registerserver/server/saleswriters.h"

#include "platform/com/bstr.h"
#include "platform/com/comerror.h"
#include "registerserver/server/hostanswer.h"

using dob::com::raiseOnFailure;

bool DocumentWriter::Otworz() {
  return hostAgrees(IID_DobKFDokumentFiskalny, *m_host, &DobKFDokumentFiskalny::DodajNowy);
}

bool DocumentWriter::Zamknij(const std::string& handOverId) {
  if (!handOverId.empty()) {
    const dob::com::Bstr comment = dob::com::Bstr::fromCp1250("Odbi\xF3r sprzeda\xBFy nr " + handOverId);
    m_host->put_Komentarz(comment.get());
  }
  raiseOnFailure(m_host->put_ObliczNettoVatBrutto(VARIANT_TRUE), IID_DobKFDokumentFiskalny);
  return hostAgrees(IID_DobKFDokumentFiskalny, *m_host, &DobKFDokumentFiskalny::Zapisz);
}

void DocumentWriter::Anuluj() { hostAgrees(IID_DobKFDokumentFiskalny, *m_host, &DobKFDokumentFiskalny::Anuluj); }

bool TurnoverWriter::DodajObrot() {
  // Returnable packaging with a raw quantity of 0 opens no host line, is not counted, and still
  // reports success.
  if (m_obrot.m_typ == rodzajOpakowanie && m_obrot.m_ilosc.GetRaw() == 0) return true;
  const dob::com::Bstr code = dob::com::Bstr::fromCp1250(m_obrot.m_idUF);
  if (!hostAgrees(IID_DobKFObrot, *m_host, &DobKFObrot::DodajNowy, code.get(), m_obrot.m_typ)) return false;
  raiseOnFailure(m_host->put_Brutto(m_obrot.m_wartosc), IID_DobKFObrot);
  raiseOnFailure(m_host->put_Ilosc(m_obrot.m_ilosc), IID_DobKFObrot);
  if (hostAgrees(IID_DobKFObrot, *m_host, &DobKFObrot::Zapisz)) {
    ++m_przyjete;
    return true;
  }
  // A refused line is a failure at once, unlike taken lines, whose outcome waits for the document.
  m_status.Niepowodzenie(1);
  return false;
}

void TurnoverWriter::Zapisany() {
  if (m_przyjete > 0) m_status.Powodzenie(m_przyjete);
  m_przyjete = 0;
}

void TurnoverWriter::Odrzucony() {
  if (m_przyjete > 0) m_status.Niepowodzenie(m_przyjete);
  m_przyjete = 0;
}
