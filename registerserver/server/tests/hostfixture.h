// A host in the test process that drives a spawned server through the interfaces: the server program is
// registered and the driver is created by its CLSID through the registry (the cash-register server unless the
// test names another), the host's objects (GoogleMock doubles) are advised on its connection points,
// and each operation runs against the device program with the test plug-in (model "devbase TEST"), whose
// behaviour the test sets through the device's settings record (progKomCfg_).
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "framework/config/tests/hosttables.h"
#include "interfaces/mocks/DobKFDokumentFiskalny.h"
#include "interfaces/mocks/DobKFObrot.h"
#include "interfaces/mocks/DobUFCenaExport.h"
#include "interfaces/mocks/DobUFCenaImport.h"
#include "interfaces/mocks/DobUFDialog.h"
#include "interfaces/mocks/DobUFDzialGrupa.h"
#include "interfaces/mocks/DobUFKonfiguracja.h"
#include "interfaces/mocks/DobUFPLUExport.h"
#include "interfaces/mocks/DobUFPLUImport2.h"
#include "interfaces/mocks/DobUFPasekPostepu.h"
#include "interfaces/mocks/DobUFStatus.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/remote/connection.h"
#include "platform/com/remote/localserver.h"
#include "registerserver/server/tests/processfixture.h"

namespace dob::com::remote {
void registerIDobUFMarshallers();
}

namespace regservertest {

using dob::com::ComPtr;
using ::testing::_;
using ::testing::NiceMock;

// Builds a one-dimensional VT_UI1 SAFEARRAY with lower bound 0 and one element per byte, and
// returns it inside a VARIANT of type VT_ARRAY | VT_UI1. The VARIANT owns the array, so handing it
// out through get_Konfiguracja passes the array to the caller.
inline VARIANT bytesVariant(const std::vector<uint8_t>& bytes) {
  SAFEARRAYBOUND bound{static_cast<ULONG>(bytes.size()), 0};
  SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
  // A zero-length array need not have storage behind pvData. memcpy with a null pointer is
  // undefined even for size 0, so the copy is skipped for empty input.
  if (!bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_ARRAY | VT_UI1;
  value.parray = array;
  return value;
}

// The settings record the host keeps for the configuration: the 40-byte header (goods and packaging
// identified by PLU code) followed by the device program's own record, prog_kom.cfg.
inline std::vector<uint8_t> settings(const std::string& progKomCfg) {
  // The header is 40 zero bytes. With progKomCfg "connection=1\n" (13 bytes) the result is 53
  // bytes and the tail length field holds 13.
  std::vector<uint8_t> bytes(40, 0);
  const uint32_t size = 40;
  const auto tail = static_cast<uint32_t>(progKomCfg.size());
  // Both lengths are copied in the machine's own byte order: bytes 0–3 hold the header size and
  // bytes 4–7 the length of the appended record.
  std::memcpy(bytes.data(), &size, 4);
  std::memcpy(bytes.data() + 4, &tail, 4);
  // These two flag bytes are the header's only other non-zero bytes (the goods and packaging PLU
  // settings described above).
  bytes[16] = 1;
  bytes[17] = 1;
  bytes.insert(bytes.end(), progKomCfg.begin(), progKomCfg.end());
  return bytes;
}

// Each mock answer returns a fresh BSTR through an out-parameter. Under COM rules, freeing it is
// the receiving caller's job.
inline BSTR text(const std::string& cp1250) { return dob::com::bstrFromCp1250(cp1250); }


// The host's goods of kind Towar (other kinds are empty), answered field by field for the current record.
struct HostGoods {
  // Only id, PLU code and name vary per record. Every other field the host reports is fixed or
  // derived from these in wire.
  struct Record {
    int32_t id;
    std::string plu;
    std::string name;
  };
  std::vector<Record> records;
  // Index of the record the getters answer for. PierwszyTowar resets it to 0 and NastepnyTowar
  // advances it; getters use records.at(current), which throws std::out_of_range past the end.
  size_t current = 0;

  // The lambdas capture this and read records at call time. A test can therefore fill records
  // after SetUp has wired the mock, as long as it does so before the export runs.
  void wire(NiceMock<dob::mocks::MockDobUFPLUExport>& host) {
    ON_CALL(host, PierwszyTowar()).WillByDefault([this] { current = 0; return S_OK; });
    ON_CALL(host, NastepnyTowar()).WillByDefault([this] { ++current; return S_OK; });
    // With an empty records list, the end is reported right after PierwszyTowar. That is the path
    // behind the "no goods" warning test.
    ON_CALL(host, get_CzyOstatniTowar(_)).WillByDefault([this](VARIANT_BOOL* end) {
      *end = current >= records.size() ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
    ON_CALL(host, get_IloscTowarow(_)).WillByDefault([this](int32_t* n) {
      *n = static_cast<int32_t>(records.size());
      return S_OK;
    });
    // Services, packaging and sets always report they are at their end, so only records of kind
    // Towar are ever walked.
    const auto empty = [](VARIANT_BOOL* end) { *end = VARIANT_TRUE; return S_OK; };
    ON_CALL(host, get_CzyOstatniaUsluga(_)).WillByDefault(empty);
    ON_CALL(host, get_CzyOstatneOpakowanie(_)).WillByDefault(empty);
    ON_CALL(host, get_CzyOstatniKomplet(_)).WillByDefault(empty);
    ON_CALL(host, get_Id(_)).WillByDefault([this](int32_t* id) { *id = records.at(current).id; return S_OK; });
    ON_CALL(host, get_Typ(_)).WillByDefault([](unsigned char* kind) { *kind = 1; return S_OK; });
    ON_CALL(host, get_KodPLU(_)).WillByDefault([this](BSTR* out) { *out = text(records.at(current).plu); return S_OK; });
    ON_CALL(host, get_Nazwa(_)).WillByDefault([this](BSTR* out) { *out = text(records.at(current).name); return S_OK; });
    // Derived from the PLU code: a record with plu "11" reports Kod "S11".
    ON_CALL(host, get_Kod(_)).WillByDefault([this](BSTR* out) { *out = text("S" + records.at(current).plu); return S_OK; });
    ON_CALL(host, get_KodPask(_)).WillByDefault([this](BSTR* out) {
      // The barcode is picked by id % 4, so id 1 gets the second code and id 4 the first.
      static const char* const codes[] = {"5901234123419", "5901234123426", "5901234123433", "5901234123440"};
      *out = text(codes[records.at(current).id % 4]);
      return S_OK;
    });
    // Expiry date, VAT id 0 and unit "szt." are the same for every record. VAT id 0 and "szt."
    // also appear in the single rows of the VAT and unit maps that wireConfiguration supplies.
    ON_CALL(host, get_DataWaznosci(_)).WillByDefault([](DATE* date) { *date = 46000.0; return S_OK; });
    ON_CALL(host, get_VAT(_)).WillByDefault([](int32_t* vat) { *vat = 0; return S_OK; });
    ON_CALL(host, get_JM(_)).WillByDefault([](BSTR* out) { *out = text("szt."); return S_OK; });
  }
};

// The host's goods list as a goods import sees it: the PLU codes it already has, and every record the driver
// saved (added or updated) with the fields it put.
struct HostImport {
  struct Record {
    // True when the record was started by DodajNowy, false when it was started by Edytuj.
    bool added = false;
    std::string plu, name, deviceId, unit;
    // Stays -1 when the driver never called put_VAT for this record.
    int32_t vat = -1;
    std::vector<int32_t> groups;
    // The price id is whatever Wczytaj loaded last, and the gross is the raw CURRENCY value in
    // ten-thousandths. For example, Wczytaj(10) followed by 1.23 gives (10, 12300).
    std::vector<std::pair<int32_t, int64_t>> prices;  // host price id, gross
    std::vector<bool> purchaseFromPrice;
    std::vector<std::string> extraCodes;
  };
  // The mode the driver reads through get_Tryb; tests change it before the import runs.
  TRYB_IMPORT_PLU mode = trybImportDodajUaktualnij;
  // PLU codes that WczytajKodPLU reports as already known to the host.
  std::set<std::string> existing;
  // Price ids that Wczytaj accepts. 10 matches the host price id in priceMap_'s default row.
  std::set<int32_t> knownPrices{10, 20};
  std::vector<Record> saved;
  int cancelled = 0;
  // The record being built between DodajNowy/Edytuj and Zapisz. Zapisz appends a copy of it to
  // saved, while Anuluj only counts the cancellation.
  Record pending;
  // The last id passed to Wczytaj, kept even when the load was refused. A later put_Brutto is
  // tagged with that id.
  int32_t loadedPrice = -1;

  void wire(NiceMock<dob::mocks::MockDobUFPLUImport2>& goods, NiceMock<dob::mocks::MockDobUFCenaImport>& prices) {
    ON_CALL(goods, get_Tryb(_)).WillByDefault([this](TRYB_IMPORT_PLU* out) { *out = mode; return S_OK; });
    ON_CALL(goods, get_Wszystkie(_)).WillByDefault([](VARIANT_BOOL* out) { *out = VARIANT_TRUE; return S_OK; });
    ON_CALL(goods, get_TypZakres(_)).WillByDefault([](TYP_TOWARU* out) { *out = 0xFF; return S_OK; });
    ON_CALL(goods, WczytajKodPLU(_, _, _)).WillByDefault([this](BSTR code, TYP_TOWARU, VARIANT_BOOL* found) {
      *found = existing.count(dob::com::cp1250FromBstr(code)) ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
    // Clears pending so that fields put for the previous record cannot carry over into the next
    // one.
    const auto start = [this](bool added) {
      pending = Record{};
      pending.added = added;
    };
    ON_CALL(goods, DodajNowy(_, _)).WillByDefault([start](TYP_TOWARU, VARIANT_BOOL* ok) {
      start(true);
      *ok = VARIANT_TRUE;
      return S_OK;
    });
    ON_CALL(goods, Edytuj(_)).WillByDefault([start](VARIANT_BOOL* ok) {
      start(false);
      *ok = VARIANT_TRUE;
      return S_OK;
    });
    ON_CALL(goods, Zapisz(_)).WillByDefault([this](VARIANT_BOOL* ok) {
      saved.push_back(pending);
      *ok = VARIANT_TRUE;
      return S_OK;
    });
    ON_CALL(goods, Anuluj(_)).WillByDefault([this](VARIANT_BOOL* ok) {
      ++cancelled;
      *ok = VARIANT_TRUE;
      return S_OK;
    });
    // Makes a setter action through a pointer-to-member that captures record by reference.
    // textInto(&Record::plu, pending) writes each incoming code into pending.plu, whatever record
    // pending holds at that moment.
    const auto textInto = [](std::string Record::*field, Record& record) {
      return [field, &record](BSTR value) {
        record.*field = dob::com::cp1250FromBstr(value);
        return S_OK;
      };
    };
    ON_CALL(goods, put_KodPLU(_)).WillByDefault(textInto(&Record::plu, pending));
    ON_CALL(goods, put_Nazwa(_)).WillByDefault(textInto(&Record::name, pending));
    ON_CALL(goods, put_TowarUF(_)).WillByDefault(textInto(&Record::deviceId, pending));
    ON_CALL(goods, put_JM(_)).WillByDefault(textInto(&Record::unit, pending));
    ON_CALL(goods, put_VAT(_, _)).WillByDefault([this](int32_t vat, VARIANT_BOOL* ok) {
      pending.vat = vat;
      *ok = VARIANT_TRUE;
      return S_OK;
    });
    ON_CALL(goods, DodajDoDzialu(_, _)).WillByDefault([this](int32_t group, VARIANT_BOOL* ok) {
      pending.groups.push_back(group);
      *ok = VARIANT_TRUE;
      return S_OK;
    });
    ON_CALL(goods, put_DodajKodKresk(_)).WillByDefault([this](BSTR code) {
      pending.extraCodes.push_back(dob::com::cp1250FromBstr(code));
      return S_OK;
    });
    // Remembers the id before answering, so prices put after a refused load are still attributed
    // to the id that was asked for.
    ON_CALL(prices, Wczytaj(_, _)).WillByDefault([this](int32_t id, VARIANT_BOOL* ok) {
      loadedPrice = id;
      *ok = knownPrices.count(id) ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
    ON_CALL(prices, Edytuj(_)).WillByDefault([](VARIANT_BOOL* ok) { *ok = VARIANT_TRUE; return S_OK; });
    // One entry per call, in call order, alongside the prices vector.
    ON_CALL(prices, put_ObliczCeneZakupu(_)).WillByDefault([this](VARIANT_BOOL value) {
      pending.purchaseFromPrice.push_back(value != VARIANT_FALSE);
      return S_OK;
    });
    ON_CALL(prices, put_Brutto(_)).WillByDefault([this](CURRENCY gross) {
      pending.prices.emplace_back(loadedPrice, gross.int64);
      return S_OK;
    });
    ON_CALL(prices, Zapisz(_)).WillByDefault([](VARIANT_BOOL* ok) { *ok = VARIANT_TRUE; return S_OK; });
  }
};

// The host's fiscal documents as a sales import sees them: what happened to the document and every line.
struct HostSales {
  // One turnover line as the driver filled it: code, kind, gross and quantity as raw CURRENCY
  // values, and whether Zapisz accepted it.
  struct Line {
    std::string code;
    int kind = 0;
    int64_t gross = 0, quantity = 0;
    bool saved = false;
  };
  bool openDocument = true;
  bool saveDocument = true;
  // Compared with the line count at Zapisz time. With refusedLine 2, the second line's Zapisz
  // answers false and only that line is marked unsaved.
  size_t refusedLine = 0;  // 1-based; 0: every line is saved
  // Every document-level call in order, which lets a test check for example open, totals, save.
  std::vector<std::string> events;  // "open", "totals", "save", "cancel"
  std::vector<Line> lines;

  void wire(NiceMock<dob::mocks::MockDobKFDokumentFiskalny>& document, NiceMock<dob::mocks::MockDobKFObrot>& turnover) {
    // Builds a logging action that answers from *result at call time. Tests can therefore flip
    // openDocument or saveDocument after wiring.
    const auto answer = [this](const char* event, const bool* result) {
      return [this, event, result](VARIANT_BOOL* ok) {
        events.push_back(event);
        *ok = *result ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      };
    };
    // Static, so the pointer captured for Anuluj stays valid for the fixture's whole life.
    // Cancelling always succeeds.
    static const bool yes = true;
    ON_CALL(document, DodajNowy(_)).WillByDefault(answer("open", &openDocument));
    ON_CALL(document, Zapisz(_)).WillByDefault(answer("save", &saveDocument));
    ON_CALL(document, Anuluj(_)).WillByDefault(answer("cancel", &yes));
    ON_CALL(document, put_ObliczNettoVatBrutto(_)).WillByDefault([this](VARIANT_BOOL) {
      events.push_back("totals");
      return S_OK;
    });
    // Each DodajNowy opens a new line. put_Brutto, put_Ilosc and Zapisz then write to
    // lines.back(), the line opened last.
    ON_CALL(turnover, DodajNowy(_, _, _)).WillByDefault([this](BSTR code, TYP_TOWARU kind, VARIANT_BOOL* ok) {
      lines.push_back({dob::com::cp1250FromBstr(code), kind});
      *ok = VARIANT_TRUE;
      return S_OK;
    });
    ON_CALL(turnover, put_Brutto(_)).WillByDefault([this](CURRENCY value) {
      lines.back().gross = value.int64;
      return S_OK;
    });
    ON_CALL(turnover, put_Ilosc(_)).WillByDefault([this](CURRENCY value) {
      lines.back().quantity = value.int64;
      return S_OK;
    });
    ON_CALL(turnover, Zapisz(_)).WillByDefault([this](VARIANT_BOOL* ok) {
      lines.back().saved = lines.size() != refusedLine;
      *ok = lines.back().saved ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
  }
};

// Holds every host-side double, the collected outcome of each operation and the driver. SetUp
// wires the doubles, each test creates and advises, and TearDown waits until the server has let go
// of the host's objects.
class HostTest : public ::testing::Test {
 protected:
#if defined(DOB_REGISTERSERVER)
  // Only built where DOB_REGISTERSERVER is defined. Other servers pass their program and driver
  // class through the two-argument constructor.
  HostTest() : HostTest(DOB_REGISTERSERVER, CLSID_VidUZ) {}
#endif
  // The server program and the class of its driver object.
  HostTest(std::string serverProgram, const CLSID& driverClass)
      : serverProgram_(std::move(serverProgram)), driverClass_(driverClass) {}

  // The order matters: remote marshalling and local-server activation are installed before COM
  // starts, and registration must exit with 0 before any object is created. The host thread id is
  // recorded before any callback can arrive.
  void SetUp() override {
    privateFolder();
    dob::com::remote::registerIDobUFMarshallers();
    dob::com::remote::installLocalServerActivation();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_EQ(runProgram(serverProgram_, {"-RegServer"}), 0);
    // A data folder of each test's own.
    dataFolder_ = privateFolder() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dataFolder_);
    hostThread_ = std::this_thread::get_id();
    wireConfiguration();
    wireStatus();
  }
  // Our references to the driver go first. Only then does the server end and release the host's
  // sinks, and their counts can be checked only after serveUntilReleased.
  void TearDown() override {
    container_.reset();
    driver_.reset();
    serveUntilReleased();
    CoUninitialize();
    EXPECT_EQ(configuration_.refCount(), 0u);
    EXPECT_EQ(status_.refCount(), 0u);
    EXPECT_EQ(goodsHost_.refCount(), 0u);
    EXPECT_EQ(prices_.refCount(), 0u);
    EXPECT_EQ(importHost_.refCount(), 0u);
    EXPECT_EQ(importPrices_.refCount(), 0u);
    EXPECT_EQ(document_.refCount(), 0u);
    EXPECT_EQ(turnover_.refCount(), 0u);
  }

  // The server releases the host's objects as it ends, after the driver is gone: serve its calls until then
  // (at most ten seconds).
  void serveUntilReleased() {
    // Waiting on this thread's queue serves the server's incoming calls, including its Release
    // calls. A plain sleep would leave those calls unserved and the counts would never drop.
    auto queue = dob::com::remote::currentThreadQueue();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // If ten seconds pass with references left, the loop stops and TearDown's refCount
    // expectations report the leak.
    while (std::chrono::steady_clock::now() < limit &&
           (configuration_.refCount() != 0 || status_.refCount() != 0 || progress_.refCount() != 0 ||
            dialog_.refCount() != 0 || goodsHost_.refCount() != 0 || prices_.refCount() != 0 ||
            groups_.refCount() != 0 || importHost_.refCount() != 0 || importPrices_.refCount() != 0 ||
            document_.refCount() != 0 || turnover_.refCount() != 0))
      queue->waitUntil([] { return false; }, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
  }

  // Every answer is computed at call time. Tests override single calls with ON_CALL, such as
  // get_UF to pick the installed "Bez cen|Dobmar" model.
  void wireConfiguration() {
    ON_CALL(configuration_, get_IdDobUF(_)).WillByDefault([](int32_t* out) { *out = 7; return S_OK; });
    ON_CALL(configuration_, get_Nazwa(_)).WillByDefault([](BSTR* out) { *out = text("Kasa testowa"); return S_OK; });
    ON_CALL(configuration_, get_UF(_)).WillByDefault([](BSTR* out) { *out = text("devbase TEST|Dobmar"); return S_OK; });
    ON_CALL(configuration_, get_Komputer(_)).WillByDefault([](BSTR* out) { *out = text("KOMPUTER"); return S_OK; });
    ON_CALL(configuration_, get_Medium(_)).WillByDefault([](BSTR* out) { *out = text("COM1"); return S_OK; });
    ON_CALL(configuration_, get_KatalogDanych(_)).WillByDefault([this](BSTR* out) {
      *out = text(dataFolder_.string());
      return S_OK;
    });
    // The driver folder is the parent of the stage folder, which holds devbase.exe.
    ON_CALL(configuration_, get_KatalogSterownika(_)).WillByDefault([](BSTR* out) {
      *out = text(std::filesystem::path(DOB_UNI_STAGE_DIR).parent_path().string());
      return S_OK;
    });
    ON_CALL(configuration_, get_MapaVAT(_)).WillByDefault([](VARIANT* out) {
      *out = dob::config::testing::makeTable(3, {{0, 100, std::string("23%")}});
      return S_OK;
    });
    ON_CALL(configuration_, get_MapaJM(_)).WillByDefault([](VARIANT* out) {
      *out = dob::config::testing::makeTable(3, {{0, 1, std::string("szt.")}});
      return S_OK;
    });
    // Reads priceMap_ when asked, so a test can change the price mapping before the operation.
    ON_CALL(configuration_, get_MapaCena(_)).WillByDefault([this](VARIANT* out) {
      *out = dob::config::testing::makeTable(3, priceMap_);
      return S_OK;
    });
    // Built from progKomCfg_ when the driver asks, which is how tests switch the device program's
    // behaviour, for example "connection=0\n" or "refuse=3\n".
    ON_CALL(configuration_, get_Konfiguracja(_)).WillByDefault([this](VARIANT* out) {
      *out = bytesVariant(settings(progKomCfg_));
      return S_OK;
    });
  }

  void wireStatus() {
    // The code is printed as unsigned, so a negative int32 such as 0x80000037 appears as
    // "2147483703", the form the tests compare against.
    ON_CALL(status_, KodKoniec(_, _)).WillByDefault([this](RTCD type, int32_t code) {
      record("KodKoniec(" + std::to_string(type) + ", " + std::to_string(static_cast<uint32_t>(code)) + ")");
      return S_OK;
    });
    // Descriptions are kept apart from endings as "text #code", guarded by mutex_ like endings_.
    ON_CALL(status_, Opis(_, _)).WillByDefault([this](BSTR value, int32_t code) {
      std::lock_guard<std::mutex> guard(mutex_);
      messages_.push_back(dob::com::cp1250FromBstr(value) + " #" + std::to_string(static_cast<uint32_t>(code)));
      return S_OK;
    });
    ON_CALL(status_, KodStatusOpis(_)).WillByDefault([this](int32_t code) {
      std::lock_guard<std::mutex> guard(mutex_);
      messages_.push_back("status #" + std::to_string(static_cast<uint32_t>(code)));
      return S_OK;
    });
    ON_CALL(status_, KodOpis(_)).WillByDefault([this](int32_t code) {
      std::lock_guard<std::mutex> guard(mutex_);
      messages_.push_back("#" + std::to_string(static_cast<uint32_t>(code)));
      return S_OK;
    });
    // Counts are summed over calls. The IlePowodzen and IleNiepowodzen getters report those sums
    // back to the driver.
    ON_CALL(status_, Powodzenie(_)).WillByDefault([this](int32_t n) { successes_ += n; return S_OK; });
    ON_CALL(status_, Niepowodzenie(_)).WillByDefault([this](int32_t n) { failures_ += n; return S_OK; });
    ON_CALL(status_, get_IlePowodzen(_)).WillByDefault([this](int32_t* n) { *n = successes_; return S_OK; });
    ON_CALL(status_, get_IleNiepowodzen(_)).WillByDefault([this](int32_t* n) { *n = failures_; return S_OK; });
    // Read on every call, so a test setting abort_ makes the next poll answer true.
    ON_CALL(status_, get_Przerwij(_)).WillByDefault([this](VARIANT_BOOL* abort) {
      *abort = abort_ ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
    // Every price load succeeds, and every price read is 1.23 (12300 in CURRENCY units).
    ON_CALL(prices_, Wczytaj(_, _)).WillByDefault([](int32_t, VARIANT_BOOL* loaded) {
      *loaded = VARIANT_TRUE;
      return S_OK;
    });
    // 1.23: a price in hundredths, which goes out as it is (one with a part of a hundredth is sent with a warning).
    ON_CALL(prices_, get_Brutto(_)).WillByDefault([](CURRENCY* price) { price->int64 = 12300; return S_OK; });
    // Goods, import and sales doubles are wired here too, so every test gets them whether or not
    // it advises them.
    goods_.wire(goodsHost_);
    import_.wire(importHost_, importPrices_);
    sales_.wire(document_, turnover_);
    // A text ending is recorded as "Koniec(type, text)", next to the "KodKoniec" form, in the same
    // endings_ list.
    ON_CALL(status_, put_Koniec(_, _)).WillByDefault([this](RTCD type, BSTR value) {
      record("Koniec(" + std::to_string(type) + ", " + dob::com::cp1250FromBstr(value) + ")");
      return S_OK;
    });
  }

  // A callback on any thread other than the one that ran SetUp is counted. Tests expect zero,
  // meaning the server's calls were delivered on the host thread.
  void record(const std::string& line) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (std::this_thread::get_id() != hostThread_) foreignThreadCalls_++;
    endings_.push_back(line);
  }
  // Returns a copy taken under the lock, so callers never hold a reference into endings_.
  std::vector<std::string> endings() {
    std::lock_guard<std::mutex> guard(mutex_);
    return endings_;
  }

  // An ASSERT failure inside this void helper returns only from the helper. The test goes on and
  // then fails on the null driver_ or container_.
  void createAndAdvise() {
    ASSERT_EQ(CoCreateInstance(driverClass_, nullptr, CLSCTX_LOCAL_SERVER, IID_DobKFDrvFunSpec, driver_.putVoid()),
              S_OK);
    ASSERT_EQ(driver_->QueryInterface(IID_IConnectionPointContainer, container_.putVoid()), S_OK);
    advise(IID_DobUFKonfiguracja, &configuration_);
    advise(IID_DobUFStatus, &status_);
    advise(IID_DobUFPasekPostepu, &progress_);
    advise(IID_DobUFDialog, &dialog_);
  }
  // The cookie is dropped and nothing Unadvises. The sinks are freed only when the server releases
  // them as it ends, which TearDown waits for.
  void advise(REFIID iid, IUnknown* sink) {
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container_->FindConnectionPoint(iid, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
  }

  // Price and group sinks are optional so tests can show what an export does without them.
  void adviseGoods(bool prices, bool groups) {
    advise(IID_DobUFPLUExport, &goodsHost_);
    if (prices) advise(IID_DobUFCenaExport, &prices_);
    if (groups) advise(IID_DobUFDzialGrupa, &groups_);
  }
  void adviseImport(bool prices) {
    advise(IID_DobUFPLUImport, &importHost_);
    if (prices) advise(IID_DobUFCenaImport, &importPrices_);
  }
  void adviseSales() {
    advise(IID_DobKFDokumentFiskalny, &document_);
    advise(IID_DobKFObrot, &turnover_);
  }
  // A failed query is reported through EXPECT and yields an empty pointer rather than stopping the
  // test.
  ComPtr<DobKFDrvPLU> goodsDriver() {
    ComPtr<DobKFDrvPLU> plu;
    EXPECT_EQ(driver_->QueryInterface(IID_DobKFDrvPLU, plu.putVoid()), S_OK);
    return plu;
  }
  ComPtr<DobKFDrvSprzedaz> salesDriver() {
    ComPtr<DobKFDrvSprzedaz> sales;
    EXPECT_EQ(driver_->QueryInterface(IID_DobKFDrvSprzedaz, sales.putVoid()), S_OK);
    return sales;
  }
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> guard(mutex_);
    return messages_;
  }
  // Resets endings, messages and both counters, so a second operation on the same driver is
  // checked on its own.
  void forgetOutcome() {
    std::lock_guard<std::mutex> guard(mutex_);
    endings_.clear();
    messages_.clear();
    successes_ = 0;
    failures_ = 0;
  }
  bool dataFileExists(const char* name) { return std::filesystem::exists(dataFolder_ / "7" / name); }
  // The plug-in exports the device program called, one per line.
  std::string pluginLog() { return dataFile("plugtest.log"); }

  // When the file is missing the stream reads nothing, and the result is an empty string.
  std::string dataFile(const char* name) {
    std::ifstream in(dataFolder_ / "7" / name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  std::string serverProgram_;
  CLSID driverClass_;
  HostGoods goods_;
  HostImport import_;
  HostSales sales_;
  NiceMock<dob::mocks::MockDobUFPLUImport2> importHost_;
  NiceMock<dob::mocks::MockDobUFCenaImport> importPrices_;
  NiceMock<dob::mocks::MockDobKFDokumentFiskalny> document_;
  NiceMock<dob::mocks::MockDobKFObrot> turnover_;
  // The host's price mapping: device position id, host price id, name.
  std::vector<std::vector<dob::config::testing::Cell>> priceMap_{{1, 10, std::string("detaliczna")}};
  NiceMock<dob::mocks::MockDobUFPLUExport> goodsHost_;
  NiceMock<dob::mocks::MockDobUFCenaExport> prices_;
  NiceMock<dob::mocks::MockDobUFDzialGrupa> groups_;
  std::vector<std::string> messages_;
  // Answered by get_Przerwij. Once set, every later poll asks the driver to stop.
  bool abort_ = false;
  int32_t successes_ = 0;
  int32_t failures_ = 0;
  std::filesystem::path dataFolder_;
  // Default device settings record; tests replace it before createAndAdvise.
  std::string progKomCfg_ = "connection=1\n";
  std::thread::id hostThread_;
  // Guards endings_, messages_, foreignThreadCalls_ and the resets in forgetOutcome.
  std::mutex mutex_;
  std::vector<std::string> endings_;
  int foreignThreadCalls_ = 0;
  NiceMock<dob::mocks::MockDobUFKonfiguracja> configuration_;
  NiceMock<dob::mocks::MockDobUFStatus> status_;
  NiceMock<dob::mocks::MockDobUFPasekPostepu> progress_;
  NiceMock<dob::mocks::MockDobUFDialog> dialog_;
  // Declared after every mock, so the two pointers are destroyed first and release the server
  // objects before the doubles they reference go away.
  ComPtr<DobKFDrvFunSpec> driver_;
  ComPtr<IConnectionPointContainer> container_;
};

}  // namespace regservertest
