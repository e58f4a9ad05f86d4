// End to end: the device program loads plugdsa100 for a data file and talks over a pseudo-terminal to the
// simulated DSA 100S; the register's table, packages and counters, the result file and the report are checked
// afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "devprogram/tests/runner.h"
#include "framework/schemas/salesjournal.h"
#include "platform/os/faultpoint.h"
#include "plugins/dataprocess/config.h"
#include "plugins/dataprocess/registerrecords.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/changedname.h"
#include "plugins/skeleton/refusedgoods.h"
#include "plugins/skeleton/tests/fieldlimits.h"
#include "plugins/skeleton/tests/resultlines.h"
#include "plugins/skeleton/tests/saleswindow.h"
#include "simulators/common/simulator.h"
#include "simulators/dataprocess/register.h"
#include "plugins/dataprocess/tests/reporttexts.h"

namespace plugdataprocess {
namespace {

namespace sim = dob::sim::dataprocess;
using Texts = std::vector<std::string>;

constexpr const char* kModel = "devbase_DSA100S";

using devprogram_test::operation::kConnectionTest;
using devprogram_test::operation::kSend;
using devprogram_test::operation::kPriceChange;
using devprogram_test::operation::kDelete;
using devprogram_test::operation::kDeleteAll;
using devprogram_test::operation::kImport;
using devprogram_test::operation::kSalesRead;
using devprogram_test::operation::kSalesClear;

// The warnings of a goods and of a package left out for its PLU code, naming the highest code the register takes.
std::string goodsOutOfRange(const char* highest) {
  return std::string("Towar o kodzie PLU poza zakresem zosta\xb3 pomini\xeaty (najwy\xbfsza warto\x9c\xe6: ") + highest +
         ").";
}
const std::string kPackageOutOfRange =
    "Opakowanie o kodzie PLU poza zakresem zosta\xb3o pomini\xeate (najwy\xbfsza warto\x9c\xe6: 99).";
const std::string kPackagesOff =
    "Obs\xb3uga opakowa\xf1 zwrotnych jest wy\xb3\xb9" "czona w konfiguracji kasy - opakowania zosta\xb3y pomini\xea" "te";
const std::string kNotProgrammed = "Towar nie zosta\xb3 zaprogramowany. Prawdopodobnie ma nieunikaln\xb9 nazw\xea.";
const std::string kPackageNotProgrammed =
    "Opakowanie nie zosta\xb3o zaprogramowane. Prawdopodobnie ma niezerowe obroty.";
const std::string kPriceNotChanged = "Nie zmieniono ceny towaru.";
const std::string kNotDeleted = "Towar nie zosta\xb3 usuni\xeaty.";
const std::string kPackagesNotRead =
    "Producent kasy fiskalnej nie przewidzia\xb3 mo\xbfliwo\x9c" "ci odbioru obrot\xf3w opakowa\xf1. Wydania i "
    "przyj\xea" "cia opakowa\xf1 zwrotnych nie zosta\xb3y uj\xea" "te na paragonie.";

// The link's frames around every operation on goods or sales.
const Texts kOpening = {"420600", "400605000", "400606005", "4200", "406100"};
const std::string kClosing = "406200";

std::string goodsXml(int id, int plu, const std::string& name, const std::string& price, int vat = 1,
                     const std::string& barcode = "") {
  return "<Towar><Id>" + std::to_string(id) + "</Id><Ty>T</Ty><KP>" + std::to_string(plu) + "</KP><Na>" + name +
         "</Na><Ce>" + price + "</Ce><Va>" + std::to_string(vat) + "</Va>" +
         (barcode.empty() ? "" : "<KK>" + barcode + "</KK>") + "</Towar>\r\n";
}

std::string packageXml(int id, int plu, const std::string& price) {
  return "<Towar><Id>" + std::to_string(id) + "</Id><Ty>O</Ty><KP>" + std::to_string(plu) + "</KP><Ce>" + price +
         "</Ce></Towar>\r\n";
}

Texts framed(Texts commands) {
  Texts all = kOpening;
  all.insert(all.end(), commands.begin(), commands.end());
  all.push_back(kClosing);
  return all;
}

class RegisterEndToEnd : public devprogram_test::DeviceProgramRun {
protected:
  void SetUp() override { m_simulator.start(); }

  void runOperation(const std::string& operation, const std::string& goods = "") {
    m_folder.write(dob::plugin::kConfigFileName, configFile());
    run(devprogram_test::dataFile(operation, goods, kModel));
    expectComplete();
  }
  std::string configFile() const {
    dsa100::SUConfig config{};
    dsa100::setDefaultConfig(config);
    std::strncpy(config.line.port, m_simulator.portName().c_str(), sizeof config.line.port - 1);
    config.maxPlu = m_maxPlu;
    config.returnablePackages = m_packages ? 1 : 0;
    const std::vector<uint8_t> bytes = dob::plugin::configFileContent(dob::plugin::recordBytes(config));
    return std::string(bytes.begin(), bytes.end());
  }
  std::string statusText() const {
    const devprogram_test::Status s = status();
    return s.type + (s.text.empty() ? "" : "|" + s.text[0]);
  }
  std::string received() {
    const std::vector<uint8_t> bytes = m_simulator.journal().received();
    return std::string(bytes.begin(), bytes.end());
  }
  // The commands since the last call.
  Texts commands() {
    const Texts all = m_register.commands();
    Texts fresh(all.begin() + static_cast<std::ptrdiff_t>(m_seen), all.end());
    m_seen = all.size();
    return fresh;
  }
  std::vector<uint32_t> plus() const {
    std::vector<uint32_t> all;
    for (const auto& [plu, goods] : m_register.goods()) all.push_back(plu);
    return all;
  }

  sim::Dsa100s m_register{20};  // twenty PLU places keep the import short
  dob::sim::Simulator m_simulator{m_register};
  uint32_t m_maxPlu = 9999;
  bool m_packages = false;
  size_t m_seen = 0;
};

TEST_F(RegisterEndToEnd, TheConnectionTestLeavesTheCommunicationMode) {
  runOperation(kConnectionTest);
  EXPECT_EQ(status().type, "OK");
  EXPECT_EQ(commands(), Texts{kClosing});
}

TEST_F(RegisterEndToEnd, SendingProgramsTheRegisterAndWarnsOfWhatItLeftOut) {
  m_register.program(9, sim::RegisterGoods{sim::toRegisterCodes("Mleko"), 100, 1, ""});
  m_maxPlu = 15;
  runOperation(kSend, goodsXml(1, 12, "\xa3\xf3" "d\x9f", "12.50", 2, "590123") + goodsXml(2, 10000, "Daleko", "1") +
                          goodsXml(3, 16, "Ponad", "1") + goodsXml(4, 5, "Mleko", "2.59") + packageXml(5, 3, "0.50") +
                          goodsXml(6, 6, "Chleb \xbfytni", "3.99"));
  EXPECT_EQ(plus(), (std::vector<uint32_t>{6, 9, 12}));
  EXPECT_EQ(m_register.goods().at(12), (sim::RegisterGoods{"\x50\x7e\x6f\x8a", 1250, 2, "590123"}));
  EXPECT_EQ(sim::fromRegisterCodes(m_register.goods().at(6).name), "Chleb \xbfytni");
  EXPECT_NE(received().find("V40020012\x50\x7e\x6f\x8a            000001250020"), std::string::npos);
  EXPECT_EQ(m_register.packagePrice(3), 0);  // returnable packages are off: skipped, and named
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "6"}));
  EXPECT_EQ(messagesWithGoods(), (Texts{"W|" + goodsOutOfRange("15") + "|2", "W|" + goodsOutOfRange("15") + "|3",
                                        "W|" + kNotProgrammed + "|4", "W|" + kPackagesOff + "|5"}));
  EXPECT_EQ(status().type, "W");
  const Texts sent = commands();
  ASSERT_EQ(sent.size(), kOpening.size() + 5);
  EXPECT_EQ(Texts(sent.begin(), sent.begin() + 5), kOpening);
  EXPECT_EQ(Texts(sent.end() - 2, sent.end()), (Texts{"406600", kClosing}));
  EXPECT_FALSE(m_register.inCommunicationMode());
}

TEST_F(RegisterEndToEnd, ReturnablePackagesAreProgrammedUpToPlu99) {
  m_packages = true;
  m_register.setPackageTurnover(4, true);
  runOperation(kSend, packageXml(1, 3, "0.50") + packageXml(2, 100, "1") + packageXml(3, 4, "0.20"));
  EXPECT_EQ(m_register.packagePrice(3), 50);
  EXPECT_EQ(m_register.packagePrice(4), 0);
  EXPECT_EQ(elementTexts(results(), "Id"), Texts{"1"});
  EXPECT_EQ(messagesWithGoods(), (Texts{"W|" + kPackageOutOfRange + "|2", "W|" + kPackageNotProgrammed + "|3"}));
  EXPECT_EQ(commands(), framed({"40180300050", "40180400020"}));  // no goods: no "406600"
}

TEST_F(RegisterEndToEnd, PriceChangesOfGoodsAndPackages) {
  m_packages = true;
  m_register.program(5, sim::RegisterGoods{sim::toRegisterCodes("Ser"), 1000, 1, ""});
  m_register.setPackagePrice(2, 30);
  runOperation(kPriceChange, goodsXml(1, 5, "", "11.99") + goodsXml(2, 7, "", "1.00") + packageXml(3, 2, "0.40"));
  EXPECT_EQ(m_register.goods().at(5).price, 1199);
  EXPECT_EQ(m_register.packagePrice(2), 40);
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "3"}));
  EXPECT_EQ(messagesWithGoods(), Texts{"W|" + kPriceNotChanged + "|2"});
  EXPECT_EQ(commands(), framed({"40600005000001199", "40600007000000100", "40180200040"}));
}

TEST_F(RegisterEndToEnd, DeletingGoodsAndPackages) {
  m_packages = true;
  for (uint32_t plu : {1, 2, 3}) {
    m_register.program(plu, sim::RegisterGoods{sim::toRegisterCodes("G" + std::to_string(plu)), 100, 1, ""});
  }
  m_register.sell(3, sim::RegisterSales{1000, 100});
  m_register.setPackagePrice(4, 50);
  runOperation(kDelete, goodsXml(1, 2, "G2", "1") + goodsXml(2, 3, "G3", "1") + packageXml(3, 4, "0.50"));
  EXPECT_EQ(plus(), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(m_register.packagePrice(4), 0);
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "3"}));
  EXPECT_EQ(messagesWithGoods(), Texts{"W|" + kNotDeleted + "|2"});
}

TEST_F(RegisterEndToEnd, ImportStopsAtTheFirstRefusalAndLeavesOutEmptyPlaces) {
  m_packages = true;
  m_register.program(2, sim::RegisterGoods{sim::toRegisterCodes("\xa3\xf3" "d\x9f"), 1250, 2, "590123"});
  m_register.program(20, sim::RegisterGoods{sim::toRegisterCodes("Ostatni"), 100, 1, ""});
  m_register.setPackagePrice(7, 50);
  runOperation(kImport);
  const std::string xml = results();
  EXPECT_EQ(elementTexts(xml, "KP"), (Texts{"2", "20", "7"}));
  EXPECT_EQ(elementTexts(xml, "Na"), (Texts{"\xa3\xf3" "d\x9f", "Ostatni"}));
  EXPECT_EQ(elementTexts(xml, "Va"), (Texts{"2", "1"}));
  EXPECT_EQ(elementTexts(xml, "KK"), Texts{"590123"});
  EXPECT_EQ(elementTexts(xml, "Ty"), (Texts{"T", "T", "O"}));
  EXPECT_NE(xml.find("<Ce id=\"1\">12.5</Ce>"), std::string::npos) << xml;
  const Texts asked = commands();
  // Twenty places and the refusal at the twenty-first, then the 99 packages.
  EXPECT_EQ(asked.size(), kOpening.size() + 21 + 99 + 1);
  EXPECT_EQ(asked[kOpening.size() + 20], "42020021");
  EXPECT_EQ(asked[kOpening.size() + 21], "421801");
  EXPECT_EQ(status().type, "OK");
}

TEST_F(RegisterEndToEnd, AHighestPluBelowTheTableEndsTheImportThere) {
  m_maxPlu = 3;
  runOperation(kImport);
  EXPECT_EQ(commands(), framed({"42020001", "42020002", "42020003"}));
}

TEST_F(RegisterEndToEnd, DeletingAllGoodsEmptiesTheRegisterWithinOneLink) {
  m_packages = true;
  for (uint32_t plu : {4, 9}) {
    m_register.program(plu, sim::RegisterGoods{sim::toRegisterCodes("G" + std::to_string(plu)), 100, 1, ""});
  }
  m_register.setPackagePrice(5, 50);
  m_maxPlu = 10;
  runOperation(kDeleteAll);
  EXPECT_TRUE(m_register.goods().empty());
  EXPECT_EQ(m_register.packagePrice(5), 0);
  EXPECT_EQ(elementTexts(results(), "KP"), (Texts{"4", "9", "5"}));  // what was deleted
  EXPECT_EQ(status().type, "OK");
  const Texts sent = commands();
  // The deletions follow the import in the communication mode it opened; the link closes once at the end.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kClosing), 1);
  EXPECT_EQ(sent.back(), kClosing);
  EXPECT_EQ(Texts(sent.end() - 5, sent.end() - 1),
            (Texts{"40020004" + std::string(16, ' ') + "000000000001" + "0000000" + std::string(13, ' '),
                   "40020009" + std::string(16, ' ') + "000000000001" + "0000000" + std::string(13, ' '),
                   "40180500000", "406600"}));
}

TEST_F(RegisterEndToEnd, DeletingAllGoodsOfAnEmptyRegisterOnlyWarns) {
  m_maxPlu = 2;
  runOperation(kDeleteAll);
  EXPECT_EQ(statusText(), "W|" + kNothingToDelete);
  EXPECT_EQ(commands(), framed({"42020001", "42020002"}));
}

TEST_F(RegisterEndToEnd, AnOpenReceiptIsWaitedForAndThenRefusesTheLink) {
  m_register.openReceipt(2);
  runOperation(kImport);
  EXPECT_EQ(status().type, "OK");
  const Texts first = m_register.commands();
  EXPECT_EQ(std::count(first.begin(), first.end(), "4200"), 3);
  commands();

  m_register.openReceipt(10);
  runOperation(kSend, goodsXml(1, 1, "Chleb", "1"));
  EXPECT_EQ(statusText(), "E|" + kReceiptOpen);
  EXPECT_EQ(commands(), (Texts{"420600", "400605000", "400606005", "4200", "4200", "4200", "4200", "4200", "4200",
                               "4200", "4200", "4200", "4200"}));  // nothing else
  EXPECT_TRUE(m_register.goods().empty());
}

class RegisterSalesEndToEnd : public RegisterEndToEnd {
protected:
  void SetUp() override {
    RegisterEndToEnd::SetUp();
    m_register.sell(2, sim::RegisterSales{2500, 1000});
    m_register.sell(17, sim::RegisterSales{1000, 399});
  }
  bool cleared() const { return m_register.sales(2) == sim::RegisterSales{} && m_register.sales(17) == sim::RegisterSales{}; }
};

TEST_F(RegisterSalesEndToEnd, ReadingReturnsTheSalesAndClearsThem) {
  runOperation(kSalesRead);
  const std::string xml = results();
  EXPECT_EQ(elementTexts(xml, "IdUF"), (Texts{"2", "17"}));
  EXPECT_EQ(elementTexts(xml, "Ilo\x9c\xe6"), (Texts{"2.5", "1"}));
  EXPECT_EQ(elementTexts(xml, "Warto\x9c\xe6"), (Texts{"10", "3.99"}));
  EXPECT_EQ(statusText(), "OK|" + kSalesCleared);
  EXPECT_TRUE(cleared());
  EXPECT_EQ(commands(), framed({"205100", "305500"}));
}

// The clearing stream sends the counters once more as the register clears them: a sale the register took between the
// read and the clearing is in it, and goes over with the read ("I", the line counted), the status that of a clean
// read. The read says nothing of a blind moment: there is none.
TEST_F(RegisterSalesEndToEnd, ASaleTheClearingTookBeyondTheReadGoesOverWithIt) {
  m_register.sellAtCommand("305500", 2, sim::RegisterSales{500, 200});  // before the clearing stream goes
  m_register.sellAtCommand("305500", 40, sim::RegisterSales{1000, 150});
  runOperation(kSalesRead);
  EXPECT_EQ(dob::plugin::resultLines(results()), (Texts{"2 2.5 10", "17 1 3.99", "2 0.5 2", "40 1 1.5"}));
  EXPECT_EQ(statusText(), "OK|" + kSalesCleared);
  EXPECT_TRUE(cleared());
  EXPECT_EQ(m_register.sales(40), sim::RegisterSales{});
  EXPECT_EQ(messagesWithGoods(), Texts{dob::plugin::handedSinceReadMessage(2)});
  EXPECT_EQ(commands(), framed({"205100", "305500"}));
  runOperation(kSalesRead);  // nothing comes twice
  EXPECT_TRUE(elementTexts(results(), "Obr\xf3t").empty());

  // Killed once the register cleared: what the clearing took beyond the read was journaled before the
  // acknowledgement that made the register clear, and the next read hands it over with what the read found, once.
  m_register.sell(2, sim::RegisterSales{2500, 1000});
  m_register.sell(17, sim::RegisterSales{1000, 399});
  m_register.sellAtCommand("305500", 40, sim::RegisterSales{1000, 150});
  m_folder.write(dob::plugin::kConfigFileName, configFile());
  EXPECT_EQ(runKilledAt("plugin:sales-cleared", devprogram_test::dataFile(kSalesRead, "", kModel)), 128 + 9);
  EXPECT_TRUE(cleared());
  EXPECT_EQ(m_register.sales(40), sim::RegisterSales{});
  runOperation(kSalesRead);
  Texts handed = dob::plugin::resultLines(results());
  std::sort(handed.begin(), handed.end());
  EXPECT_EQ(handed, (Texts{"17 1 3.99", "2 2.5 10", "40 1 1.5"}));
}

// The order of the device program's journal syncs and of the register's clearing: the program logs each journal line
// once it is synced, the register the moment it clears (on the ACK of the clearing stream's end), both into one step
// log. What the read found and what the clearing stream carried beyond it are on the disk before that ACK goes out.
TEST_F(RegisterSalesEndToEnd, WhatTheClearingTookBeyondTheReadIsOnTheDiskBeforeTheRegisterClears) {
  const std::string log = (m_folder / "kroki.log").string();
  setenv("DOB_STEP_LOG", log.c_str(), 1);
  m_register.onSalesCleared([] { dob::os::logStep("device:cleared", ""); });
  m_register.sellAtCommand("305500", 2, sim::RegisterSales{500, 200});  // before the clearing stream goes
  m_register.sellAtCommand("305500", 40, sim::RegisterSales{1000, 150});
  runOperation(kSalesRead);
  m_register.onSalesCleared(nullptr);
  unsetenv("DOB_STEP_LOG");
  EXPECT_EQ(statusText(), "OK|" + kSalesCleared);
  const std::string synced = std::string("os:journal-synced ") + dob::schemas::sales::kJournalFile + "\tP\t";
  Texts pendingBeforeClearing;
  int clearings = 0;
  const std::string text = m_folder.read("kroki.log");
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    if (line.rfind("device:cleared", 0) == 0) ++clearings;
    if (clearings == 0 && line.rfind(synced, 0) == 0) pendingBeforeClearing.push_back(line.substr(synced.size()));
  }
  EXPECT_EQ(clearings, 1) << text;
  std::sort(pendingBeforeClearing.begin(), pendingBeforeClearing.end());
  // What the read found (2 and 17), then 2 and 40 as the clearing stream carried them.
  EXPECT_EQ(pendingBeforeClearing, (Texts{"T\t10000\t15000\t40", "T\t10000\t39900\t17", "T\t25000\t100000\t2",
                                          "T\t30000\t120000\t2"}))
      << text;
}

TEST_F(RegisterSalesEndToEnd, ARegisterWithoutSalesGivesAnEmptyResultFileAndStillClears) {
  runOperation(kSalesClear);
  EXPECT_TRUE(cleared());
  commands();
  runOperation(kSalesRead);
  EXPECT_TRUE(elementTexts(results(), "Obr\xf3t").empty());
  EXPECT_NE(results().find("</Dane>"), std::string::npos);
  EXPECT_EQ(statusText(), "OK|" + kSalesCleared);
  EXPECT_EQ(commands(), framed({"205100", "305500"}));
}

TEST_F(RegisterSalesEndToEnd, ARefusedClearFailsTheReadAndKeepsTheSales) {
  m_register.refuseNext("3055");
  runOperation(kSalesRead);
  EXPECT_EQ(elementTexts(results(), "IdUF").size(), 2u);  // the result file is complete
  EXPECT_FALSE(cleared());
  EXPECT_EQ(statusText(), "E|" + kBadAnswer + ". " + kSalesKept);
}

TEST_F(RegisterSalesEndToEnd, ClearingAloneAndTheNoteAboutPackages) {
  m_packages = true;
  runOperation(kSalesRead);
  EXPECT_TRUE(cleared());
  EXPECT_EQ(statusText(), "OK|" + kSalesCleared);
  EXPECT_EQ(messages(), Texts{kPackagesNotRead});
  EXPECT_EQ(commands(), framed({"205100", "305500"}));

  m_packages = false;
  m_register.sell(2, sim::RegisterSales{1000, 100});
  runOperation(kSalesClear);
  EXPECT_TRUE(elementTexts(results(), "Obr\xf3t").empty());
  EXPECT_TRUE(cleared());
  EXPECT_EQ(statusText(), "OK|" + kSalesCleared);
  EXPECT_EQ(commands(), framed({"305500"}));
}

// Goods at the limits of the register's commands: each lands exactly as sent, or is refused with a warning naming
// the goods and the field while the goods after it lands.
struct FieldLimitRow {
  const char* what;
  std::string goods;  // the record of goods 1 (PLU 5) or package 1 (PLU 5)
  const char* refusedField = nullptr;
  dob::plugin::FieldFault fault = dob::plugin::FieldFault::tooWide;
  void (*check)(const sim::Dsa100s&) = nullptr;
  size_t longest = 0;  // a text field's limit, which the warning gives
  std::string bound = "";  // a number's bound, which the warning gives
};

const std::string kLongestName = "\xa3\xf3\x9c\x9f\xbf\xb9\xe6\xea\xb3\xf1\xa5\xc6\xca\xd1\xd3\x8c";

class RegisterFieldLimits : public RegisterEndToEnd, public ::testing::WithParamInterface<FieldLimitRow> {};

TEST_P(RegisterFieldLimits, LandExactlyOrAreRefusedNamingTheField) {
  const FieldLimitRow& row = GetParam();
  m_packages = true;
  runOperation(kSend, row.goods + goodsXml(2, 6, "Nast\xeapny", "4.50", 2));
  ASSERT_EQ(m_register.goods().count(6), 1u) << row.what;
  EXPECT_EQ(sim::fromRegisterCodes(m_register.goods().at(6).name), "Nast\xeapny") << row.what;
  if (row.refusedField != nullptr) {
    EXPECT_EQ(m_register.goods().count(5), 0u) << row.what;
    EXPECT_EQ(m_register.packagePrice(5), 0) << row.what;
    EXPECT_EQ(messagesWithGoods(),
              Texts{"W|" + dob::plugin::refusedGoodsText(5, row.refusedField, row.fault, row.longest, row.bound) + "|1"})
        << row.what;
    EXPECT_EQ(elementTexts(results(), "Id"), Texts{"2"}) << row.what;
    EXPECT_EQ(status().type, "W") << row.what;
    return;
  }
  if (row.check != nullptr) row.check(m_register);
  EXPECT_TRUE(messages().empty()) << row.what;
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"})) << row.what;
  EXPECT_EQ(status().type, "OK") << row.what;
}

using dob::plugin::FieldFault;

INSTANTIATE_TEST_SUITE_P(
    Dsa100s, RegisterFieldLimits,
    ::testing::Values(
        FieldLimitRow{"price 9999999.99", goodsXml(1, 5, "Towar", "9999999.99"), nullptr, FieldFault::tooWide,
                      [](const sim::Dsa100s& r) { EXPECT_EQ(r.goods().at(5).price, 999999999); }},
        FieldLimitRow{"price 10000000.00", goodsXml(1, 5, "Towar", "10000000.00"), "Cena", FieldFault::tooWide,
                      nullptr, 0, dob::plugin::highestText("9999999.99")},
        FieldLimitRow{"VAT 99", goodsXml(1, 5, "Towar", "1.99", 99), nullptr, FieldFault::tooWide,
                      [](const sim::Dsa100s& r) { EXPECT_EQ(r.goods().at(5).vat, 99); }},
        FieldLimitRow{"VAT 100", goodsXml(1, 5, "Towar", "1.99", 100), "VAT", FieldFault::tooWide, nullptr, 0,
                      dob::plugin::highestText("99")},
        FieldLimitRow{"bar code of 13", goodsXml(1, 5, "Towar", "1.99", 1, "5901234123457"), nullptr,
                      FieldFault::tooWide,
                      [](const sim::Dsa100s& r) { EXPECT_EQ(r.goods().at(5).barcode, "5901234123457"); }},
        FieldLimitRow{"bar code of 14", goodsXml(1, 5, "Towar", "1.99", 1, "59012341234570"), "Kod kreskowy",
                      FieldFault::tooWide, nullptr, 13},
        FieldLimitRow{"longest name", goodsXml(1, 5, kLongestName, "1.99"), nullptr, FieldFault::tooWide,
                      [](const sim::Dsa100s& r) {
                        EXPECT_EQ(sim::fromRegisterCodes(r.goods().at(5).name), kLongestName);
                      }},
        FieldLimitRow{"package price 999.99", packageXml(1, 5, "999.99"), nullptr, FieldFault::tooWide,
                      [](const sim::Dsa100s& r) { EXPECT_EQ(r.packagePrice(5), 99999); }},
        FieldLimitRow{"package price 1000.00", packageXml(1, 5, "1000.00"), "Cena", FieldFault::tooWide, nullptr, 0,
                      dob::plugin::highestText("999.99")}),
    dob::plugin::RowNameFromWhat{});

// A name longer than the register's 16 characters is sent cut to them: the goods is confirmed and a warning names
// it, the limit, what the register holds and what was left out; a character held otherwise is named only in the
// part sent. The goods after it is sent as well.
class RegisterCutNames : public RegisterEndToEnd, public ::testing::WithParamInterface<dob::plugin::CutNameRow> {};

TEST_P(RegisterCutNames, AreSentCutAndNamed) {
  const dob::plugin::CutNameRow& row = GetParam();
  runOperation(kSend, goodsXml(1, 5, row.name, "1.99") + goodsXml(2, 6, "Nast\xeapny", "4.50", 2));
  ASSERT_EQ(m_register.goods().count(5), 1u);
  EXPECT_EQ(sim::fromRegisterCodes(m_register.goods().at(5).name), row.held);
  ASSERT_EQ(m_register.goods().count(6), 1u);
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"}));
  EXPECT_EQ(messagesWithGoods(), dob::plugin::cutNameMessages(row, 5, 1, kRegisterNameWidth));
  EXPECT_EQ(status().type, row.cut || row.change ? "W" : "OK");
}

INSTANTIATE_TEST_SUITE_P(Dsa100s, RegisterCutNames, ::testing::ValuesIn(dob::plugin::cutNameRows(kRegisterNameWidth)),
                         dob::plugin::RowNameFromWhat{});

// A name with a character the register's table lacks, or with a control byte, is sent all the same: the goods is
// confirmed and a warning names it, the first such character and what the register holds (the character it has on
// that code, a blank for a control byte), or that it shows another one beyond its table's codes.
TEST_F(RegisterEndToEnd, ANameTheRegisterHoldsOtherwiseIsSentWithAWarning) {
  using dob::plugin::Landing;
  using dob::plugin::NameChange;
  const dob::plugin::ChangedNameRow rows[] = {
      {"the euro sign on the register's code of r", "Cena w \x80", "Cena w r", NameChange{8, 0x80, Landing::as('r')}},
      {"an accented e beyond the table", "Caf\xe9", "Caf\xe9", NameChange{4, 0xe9, Landing::shownAsAnother()}},
      {"a tab", "Ser\tgouda", "Ser gouda", NameChange{4, '\t', Landing::as(' ')}},
  };
  for (const dob::plugin::ChangedNameRow& row : rows) {
    SCOPED_TRACE(row.what);
    runOperation(kSend, goodsXml(1, 5, row.name, "1.99") + goodsXml(2, 6, "Nast\xeapny", "4.50", 2));
    ASSERT_EQ(m_register.goods().count(5), 1u);
    EXPECT_EQ(sim::fromRegisterCodes(m_register.goods().at(5).name), row.held);
    EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"}));
    EXPECT_EQ(messagesWithGoods(), dob::plugin::changedNameMessages(row, 5, 1));
    EXPECT_EQ(status().type, "W");
  }
}

}  // namespace
}  // namespace plugdataprocess
