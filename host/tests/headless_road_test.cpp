// A user without a display on the whole road: dobhost, the real program, sets the Novitus plug-in's port through
// the plug-in's own configuration and drives a simulated PS3000 on a pseudo-terminal; a Ctrl-C in the middle of a
// send stops it cleanly; bytes an earlier run left on the line are not taken for an answer. Each test has its own
// registry with the driver registered, its own store and data folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/commands.h"
#include "host/store.h"
#include "host/tests/roadfixture.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "simulators/common/simulator.h"
#include "simulators/novitus/ps3000.h"

namespace dob::host {
namespace {

using testing::ForegroundDobhost;
using testing::Outcome;
using testing::readText;
using testing::writeText;

class HeadlessRoadTest : public testing::DobhostRoad {
 protected:
  void SetUp() override {
    testing::useOwnRegistryAndRuntime(folder.path());
    setenv("DOB_SLEEP_SCALE", "0.01", 1);
    ASSERT_EQ(testing::runCaptured(DOB_REGISTERSERVER, {"-RegServer"}, folder.path()).status, 0);
    simulator.start();
    // COM1, the plug-in's default port, leads nowhere; COM7 is the register.
    ASSERT_EQ(port("COM1", (folder / "nothing").string()), kExitOk);
    ASSERT_EQ(port("COM7", simulator.portName()), kExitOk);
    const Outcome configured = dobhost(
        {"configure", "--name", "Kasa", "--model", "Novitus PS3000|Dobmar", "--medium", "COM7", "--data",
         (folder / "data").string(), "--driver-folder", std::filesystem::path(DOB_UNI_STAGE_DIR).parent_path().string(),
         "--vat-map", "1:1,2:2,3:3", "--group-map", "1:1:0", "--price-map", "1:1"});
    ASSERT_EQ(configured.status, kExitOk) << configured.err;
  }

  int port(const std::string& name, const std::string& path) {
    return testing::runCaptured(DOBHOST_PROGRAM, {"port", "--name", name, "--path", path}, folder.path()).status;
  }
  Outcome onDevice(const std::string& command, const std::vector<std::string>& more = {}) {
    return operation(command, more);
  }
  std::filesystem::path goodsFile(int count) {
    std::string text = "Id;KodPLU;Nazwa;VAT;Ceny;Grupy\n";
    for (int n = 1; n <= count; ++n)
      text += std::to_string(n) + ";" + std::to_string(100 + n) + ";Towar " + std::to_string(n) + ";1;1:1." +
              std::to_string(10 + n % 90) + ";1\n";
    writeText(folder / "towary.csv", text);
    return folder / "towary.csv";
  }
  std::vector<uint8_t> storedSettings() {
    HostStore store;
    std::string error;
    EXPECT_TRUE(loadStore(folder / "devices.ini", store, error)) << error;
    return store.devices.empty() ? std::vector<uint8_t>{} : store.devices.front().settings;
  }

  dob::sim::novitus::Ps3000 register_;
  dob::sim::Simulator simulator{register_};
};

TEST_F(HeadlessRoadTest, APortSetByDobhostAloneReachesTheRegister) {
  const Outcome unset = onDevice("test");
  EXPECT_EQ(unset.status, kExitOperationFailed) << unset.out;  // the plug-in opened COM1

  const Outcome configured = onDevice("plugin-config", {"--set", "port=COM7", "--set", "Pr\xC4\x99" "dko\xC5\x9B\xC4\x87=9600"});
  ASSERT_EQ(configured.status, kExitOk) << configured.out << configured.err;
  EXPECT_NE(configured.out.find("Numer portu = COM7 (1001, port;"), std::string::npos) << configured.out;
  EXPECT_NE(configured.out.find("Pr\xC4\x99" "dko\xC5\x9B\xC4\x87 = 9600 (1000, speed;"), std::string::npos)
      << configured.out;
  EXPECT_NE(configured.out.find("COM7 is " + simulator.portName() + " on this machine"), std::string::npos)
      << configured.out;
  // The record the driver carries back holds the port, after the driver's 40-byte header.
  const std::vector<uint8_t> settings = storedSettings();
  ASSERT_GT(settings.size(), 48u);
  EXPECT_EQ(std::string(settings.begin() + 44, settings.begin() + 48), "COM7");

  const Outcome tested = onDevice("test");
  EXPECT_EQ(tested.status, kExitOk) << tested.out;
  const Outcome sent = onDevice("send", {"--goods", goodsFile(3).string()});
  EXPECT_EQ(sent.status, kExitOk) << sent.out;
  EXPECT_NE(sent.out.find("powodzenia 3, niepowodzenia 0"), std::string::npos) << sent.out;
  EXPECT_EQ(register_.database().size(), 3u);
}

TEST_F(HeadlessRoadTest, AFieldThePlugInHasNotIsRefusedAndTheRecordStays) {
  ASSERT_EQ(onDevice("plugin-config", {"--set", "port=COM7"}).status, kExitOk);
  const std::vector<uint8_t> before = storedSettings();
  struct Case {
    std::vector<std::string> settings;
    const char* said;
  };
  const Case cases[] = {
      {{"--set", "kolor=zielony"}, "Konfiguracja: nie ma pola 'kolor'; pola: Numer portu, Pr\xC4\x99" "dko\xC5\x9B\xC4\x87"},
      {{"--set", "speed=12345"}, "Konfiguracja: Pr\xC4\x99" "dko\xC5\x9B\xC4\x87: '12345' nie jest jedn\xC4\x85"},
      {{"--set", "mux=1", "--set", "muxChannel=9"}, "Konfiguracja: Kana\xC5\x82: Wprowad\xC5\xBA liczb\xC4\x99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const Outcome refused = onDevice("plugin-config", c.settings);
    EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out;
    EXPECT_NE(refused.out.find(c.said), std::string::npos) << refused.out;
    EXPECT_EQ(storedSettings(), before);
  }
}

// A Ctrl-C while the register takes the goods: the tool asks the driver to stop, the goods list ends where the
// device program has got, and the tool says "przerwano" with the goods the register took as the successes.
TEST_F(HeadlessRoadTest, ACtrlCDuringASendStopsItAndCountsWhatTheRegisterTook) {
  ASSERT_EQ(onDevice("plugin-config", {"--set", "port=COM7"}).status, kExitOk);
  const std::size_t before = simulator.replyCount();
  // An answer well into the goods comes late: the Ctrl-C falls while the register holds some of them.
  constexpr std::size_t kHeldAnswer = 25;
  simulator.faultReply(before + kHeldAnswer, dob::sim::Fault::delayBy(std::chrono::milliseconds(1500)));
  const std::string goods = goodsFile(200).string();
  const ForegroundDobhost send(DOBHOST_PROGRAM, folder.path(), {"send", "--device", "1", "--goods", goods,
                                               "--store=" + (folder / "devices.ini").string()});
  ASSERT_TRUE(send.started());
  while (simulator.replyCount() < before + kHeldAnswer) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  send.interrupt();
  const Outcome stopped = send.wait();
  EXPECT_EQ(stopped.status, kExitOperationFailed) << stopped.out << stopped.err;
  EXPECT_NE(stopped.out.find("Wynik: przerwano"), std::string::npos) << stopped.out;
  const std::size_t taken = register_.database().size();
  EXPECT_GT(taken, 0u);
  EXPECT_LT(taken, 200u);
  EXPECT_NE(stopped.out.find("powodzenia " + std::to_string(taken) + ", niepowodzenia " + std::to_string(200 - taken)),
            std::string::npos)
      << stopped.out;
  // The driver lived on and the line is clean: the next run goes through.
  const Outcome again = onDevice("send", {"--goods", goods});
  EXPECT_EQ(again.status, kExitOk) << again.out;
  EXPECT_EQ(register_.database().size(), 200u);
}

TEST_F(HeadlessRoadTest, BytesLeftOnTheLineAreNoAnswerOfTheNextRun) {
  ASSERT_EQ(onDevice("plugin-config", {"--set", "port=COM7"}).status, kExitOk);
  // What a cut-off earlier run would have had as its answer arrives before the next run opens the port.
  const std::string stale = "\x02" "ER5\x03" "\x06" "OK";
  simulator.send({reinterpret_cast<const uint8_t*>(stale.data()), stale.size()});
  const Outcome tested = onDevice("test");
  EXPECT_EQ(tested.status, kExitOk) << tested.out;
}

}  // namespace
}  // namespace dob::host
