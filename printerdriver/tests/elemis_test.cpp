// The driver with the real device program, the Elemis plug-in and a simulated Giga on a pseudo-terminal in this
// process: what the printer holds against what the host was told, for a receipt paid by card with returned
// packaging, for an abort at each step of a receipt (the receipt ends whole), for a printer that stops answering,
// and for a document printed again after its host never heard that it was registered.
#include <cstring>
#include <fstream>
#include <sstream>

#include "framework/models/install.h"
#include "framework/printjobs/tests/eventually.h"
#include "platform/os/faultpoint.h"
#include "platform/text/codepage.h"
#include "plugins/elemis/config.h"
#include "plugins/skeleton/configfile.h"
#include "printerdriver/tests/driverfixture.h"
#include "simulators/common/simulator.h"
#include "simulators/elemis/giga.h"

namespace pdtest {
namespace {

using ::testing::_;
using dob::testing::eventually;
namespace sim = dob::sim::elemis;

constexpr int kGoodsLine = 30;

class ElemisDriverTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ::setenv("DOB_SLEEP_SCALE", "0.01", 0);  // the plug-in's pauses in the device program
    simulator_.start();
    std::ifstream in(DOB_PRINTERCONFIG_BUILTIN, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string descriptor = dob::text::utf8ToCp1250(text.str());  // as the library's resource holds it
    const std::string program = "<PlikExe>devbase.exe</PlikExe>";
    descriptor.replace(descriptor.find(program), program.size(),
                       "<PlikExe>" + std::string(DOB_UNI_STAGE_DIR) + "/devbase.exe</PlikExe>");
    const auto file = folder_ / "elemis.xml";
    std::ofstream(file, std::ios::binary) << descriptor;
    ASSERT_TRUE(installSpecFile(file.string(), 2));
    model_ = "Elemis Giga|Dobmar";
    vatMap_ = {{1, 100}, {2, 1}};
    plugelemis::SUConfig record{};
    plugelemis::setDefaultConfig(record);
    std::strncpy(record.port, simulator_.portName().c_str(), sizeof record.port - 1);
    std::strcpy(record.password, "000");
    record.certification2007 = 1;
    record.systemNumber = 0;
    const std::vector<uint8_t> bytes = dob::plugin::configFileContent(dob::plugin::recordBytes(record));
    settings_ = settingsWith(std::string(bytes.begin(), bytes.end()));
    document_.numer = "PA 7/2024";
  }
  void TearDown() override {
    DriverTest::TearDown();
    simulator_.stop();
  }

  static Position line(int32_t id, TYP_TOWARU typ, const std::string& name, int64_t quantity, int64_t price) {
    Position p;
    p.id = id;
    p.typ = typ;
    p.nazwa = name;
    p.vat = typ == 4 ? 0x4A4D4120 : 100;
    p.ilosc = quantity;
    p.cenaBrutto = price;
    p.wartoscBrutto = quantity * price / 10000;
    return p;
  }
  // Beer with its bottles attached (8.00) and a crate taken back (2.00).
  void beerWithBottlesAndACrateBack(int64_t cash, int64_t card) {
    document_.list = {line(1, 1, "Piwo", 20000, 35000), line(2, 4, "Butelka", 20000, 5000),
                      line(3, 4, "Skrzynka", -10000, 20000)};
    document_.gotowka = cash;
    document_.karta = card;
  }
  bool told(const std::string& fragment) {
    for (const std::string& text : status_.lines())
      if (text.find(fragment) != std::string::npos) return true;
    return false;
  }
  std::vector<sim::Document> receipts() {
    std::vector<sim::Document> result;
    for (const sim::Document& document : printer_.documents())
      if (document.kind == sim::Document::Kind::receipt) result.push_back(document);
    return result;
  }

  sim::Giga printer_;
  dob::sim::Simulator simulator_{printer_};
};

TEST_F(ElemisDriverTest, ACardPaysTheReceiptAndTheReturnedCrateIsGivenBackApart) {
  beerWithBottlesAndACrateBack(-20000, 80000);
  create();
  print();
  release();
  EXPECT_EQ(document_.registered, 1);
  ASSERT_EQ(receipts().size(), 1u);
  EXPECT_TRUE(receipts()[0].card);
  EXPECT_EQ(receipts()[0].paid, 800);
  const std::vector<sim::Document> all = printer_.documents();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].kind, sim::Document::Kind::returnedPackaging);
  EXPECT_EQ(all[1].total, 200);

  // The card for the amount due (6.00) is not what the printer can record: refused, nothing printed.
  beerWithBottlesAndACrateBack(0, 60000);
  create();
  print();
  release();
  EXPECT_EQ(document_.registered, 0);
  EXPECT_EQ(printer_.documents().size(), 2u);
  EXPECT_TRUE(told("Kwota zap\xB3" "aty kart\xB9 (6,00) r\xF3\xBFni si\xEA od sumy paragonu w drukarce (8,00)"));
  EXPECT_THAT(status_.final(), ::testing::StartsWith("Koniec(128,"));
}

// The host asks to abort while the device program is held at each step of a receipt: the receipt is not cut short.
// It ends whole, the host hears that it was registered, and no document is left open.
TEST_F(ElemisDriverTest, AnAbortWhileTheReceiptPrintsLetsItEndWhole) {
  const std::filesystem::path hold = folder_ / "hold";
  std::filesystem::create_directories(hold);
  ASSERT_TRUE(dob::os::makeHoldFolder(hold));
  ::setenv("DOB_HOLD_FOLDER", hold.c_str(), 1);
  for (const char* step : {"devbase:loaded", "elemis:lines-sent", "elemis:paid"}) {
    status_.abort = false;
    document_.registered = -100;
    beerWithBottlesAndACrateBack(-20000, 80000);
    const size_t receiptsBefore = receipts().size();
    ::setenv("DOB_HOLD_AT", step, 1);
    create();
    print();
    ASSERT_TRUE(dob::os::waitUntilHeld(hold, 30000)) << step;
    status_.abort = true;
    const int polls = status_.abortPolls;
    EXPECT_TRUE(eventually([&] { return status_.abortPolls >= polls + 3; })) << step;  // the driver saw it
    dob::os::releaseHeld(hold);
    release();
    EXPECT_EQ(document_.registered, 1) << step;
    const std::vector<sim::Document> now = receipts();
    ASSERT_EQ(now.size(), receiptsBefore + 1) << step;
    EXPECT_FALSE(now.back().cancelled) << step;
    EXPECT_FALSE(printer_.documentOpen()) << step;
  }
  ::unsetenv("DOB_HOLD_AT");
  ::unsetenv("DOB_HOLD_FOLDER");
}

// The printer stops answering after a goods line it printed: the receipt is cancelled at the next load (the
// driver's settling), and the host hears that it was not registered.
TEST_F(ElemisDriverTest, AReceiptWhosePrinterStopsAnsweringIsCancelledAndTheHostToldSo) {
  beerWithBottlesAndACrateBack(-20000, 80000);
  printer_.silenceNext(kGoodsLine, true);
  create();
  print();
  release();
  EXPECT_EQ(document_.registered, 0);
  ASSERT_EQ(receipts().size(), 1u);
  EXPECT_TRUE(receipts()[0].cancelled);
  EXPECT_FALSE(printer_.documentOpen());
}

TEST_F(ElemisDriverTest, ADocumentWhoseHostNeverHeardItWasRegisteredIsNotPrintedTwice) {
  beerWithBottlesAndACrateBack(-20000, 80000);
  ON_CALL(document_.document, ZarejestrowanoFiskalnie(_)).WillByDefault([](VARIANT_BOOL) { return E_FAIL; });
  create();
  print();
  release();
  ASSERT_EQ(receipts().size(), 1u);
  ON_CALL(document_.document, ZarejestrowanoFiskalnie(_)).WillByDefault([this](VARIANT_BOOL value) {
    document_.registered = value;
    return S_OK;
  });
  create();
  print();  // the host's retry
  release();
  EXPECT_EQ(receipts().size(), 1u);
  EXPECT_EQ(document_.registered, 1);
  EXPECT_EQ(status_.final(), "Koniec(0,)");
}

}  // namespace
}  // namespace pdtest
