// Running the device program: the program path, the working folder and argument, the report read after
// the run, and a host abort ending the wait.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/os/clock.h"
#include "registerserver/core/tests/testsupport.h"
#include "registerserver/core/transmisjaxml.h"

using namespace unicoretest;

namespace {

// A stand-in device program: writes what it saw and leaves a report with the given status type.
std::string reportingProgram(const std::string& statusType) {
  return "#!/bin/sh\n"
         "pwd > seen_cwd.txt\n"
         "printf '%s|%s' \"$#\" \"$1\" > seen_args.txt\n"
         "cp ster_uni.xml seen_ster_uni.xml\n"
         "printf '<?xml version=\"1.0\" encoding=\"windows-1250\" ?>\\r\\n<Raport operacja=\"SprawdzeniePo\\263\\271czenia\" "
         "xmlns=\"http://www.dobmar.pl/UF/Raport.xsd\"><Status><Typ>" +
         statusType + "</Typ></Status></Raport>\\r\\n' > RAPORT.XML\n"
         "exit 3\n";
}

class Run : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { linkConfigurationLibrary(); }

  Run() {
    config.katalogDanych = data.text();
    config.katalogSterownika = driver.path().string();  // without a final '/'
    std::filesystem::create_directory(driver.path() / "Uni");
  }

  void installProgram(const std::string& script, const std::string& name = "devbase.exe") {
    driver.write("Uni/" + name, script);
    std::filesystem::permissions(driver.path() / "Uni" / name, std::filesystem::perms::owner_all);
  }

  std::unique_ptr<CTransmisjaXml> make(int32_t code) {
    auto transmisja = std::make_unique<CTransmisjaXml>(
        code, -1, dob::unicore::OperationContext{status, progress, nullptr, config});
    transmisja->UstawWyniki(&result, &finalCode, &finalText);
    transmisja->Rozpocznij();
    return transmisja;
  }

  TempFolder data;
  TempFolder driver;
  TestConfig config;
  RecordingStatus status;
  RecordingProgress progress;
  unsigned char result = 0;
  int32_t finalCode = 0;
  std::string finalText;
};

TEST_F(Run, ProgramRunsInTheDataFolderWithTheModelParameterAndItsExitCodeIsIgnored) {
  installProgram(reportingProgram("OK"));
  config.parametrModelu = "COM2 9600";
  auto transmisja = make(0x401);
  EXPECT_TRUE(transmisja->TestujPolaczenie());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(data.read("seen_cwd.txt"), std::filesystem::canonical(data.path()).string() + "\n");
  EXPECT_EQ(data.read("seen_args.txt"), "1|COM2 9600");
  EXPECT_EQ(data.read("seen_ster_uni.xml").substr(0, 47), "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n");
  EXPECT_EQ(status.calls(), (std::vector<std::string>{"Status(Transmisja...)", "Status(...)", "Typ(0)"}));
  EXPECT_EQ(progress.calls(), (std::vector<std::string>{"Inicjuj()", "Dopelnij()"}));
}

TEST_F(Run, AnEmptyParameterIsStillPassed) {
  installProgram(reportingProgram("OK"));
  auto transmisja = make(0x401);
  EXPECT_TRUE(transmisja->UruchomProgram(true));
  EXPECT_EQ(data.read("seen_args.txt"), "1|");
}

TEST_F(Run, AbortedOrFailedReportMakesTheRunFail) {
  for (const auto& [type, expected] : {std::pair{"C", 4}, std::pair{"E", 128}, std::pair{"W", 2}}) {
    installProgram(reportingProgram(type));
    auto transmisja = make(0x401);
    EXPECT_EQ(transmisja->UruchomProgram(true), expected == 2) << type;
    EXPECT_EQ(result, expected) << type;
  }
}

TEST_F(Run, WithoutTheReportTheRunSucceedsAndTheResultStaysAnError) {
  installProgram(reportingProgram("OK"));
  auto transmisja = make(0x401);
  EXPECT_TRUE(transmisja->UruchomProgram(false));
  EXPECT_EQ(result, 128);
}

TEST_F(Run, MissingProgramIsReportedWithItsPath) {
  auto transmisja = make(0x401);
  EXPECT_FALSE(transmisja->UruchomProgram(true));
  EXPECT_EQ(result, 128);
  EXPECT_EQ(status.calls(),
            (std::vector<std::string>{"Opis(Brak pliku \"" + driver.path().string() + "/Uni/devbase.exe\",0x8000003E,0,-1,0)",
                                      "Typ(128)"}));
  EXPECT_TRUE(data.exists("ster_uni.xml"));  // saved before the program was looked for
}

TEST_F(Run, AProgramPathWithAFolderIsUsedAsItIs) {
  installProgram(reportingProgram("OK"), "other.exe");
  config.plikExe = (driver.path() / "Uni" / "other.exe").string();
  config.katalogSterownika = "/nonexistent";
  auto transmisja = make(0x401);
  EXPECT_TRUE(transmisja->UruchomProgram(true));
}

TEST_F(Run, AProgramThatCannotStartIsAnError) {
  driver.write("Uni/devbase.exe", "not a program");
  auto transmisja = make(0x401);
  EXPECT_FALSE(transmisja->UruchomProgram(true));
  EXPECT_EQ(result, 128);
  const auto calls = status.callsStartingWith({"Opis(", "Typ("});
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].rfind("Opis(B\xb3\xb9" "d w pliku \"" + driver.path().string() + "/Uni/devbase.exe\": ", 0), 0u);
  EXPECT_EQ(calls[1], "Typ(128)");
}

TEST_F(Run, AHostAbortWhileTheProgramRunsStopsItAndReportsTheAbort) {
  installProgram("#!/bin/sh\nexec sleep 60\n");
  status.abortFromCall = 1;  // not standing at the start; asked at the first look while it runs
  auto transmisja = make(0x401);
  EXPECT_FALSE(transmisja->UruchomProgram(true));
  EXPECT_EQ(result, 4);
  EXPECT_EQ(status.calls(), (std::vector<std::string>{"Status(Transmisja...)", "Typ(4)", "Status(...)"}));
  EXPECT_EQ(progress.calls(), (std::vector<std::string>{"Inicjuj()", "Dopelnij()"}));
}

// A program that has begun what it must finish in the device goes on after the stop request: the driver waits for
// its end and never kills it. Every wait of the driver goes through the process clock, here one whose waits pass at
// once: whatever grace before a kill the driver could give, the program's second outlasts it.
TEST_F(Run, AProgramAskedToStopIsWaitedForNeverKilled) {
  dob::os::ManualClock clock;
  const dob::os::ScopedClock installed(clock);
  // The program goes on only once the host's abort stands, so a loaded machine cannot let it end before the stop
  // request (it waits at most a minute for it).
  installProgram(
      "#!/bin/sh\ntrap '' TERM\ntouch ready.txt\ni=0\n"
      "while [ ! -e aborted.txt ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
      "sleep 2\ntouch finished.txt\n");
  // The host aborts once the program has begun what it must finish and the driver has looked at the abort since
  // (an abort standing at the driver's first look lets the program finish unasked). The looks come from one thread:
  // when the count has grown by two, the look that began after the program was ready has returned.
  std::thread host([this] {
    for (int i = 0; i < 6000 && !data.exists("ready.txt"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int seen = status.przerwijCalls;
    for (int i = 0; i < 6000 && status.przerwijCalls < seen + 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    status.abort = true;
    std::ofstream(data.path() / "aborted.txt").put('\n');
  });
  auto transmisja = make(0x401);
  EXPECT_FALSE(transmisja->UruchomProgram(true));
  host.join();
  EXPECT_EQ(result, 4);
  EXPECT_TRUE(data.exists("finished.txt"));
}

// A program that a signal ended before its report was whole: the report's own message under the code the case has
// (0x8000003E a missing report, 0x8000003F one that cannot be read, with the loader's detail), then the reason
// beside it under a code of its own (0x80000091, whose text says the program was cut short), which is the
// operation's final text. Each code keeps one text.
TEST_F(Run, AProgramKilledBeforeItsReportIsSaidBesideTheReportsOwnMessage) {
  const std::string killed =
      "Program urz\xB9" "dzenia zosta\xB3 przerwany (sygna\xB3 9), zanim zapisa\xB3 sw\xF3j raport";
  struct Row {
    const char* script;
    const char* code;
    const char* first;
  };
  for (const Row& row : {Row{"kill -9 $$\n", "0x8000003E", "Opis(Brak pliku \"raport.xml\",0x8000003E,0,-1,0)"},
                         Row{"printf '<?xml version=\"1.0\"?><Raport' > RAPORT.XML\nkill -9 $$\n", "0x8000003F",
                             "Opis(B\xb3\xb9" "d w pliku \"raport.xml\",0x8000003F,0,-1,0)"}}) {
    SCOPED_TRACE(row.code);
    installProgram(std::string("#!/bin/sh\n") + row.script);
    status.clear();
    auto transmisja = make(0x401);
    EXPECT_FALSE(transmisja->UruchomProgram(true));
    EXPECT_EQ(result, 128);
    const auto calls = status.callsStartingWith({"Opis("});
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), row.first);
    EXPECT_EQ(calls.back().rfind("Opis(" + killed, 0), 0u) << calls.back();
    EXPECT_NE(calls.back().find(",0x80000091,0,-1,0)"), std::string::npos) << calls.back();
    EXPECT_EQ(finalText.rfind(killed, 0), 0u) << finalText;
  }
}

TEST_F(Run, AnAbortStandingBeforeTheRunLetsTheProgramFinish) {
  installProgram(reportingProgram("OK"));
  status.abort = true;
  auto transmisja = make(0x401);
  EXPECT_TRUE(transmisja->UruchomProgram(true));
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(data.exists("seen_args.txt"));
}

TEST_F(Run, SuccessfulConfigurationMarksTheConfiguration) {
  for (const auto& [type, marked] : {std::pair{"W", true}, std::pair{"E", false}}) {
    installProgram(reportingProgram(type));
    config.skonfigurowany = 0x100;
    config.zmiana = false;
    auto transmisja = std::make_unique<CTransmisjaXml>(
        0x402, 35, dob::unicore::OperationContext{status, progress, nullptr, config});
    transmisja->UstawWyniki(&result, &finalCode, &finalText);
    transmisja->Rozpocznij();
    transmisja->FunkcjaSpecjalna();
    EXPECT_EQ(config.skonfigurowany, marked ? 0x101 : 0x100) << type;
    EXPECT_EQ(config.zmiana, marked) << type;
  }
}

}  // namespace
