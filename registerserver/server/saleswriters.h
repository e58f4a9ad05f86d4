// The host-facing side of a sales import (COM thread): the fiscal document that the sales go into, and one
// turnover line per sales record.
#pragma once

#include "framework/engine/ufstatus.h"
#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"
#include "registerserver/core/towaruni.h"

class DocumentWriter {
 public:
  explicit DocumentWriter(DobKFDokumentFiskalny& host) : m_host(&host) {}
  // Starts a new document; false when the host refuses.
  bool Otworz();
  // Lets the host compute the totals from the lines and saves the document; false when the host refuses
  // (the document is then left as the host left it).
  bool Zamknij();
  void Anuluj();

 private:
  dob::com::ComPtr<DobKFDokumentFiskalny> m_host;
};

class TurnoverWriter {
 public:
  TurnoverWriter(DobKFObrot& host, CUfStatusBase& status) : m_host(&host), m_status(status) {}

  // The record the next DodajObrot writes (overwritten for each record).
  CObrotTowaru& Obrot() { return m_obrot; }
  // Writes the record as one line of the open document; a line the host does not save is counted as a
  // failure. Returnable packaging with a zero quantity writes no line. False when the host refused the line.
  bool DodajObrot();

 private:
  dob::com::ComPtr<DobKFObrot> m_host;
  CUfStatusBase& m_status;
  CObrotTowaru m_obrot;
};
