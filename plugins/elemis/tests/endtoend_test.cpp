// End to end: the device program loads plugelemis for a data file (model "devbase_Elemis_Giga") and talks over
// a pseudo-terminal to the simulated Giga; what the printer printed and the report are checked afterwards.
#include <gtest/gtest.h>

#include <cstring>

#include "devprogram/tests/runner.h"
#include "plugins/elemis/config.h"
#include "plugins/skeleton/configfile.h"
#include "simulators/common/simulator.h"
#include "simulators/elemis/giga.h"

namespace plugelemis {
namespace {

namespace sim = dob::sim::elemis;
using Texts = std::vector<std::string>;

constexpr const char* kModel = "devbase_Elemis_Giga";

// Each test starts the simulator, then runs the device program against its pseudo-terminal;
// m_footer must be set before runOperation because configFile reads it.
class ElemisEndToEnd : public devprogram_test::DeviceProgramRun {
protected:
  void SetUp() override { m_simulator.start(); }

  void runOperation(const std::string& operation, const std::string& body = "") {
    // Every operation runs with a freshly written configuration and must run to completion; status
    // and messages are left to the test.
    run(devprogram_test::dataFile(operation, body, kModel), configFile());
    expectComplete();
  }

  std::string configFile() const {
    SUConfig config{};
    setDefaultConfig(config);
    // strncpy stops one byte short of the field and the record was zero-initialised, so the port
    // name and footer stay terminated even when cut.
    std::strncpy(config.port, m_simulator.portName().c_str(), sizeof config.port - 1);
    std::strcpy(config.password, "000");
    std::strncpy(config.footer, m_footer.c_str(), sizeof config.footer - 1);
    config.certification2007 = 1;  // the abort sequence begins with command 81
    const std::vector<uint8_t> bytes = dob::plugin::configFileContent(dob::plugin::recordBytes(config));
    return std::string(bytes.begin(), bytes.end());
  }

  sim::Giga m_printer;
  dob::sim::Simulator m_simulator{m_printer};
  std::string m_footer;
};

TEST_F(ElemisEndToEnd, AReceiptIsPrinted) {
  runOperation("WydrukFiskalny",
               "<Nag\xb3\xf3wek><Nu>PA 7/2024</Nu><ZG>20.00</ZG></Nag\xb3\xf3wek>\r\n"
               "<Pozycja><Id>1</Id><Ty>T</Ty><Na>Piwo jasne</Na><Va>1</Va><Il>2</Il><CB>3.50</CB><WB>7.00</WB>"
               "</Pozycja>\r\n"
               "<Pozycja><Id>2</Id><Ty>O</Ty><Na>Butelka</Na><Va>1</Va><Il>2</Il><CB>0.50</CB><WB>1.00</WB>"
               "</Pozycja>\r\n"
               "<Pozycja><Id>3</Id><Ty>T</Ty><Na>\xa3os\x9c w\xea" "dzony</Na><Va>2</Va><Il>0.25</Il><CB>60.00</CB>"
               "<WB>15.00</WB></Pozycja>\r\n");
  EXPECT_EQ(status().type, "OK");
  EXPECT_EQ(messages(), Texts{});
  const std::vector<sim::Document> documents = m_printer.documents();
  ASSERT_EQ(documents.size(), 1u);
  const sim::Document& receipt = documents[0];
  EXPECT_FALSE(receipt.cancelled);
  // Quantities come back in thousandths and prices in hundredths: 2 at 3.50 is 2000 and 350, 0.25
  // is 250; the two bottles match the two goods, so their 0.50 goes on the first goods line and no
  // packaging document follows.
  EXPECT_EQ(receipt.goods, (std::vector<sim::GoodsLine>{{2000, 350, 1, 50, "Piwo jasne"},
                                                          {250, 6000, 2, std::nullopt, "\xa3os\x9c w\xea" "dzony"}}));
  // The space in the document number becomes an underscore in the system number.
  EXPECT_EQ(receipt.systemNumber, "PA_7/2024");
  // 7.00 + 1.00 + 15.00 gives 2300 hundredths, paid in full.
  EXPECT_EQ(receipt.total, 2300);
  EXPECT_EQ(receipt.paid, 2300);
  EXPECT_FALSE(m_printer.documentOpen());
}

TEST_F(ElemisEndToEnd, TheDailyReportWithTheFooter) {
  m_footer = "Dzi\xea" "kujemy za zakupy";
  runOperation("RaportFiskalny");
  EXPECT_EQ(status().type, "OK");
  ASSERT_EQ(m_printer.documents().size(), 1u);
  EXPECT_EQ(m_printer.documents()[0].kind, sim::Document::Kind::dailyReport);
  EXPECT_EQ(m_printer.documents()[0].footer, m_footer);
}

TEST_F(ElemisEndToEnd, AWrongPasswordRefusesTheLoad) {
  // A cashier password other than the configured 000 makes the load fail before the drawer
  // command.
  m_printer.setCashier('1', "999");
  runOperation("OtwieranieSzuflady");
  EXPECT_EQ(status().type, "E");
  EXPECT_EQ(messages(), Texts{"Nieprawid\xb3owe has\xb3o kasjera"});
  EXPECT_EQ(m_printer.drawerOpenings(), 0);
}

TEST_F(ElemisEndToEnd, AReceiptLeftOpenIsCancelledAtLoad) {
  // The open receipt is cancelled during preparation and the requested operation still runs, so
  // the only document is the cancelled one.
  m_printer.leaveReceiptOpen();
  runOperation("OtwieranieSzuflady");
  EXPECT_EQ(status().type, "OK");
  EXPECT_EQ(m_printer.drawerOpenings(), 1);
  ASSERT_EQ(m_printer.documents().size(), 1u);
  EXPECT_TRUE(m_printer.documents()[0].cancelled);
}

TEST_F(ElemisEndToEnd, TheClockCheckWarnsOfAnHour) {
  // Two hours is beyond the tolerated hour, so the outcome is a warning: an information text with
  // both times, of which only the fixed start is compared, then the difference message.
  m_printer.setClockOffset(std::chrono::hours(2));
  runOperation("SprawdzenieDatyICzasu");
  EXPECT_EQ(status().type, "W");
  const Texts texts = messages();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].substr(0, 34), "Odczytano dat\xea i czas z drukarki: ");
  EXPECT_EQ(texts[1], "R\xf3\xbfnica czasu mi\xea" "dzy drukark\xb9 a komputerem jest wi\xeaksza ni\xbf 60 minut");
}

TEST_F(ElemisEndToEnd, TheConnectionTestAndAPrinterWithoutPaper) {
  runOperation("SprawdzeniePo\xb3\xb9" "czenia");
  EXPECT_EQ(status().type, "OK");
  m_printer.stateNext(2, 2);  // the status query at load is not taken
  runOperation("SprawdzeniePo\xb3\xb9" "czenia");
  EXPECT_EQ(status().type, "E");
  EXPECT_EQ(messages(), Texts{"Brak papieru w drukarce paragon\xf3w"});
}

TEST_F(ElemisEndToEnd, KonfiguracjaWithoutADialogKeepsTheRecord) {
  // No configuration file is given, so the stored record is exactly setDefaultConfig's after four
  // leading bytes, and the printer receives no command.
  run(devprogram_test::dataFile("Konfiguracja", "", kModel));
  expectComplete();
  const std::string file = m_folder.read("prog_kom.cfg");
  ASSERT_EQ(file.size(), 4u + sizeof(SUConfig));
  SUConfig defaults{};
  setDefaultConfig(defaults);
  EXPECT_EQ(file.substr(4), std::string(reinterpret_cast<const char*>(&defaults), sizeof defaults));
  EXPECT_TRUE(m_printer.commands().empty());
}

}  // namespace
}  // namespace plugelemis
