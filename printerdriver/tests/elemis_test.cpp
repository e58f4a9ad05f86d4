// The driver with the real device program, the Elemis plug-in and a simulated Giga on a pseudo-terminal in this
// process: what the printer holds against what the host was told, for a receipt paid by card with returned
// packaging, for an abort at each step of a receipt (the driver stops the device program, as a kill would), and
// for a document printed again after its host never heard that it was registered.
#include <cstring>
#include <fstream>
#include <sstream>

#include "framework/models/install.h"
#include "framework/printjobs/tests/eventually.h"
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
constexpr int kPayment = 33;
constexpr int kReturnedPackaging = 96;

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
  // Whether the printer took the command `number` that a test silenced, after its first `from` commands.
  bool silenced(int number, size_t from) {
    const std::vector<sim::Command> commands = printer_.commands();
    for (size_t i = from; i < commands.size(); ++i)
      if (commands[i].number == number && commands[i].refusal == "-") return true;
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

// The host aborts while the device program waits for the printer's answer at each step of a receipt; the driver
// stops the program there. What the host hears is what the printer holds, and no receipt is left open.
TEST_F(ElemisDriverTest, AnAbortAtEachStepOfAReceiptLeavesTheHostToldTheTruth) {
  struct Case {
    const char* what;
    int command;
    bool done;
    bool registered;
  };
  const Case cases[] = {
      {"a goods line sent", kGoodsLine, true, false},
      {"the payment sent, not taken", kPayment, false, false},
      {"the payment taken, its answer not yet read", kPayment, true, true},
      {"the receipt closed, its packaging document being printed", kReturnedPackaging, true, true},
  };
  for (const Case& c : cases) {
    status_.abort = false;
    document_.registered = -100;
    beerWithBottlesAndACrateBack(-20000, 80000);
    const size_t receiptsBefore = receipts().size();
    const size_t commandsBefore = printer_.commands().size();
    printer_.silenceNext(c.command, c.done);
    create();
    print();
    ASSERT_TRUE(eventually([&] { return silenced(c.command, commandsBefore); })) << c.what;
    status_.abort = true;
    release();
    EXPECT_EQ(document_.registered, c.registered ? 1 : 0) << c.what;
    const std::vector<sim::Document> now = receipts();
    ASSERT_EQ(now.size(), receiptsBefore + 1) << c.what;
    EXPECT_EQ(!now.back().cancelled, c.registered) << c.what;
    if (c.command != kReturnedPackaging) {
      EXPECT_FALSE(printer_.documentOpen()) << c.what;
    }
  }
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
