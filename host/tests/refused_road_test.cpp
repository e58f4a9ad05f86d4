// A command of a device that does not get it, while another command of the device works: dobhost, the real program,
// against the cash-register driver server, its dialogs, the device program and the Novitus plug-in on a simulated
// PS3000. The working command is held in its device program before the plug-in has read anything (the fault point
// devbase:loaded); a second command of the same device runs meanwhile and is refused, or (the dialogs, which never
// take the device) does without it. The second touches nothing of the device: the data folder holds, byte for byte,
// what it held before it, the store is as it was, and once the first goes on, every command told OK kept what it
// said (the plug-in's setting stored, the goods on the register exact), with the data folder holding what it holds
// after the same command run alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/store.h"
#include "host/tests/faultrun.h"
#include "host/tests/roadfixture.h"
#include "host/tests/runcaptured.h"
#include "host/tests/salesroad.h"
#include "host/tests/testutil.h"
#include "platform/os/devicelock.h"
#include "platform/os/faultpoint.h"
#include "simulators/common/simulator.h"
#include "simulators/novitus/ps3000.h"

namespace dob::host {
namespace {

using testing::BackgroundRun;
using testing::contentsOf;
using testing::FolderContents;
using testing::namesOf;
using testing::Outcome;
using testing::readText;
using testing::runCaptured;
using testing::writeText;

// The first command: held while the second runs, then told OK, and what it said must hold.
enum class First { pluginConfig, send };
// The second command of the same device.
enum class Second { test, pluginConfig, send, dialog, printConfig };

struct Row {
  const char* name;
  First first;
  Second second;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

constexpr char kSpeed[] = "Pr\xC4\x99" "dko\xC5\x9B\xC4\x87 = ";  // the plug-in's field as it lists it

class RefusedRoad : public testing::SalesRoad, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    SalesRoad::SetUp();
    simulator_.start();
    usePort("COM1", simulator_.portName());
    configure("Novitus PS3000|Dobmar", {"--vat-map", "1:1,2:2,3:3", "--group-map", "1:1:0", "--price-map", "1:1"});
    ASSERT_EQ(runCaptured(DOB_DOBREGSVR, {DOB_REGISTERDIALOGS_MODULE}, folder.path()).status, 0);
    ASSERT_EQ(setSpeed(19200).status, kExitOk);
    ASSERT_EQ(send(kGoods).status, kExitOk);
  }
  void TearDown() override { simulator_.stop(); }

  static constexpr const char* kGoods =
      "Id;Typ;KodPLU;KodOpak;Nazwa;VAT;Ceny;Grupy;CenaOtwarta\n3;1;102;;Chleb;2;1:3.99;1;0\n4;1;103;;Mleko;2;1:2.50;1;0\n";
  static constexpr const char* kNewPrices =
      "Id;Typ;KodPLU;KodOpak;Nazwa;VAT;Ceny;Grupy;CenaOtwarta\n3;1;102;;Chleb;2;1:4.49;1;0\n4;1;103;;Mleko;2;1:2.75;1;0\n";

  Outcome setSpeed(int speed) { return operation("plugin-config", {"--set", "speed=" + std::to_string(speed)}); }
  Outcome send(const char* goods) {
    writeText(folder / "towary.csv", goods);
    return operation("send", {"--goods", (folder / "towary.csv").string()});
  }
  std::optional<int64_t> priceOf(const std::string& plu) {
    const auto goods = register_.find(plu);
    if (!goods) return std::nullopt;
    return goods->price;
  }
  std::vector<uint8_t> storedSettings() {
    HostStore lists;
    std::string error;
    EXPECT_TRUE(loadStore(store(), lists, error)) << error;
    const DeviceConfiguration* device = lists.findDevice(1);
    return device != nullptr ? device->settings : std::vector<uint8_t>{};
  }

  // The first command's arguments, and what the store and the data folder hold after it ran alone.
  std::vector<std::string> firstCommand(First first) {
    if (first == First::pluginConfig) return {"plugin-config", "--device", "1", "--set", "speed=9600"};
    writeText(folder / "nowe.csv", kNewPrices);
    return {"send", "--device", "1", "--goods", (folder / "nowe.csv").string()};
  }
  // The first command run alone, and the device put back as it was before it: what the store's settings and the
  // data folder's names are after it.
  void runAlone(First first, std::vector<uint8_t>& settings, std::set<std::string>& names) {
    const Outcome alone = dobhost(firstCommand(first));
    ASSERT_EQ(alone.status, kExitOk) << alone.out << alone.err;
    settings = storedSettings();
    names = namesOf(contentsOf(dataFolder()));
    ASSERT_EQ(first == First::pluginConfig ? setSpeed(19200).status : send(kGoods).status, kExitOk);
  }

  // The second command, run while the first holds the device; true when it was refused (else it did without the
  // device, as the dialogs do).
  Outcome runSecond(Second second) {
    switch (second) {
      case Second::test: return operation("test");
      case Second::pluginConfig: return setSpeed(4800);
      case Second::send: return send(kGoods);
      case Second::dialog: return operation("configure", {"--dialog"});
      case Second::printConfig: return operation("print-config", {"--pdf", (folder / "konfiguracja.pdf").string()});
    }
    return {};
  }
  void expectRefused(Second second, const Outcome& outcome) {
    switch (second) {
      case Second::test:
      case Second::send:
        EXPECT_EQ(outcome.status, kExitOperationFailed) << outcome.out << outcome.err;
        EXPECT_NE(outcome.out.find("Urz\xC4\x85" "dzenie jest zaj\xC4\x99te: trwa na nim inna operacja (proces "),
                  std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find("Wynik: b\xC5\x82\xC4\x85" "d (Urz\xC4\x85" "dzenie zaj\xC4\x99te)"),
                  std::string::npos) << outcome.out;
        break;
      case Second::pluginConfig:  // refused before its settings are written
        EXPECT_EQ(outcome.status, kExitOperationFailed) << outcome.out << outcome.err;
        EXPECT_NE(outcome.err.find("dobhost: device 1 is busy: another operation (process "), std::string::npos)
            << outcome.err;
        EXPECT_EQ(outcome.out.find("Wynik"), std::string::npos) << "no driver was asked: " << outcome.out;
        break;
      case Second::dialog:  // without a display the sheet answers Cancel; the dialogs never take the device
        EXPECT_EQ(outcome.status, kExitOk) << outcome.out << outcome.err;
        EXPECT_NE(outcome.out.find("Konfiguracja nie zosta\xC5\x82" "a zmieniona"), std::string::npos) << outcome.out;
        break;
      case Second::printConfig:  // the printout reads the configuration as an operation does: refused
        EXPECT_NE(outcome.status, kExitOk) << outcome.out << outcome.err;
        EXPECT_FALSE(std::filesystem::exists(folder / "konfiguracja.pdf"));
        break;
    }
  }

  dob::sim::novitus::Ps3000 register_;
  dob::sim::Simulator simulator_{register_};
};

TEST_P(RefusedRoad, ASecondCommandTouchesNothingAndTheFirstKeepsWhatItSaid) {
  const Row& row = GetParam();
  std::vector<uint8_t> settingsAlone;
  std::set<std::string> namesAlone;
  ASSERT_NO_FATAL_FAILURE(runAlone(row.first, settingsAlone, namesAlone));
  if (row.first == First::pluginConfig) {
    ASSERT_NE(storedSettings(), settingsAlone) << "the setting is the command's own";
  }

  const std::filesystem::path hold = folder / "hold";
  std::filesystem::create_directories(hold);
  ASSERT_TRUE(dob::os::makeHoldFolder(hold));
  std::vector<std::string> first = firstCommand(row.first);
  first.push_back("--store=" + store().string());
  std::unique_ptr<BackgroundRun> held;
  {
    const testing::ScopedEnvironment holding({{"DOB_HOLD_AT", "devbase:loaded"}, {"DOB_HOLD_FOLDER", hold.string()}});
    held = std::make_unique<BackgroundRun>(DOBHOST_PROGRAM, first, hold, "first");
  }
  ASSERT_TRUE(dob::os::waitUntilHeld(hold, 60000)) << "the first command's device program did not start";
  const FolderContents before = contentsOf(dataFolder());
  const testing::FileState storeBefore = testing::fileState(store());

  const Outcome second = runSecond(row.second);
  expectRefused(row.second, second);
  EXPECT_EQ(contentsOf(dataFolder()), before) << "the second command touched the device's data folder";
  EXPECT_EQ(testing::fileState(store()), storeBefore) << "the second command wrote the store: " << second.err;

  dob::os::releaseHeld(hold);
  const Outcome done = held->finish();
  waitForTheDevice();
  EXPECT_EQ(done.status, kExitOk) << done.out << done.err;
  EXPECT_EQ(done.err.find("warning"), std::string::npos) << done.err;
  if (row.first == First::pluginConfig) {
    EXPECT_NE(done.out.find(std::string(kSpeed) + "9600 "), std::string::npos) << done.out;
    const Outcome listed = operation("plugin-config");
    EXPECT_NE(listed.out.find(std::string(kSpeed) + "9600 "), std::string::npos) << "not stored: " << listed.out;
  } else {
    EXPECT_NE(done.out.find("powodzenia 2, niepowodzenia 0"), std::string::npos) << done.out;
    EXPECT_EQ(priceOf("102"), 449);
    EXPECT_EQ(priceOf("103"), 275);
  }
  EXPECT_EQ(storedSettings(), settingsAlone);
  EXPECT_EQ(namesOf(contentsOf(dataFolder())), namesAlone);
}

const Row kRows[] = {
    {"plugin_config_then_test", First::pluginConfig, Second::test},
    {"plugin_config_then_plugin_config", First::pluginConfig, Second::pluginConfig},
    {"plugin_config_then_send", First::pluginConfig, Second::send},
    {"plugin_config_then_the_dialog", First::pluginConfig, Second::dialog},
    {"plugin_config_then_print_config", First::pluginConfig, Second::printConfig},
    {"send_then_test", First::send, Second::test},
    {"send_then_plugin_config", First::send, Second::pluginConfig},
    {"send_then_send", First::send, Second::send},
    {"send_then_the_dialog", First::send, Second::dialog},
};

INSTANTIATE_TEST_SUITE_P(EachPair, RefusedRoad, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dob::host
