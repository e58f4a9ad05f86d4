// The staged device program with the test plug-in (model devbase_TEST), started by the exchange object in a
// private data folder: goods sent through the pipeline, goods imported, sales received, the connection test.
#include <gtest/gtest.h>

#include <filesystem>

#include "registerserver/core/pipeline.h"
#include "registerserver/core/tests/testsupport.h"
#include "registerserver/core/transmisjaxml.h"

using namespace unicoretest;

namespace {

class EndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { linkConfigurationLibrary(); }

  EndToEnd() {
    const std::filesystem::path stage(DOB_UNI_STAGE_DIR);
    config.katalogSterownika = stage.parent_path().string();
    config.katalogDanych = data.text();
    config.plikExe = stage.filename() == "Uni" ? "devbase.exe" : (stage / "devbase.exe").string();
  }

  std::unique_ptr<CTransmisjaXml> make(int32_t code) {
    auto transmisja = std::make_unique<CTransmisjaXml>(
        code, -1, dob::unicore::OperationContext{status, progress, nullptr, config});
    transmisja->UstawWyniki(&result, &finalCode, &finalText);
    EXPECT_TRUE(transmisja->Rozpocznij());
    return transmisja;
  }

  CTowarUni goods(int32_t id, const std::string& plu, const std::string& name) {
    CTowarUni towar(&config);
    towar.m_id = id;
    towar.m_kodPLU = plu;
    towar.m_nazwa = name;
    towar.m_vat = 0;
    towar.m_pola = poleTyp | poleKodPLU | poleNazwa | poleCena | poleVAT;
    towar.UstawIdentyfikacje(identKodPLU);
    *towar.CenaDoZapisu(0) = CUfCurrency(3, 2500);
    return towar;
  }

  TempFolder data;
  TestConfig config;
  RecordingStatus status;
  RecordingProgress progress;
  unsigned char result = 0;
  int32_t finalCode = 0;
  std::string finalText;
};

TEST_F(EndToEnd, GoodsBatchRoundTripsThroughTheDeviceProgram) {
  data.write("prog_kom.cfg", "refuse=2\n");
  data.write("RAPORT.XML", "stale report of an earlier run");
  data.write("obroty.xml", "kept sales");
  CPipelineQueues queues;
  queues.ResetForOperation(0x101);
  auto transmisja = make(0x101);
  EXPECT_FALSE(data.exists("RAPORT.XML"));
  queues.Push(goods(1, "11", "Chleb"));
  queues.Push(goods(2, "22", "Mas\xb3o"));
  queues.Push(goods(3, "33", "Mleko \"\xa3" "aciate\" <1l>"));
  for (unsigned char kind : {rodzajOpakowanie, rodzajTowar, rodzajUsluga, rodzajKomplet}) queues.EndOfKind(kind);
  ConsumerContext ctx{status, progress, *transmisja, result};
  queues.ConsumeQueue(ctx);

  // The device's refusal: a warning without a number (1000 + 0), about goods 2.
  EXPECT_EQ(status.callsStartingWith({"Opis("}),
            (std::vector<std::string>{"Opis(Urz\xb9" "dzenie odrzuci\xb3o towar,0x400003E8,1,2,0)"}));
  EXPECT_EQ(status.callsStartingWith({"UstawPowodzenie", "Powodzenie", "Niepowodzenie"}),
            (std::vector<std::string>{"Powodzenie(1)", "UstawPowodzenie(1,11)", "Powodzenie(1)",
                                      "UstawPowodzenie(3,33)", "Niepowodzenie(1)"}));
  // The plug-in's refusal does not set the report's status; the goods the device did not confirm make the run a
  // warning all the same (not an error: the other goods went through).
  EXPECT_EQ(result, 2);
  EXPECT_EQ(progress.rosnijTotal(), 3);
  EXPECT_EQ(data.read("plugtest.log").find("opPrzesylanieTowarow\n") != std::string::npos, true);
  for (const char* name : {"ster_uni.xml", "raport.xml", "prog_kom.xml", "prog_kom.cfg", "obroty.xml"})
    EXPECT_TRUE(data.exists(name)) << name;
  EXPECT_NE(data.read("ster_uni.xml").find("<Na>Mleko &quot;\xa3" "aciate&quot; &lt;1l&gt;</Na>"), std::string::npos);
  EXPECT_TRUE(transmisja->IdTextMap().Pusty());
}

TEST_F(EndToEnd, EveryRecordRefusedMakesEveryRecordAFailure) {
  data.write("prog_kom.cfg", "refuse_all=1\n");
  CPipelineQueues queues;
  queues.ResetForOperation(0x102);
  auto transmisja = make(0x102);
  queues.Push(goods(7, "7", "Sok"));
  for (unsigned char kind : {rodzajTowar, rodzajUsluga, rodzajKomplet, rodzajOpakowanie}) queues.EndOfKind(kind);
  ConsumerContext ctx{status, progress, *transmisja, result};
  queues.ConsumeQueue(ctx);
  EXPECT_EQ(status.callsStartingWith({"UstawPowodzenie", "Powodzenie", "Niepowodzenie"}),
            (std::vector<std::string>{"Niepowodzenie(1)"}));
  EXPECT_NE(data.read("plugtest.log").find("opUsuwanieTowarow"), std::string::npos);
}

TEST_F(EndToEnd, ConnectionTestFollowsTheDevice) {
  auto transmisja = make(0x401);
  EXPECT_TRUE(transmisja->TestujPolaczenie());
  EXPECT_EQ(result, 0);

  data.write("prog_kom.cfg", "connection=0\n");
  status.clear();
  transmisja = make(0x401);
  EXPECT_FALSE(transmisja->TestujPolaczenie());
  EXPECT_EQ(result, 128);
  EXPECT_EQ(status.calls().back(), "Typ(128)");
  EXPECT_EQ(status.callsStartingWith({"Opis("}).size(), 1u);
  // The device program's error message (it carries no number: 0 + 1000), as an error.
  EXPECT_NE(status.callsStartingWith({"Opis("})[0].find(",0x800003E8,0,-1,0)"), std::string::npos);
  EXPECT_EQ(finalText, "Brak po\xb3\xb9" "czenia");
}

TEST_F(EndToEnd, ImportedGoodsAreReadFromTheDevice) {
  data.write("prog_kom.cfg", "import=2\n");
  config.mapaCena = dob::unicore::MapPositions({{1, 10}});  // the plug-in gives its prices with id 1
  auto transmisja = make(0x110);
  ASSERT_TRUE(transmisja->OtworzTowary());
  std::vector<CTowarUni> read;
  for (;;) {
    CTowarUni towar(&config);
    if (!transmisja->CzytajTowary(towar)) break;
    read.push_back(towar);
  }
  EXPECT_EQ(transmisja->KodKonca(), kKoniecListy);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].m_kodPLU, "2");
  EXPECT_EQ(read[1].m_nazwa, "Towar 2");
  EXPECT_EQ(read[1].Cena(0).GetRaw(), 25000);
  EXPECT_EQ(read[1].m_vat, 1);
}

TEST_F(EndToEnd, SalesOfARegisterThatDeletesThemAreKeptUntilTheHostTookThem) {
  data.write("prog_kom.cfg", "sales=2\n");
  config.usuwanieSprzedazy = true;
  auto transmisja = make(0x201);
  ASSERT_TRUE(transmisja->CzytajSprzedaz());
  ASSERT_TRUE(data.exists("obroty.xml"));
  // The copy is the result file with its hand-over id after the declaration; the result file itself is gone, so
  // that nothing reads these sales from it again.
  EXPECT_FALSE(data.exists("prog_kom.xml"));
  const std::string copy = data.read("obroty.xml");
  ASSERT_EQ(transmisja->IdOdbioru().size(), 32u);
  EXPECT_EQ(copy.find("<?xml"), 0u);
  EXPECT_NE(copy.find("?>\r\n<!-- IdOdbioru: " + transmisja->IdOdbioru() + " -->\r\n<Dane "), std::string::npos) << copy;
  CObrotTowaru obrot;
  ASSERT_TRUE(transmisja->CzytajObrot(obrot));
  ASSERT_TRUE(transmisja->CzytajObrot(obrot));
  EXPECT_EQ(obrot.m_idUF, "2");
  EXPECT_EQ(obrot.m_ilosc.GetRaw(), 20000);
  EXPECT_EQ(obrot.m_wartosc.GetRaw(), 42500);
  EXPECT_FALSE(transmisja->CzytajObrot(obrot));

  status.clear();
  transmisja->PoOdbiorzeSprzedazy();
  EXPECT_FALSE(data.exists("obroty.xml"));
  EXPECT_EQ(status.calls(), (std::vector<std::string>{"KodOpis(0x1000012E,0,-1,0)"}));
}

TEST_F(EndToEnd, SalesOfARegisterThatKeepsThemAreNotCopied) {
  data.write("prog_kom.cfg", "sales=1\n");
  auto transmisja = make(0x201);
  ASSERT_TRUE(transmisja->CzytajSprzedaz());
  EXPECT_FALSE(data.exists("obroty.xml"));
}

// A kept copy handed over again names the same hand-over.
TEST_F(EndToEnd, AKeptCopyKeepsItsHandOverId) {
  data.write("prog_kom.cfg", "sales=2\n");
  config.usuwanieSprzedazy = true;
  auto transmisja = make(0x201);
  ASSERT_TRUE(transmisja->CzytajSprzedaz());
  const std::string id = transmisja->IdOdbioru();
  transmisja->PoNieudanymOdbiorze();  // the host did not take them
  for (int again = 0; again < 2; ++again) {
    transmisja = make(0x201);
    ASSERT_TRUE(transmisja->CzytajSprzedaz());
    EXPECT_EQ(transmisja->IdOdbioru(), id);
    EXPECT_EQ(result, 2);  // read from the copy, said with a warning
  }
}

// The driver died after its device program read (and cleared) the register's sales, before it kept them: the
// start of the next operation keeps them as obroty.xml before deleting anything, unless that run's report says the
// register kept them or the report has no end.
TEST_F(EndToEnd, TheSalesOfAnInterruptedReadAreKeptByTheNextStart) {
  struct Case {
    const char* name;
    const char* settings;
    bool cutReport;  // the report lost its end (the device program died before it knew the outcome)
    bool kept;
  };
  const Case cases[] = {
      {"the register gave its sales away", "sales=2\n", false, true},
      {"whether the register cleared cannot be told", "sales=2\nsales_warning=1\n", false, true},
      {"the register kept its sales", "sales=2\nsales_kept=1\n", false, false},
      {"the report has no end", "sales=2\n", true, false},
  };
  config.usuwanieSprzedazy = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(data.path() / "obroty.xml");
    data.write("prog_kom.cfg", c.settings);
    {
      auto interrupted = make(0x201);
      ASSERT_TRUE(interrupted->UruchomProgram(false));  // the run, and nothing after it
    }
    if (c.cutReport) {
      const std::string report = data.read("raport.xml");
      data.write("raport.xml", report.substr(0, report.find("<Status>")));
    }
    const std::string sales = data.read("prog_kom.xml");
    status.clear();
    auto next = make(0x101);
    EXPECT_FALSE(data.exists("prog_kom.xml"));
    EXPECT_EQ(data.exists("obroty.xml"), c.kept);
    if (!c.kept) continue;
    EXPECT_NE(data.read("obroty.xml").find(sales.substr(sales.find("<Dane "))), std::string::npos);
    ASSERT_EQ(status.callsStartingWith({"Opis("}).size(), 1u);
    EXPECT_NE(status.callsStartingWith({"Opis("})[0].find("0x4000013A"), std::string::npos);
    auto read = make(0x201);
    ASSERT_TRUE(read->CzytajSprzedaz());
    EXPECT_EQ(read->IdOdbioru().size(), 32u);
    CObrotTowaru obrot;
    EXPECT_TRUE(read->CzytajObrot(obrot));
    EXPECT_TRUE(read->CzytajObrot(obrot));
    EXPECT_FALSE(read->CzytajObrot(obrot));
  }
}

}  // namespace
