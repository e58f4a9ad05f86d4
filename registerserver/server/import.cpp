// The goods import, the COM thread's side: the operation thread runs the device program and queues the goods
// it read; the COM thread writes each queued record into the host's goods list as the host's mode allows,
// replaying the workers' status and progress calls in between.
#include <cstdint>

#include "framework/engine/statuscodes.h"
#include "platform/os/sync.h"
#include "registerserver/server/comdriverkf.h"
#include "registerserver/core/goods/configadapter.h"
#include "registerserver/server/importwriter.h"

using dob::status::rtcdWarning;

namespace {

constexpr int32_t kodBrakImportu = 0x1000012B;

}  // namespace

bool CComDriverKF::sprawdzWymaganeImportu() {
  const char* missing = nullptr;
  if (!sinkAs<DobUFPLUImport>(pointPLUImport))
    missing = "DobUFPLUImport";
  else if (!sinkAs<DobUFCenaImport>(pointCenaImport) &&
           CzyImportCen(CKonfiguracjaUni(*Configuration().ConfigUF()).MapaCena()))
    missing = "DobUFCenaImport";
  if (missing == nullptr) return true;
  brakInterfejsu(missing, "importu towar\xF3w");
  return false;
}

void CComDriverKF::ImportTowarow() {
  uruchomImport(&CConfigUF::CzyImportTowarow, kodBrakImportu, &CComDriverKF::sprawdzWymaganeImportu, [this] {
    CKonfiguracjaUni config(*Configuration().ConfigUF());
    ImportWriter writer(*sinkAs<DobUFPLUImport>(pointPLUImport), sinkAs<DobUFCenaImport>(pointCenaImport).get(),
                        config, config, StatusProxy());
    StepsUni().ImportQueue().filter = writer.Ustawienia();
    SetOperation(opImportujTowary);
    const OperationThreadScope operationThread(*this);
    importujZKolejki(writer, writer.Tryb());
  });
}

void CComDriverKF::importujZKolejki(ImportWriter& writer, int32_t mode) {
  m_przekazanoTowar = 0;
  bool readingEnded = false;
  while (IsOperationRunning()) {
    if (!PrzekazTowary(writer, mode, readingEnded)) dob::os::waitFor(OperationEndSignal(), replayPeriodMs);
  }
  PrzekazTowary(writer, mode, readingEnded);
  // An import that the host aborted, or that failed, keeps its own final status.
  const unsigned char result = Steps().result;
  if (m_przekazanoTowar == 0 && !dob::status::failedOrAborted(result))
    StatusProxy().KodKoniec(rtcdWarning, kodkoncowy::kBrakTowarow);
}

bool CComDriverKF::PrzekazTowary(ImportWriter& writer, int32_t mode, bool& readingEnded) {
  CLockedItemQueue& queue = StepsUni().ImportQueue();
  bool handed = false;
  for (;;) {
    handed = FlushAll() || handed;
    if (StatusProxy().Przerwij()) return false;
    if (!queue.Event().isSet()) return handed;
    m_przekazanoTowar = 1;
    handed = true;
    if (!readingEnded && !IsOperationRunning()) {
      readingEnded = true;
      StatusProxy().KodOperacja(kodop::kZapisywanieTowarow);
      StatusProxy().KodStatus(0);
      ProgressProxy().Inicjuj();
      ProgressProxy().Ostatni(static_cast<int32_t>(queue.Count()));
    }
    if (queue.CopyFront(writer.Towar())) writer.ImportujTowar(mode);
    if (readingEnded) ProgressProxy().Rosnij(1);
    queue.PopFront();
  }
}
