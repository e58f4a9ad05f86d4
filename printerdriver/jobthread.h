// The job thread of the fiscal-printer driver (CWatekZadanDF): it runs the jobs the dispatcher queues, one at a
// time and in order. For every job it starts a new data file in the device configuration's data folder, runs the
// job's steps (the document's header and positions, the goods to check, the report or special function), lets
// the device program do the work and read its report, tells the host whether the document was registered,
// writes the configuration back and ends the job with its final status.
//
// The job's proxies are registered with the status pump for the whole job, so the host sees the job's progress
// and its abort request reaches the job. Whatever way a job ends, even by an exception, its proxies are
// withdrawn, it gets a final status and it is deleted, so that the pump and the driver's release never wait
// for it in vain.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/engine/statuscodes.h"
#include "framework/printjobs/jobs.h"
#include "framework/printjobs/jobthread.h"
#include "framework/printjobs/statuspump.h"
#include "printerdriver/document.h"
#include "printerdriver/receiptstatus.h"
#include "printerdriver/transmisjadf.h"
#include "registerserver/core/goods/configadapter.h"
#include "registerserver/core/towaruni.h"

namespace printerdriver {

// Request codes.
enum KodZlecenia : int32_t {
  kodSprawdzenieTowarow = 0x108,
  kodWydrukFiskalny = 0x208,
  kodRaportFiskalny = 0x210,
  kodTestPolaczenia = 0x401,
  kodFunkcjaSpecjalna = 0x402,
};

using CZadanieDokumentu = CZadanieDokumentuDF<CDokumentDF>;
using CZadanieSprawdzenia = CZadanieSprawdzeniaDF<CTowarUni>;

class CWatekZadanDF final : public CWatekKolejkiZadanDF {
 public:
  explicit CWatekZadanDF(CWatekStatusuDF& pump);
  ~CWatekZadanDF() override;

  bool OnStart() override;
  bool OnEnd() override;
  bool DoWork() override;

 private:
  void WykonajZadanie();
  bool RozpocznijZadanie();
  bool KonfiguracjaPodlaczona();
  bool PrzejmijPlikUstawien();
  void KrokZadania();
  void ZakonczZadanie();
  void PoliczPozycje();
  void PowiedzORejestracji(bool raise);
  // An exception ended the job's steps: the job is closed all the same.
  void ZamknijPoBledzie(const std::string& text, int32_t code);
  void ZwolnijZadanie();

  void SprawdzenieTowarow(CZadanieSprawdzenia& job);
  void WydrukFiskalny(CZadanieDokumentu& job);
  void RaportFiskalny();
  void TestPolaczenia();
  void FunkcjaSpecjalna();
  bool CzyPrzerwij();
  void PrzeczytajPrzerwanie();

  CWatekStatusuDF& pump_;
  std::unique_ptr<CZadanieDF> current_;
  std::optional<CStatusParagonuDF> receiptStatus_;  // a fiscal print's exchange reports through it
  std::unique_ptr<CTransmisjaDF> exchange_;
  bool registeredWithPump_ = false;
  bool registrationReported_ = false;

  unsigned char resultType_ = 0;
  int32_t resultCode_ = 0;
  std::string resultText_;
  int32_t nr_ = 0;
  bool registered_ = false;
  bool outcomeKnown_ = true;  // false: the printer could not tell whether it registered the document
  int32_t written_ = 0;  // the document's positions written into the data file

  friend class CKonsumentDokumentu;
  friend class CKonsumentTowarow;
};

}  // namespace printerdriver
