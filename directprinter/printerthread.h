// The printer thread of the direct printer (CWatekDrukarkiDF, for the THERMAL family CWatekThermal): the only
// thread that talks to the printer. It owns the printer object for as long as it runs and takes the jobs that
// the dispatch thread queues, one at a time and in order. For each job it makes the job's status proxy, progress
// proxy and configuration the thread's current ones (and registers the proxies with the status pump), opens the
// port, runs the job's steps, closes the port and ends the job with its final status.
//
// The items of a document and the goods of a goods check are taken from the job's item queues while the
// dispatch thread may still be filling them (the goods); the positions of one receipt, and again its packages,
// must be printed within the budget the printer sets when the receipt starts.
//
// Whatever way a job ends (an exception included), the host is told whether the document was registered (unless the
// printer could not be asked what became of its receipt's end: then it hears why, and no answer), the job gets its
// final status, its proxies are withdrawn from the pump and it is deleted: neither the pump nor the
// driver's release ever waits for it in vain.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "directprinter/context.h"
#include "directprinter/document.h"
#include "directprinter/goods.h"
#include "directprinter/thermalprinter.h"
#include "framework/printjobs/jobs.h"
#include "framework/printjobs/jobthread.h"
#include "framework/printjobs/statuspump.h"
#include "platform/os/devicelock.h"

namespace directprinter {

// The task types of the direct printer's tasks and jobs.
enum TypZadania : int32_t {
  kFunkcjaSpecjalna = 1,
  kDokumentFiskalny = 2,
  kRaportFiskalny = 3,
  kTestPolaczenia = 4,
  kSprawdzenieTowarow = 5,
};

using CZadanieDokumentu = CZadanieDokumentuDF<CDokumentThermal>;
using CZadanieSprawdzenia = CZadanieSprawdzeniaDF<CRekordTowaruDF>;

// Status codes the thread ends jobs with (kind << 28 | n, text 5000 + n).
inline constexpr int32_t kKodPolaczenieOK = 50;
inline constexpr int32_t kKodBrakPolaczenia = static_cast<int32_t>(0x80000033u);
inline constexpr int32_t kKodZmianaTrybu = static_cast<int32_t>(0x80000017u);
inline constexpr int32_t kKodNiezaimplementowana = static_cast<int32_t>(0x80000008u);
inline constexpr int32_t kKodBladPortu = static_cast<int32_t>(0x8000001Eu);

// Called on the printer thread with each new printer object after its initPrinter (tests give its port a line
// opener or a clock here).
using PrzygotowanieDrukarki = std::function<void(CThermalPrinter&)>;

class CWatekDrukarkiDF : public CWatekKolejkiZadanDF {
 public:
  CWatekDrukarkiDF(CWatekStatusuDF& pump, PrzygotowanieDrukarki prepare = {});
  // Jobs still queued are deleted unrun (the thread has ended).
  ~CWatekDrukarkiDF() override;

  bool OnStart() override;
  bool OnEnd() override;
  bool DoWork() override;

 protected:
  // The printer's codes of the eighteen Polish letters (CTablicaZnakow's order).
  virtual std::array<uint8_t, CTablicaZnakow::kLetters> tablicaZnakow() = 0;
  // The job's special function (its number in nr()); the base has none: result 128, 0x80000008.
  virtual void krokFunkcjaSpecjalna();

  CThermalPrinter& drukarka() { return *printer_; }
  CUfStatusBase& status();
  int32_t nr() const { return nr_; }
  // Identify the printer, then prepare its mode; false (the end status sent) when either fails.
  bool krokPrzygotuj();

 private:
  class CKrokiPozycji;
  class CKrokiOpakowan;
  class CKrokiTowarow;

  void executePrinterTask();
  void runSteps();
  void finishPrinterTask();
  void onJobException();
  bool krokPolacz();
  bool krokIdentyfikacja();
  bool krokTryb();
  void krokDokument(CZadanieDokumentu& job);
  void krokTest();
  bool przerwij();
  bool przerwaneLubBlad() const;

  CWatekStatusuDF& pump_;
  PrzygotowanieDrukarki prepare_;
  std::unique_ptr<CZadanieDF> current_;
  CTablicaZnakow table_;
  std::unique_ptr<CThermalPrinter> printer_;
  CPrinterJobResult result_;
  dob::os::DeviceLock portLock_;
  int32_t nr_ = 0;
  bool comJoined_ = false;
  bool registeredWithPump_ = false;
  // The lines of the job's receipt the printer printed, counted once the receipt's outcome is known.
  int32_t printedItems_ = 0;
  // The job's document reached the printer's preparation (the port taken, the printer identified): only then is
  // the host told whether it was registered. A job refused before (the device busy, the port not opened) says why
  // it was refused, and nothing of a document an earlier job may have registered.
  bool documentReached_ = false;
  // Another host holds the printer's port: the job was refused before anything, and hands nothing back to the host's
  // configuration (what it read is what the host holds; the job that holds the printer hands back its own).
  bool refused_ = false;
};

class CWatekThermal final : public CWatekDrukarkiDF {
 public:
  using CWatekDrukarkiDF::CWatekDrukarkiDF;
  ~CWatekThermal() override;

 protected:
  std::array<uint8_t, CTablicaZnakow::kLetters> tablicaZnakow() override { return CTablicaZnakow::kMazovia; }
  void krokFunkcjaSpecjalna() override;
};

}  // namespace directprinter
