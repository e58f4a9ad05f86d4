// The road end to end: dobhost, the real program, drives the cash-register driver server, which runs the device
// program with the test plug-in (model "devbase TEST"). Each test has its own registry with the server
// registered, its own store and data folder; the checks read what the tool prints and the files it, the driver
// and the device program leave.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/csv.h"
#include "host/goods.h"
#include "host/store.h"
#include "host/tests/roadfixture.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "platform/text/codepage.h"
#include "simulators/common/simulator.h"
#include "simulators/novitus/ps3000.h"

namespace dob::host {
namespace {

using testing::Outcome;
using testing::readText;
using testing::runCaptured;
using testing::writeText;

std::string cp1250(const std::string& utf8) { return dob::text::utf8ToCp1250(utf8); }

// The goods ids of the records in ster_uni.xml, in order.
std::vector<int> sentIds(const std::string& data) {
  std::vector<int> ids;
  const std::string start = "<Towar><Id>";
  for (size_t at = data.find(start); at != std::string::npos; at = data.find(start, at + 1)) {
    ids.push_back(std::atoi(data.c_str() + at + start.size()));
  }
  return ids;
}

// The record of ster_uni.xml with the goods id, "<Towar>...</Towar>"; empty when there is none.
std::string sentRecord(const std::string& data, int id) {
  const size_t at = data.find("<Towar><Id>" + std::to_string(id) + "</Id>");
  if (at == std::string::npos) return {};
  return data.substr(at, data.find("</Towar>", at) + 8 - at);
}

// The values of one column of a semicolon-separated file, one per record.
std::vector<std::string> csvColumn(const std::filesystem::path& file, const std::string& column) {
  CsvTable table;
  std::string error;
  EXPECT_TRUE(parseCsv(readText(file), table, error)) << file << ": " << error;
  std::vector<std::string> values;
  for (size_t row = 0; row < table.rows.size(); ++row) values.push_back(CsvRecord(table, row).text(column));
  return values;
}

uint32_t little32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

const char* const kGoodsHeader = "Id;KodPLU;KodPask;Nazwa;VAT;JM;Ceny;Grupy;DataWaznosci\n";

class DobhostRoadTest : public testing::DobhostRoad {
 protected:
  void SetUp() override {
    testing::useOwnRegistryAndRuntime(folder.path());
    std::filesystem::create_directories(folder / "data");
    ASSERT_EQ(runCaptured(DOB_REGISTERSERVER, {"-RegServer"}, folder.path()).status, 0);
    const Outcome configured =
        dobhost({"configure", "--name", "Kasa testowa", "--model", "devbase TEST|Dobmar", "--medium", "COM1", "--data",
                 (folder / "data").string(), "--driver-folder",
                 std::filesystem::path(DOB_UNI_STAGE_DIR).parent_path().string(), "--vat-map", "0:1,1:2",
                 "--price-map", "1:1", "--unit-map", "0:1,1:2"});
    ASSERT_EQ(configured.status, kExitOk) << configured.err;
  }

  // The test plug-in's settings lines, kept as the device program's record after the driver's settings header
  // (which the driver writes after the device's first operation).
  void useDeviceRecord(const std::string& lines) {
    if (storedDevice().settings.empty()) {
      ASSERT_EQ(operation("test").status, kExitOk);
    }
    writeText(folder / "record.cfg", lines);
    const Outcome configured = dobhost({"configure", "--device", "1", "--device-record", (folder / "record.cfg").string()});
    ASSERT_EQ(configured.status, kExitOk) << configured.err;
  }
  std::filesystem::path goodsFile(const std::string& name, const std::string& lines) {
    writeText(folder / name, kGoodsHeader + lines);
    return folder / name;
  }

  DeviceConfiguration storedDevice() {
    HostStore lists;
    std::string error;
    EXPECT_TRUE(loadStore(store(), lists, error)) << error;
    return lists.devices.empty() ? DeviceConfiguration{} : lists.devices.front();
  }
  // A file the driver or the device program left in the device's data folder (code page 1250).
  std::string exchangeFile(const std::string& name) { return readText(folder / "data" / "1" / name); }

};

TEST_F(DobhostRoadTest, TheConnectionTestRunsTheDeviceProgramAndTheDriverWritesItsSettingsHeaderBack) {
  ASSERT_TRUE(storedDevice().settings.empty());
  const Outcome tested = operation("test");
  EXPECT_EQ(tested.status, kExitOk) << tested.out << tested.err;
  EXPECT_NE(tested.out.find("Wynik: OK (Połączenie jest prawidłowe.), powodzenia 0, niepowodzenia 0"),
            std::string::npos)
      << tested.out;
  EXPECT_NE(exchangeFile("ster_uni.xml").find(cp1250("operacja=\"SprawdzeniePołączenia\"")), std::string::npos);
  EXPECT_NE(exchangeFile("plugtest.log").find("opSprawdzeniePolaczenia\n"), std::string::npos);
  // The header alone (no record of the device program yet): its size, no record, goods and packaging identified
  // by PLU code as the model's descriptor says.
  const std::vector<uint8_t> settings = storedDevice().settings;
  ASSERT_EQ(settings.size(), 40u);
  EXPECT_EQ(little32(settings, 0), 40u);
  EXPECT_EQ(little32(settings, 4), 0u);
  EXPECT_EQ(settings[16], 1);
  EXPECT_EQ(settings[17], 1);
  EXPECT_EQ(std::filesystem::status(store()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(DobhostRoadTest, AnErrorFinalStatusGivesExitStatusOne) {
  struct Case {
    const char* record;
    const char* summary;
  };
  const Case cases[] = {
      {"connection=0\n", "Wynik: błąd (Brak połączenia)"},
      {"init=0\n", "Wynik: błąd (Wystąpił błąd urządzenia)"},
      {"attach=0\n", "Wynik: błąd (Nieprawidłowy plik konfiguracji PROG_KOM.CFG)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    useDeviceRecord(c.record);
    const Outcome tested = operation("test");
    EXPECT_EQ(tested.status, kExitOperationFailed) << tested.out << tested.err;
    EXPECT_NE(tested.out.find(c.summary), std::string::npos) << tested.out;
  }
}

// Four goods: one without a PLU code (rejected by the driver's validation, never sent), one the device refuses,
// two confirmed. Every record carries a best-before date.
TEST_F(DobhostRoadTest, SendingGoodsSendsTheValidOnesAndCountsTheRejectedAndTheRefused) {
  useDeviceRecord("refuse=3\n");
  const auto goods = goodsFile("towary.csv",
                               "1;11;5901234123419;Chleb żytni;1;szt.;1:4.50;1;2030-01-31\n"
                               "2;;;Bez kodu PLU;1;szt.;1:1.00;1;2030-01-31\n"
                               "3;13;5901234123426;Łosoś wędzony;2;kg;1:89.90;1;2030-01-31\n"
                               "4;14;5901234123433;Masło;1;szt.;1:7.20;1;2030-01-31\n");
  const Outcome sent = operation("send", {"--goods", goods.string()});
  EXPECT_EQ(sent.status, kExitOk) << sent.out << sent.err;
  EXPECT_NE(sent.out.find("Wynik: ostrzeżenie"), std::string::npos) << sent.out;
  EXPECT_NE(sent.out.find("powodzenia 2, niepowodzenia 2\n"), std::string::npos) << sent.out;
  EXPECT_NE(sent.out.find("nazwa 'Bez kodu PLU') odrzucono"), std::string::npos) << sent.out;
  EXPECT_NE(sent.out.find("Urządzenie odrzuciło towar"), std::string::npos) << sent.out;

  const std::string data = exchangeFile("ster_uni.xml");
  EXPECT_NE(data.find(cp1250("operacja=\"PrzesyłanieTowarów\"")), std::string::npos) << data;
  EXPECT_EQ(sentIds(data), (std::vector<int>{1, 3, 4})) << data;
  const std::string salmon = sentRecord(data, 3);
  EXPECT_NE(salmon.find(cp1250("<Na>Łosoś wędzony</Na>")), std::string::npos) << salmon;
  EXPECT_NE(salmon.find("<KP>13</KP>"), std::string::npos) << salmon;
  EXPECT_NE(salmon.find("<KK>5901234123426</KK>"), std::string::npos) << salmon;
  EXPECT_NE(salmon.find("<Ce id=\"1\">89.90</Ce>"), std::string::npos) << salmon;
  EXPECT_NE(salmon.find("<JM>1</JM>"), std::string::npos) << salmon;  // kg: the unit map's position 1
  EXPECT_NE(exchangeFile("plugtest.log").find("opPrzesylanieTowarow\n"), std::string::npos);
}

// Disabled until the host's group sink answers Ilosc for the current goods record: it counts the groups of the
// record last positioned by Pierwszy, so the driver, which asks for the count first, sees none and sends no group.
TEST_F(DobhostRoadTest, GoodsWithAGroupAreSentWithTheirGroup) {
  ASSERT_EQ(dobhost({"configure", "--device", "1", "--group-map", "1:1:0"}).status, kExitOk);
  const auto goods = goodsFile("towary.csv", "1;11;5901234123419;Chleb żytni;1;szt.;1:4.50;1;2030-01-31\n");
  const Outcome sent = operation("send", {"--goods", goods.string()});
  EXPECT_EQ(sent.status, kExitOk) << sent.out << sent.err;
  EXPECT_NE(sentRecord(exchangeFile("ster_uni.xml"), 1).find("<Gr>1</Gr>"), std::string::npos)
      << exchangeFile("ster_uni.xml");
}

TEST_F(DobhostRoadTest, AGoodsFileWithAFaultIsRefusedBeforeTheDriverRuns) {
  const auto goods = goodsFile("towary.csv", "1;11;;Chleb;1;szt.;1:4.50;1;2030-01-31\n2;12;;Bułka;1;szt.;1:x;1;\n");
  const Outcome sent = operation("send", {"--goods", goods.string()});
  EXPECT_EQ(sent.status, kExitFiles);
  EXPECT_NE(sent.err.find("line 3"), std::string::npos) << sent.err;
  EXPECT_FALSE(std::filesystem::exists(folder / "data" / "1" / "ster_uni.xml"));
}

TEST_F(DobhostRoadTest, DeletingAndRepricingSendTheGoodsUnderTheirOwnOperation) {
  struct Case {
    const char* command;
    const char* operation;  // in ster_uni.xml
    const char* pluginCall;
  };
  const Case cases[] = {
      {"delete", "operacja=\"UsuwanieTowarów\"", "opUsuwanieTowarow\n"},
      {"reprice", "operacja=\"ZmianaCenTowarów\"", "opZmianaCenTowarow\n"},
  };
  const auto goods = goodsFile("ceny.csv",
                               "1;11;5901234123419;Chleb żytni;1;szt.;1:4.99;1;2030-01-31\n"
                               "4;14;5901234123433;Masło;1;szt.;1:7.49;1;2030-01-31\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Outcome done = operation(c.command, {"--goods", goods.string()});
    EXPECT_EQ(done.status, kExitOk) << done.out << done.err;
    EXPECT_NE(done.out.find("Wynik: OK, "), std::string::npos) << done.out;
    EXPECT_NE(done.out.find("powodzenia 2, niepowodzenia 0\n"), std::string::npos) << done.out;
    const std::string data = exchangeFile("ster_uni.xml");
    EXPECT_NE(data.find(cp1250(c.operation)), std::string::npos) << data;
    EXPECT_EQ(sentIds(data), (std::vector<int>{1, 4})) << data;
    EXPECT_NE(sentRecord(data, 4).find("<Ce id=\"1\">7.49</Ce>"), std::string::npos) << data;
    EXPECT_NE(exchangeFile("plugtest.log").find(c.pluginCall), std::string::npos);
  }
}

TEST_F(DobhostRoadTest, ASpecialFunctionRunsTheDeviceProgramWithItsOperation) {
  const Outcome done = operation("special", {"--number", "38"});
  EXPECT_EQ(done.status, kExitOk) << done.out << done.err;
  EXPECT_NE(done.out.find("Wynik: OK, "), std::string::npos) << done.out;
  EXPECT_NE(exchangeFile("ster_uni.xml").find("operacja=\"OtwieranieSzuflady\""), std::string::npos);
  EXPECT_NE(exchangeFile("plugtest.log").find("opOtwieranieSzuflady\n"), std::string::npos);
}

// The configuration function (35) marks the settings as configured; the driver writes them back with the device
// program's record, and the rest of the device configuration stays as it was.
TEST_F(DobhostRoadTest, TheConfigurationFunctionMarksTheSettingsTheDriverWritesBackToTheStore) {
  useDeviceRecord("refuse=3\n");
  const DeviceConfiguration before = storedDevice();
  ASSERT_EQ(little32(before.settings, 20), 0u);
  const Outcome done = operation("special", {"--number", "35"});
  EXPECT_EQ(done.status, kExitOk) << done.out << done.err;
  const DeviceConfiguration after = storedDevice();
  ASSERT_EQ(after.settings.size(), 49u);
  EXPECT_EQ(little32(after.settings, 4), 9u);
  EXPECT_EQ(std::string(after.settings.begin() + 40, after.settings.end()), "refuse=3\n");
  EXPECT_EQ(little32(after.settings, 20), 1u);
  EXPECT_EQ(after.name, before.name);
  EXPECT_EQ(after.model, before.model);
  EXPECT_EQ(formatMap(after.vatMap, false), "0:1,1:2");
  EXPECT_EQ(formatMap(after.unitMap, false), "0:1,1:2");
  EXPECT_NE(exchangeFile("ster_uni.xml").find("operacja=\"Konfiguracja\""), std::string::npos);
}

TEST_F(DobhostRoadTest, TheDeviceRecordNeedsTheDriversHeaderAndAReadableFileOfAtMost7000Bytes) {
  writeText(folder / "record.cfg", "refuse=3\n");
  const std::string record = "--device-record=" + (folder / "record.cfg").string();
  Outcome configured = dobhost({"configure", "--device", "1", record});
  EXPECT_EQ(configured.status, kExitUsage);
  EXPECT_NE(configured.err.find("no settings header"), std::string::npos) << configured.err;
  EXPECT_TRUE(storedDevice().settings.empty());

  ASSERT_EQ(operation("test").status, kExitOk);
  configured = dobhost({"configure", "--device", "1", "--device-record", (folder / "missing.cfg").string()});
  EXPECT_EQ(configured.status, kExitFiles) << configured.err;
  writeText(folder / "long.cfg", std::string(7001, 'x'));
  configured = dobhost({"configure", "--device", "1", "--device-record", (folder / "long.cfg").string()});
  EXPECT_EQ(configured.status, kExitUsage) << configured.err;
  EXPECT_EQ(storedDevice().settings.size(), 40u);

  ASSERT_EQ(dobhost({"configure", "--device", "1", record}).status, kExitOk);
  EXPECT_EQ(storedDevice().settings.size(), 49u);
  // An empty file name removes the record again.
  ASSERT_EQ(dobhost({"configure", "--device", "1", "--device-record="}).status, kExitOk);
  const std::vector<uint8_t> settings = storedDevice().settings;
  ASSERT_EQ(settings.size(), 40u);
  EXPECT_EQ(little32(settings, 4), 0u);
}

// The goods import: the test plug-in delivers goods with PLU codes 1 to 3 named "Towar N" with a price of
// N.50; the goods file already holds PLU code 2 (id 7). The host's goods are looked up by PLU code.
TEST_F(DobhostRoadTest, ImportWritesTheDevicesGoodsIntoTheGoodsFileByMode) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> namesByPlu;  // names of PLU codes 1, 2, 3 in the file afterwards ("" absent)
    const char* counts;
  };
  const Case cases[] = {
      {{"--mode", "both"}, {"Towar 1", "Towar 2", "Towar 3"}, "powodzenia 3, niepowodzenia 0\n"},
      {{"--mode", "add"}, {"Towar 1", "Stary towar", "Towar 3"}, "powodzenia 2, niepowodzenia 1\n"},
      {{"--mode", "update"}, {"", "Towar 2", ""}, "powodzenia 1, niepowodzenia 2\n"},
      {{"--mode", "both", "--from", "2", "--to", "3"}, {"", "Towar 2", "Towar 3"}, "powodzenia 2, niepowodzenia 0\n"},
  };
  useDeviceRecord("import=3\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[1] + (c.options.size() > 2 ? " from 2 to 3" : ""));
    writeText(folder / "import.csv", "Id;KodPLU;Nazwa;VAT;JM;Ceny\n7;2;Stary towar;1;szt.;1:9.99\n");
    std::vector<std::string> options{"--goods", (folder / "import.csv").string()};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const Outcome imported = operation("import", options);
    EXPECT_EQ(imported.status, kExitOk) << imported.out << imported.err;
    EXPECT_NE(imported.out.find(c.counts), std::string::npos) << imported.out;
    EXPECT_NE(exchangeFile("ster_uni.xml").find(cp1250("operacja=\"ImportTowarów\"")), std::string::npos);

    std::vector<GoodsRecord> goods;
    std::string error;
    ASSERT_TRUE(loadGoodsFile(folder / "import.csv", {}, goods, error)) << error;
    for (size_t plu = 1; plu <= 3; ++plu) {
      std::vector<const GoodsRecord*> found;
      for (const auto& g : goods) {
        if (g.plu == std::to_string(plu)) found.push_back(&g);
      }
      SCOPED_TRACE("PLU " + std::to_string(plu));
      if (c.namesByPlu[plu - 1].empty()) {
        EXPECT_TRUE(found.empty());
        continue;
      }
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0]->name, c.namesByPlu[plu - 1]);
      if (plu == 2) {
        EXPECT_EQ(found[0]->id, 7);  // updated in place, never added twice
      }
      if (found[0]->name == "Towar " + std::to_string(plu)) {
        ASSERT_NE(found[0]->price(1), nullptr);
        EXPECT_EQ(found[0]->price(1)->gross, static_cast<int64_t>(plu) * 10000 + 5000);
        EXPECT_EQ(found[0]->deviceId, std::to_string(plu));  // identified by PLU code
      }
    }
  }
}

// The sales import: the test plug-in delivers two turnover lines (goods "1" and "2", quantities 1 and 2, gross
// values 2.25 and 4.25); the driver makes one fiscal document of them, whose totals the host works out from the
// lines.
TEST_F(DobhostRoadTest, SalesBecomeOneDocumentWithATurnoverLinePerRecord) {
  useDeviceRecord("sales=2\n");
  std::filesystem::create_directories(folder / "sales");
  const Outcome received = operation("sales", {"--out", (folder / "sales").string()});
  EXPECT_EQ(received.status, kExitOk) << received.out << received.err;
  EXPECT_NE(received.out.find("powodzenia 2, niepowodzenia 0\n"), std::string::npos) << received.out;
  EXPECT_NE(exchangeFile("ster_uni.xml").find(cp1250("operacja=\"OdbiórSprzedaży\"")), std::string::npos);

  EXPECT_EQ(csvColumn(folder / "sales" / "dokumenty.csv", "Nr"), std::vector<std::string>{"1"});
  EXPECT_EQ(csvColumn(folder / "sales" / "dokumenty.csv", "ObliczHost"), std::vector<std::string>{"1"});
  EXPECT_EQ(csvColumn(folder / "sales" / "dokumenty.csv", "Brutto"), std::vector<std::string>{"6.50"});
  const auto turnover = folder / "sales" / "obroty.csv";
  EXPECT_EQ(csvColumn(turnover, "Dokument"), (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(csvColumn(turnover, "KodPLU"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(csvColumn(turnover, "Typ"), (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(csvColumn(turnover, "Ilosc"), (std::vector<std::string>{"1.00", "2.00"}));
  EXPECT_EQ(csvColumn(turnover, "Brutto"), (std::vector<std::string>{"2.25", "4.25"}));
}

// The same road with the Novitus plug-in against a simulated PS3000 on a pseudo-terminal that COM1 stands for.
class NovitusRoadTest : public DobhostRoadTest {
 protected:
  void SetUp() override {
    DobhostRoadTest::SetUp();
    simulator.start();
    ASSERT_EQ(runCaptured(DOBHOST_PROGRAM, {"port", "--name", "COM1", "--path", simulator.portName()}, folder.path()).status,
              kExitOk);
    const Outcome configured = dobhost({"configure", "--device", "1", "--model", "Novitus PS3000|Dobmar",
                                        "--vat-map", "1:1,2:2,3:3", "--unit-map=", "--group-map", "1:1:0"});
    ASSERT_EQ(configured.status, kExitOk) << configured.err;
  }
  // A goods file of the lines after kNovitusHeader, for one command.
  Outcome send(const std::string& command, const std::string& lines) {
    writeText(folder / (command + ".csv"), lines);
    return operation(command, {"--goods", (folder / (command + ".csv")).string()});
  }

  dob::sim::novitus::Ps3000 register_;
  dob::sim::Simulator simulator{register_};
};

const char* const kNovitusHeader = "Id;Typ;KodPLU;KodOpak;Nazwa;VAT;Ceny;Grupy;CenaOtwarta\n";

TEST_F(NovitusRoadTest, AGoodsLinkedToAPackageByItsPluIsProgrammedAndARepriceKeepsItsOpenPrice) {
  const Outcome sent = send("send", std::string(kNovitusHeader) + "1;4;950;;Skrzynka;1;1:5.00;1;0\n"
                                                                  "2;1;101;950;Piwo w skrzynce;1;1:3.49;1;1\n");
  EXPECT_EQ(sent.status, kExitOk) << sent.out << sent.err;
  EXPECT_NE(sent.out.find("powodzenia 2, niepowodzenia 0\n"), std::string::npos) << sent.out;
  EXPECT_EQ(sent.out.find("kod kreskowy"), std::string::npos) << sent.out;  // identified by PLU
  const auto beer = register_.find("101");
  ASSERT_TRUE(beer);
  EXPECT_EQ(dob::sim::novitus::comparableKey(beer->packageCode), "950");
  EXPECT_EQ(beer->flags & 0x10u, 0x10u);  // open price

  const Outcome repriced = send("reprice", std::string(kNovitusHeader) + "2;1;101;950;Piwo w skrzynce;1;1:3.99;1;1\n");
  EXPECT_EQ(repriced.status, kExitOk) << repriced.out << repriced.err;
  EXPECT_EQ(register_.find("101")->price, 399);
  EXPECT_EQ(register_.find("101")->flags & 0x10u, 0x10u) << "the price change cleared the open price";
}

TEST_F(NovitusRoadTest, MessagesAboutGoodsNameThem) {
  const Outcome sent = send("send", std::string(kNovitusHeader) + "3;1;102;;Chleb;2;1:3.99;1;0\n"
                                                                  "4;1;103;;Chleb;2;1:4.99;1;0\n");
  EXPECT_NE(sent.out.find("nie zosta\xC5\x82y przes\xC5\x82" "ane (towar 4 \"Chleb\")"), std::string::npos) << sent.out << sent.err;
}

TEST_F(NovitusRoadTest, ReceivedSalesSayTheRegistersCountersWereCleared) {
  ASSERT_EQ(send("send", std::string(kNovitusHeader) + "3;1;102;;Chleb;2;1:3.99;1;0\n").status, kExitOk);
  register_.sell("00102", dob::sim::novitus::GoodsSales{798, 2000});
  const Outcome received = operation("sales", {"--out", (folder / "sales").string()});
  EXPECT_EQ(received.status, kExitOk) << received.out << received.err;
  EXPECT_NE(received.out.find("Sprzeda\xC5\xBC w kasie zosta\xC5\x82" "a usuni\xC4\x99ta"), std::string::npos)
      << received.out;
  EXPECT_EQ(received.out.find("nie pozwala"), std::string::npos) << received.out;
  EXPECT_EQ(register_.goodsSales("00102"), dob::sim::novitus::GoodsSales{});
  EXPECT_EQ(csvColumn(folder / "sales" / "dokumenty.csv", "Brutto"), std::vector<std::string>{"7.98"});
}

}  // namespace
}  // namespace dob::host
