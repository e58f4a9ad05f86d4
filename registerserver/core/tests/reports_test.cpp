// Reading the device program's files: raport.xml into status calls and the result byte, prog_kom.xml into
// per-record results, goods read from the device and sales records, and the life of obroty.xml.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include "platform/text/format.h"
#include "registerserver/core/tests/testsupport.h"
#include "registerserver/core/transmisjaxml.h"

using namespace unicoretest;

namespace {

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1250\" ?>\r\n";
const std::string kTresc = "Tre\x9c\xe6";

std::string raport(const std::string& body) {
  return kDeclaration + "<Raport operacja=\"Przesy\xb3" "anieTowar\xf3w\" xmlns=\"http://www.dobmar.pl/UF/Raport.xsd\">\r\n" +
         body + "</Raport>\r\n";
}

std::string komunikat(const std::string& type, const std::string& number, const std::string& text,
                      const std::vector<std::string>& goods = {}) {
  std::string xml = "\t<Komunikat><Typ>" + type + "</Typ>";
  if (!number.empty()) xml += "<Numer>" + number + "</Numer>";
  xml += "<" + kTresc + ">" + text + "</" + kTresc + ">";
  for (const std::string& id : goods) xml += "<Towar>" + id + "</Towar>";
  return xml + "</Komunikat>\r\n";
}

std::string statusXml(const std::string& type, const std::string& text = {}) {
  std::string xml = "\t<Status><Typ>" + type + "</Typ>";
  if (!text.empty()) xml += "<" + kTresc + ">" + text + "</" + kTresc + ">";
  return xml + "</Status>\r\n";
}

// A text as a kept copy's comment holds it: '\\', '-' and bytes outside printable ASCII as \\xHH.
std::string escapedForCopy(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    escaped += byte == '\\' || byte == '-' || byte < 0x20 || byte >= 0x7F ? dob::text::format("\\x%02X", byte)
                                                                         : std::string(1, c);
  }
  return escaped;
}

// Sets when a file was last written: kWrittenAt, local time.
const char* const kWrittenAt = "2026-03-04 05:06:07";
void setWrittenAt(const std::filesystem::path& file) {
  std::tm local{};
  ASSERT_NE(::strptime(kWrittenAt, "%Y-%m-%d %H:%M:%S", &local), nullptr);
  local.tm_isdst = -1;  // as the local time zone has it on that day
  const std::time_t moment = std::mktime(&local);
  const timespec times[2] = {{moment, 0}, {moment, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

std::string dane(const std::string& operation, const std::string& body) {
  return kDeclaration + "<Dane operacja=\"" + operation + "\" xmlns=\"http://www.dobmar.pl/UF/Dane.xsd\">\r\n" + body +
         "</Dane>\r\n";
}

class Reports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { linkConfigurationLibrary(); }

  Reports() {
    config.katalogDanych = folder.text();
    config.plikExe = "/nonexistent/devbase.exe";
  }

  std::unique_ptr<CTransmisjaXml> make(int32_t code) {
    auto transmisja = std::make_unique<CTransmisjaXml>(
        code, -1, dob::unicore::OperationContext{status, progress, nullptr, config});
    transmisja->UstawWyniki(&result, &finalCode, &finalText);
    return transmisja;
  }

  TempFolder folder;
  TestConfig config;
  RecordingStatus status;
  RecordingProgress progress;
  unsigned char result = 77;
  int32_t finalCode = 0;
  std::string finalText;
};

TEST_F(Reports, ReportMessagesAndStatusBecomeStatusCallsAndTheResult) {
  struct Case {
    const char* what;
    std::string file;
    unsigned char result;
    std::vector<std::string> calls;
    std::string finalText;
  };
  const Case cases[] = {
      {"OK", raport(statusXml("OK")), 0, {"Typ(0)"}, ""},
      {"W with goods",
       raport(komunikat("W", "12", "Odrzucono", {"5", "7"}) + statusXml("W")),
       2,
       {"Opis(Odrzucono,0x400003F4,1,5,0)", "Opis(Odrzucono,0x400003F4,1,7,0)", "Typ(2)"},
       ""},
      {"I without number or goods", raport(komunikat("I", "", "Info") + statusXml("OK")), 0,
       {"Opis(Info,0x100003E8,0,-1,0)", "Typ(0)"}, ""},
      {"E with status text",
       raport(komunikat("E", "3", "B\xb3\xb9" "d portu") + statusXml("E", "Koniec z b\xb3\xea" "dem")),
       128,
       {"Opis(B\xb3\xb9" "d portu,0x800003EB,0,-1,0)", "Typ(128)"},
       "Koniec z b\xb3\xea" "dem"},
      {"C", raport(statusXml("C")), 4, {"Typ(4)"}, ""},
      {"no Status", raport(komunikat("W", "1", "Uwaga")), 128, {"Opis(Uwaga,0x400003E9,0,-1,0)", "Typ(128)"}, ""},
  };
  for (const Case& c : cases) {
    status.clear();
    finalText.clear();
    folder.write("RAPORT.XML", c.file);
    auto transmisja = make(0x101);
    EXPECT_EQ(transmisja->CzytajRaport(), c.result) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(status.calls(), c.calls) << c.what;
    EXPECT_EQ(finalText, c.finalText) << c.what;
  }
}

TEST_F(Reports, MissingOrBrokenReportIsAnErrorAndLeavesTheResult) {
  auto transmisja = make(0x101);
  EXPECT_EQ(transmisja->CzytajRaport(), 128);
  EXPECT_EQ(result, 77);
  EXPECT_EQ(status.calls(), (std::vector<std::string>{"Opis(Brak pliku \"raport.xml\",0x8000003E,0,-1,0)", "Typ(128)"}));

  status.clear();
  folder.write("raport.xml", raport(statusXml("OK")).substr(0, 120));
  EXPECT_EQ(transmisja->CzytajRaport(), 128);
  EXPECT_EQ(result, 77);
  const auto calls = status.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], "Opis(B\xb3\xb9" "d w pliku \"raport.xml\",0x8000003F,0,-1,0)");
  EXPECT_EQ(calls[1].rfind("Opis(Nieprawid\xb3owy format pliku \"raport.xml\": ", 0), 0u) << calls[1];
  EXPECT_NE(calls[1].find(",0x80000042,0,-1,0)"), std::string::npos);
  EXPECT_EQ(calls[2], "Typ(128)");
}

TEST_F(Reports, ReportFailingItsSchemaIsAFileError) {
  folder.write("raport.xml", raport(statusXml("X")));
  auto transmisja = make(0x101);
  EXPECT_EQ(transmisja->CzytajRaport(), 128);
  EXPECT_EQ(status.callsStartingWith({"Opis(B\xb3\xb9" "d w pliku"}).size(), 1u);
}

TEST_F(Reports, ANumberBeyondThirtyTwoBitsStopsTheReadingWithoutStoringTheResult) {
  folder.write("raport.xml", raport(komunikat("W", "1", "Pierwszy") + komunikat("W", "3000000000", "Drugi") +
                                    statusXml("OK")));
  auto transmisja = make(0x101);
  EXPECT_EQ(transmisja->CzytajRaport(), 128);
  EXPECT_EQ(result, 77);
  EXPECT_EQ(status.calls(), (std::vector<std::string>{"Opis(Pierwszy,0x400003E9,0,-1,0)"}));
}

class Results : public Reports {
 protected:
  std::unique_ptr<CTransmisjaXml> written(int32_t code) {
    auto transmisja = make(code);
    transmisja->Rozpocznij();
    const char* texts[] = {"A", "B", "C"};
    for (int32_t id = 1; id <= 3; ++id) {
      CTowarUni towar(&config);
      towar.m_id = id;
      towar.m_kodPLU = texts[id - 1];
      towar.UstawIdentyfikacje(identKodPLU);
      transmisja->ZapiszTowar(towar);
    }
    return transmisja;
  }
};

TEST_F(Results, ConfirmedRecordsAreReportedWithTheirIdentifyingTexts) {
  auto transmisja = written(0x101);
  folder.write("prog_kom.xml", dane("Przesy\xb3" "anieTowar\xf3w",
                                    "<Towar><Id>1</Id></Towar><Towar><Id>3</Id><IdUF>x</IdUF></Towar>"));
  EXPECT_TRUE(transmisja->CzytajWyniki());
  EXPECT_EQ(status.calls(), (std::vector<std::string>{"Powodzenie(1)", "UstawPowodzenie(1,A)", "Powodzenie(1)",
                                                      "UstawPowodzenie(3,C)", "Niepowodzenie(1)"}));
}

TEST_F(Results, GoodsCheckCountsSuccessesOnly) {
  auto transmisja = written(0x108);
  folder.write("prog_kom.xml", dane("SprawdzenieDanychTowar\xf3w", "<Towar><Id>2</Id></Towar>"));
  EXPECT_TRUE(transmisja->CzytajWyniki());
  EXPECT_EQ(status.calls(), (std::vector<std::string>{"Powodzenie(1)", "Niepowodzenie(2)"}));
}

TEST_F(Results, MissingResultsCountEveryWrittenRecordAsFailed) {
  auto transmisja = written(0x101);
  EXPECT_FALSE(transmisja->CzytajWyniki());
  EXPECT_EQ(status.calls(), (std::vector<std::string>{"Niepowodzenie(3)"}));
}

TEST_F(Results, FailuresNeverGoBelowZero) {
  auto transmisja = written(0x101);
  folder.write("prog_kom.xml", dane("Przesy\xb3" "anieTowar\xf3w",
                                    "<Towar><Id>1</Id></Towar><Towar><Id>1</Id></Towar><Towar><Id>2</Id></Towar>"
                                    "<Towar><Id>3</Id></Towar><Towar><Id>9</Id></Towar>"));
  EXPECT_TRUE(transmisja->CzytajWyniki());
  EXPECT_EQ(status.callsStartingWith({"Niepowodzenie"}), (std::vector<std::string>{"Niepowodzenie(0)"}));
  EXPECT_EQ(status.callsStartingWith({"UstawPowodzenie(9"}), (std::vector<std::string>{"UstawPowodzenie(9,)"}));
}

// A batch whose goods the device did not all confirm ends the run as a warning at least, whatever the report said:
// "OK" and "I" become "W" (sent to the host's status as its type); a warning, an abort or an error stays; a batch
// the device confirmed whole, or results that are missing (every goods failed), change it by the same rule.
TEST_F(Results, UnconfirmedGoodsMakeTheRunAWarningAtLeast) {
  const std::string allThree = "<Towar><Id>1</Id></Towar><Towar><Id>2</Id></Towar><Towar><Id>3</Id></Towar>";
  struct Case {
    const char* what;
    unsigned char before;
    std::optional<std::string> confirmed;  // prog_kom.xml's records; none: no results
    unsigned char after;
    bool typeSent;
  };
  const Case cases[] = {
      {"OK, one of three refused", 0, "<Towar><Id>1</Id></Towar><Towar><Id>3</Id></Towar>", 2, true},
      {"information, none confirmed", 1, "", 2, true},
      {"OK, no results", 0, std::nullopt, 2, true},
      {"OK, every goods confirmed", 0, allThree, 0, false},
      {"warning", 2, "<Towar><Id>1</Id></Towar>", 2, false},
      {"aborted", 4, "<Towar><Id>1</Id></Towar>", 4, false},
      {"error", 128, "", 128, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    status.clear();
    std::filesystem::remove(folder.path() / "prog_kom.xml");
    auto transmisja = written(0x101);
    if (c.confirmed) folder.write("prog_kom.xml", dane("Przesy\xb3" "anieTowar\xf3w", *c.confirmed));
    result = c.before;
    transmisja->CzytajWyniki();
    EXPECT_EQ(result, c.after);
    EXPECT_EQ(status.callsStartingWith({"Typ("}),
              c.typeSent ? std::vector<std::string>{"Typ(2)"} : std::vector<std::string>{});
  }
}

class Import : public Reports {
 protected:
  std::vector<CTowarUni> readAll(CTransmisjaXml& transmisja) {
    std::vector<CTowarUni> read;
    for (;;) {
      CTowarUni towar(&config);
      if (!transmisja.CzytajTowary(towar)) break;
      read.push_back(towar);
    }
    return read;
  }
};

TEST_F(Import, FilterByKindAndPluBoundsAdvancesTheProgressForEveryRecord) {
  folder.write("prog_kom.xml",
               dane("ImportTowar\xf3w",
                    "<Towar><Ty>O</Ty><KP>15</KP></Towar><Towar><KP>9</KP></Towar><Towar><KP>10</KP></Towar>"
                    "<Towar><Ty>T</Ty><KP>20</KP></Towar><Towar><KP>21</KP></Towar><Towar><Na>Bez kodu</Na></Towar>"));
  auto transmisja = make(0x110);
  transmisja->UstawRodzaje(rodzajTowar);
  transmisja->UstawWszystkiePLU(0);
  transmisja->UstawPLUOd("10");
  transmisja->UstawPLUDo("20");
  ASSERT_TRUE(transmisja->WczytajDane(5003, "prog_kom.xml"));
  const std::vector<CTowarUni> read = readAll(*transmisja);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].m_kodPLU, "10");
  EXPECT_EQ(read[1].m_kodPLU, "20");
  EXPECT_EQ(read[2].m_nazwa, "Bez kodu");
  EXPECT_EQ(read[2].m_pola, static_cast<uint32_t>(poleTyp | poleNazwa));
  EXPECT_EQ(transmisja->KodKonca(), kKoniecListy);
  EXPECT_EQ(progress.rosnijTotal(), 6);
}

TEST_F(Import, EveryFieldIsReadAndPricesGoToTheirPositions) {
  config.mapaCena = dob::unicore::MapPositions({{1, 10}, {2, 11}});
  config.mapaInne = dob::unicore::MapPositions({{5, 1}});
  folder.write("prog_kom.xml",
               dane("ImportTowar\xf3w",
                    "<Towar><Ty>O</Ty><Sy>S</Sy><KP>4</KP><KK>590</KK><DK>1</DK><DK></DK><KO>K</KO><Na>N</Na>"
                    "<Ce id=\"2\">3.5</Ce><Ce id=\"9\">1</Ce><CO>true</CO><Va>2</Va><Gr>3</Gr><JM>1</JM>"
                    "<W\xb3 id=\"5\">w</W\xb3><Wa>1</Wa><Op>O</Op><Uw>U</Uw><OW>30</OW><DW>2024-01-01</DW>"
                    "<SW>SW</SW><PK>PK</PK></Towar>"
                    "<Towar><Ce id=\"7\">1</Ce></Towar>"));
  auto transmisja = make(0x110);
  ASSERT_TRUE(transmisja->WczytajDane(5003, "prog_kom.xml"));
  const std::vector<CTowarUni> read = readAll(*transmisja);
  ASSERT_EQ(read.size(), 2u);
  const CTowarUni& t = read[0];
  EXPECT_EQ(t.m_typ, rodzajOpakowanie);
  EXPECT_EQ(t.m_pola, 0xFFFFFu);
  EXPECT_EQ(t.Cena(1).GetRaw(), 35000);
  EXPECT_EQ(t.Cena(0).GetRaw(), 0);
  EXPECT_EQ(t.PoleWlasne(0), "w");
  EXPECT_EQ(t.LiczbaKodowKreskowych(), 1u);
  EXPECT_EQ(t.m_cenaOtwarta, 1);
  EXPECT_EQ(t.m_vat, 2);
  EXPECT_EQ(t.m_okresWaznosci, 30);
  EXPECT_EQ(t.m_dataWaznosci, (UfDate{45292.0, true}));
  EXPECT_EQ(t.m_pkwiu, "PK");
  EXPECT_EQ(read[1].m_pola, static_cast<uint32_t>(poleTyp));  // a price with an unknown id is dropped
}

TEST_F(Import, ARecordThatCannotBeConvertedFailsTheReadingOfThatRecord) {
  folder.write("prog_kom.xml", dane("ImportTowar\xf3w", "<Towar><OW>70000</OW></Towar><Towar><KP>1</KP></Towar>"));
  auto transmisja = make(0x110);
  transmisja->UstawWyniki(&result, &finalCode, &finalText);
  ASSERT_TRUE(transmisja->WczytajDane(5003, "prog_kom.xml"));
  CTowarUni towar(&config);
  EXPECT_FALSE(transmisja->CzytajTowary(towar));
  EXPECT_EQ(result, 128);
  EXPECT_EQ(transmisja->KodKonca(), 0);
  EXPECT_TRUE(transmisja->CzytajTowary(towar));
  EXPECT_EQ(towar.m_kodPLU, "1");
}

TEST_F(Import, InvalidResultFileIsReportedAndMissingOneIsNot) {
  auto transmisja = make(0x110);
  EXPECT_FALSE(transmisja->WczytajDane(5003, "prog_kom.xml"));
  EXPECT_TRUE(status.calls().empty());
  folder.write("prog_kom.xml", dane("ImportTowar\xf3w", "<Towar><KP>x</KP></Towar>"));
  EXPECT_FALSE(transmisja->WczytajDane(5003, "prog_kom.xml"));
  EXPECT_EQ(status.callsStartingWith({"Opis(B\xb3\xb9" "d w pliku \"prog_kom.xml\""}).size(), 1u);
  EXPECT_EQ(status.calls().back(), "Typ(128)");
}

class Sales : public Reports {};

const std::string kSalesFile = dane("Odbi\xf3rSprzeda\xbfy",
                                    "<Obr\xf3t><IdUF>11</IdUF><Typ>O</Typ><Ilo\x9c\xe6>2</Ilo\x9c\xe6>"
                                    "<Warto\x9c\xe6>4.5</Warto\x9c\xe6></Obr\xf3t>"
                                    "<Obr\xf3t><IdUF>12</IdUF><Ilo\x9c\xe6>1.25</Ilo\x9c\xe6>"
                                    "<Warto\x9c\xe6>-3</Warto\x9c\xe6></Obr\xf3t>");

// The device program's clearing journal goes once the driver holds the results it went into: with the kept copy, and
// at the start of an operation that finds it beside a copy (the driver stopped between the two).
TEST_F(Sales, TheClearingJournalGoesWithTheResultsTheDriverKeeps) {
  const std::string journal = "zerowanie sprzedazy 1\nC\tT\t10000\t10000\t13\n";
  folder.write("prog_kom.xml", kSalesFile);
  folder.write("zerowanie_sprzedazy.txt", journal);
  auto transmisja = make(0x201);
  ASSERT_TRUE(transmisja->WczytajDane(5005, "prog_kom.xml"));
  ASSERT_TRUE(transmisja->ZapiszObroty());
  EXPECT_TRUE(folder.exists("obroty.xml"));
  EXPECT_FALSE(folder.exists("zerowanie_sprzedazy.txt"));
  EXPECT_FALSE(folder.exists("prog_kom.xml"));

  folder.write("zerowanie_sprzedazy.txt", journal);
  auto next = make(0x101);
  EXPECT_TRUE(next->Rozpocznij());
  EXPECT_FALSE(folder.exists("zerowanie_sprzedazy.txt"));
  EXPECT_TRUE(folder.exists("obroty.xml"));
}

TEST_F(Sales, AKeptCopyIsReadInsteadOfTheDeviceAndDeletedAfterTheHostTookIt) {
  folder.write("obroty.xml", kSalesFile);
  auto transmisja = make(0x201);
  transmisja->Rozpocznij();
  ASSERT_TRUE(transmisja->CzytajSprzedaz());
  EXPECT_EQ(result, 2);
  EXPECT_EQ(status.calls().front(),
            "Opis(Sprzeda\xbf odbierana z pliku po nieudanej pr\xf3" "bie utworzenia dokumentu fiskalnego,0x4000013B,0,-1,0)");
  EXPECT_TRUE(status.callsStartingWith({"Opis(Brak pliku"}).empty());  // the device program was not run
  EXPECT_EQ(progress.calls(), (std::vector<std::string>{"Ostatni(2)"}));
  CObrotTowaru obrot;
  ASSERT_TRUE(transmisja->CzytajObrot(obrot));
  EXPECT_EQ(obrot.m_typ, rodzajOpakowanie);
  EXPECT_EQ(obrot.m_idUF, "11");
  EXPECT_EQ(obrot.m_ilosc.GetRaw(), 20000);
  EXPECT_EQ(obrot.m_wartosc.GetRaw(), 45000);
  ASSERT_TRUE(transmisja->CzytajObrot(obrot));
  EXPECT_EQ(obrot.m_typ, rodzajTowar);
  EXPECT_EQ(obrot.m_wartosc.GetRaw(), -30000);
  EXPECT_FALSE(transmisja->CzytajObrot(obrot));
  EXPECT_EQ(transmisja->KodKonca(), kKoniecListy);

  status.clear();
  transmisja->PoOdbiorzeSprzedazy();
  EXPECT_FALSE(folder.exists("obroty.xml"));
  EXPECT_TRUE(status.calls().empty());  // no run took place: no word about the register's sales
}

// A sales read through a device program that leaves the sales and a report with `status` (type) and `messages`.
class SalesRead : public Sales {
 protected:
  SalesRead() {
    config.plikExe = (program.path() / "devbase.exe").string();
    config.usuwanieSprzedazy = true;
  }
  // The report is written at kWrittenAt; its final text is "Wynik <status>" unless given.
  void installProgram(const std::string& status, const std::string& messages, std::string finalText = {}) {
    if (finalText.empty() && status != "OK") finalText = "Wynik " + status;
    program.write("sales.xml", kSalesFile);
    program.write("raport.xml", raport(messages + statusXml(status, finalText)));
    setWrittenAt(program.path() / "raport.xml");
    program.write("devbase.exe", "#!/bin/sh\ncp '" + program.text() + "sales.xml' prog_kom.xml\ncp -p '" +
                                     program.text() + "raport.xml' raport.xml\n");
    std::filesystem::permissions(program.path() / "devbase.exe", std::filesystem::perms::owner_all);
  }
  // Starts a sales read; the device program runs unless a kept copy is read.
  std::unique_ptr<CTransmisjaXml> startRead() {
    auto transmisja = make(0x201);
    EXPECT_TRUE(transmisja->Rozpocznij());
    result = 0;
    status.clear();
    return transmisja;
  }
  TempFolder program;
};

// What the driver says of the register's sales follows the device program's outcome: a read that handed sales over
// with "OK" or "I" (the register cleared what went over; a kind it clears only by its own report is the program's
// word) says "Sprzedaż w kasie została usunięta", after the host took them or while their copy waits; after "W"
// (the register kept them, or the program could not tell) the host that took them hears "Sprzedaż w kasie NIE
// została usunięta" beside the program's own text. A kept copy is said.
TEST_F(SalesRead, TheWordOnTheRegistersSalesFollowsTheReadsOutcome) {
  const std::string cleared = "KodOpis(0x1000012E,0,-1,0)";
  const std::string notCleared = "Opis(Sprzeda\xbf w kasie NIE zosta\xb3" "a usuni\xeata,0x40000139,0,-1,0)";
  const std::string kept = "Opis(Sprzeda\xbf zosta\xb3" "a zapisana w pliku \"obroty.xml\" i zostanie "
                           "odczytana przy nast\xea" "pnej operacji odbioru sprzeda\xbfy,0x4000013A,0,-1,0)";
  struct Row {
    const char* status;
    std::vector<std::string> afterFailedHandOver;
    std::vector<std::string> afterHandOver;
  };
  for (const Row& row : {Row{"OK", {cleared, kept}, {cleared}}, Row{"I", {cleared, kept}, {cleared}},
                         Row{"W", {kept}, {notCleared}}}) {
    SCOPED_TRACE(row.status);
    installProgram(row.status, "");
    auto failed = startRead();
    ASSERT_TRUE(failed->CzytajSprzedaz());
    status.clear();
    failed->PoNieudanymOdbiorze();
    EXPECT_TRUE(folder.exists("obroty.xml"));
    EXPECT_EQ(status.calls(), row.afterFailedHandOver);
    std::filesystem::remove(folder.path() / "obroty.xml");

    auto taken = startRead();
    ASSERT_TRUE(taken->CzytajSprzedaz());
    status.clear();
    taken->PoOdbiorzeSprzedazy();
    EXPECT_EQ(status.calls(), row.afterHandOver);
    EXPECT_FALSE(folder.exists("obroty.xml"));
  }
}

// A kept copy is handed over with what the read that made it said: the host that gets the sales later (its document
// refused, or the driver dead after the device program ended) hears the same warnings with them, under the same
// codes, texts of any bytes kept exactly, each after the time of that read: what it said of the register was so then.
// A copy that does not name its read's time says its lines are an earlier read's.
TEST_F(SalesRead, AKeptCopyIsHandedOverWithTheMessagesOfTheReadThatMadeIt) {
  const std::string repeat = "Sprzeda\xbf opakowa\xf1 -- mo\xbf" "e powtarza\xe6 \\ sprzeda\xbf: opakowanie 5";
  const std::string note = "Wykonaj raport \"Z\" dla opakowa\xf1 - niezw\xb3ocznie";
  const auto said = [&](const std::string& read) {
    return std::vector<std::string>{"Opis(" + read + repeat + ",0x400003E8,0,-1,0)",
                                    "Opis(" + read + note + ",0x100003E9,0,-1,0)",
                                    "Opis(" + read + "Liczniki sprzeda\xbfy w kasie zosta\xb3y wyzerowane,0x100003E8,0,-1,0)"};
  };
  const std::string fromCopy =
      "Opis(Sprzeda\xbf odbierana z pliku po nieudanej pr\xf3" "bie utworzenia dokumentu fiskalnego,0x4000013B,0,-1,0)";
  const std::string messages = komunikat("W", "0", repeat) + komunikat("I", "1", note);
  const std::string finalText = "Liczniki sprzeda\xbfy w kasie zosta\xb3y wyzerowane";
  installProgram("I", messages, finalText);
  struct Row {
    const char* name;
    std::function<void()> firstRead;  // leaves the copy
    std::string read;                 // what the carried lines are said after
  };
  const std::string ofItsTime = std::string("Odczyt z ") + kWrittenAt + ": ";
  const Row rows[] = {
      {"the host refused the document",
       [&] {
         auto first = startRead();
         ASSERT_TRUE(first->CzytajSprzedaz());
         first->PoNieudanymOdbiorze();
       },
       ofItsTime},
      {"the driver died after the device program ended",
       [&] {
         folder.write("prog_kom.xml", kSalesFile);
         folder.write("raport.xml", raport(messages + statusXml("I", finalText)));
         setWrittenAt(folder.path() / "raport.xml");
       },
       ofItsTime},
      {"a copy that does not name its read's time",
       [&] {
         folder.write("obroty.xml", "<?xml version=\"1.0\" encoding=\"windows-1250\" ?>\r\n"
                                    "<!-- IdOdbioru: 0123456789abcdef0123456789abcdef -->\r\n"
                                    "<!-- Komunikat: 400003E8 " + escapedForCopy(repeat) + " -->\r\n"
                                    "<!-- Komunikat: 100003E9 " + escapedForCopy(note) + " -->\r\n"
                                    "<!-- Komunikat: 100003E8 " + escapedForCopy(finalText) + " -->\r\n" +
                                    kSalesFile.substr(kSalesFile.find('\n') + 1));
       },
       "Wcze\x9cniejszy odczyt: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(folder.path() / "obroty.xml");
    row.firstRead();
    auto next = startRead();
    ASSERT_TRUE(folder.exists("obroty.xml"));
    ASSERT_TRUE(next->CzytajSprzedaz());
    const auto opisy = status.callsStartingWith({"Opis("});
    ASSERT_EQ(opisy.size(), 4u);
    EXPECT_EQ(opisy[0], fromCopy);
    EXPECT_EQ(std::vector<std::string>(opisy.begin() + 1, opisy.end()), said(row.read));
  }
}

// What a device program wrote of its clearing's moment before the clearing went out (zerowanie_chwila.txt) stands for
// the words of a run that ended before its report: the start of the next operation says them after the time of that
// read, keeps them among the words the host has not heard (slowa_odczytu.txt), and the record goes. They are said
// again at the start of every operation until a sales read's host has heard them; then they go. Beside a whole
// report of its run the record says nothing: the report said the read's words.
const std::string kMomentText = "Kasa zeruje liczniki sprzeda\xbfy\tod 12:00:01.120 \\ ...";
const std::string kMomentRecord =
    "zerowanie chwila 1\nczas\t2026-03-04 05:06:07\nI\tKasa zeruje liczniki sprzeda\xbfy\\tod 12:00:01.120 \\\\ ...\n";
const std::string kMomentSaid =
    "Opis(Odczyt z 2026-03-04 05:06:07: " + kMomentText + ",0x100003E8,0,-1,0)";

TEST_F(Sales, TheMomentOfARunThatEndedBeforeItsReportIsSaidUntilTheHostHeardIt) {
  folder.write("zerowanie_chwila.txt", kMomentRecord);
  folder.write("raport.xml", kDeclaration + "<Raport operacja=\"Odbi\xf3rSprzeda\xbfy\" "
                             "xmlns=\"http://www.dobmar.pl/UF/Raport.xsd\">\r\n" + komunikat("I", "0", "cut"));
  for (const int32_t operation : {0x101, 0x101, 0x201}) {
    SCOPED_TRACE(operation);
    status.clear();
    auto transmisja = make(operation);
    ASSERT_TRUE(transmisja->Rozpocznij());
    EXPECT_EQ(status.callsStartingWith({"Opis("}), (std::vector<std::string>{kMomentSaid}));
    EXPECT_TRUE(transmisja->SlowaOdczytuCzekaja());
    EXPECT_FALSE(folder.exists("zerowanie_chwila.txt"));
    EXPECT_FALSE(folder.exists("raport.xml"));
    EXPECT_TRUE(folder.exists("slowa_odczytu.txt"));
    if (operation == 0x201) transmisja->SlowaOdczytuUslyszane();
  }
  EXPECT_FALSE(folder.exists("slowa_odczytu.txt"));
  status.clear();
  auto after = make(0x201);
  ASSERT_TRUE(after->Rozpocznij());
  EXPECT_TRUE(status.callsStartingWith({"Opis("}).empty());
  EXPECT_FALSE(after->SlowaOdczytuCzekaja());

  // Beside a whole report of its run.
  folder.write("zerowanie_chwila.txt", kMomentRecord);
  folder.write("raport.xml", raport(statusXml("OK")));
  status.clear();
  auto whole = make(0x101);
  ASSERT_TRUE(whole->Rozpocznij());
  EXPECT_TRUE(status.callsStartingWith({"Opis("}).empty());
  EXPECT_FALSE(folder.exists("zerowanie_chwila.txt"));
  EXPECT_FALSE(folder.exists("slowa_odczytu.txt"));
}

// The words of an earlier read whose run died before the host heard them wait in slowa_odczytu.txt, whatever held
// them (a report beside results without sales, or a moment record): a start that dies after keeping them and before
// their files went keeps them once; a line of the file that does not read as written is left out, the rest said.
TEST_F(Sales, WordsThatWaitForTheHostAreKeptOnceAndReadPastADamagedLine) {
  folder.write("slowa_odczytu.txt", "slowa odczytu 1\n\t100003E8\tcut \\\nbroken line\n");
  folder.write("zerowanie_chwila.txt", kMomentRecord);
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    status.clear();
    auto transmisja = make(0x101);
    ASSERT_TRUE(transmisja->Rozpocznij());
    EXPECT_EQ(status.callsStartingWith({"Opis("}), (std::vector<std::string>{kMomentSaid}));
    // The start died before the record went.
    folder.write("zerowanie_chwila.txt", kMomentRecord);
  }
  EXPECT_EQ(folder.read("slowa_odczytu.txt"),
            "slowa odczytu 1\n\t100003E8\tcut \\\nbroken line\n"
            "2026-03-04 05:06:07\t100003E8\tKasa zeruje liczniki sprzeda\xbfy\\tod 12:00:01.120 \\\\ ...\n");
}

// A read that hands sales over: the host that took its document heard every word said before it, so the waiting
// words go; a document the host refused leaves them waiting.
TEST_F(SalesRead, WordsThatWaitGoOnceTheHostTookTheDocumentOfARead) {
  const std::string waiting = "slowa odczytu 1\n2026-03-04 05:06:07\t100003E8\tmoment\n";
  installProgram("OK", "");
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken);
    folder.write("slowa_odczytu.txt", waiting);
    status.clear();
    auto read = make(0x201);
    ASSERT_TRUE(read->Rozpocznij());
    EXPECT_EQ(status.callsStartingWith({"Opis("}),
              (std::vector<std::string>{"Opis(Odczyt z 2026-03-04 05:06:07: moment,0x100003E8,0,-1,0)"}));
    status.clear();
    ASSERT_TRUE(read->CzytajSprzedaz());
    if (taken) {
      read->PoOdbiorzeSprzedazy();
    } else {
      read->PoNieudanymOdbiorze();
      std::filesystem::remove(folder.path() / "obroty.xml");
    }
    EXPECT_EQ(folder.exists("slowa_odczytu.txt"), !taken);
  }
}

// Words that cannot be kept stop the operation before the files that hold them go: the next operation says them.
TEST_F(Sales, WordsThatCannotBeKeptStopTheOperationAndStayWhereTheyAre) {
  folder.write("zerowanie_chwila.txt", kMomentRecord);
  std::filesystem::create_directory(folder.path() / "slowa_odczytu.txt");
  auto transmisja = make(0x101);
  EXPECT_FALSE(transmisja->Rozpocznij());
  EXPECT_EQ(result, dob::status::rtcdError);
  EXPECT_EQ(finalText.rfind("Nie mo\xbfna zapisa\xe6 pliku \"slowa_odczytu.txt\" w katalogu danych", 0), 0u)
      << finalText;
  EXPECT_TRUE(folder.exists("zerowanie_chwila.txt"));
}

TEST_F(Sales, NoCopyNoHandOverMessages) {
  auto transmisja = make(0x201);
  transmisja->PoNieudanymOdbiorze();
  EXPECT_TRUE(status.calls().empty());
  CObrotTowaru obrot;
  EXPECT_FALSE(transmisja->CzytajObrot(obrot));
}

}  // namespace
