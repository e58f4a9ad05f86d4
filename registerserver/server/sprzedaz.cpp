// The sales import, the COM thread's side: the operation thread reads the sales and queues them; the COM
// thread writes every queued record as a line of one fiscal document in the host, then saves or cancels the
// document and answers the operation thread, which deletes the sales or keeps their copy accordingly.
#include <cstdint>

#include "framework/engine/statuscodes.h"
#include "platform/os/faultpoint.h"
#include "platform/os/sync.h"
#include "registerserver/server/comdriverkf.h"
#include "registerserver/server/saleswriters.h"

using dob::status::failedOrAborted;
using dob::status::rtcdAborted;
using dob::status::rtcdError;
using dob::status::rtcdWarning;

namespace {

constexpr int32_t kodBrakOdbioruSprzedazy = 0x1000018E;
constexpr int32_t kodDokumentUtworzony = 0x1000012D;
constexpr int32_t kodDokumentNieUtworzony = 0x40000136;
constexpr int32_t kodNieMoznaDodacDokumentu = static_cast<int32_t>(0x80000141u);

}  // namespace

bool CComDriverKF::sprawdzWymaganeSprzedazy() {
  const char* missing = nullptr;
  if (!sinkAs<DobKFDokumentFiskalny>(pointDokumentFiskalny))
    missing = "DobKFDokumentFiskalny";
  else if (!sinkAs<DobKFObrot>(pointObrot))
    missing = "DobKFObrot";
  if (missing == nullptr) return true;
  brakInterfejsu(missing, "odbioru sprzeda\xBFy");
  return false;
}

void CComDriverKF::OdbiorSprzedazy() {
  uruchomImport(&CConfigUF::CzyOdbiorSprzedazy, kodBrakOdbioruSprzedazy, &CComDriverKF::sprawdzWymaganeSprzedazy,
                [this] {
                  DocumentWriter document(*sinkAs<DobKFDokumentFiskalny>(pointDokumentFiskalny));
                  TurnoverWriter turnover(*sinkAs<DobKFObrot>(pointObrot), StatusProxy());
                  SetOperation(opOdbierzSprzedaz);
                  const OperationThreadScope operationThread(*this);
                  przekazSprzedaz(document, turnover);
                  // A hand-over whose wait failed leaves the thread to end on its own: replayed until it has.
                  ReplayUntilOperationEnds();
                });
}

void CComDriverKF::wyslijStatusKoncowy() {
  const COperationSteps& steps = Steps();
  if (steps.finalCode != 0)
    StatusProxy().KodKoniec(steps.result, steps.finalCode);
  else
    StatusProxy().Koniec(steps.result, steps.finalText);
}

void RunSalesHandOver(dob::os::Waitable& queued, dob::os::Waitable& readingEnded, dob::os::Waitable& threadEnded,
                      DWORD periodMs, SalesHandOverEvents& events, const WaitForAny& wait) {
  dob::os::Waitable* const objects[] = {&queued, &readingEnded, &threadEnded};
  for (bool more = true; more;) {
    const DWORD woken = wait(objects, periodMs);
    if (woken == WAIT_TIMEOUT) {
      events.Idle();
    } else if (woken == WAIT_OBJECT_0) {
      more = events.Record();
    } else if (woken == WAIT_OBJECT_0 + 1) {
      events.ReadingEnded();
    } else if (woken == WAIT_OBJECT_0 + 2) {
      events.ThreadEnded();
      more = false;
    } else {
      events.WaitFailed();
      more = false;
    }
    events.AfterEvent();
  }
}

// The hand-over of the queued sales records into one fiscal document of the host.
void CComDriverKF::przekazSprzedaz(DocumentWriter& document, TurnoverWriter& turnover) {
  struct Events final : SalesHandOverEvents {
    CComDriverKF& driver;
    DocumentWriter& document;
    TurnoverWriter& turnover;
    bool open = false;
    bool lineFailed = false;
    Events(CComDriverKF& d, DocumentWriter& doc, TurnoverWriter& t) : driver(d), document(doc), turnover(t) {}
    void Idle() override { driver.StatusProxy().Flush(); }
    bool Record() override { return driver.przekazObrot(document, turnover, open, lineFailed); }
    void ReadingEnded() override { driver.zakonczDokument(document, turnover, open, lineFailed); }
    void ThreadEnded() override {
      if (open) anuluj();
      driver.wyslijStatusKoncowy();
      driver.StatusProxy().Flush();
    }
    void WaitFailed() override {
      // The step must not wait for an answer that would never come.
      if (open) anuluj();
      driver.StatusProxy().KodKoniec(rtcdError, kodNieMoznaDodacDokumentu);
      driver.StepsUni().Sales().Answer(false);
      driver.StatusProxy().Flush();
    }
    void AfterEvent() override {
      driver.FlushProgress();
      driver.FlushDialog();
    }
    void anuluj() {
      document.Anuluj();
      turnover.Odrzucony();
    }
  } events(*this, document, turnover);
  RunSalesHandOver(StepsUni().SalesQueue().Event(), StepsUni().Sales().readingEnded, OperationEndSignal(),
                   replayPeriodMs, events);
}

// One queued record as a line of the document (opened before the first line). False when the host refused
// the document: the hand-over ends and the step learns that no document was created.
bool CComDriverKF::przekazObrot(DocumentWriter& document, TurnoverWriter& turnover, bool& open, bool& lineFailed) {
  CLockedJobQueueEx& queue = StepsUni().SalesQueue();
  if (!open) {
    if (!document.Otworz()) {
      StatusProxy().KodKoniec(rtcdError, kodNieMoznaDodacDokumentu);
      StepsUni().Sales().Answer(false);
      return false;
    }
    open = true;
  }
  if (queue.CopyFront(turnover.Obrot()) && !turnover.DodajObrot()) lineFailed = true;
  queue.PopFront();
  dob::os::faultPoint("driver:record-handed");
  StatusProxy().Flush();
  return true;
}

// The operation thread has read every sales record: the document is saved, or cancelled when a line failed
// or the reading did, and the step is answered.
void CComDriverKF::zakonczDokument(DocumentWriter& document, TurnoverWriter& turnover, bool& open, bool& lineFailed) {
  const unsigned char result = Steps().result;
  bool created = false;
  if (!open) {
    if (failedOrAborted(result))
      wyslijStatusKoncowy();
    else
      StatusProxy().KodKoniec(rtcdWarning, kodkoncowy::kBrakSprzedazy);
    // The host has what the read said (a host gone makes the flush throw: the operation is abandoned unheard).
    StatusProxy().Flush();
    StepsUni().Sales().heard = true;
  } else if (lineFailed || failedOrAborted(result)) {
    document.Anuluj();
    turnover.Odrzucony();
    // The sales did not reach the host: a failure, whatever the reading reported.
    StatusProxy().KodKoniec(failedOrAborted(result) ? result : static_cast<unsigned char>(rtcdError), kodDokumentNieUtworzony);
  } else {
    created = document.Zamknij(StepsUni().Sales().handOverId);
    if (!created) {
      turnover.Odrzucony();
    } else {
      turnover.Zapisany();
      dob::os::faultPoint("driver:document-saved");
      StatusProxy().KodStatusOpis(kodDokumentUtworzony);
      StatusProxy().Flush();  // the host's count holds the document's lines
      ProgressProxy().Inicjuj();
      ProgressProxy().Ostatni(StatusProxy().IlePowodzen());
    }
  }
  lineFailed = false;
  open = false;
  StepsUni().Sales().Answer(created);
}
