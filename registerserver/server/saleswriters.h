// The host-facing side of a sales import (COM thread): the fiscal document that the sales go into, and one
// turnover line per sales record.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "framework/engine/ufstatus.h"
#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"
#include "platform/os/sync.h"
#include "registerserver/core/towaruni.h"

// What the COM thread does at each event of the sales hand-over.
class SalesHandOverEvents {
 public:
  virtual ~SalesHandOverEvents() = default;
  virtual void Idle() = 0;            // a period passed without an event
  virtual bool Record() = 0;          // a record was queued; false ends the hand-over
  virtual void ReadingEnded() = 0;    // the operation thread has read every record
  virtual void ThreadEnded() = 0;     // the operation thread ended; ends the hand-over
  virtual void WaitFailed() = 0;      // the wait itself failed; ends the hand-over
  virtual void AfterEvent() = 0;      // after each of the above
};

using WaitForAny = std::function<DWORD(std::span<dob::os::Waitable* const>, DWORD)>;

// Waits for the first of: a queued record, the end of the reading, the end of the thread (records first, so the
// document holds every record before it is closed), and hands each to `events`, until the hand-over ends.
void RunSalesHandOver(dob::os::Waitable& queued, dob::os::Waitable& readingEnded, dob::os::Waitable& threadEnded,
                      DWORD periodMs, SalesHandOverEvents& events,
                      const WaitForAny& wait = [](std::span<dob::os::Waitable* const> objects, DWORD timeoutMs) {
                        return dob::os::waitForAny(objects, timeoutMs);
                      });

class DocumentWriter {
 public:
  explicit DocumentWriter(DobKFDokumentFiskalny& host) : m_host(&host) {}
  // Starts a new document; false when the host refuses.
  bool Otworz();
  // Lets the host compute the totals from the lines and saves the document; false when the host refuses
  // (the document is then left as the host left it). A hand-over id (not empty) goes first as the document's
  // comment, "Odbiór sprzedaży nr <id>": the same sales handed over again after an interruption carry the same
  // comment, by which a host can see that it stored them already. A host that does not take the comment gets
  // the document without it.
  bool Zamknij(const std::string& handOverId = {});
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
  // The document's lines are stored with it: the lines the host took count as successes once the document is saved
  // (Zapisany), as failures when it is not (Odrzucony), so that the counts tell what the host holds.
  void Zapisany();
  void Odrzucony();

 private:
  dob::com::ComPtr<DobKFObrot> m_host;
  CUfStatusBase& m_status;
  CObrotTowaru m_obrot;
  int32_t m_przyjete = 0;  // lines the host took into the open document
};
