// A double of the cash-register driver: the eleven connection points of the real one, and operations that
// call the host's sinks the way a driver does (configuration, goods walk with prices, import, sales, a question).
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/money.h"
#include "interfaces/idobuf.h"
#include "platform/com/bstr.h"
#include "platform/com/connpoints.h"
#include "platform/com/object.h"

namespace dob::host::testing {

using dob::com::Bstr;

// kConnectionOk is the code each successful operation ends with; kNoConnection ends a connection
// test on medium COM9.
constexpr int32_t kConnectionOk = 50;
constexpr int32_t kNoConnection = static_cast<int32_t>(0x80000033);

// The operations reach the host only through its sinks, which sinkAs fetches from the connection
// points, so the host must advise its sinks before it calls an operation.
class FakeDriver final : public dob::com::ComObject<FakeDriver, DobKFDrvPLU, DobKFDrvSprzedaz, DobKFDrvFunSpec,
                                                    dob::com::ConnectionPointContainerImpl> {
 public:
  // One connection point is added for each of the eleven sink interfaces, so a host can advise any
  // of them.
  FakeDriver() {
    for (const IID& iid : {dob::com::iidOf<DobUFStatus>(), dob::com::iidOf<DobUFPasekPostepu>(),
                           dob::com::iidOf<DobUFKonfiguracja>(), dob::com::iidOf<DobUFPLUExport>(),
                           dob::com::iidOf<DobUFCenaExport>(), dob::com::iidOf<DobUFPLUImport>(),
                           dob::com::iidOf<DobUFCenaImport>(), dob::com::iidOf<DobUFDzialGrupa>(),
                           dob::com::iidOf<DobKFDokumentFiskalny>(), dob::com::iidOf<DobKFObrot>(),
                           dob::com::iidOf<DobUFDialog>()}) {
      addConnectionPoint(iid);
    }
  }
  // Releases the sinks still advised when the double is destroyed.
  ~FakeDriver() { releaseAllSinks(); }

  // The settings the connection check writes back (empty: a bare 40-byte header).
  std::vector<uint8_t> writeBack;
  // The final status type and code a deletion ends with.
  std::pair<RTCD, int32_t> deleteEnding{0, kConnectionOk};

  // Walks the exported goods: an item whose CP1250 name is longer than 12 bytes, or that has no
  // price for argument 1, is rejected with a failure; any other item is sent and succeeds.
  // Example: "Chleb" with a price and a 15-letter name give sent {"Chleb"}, one failure, and an
  // ending of type 2 with 0x40000071.
  HRESULT PrzeslijTowary() override {
    auto status = sinkAs<DobUFStatus>();
    auto goods = sinkAs<DobUFPLUExport>();
    auto prices = sinkAs<DobUFCenaExport>();
    auto progress = sinkAs<DobUFPasekPostepu>();
    std::int32_t total = 0;
    goods->get_Ilosc(&total);
    progress->put_Ostatni(total);
    progress->Inicjuj();
    bool rejected = false;
    VARIANT_BOOL end = VARIANT_FALSE;
    // CzyOstatni is read before each item, so an empty list ends the loop at once and the
    // operation ends with 0 and kConnectionOk.
    for (goods->Pierwszy(), goods->get_CzyOstatni(&end); end == VARIANT_FALSE; goods->Nastepny(), goods->get_CzyOstatni(&end)) {
      Bstr name;
      goods->get_Nazwa(name.put());
      VARIANT_BOOL priced = VARIANT_FALSE;
      prices->Wczytaj(1, &priced);
      // The length is counted in CP1250 bytes, one for each Polish letter.
      if (name.toCp1250().size() > 12 || priced == VARIANT_FALSE) {
        status->KodOpis(0x400000CC);
        status->Niepowodzenie(1);
        rejected = true;
      } else {
        sent.push_back(name.toCp1250());
        status->Powodzenie(1);
      }
      progress->Rosnij(1);
    }
    return status->KodKoniec(rejected ? 2 : 0, rejected ? 0x40000071 : kConnectionOk);
  }
  // deleteEnding lets a test choose how a deletion ends.
  HRESULT UsunTowary() override { return finish(deleteEnding.first, deleteEnding.second); }
  HRESULT SprawdzTowary(PARAM_SPRAWDZ_PLU co) override {
    // Keeps the check's parameter for the test to assert on.
    checked = co;
    return finish(0, kConnectionOk);
  }
  // Imports PLU 10 and 30: a code the host already knows is edited and a new one is added, then
  // the name, VAT, gross toCy(12300) and net toCy(10000) are set. The price is saved before the
  // goods record.
  HRESULT ImportujTowary() override {
    auto goods = sinkAs<DobUFPLUImport>();
    auto prices = sinkAs<DobUFCenaImport>();
    for (const char* plu : {"10", "30"}) {
      VARIANT_BOOL answer = VARIANT_FALSE;
      auto code = Bstr::fromCp1250(plu);
      goods->WczytajKodPLU(code.get(), 1, &answer);
      if (answer != VARIANT_FALSE) goods->Edytuj(&answer);
      else goods->DodajNowy(1, &answer);
      goods->put_KodPLU(code.get());
      // The name ends in non-ASCII CP1250 bytes, so the host's conversion of the text is
      // exercised.
      auto name = Bstr::fromCp1250(std::string("Towar ") + plu + " \xB3\xF3" "d\x9F");
      goods->put_Nazwa(name.get());
      goods->put_VAT(1, &answer);
      prices->Wczytaj(1, &answer);
      prices->Edytuj(&answer);
      prices->put_Brutto(toCy(12300));
      prices->put_Netto(toCy(10000));
      prices->Zapisz(&answer);
      goods->Zapisz(&answer);
    }
    return finish(0, kConnectionOk);
  }
  HRESULT ZmienTowary() override { return finish(0, kConnectionOk); }
  // Reports one fiscal document with one turnover line for PLU 10. The line is saved before the
  // document that holds it.
  HRESULT OdbierzSprzedaz() override {
    auto documents = sinkAs<DobKFDokumentFiskalny>();
    auto turnover = sinkAs<DobKFObrot>();
    VARIANT_BOOL answer = VARIANT_FALSE;
    documents->DodajNowy(&answer);
    auto plu = Bstr::fromCp1250("10");
    turnover->DodajNowy(plu.get(), 1, &answer);
    turnover->put_Ilosc(toCy(30000));
    turnover->put_Brutto(toCy(36900));
    turnover->Zapisz(&answer);
    documents->put_Brutto(toCy(36900));
    documents->Zapisz(&answer);
    return finish(0, kConnectionOk);
  }
  HRESULT TestujPolaczenie() override {
    auto configuration = sinkAs<DobUFKonfiguracja>();
    Bstr medium;
    configuration->get_Medium(medium.put());
    sinkAs<DobUFStatus>()->KodOperacja(17);
    // The write-back at the end of an operation.
    VARIANT settings;
    std::vector<uint8_t> bytes = writeBack;
    // An empty writeBack sends 40 zero bytes whose first byte is 40.
    if (bytes.empty()) {
      bytes.assign(40, 0);
      bytes[0] = 40;
    }
    makeSettingsBytesForTest(bytes, &settings);
    configuration->put_Konfiguracja(settings);
    VariantClear(&settings);
    return medium.toCp1250() == "COM9" ? finish(128, kNoConnection) : finish(0, kConnectionOk);
  }
  // Returns without calling KodKoniec, so the host receives no final status.
  HRESULT OdczytajParam() override { return E_NOTIMPL; }
  HRESULT Autokonfiguracja() override { return finish(0, kConnectionOk); }
  // Asks a yes/no question captioned with the number, for example "Funkcja 3". An answer of 6 ends
  // successfully; any other answer ends with type 4 and 0x20000001.
  HRESULT FunkcjaSpecjalna(std::int32_t nr) override {
    auto dialog = sinkAs<DobUFDialog>();
    auto text = Bstr::fromCp1250("Usun\xB9\xE6 sprzeda\xBF?");
    auto caption = Bstr::fromCp1250("Funkcja " + std::to_string(nr));
    std::int32_t answer = 0;
    dialog->MessageBox(text.get(), caption.get(), 4 /* MB_YESNO */, &answer);
    return answer == 6 ? finish(0, kConnectionOk) : finish(4, 0x20000001);
  }

  // The names PrzeslijTowary accepted, in the order sent.
  std::vector<std::string> sent;
  PARAM_SPRAWDZ_PLU checked = static_cast<PARAM_SPRAWDZ_PLU>(0);

 private:
  // Each ending goes through the status sink, and the operation returns the sink's HRESULT.
  HRESULT finish(RTCD type, int32_t code) { return sinkAs<DobUFStatus>()->KodKoniec(type, code); }
  // The variant owns the new SAFEARRAY; the caller releases both with VariantClear.
  static void makeSettingsBytesForTest(const std::vector<uint8_t>& bytes, VARIANT* out) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    VariantInit(out);
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = array;
  }
};

}  // namespace dob::host::testing
