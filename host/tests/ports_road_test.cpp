// What a run says of a serial port it cannot have, on every family: dobhost, the real program, runs the connection
// test of device 1 through its driver (the cash-register and scale driver servers and the device program with the
// family's plug-in and, where the family has one, the stand-in of the maker's library; the fiscal-printer driver with
// the Elemis plug-in; the direct printer), its port COM1 a pseudo-terminal that another process of the test holds
// with the lock every opener of this system takes. The run fails, says why and names that process. A direct
// printer's port that fails otherwise (a terminal that is gone) says why too, and its dump keeps the words.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/tests/roadfixture.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "platform/serial/pty.h"
#include "platform/serial/tests/lineholderprocess.h"
#include "platform/serial/tests/textbookrc4.h"
#include "platform/text/codepage.h"
#include "simulators/elzab/register.h"
#include "simulators/medesa/folder.h"
#include "simulators/medesa/scale.h"

namespace dob::host {
namespace {

using testing::Outcome;
using dob::serial::testing::LineHolderProcess;

// What a family's run says of its port held by another process, given the words that name the holder ("port zajmuje
// dob_lineholder, proces 4321").
using HeldPortMessage = std::function<std::string(const std::string& holder)>;

struct Family {
  const char* name;    // the test's name
  const char* model;   // as configure takes it
  const char* driver;  // the driver class: VidUZ (cash registers), DodAZ (scales), ZovED, Thermal
  HeldPortMessage message;
  // What a stand-in keeps of its device in the data folder, placed before the run.
  std::function<void(const std::filesystem::path& data)> prepare = [](const std::filesystem::path&) {};
};

void PrintTo(const Family& family, std::ostream* out) { *out << family.name; }

// A plug-in that opens the port through the device program's port class.
std::string deviceProgramWords(const std::string& holder) {
  return "Błąd dostępu do portu szeregowego COM1 (EAGAIN, " + holder + ")";
}

const Family kFamilies[] = {
    {"NovitusPs3000", "Novitus PS3000|Dobmar", "VidUZ", deviceProgramWords},
    {"PosnetMobile", "Posnet Mobile|Dobmar", "VidUZ", deviceProgramWords},
    {"SharpEra227p", "Sharp ER-A227P|Dobmar", "VidUZ", deviceProgramWords},
    {"ElcomEuro500", "Elcom Euro 500 T10|Dobmar", "VidUZ", deviceProgramWords},
    {"DataprocessDsa100s", "Dataprocess DSA 100S|Dobmar", "VidUZ", deviceProgramWords},
    {"DataprocessDsp585", "Dataprocess DSP-585|Dobmar", "DodAZ", deviceProgramWords},
    {"ElemisGiga", "Elemis Giga|Dobmar", "ZovED", deviceProgramWords},
    {"PosnetNeo", "POSNET NEO|Dobmar", "VidUZ",
     [](const std::string& holder) { return "Brak połączenia z portem szeregowym COM1 (" + holder + ")"; }},
    {"Elzab", "Elzab|Dobmar", "VidUZ",
     [](const std::string& holder) { return "Błąd nr 58: Port szeregowy jest zajety. (COM1: " + holder + ")"; },
     [](const std::filesystem::path& data) {
       ASSERT_TRUE(dob::sim::elzab::writeRegister(data, dob::sim::elzab::ElzabRegister{}));
     }},
    {"MedesaEcoLabel", "Medesa Eco LABEL|Dobmar", "DodAZ",
     [](const std::string& holder) {
       return "Odmowa otwarcia portu seryjnego przez s.o. [EpelOCX, błąd nr 1020] (COM1: " + holder + ")";
     },
     [](const std::filesystem::path& data) {
       ASSERT_TRUE(dob::sim::medesa::saveScale(data, dob::sim::medesa::MedesaScale{}));
     }},
    {"PosnetThermal2001", "POSNET THERMAL 2001", "Thermal",
     [](const std::string& holder) {
       return "Nie można otworzyć portu szeregowego 'COM1'. Przyczyna: EAGAIN, " + holder + ".";
     }},
};

class PortsRoad : public testing::DobhostRoad {
 protected:
  void SetUp() override {
    testing::useOwnRegistryAndRuntime(folder.path());
    ::setenv("DOB_SLEEP_SCALE", "0.01", 1);  // the port's settling pause before it closes, shortened
    const std::vector<std::pair<std::string, std::vector<std::string>>> registrations = {
        {DOB_REGISTERSERVER, {"-RegServer"}},
        {DOB_SCALESERVER, {"-RegServer"}},
        {DOB_DOBREGSVR, {DOB_PRINTERDRIVER_MODULE}},
        {DOB_DOBREGSVR, {DOB_DIRECTPRINTER_MODULE}},
        {DOB_SIM_MEDESA, {"--register", DOB_EPELDLL_PATH}},
    };
    for (const auto& [program, arguments] : registrations) {
      const Outcome registered = testing::runCaptured(program, arguments, folder.path());
      ASSERT_EQ(registered.status, 0) << program << ": " << registered.err;
    }
  }

  std::filesystem::path dataFolder() const { return folder / "data" / "1"; }

  // COM1 leads to `path`.
  void usePort(const std::string& path) {
    const Outcome set = testing::runCaptured(DOBHOST_PROGRAM, {"port", "--name", "COM1", "--path", path}, folder.path());
    ASSERT_EQ(set.status, kExitOk) << set.out << set.err;
  }
  // Device 1 of the store, of the model and driver, on COM1; `more` adds to the configure command.
  void configure(const std::string& model, const std::string& driver, const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments{"configure", "--name", "Urzadzenie", "--model", model, "--driver", driver,
                                       "--medium", "COM1", "--data", (folder / "data").string()};
    if (driver != "Thermal") {
      arguments.insert(arguments.end(), {"--driver-folder",
                                         std::filesystem::path(DOB_UNI_STAGE_DIR).parent_path().string()});
    }
    arguments.insert(arguments.end(), more.begin(), more.end());
    const Outcome configured = dobhost(arguments);
    ASSERT_EQ(configured.status, kExitOk) << configured.out << configured.err;
    std::filesystem::create_directories(dataFolder());
  }

  // The connection test of device 1 with its port held by `holder`, on the device of `family`: it fails and says
  // why, naming the holder as `shownProgram` (its program name as a message shows it).
  void expectTheHolderNamed(const Family& family, const LineHolderProcess& holder, const std::string& shownProgram) {
    ASSERT_TRUE(holder.held());
    const Outcome tested = operation("test");
    EXPECT_EQ(tested.status, kExitOperationFailed) << tested.out << tested.err;
    const std::string said = family.message("port zajmuje " + shownProgram + ", proces " + std::to_string(holder.pid()));
    EXPECT_NE(tested.out.find(said), std::string::npos) << "expected: " << said << "\n" << tested.out << tested.err;
  }

  dob::serial::PseudoTerminal pty;
};

class HeldPortRoad : public PortsRoad, public ::testing::WithParamInterface<Family> {};

TEST_P(HeldPortRoad, TheRunSaysWhyAndNamesTheProcessHoldingThePort) {
  const Family& family = GetParam();
  usePort(pty.slavePath());
  configure(family.model, family.driver);
  family.prepare(dataFolder());
  LineHolderProcess holder(pty.slavePath(), std::nullopt);
  expectTheHolderNamed(family, holder, holder.program());
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, HeldPortRoad, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

// A holder whose program name holds a line end, and after it what would read as the state of an ended process: it is
// found running and named whole, the line end shown as "\x0A".
TEST_F(PortsRoad, AHolderNamedWithALineEndIsNamedWhole) {
  const Family& family = kFamilies[0];
  usePort(pty.slavePath());
  configure(family.model, family.driver);
  LineHolderProcess holder(pty.slavePath(), std::nullopt, "hold) Z 1\nport");
  expectTheHolderNamed(family, holder, "hold) Z 1\\x0Aport");
}

// The printer's port is a link to a terminal that is gone (an adapter unplugged): the open fails with the system's
// error, the run says it after the port's name, and the dump of that open holds the same words as a note, its only
// record.
TEST_F(PortsRoad, APrintersPortThatFailsOtherwiseSaysWhy) {
  const std::filesystem::path link = folder / "drukarka";
  std::filesystem::create_symlink(folder / "ttyUSB0", link);
  usePort(link.string());
  configure("POSNET THERMAL 2001", "Thermal", {"--binary-dump", "1"});
  const Outcome tested = operation("test");
  EXPECT_EQ(tested.status, kExitOperationFailed) << tested.out << tested.err;
  EXPECT_NE(tested.out.find("Nie można otworzyć portu szeregowego 'COM1'. Przyczyna: ENOENT."), std::string::npos)
      << tested.out << tested.err;

  std::vector<std::filesystem::path> dumps;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "data")) {
    if (entry.path().extension() == ".dmp") dumps.push_back(entry.path());
  }
  ASSERT_EQ(dumps.size(), 1u);
  const std::string file = testing::readText(dumps.front());
  ASSERT_GE(file.size(), 4u);
  EXPECT_EQ(file.substr(0, 4), std::string("DMP\x01", 4));
  const std::vector<std::uint8_t> records = dob::serial::testing::textbookRc4(
      dob::serial::testing::defaultDumpKey(), std::vector<std::uint8_t>(file.begin() + 4, file.end()));
  const std::string note = dob::text::utf8ToCp1250("Nie można otworzyć portu szeregowego 'COM1': ENOENT");
  std::vector<std::uint8_t> expected{8, static_cast<std::uint8_t>(note.size()), 0, 0, 0};
  expected.insert(expected.end(), note.begin(), note.end());
  EXPECT_EQ(records, expected);
}

}  // namespace
}  // namespace dob::host
