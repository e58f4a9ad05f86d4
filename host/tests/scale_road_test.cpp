// The scale road end to end: dobhost, the real program, drives the label-scale driver server, which runs the
// device program with the test plug-in (the scale model "devbase TEST", installed from a descriptor file). A
// scale takes goods, deletes and checks them and runs its special functions like a register; the commands it
// lacks say so and start nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/tests/faultrun.h"
#include "host/tests/roadfixture.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "platform/text/codepage.h"
#include "scaleserver/tests/testscale.h"

namespace dob::host {
namespace {

using testing::Outcome;
using testing::readText;
using testing::runCaptured;
using testing::writeText;

std::string cp1250(const std::string& utf8) { return dob::text::utf8ToCp1250(utf8); }

class DobhostScaleRoadTest : public testing::DobhostRoad {
 protected:
  void SetUp() override {
    testing::useOwnRegistryAndRuntime(folder.path());
    std::filesystem::create_directories(folder / "data");
    ASSERT_EQ(runCaptured(DOB_SCALESERVER, {"-RegServer"}, folder.path()).status, 0);
    const auto descriptor = scaleservertest::writeTestScaleDescriptor(folder.path());
    ASSERT_EQ(runCaptured(DOB_SCALESERVER, {"-install", descriptor.string()}, folder.path()).status, 0);
    const Outcome configured =
        dobhost({"configure", "--name", "Waga testowa", "--driver", "DodAZ", "--model", "devbase TEST|Dobmar",
                 "--medium", "COM1", "--data", (folder / "data").string(), "--driver-folder",
                 std::filesystem::path(DOB_UNI_STAGE_DIR).parent_path().string(), "--price-map", "1:1",
                 "--unit-map", "2:1"});
    ASSERT_EQ(configured.status, kExitOk) << configured.err;
    writeText(folder / "towary.csv",
              "Id;KodPLU;KodPask;Nazwa;JM;Ceny\n"
              "1;11;2000011;Schab wędzony;szt.;1:24.99\n"
              "2;12;2000012;Ser żółty gouda;szt.;1:12.50\n");
  }

  std::string exchangeFile(const std::string& name) { return readText(folder / "data" / "1" / name); }

};

TEST_F(DobhostScaleRoadTest, AScaleTakesDeletesAndChecksGoodsAndRunsItsFunctions) {
  struct Case {
    std::vector<std::string> arguments;
    const char* summary;
    const char* operation;  // in ster_uni.xml
  };
  const std::string goods = (folder / "towary.csv").string();
  const Case cases[] = {
      {{"test"}, "Wynik: OK (Połączenie jest prawidłowe.), powodzenia 0", "SprawdzeniePołączenia"},
      {{"send", "--goods", goods}, "Wynik: OK, powodzenia 2, niepowodzenia 0", "PrzesyłanieTowarów"},
      {{"delete", "--goods", goods}, "Wynik: OK, powodzenia 2, niepowodzenia 0", "UsuwanieTowarów"},
      {{"check", "--goods", goods}, "Wynik: OK, powodzenia 2, niepowodzenia 0", "SprawdzenieDanychTowarów"},
      {{"special", "--number", "37", "--yes"}, "Wynik: OK, ", "UsuwanieWszystkichTowarów"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const Outcome done = operation(c.arguments[0], {c.arguments.begin() + 1, c.arguments.end()});
    EXPECT_EQ(done.status, kExitOk) << done.out << done.err;
    EXPECT_NE(done.out.find(c.summary), std::string::npos) << done.out;
    EXPECT_NE(exchangeFile("ster_uni.xml").find(cp1250(std::string("operacja=\"") + c.operation + "\"")),
              std::string::npos);
  }
  // The goods went out under the scale's rules: the name, the seven-digit bar code, the price and the unit.
  const Outcome again = operation("send", {"--goods", goods});
  ASSERT_EQ(again.status, kExitOk) << again.out << again.err;
  const std::string data = exchangeFile("ster_uni.xml");
  EXPECT_NE(data.find(cp1250("<Na>Ser żółty gouda</Na>")), std::string::npos) << data;
  EXPECT_NE(data.find("<KK>2000012</KK>"), std::string::npos) << data;
  EXPECT_NE(data.find("<Ce>12.50</Ce>"), std::string::npos) << data;  // the scale's one price
  EXPECT_NE(data.find("<JM>2</JM>"), std::string::npos) << data;       // "szt.": the unit map's position 2
}

TEST_F(DobhostScaleRoadTest, TheDriversListShowsTheScaleServerAndItsModels) {
  const Outcome listed = runCaptured(DOBHOST_PROGRAM, {"drivers"}, folder.path());
  ASSERT_EQ(listed.status, kExitOk) << listed.err;
  EXPECT_NE(listed.out.find(std::string("DodAZ  {DCC51003-388C-11D9-AAE0-000C2963BED9}  ") + DOB_SCALESERVER),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("Dataprocess DSP-585|Dobmar  (kind Wagi etykietujące, card "
                            "{DCC51001-388C-11d9-AAE0-000C2963BED9}, version 3.1.2)"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("devbase TEST|Dobmar  (kind Wagi etykietujące"), std::string::npos) << listed.out;
}

TEST_F(DobhostScaleRoadTest, TheCommandsAScaleLacksSaySoAndStartNothing) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"reprice", "--goods", (folder / "towary.csv").string()}, "does not change prices on their own"},
      {{"import", "--goods", (folder / "import.csv").string()}, "does not read goods from the device"},
      {{"sales", "--out", (folder / "sales").string()}, "has no sales to receive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const Outcome refused = operation(c.arguments[0], {c.arguments.begin() + 1, c.arguments.end()});
    EXPECT_EQ(refused.status, kExitUsage) << refused.out << refused.err;
    EXPECT_NE(refused.err.find(std::string("the DodAZ driver (label scales) ") + c.message), std::string::npos)
        << refused.err;
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "data" / "1" / "ster_uni.xml"));
  EXPECT_FALSE(std::filesystem::exists(folder / "import.csv"));
  EXPECT_FALSE(std::filesystem::exists(folder / "sales"));
}

// Two hosts on one scale: the second is refused at once, before it writes anything into the data folder.
TEST_F(DobhostScaleRoadTest, ASecondHostIsRefusedWhileTheFirstSends) {
  const std::string goods = (folder / "towary.csv").string();
  const testing::TwoHosts both =
      testing::twoHostsAtOnce(DOBHOST_PROGRAM, folder.path(), folder / "devices.ini",
                              {"send", "--device", "1", "--goods", goods}, {"delete", "--device", "1", "--goods", goods},
                              "driver:program-started");
  ASSERT_TRUE(both.held);
  EXPECT_EQ(both.second.status, 1) << both.second.out << both.second.err;
  EXPECT_NE(both.second.out.find("Urz\xC4\x85" "dzenie jest zaj\xC4\x99te: trwa na nim inna operacja"), std::string::npos) << both.second.out;
  EXPECT_EQ(both.first.status, kExitOk) << both.first.out << both.first.err;
  // The data file is the first run's sending, not the refused deletion.
  EXPECT_NE(exchangeFile("ster_uni.xml").find(cp1250("PrzesyłanieTowarów")), std::string::npos);
}

// A data folder that is full or read-only: a goods send fails with the reason and reports no goods sent; once the
// folder can be written, the send goes through.
TEST_F(DobhostScaleRoadTest, AFullOrReadOnlyDataFolderSendsNothingAndSaysWhy) {
  testing::MountedFolder data(folder / "data" / "1");
  if (!data.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
  const std::string goods = (folder / "towary.csv").string();
  ASSERT_EQ(operation("send", {"--goods", goods}).status, kExitOk);  // its results stay in the folder
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "full" : "read-only");
    if (full) {  // the earlier run's files would free their room when the send deletes them
      for (const char* name : {"ster_uni.xml", "prog_kom.xml", "raport.xml"})
        std::filesystem::remove(folder / "data" / "1" / name);
    }
    ASSERT_TRUE(full ? data.fill() : data.readOnly(true));
    const Outcome refused = operation("send", {"--goods", goods});
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_NE(refused.out.find(", powodzenia 0, "), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find(full ? "brak miejsca na dysku" : "folder jest tylko do odczytu"), std::string::npos)
        << refused.out;
    if (full) {
      data.empty();
    } else {
      ASSERT_TRUE(data.readOnly(false));
    }
    const Outcome again = operation("send", {"--goods", goods});
    EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
    EXPECT_NE(again.out.find("Wynik: OK, powodzenia 2, niepowodzenia 0"), std::string::npos) << again.out;
  }
}

}  // namespace
}  // namespace dob::host
