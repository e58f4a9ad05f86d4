// Several dobhost processes writing one device store at once: commands on different devices started together, a
// driver's hand-back after an operation while other commands configure, a writer that waits for the store's lock,
// one that waits too long, a store made by several commands at once. Whatever a command says it stored is there at
// the end. dobhost, the real program, against the cash-register driver server, the device program and the test and
// Novitus plug-ins, in a registry of the test's own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/commands.h"
#include "host/store.h"
#include "host/tests/faultrun.h"
#include "host/tests/roadfixture.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "interfaces/idobuf.h"
#include "platform/os/devicelock.h"
#include "platform/os/faultpoint.h"
#include "platform/os/files.h"
#include "platform/os/process.h"
#include "platform/text/format.h"

namespace dob::host {
namespace {

using testing::BackgroundRun;
using testing::Outcome;
using testing::readText;

constexpr char kTestModel[] = "devbase TEST|Dobmar";
constexpr char kNovitusModel[] = "Novitus PS3000|Dobmar";

class StoreRoadTest : public testing::DobhostRoad {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(registerTheRegisterServer());
  }

  // The arguments of `configure` that make the device "Kasa <number>" of the model.
  std::vector<std::string> newDevice(int number, const std::string& model) {
    std::vector<std::string> arguments{
        "configure", "--name", "Kasa " + std::to_string(number), "--model", model, "--medium", "COM1", "--data",
        (folder / "data").string(), "--driver-folder", std::filesystem::path(DOB_UNI_STAGE_DIR).parent_path().string()};
    if (model == kNovitusModel) {
      arguments.insert(arguments.end(), {"--vat-map", "1:1,2:2,3:3", "--group-map", "1:1:0", "--price-map", "1:1"});
    } else {
      arguments.insert(arguments.end(), {"--vat-map", "0:1,1:2", "--price-map", "1:1", "--unit-map", "0:1,1:2"});
    }
    return arguments;
  }
  // Devices 1 to `count` of the model, made one after another.
  void configureDevices(int count, const std::string& model) {
    for (int number = 1; number <= count; ++number) {
      const Outcome made = dobhost(newDevice(number, model));
      ASSERT_EQ(made.status, kExitOk) << made.err;
    }
  }

  // The commands started at once, each a dobhost process of its own on the test's store; their outcomes in order.
  std::vector<Outcome> atOnce(const std::vector<std::vector<std::string>>& commands, const std::string& name) {
    std::vector<std::unique_ptr<BackgroundRun>> runs;
    for (size_t k = 0; k < commands.size(); ++k) {
      std::vector<std::string> arguments = commands[k];
      arguments.push_back("--store=" + store().string());
      runs.push_back(std::make_unique<BackgroundRun>(DOBHOST_PROGRAM, arguments, folder.path(),
                                                     name + std::to_string(k)));
    }
    std::vector<Outcome> outcomes;
    for (auto& run : runs) outcomes.push_back(run->finish());
    return outcomes;
  }

  HostStore stored() {
    HostStore lists;
    std::string error;
    EXPECT_TRUE(loadStore(store(), lists, error)) << error;
    return lists;
  }
  DeviceConfiguration storedDevice(int32_t id) {
    HostStore lists = stored();
    const DeviceConfiguration* device = lists.findDevice(id);
    return device != nullptr ? *device : DeviceConfiguration{};
  }
  // Stores `change` of the store as another writer would, while the test holds the store's lock.
  void writeMeanwhile(const std::function<void(HostStore&)>& change) {
    HostStore lists;
    std::string error;
    ASSERT_TRUE(loadStore(store(), lists, error)) << error;
    change(lists);
    ASSERT_TRUE(saveStore(store(), lists, error)) << error;
  }

  // A dobhost command on the test's store started in the background, to stop at the step `step` (platform/os/
  // faultpoint.h) until the test lets it go on with dob::os::releaseHeld(hold()).
  std::unique_ptr<BackgroundRun> startHeldAt(const std::string& step, std::vector<std::string> command) {
    std::filesystem::create_directories(hold());
    EXPECT_TRUE(dob::os::makeHoldFolder(hold()));
    command.push_back("--store=" + store().string());
    const testing::ScopedEnvironment held({{"DOB_HOLD_AT", step}, {"DOB_HOLD_FOLDER", hold().string()}});
    return std::make_unique<BackgroundRun>(DOBHOST_PROGRAM, command, hold(), command.front());
  }
  std::filesystem::path hold() const { return folder / "hold"; }

  // The command run while the test holds the store's lock: once the command waits for the lock, the test stores
  // `meanwhile` as another writer would, then lets go of the lock. The command's outcome.
  Outcome writeWhileTheLockIsHeld(const std::vector<std::string>& command,
                                  const std::function<void(HostStore&)>& meanwhile) {
    dob::os::DeviceLock lock = holdStoreLock();
    const std::unique_ptr<BackgroundRun> writer = startHeldAt("host:store-busy", command);
    EXPECT_TRUE(dob::os::waitUntilHeld(hold(), 30000)) << "the writer did not find the lock taken";
    writeMeanwhile(meanwhile);
    dob::os::releaseHeld(hold());
    lock.release();
    return writer->finish();
  }

  // The store's lock taken by the test, as another writer holds it.
  dob::os::DeviceLock holdStoreLock() {
    std::error_code error;
    dob::os::DeviceLock lock = dob::os::DeviceLock::take(storeLockFile(store()), error);
    EXPECT_TRUE(lock.held()) << error.message();
    return lock;
  }
};

const std::vector<MapEntry> kVatMap = {{0, 3, 0}, {1, 4, 0}};
const std::vector<MapEntry> kOtherVatMap = {{0, 2, 0}, {1, 1, 0}};

// Six registers, three rounds of one plug-in setting and one configuration a device, all twelve commands of a round
// started at once: every command says it stored its setting, and after each round every device holds what its two
// commands stored.
TEST_F(StoreRoadTest, ProcessesWritingDifferentDevicesAtOnceLoseNothing) {
  constexpr int kDevices = 6;
  configureDevices(kDevices, kNovitusModel);
  const int speeds[] = {4800, 9600, 19200, 38400, 57600, 115200};
  auto speedOf = [&](int round, int device) { return speeds[(round + device) % 6]; };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::vector<uint8_t>> before;
    std::vector<std::vector<std::string>> commands;
    for (int device = 1; device <= kDevices; ++device) {
      before.push_back(storedDevice(device).settings);
      const std::string id = std::to_string(device);
      commands.push_back({"plugin-config", "--device", id, "--set", "speed=" + std::to_string(speedOf(round, device))});
      commands.push_back({"configure", "--device", id, "--vat-map", "1:" + std::to_string((round + device) % 5 + 1) +
                          ",2:2,3:3", "--warehouse", std::to_string(round + 2)});
    }
    const std::vector<Outcome> outcomes = atOnce(commands, "round" + std::to_string(round) + "-");
    for (int device = 1; device <= kDevices; ++device) {
      const Outcome& set = outcomes[2 * (device - 1)];
      const Outcome& configured = outcomes[2 * (device - 1) + 1];
      EXPECT_EQ(set.status, kExitOk) << set.out << set.err;
      EXPECT_NE(set.out.find("Pr\xC4\x99" "dko\xC5\x9B\xC4\x87 = " + std::to_string(speedOf(round, device)) + " "),
                std::string::npos) << set.out;
      EXPECT_EQ(configured.status, kExitOk) << configured.out << configured.err;
      EXPECT_EQ(set.err.find("warning"), std::string::npos) << set.err;

      const DeviceConfiguration held = storedDevice(device);
      EXPECT_EQ(formatMap(held.vatMap, false), "1:" + std::to_string((round + device) % 5 + 1) + ",2:2,3:3")
          << "device " << device;
      EXPECT_EQ(held.warehouse, round + 2) << "device " << device;
      EXPECT_NE(held.settings, before[device - 1]) << "device " << device << ": the plug-in's setting was lost";
    }
  }
  std::vector<std::vector<std::string>> listings;
  for (int device = 1; device <= kDevices; ++device) {
    listings.push_back({"plugin-config", "--device", std::to_string(device)});
  }
  const std::vector<Outcome> listed = atOnce(listings, "listed-");
  for (int device = 1; device <= kDevices; ++device) {
    const Outcome& list = listed[device - 1];
    EXPECT_EQ(list.status, kExitOk) << list.out << list.err;
    const std::string speed = std::to_string(speedOf(2, device));
    EXPECT_NE(list.out.find("Pr\xC4\x99" "dko\xC5\x9B\xC4\x87 = " + speed + " (1000, speed"), std::string::npos)
        << "device " << device << ": " << list.out;
  }
}

// A device's first operation hands the driver's settings header back to the store at its end. While it runs, a
// configure of another device and one of the same device's VAT map store their maps: after the hand-back the store
// holds the header and both maps, and nothing is said to have been written over.
TEST_F(StoreRoadTest, AnOperationsHandBackKeepsWhatConfigureStoredWhileItRan) {
  configureDevices(2, kTestModel);
  ASSERT_TRUE(storedDevice(1).settings.empty());
  const std::unique_ptr<BackgroundRun> operation = startHeldAt("driver:program-started", {"test", "--device", "1"});
  ASSERT_TRUE(dob::os::waitUntilHeld(hold(), 30000)) << "the operation did not start its device program";
  const Outcome other = dobhost({"configure", "--device", "2", "--vat-map", formatMap(kVatMap, false)});
  EXPECT_EQ(other.status, kExitOk) << other.err;
  const Outcome same = dobhost({"configure", "--device", "1", "--vat-map", formatMap(kOtherVatMap, false)});
  EXPECT_EQ(same.status, kExitOk) << same.err;
  dob::os::releaseHeld(hold());
  const Outcome tested = operation->finish();
  EXPECT_EQ(tested.status, kExitOk) << tested.out << tested.err;
  EXPECT_EQ(tested.err.find("warning"), std::string::npos) << tested.err;

  const DeviceConfiguration first = storedDevice(1);
  EXPECT_TRUE(hasSettingsHeader(first.settings)) << "the driver's hand-back was lost";
  EXPECT_EQ(first.vatMap, kOtherVatMap);
  EXPECT_EQ(storedDevice(2).vatMap, kVatMap);
}

// The plug-in's setting handed back while a configure stored another record of the same device: the last to store
// wins, and says which value of the other's it replaced.
TEST_F(StoreRoadTest, AFieldTwoWritersChangedGoesToTheLastAndThatIsSaid) {
  configureDevices(1, kNovitusModel);
  const Outcome first = operation("plugin-config", {"--set", "speed=9600"});
  ASSERT_EQ(first.status, kExitOk) << first.out << first.err;
  const size_t handedSize = storedDevice(1).settings.size();
  testing::writeText(folder / "record.cfg", "zapis=1\n");
  const std::unique_ptr<BackgroundRun> setting =
      startHeldAt("driver:program-started", {"plugin-config", "--device", "1", "--set", "speed=19200"});
  ASSERT_TRUE(dob::os::waitUntilHeld(hold(), 30000)) << "the plug-in's configuration did not start";
  const Outcome record = dobhost({"configure", "--device", "1", "--device-record", (folder / "record.cfg").string()});
  EXPECT_EQ(record.status, kExitOk) << record.err;
  const std::vector<uint8_t> configured = storedDevice(1).settings;
  dob::os::releaseHeld(hold());
  const Outcome set = setting->finish();
  EXPECT_EQ(set.status, kExitOk) << set.out << set.err;
  const std::vector<uint8_t> handedBack = storedDevice(1).settings;
  EXPECT_NE(handedBack, configured);
  EXPECT_NE(set.err.find("dobhost: warning: device 1's settings = " + std::to_string(configured.size()) +
                         " bytes, which another command stored while this one ran, was replaced by this one's " +
                         std::to_string(handedBack.size()) + " bytes (the last to store wins); what the store holds "
                         "now: dobhost devices --device 1 --store " + store().string() + "\n"),
            std::string::npos) << set.err;
  // The command named shows the device as stored, the settings that won among its fields.
  const Outcome shown = dobhost({"devices", "--device", "1"});
  EXPECT_EQ(shown.status, kExitOk) << shown.err;
  std::string hex;
  for (const uint8_t byte : handedBack) hex += dob::text::format("%02X", byte);
  EXPECT_EQ(shown.out.rfind("[device 1]\nname = Kasa 1\n", 0), 0u) << shown.out;
  EXPECT_NE(shown.out.find("\nsettings = " + hex + "\n"), std::string::npos) << shown.out;
  EXPECT_EQ(configured.size(), kSettingsHeaderSize + std::strlen("zapis=1\n"));
  EXPECT_GT(handedSize, configured.size());
}

// A writer that finds the store's lock taken waits for it, and then changes the store as it stands: what the holder
// stored meanwhile stays beside the writer's own change.
TEST_F(StoreRoadTest, AWriterThatWaitedForTheLockKeepsWhatWasStoredMeanwhile) {
  configureDevices(2, kTestModel);
  ASSERT_EQ(operation("test").status, kExitOk);  // the settings header, where the periodic report's dates go
  // A periodic report is a fiscal printer's: device 1 is taken for one of the fiscal-printer driver, whose report's
  // dates are stored before its driver is made (which this registry lacks).
  ASSERT_EQ(dobhost({"configure", "--device", "1", "--driver", "ZovED"}).status, kExitOk);
  const DATE from = 46023, to = 46053;          // 2026-01-01, 2026-01-31
  struct Case {
    const char* title;
    std::vector<std::string> command;
    std::function<void(const DeviceConfiguration&)> check;  // the writer's own change, in device 1
  };
  const Case cases[] = {
      {"configure", {"configure", "--device", "1", "--vat-map", formatMap(kOtherVatMap, false)},
       [](const DeviceConfiguration& device) { EXPECT_EQ(device.vatMap, kOtherVatMap); }},
      {"report --periodic",
       {"report", "--device", "1", "--periodic", "full", "--from", "2026-01-01", "--to", "2026-01-31"},
       [&](const DeviceConfiguration& device) {
         ASSERT_GE(device.settings.size(), 40u);
         DATE first = 0, last = 0;
         std::memcpy(&first, device.settings.data() + 24, sizeof first);
         std::memcpy(&last, device.settings.data() + 32, sizeof last);
         EXPECT_EQ(first, from);
         EXPECT_EQ(last, to);
       }},
      {"a new device", {"configure", "--name", "Kasa 3", "--model", kTestModel, "--data", (folder / "data").string()},
       [&](const DeviceConfiguration&) {
         HostStore lists = stored();
         ASSERT_NE(lists.findDeviceByName("Kasa 3"), nullptr);
         EXPECT_EQ(lists.findDeviceByName("Kasa 3")->id, 3);
       }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ++round;
    const Outcome written = writeWhileTheLockIsHeld(c.command, [&](HostStore& lists) {
      lists.findDevice(1)->medium = "COM" + std::to_string(round + 1);
      lists.findDevice(2)->unitMap = {{0, round, 0}};
    });
    if (c.command.front() == "configure") {
      EXPECT_EQ(written.status, kExitOk) << written.out << written.err;
    }
    const DeviceConfiguration device = storedDevice(1);
    c.check(device);
    EXPECT_EQ(device.medium, "COM" + std::to_string(round + 1)) << "the change stored meanwhile was lost";
    EXPECT_EQ(storedDevice(2).unitMap, (std::vector<MapEntry>{{0, round, 0}}))
        << "the change stored meanwhile was lost";
  }
}

// A new device configured while another command stores a device: under an id of its own when the other took the id
// it read as free; refused, storing nothing, when the other took its name.
TEST_F(StoreRoadTest, ANewDeviceMeetsOneStoredMeanwhile) {
  configureDevices(2, kTestModel);
  struct Case {
    const char* meanwhile;  // the name of the device stored meanwhile, as device 3
    int status;
    std::string said;
    std::vector<std::string> names;  // the devices' names in the store afterwards, by id
  };
  const Case cases[] = {
      {"Kasa 9", kExitOk, "Device 4 \"Kasa 3\" saved", {"Kasa 1", "Kasa 2", "Kasa 9", "Kasa 3"}},
      {"Kasa 3", kExitUsage,
       "dobhost: another command stored device 3 named \"Kasa 3\" while this one ran; nothing was stored - give the "
       "device a name of its own (--name)\n",
       {"Kasa 1", "Kasa 2", "Kasa 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meanwhile);
    writeMeanwhile([](HostStore& lists) { lists.devices.resize(2); });  // devices 1 and 2 alone again
    const Outcome made = writeWhileTheLockIsHeld(newDevice(3, kTestModel), [&](HostStore& lists) {
      DeviceConfiguration other;
      other.id = 3;
      other.name = c.meanwhile;
      lists.devices.push_back(other);
    });
    EXPECT_EQ(made.status, c.status) << made.out << made.err;
    EXPECT_NE((made.out + made.err).find(c.said), std::string::npos) << made.out << made.err;
    std::vector<std::string> names;
    for (const DeviceConfiguration& device : stored().devices) {
      EXPECT_EQ(device.id, static_cast<int32_t>(names.size() + 1));
      names.push_back(device.name);
    }
    EXPECT_EQ(names, c.names);
  }
}

// A lock held past the wait: the command is refused naming the process that holds it, and stores nothing; the
// settings an operation's driver hands back are said lost, with what to do. Once the lock is free they are stored.
TEST_F(StoreRoadTest, ALockHeldPastTheWaitIsRefusedNamingItsHolder) {
  configureDevices(1, kTestModel);
  const std::string before = readText(store());
  const std::string busy = store().string() + ": another process (process " + std::to_string(::getpid()) + ", " +
                           dob::os::programPath().filename().string() + ") is writing it: its lock devices.ini.lck "
                           "was not free within 5 seconds";
  {
    dob::os::DeviceLock lock = holdStoreLock();
    const testing::ScopedEnvironment shortWait({{"DOB_TIMEOUT_SCALE", "0.05"}});
    const Outcome refused = dobhost({"configure", "--device", "1", "--vat-map", formatMap(kOtherVatMap, false)});
    EXPECT_EQ(refused.status, kExitFiles) << refused.out << refused.err;
    EXPECT_EQ(refused.err, "dobhost: " + busy + "; nothing was stored - run the command again once it has ended\n");
    EXPECT_EQ(refused.out, "");

    const Outcome lost = operation("test");
    EXPECT_EQ(lost.status, kExitFiles) << lost.out << lost.err;
    EXPECT_NE(lost.err.find("dobhost: the device's settings that the driver handed back could not be written: " + busy +
                            "; they are lost (wait until that process has written the store, then run the command "
                            "again)\n"),
              std::string::npos) << lost.err;
    EXPECT_NE(lost.out.find("Wynik: b\xC5\x82\xC4\x85" "d (nie zapisano ustawie\xC5\x84 urz\xC4\x85" "dzenia)"),
              std::string::npos) << lost.out;
    EXPECT_EQ(readText(store()), before);
  }
  const Outcome kept = operation("test");
  EXPECT_EQ(kept.status, kExitOk) << kept.out << kept.err;
  EXPECT_TRUE(hasSettingsHeader(storedDevice(1).settings));
}

// A lock held by a program other than dobhost, which names itself nowhere (the lock file names the process that took
// it before, whose id is now another running program's): the refusal names the holder the kernel lists, its process
// id and program. An operation whose driver hands back its settings meanwhile says only, in the host's words, that
// they are lost; once the lock is free they are stored.
TEST_F(StoreRoadTest, ALockAnotherProgramHoldsIsRefusedNamingThatProgram) {
  configureDevices(1, kTestModel);
  const std::string before = readText(store());
  const std::filesystem::path lockFile = storeLockFile(store());
  testing::writeText(lockFile, std::to_string(::getppid()) + " dobhost\n");
  const std::string busy = store().string() + ": another process (process " + std::to_string(::getpid()) + ", " +
                           dob::os::processName(::getpid()) + ") is writing it: its lock devices.ini.lck was not free "
                           "within 5 seconds";
  {
    const int held = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const testing::ScopedEnvironment shortWait({{"DOB_TIMEOUT_SCALE", "0.05"}});
    const Outcome refused = dobhost({"configure", "--device", "1", "--vat-map", formatMap(kOtherVatMap, false)});
    EXPECT_EQ(refused.status, kExitFiles) << refused.out << refused.err;
    EXPECT_EQ(refused.err, "dobhost: " + busy + "; nothing was stored - run the command again once it has ended\n");

    const Outcome lost = operation("test");  // the device's first: its driver hands back a settings header
    EXPECT_EQ(lost.status, kExitFiles) << lost.out << lost.err;
    EXPECT_EQ(lost.err, "dobhost: the device's settings that the driver handed back could not be written: " + busy +
                            "; they are lost (wait until that process has written the store, then run the command "
                            "again)\n");
    EXPECT_EQ(readText(store()), before);
    ::close(held);
  }
  const Outcome kept = operation("test");
  EXPECT_EQ(kept.status, kExitOk) << kept.out << kept.err;
  EXPECT_TRUE(hasSettingsHeader(storedDevice(1).settings));
}

// A text given on the command line with a line break or a carriage return (a NUL cannot reach a program's command
// line; the host's own tests give it one): refused naming its option, and the store stays byte for byte, so every
// later command on every device still reads it. With the line break a device's medium "COM3" followed by "[device 1]"
// would have made the file name device 1 twice, and "name = Kasa 1" given device 2 device 1's name.
TEST_F(StoreRoadTest, ATextWithALineBreakIsRefusedAndTheStoreStaysAsItWas) {
  configureDevices(2, kNovitusModel);
  const std::string before = readText(store());
  for (const char* byte : {"\n", "\r"}) {
    SCOPED_TRACE(byte[0] == '\n' ? "line break" : "carriage return");
    for (const char* option : {"name", "medium", "computer", "help-file", "data", "driver-folder", "company-folder"}) {
      for (const char* tail : {"[device 1]", "name = Kasa 1"}) {
        const Outcome refused = dobhost({"configure", "--device", "2", std::string("--") + option,
                                         std::string("COM3") + byte + tail});
        EXPECT_EQ(refused.status, kExitUsage) << option << ": " << refused.err;
        EXPECT_NE(refused.err.find(std::string("dobhost: --") + option + ": the value holds "), std::string::npos)
            << refused.err;
        EXPECT_EQ(readText(store()), before) << option;
      }
    }
    const Outcome set = dobhost({"plugin-config", "--device", "2", "--set", std::string("port=COM3") + byte + "speed=1"});
    EXPECT_EQ(set.status, kExitUsage) << set.out << set.err;
    EXPECT_NE(set.err.find("dobhost plugin-config: --set port=COM3: the value holds "), std::string::npos) << set.err;
    EXPECT_EQ(readText(store()), before);
  }
  const Outcome listed = dobhost({"devices"});
  EXPECT_EQ(listed.status, kExitOk) << listed.err;
  EXPECT_NE(listed.out.find("2  Kasa 2  model Novitus PS3000|Dobmar  medium COM1"), std::string::npos) << listed.out;
}

// A store that does not exist yet, made by six commands at once: each device gets an id and a place of its own, and
// every command names the id it stored.
TEST_F(StoreRoadTest, AStoreMadeByCommandsAtOnceKeepsEveryDevice) {
  ASSERT_FALSE(std::filesystem::exists(store()));
  constexpr int kDevices = 6;
  std::vector<std::vector<std::string>> commands;
  for (int number = 1; number <= kDevices; ++number) commands.push_back(newDevice(number, kTestModel));
  const std::vector<Outcome> outcomes = atOnce(commands, "made-");
  for (const Outcome& made : outcomes) EXPECT_EQ(made.status, kExitOk) << made.out << made.err;
  HostStore lists = stored();
  ASSERT_EQ(lists.devices.size(), static_cast<size_t>(kDevices));
  std::set<int32_t> ids;
  for (int number = 1; number <= kDevices; ++number) {
    const Outcome& made = outcomes[number - 1];
    const std::string name = "Kasa " + std::to_string(number);
    const DeviceConfiguration* device = lists.findDeviceByName(name);
    ASSERT_NE(device, nullptr) << name;
    ids.insert(device->id);
    EXPECT_NE(made.out.find("Device " + std::to_string(device->id) + " \"" + name + "\" saved"), std::string::npos)
        << made.out;
  }
  EXPECT_EQ(ids, (std::set<int32_t>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace dob::host
