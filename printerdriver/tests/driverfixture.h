// A host in the test process for the driver object: GoogleMock doubles of the host's link, status, progress,
// configuration, document and goods export, wired to answer as a host would and to record what the driver did,
// whatever thread it calls them on. The driver object is made in this process; its device program is the fake
// program of this folder (model "Drukarka testowa|Test") or the real device program with the test plug-in
// (model "Drukarka TEST|Uni"), both installed from descriptor files in a private registry.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/mocks/DobDFLinkDrukujFiskDok.h"
#include "interfaces/mocks/DobDFLinkTowarySprawdz.h"
#include "interfaces/mocks/DobDokVAT.h"
#include "interfaces/mocks/DobDokument.h"
#include "interfaces/mocks/DobDokument2.h"
#include "interfaces/mocks/DobPersonel.h"
#include "interfaces/mocks/DobPozycje.h"
#include "interfaces/mocks/DobUFKonfiguracja.h"
#include "interfaces/mocks/DobUFLink.h"
#include "interfaces/mocks/DobUFPLUExport.h"
#include "interfaces/mocks/DobUFPasekPostepu.h"
#include "interfaces/mocks/DobUFStatus.h"
#include "platform/com/comptr.h"
#include "platform/os/clock.h"
#include "printerdriver/comdriverdf.h"

namespace pdtest {

using ::testing::NiceMock;

// The test program's private folder (registry, descriptors, data), made once and removed at its end.
const std::filesystem::path& privateFolder();

// The host's status window: every call as a line, in order.
class StatusHost {
 public:
  StatusHost();
  NiceMock<dob::mocks::MockDobUFStatus> sink;
  std::vector<std::string> lines();
  // The final status line ("Koniec(128,)", "KodKoniec(0,50)"); empty before it came.
  std::string final();
  int finals();
  bool has(const std::string& line);
  // The sum of the counts a counter call ("Powodzenie") delivered.
  int sum(const std::string& call);
  std::atomic<bool> abort{false};
  std::atomic<int> abortPolls{0};

 private:
  void add(std::string line);
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct Position {
  int32_t id = 1;
  TYP_TOWARU typ = 1;
  std::string nazwa = "Chleb";
  std::string jm = "szt.";
  int32_t vat = 100;
  int64_t ilosc = 10000;
  int64_t cenaNetto = 0, cenaBrutto = 0, wartoscNetto = 0, wartoscBrutto = 0;
  int64_t cenaNetto0 = 0, cenaBrutto0 = 0, wartoscNetto0 = 0, wartoscBrutto0 = 0;
  bool rabatProc = false, rabatOdCeny = false;
  int64_t rabatWart = 0, rabatProcent = 0;
};

// The host's sales document with its positions.
class DocumentHost {
 public:
  DocumentHost();
  NiceMock<dob::mocks::MockDobDokument> document;
  NiceMock<dob::mocks::MockDobDokument2> document2;
  NiceMock<dob::mocks::MockDobPozycje> positions;
  NiceMock<dob::mocks::MockDobPersonel> personnel;
  NiceMock<dob::mocks::MockDobDokVAT> vatRows;
  std::vector<Position> list;
  unsigned char typ = 21;
  std::string numer = "PA 1/2024";
  int64_t netto = 81300, vat = 18700, brutto = 100000, doZaplaty = 100000, zaplacono = 100000;
  int64_t gotowka = 100000, karta = 0, opakowaniaWydane = 5000, opakowaniaZwrocone = 0;
  DATE termin = 45306, wystawienie = 45292, sprzedaz = 45292;  // 2024-01-15, 2024-01-01
  std::string miejsce = "\xA3\xF3" "d\x9F", imie = "Anna", nazwisko = "Nowak", komentarz = "Jan";
  // The value ZarejestrowanoFiskalnie received (-100 when it was not called) and how often it was called.
  std::atomic<int> registered{-100};
  std::atomic<int> registrations{0};
  bool offerDocument2 = true;
  // Called on the reading thread before each position is read (with its id).
  std::function<void(int32_t)> beforeReading;

 private:
  size_t cursor_ = 0;
};

// The host's goods list, by name, with one cursor over all records; each record's kind from `kinds` (goods, 1,
// for a record it does not reach).
class GoodsHost {
 public:
  GoodsHost();
  NiceMock<dob::mocks::MockDobUFPLUExport> goods;
  std::vector<std::string> names;
  std::vector<unsigned char> kinds;

 private:
  size_t cursor_ = 0;
};

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the driver object with short waits.
  void create(printerdriver::CzasyDyspozytora times = shortTimes());
  // Releases the driver (waits for every queued request and job).
  void release();
  static printerdriver::CzasyDyspozytora shortTimes() { return {300000000, 5, 5}; }

  // Uses the real device program with the test plug-in instead of the fake program.
  void useRealProgram();
  // The data folder of the device configuration (<data>/7) and its files.
  std::filesystem::path deviceFolder() const;
  std::string deviceFile(const std::string& name) const;
  void writeDeviceFile(const std::string& name, const std::string& bytes) const;
  // The operations the fake program ran, in order (the operacja of each data file).
  std::vector<std::string> runs() const;
  // The device's record each run of the fake program found in prog_kom.cfg (its lines joined by ';'), in order;
  // "(none)" for a run that found no file.
  std::vector<std::string> records() const;
  // The host's settings array (the driver reads it and writes it back from its threads).
  void setSettings(std::vector<uint8_t> bytes);
  std::vector<uint8_t> settings();

  HRESULT test() { return funSpec_->TestujPolaczenie(&link_); }
  HRESULT print() { return sales_->DrukujFiskalnieDokument(&printLink_); }
  HRESULT report() { return reports_->RaportFiskalny(&link_); }
  HRESULT special(int32_t nr) { return funSpec_->FunkcjaSpecjalna(&link_, nr); }
  HRESULT checkGoods() { return goodsDriver_->TowarySprawdz(&goodsLink_); }

  // Every host double holds no reference of the driver any more.
  void expectAllReleased();
  // A reading hook that holds the dispatcher before the position `id` until the job has written one position
  // (the pump has handed its count to the host): the job is then running while the document is still read.
  std::function<void(int32_t)> untilTheJobWroteOnePositionBeforeReading(int32_t id);

  dob::os::ShortSleepClock clock_{0.01};
  std::unique_ptr<dob::os::ScopedClock> scopedClock_;
  std::filesystem::path folder_;
  std::string model_ = "Drukarka testowa|Test";
  // The device's VAT map: device position and the host's VAT id.
  std::vector<std::pair<int32_t, int32_t>> vatMap_ = {{0, 100}, {1, 1}};
  int32_t headerFlags_ = 0;
  std::mutex settingsMutex_;
  std::vector<uint8_t> settings_;  // under settingsMutex_ once the driver exists

  StatusHost status_;
  NiceMock<dob::mocks::MockDobUFPasekPostepu> progress_;
  std::atomic<int> grown_{0};  // the sum of the progress's Rosnij calls (one per position the job wrote)
  NiceMock<dob::mocks::MockDobUFKonfiguracja> configuration_;
  NiceMock<dob::mocks::MockDobUFLink> link_;
  NiceMock<dob::mocks::MockDobDFLinkDrukujFiskDok> printLink_;
  NiceMock<dob::mocks::MockDobDFLinkTowarySprawdz> goodsLink_;
  DocumentHost document_;
  GoodsHost goods_;
  std::atomic<int> configurationWrites_{0};  // the host stores what the driver writes back

  dob::com::ComPtr<DobDFDrvFunSpec> funSpec_;
  dob::com::ComPtr<DobDFDrvSprzedaz> sales_;
  dob::com::ComPtr<DobDFDrvRaport> reports_;
  dob::com::ComPtr<DobDFDrvPLU> goodsDriver_;
  printerdriver::CComDriverDF* object_ = nullptr;

 private:
  void wireConfiguration();
  void wireLinks();
  void wireProgress();
};

// The 40-byte settings header followed by the device program's record.
std::vector<uint8_t> settingsWith(const std::string& record);

}  // namespace pdtest
