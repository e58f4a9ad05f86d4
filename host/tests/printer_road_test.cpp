// The fiscal-printer road end to end: dobhost, the real program, loads the in-process fiscal-printer driver, which
// runs the device program with the test plug-in (a printer model installed from a descriptor file). Each test has
// its own registry with the driver registered by dobregsvr, its own store and data folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "configlibs/printerconfig/printerconfig.h"
#include "framework/models/install.h"
#include "host/commands.h"
#include "host/store.h"
#include "host/tests/faultrun.h"
#include "host/tests/roadfixture.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "platform/os/registry.h"
#include "platform/text/codepage.h"

namespace dob::host {
namespace {

using testing::Outcome;
using testing::readText;
using testing::runCaptured;
using testing::writeText;

std::string cp1250(const std::string& utf8) { return dob::text::utf8ToCp1250(utf8); }

// A printer model of the test plug-in: the receipt's number and payments, and each position's type, name, VAT,
// quantity, gross price and value.
std::string descriptor() {
  return "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
         "<Vazededovu xmlns=\"http://www.dobmar.pl/UF/Vazededovu.xsd\" wersja=\"1.0\">"
         "<Sterownik typ=\"Drukarka fiskalna\"><Nazwa>test</Nazwa><Producent>Uni</Producent><Wersja>1</Wersja>"
         "<PlikExe>" + std::string(DOB_UNI_STAGE_DIR) + "/devbase.exe</PlikExe><WWW></WWW><Link></Link><Modele>"
         "<Model id=\"devbase_TEST\"><Nazwa>Drukarka TEST</Nazwa><Producent>Dobmar</Producent>"
         "<Operacje><SprawdzeniePo\xB3\xB9" "czenia/><SprawdzenieDanychTowar\xF3w/><WydrukFiskalny/><RaportFiskalny/>"
         "<RaportOkresowyPe\xB3ny/><RaportOkresowySkr\xF3" "cony/></Operacje>"
         "<Konfiguracja><Mapowanie rodzaj=\"VAT\"><Pozycja><Id>1</Id><Nazwa>PTU A</Nazwa></Pozycja>"
         "<Pozycja><Id>2</Id><Nazwa>PTU B</Nazwa></Pozycja></Mapowanie></Konfiguracja>"
         "<Dokument><Nag\xB3\xF3wek><Numer/><Zap\xB3" "aconoGot\xF3wk\xB9/><Zap\xB3" "aconoKart\xB9/></Nag\xB3\xF3wek>"
         "<Pozycja><Typ/><Nazwa/><VAT/><Ilo\x9C\xE6/><CenaBrutto/><Warto\x9C\xE6" "Brutto/></Pozycja></Dokument>"
         "</Model></Modele></Sterownik></Vazededovu>\n";
}

class PrinterRoadTest : public testing::DobhostRoad {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder / "data");
    setenv("DOBMAR_REGISTRY", (folder / "registry.db").c_str(), 1);
    dob::os::resetRegistryStore();
    const Outcome registered = runCaptured(DOB_DOBREGSVR, {DOB_PRINTERDRIVER_MODULE}, folder.path());
    ASSERT_EQ(registered.status, 0) << registered.err;
    InitZovEDCfg();
    writeText(folder / "printer.xml", descriptor());
    ASSERT_TRUE(installSpecFile((folder / "printer.xml").string(), 2));
    dob::os::resetRegistryStore();
    const Outcome configured =
        dobhost({"configure", "--name", "Drukarka 1", "--model", "Drukarka TEST|Uni", "--driver", "ZovED",
                 "--medium", "COM1", "--data", (folder / "data").string(), "--vat-map", "1:1,2:2"});
    ASSERT_EQ(configured.status, kExitOk) << configured.err;
  }

  std::string exchangeFile(const std::string& name) { return readText(folder / "data" / "1" / name); }
  // The plug-in's operations, one per line of its log (loading and unloading left out).
  std::vector<std::string> pluginOperations() {
    std::vector<std::string> result;
    const std::string log = exchangeFile("plugtest.log");
    for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = log.substr(start, end - start);
      if (line.rfind("op", 0) == 0 && line != "opDriverInit" && line != "opDriverFree") result.push_back(line);
    }
    return result;
  }
  std::filesystem::path document(const std::string& positions) {
    writeText(folder / "paragon.txt", "[document]\nnumber = PA 7/2024\npaidCard = 14.49\n[positions]\n"
                                      "Nazwa;Typ;VAT;Ilosc;Cena\n" + positions);
    return folder / "paragon.txt";
  }

};

TEST_F(PrinterRoadTest, AReceiptReportsAndAGoodsCheckGoThroughTheDriverToThePlugin) {
  const Outcome tested = operation("test");
  EXPECT_EQ(tested.status, kExitOk) << tested.out << tested.err;
  EXPECT_NE(tested.out.find("Operacja: Inicjalizacja po\xC5\x82\xC4\x85" "czenia"), std::string::npos) << tested.out;
  EXPECT_NE(tested.out.find("Po\xC5\x82\xC4\x85" "czenie OK"), std::string::npos) << tested.out;

  const Outcome printed = operation("print", {"--document", document("Chleb;1;2;1;4.50\nPiwo;1;1;2;4.99\n").string()});
  EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
  EXPECT_NE(printed.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << printed.out;
  EXPECT_NE(printed.out.find("powodzenia 2, niepowodzenia 0"), std::string::npos) << printed.out;
  const std::string data = exchangeFile("ster_uni.xml");
  EXPECT_NE(data.find(cp1250("<Nagłówek><Nu>PA 7/2024</Nu><ZG>0.00</ZG><ZK>14.49</ZK></Nagłówek>")),
            std::string::npos)
      << data;
  EXPECT_NE(data.find("<Pozycja><Id>2</Id><Ty>T</Ty><Na>Piwo</Na><Va>1</Va><Il>2.000</Il><CB>4.99</CB><WB>9.98</WB>"
                      "</Pozycja>"),
            std::string::npos)
      << data;

  EXPECT_EQ(operation("report").status, kExitOk);
  const Outcome periodic = operation("report", {"--periodic", "full", "--from", "2024-01-01", "--to", "2024-01-31"});
  EXPECT_EQ(periodic.status, kExitOk) << periodic.out << periodic.err;
  EXPECT_NE(exchangeFile("ster_uni.xml").find("<Data od=\"2024-01-01\" do=\"2024-01-31\"/>"), std::string::npos);

  writeText(folder / "towary.csv", "Id;Nazwa;VAT;Ceny\n1;Chleb;2;1:4.50\n2;Piwo;1;1:4.99\n");
  const Outcome checked = operation("check-goods", {"--goods", (folder / "towary.csv").string()});
  EXPECT_EQ(checked.status, kExitOk) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("Operacja: Sprawdzanie towar\xC3\xB3w"), std::string::npos) << checked.out;
  EXPECT_NE(exchangeFile("ster_uni.xml").find("<Towar><Id>2</Id>"), std::string::npos);

  EXPECT_EQ(pluginOperations(),
            (std::vector<std::string>{"opSprawdzeniePolaczenia", "opWydrukFiskalny", "opRaportFiskalny",
                                      "opRaportOkresowyPelny", "opSprawdzenieDanychTowarow"}));
}

TEST_F(PrinterRoadTest, ADocumentWithAnUnmappedVatRateIsNotPrinted) {
  const Outcome printed = operation("print", {"--document", document("Woda;1;3;1;2.00\n").string()});
  EXPECT_EQ(printed.status, kExitOperationFailed) << printed.out << printed.err;
  EXPECT_NE(printed.out.find("Dokument nie spe\xC5\x82nia wymaga\xC5\x84"), std::string::npos) << printed.out;
  EXPECT_NE(printed.out.find("Dokument zarejestrowany fiskalnie: nie"), std::string::npos) << printed.out;
  EXPECT_TRUE(pluginOperations().empty());
}

TEST_F(PrinterRoadTest, AFaultyDocumentFileOrAPeriodWithoutDatesStopsBeforeTheDriver) {
  writeText(folder / "zly.txt", "[positions]\nNazwa;VAT;Ilosc;Cena\nA;9;1;1\n");
  const Outcome printed = operation("print", {"--document", (folder / "zly.txt").string()});
  EXPECT_EQ(printed.status, kExitFiles);
  EXPECT_NE(printed.err.find("line 3: column VAT"), std::string::npos) << printed.err;
  EXPECT_EQ(operation("report", {"--periodic", "full"}).status, kExitUsage);
  // A periodic report's options without --periodic are refused, not taken for the daily report.
  for (const std::vector<std::string>& periodOnly :
       {std::vector<std::string>{"--dialog"}, {"--from", "2024-01-01", "--to", "2024-01-31"}}) {
    const Outcome daily = operation("report", periodOnly);
    EXPECT_EQ(daily.status, kExitUsage) << daily.out << daily.err;
    EXPECT_NE(daily.err.find("belongs to a periodic report"), std::string::npos) << daily.err;
  }
  EXPECT_TRUE(pluginOperations().empty());
  EXPECT_EQ(operation("print").status, kExitUsage);  // no --document: a wrong command line
  writeText(folder / "towary.csv", "Id;Nazwa;VAT\n1;Chleb;2\n");
  const Outcome sent = operation("send", {"--goods", (folder / "towary.csv").string()});
  EXPECT_EQ(sent.status, kExitUsage);
  EXPECT_NE(sent.err.find("keeps no goods in the device"), std::string::npos) << sent.err;
}

// A data folder that is full or read-only: the exchange files cannot be written, so the print fails with the reason
// and the plug-in prints nothing; once the folder can be written, the receipt prints once.
TEST_F(PrinterRoadTest, AFullOrReadOnlyDataFolderPrintsNothingAndSaysWhy) {
  testing::MountedFolder data(folder / "data" / "1");
  if (!data.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
  const std::vector<std::string> print{"--document", document("Chleb;1;2;1;4.50\n").string()};
  printWhileTheDataFolderCannotBeWritten(data, print, [&](const Outcome& refused) {
    // The driver names the file it could not write (an exchange file, the receipt's journal).
    EXPECT_NE(refused.out.find("B\xC5\x82\xC4\x85" "d w pliku"), std::string::npos) << refused.out;
    EXPECT_TRUE(pluginOperations().empty());
  });
  EXPECT_EQ(pluginOperations(), std::vector<std::string>{"opWydrukFiskalny"});
}

// Two hosts on one fiscal printer: the second is refused at once, and its job runs no device program.
TEST_F(PrinterRoadTest, ASecondHostIsRefusedWhileTheFirstWorks) {
  const testing::TwoHosts both = testing::twoHostsAtOnce(DOBHOST_PROGRAM, folder.path(), folder / "devices.ini",
                                                         {"test", "--device", "1"}, {"report", "--device", "1"},
                                                         "driver:program-started");
  ASSERT_TRUE(both.held);
  EXPECT_EQ(both.second.status, 1) << both.second.out << both.second.err;
  EXPECT_NE(both.second.out.find("Urz\xC4\x85" "dzenie jest zaj\xC4\x99te: trwa na nim inna operacja"), std::string::npos) << both.second.out;
  EXPECT_EQ(both.first.status, kExitOk) << both.first.out << both.first.err;
  EXPECT_EQ(pluginOperations(), std::vector<std::string>{"opSprawdzeniePolaczenia"});
}

}  // namespace
}  // namespace dob::host
