// Writing ster_uni.xml: golden files byte for byte, the start of an operation, special functions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/os/devicelock.h"
#include "platform/os/process.h"
#include "platform/xml/writer.h"
#include "registerserver/core/exchangefiles.h"
#include "registerserver/core/tests/testsupport.h"
#include "registerserver/core/transmisjaxml.h"

using namespace unicoretest;

namespace {

std::string golden(const std::string& name) {
  std::ifstream file(std::string(DOB_UNICORE_GOLDEN_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class DataFile : public ::testing::Test {
 protected:
  DataFile() { config.katalogDanych = folder.text(); }

  std::unique_ptr<CTransmisjaXml> start(int32_t code, int32_t special = -1) {
    auto transmisja = std::make_unique<CTransmisjaXml>(
        code, special, dob::unicore::OperationContext{status, progress, nullptr, config});
    EXPECT_TRUE(transmisja->Rozpocznij());
    return transmisja;
  }

  CTowarUni goods(int32_t id, unsigned char kind, uint32_t fields) {
    CTowarUni towar(&config);
    towar.m_id = id;
    towar.m_typ = kind;
    towar.m_pola = fields;
    towar.UstawIdentyfikacje(config.IdentyfikatorTowaru(kind));
    return towar;
  }

  TempFolder folder;
  TestConfig config;
  RecordingStatus status;
  RecordingProgress progress;
};

TEST_F(DataFile, GoodsIdentifiedByPluWithOnePricePosition) {
  config.mapaInne = dob::unicore::MapPositions({{9, 1}});
  auto transmisja = start(0x101);

  CTowarUni bread = goods(1, rodzajTowar, 0xB3);
  bread.m_kodPLU = "12";
  bread.m_nazwa = "Chleb \xbfytni <&\"> \xf3";
  *bread.CenaDoZapisu(0) = CUfCurrency(2, 5000);
  bread.m_vat = 0;

  CTowarUni bottle = goods(2, rodzajOpakowanie, 0x1B3);
  bottle.m_nazwa = "Butelka";
  *bottle.CenaDoZapisu(0) = CUfCurrency::FromRaw(1250);
  bottle.m_grupa = 3;

  CTowarUni service = goods(3, rodzajUsluga, 0xFFFFF);
  service.m_symbol = "S-3";
  service.m_kodPLU = "300";
  service.m_kodKreskowy = "5901234123457";
  service.DodajKodKreskowy("111");
  service.DodajKodKreskowy("222");
  service.m_nazwa = "Us\xb3uga";
  *service.CenaDoZapisu(0) = CUfCurrency::FromRaw(-5000);
  service.m_cenaOtwarta = 1;
  service.m_vat = 2;
  service.m_grupa = 0;
  service.m_jm = 1;
  *service.PoleWlasneDoZapisu(0) = "";  // the one own-field position, empty: still written
  service.m_opis = "Opis\nlinia";
  service.m_dataWaznosci = {45292.0, true};
  service.m_sww = "SWW 1";

  for (CTowarUni* towar : {&bread, &bottle, &service}) EXPECT_TRUE(transmisja->ZapiszTowar(*towar));
  EXPECT_EQ(transmisja->LiczbaTowarow(), 3);
  EXPECT_FALSE(service.CzyKodyKreskowe());  // written bar codes are taken out of the record
  ASSERT_TRUE(transmisja->Zakoncz());
  EXPECT_EQ(folder.read("ster_uni.xml"), golden("goods_plu.xml"));
  auto& texts = transmisja->IdTextMap();
  EXPECT_EQ(texts.Liczba(), 3u);
  EXPECT_EQ(texts.Znajdz(1), "12");
  EXPECT_EQ(texts.Znajdz(2), "");
  EXPECT_EQ(texts.Znajdz(3), "300");
}

TEST_F(DataFile, ThreePricePositionsAndOwnFieldsCarryDeviceIds) {
  config.identOpakowania = 2;
  config.mapaCena = dob::unicore::MapPositions({{1, 10}, {5, -1}, {2, 12}});
  config.mapaInne = dob::unicore::MapPositions({{7, 1}, {8, 2}});
  auto transmisja = start(0x104);
  CTowarUni towar = goods(10, rodzajTowar, 0x823);
  towar.m_kodPLU = "7";
  *towar.CenaDoZapisu(0) = CUfCurrency::FromRaw(10050);
  *towar.CenaDoZapisu(1) = CUfCurrency(int64_t{9});
  *towar.CenaDoZapisu(2) = CUfCurrency::FromRaw(-35000);
  *towar.PoleWlasneDoZapisu(0) = "a'b";
  ASSERT_TRUE(transmisja->ZapiszTowar(towar));
  ASSERT_TRUE(transmisja->Zakoncz());
  EXPECT_EQ(folder.read("ster_uni.xml"), golden("prices_three.xml"));
}

TEST_F(DataFile, OperationsWithoutGoodsWriteOnlyTheRoot) {
  config.data1 = 45292.0;
  config.data2 = 45322.0;
  const struct {
    int32_t code;
    int32_t special;
    const char* file;
  } cases[] = {{0x401, -1, "connection.xml"}, {0x402, 99, "unnamed.xml"}};
  for (const auto& c : cases) {
    auto transmisja = start(c.code, c.special);
    ASSERT_TRUE(transmisja->Zakoncz());
    EXPECT_EQ(folder.read("ster_uni.xml"), golden(c.file)) << c.file;
  }
}

TEST_F(DataFile, PeriodicReportWritesItsDatesBeforeTheRun) {
  config.data1 = 45292.0;
  config.data2 = 45322.0;
  config.plikExe = "/nonexistent/devbase.exe";
  auto transmisja = start(0x402, 59);
  transmisja->FunkcjaSpecjalna();
  EXPECT_EQ(folder.read("ster_uni.xml"), golden("report59.xml"));
  EXPECT_EQ(transmisja->Wynik(), 128);  // the program is missing
}

TEST_F(DataFile, SameIdentificationForPackagingGivesNoPackagingAttribute) {
  auto transmisja = start(0x101);
  ASSERT_TRUE(transmisja->Zakoncz());
  const std::string file = folder.read("ster_uni.xml");
  EXPECT_NE(file.find("idTowaru=\"KodPLU\""), std::string::npos);
  EXPECT_EQ(file.find("idOpakowania"), std::string::npos);

  config.identTowaru = 4;
  config.identOpakowania = 0;
  transmisja = start(0x108);
  ASSERT_TRUE(transmisja->Zakoncz());
  EXPECT_NE(folder.read("ster_uni.xml").find("idTowaru=\"Nazwa\" idOpakowania=\"\""), std::string::npos);
}

TEST_F(DataFile, WritingARecordTwiceWritesItsBarCodesOnce) {
  auto transmisja = start(0x101);
  CTowarUni towar = goods(5, rodzajTowar, poleDodatkoweKody | poleKodPLU);
  towar.DodajKodKreskowy("9");
  towar.m_kodPLU = "";
  transmisja->ZapiszTowar(towar);
  transmisja->ZapiszTowar(towar);
  ASSERT_TRUE(transmisja->Zakoncz());
  const std::string file = folder.read("ster_uni.xml");
  EXPECT_NE(file.find("<Towar><Id>5</Id><DK>9</DK></Towar><Towar><Id>5</Id></Towar>"), std::string::npos);
  EXPECT_EQ(transmisja->IdTextMap().Znajdz(5), "");
}

TEST_F(DataFile, StartDeletesThePreviousRunsFilesButKeepsTheSalesCopy) {
  for (const char* name : {"ster_uni.xml", "RAPORT.XML", "Prog_Kom.xml", "raport.xml", "obroty.xml"})
    folder.write(name, "old");
  auto transmisja = start(0x401);
  EXPECT_FALSE(folder.exists("ster_uni.xml"));
  EXPECT_FALSE(folder.exists("RAPORT.XML"));
  EXPECT_FALSE(folder.exists("raport.xml"));
  EXPECT_FALSE(folder.exists("Prog_Kom.xml"));
  EXPECT_TRUE(folder.exists("obroty.xml"));
}

TEST_F(DataFile, SavingTwiceOrWithoutAStartFails) {
  CTransmisjaXml notStarted(0x101, -1, dob::unicore::OperationContext{status, progress, nullptr, config});
  EXPECT_FALSE(notStarted.Zakoncz());
  auto transmisja = start(0x101);
  EXPECT_TRUE(transmisja->Zakoncz());
  EXPECT_FALSE(transmisja->Zakoncz());
  CTowarUni towar = goods(1, rodzajTowar, 0);
  EXPECT_FALSE(transmisja->ZapiszTowar(towar));
}

// The names of the data folder's files, hidden ones included.
std::vector<std::string> fileNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Many records go into the data file as they come (the driver holds a piece of it, not the whole): the file is
// the same bytes the records make in memory, a text's line breaks as CR LF, and nobody sees it before it is
// complete. A hidden file an earlier driver left when it died is deleted at the start, an unfinished one with its
// exchange object.
TEST_F(DataFile, ManyRecordsAreWrittenAsTheyComeAndAppearOnlyWhenComplete) {
  folder.write(".ster_uni.xml.Ab12Cd", "left by a driver that died");
  folder.write(".ster_uni.xml.keep", "another name");
  auto transmisja = start(0x101);
  EXPECT_EQ(fileNames(folder.path()).size(), 3u);  // the lock, the other name, this driver's hidden file
  EXPECT_FALSE(folder.exists(".ster_uni.xml.Ab12Cd"));
  EXPECT_TRUE(folder.exists(".ster_uni.xml.keep"));

  dob::unicore::CZapisXml expected;
  constexpr int kRecords = 20000;  // several pieces of the data file
  for (int32_t id = 1; id <= kRecords; ++id) {
    CTowarUni towar = goods(id, rodzajTowar, poleKodPLU | poleNazwa | poleOpis);
    towar.m_kodPLU = std::to_string(id);
    towar.m_nazwa = "Towar numer " + std::to_string(id) + " <&>";
    towar.m_opis = "linia 1\nlinia 2";
    ASSERT_TRUE(transmisja->ZapiszTowar(towar));
    expected.OtworzElement("Towar");
    expected.Element("Id", &towar.m_kodPLU);
    expected.Element("KP", &towar.m_kodPLU);
    expected.Element("Na", &towar.m_nazwa);
    expected.Element("Op", &towar.m_opis);
    expected.ZamknijElement("Towar");
  }
  EXPECT_FALSE(folder.exists("ster_uni.xml"));
  size_t written = 0;  // what the hidden file holds already
  for (const std::string& name : fileNames(folder.path())) {
    if (name.rfind(".ster_uni.xml.", 0) == 0 && name != ".ster_uni.xml.keep") written = folder.read(name).size();
  }
  EXPECT_GT(written, expected.Tekst().size() / 2);
  ASSERT_TRUE(transmisja->Zakoncz());
  const std::string file = folder.read("ster_uni.xml");
  const std::string records = dob::xml::toCrLf(expected.Tekst());
  ASSERT_EQ(file.find("<Dane "), file.find("\r\n") + 2);
  EXPECT_NE(file.find(records), std::string::npos);
  EXPECT_EQ(file.size() - file.find(records), records.size() + std::string("</Dane>").size());
  EXPECT_EQ(fileNames(folder.path()).size(), 3u);  // the lock, the other name, ster_uni.xml

  transmisja = start(0x101);
  CTowarUni towar = goods(1, rodzajTowar, poleNazwa);
  towar.m_nazwa = "niedoko\xf1" "czony";
  ASSERT_TRUE(transmisja->ZapiszTowar(towar));
  transmisja.reset();
  EXPECT_EQ(fileNames(folder.path()).size(), 2u);  // the lock and the other name
}

// A second start while a data file is being written (a connection test that settles an earlier receipt before the
// next one is saved) keeps the first writer's file: only files no writer holds are leftovers.
TEST_F(DataFile, AStartWhileAnotherDataFileIsWrittenKeepsThatFile) {
  auto first = start(0x101);
  CTowarUni towar = goods(1, rodzajTowar, poleNazwa);
  towar.m_nazwa = "pierwszy";
  ASSERT_TRUE(first->ZapiszTowar(towar));
  auto second = start(0x101);
  ASSERT_TRUE(second->Zakoncz());
  EXPECT_EQ(folder.read("ster_uni.xml").find("pierwszy"), std::string::npos);
  ASSERT_TRUE(first->Zakoncz());
  EXPECT_NE(folder.read("ster_uni.xml").find("pierwszy"), std::string::npos);
}

// A data folder that does not exist fails the start, saying where; a data file that cannot be written fails the
// save with its reason.
TEST_F(DataFile, AFolderOrFileThatCannotBeWrittenFailsWithItsReason) {
  config.katalogDanych = folder.text() + "missing/";
  CTransmisjaXml missing(0x401, -1, dob::unicore::OperationContext{status, progress, nullptr, config});
  EXPECT_FALSE(missing.Rozpocznij());
  EXPECT_EQ(missing.Wynik(), 128);
  EXPECT_NE(missing.TekstKoncowy().find("missing/\": folder nie istnieje"), std::string::npos) << missing.TekstKoncowy();
  EXPECT_FALSE(missing.Zakoncz());

  config.katalogDanych = folder.text();
  std::filesystem::create_directory(folder.path() / "ster_uni.xml");  // in the way of the file
  auto transmisja = start(0x401);
  status.clear();
  EXPECT_FALSE(transmisja->Zakoncz());
  EXPECT_EQ(transmisja->Wynik(), 128);
  ASSERT_EQ(status.callsStartingWith({"Opis("}).size(), 1u);
  EXPECT_NE(status.callsStartingWith({"Opis("})[0].find("Nie mo\xBFna zapisa\xE6 pliku \"ster_uni.xml\""),
            std::string::npos);
}

// Another process holds the device: the start is refused, saying so, and no file of the folder is touched.
TEST_F(DataFile, TheStartIsRefusedWhileAnotherProcessHoldsTheDevice) {
  folder.write("raport.xml", "the other operation's report");
  std::error_code error;
  dob::os::DeviceLock taken = dob::os::DeviceLock::take(folder.path() / dob::os::kDeviceLockFile, error);
  ASSERT_TRUE(taken.held());
  // A child keeps the lock, as another process would hold it.
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  dob::os::ProcessOptions options{"/bin/cat", {}, {}};
  options.standardInput = input[0];
  options.inheritedDescriptors = {taken.descriptor()};
  dob::os::ChildProcess other;
  ASSERT_TRUE(other.start(options, error));
  ::close(input[0]);
  taken.release();

  CTransmisjaXml refused(0x101, -1, dob::unicore::OperationContext{status, progress, nullptr, config});
  EXPECT_FALSE(refused.Rozpocznij());
  EXPECT_EQ(refused.Wynik(), 128);
  EXPECT_EQ(folder.read("raport.xml"), "the other operation's report");
  ASSERT_EQ(status.callsStartingWith({"Opis("}).size(), 1u);
  EXPECT_NE(status.callsStartingWith({"Opis("})[0].find("Urz\xB9" "dzenie jest zaj\xEAte: trwa na nim inna operacja"),
            std::string::npos);

  ::close(input[1]);
  other.wait();
  auto started = start(0x101);
  EXPECT_FALSE(folder.exists("raport.xml"));
}

TEST(NazwaOperacji, NamesEveryOperationAndSpecialFunction) {
  EXPECT_EQ(NazwaOperacji(0x201, -1), "Odbi\xf3rSprzeda\xbfy");
  EXPECT_EQ(NazwaOperacji(0x402, 35), "Konfiguracja");
  EXPECT_EQ(NazwaOperacji(0x402, 60), "RaportOkresowySkr\xf3" "cony");
  EXPECT_EQ(NazwaOperacji(0x402, 41), "");
  EXPECT_EQ(NazwaOperacji(0x404, -1), "");
}

}  // namespace

namespace {

TEST(CTransmisjaOperacji, TheEngineStartsTheExchangeAndBindsTheOutcome) {
  TempFolder folder;
  TestConfig config;
  config.katalogDanych = folder.text();
  RecordingStatus status;
  RecordingProgress progress;
  folder.write("raport.xml", "old");
  CTransmisjaOperacji operation(std::make_unique<CTransmisjaXml>(
      0x401, -1, dob::unicore::OperationContext{status, progress, nullptr, config}));
  dob::engine::OperationExchange& exchange = operation;
  unsigned char result = 0;
  int32_t finalCode = 0;
  std::string finalText;
  EXPECT_TRUE(exchange.Rozpocznij());
  EXPECT_FALSE(folder.exists("raport.xml"));
  exchange.UstawWyniki(&result, &finalCode, &finalText);
  operation.Transmisja().Wynik() = 4;
  operation.Transmisja().TekstKoncowy() = "t";
  EXPECT_EQ(result, 4);
  EXPECT_EQ(finalText, "t");
  exchange.Zakoncz();  // the thread's end hook saves nothing
  EXPECT_FALSE(folder.exists("ster_uni.xml"));
}

}  // namespace
