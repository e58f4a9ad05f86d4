// The command-line tool end to end in one process: a driver double with the cash-register driver's eleven
// connection points calls the host's sinks the way a driver does, and the tests check the exit status, the
// output and the files the tool writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "configlibs/registerconfig/registerconfig.h"
#include "host/commands.h"
#include "host/comhelpers.h"
#include "host/goods.h"
#include "host/money.h"
#include "host/store.h"
#include "host/tests/testutil.h"
#include "interfaces/idobuf.h"
#include "platform/com/bstr.h"
#include "platform/com/connpoints.h"
#include "host/tests/fakedriver.h"

namespace dob::host {
namespace {

using dob::com::Bstr;
using dob::com::ComPtr;
using testing::FakeDriver;

class DobhostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitVidUZCfg();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    driver = makeObject<FakeDriver, DobKFDrvPLU>();
    context.factory = [this](const KnownDriver& known, IUnknown** object, std::string&) -> HRESULT {
      if (std::string(known.name) != "VidUZ") return REGDB_E_CLASSNOTREG;
      *object = static_cast<DobKFDrvPLU*>(driver.get());
      (*object)->AddRef();
      return S_OK;
    };
    out = std::tmpfile();
    err = std::tmpfile();
    context.out = out;
    context.err = err;
    context.installed = [] {
      return std::vector<InstalledModelEntry>{{"Kasy fiskalne", "{card}", "1", "PS3000", "Novitus", ""},
                                              {"Kasy fiskalne", "{card}", "1", "devbase TEST", "Dobmar", ""},
                                              {"Wagi etykietuj\xB9" "ce", "{card}", "1", "Dataprocess DSP-585", "Dobmar", ""},
                                              {"Wagi etykietuj\xB9" "ce", "{card}", "1", "Medesa Eco LABEL", "Dobmar", ""}};
    };
    ASSERT_EQ(run({"configure", "--name", "Kasa \xC5\x82\xC3\xB3" "d\xC5\xBA", "--model", "PS3000|Novitus", "--medium",
                   "COM1", "--vat-map", "1:1,2:2", "--price-map", "1:1"}),
              kExitOk);
  }
  void TearDown() override {
    std::fclose(out);
    std::fclose(err);
  }

  int run(std::vector<std::string> arguments) {
    arguments.push_back("--store");
    arguments.push_back((folder / "devices.ini").string());
    return runDobhost(arguments, context);
  }
  static std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[1024];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
  }
  std::string output() { return contents(out); }
  std::string errors() { return contents(err); }

  testing::TempFolder folder;
  ComPtr<FakeDriver> driver;
  CommandContext context;
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
};

TEST_F(DobhostTest, TestConnectionPrintsTheFinalStatusAndStoresTheWriteBack) {
  EXPECT_EQ(run({"test", "--device", "1"}), kExitOk);
  EXPECT_NE(output().find("Operacja: Testowanie po\xC5\x82\xC4\x85" "czenia"), std::string::npos);
  EXPECT_NE(output().find("Koniec (OK): [OK 0x00000032] Po\xC5\x82\xC4\x85" "czenie OK"), std::string::npos);
  HostStore store;
  std::string error;
  ASSERT_TRUE(loadStore(folder / "devices.ini", store, error)) << error;
  EXPECT_EQ(store.devices.at(0).settings.size(), 40u);
  EXPECT_EQ(store.devices.at(0).priceMap.size(), 1u);
}

TEST_F(DobhostTest, AnErrorFinalStatusGivesExitStatusOne) {
  ASSERT_EQ(run({"configure", "--device", "Kasa \xC5\x82\xC3\xB3" "d\xC5\xBA", "--medium", "COM9"}), kExitOk);
  EXPECT_EQ(run({"test", "--device", "1"}), kExitOperationFailed);
  EXPECT_NE(output().find("Koniec (b\xC5\x82\xC4\x85" "d): [E 0x80000033] Brak po\xC5\x82\xC4\x85" "czenia"),
            std::string::npos);
}

TEST_F(DobhostTest, AFailedCallWithoutFinalStatusIsAnError) {
  EXPECT_EQ(run({"params", "--device", "1"}), kExitOperationFailed);
  EXPECT_NE(output().find("80004001"), std::string::npos);  // E_NOTIMPL
}

TEST_F(DobhostTest, SendWalksTheGoodsFileAndReportsRejectedRecords) {
  testing::writeText(folder / "towary.csv",
                     "Id;KodPLU;Nazwa;VAT;Ceny\n"
                     "1;10;\xC5\x81osoś;1;1:29.99\n"
                     "2;11;Chleb;2;1:4.50\n"
                     "3;12;Nazwa o wiele za d\xC5\x82uga;1;1:1.00\n");
  EXPECT_EQ(run({"send", "--device", "1", "--goods", (folder / "towary.csv").string()}), kExitOk);  // a warning
  EXPECT_EQ(driver->sent, (std::vector<std::string>{"\xA3oso\x9C", "Chleb"}));
  const std::string text = output();
  EXPECT_NE(text.find("progress 3/3"), std::string::npos);
  EXPECT_NE(text.find("powodzenia 2, niepowodzenia 1"), std::string::npos);
  EXPECT_NE(text.find("[W 0x400000CC]"), std::string::npos);
}

TEST_F(DobhostTest, ABrokenGoodsFileStopsBeforeTheDriverIsCalled) {
  testing::writeText(folder / "towary.csv", "Nazwa;Ceny\nA;1:abc\n");
  EXPECT_EQ(run({"send", "--device", "1", "--goods", (folder / "towary.csv").string()}), kExitFiles);
  EXPECT_NE(errors().find("line 2: column Ceny: '1:abc' is not valid"), std::string::npos);
  EXPECT_TRUE(driver->sent.empty());
}

TEST_F(DobhostTest, ImportUpdatesTheGoodsFile) {
  testing::writeText(folder / "import.csv", "Id;KodPLU;Nazwa;VAT\n4;10;Stara nazwa;1\n");
  EXPECT_EQ(run({"import", "--device", "1", "--goods", (folder / "import.csv").string()}), kExitOk);
  std::vector<GoodsRecord> goods;
  std::string error;
  ASSERT_TRUE(loadGoodsFile(folder / "import.csv", {}, goods, error)) << error;
  ASSERT_EQ(goods.size(), 2u);
  EXPECT_EQ(goods[0].id, 4);
  EXPECT_EQ(goods[0].name, "Towar 10 \xB3\xF3" "d\x9F");
  EXPECT_EQ(goods[1].id, 5);
  EXPECT_EQ(goods[1].price(1)->gross, 12300);
  EXPECT_NE(testing::readText(folder / "import.csv").find("Towar 30 \xC5\x82\xC3\xB3" "d\xC5\xBA"), std::string::npos);
}

TEST_F(DobhostTest, SalesGoToTheirFilesAndNumbersGoOn) {
  EXPECT_EQ(run({"sales", "--device", "1", "--out", folder.path().string()}), kExitOk);
  EXPECT_EQ(run({"sales", "--device", "1", "--out", folder.path().string()}), kExitOk);
  const std::string documents = testing::readText(folder / "dokumenty.csv");
  EXPECT_NE(documents.find("\n1;0.00;0.00;3.69;"), std::string::npos);
  EXPECT_NE(documents.find("\n2;0.00;0.00;3.69;"), std::string::npos);
  EXPECT_NE(testing::readText(folder / "obroty.csv").find("\n2;10;1;3.00;"), std::string::npos);
}

// A sales folder that could not take the sales is refused with the reason before the driver runs; its files stay.
TEST_F(DobhostTest, ASalesFolderThatCannotTakeTheSalesIsRefusedBeforeTheDriverRuns) {
  const std::string numbersUsed = "Nr;Netto;VAT;Brutto;Zaplacono;OpakWydane;OpakZwrocone;Uwagi;Komentarz;ObliczHost;"
                                  "StawkiVAT\n2147483647;0.00;0.00;1.00;0.00;0.00;0.00;;;0;\n";
  for (const auto& [documents, reason] : {std::pair<std::string, std::string>{"", "dokumenty.csv: no header line"},
                                          {numbersUsed, "no further document can be numbered"}}) {
    testing::writeText(folder / "dokumenty.csv", documents);
    EXPECT_EQ(run({"sales", "--device", "1", "--out", folder.path().string()}), kExitFiles);
    EXPECT_NE(errors().find(reason), std::string::npos) << errors();
    EXPECT_EQ(testing::readText(folder / "dokumenty.csv"), documents);
    EXPECT_FALSE(std::filesystem::exists(folder / "obroty.csv"));
  }
}

TEST_F(DobhostTest, AFolderMadeForTheSalesIsTheOwnersAlone) {
  const auto sales = folder / "sprzedaz" / "2026";
  EXPECT_EQ(run({"sales", "--device", "1", "--out", sales.string()}), kExitOk);
  struct stat status {};
  ASSERT_EQ(::stat(sales.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((sales / "dokumenty.csv").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A sales folder that cannot be made is refused before the driver runs, naming the folder and the reason.
TEST_F(DobhostTest, ASalesFolderThatCannotBeMadeIsNamedWithTheReason) {
  testing::writeText(folder / "plik", "x");
  for (const auto& out : {folder / "plik", folder / "plik" / "sprzedaz"}) {
    SCOPED_TRACE(out.string());
    EXPECT_EQ(run({"sales", "--device", "1", "--out", out.string()}), kExitFiles);
    EXPECT_NE(errors().find("the sales folder " + out.string() + " cannot be made: Not a directory"),
              std::string::npos)
        << errors();
  }
  EXPECT_EQ(testing::readText(folder / "plik"), "x");
}

TEST_F(DobhostTest, SpecialFunctionAsksAndTheAnswerDecides) {
  EXPECT_EQ(run({"special", "--device", "1", "--number", "38", "--answer", "yes"}), kExitOk);
  EXPECT_EQ(run({"special", "--device", "1", "--number", "38", "--answer", "no"}), kExitOperationFailed);
  EXPECT_NE(output().find("? Funkcja 38: Usun\xC4\x85\xC4\x87 sprzeda\xC5\xBC?"), std::string::npos);
}

TEST_F(DobhostTest, ModelsAreComparedWithoutLetterCaseAndAMissingDataFolderIsMade) {
  const auto data = folder / "nowe" / "dane";
  EXPECT_EQ(run({"configure", "--name", "Druga", "--model", "ps3000|NOVITUS", "--data", data.string()}), kExitOk);
  struct stat status {};
  ASSERT_EQ(::stat(data.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_NE(output().find("Data folder " + data.string() + " made (mode 0700)"), std::string::npos);
}

// The drivers' own places of a device's folder (the user's state folder, the private temporary folder) in the
// test's folder while it lives; the variables that named them before are named again afterwards.
class OwnUserFolders {
 public:
  explicit OwnUserFolders(const std::filesystem::path& folder) {
    for (const auto& [name, place] : {std::pair<const char*, const char*>{"XDG_STATE_HOME", "state"},
                                      {"XDG_RUNTIME_DIR", "run"}}) {
      const char* before = std::getenv(name);
      saved_.emplace_back(name, before == nullptr ? std::optional<std::string>() : std::string(before));
      std::filesystem::create_directories(folder / place);
      std::filesystem::permissions(folder / place, std::filesystem::perms::owner_all);
      ::setenv(name, (folder / place).c_str(), 1);
    }
  }
  ~OwnUserFolders() {
    for (const auto& [name, before] : saved_) {
      if (before) ::setenv(name.c_str(), before->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// configure that gives a device a data folder that does not exist makes it and says so in one line. Where the
// device's folder in its data folder until then, or in the drivers' own places, holds files of it beyond its lock
// and settings file, it warns, naming them, that a data folder moves only whole; where its data folder until then
// is not there any more, it warns, naming it, that its journals are not in the new one. A new device is told the
// one line alone, and a folder that exists is made and warned of never.
TEST_F(DobhostTest, ADataFolderMadeAnewWarnsWhereTheDevicesFilesAre) {
  const OwnUserFolders places(folder.path());
  const auto leave = [](const std::filesystem::path& where, std::initializer_list<const char*> names) {
    std::filesystem::create_directories(where);
    for (const char* name : names) testing::writeText(where / name, "x");
  };
  const auto ownPlace = folder / "state" / "dobmar";
  struct Case {
    const char* name;
    std::function<void()> before;
    std::vector<std::string> arguments;
    std::string made;    // the folder the "made" line names; empty: none
    std::string warned;  // what the warning says; empty: none
  };
  const Case cases[] = {
      {"a new device", [&] { leave(ownPlace / "2", {"obroty.xml"}); },
       {"configure", "--name", "Nowa", "--data", (folder / "a").string()}, (folder / "a").string(), ""},
      {"a folder of its lock and settings alone", [&] { leave(folder / "data" / "1", {"blokada.lck", "prog_kom.cfg"}); },
       {"configure", "--device", "1", "--data", (folder / "b").string()}, (folder / "b").string(), ""},
      {"its files in its data folder until now",
       [&] { leave(folder / "b" / "1", {"zerowanie_sprzedazy.txt", "obroty.xml", "blokada.lck"}); },
       {"configure", "--device", "1", "--data", (folder / "c").string()}, (folder / "c").string(),
       "dobhost: warning: the device's files are in " + (folder / "b" / "1").string() +
           " (obroty.xml, zerowanie_sprzedazy.txt), not in its new data folder " + (folder / "c").string() +
           ". A data folder holds the sales and journals not yet handed over and moves only whole: if these are the "
           "device's, give it that data folder (dobhost configure --device 1 --data " + (folder / "b").string() +
           "), or move the folder " + (folder / "b" / "1").string() + " whole to " + (folder / "c" / "1").string() +
           " before the device's next operation\n"},
      {"its files in the drivers' own place, its folder gone and made anew",
       [&] {
         std::filesystem::remove_all(folder / "c");
         leave(ownPlace / "1", {"paragon.stan"});
       },
       {"configure", "--device", "1", "--name", "Kasa"}, (folder / "c").string(),
       "the device's files are in " + (ownPlace / "1").string() + " (paragon.stan), not in its new data folder " +
           (folder / "c").string()},
      {"a folder that exists", [] {}, {"configure", "--device", "1", "--data", (folder / "b").string()}, "", ""},
      {"its data folder until now moved away",
       [&] {
         std::filesystem::remove_all(ownPlace / "1");
         std::filesystem::rename(folder / "b", folder / "elsewhere");
       },
       {"configure", "--device", "1", "--data", (folder / "d").string()}, (folder / "d").string(),
       "dobhost: warning: the device's data folder until now, " + (folder / "b").string() +
           ", is not there (moved or removed): its journals (the sales not yet handed over, the receipts whose "
           "outcome is open) are not in its new data folder " + (folder / "d").string() +
           ". If that folder was moved, give the device its new place (dobhost configure --device 1 --data FOLDER) "
           "before the device's next operation\n"},
      {"its data folder until now moved away, the new one there already",
       [&] {
         std::filesystem::rename(folder / "d", folder / "elsewhere too");
         std::filesystem::create_directories(folder / "e");
       },
       {"configure", "--device", "1", "--data", (folder / "e").string()}, "",
       "dobhost: warning: the device's data folder until now, " + (folder / "d").string() + ", is not there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    const size_t saidBefore = output().size();
    const size_t warnedBefore = errors().size();
    ASSERT_EQ(run(c.arguments), kExitOk) << errors();
    const std::string said = output().substr(saidBefore);
    const std::string warned = errors().substr(warnedBefore);
    const std::string madeLine = "Data folder " + c.made + " made (mode 0700)\n";
    EXPECT_EQ(said.find("Data folder ") != std::string::npos, !c.made.empty()) << said;
    if (!c.made.empty()) {
      EXPECT_NE(said.find(madeLine), std::string::npos) << said;
    }
    if (c.warned.empty()) {
      EXPECT_EQ(warned, "") << warned;
    } else {
      EXPECT_NE(warned.find(c.warned), std::string::npos) << warned;
      EXPECT_EQ(std::count(warned.begin(), warned.end(), '\n'), 1) << warned;
    }
  }
}

TEST_F(DobhostTest, TheDeviceNamesItsDriver) {
  EXPECT_EQ(run({"configure", "--name", "Waga", "--driver", "DodAZ"}), kExitOk);
  EXPECT_EQ(run({"test", "--device", "Waga"}), kExitNoDriver);  // this factory has the cash-register driver only
  EXPECT_NE(errors().find("the DodAZ driver"), std::string::npos);
  EXPECT_EQ(run({"test", "--device", "Waga", "--driver", "VidUZ"}), kExitOk);
  EXPECT_EQ(run({"configure", "--name", "Inna", "--driver", "Foo"}), kExitUsage);
}

TEST_F(DobhostTest, CheckPassesWhatToCheck) {
  testing::writeText(folder / "t.csv", "Nazwa\nA\n");
  EXPECT_EQ(run({"check", "--device", "1", "--goods", (folder / "t.csv").string(), "--what", "plu"}), kExitOk);
  EXPECT_EQ(driver->checked, sprPLUKodPLU);
}

TEST_F(DobhostTest, CommandLineFaultsAndMissingDriverHaveTheirOwnStatus) {
  struct Case { std::vector<std::string> arguments; int status; const char* message; };
  const Case cases[] = {
      {{"send", "--device", "1", "--colour", "red"}, kExitUsage, "unknown option --colour"},
      {{"send", "--device"}, kExitUsage, "--device needs a value"},
      {{"frobnicate"}, kExitUsage, "unknown command 'frobnicate'"},
      {{"test", "--device", "7"}, kExitUsage, "no device configuration '7'"},
      {{"test", "--device", "1", "--driver", "DodAZ"}, kExitNoDriver, "is not registered"},
      {{"configure", "--name", "Druga", "--vat-map", "1-1"}, kExitUsage, "--vat-map: expected"},
      {{"configure", "--name", "Kasa \xC5\x82\xC3\xB3" "d\xC5\xBA"}, kExitUsage, "a name of its own"},
      {{"configure", "--name", "Trzecia", "--model", "PS3000|Dobmar"}, kExitUsage,
       "'PS3000|Dobmar' is not an installed model; the installed models are:\n  PS3000|Novitus\n  devbase TEST|Dobmar\n"
       "  Dataprocess DSP-585|Dobmar\n"},
      {{"import", "--device", "1", "--goods", "x.csv", "--mode", "all"}, kExitUsage, "--mode: expected"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.arguments), c.status) << c.arguments[0];
    EXPECT_NE(errors().find(c.message), std::string::npos) << c.message;
  }
  EXPECT_EQ(runDobhost({"send", "--help"}, context), kExitOk);
  EXPECT_NE(output().find("--goods FILE"), std::string::npos);
}

// A label scale's driver has no price change, goods import or sales: those commands say so before any file is
// read or the driver is made; the scale's other operations go to its driver (here not registered).
TEST_F(DobhostTest, TheCommandsAScaleLacksSaySoWithoutMakingTheDriver) {
  ASSERT_EQ(run({"configure", "--name", "Waga", "--model", "Dataprocess DSP-585|Dobmar", "--driver", "DodAZ"}), kExitOk);
  struct Case { std::vector<std::string> arguments; int status; const char* message; };
  const Case cases[] = {
      {{"reprice", "--device", "2", "--goods", "missing.csv"}, kExitUsage,
       "the DodAZ driver (label scales) does not change prices on their own"},
      {{"import", "--device", "2", "--goods", "missing.csv"}, kExitUsage, "does not read goods from the device"},
      {{"sales", "--device", "2"}, kExitUsage, "has no sales to receive"},
      {{"sales", "--device", "1", "--driver", "DodAZ"}, kExitUsage, "has no sales to receive"},
      {{"send", "--device", "2", "--goods", "missing.csv"}, kExitFiles, "missing.csv"},
      {{"test", "--device", "2"}, kExitNoDriver, "the DodAZ driver"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.arguments), c.status) << c.arguments[0];
    EXPECT_NE(errors().find(c.message), std::string::npos) << c.message << "\n" << errors();
  }
  // The cash register's driver still receives its sales.
  EXPECT_EQ(run({"sales", "--device", "1", "--out", (folder / "sales").string()}), kExitOk) << errors();
}

// A fiscal report asked of a device whose driver prints none, daily or periodic (special functions 59 and 60), says
// where the device's reports are made instead; a receipt is refused as before. Nothing is made, read or stored: the
// period of a periodic report does not reach the device's settings.
TEST_F(DobhostTest, AReportOnADeviceThatPrintsNoneSaysWhereItIsMade) {
  ASSERT_EQ(run({"configure", "--name", "Waga", "--model", "Dataprocess DSP-585|Dobmar", "--driver", "DodAZ"}), kExitOk);
  ASSERT_EQ(run({"test", "--device", "1"}), kExitOk);  // the settings header, where a period would go
  const std::string stored = testing::readText(folder / "devices.ini");
  const std::string kRegister =
      "the VidUZ driver (cash registers) prints no fiscal documents; a cash register prints its daily and periodic "
      "fiscal reports itself: make them from the register's own keyboard (its reports menu)\n";
  const std::string kScale =
      "the DodAZ driver (label scales) prints no fiscal documents; a label scale keeps no fiscal reports\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"report", "--device", "1"}, kRegister},
      {{"report", "--device", "2"}, kScale},
      {{"report", "--device", "1", "--periodic", "full", "--from", "2024-01-01", "--to", "2024-01-31"}, kRegister},
      {{"report", "--device", "1", "--periodic", "short", "--from", "2024-01-01", "--to", "2024-01-31"}, kRegister},
      {{"report", "--device", "1", "--periodic", "full", "--dialog"}, kRegister},
      {{"report", "--device", "2", "--periodic", "short", "--from", "2024-01-01", "--to", "2024-01-31"}, kScale},
      {{"special", "--device", "1", "--number", "59"}, kRegister},
      {{"special", "--device", "1", "--number", "60"}, kRegister},
      {{"print", "--device", "1", "--document", "missing.csv"},
       "the VidUZ driver (cash registers) prints no fiscal documents\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[2] + (c.arguments.size() > 4 ? " " + c.arguments[4] : ""));
    const size_t before = errors().size();
    const size_t shown = output().size();
    EXPECT_EQ(run(c.arguments), kExitUsage);
    const std::string said = errors().substr(before);
    EXPECT_EQ(said, "dobhost: " + c.message);
    EXPECT_EQ(output().substr(shown), "");  // the driver was not called
    EXPECT_EQ(testing::readText(folder / "devices.ini"), stored);
  }
}

// A deletion on a device whose model does not let goods be deleted from the computer (its driver descriptor offers
// neither the deletion nor special function 37, as the Medesa scales') is refused before the driver is made, saying
// what to do instead; a scale whose model deletes goods goes on to its driver.
TEST_F(DobhostTest, ADeletionTheModelDoesNotOfferIsRefusedBeforeTheDriver) {
  ASSERT_EQ(run({"configure", "--name", "Waga Medesa", "--model", "Medesa Eco LABEL|Dobmar", "--driver", "DodAZ"}),
            kExitOk);
  ASSERT_EQ(run({"configure", "--name", "Waga DSP", "--model", "Dataprocess DSP-585|Dobmar", "--driver", "DodAZ"}),
            kExitOk);
  testing::writeText(folder / "towary.csv", "Id;KodPLU;Nazwa;Ceny\n1;10;Chleb;1:4.50\n");
  const std::string goods = (folder / "towary.csv").string();
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {{"delete", "--device", "2", "--goods", goods}, kExitUsage,
       "dobhost: Medesa Eco LABEL|Dobmar does not let goods be deleted from the computer (its driver descriptor offers "
       "no UsuwanieTowar\xC3\xB3w); nothing was sent to the device: delete them at the device itself (its own menu), or "
       "send goods under the same PLU codes in their place (dobhost send)\n"},
      {{"special", "--device", "2", "--number", "37", "--yes"}, kExitUsage,
       "dobhost: Medesa Eco LABEL|Dobmar does not let its goods be deleted from the computer (its driver descriptor "
       "offers no UsuwanieWszystkichTowar\xC3\xB3w); nothing was sent to the device: delete them at the device itself "
       "(its own menu)\n"},
      // Past the model's check to the driver, which this test does not register.
      {{"delete", "--device", "3", "--goods", goods}, kExitNoDriver, "dobhost: the DodAZ driver (label scales, "},
      {{"special", "--device", "3", "--number", "37", "--yes"}, kExitNoDriver, "dobhost: the DodAZ driver"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[2]);
    const size_t before = errors().size();
    EXPECT_EQ(run(c.arguments), c.status);
    EXPECT_EQ(errors().substr(before).rfind(c.said, 0), 0u) << errors().substr(before);
  }
}

// A deletion the driver ends with its information that the device does not let goods be deleted did nothing: the
// command says so with what to do instead and exits as a refusal, not as done.
TEST_F(DobhostTest, ADeletionTheDeviceDoesNotAllowIsNoSuccess) {
  testing::writeText(folder / "towary.csv", "Id;KodPLU;Nazwa;VAT;Ceny\n1;10;Chleb;1;1:4.50\n");
  driver->deleteEnding = {1, 0x100000C6};
  EXPECT_EQ(run({"delete", "--device", "1", "--goods", (folder / "towary.csv").string()}), kExitUsage);
  EXPECT_NE(output().find("Wynik: informacja (Urz\xC4\x85" "dzenie nie pozwala na programowe usuwanie towar\xC3\xB3w)"),
            std::string::npos) << output();
  EXPECT_NE(errors().find("dobhost: the device did not do it (Urz\xC4\x85" "dzenie nie pozwala na programowe usuwanie "
                          "towar\xC3\xB3w); nothing was changed on the device: delete them at the device itself (its "
                          "own menu), or send goods under the same PLU codes in their place (dobhost send)\n"),
            std::string::npos) << errors();
  driver->deleteEnding = {0, testing::kConnectionOk};
  EXPECT_EQ(run({"delete", "--device", "1", "--goods", (folder / "towary.csv").string()}), kExitOk) << errors();
}

}  // namespace
}  // namespace dob::host
