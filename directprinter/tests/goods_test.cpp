// The goods of a goods check: the reader over a host goods export double, the records streamed into the job's
// queue, and a whole check on the simulated printer.
#include <gtest/gtest.h>

#include "directprinter/goods.h"
#include "framework/engine/ufprogress.h"
#include "directprinter/tests/thermalbench.h"
#include "directprinter/tests/hostgoods.h"
#include "platform/com/comerror.h"

namespace {

using namespace directprintertest;
using ::testing::_;
using ::testing::NiceMock;

class GoodsTest : public ::testing::Test {
 protected:
  // Walks the queue from its start with Pobierz and Przesun, which leave the records in place,
  // unlike Usun.
  std::vector<std::string> names() {
    std::vector<std::string> all;
    queue.Restart();
    while (CRekordTowaruDF* record = queue.Pobierz()) {
      all.push_back(record->nazwa);
      queue.Przesun();
    }
    return all;
  }

  HostExport host;  // outlives the reader, which may still hold it
  RecordingStatus status;
  CUfPasekPostepuProxy progress;
  // Declared after `host`, so it is destroyed first and drops its references to the export before
  // the mocks go away.
  CCzytnikTowarowDF reader;
  CKolejkaPozycjiDF<CRekordTowaruDF> queue;
};

TEST_F(GoodsTest, AnEmptyExportEndsTheQueueWithoutRecords) {
  // Even an empty export must mark the end of data, or a consumer would wait for records forever.
  wczytajTowary(reader, status, progress, &host.exported, queue);
  EXPECT_EQ(queue.Ilosc(), 0u);
  EXPECT_TRUE(queue.CzyKoniecDanych());
  // All three counts return to 0, so every reference the reader took on the export, prices and
  // groups was released.
  EXPECT_EQ(host.exported.refCount(), 0u);
  EXPECT_EQ(host.prices.refCount(), 0u);
  EXPECT_EQ(host.groups.refCount(), 0u);
}

TEST_F(GoodsTest, EveryGoodsIsCopiedInTheExportsOrder) {
  // VAT ids cycle through 1 to 4; the first record gets 1 + 0 % 4 = 1.
  for (int i = 0; i < 1000; ++i) host.goods.push_back({"Towar " + std::to_string(i), 1 + i % 4});
  wczytajTowary(reader, status, progress, &host.exported, queue);
  const auto all = names();
  ASSERT_EQ(all.size(), 1000u);
  EXPECT_EQ(all.front(), "Towar 0");
  EXPECT_EQ(all.back(), "Towar 999");
  queue.Restart();
  ASSERT_NE(queue.Pobierz(), nullptr);
  // A second Pobierz without Przesun returns the same first record.
  EXPECT_EQ(queue.Pobierz()->vat, 1);
  EXPECT_EQ(reader.rekord(), nullptr) << "detached";
  EXPECT_TRUE(queue.CzyKoniecDanych());
}

TEST_F(GoodsTest, AHostFailureStillEndsTheQueue) {
  host.goods = {{"A", 1}, {"B", 1}, {"C", 1}};
  // `failAt` 2 makes the third name read fail with E_FAIL, after A and B have been queued.
  host.failAt = 2;
  try {
    wczytajTowary(reader, status, progress, &host.exported, queue);
    ADD_FAILURE() << "no failure";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_FAIL);
    // The rethrown error names the export interface that failed.
    EXPECT_TRUE(IsEqualIID(e.Iid(), IID_DobUFPLUExport));
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(queue.CzyKoniecDanych()) << "the printer thread does not wait for goods that will not come";
}

TEST_F(GoodsTest, TheReaderNeedsTheExportAndItsPrices) {
  // The prices set is handed out as null, and attaching the reader fails with E_POINTER.
  host.offersPrices = false;
  try {
    reader.przylacz(status, progress, &host.exported);
    ADD_FAILURE() << "no failure";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
  CCzytnikTowarowDF unattached;
  // Detaching a reader that was never attached must not throw.
  unattached.odlacz();  // nothing to do
  try {
    unattached.przylacz(status, progress, nullptr);
    ADD_FAILURE() << "no failure";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
}

TEST_F(GoodsTest, EachSetAnswersThroughItsOwnOperations) {
  // A single goods item answers for every set.
  host.goods = {{"Us\xB3uga", 2}};  // the current goods of every set
  // Each set must be reached through its own operation, and only once; a call meant for another
  // set would break these counts.
  EXPECT_CALL(host.exported, PierwszeOpakowanie()).Times(1);
  EXPECT_CALL(host.exported, NastepnaUsluga()).Times(1);
  EXPECT_CALL(host.exported, PierwszyKomplet()).Times(1);
  reader.przylacz(status, progress, &host.exported);
  EXPECT_TRUE(reader.pierwszy(ZbiorTowarow::opakowania));
  // The packages set is at its end at once, because the export reports its last package
  // immediately.
  EXPECT_TRUE(reader.czyKoniec(ZbiorTowarow::opakowania));
  EXPECT_TRUE(reader.nastepny(ZbiorTowarow::uslugi));
  EXPECT_EQ(reader.rekord()->nazwa, "Us\xB3uga") << "loaded: the set is not at its end";
  EXPECT_EQ(reader.rekord()->vat, 2);
  // The services count comes from get_IloscUslug, which answers 3, not from the size of `goods`.
  EXPECT_EQ(reader.ilosc(ZbiorTowarow::uslugi), 3);
  EXPECT_TRUE(reader.pierwszy(ZbiorTowarow::komplety));
  reader.odlacz();
}

TEST_F(GoodsTest, AGoodsCheckOnThePrinterChecksEachRecordOnce) {
  // VAT id 9 has no printer letter. The second Chleb asks for another letter than the one the
  // printer already holds for that name.
  host.goods = {{"Chleb", 1}, {"Mleko", 2}, {"Nieznany", 9}, {"Chleb", 3}};
  wczytajTowary(reader, status, progress, &host.exported, queue);
  PrinterBench bench;
  ASSERT_TRUE(bench.connect());
  ASSERT_TRUE(bench.printer.beginGoodsCheck());
  std::vector<bool> checked;
  queue.Restart();
  while (std::unique_ptr<CRekordTowaruDF> record = queue.Usun()) {
    checked.push_back(bench.printer.checkGoodsItem(*record));
    // Stops only on an error result. All four records are checked, so neither refusal turned the
    // job into an error.
    if (bench.result.type == kResultError) break;
  }
  EXPECT_EQ(checked, (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(bench.simulated.goodsChecked(), (std::vector<std::string>{"Chleb", "Mleko"}));
  EXPECT_EQ(bench.simulated.goodsLock().at("Chleb"), 'A') << "the second Chleb at C was refused by the printer";
  // Usun removed every record, refused ones included.
  EXPECT_EQ(queue.Ilosc(), 0u);
}

}  // namespace
