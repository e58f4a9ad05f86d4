// The goods export list with its price and group objects, and the goods import with its price sink.
#include <gtest/gtest.h>

#include "host/comhelpers.h"
#include "host/goodsexport.h"
#include "host/goodsimport.h"
#include "host/money.h"
#include "platform/com/bstr.h"

namespace dob::host {
namespace {

using dob::com::Bstr;
using dob::com::ComPtr;

// Every record made here gets VAT id 1, the only rate that sampleData and the import fixture
// define (rate 230000, the 23 % of the net-price test); the other fields keep their defaults.
GoodsRecord record(int32_t id, uint8_t kind, const std::string& plu, const std::string& name) {
  GoodsRecord g;
  g.id = id;
  g.kind = kind;
  g.plu = plu;
  g.name = name;
  g.vatId = 1;
  return g;
}

// The four goods cover each cursor: kinds 1 (water, juice), 4 (bottle) and 2 (repair), and none
// for sets. Water carries the price, two groups, a packaging PLU and extra barcodes. Juice shares
// the name "Woda" so that the uniqueness check can answer false.
std::shared_ptr<ExportData> sampleData() {
  auto data = std::make_shared<ExportData>();
  data->vat = {{1, "A", 230000}};
  data->groups = {{3, "Napoje", 0}};
  GoodsRecord water = record(1, 1, "10", "Woda");
  // Price id 1 with gross 20000 and net 16300. The price tests read back exactly these numbers as
  // CURRENCY int64 values.
  water.priceFor(1) = {1, 20000, 16300};
  // Group 9 has no entry in data->groups, so the group cursor must still list it but with an empty
  // name.
  water.groups = {3, 9};
  water.packagingPlu = "90";
  water.extraBarcodes = {"111", "222"};
  GoodsRecord bottle = record(2, 4, "90", "Butelka");
  bottle.barcode = "5900";
  GoodsRecord repair = record(3, 2, "20", "Naprawa");
  GoodsRecord juice = record(4, 1, "11", "Woda");
  data->goods = {water, bottle, repair, juice};
  return data;
}

// Walks a cursor the way a driver does and gives the ids seen.
template <class First, class Next, class PastEnd>
std::vector<int32_t> walk(GoodsExport& list, First first, Next next, PastEnd pastEnd) {
  std::vector<int32_t> ids;
  // The past-end flag is asked before the first read, so a cursor with no records yields an empty
  // vector without ever calling get_Id.
  VARIANT_BOOL end = VARIANT_FALSE;
  (list.*first)();
  for ((list.*pastEnd)(&end); end == VARIANT_FALSE; (list.*pastEnd)(&end)) {
    std::int32_t id = 0;
    EXPECT_EQ(list.get_Id(&id), S_OK);
    ids.push_back(id);
    (list.*next)();
  }
  return ids;
}

TEST(GoodsExportTest, CursorsWalkAllRecordsAndEachKind) {
  // The returned objects share one ExportData: list is the cursor, and prices and the groups it
  // hands out answer for whatever record list currently stands on.
  auto objects = makeExportObjects(sampleData());
  GoodsExport& list = *objects.list;
  using L = GoodsExport;
  // The all-records cursor visits ids in the order of data->goods; each kind cursor keeps that
  // order but skips other kinds, e.g. kind 1 gives {1, 4}.
  EXPECT_EQ(walk(list, &L::Pierwszy, &L::Nastepny, &L::get_CzyOstatni), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(walk(list, &L::PierwszyTowar, &L::NastepnyTowar, &L::get_CzyOstatniTowar), (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(walk(list, &L::PierwszeOpakowanie, &L::NastepneOpakowanie, &L::get_CzyOstatneOpakowanie),
            (std::vector<int32_t>{2}));
  EXPECT_EQ(walk(list, &L::PierwszaUsluga, &L::NastepnaUsluga, &L::get_CzyOstatniaUsluga), (std::vector<int32_t>{3}));
  EXPECT_TRUE(walk(list, &L::PierwszyKomplet, &L::NastepnyKomplet, &L::get_CzyOstatniKomplet).empty());
  // The goods count is 2, the kind-1 records only, not all four entries.
  std::int32_t count = 0;
  list.get_IloscTowarow(&count);
  EXPECT_EQ(count, 2);
  // Past the end nothing can be read.
  Bstr name;
  // The last walk (sets, none) leaves the list with no current record, so reading a field fails
  // instead of answering stale data.
  EXPECT_EQ(list.get_Nazwa(name.put()), E_UNEXPECTED);
}

TEST(GoodsExportTest, EmptyListIsPastTheEndAtOnce) {
  auto objects = makeExportObjects(std::make_shared<ExportData>());
  VARIANT_BOOL end = VARIANT_FALSE;
  // With no goods, Pierwszy already lands past the end.
  objects.list->Pierwszy();
  objects.list->get_CzyOstatni(&end);
  EXPECT_NE(end, VARIANT_FALSE);
}

TEST(GoodsExportTest, PricesGroupsAndPackagingOfTheCurrentRecord) {
  auto objects = makeExportObjects(sampleData());
  GoodsExport& list = *objects.list;
  // Pierwszy puts the cursor on water (id 1), so the price and group answers below are water's.
  list.Pierwszy();
  VARIANT_BOOL found = VARIANT_FALSE;
  CURRENCY net{};
  EXPECT_EQ(objects.prices->Wczytaj(1, &found), S_OK);  // the sink follows the cursor
  EXPECT_NE(found, VARIANT_FALSE);
  objects.prices->get_Netto(&net);
  EXPECT_EQ(net.int64, 16300);
  // Price position 2 is absent. The failed load also drops the earlier price, so get_Netto now
  // fails rather than still giving 16300.
  objects.prices->Wczytaj(2, &found);
  EXPECT_EQ(found, VARIANT_FALSE);
  EXPECT_EQ(objects.prices->get_Netto(&net), E_UNEXPECTED);

  CURRENCY rate{};
  // The rate comes from the vat table entry for the record's vatId 1.
  list.get_VATProc(&rate);
  EXPECT_EQ(rate.int64, 230000);

  ComPtr<DobUFDzialGrupa> groups;
  ASSERT_EQ(list.get_Grupy(groups.put()), S_OK);
  std::int32_t count = 0;
  groups->get_Ilosc(&count);
  EXPECT_EQ(count, 2);
  groups->Pierwszy();
  Bstr name;
  groups->get_Nazwa(name.put());
  EXPECT_EQ(name.toCp1250(), "Napoje");
  groups->Nastepny();
  groups->get_Nazwa(name.put());
  EXPECT_EQ(name.toCp1250(), "");  // a group the host does not name

  // The identification picks which field of the packaging goods (PLU "90", the bottle) is
  // returned: 1 its PLU, 2 its barcode, 4 its name.
  struct Case { int32_t identification; const char* code; };
  for (const Case c : {Case{1, "90"}, Case{2, "5900"}, Case{4, "Butelka"}}) {
    Bstr code;
    ASSERT_EQ(list.get_KodOpakowaniaWgIdentyfikatora(c.identification, code.put()), S_OK);
    EXPECT_EQ(code.toCp1250(), c.code);
  }

  // The barcode cursor starts on "111", one step gives "222", and a second step passes the end of
  // the two codes.
  list.PierwszyKodKresk();
  Bstr barcode;
  list.NastepnyKodKresk();
  list.get_DodatkowyKodKresk(barcode.put());
  EXPECT_EQ(barcode.toCp1250(), "222");
  list.NastepnyKodKresk();
  EXPECT_EQ(list.get_DodatkowyKodKresk(barcode.put()), E_UNEXPECTED);

  // The answer starts true so that the call is seen writing false; juice (id 4) is also named
  // "Woda".
  VARIANT_BOOL unique = VARIANT_TRUE;
  auto woda = Bstr::fromCp1250("Woda");
  list.NazwaUnikalna(woda.get(), &unique);
  EXPECT_EQ(unique, VARIANT_FALSE);
}

TEST(GoodsExportTest, AnswersEveryVersionOfTheInterface) {
  auto objects = makeExportObjects(sampleData());
  // The cast reaches IUnknown through the newest interface, so every QueryInterface below starts
  // from the same object.
  IUnknown* unknown = static_cast<DobUFPLUExport3*>(objects.list.get());
  for (const IID& iid : {dob::com::iidOf<DobUFPLU>(), dob::com::iidOf<DobUFPLUExport>(),
                         dob::com::iidOf<DobUFPLUExport2>(), dob::com::iidOf<DobUFPLUExport3>()}) {
    ComPtr<IUnknown> answer;
    EXPECT_EQ(unknown->QueryInterface(iid, answer.putVoid()), S_OK);
  }
  ComPtr<IUnknown> none;
  EXPECT_EQ(unknown->QueryInterface(dob::com::iidOf<DobUFPLUImport>(), none.putVoid()), E_NOINTERFACE);
}

// The driver gets the device's ids for VAT rates and departments: the device's maps translate the host's.
TEST(GoodsExportTest, VatAndGroupsGoOutUnderTheDevicesIds) {
  auto data = sampleData();
  // Each map entry pairs a device id with a host id: device VAT 7 stands for host rate 1, and
  // device group 2 stands for host group 3.
  data->vatMap = {{7, 1, 0}};
  data->groupMap = {{2, 3, 0}};
  auto objects = makeExportObjects(data);
  objects.list->Pierwszy();
  std::int32_t vat = 0;
  objects.list->get_VAT(&vat);
  EXPECT_EQ(vat, 7);
  ComPtr<DobUFDzialGrupa> groups;
  ASSERT_EQ(objects.list->get_Grupy(groups.put()), S_OK);
  groups->Pierwszy();
  std::int32_t group = 0;
  groups->get_Id(&group);
  EXPECT_EQ(group, 2);
  Bstr name;
  groups->get_Nazwa(name.put());
  EXPECT_EQ(name.toCp1250(), "Napoje");
  groups->Nastepny();
  groups->get_Id(&group);
  // Host group 9 has no device id, so -1 goes out, while the name still comes from the host's
  // group table.
  EXPECT_EQ(group, -1);  // a group the device does not map
}

// A driver that maps VAT rates itself (the direct printer) gets the host's rate id, whatever the device's map.
TEST(GoodsExportTest, AHostVatIdGoesOutForADriverThatMapsRatesItself) {
  auto data = sampleData();
  data->vatMap = {{7, 1, 0}};
  // With hostVatIds set, the VAT map is bypassed and the record's own vatId 1 is given.
  data->hostVatIds = true;
  auto objects = makeExportObjects(data);
  objects.list->Pierwszy();
  std::int32_t vat = 0;
  objects.list->get_VAT(&vat);
  EXPECT_EQ(vat, 1);
}

// The driver asks for a price by the device's price position; the price map names the host price behind it.
TEST(GoodsExportTest, PricesAreAskedForByTheDevicesPosition) {
  auto data = sampleData();
  // Device position 0 stands for host price 1. Once a map is given, position 1 is no longer read
  // as host price 1.
  data->priceMap = {{0, 1, 0}};
  auto objects = makeExportObjects(data);
  objects.list->Pierwszy();
  VARIANT_BOOL found = VARIANT_FALSE;
  objects.prices->Wczytaj(0, &found);
  EXPECT_NE(found, VARIANT_FALSE);
  CURRENCY gross{};
  objects.prices->get_Brutto(&gross);
  EXPECT_EQ(gross.int64, 20000);
  objects.prices->Wczytaj(1, &found);  // a position the device does not map
  EXPECT_EQ(found, VARIANT_FALSE);
}

class GoodsImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state->vat = {{1, "A", 230000}};
    state->prices = {{1, "Detaliczna", 0}};
    state->groups = {{3, "Napoje", 0}};
    state->goods = {record(5, 1, "10", "Woda")};
    // Both objects are built from the same ImportState, so prices write into the record that goods
    // has open (state->pending).
    goods = makeObject<GoodsImport, DobUFPLUImport2>(state);
    prices = makeObject<PriceImport, DobUFCenaImport>(state);
  }
  // Calls a method that answers a VARIANT_BOOL; true when it succeeded and answered true.
  template <class Call>
  static bool ok(Call call) {
    VARIANT_BOOL answer = VARIANT_FALSE;
    // Both must hold: the call returned S_OK and it answered true.
    return call(&answer) == S_OK && answer != VARIANT_FALSE;
  }
  // The calls a driver makes for one record read from the device.
  bool importRecord(const char* plu, const char* name, int32_t vat, int64_t gross) {
    VARIANT_BOOL answer = VARIANT_FALSE;
    auto code = Bstr::fromCp1250(plu);
    goods->WczytajKodPLU(code.get(), 1, &answer);
    // A known PLU is edited, and an unknown one is added as kind 1. A refusal of either ends the
    // record with nothing saved.
    const bool started = answer != VARIANT_FALSE ? ok([&](VARIANT_BOOL* a) { return goods->Edytuj(a); })
                                                 : ok([&](VARIANT_BOOL* a) { return goods->DodajNowy(1, a); });
    if (!started) return false;
    goods->put_KodPLU(code.get());
    auto text = Bstr::fromCp1250(name);
    goods->put_Nazwa(text.get());
    // A refused VAT id cancels the open record before returning false, so the next import starts
    // with no pending record.
    if (!ok([&](VARIANT_BOOL* a) { return goods->put_VAT(vat, a); })) return goods->Anuluj(&answer), false;
    // The gross price is written only when position 1 loads for the open record.
    if (ok([&](VARIANT_BOOL* a) { return prices->Wczytaj(1, a); })) {
      prices->Edytuj(&answer);
      prices->put_Brutto(toCy(gross));
      prices->Zapisz(&answer);
    }
    return ok([&](VARIANT_BOOL* a) { return goods->Zapisz(a); });
  }

  std::shared_ptr<ImportState> state = std::make_shared<ImportState>();
  ComPtr<GoodsImport> goods;
  ComPtr<PriceImport> prices;
};

TEST_F(GoodsImportTest, AddsNewAndUpdatesKnownGoods) {
  // The first call finds PLU "10" (id 5) and updates it. The second adds PLU "12" as id 6, one
  // past the existing 5. The third is refused, so only one add and one update are counted.
  EXPECT_TRUE(importRecord("10", "Woda gazowana", 1, 25000));
  EXPECT_TRUE(importRecord("12", "Sok", 1, 40000));
  EXPECT_FALSE(importRecord("13", "Z\xB3y VAT", 9, 10000));  // an unknown VAT rate is refused
  ASSERT_EQ(state->goods.size(), 2u);
  EXPECT_EQ(state->goods[0].id, 5);
  EXPECT_EQ(state->goods[0].name, "Woda gazowana");
  EXPECT_EQ(state->goods[0].price(1)->gross, 25000);
  EXPECT_EQ(state->goods[1].id, 6);
  EXPECT_EQ(state->goods[1].plu, "12");
  EXPECT_EQ(state->added, 1);
  EXPECT_EQ(state->updated, 1);
}

TEST_F(GoodsImportTest, ModeDecidesWhatMayBeAddedOrUpdated) {
  // In the add mode, an existing PLU is refused and a new one is accepted; in the update mode it
  // is the reverse. The list ends with ids 5 and 14, with id 5 carrying the last name.
  state->settings.mode = trybImportDodaj;
  EXPECT_FALSE(importRecord("10", "Woda 2", 1, 1));
  EXPECT_TRUE(importRecord("14", "Nowy", 1, 1));
  state->settings.mode = trybImportUaktualnij;
  EXPECT_FALSE(importRecord("15", "Inny", 1, 1));
  EXPECT_TRUE(importRecord("10", "Woda 3", 1, 1));
  EXPECT_EQ(state->goods.size(), 2u);
  EXPECT_EQ(state->goods[0].name, "Woda 3");
}

TEST_F(GoodsImportTest, DeviceIdsAreTranslatedAndNetPricesCompleted) {
  state->vatMap = {{7, 1, 0}};
  state->groupMap = {{2, 3, 0}};
  // With a VAT map set, put_VAT takes device ids: device 1 is unmapped, and device 7 becomes host
  // rate 1.
  EXPECT_FALSE(importRecord("12", "Sok", 1, 12300));  // device rate 1 is not mapped
  ASSERT_TRUE(importRecord("12", "Sok", 7, 12300));
  const GoodsRecord& sok = state->goods.back();
  EXPECT_EQ(sok.vatId, 1);
  // The net price is derived from gross by the rate: 12300 / 1.23 = 10000.
  EXPECT_EQ(sok.price(1)->net, 10000);  // 123.00 gross at 23 %
  VARIANT_BOOL answer = VARIANT_FALSE;
  // A fresh pending record is opened only to try the department calls; it is never saved.
  ASSERT_TRUE(ok([&](VARIANT_BOOL* a) { return goods->DodajNowy(1, a); }));
  // Device group 9 is unmapped and refused, while device 2 is stored as host group 3.
  goods->DodajDoDzialu(9, &answer);
  EXPECT_EQ(answer, VARIANT_FALSE);
  goods->DodajDoDzialu(2, &answer);
  EXPECT_NE(answer, VARIANT_FALSE);
  EXPECT_EQ(state->pending->groups, std::vector<int32_t>{3});
}

TEST_F(GoodsImportTest, ExtraBarcodesOfAnUpdatedGoodsAreNotDoubled) {
  auto plu = Bstr::fromCp1250("10");
  auto first = Bstr::fromCp1250("5900001");
  auto second = Bstr::fromCp1250("5900002");
  auto empty = Bstr::fromCp1250("");
  for (int run = 0; run < 2; ++run) {  // the same goods imported twice, as an update the second time
    VARIANT_BOOL answer = VARIANT_FALSE;
    goods->WczytajKodPLU(plu.get(), 1, &answer);
    ASSERT_NE(answer, VARIANT_FALSE);
    ASSERT_TRUE(ok([&](VARIANT_BOOL* a) { return goods->Edytuj(a); }));
    // Each run sends first, second, an empty code and first again. Every put answers S_OK, yet
    // only two codes are kept: the empty one is skipped and repeats, within a run or across runs,
    // are stored once.
    for (BSTR code : {first.get(), second.get(), empty.get(), first.get()}) {
      EXPECT_EQ(goods->put_DodajKodKresk(code), S_OK);
    }
    ASSERT_TRUE(ok([&](VARIANT_BOOL* a) { return goods->Zapisz(a); }));
  }
  EXPECT_EQ(state->goods[0].extraBarcodes, (std::vector<std::string>{"5900001", "5900002"}));
}

TEST_F(GoodsImportTest, PutsWithoutARecordAreRefused) {
  auto text = Bstr::fromCp1250("x");
  EXPECT_EQ(goods->put_Nazwa(text.get()), E_UNEXPECTED);
  VARIANT_BOOL answer = VARIANT_TRUE;
  // With no record opened, the price load still succeeds as a call but answers false, and the puts
  // fail with E_UNEXPECTED.
  EXPECT_EQ(prices->Wczytaj(1, &answer), S_OK);
  EXPECT_EQ(answer, VARIANT_FALSE);
  EXPECT_EQ(prices->put_Brutto(toCy(1)), E_UNEXPECTED);
  // Saving without a record is not an error code but a false answer.
  EXPECT_EQ(goods->Zapisz(&answer), S_OK);
  EXPECT_EQ(answer, VARIANT_FALSE);
  TYP_TOWARU kinds = 0;
  goods->get_TypZakres(&kinds);
  EXPECT_EQ(kinds, 0xFF);
}

}  // namespace
}  // namespace dob::host
