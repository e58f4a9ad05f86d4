// The road under faults, end to end, on a simulated Novitus PS3000: each process of the road (dobhost, the
// cash-register driver server, the device program) is killed at each step of a sales read with clearing and of a
// goods send, then the operation runs again; the host's files and the register's counters must then hold each
// sale exactly once, and what the first run told the user must be true. Two hosts on one register, a full or
// read-only data folder and sales folder. The faults are named steps of the road (faultpoint.h), never timing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/csv.h"
#include "host/money.h"
#include "host/tests/faultrun.h"
#include "host/tests/roadfixture.h"
#include "host/tests/salesroad.h"
#include "simulators/common/silentline.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "platform/os/faultpoint.h"
#include "simulators/common/simulator.h"
#include "simulators/elzab/register.h"
#include "simulators/novitus/ps3000.h"

namespace dob::host {
namespace {

using dob::sim::novitus::GoodsSales;
using testing::BackgroundRun;
using testing::MountedFolder;
using testing::Outcome;
using testing::readText;
using testing::runCaptured;
using testing::ScopedEnvironment;
using testing::writeText;

const char* const kGoods =
    "Id;Typ;KodPLU;KodOpak;Nazwa;VAT;Ceny;Grupy;CenaOtwarta\n"
    "3;1;102;;Chleb;2;1:3.99;1;0\n"
    "4;1;103;;Mleko;2;1:2.50;1;0\n";

// The register's sales before the read: PLU (as the host's files name it) and its counters.
const std::map<std::string, GoodsSales> kSales = {{"102", GoodsSales{798, 2000}}, {"103", GoodsSales{1500, 6000}}};

struct KillRow;

// The road to one register, device 1 configured by the register's fixture.
class FaultRoad : public testing::SalesRoad {
 protected:
  // The register's own: its sales (PLU as the host's files name it, counters), selling them, what it still holds.
  virtual const std::map<std::string, GoodsSales>& sales() const = 0;
  virtual void sell() = 0;
  virtual GoodsSales left(const std::string& plu) = 0;

  // The goods price (hundredths) the register holds for a PLU (as the host's files name it), none when it has no
  // such goods.
  virtual std::optional<int64_t> priceOf(const std::string& plu) = 0;
  // The host's goods a send takes (PLU 102 at 3.99, 103 at 2.50).
  virtual const char* goodsList() const { return kGoods; }

  Outcome send() {
    writeText(folder / "towary.csv", goodsList());
    return operation("send", {"--goods", (folder / "towary.csv").string()});
  }

  // Each sale is in the host's files or in the register, exactly once; `inHost` says where all of them must be.
  void expectEachSaleOnce(bool inHost, const std::string& row) {
    const auto host = stored();
    for (const auto& [plu, counters] : sales()) {
      const GoodsSales remaining = left(plu);
      const auto found = host.find(plu);
      const GoodsSales got =
          found == host.end() ? GoodsSales{} : GoodsSales{found->second.value, found->second.quantity};
      EXPECT_EQ(got.value + remaining.value, counters.value) << row << ": PLU " << plu;
      EXPECT_EQ(got.quantity + remaining.quantity, counters.quantity) << row << ": PLU " << plu;
      EXPECT_EQ(inHost ? got : remaining, counters) << row << ": PLU " << plu;
    }
  }
  void killAndReadAgain(const KillRow& row);
  void killAndSendAgain();

};

// A simulated Novitus PS3000 on a pseudo-terminal that COM1 stands for, with two goods programmed.
class FaultRoadTest : public FaultRoad {
 protected:
  void SetUp() override {
    FaultRoad::SetUp();
    simulator.start();
    usePort("COM1", simulator.portName());
    configure("Novitus PS3000|Dobmar", {"--vat-map", "1:1,2:2,3:3", "--group-map", "1:1:0", "--price-map", "1:1"});
    ASSERT_EQ(send().status, kExitOk);
  }
  void TearDown() override { simulator.stop(); }

  const std::map<std::string, GoodsSales>& sales() const override { return kSales; }
  void sell() override {
    for (const auto& [plu, counters] : kSales) register_.sell("00" + plu, counters);
  }
  GoodsSales left(const std::string& plu) override { return register_.goodsSales("00" + plu); }
  std::optional<int64_t> priceOf(const std::string& plu) override {
    const auto goods = register_.find(plu);
    if (!goods) return std::nullopt;
    return goods->price;
  }

  dob::sim::novitus::Ps3000 register_;
  dob::sim::Simulator simulator{register_};
};

// An Elzab register through the WinIP stand-in, which keeps the simulated register in the data folder; COM1 stands
// for a silent line of the test's own.
class ElzabFaultTest : public FaultRoad {
 protected:
  void SetUp() override {
    FaultRoad::SetUp();
    usePort("COM1", line_.path());
    configure("Elzab|Dobmar", {"--vat-map", "0:1,1:2,2:3", "--unit-map", "0:1,1:2", "--price-map", "1:1"});
    dob::sim::elzab::ElzabRegister device;
    for (const uint32_t plu : {21u, 22u}) {
      dob::sim::elzab::Goods goods;
      goods.name = "Towar " + std::to_string(plu);
      goods.price = 199;
      device.goods[plu] = goods;
    }
    std::filesystem::create_directories(registerFolder());
    ASSERT_TRUE(dob::sim::elzab::writeRegister(registerFolder(), device));
  }
  std::filesystem::path registerFolder() const { return folder / "data" / "1"; }

  const std::map<std::string, GoodsSales>& sales() const override { return kElzabSales; }
  void sell() override {
    auto device = dob::sim::elzab::readRegister(registerFolder());
    ASSERT_TRUE(device);
    for (const auto& [plu, counters] : kElzabSales)
      device->sell(static_cast<uint32_t>(std::stoul(plu)), counters.quantity, counters.value);
    ASSERT_TRUE(dob::sim::elzab::writeRegister(registerFolder(), *device));
  }
  const char* goodsList() const override {
    return "Id;Typ;KodPLU;KodOpak;Nazwa;VAT;JM;Ceny;Grupy;CenaOtwarta\n"
           "3;1;102;;Chleb;2;szt.;1:3.99;1;0\n"
           "4;1;103;;Mleko;2;szt.;1:2.50;1;0\n";
  }
  std::optional<int64_t> priceOf(const std::string& plu) override {
    const auto device = dob::sim::elzab::readRegister(registerFolder());
    EXPECT_TRUE(device);
    if (!device) return std::nullopt;
    const auto found = device->goods.find(static_cast<uint32_t>(std::stoul(plu)));
    if (found == device->goods.end()) return std::nullopt;
    return found->second.price;
  }
  GoodsSales left(const std::string& plu) override {
    const auto device = dob::sim::elzab::readRegister(registerFolder());
    EXPECT_TRUE(device);
    if (!device) return {};
    const auto found = device->goods.find(static_cast<uint32_t>(std::stoul(plu)));
    if (found == device->goods.end()) return {};
    return GoodsSales{found->second.sold.value, found->second.sold.quantity};
  }

  static inline const std::map<std::string, GoodsSales> kElzabSales = {{"21", GoodsSales{2490, 1500}},
                                                                       {"22", GoodsSales{697, 3000}}};

 private:
  dob::sim::SilentLine line_;
};

const char* const kDriverDied = "proces sterownika zako\xC5\x84" "czy\xC5\x82 si\xC4\x99 w trakcie operacji";
// What the driver's death tells of a repeated sales read.
const char* const kSalesRepeat = "sprzeda\xC5\xBC odczytana z urz\xC4\x85" "dzenia zostanie wtedy przekazana";
const char* const kProgramKilled = "Program urz\xC4\x85" "dzenia zosta\xC5\x82 przerwany (sygna\xC5\x82 9)";
const char* const kKeptForNextRead = "zostanie odczytana przy nast\xC4\x99pnej operacji odbioru sprzeda\xC5\xBCy";
const char* const kAlreadyStored = "nie zapisano go drugi raz";
const char* const kCleared = "Sprzeda\xC5\xBC w kasie zosta\xC5\x82" "a usuni\xC4\x99ta";
// A device program killed once the register may have cleared: what it cleared waits for the next read.
const char* const kClearedInJournal = "jest zapisana w pliku \"zerowanie_sprzedazy.txt\" i zostanie przekazana";

// One step of a sales read with clearing at which a process of the road is killed.
struct KillRow {
  const char* step;
  int firstStatus;        // dobhost's exit status of the killed run
  const char* firstSays;  // in its output (empty: nothing particular)
  bool firstStored;       // the first run stored the sales (its later death notwithstanding)
  const char* secondSays;
};

const KillRow kKillRows[] = {
    {"devbase:loaded", 1, kProgramKilled, false, kCleared},
    {"devbase:results-closed", 1, kProgramKilled, false, kCleared},
    {"devbase:status-written", 1, kClearedInJournal, false, kCleared},
    {"devbase:operation-ended", 0, kCleared, true, ""},
    {"driver:program-started", 1, kDriverDied, false, kKeptForNextRead},
    {"driver:program-ended", 1, kDriverDied, false, kKeptForNextRead},
    {"driver:sales-kept", 1, kDriverDied, false, ""},
    {"driver:record-handed@1", 1, kDriverDied, false, ""},
    {"driver:document-saved", 1, kDriverDied, true, kAlreadyStored},
    {"host:line-received@2", 128 + 9, "", false, ""},
    {"host:lines-stored", 128 + 9, "", false, ""},
    {"host:document-stored", 128 + 9, "", true, kAlreadyStored},
};

void PrintTo(const KillRow& row, std::ostream* out) { *out << row.step; }

// Killed at the row's step of a sales read with clearing, then read again: every sale once in the host, none
// left in the register, one document, and the first run told the truth.
void FaultRoad::killAndReadAgain(const KillRow& row) {
  sell();
  Outcome first;
  {
    const ScopedEnvironment kill({{"DOB_KILL_AT", row.step}});
    first = read();
  }
  EXPECT_EQ(first.status, row.firstStatus) << first.out << first.err;
  EXPECT_NE(first.out.find(row.firstSays), std::string::npos) << first.out << first.err;
  if (std::string(row.firstSays) == kDriverDied) {
    EXPECT_NE(first.out.find(kSalesRepeat), std::string::npos) << first.out;
  }
  waitForTheDevice();
  if (row.firstStored) expectEachSaleOnce(true, "first run");
  const Outcome second = read();
  EXPECT_EQ(second.status, kExitOk) << second.out << second.err;
  EXPECT_NE(second.out.find(row.secondSays), std::string::npos) << second.out;
  expectEachSaleOnce(true, "second run");
  EXPECT_EQ(storedDocuments(), 1);
  EXPECT_FALSE(std::filesystem::exists(folder / "data" / "1" / "obroty.xml"));
}

class NovitusKillTable : public FaultRoadTest, public ::testing::WithParamInterface<KillRow> {};
TEST_P(NovitusKillTable, ASalesReadKilledHereHandsEachSaleOverOnceWhenRunAgain) { killAndReadAgain(GetParam()); }
INSTANTIATE_TEST_SUITE_P(EachStep, NovitusKillTable, ::testing::ValuesIn(kKillRows), testing::stepRowName<KillRow>);

class ElzabKillTable : public ElzabFaultTest, public ::testing::WithParamInterface<KillRow> {};
TEST_P(ElzabKillTable, ASalesReadKilledHereHandsEachSaleOverOnceWhenRunAgain) { killAndReadAgain(GetParam()); }
INSTANTIATE_TEST_SUITE_P(EachStep, ElzabKillTable, ::testing::ValuesIn(kKillRows), testing::stepRowName<KillRow>);

TEST_F(ElzabFaultTest, AGoodsSendKilledAtAnyStepLeavesTheRegisterAsSentWhenRunAgain) { killAndSendAgain(); }

// Killed at each step of a goods send, then sent again: the register holds the goods as sent, and the second
// run counts them all.
void FaultRoad::killAndSendAgain() {
  const char* const steps[] = {"devbase:loaded",         "devbase:results-closed", "devbase:operation-ended",
                               "driver:program-started", "driver:program-ended"};
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    Outcome first;
    {
      const ScopedEnvironment kill({{"DOB_KILL_AT", step}});
      first = send();
    }
    EXPECT_NE(first.status, 128 + 9) << first.out;
    EXPECT_EQ(first.out.find("sprzeda\xC5\xBC"), std::string::npos) << "a goods send says nothing of sales: "
                                                                  << first.out;
    waitForTheDevice();
    if (first.out.find("powodzenia 2, niepowodzenia 0") != std::string::npos) {  // told sent: it must be so
      EXPECT_EQ(priceOf("102"), 399) << first.out;
      EXPECT_EQ(priceOf("103"), 250) << first.out;
    }
    const Outcome second = send();
    EXPECT_EQ(second.status, kExitOk) << second.out << second.err;
    EXPECT_NE(second.out.find("powodzenia 2, niepowodzenia 0"), std::string::npos) << second.out;
    EXPECT_EQ(priceOf("102"), 399);
    EXPECT_EQ(priceOf("103"), 250);
  }
}

TEST_F(FaultRoadTest, AGoodsSendKilledAtAnyStepLeavesTheRegisterAsSentWhenRunAgain) { killAndSendAgain(); }

// A driver server killed while its device program runs: a second run is refused until the program has ended,
// saying that the device program of the interrupted operation still works and naming the driver that is gone; then
// it finds what the program did. The driver killed itself (the tool collected it), or the tool was killed first and
// then the driver, which nobody collects then (an orphan's new parent need not collect it: the system's first
// process in a container, a subreaper - here the test), so that it lingers as an ended process.
struct OrphanRow {
  const char* name;
  bool toolKilledFirst;
};

void PrintTo(const OrphanRow& row, std::ostream* out) { *out << row.name; }

class OrphanTable : public FaultRoadTest, public ::testing::WithParamInterface<OrphanRow> {
 protected:
  // The driver server that holds the device, as the lock file names it.
  pid_t lockHolder() {
    const std::string text = readText(dataFolder() / dob::os::kDeviceLockFile);
    return static_cast<pid_t>(std::strtol(text.c_str(), nullptr, 10));
  }
};

TEST_P(OrphanTable, AnOrphanedDeviceProgramKeepsTheDeviceUntilItEnds) {
  const OrphanRow& row = GetParam();
  sell();
  ASSERT_TRUE(dob::os::makeHoldFolder(folder / "run"));
  // Orphans of this test's runs become its children, and it collects them only at the end.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  pid_t server = 0;
  {
    // The device program stops at its first step; the server dies while it waits.
    const ScopedEnvironment faults({{"DOB_HOLD_AT", "devbase:loaded"},
                                    {"DOB_HOLD_FOLDER", (folder / "run").string()}});
    if (row.toolKilledFirst) {
      BackgroundRun tool(DOBHOST_PROGRAM, readArguments(), folder.path(), "tool");
      ASSERT_TRUE(dob::os::waitUntilHeld(folder / "run", 60000));
      server = lockHolder();
      tool.signal(SIGKILL);
      tool.finish();
      ASSERT_EQ(::kill(server, SIGKILL), 0);
      siginfo_t ended{};
      ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(server), &ended, WEXITED | WNOWAIT), 0);  // ended, not collected
    } else {
      const ScopedEnvironment kill({{"DOB_KILL_AT", "driver:program-started"}});
      EXPECT_EQ(read().status, 1);
      ASSERT_TRUE(dob::os::waitUntilHeld(folder / "run", 60000));
      server = lockHolder();
    }
  }
  const Outcome refused = read();
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("program urz\xC4\x85" "dzenia przerwanej operacji (rozpocz\xC4\x99tej przez proces " +
                             std::to_string(server) + ", registerserver, kt\xC3\xB3ry ju\xC5\xBC nie dzia\xC5\x82" "a) "
                             "jeszcze pracuje"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(refused.out.find("trwa na nim inna operacja"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("Wynik: b\xC5\x82\xC4\x85" "d (Urz\xC4\x85" "dzenie zaj\xC4\x99te)"), std::string::npos)
      << refused.out;
  EXPECT_EQ(register_.goodsSales("00102"), kSales.at("102"));  // the refused run touched nothing
  dob::os::releaseHeld(folder / "run");
  waitForTheDevice();
  const Outcome recovered = read();
  EXPECT_EQ(recovered.status, kExitOk) << recovered.out << recovered.err;
  expectEachSaleOnce(true, "after the orphan");
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  int status = 0;
  while (::waitpid(-1, &status, WNOHANG) > 0) {  // the orphans that have ended (the server, the device program)
  }
  if (row.toolKilledFirst) ::waitpid(server, &status, 0);
}

const OrphanRow kOrphanRows[] = {
    {"the driver killed", false},
    {"the tool then the driver killed, the driver not collected", true},
};

INSTANTIATE_TEST_SUITE_P(EachCrash, OrphanTable, ::testing::ValuesIn(kOrphanRows),
                         [](const ::testing::TestParamInfo<OrphanRow>& info) {
                           return testing::testName(info.param.name);
                         });

// One status per outcome of the register's clearing: the driver's word on the register's sales agrees with the device
// program's. A refused clearing hands nothing over ("E", the sales stay) and the driver adds no word; a clearing of the
// goods alone hands them over and says that the packaging stays ("W"); a clearing whose outcome cannot be learned
// hands the sales over with what to check ("W"). After a "W" the host that took the sales hears "Sprzedaż w kasie NIE
// została usunięta"; none says "Sprzedaż w kasie została usunięta". The next read, on a working line, hands over what
// stayed, each sale once.
struct ClearingRow {
  const char* name;
  int firstStatus;
  const char* firstSays;  // the device program's own final text
  bool goodsHanded;       // the first read handed the goods over
  bool notCleared;        // the driver says "Sprzedaż w kasie NIE została usunięta"
};

const ClearingRow kClearingRows[] = {
    {"the clearing refused", 1, "sprzeda\xC5\xBC pozostaje w kasie", false, false},
    {"the packaging's clearing refused", 0, "sprzeda\xC5\xBC opakowa\xC5\x84 pozostaje w kasie", true, true},
    {"the line cut as the clearing began", 0, "Nie mo\xC5\xBCna ustali\xC4\x87, czy liczniki sprzeda\xC5\xBCy", true,
     true},
};

void PrintTo(const ClearingRow& row, std::ostream* out) { *out << row.name; }

class NovitusClearingTable : public FaultRoadTest, public ::testing::WithParamInterface<ClearingRow> {
 protected:
  // The row's fault. The line is cut once the register sent the first record of the clearing (its ACK, the command's
  // ACK, its ENQ and the 99 bytes of the record after what it sent before), while the device program waits between
  // its results and the clearing: the computer's acknowledgement, and every question after it, are lost.
  Outcome firstRead(const ClearingRow& row) {
    const std::string name = row.name;
    if (name == "the clearing refused") register_.refuseNextCommand(23, "U", '2');
    if (name == "the packaging's clearing refused") register_.refuseNextCommand(23, "d", '2');
    if (name != "the line cut as the clearing began") return read();
    std::filesystem::create_directories(folder / "hold");
    EXPECT_TRUE(dob::os::makeHoldFolder(folder / "hold"));
    std::unique_ptr<BackgroundRun> run;
    {
      const ScopedEnvironment hold({{"DOB_HOLD_AT", "devbase:results-closed"},
                                    {"DOB_HOLD_FOLDER", (folder / "hold").string()}});
      run = std::make_unique<BackgroundRun>(DOBHOST_PROGRAM, readArguments(), folder.path(), "first");
    }
    EXPECT_TRUE(dob::os::waitUntilHeld(folder / "hold", 60000));
    simulator.cutLineAfterSent(simulator.sentBytes() + 3 + 99);
    dob::os::releaseHeld(folder / "hold");
    const Outcome outcome = run->finish();
    simulator.restoreLine();
    usePort("COM1", simulator.portName());
    return outcome;
  }
};

TEST_P(NovitusClearingTable, TheStatusOfTheReadIsTheRegistersOutcomeAlone) {
  const ClearingRow& row = GetParam();
  sell();
  register_.sellPackage("00001", dob::sim::novitus::PackageSales{150, 3, 0, 0});
  const Outcome first = firstRead(row);
  EXPECT_EQ(first.status, row.firstStatus) << first.out << first.err;
  EXPECT_NE(first.out.find(row.firstSays), std::string::npos) << first.out;
  EXPECT_EQ(first.out.find(kCleared), std::string::npos) << first.out;
  EXPECT_EQ(first.out.find("NIE zosta\xC5\x82" "a usuni\xC4\x99ta") != std::string::npos, row.notCleared) << first.out;
  EXPECT_EQ(!stored().empty(), row.goodsHanded) << first.out;
  waitForTheDevice();
  const Outcome second = read();
  EXPECT_EQ(second.status, kExitOk) << second.out << second.err;
  expectEachSaleOnce(true, "second run");
  EXPECT_EQ(register_.packageSales("00001"), dob::sim::novitus::PackageSales{});
}
INSTANTIATE_TEST_SUITE_P(EachOutcome, NovitusClearingTable, ::testing::ValuesIn(kClearingRows),
                         [](const ::testing::TestParamInfo<ClearingRow>& info) {
                           return testing::testName(info.param.name);
                         });

// Two hosts at once on one register: the second is refused before it touches anything, and says why.
TEST_F(FaultRoadTest, ASecondHostIsRefusedAtOnceWhileTheFirstWorks) {
  sell();
  ASSERT_TRUE(dob::os::makeHoldFolder(folder / "run"));
  std::unique_ptr<BackgroundRun> first;
  {
    const ScopedEnvironment hold({{"DOB_HOLD_AT", "driver:program-started"},
                                  {"DOB_HOLD_FOLDER", (folder / "run").string()}});
    first = std::make_unique<BackgroundRun>(
        DOBHOST_PROGRAM,
        std::vector<std::string>{"sales", "--device", "1", "--out", (folder / "sales").string(),
                                 "--store=" + (folder / "devices.ini").string()},
        folder.path(), "first");
  }
  ASSERT_TRUE(dob::os::waitUntilHeld(folder / "run", 60000));
  const std::string dataFile = readText(folder / "data" / "1" / "ster_uni.xml");
  for (const char* command : {"sales", "send", "test"}) {
    SCOPED_TRACE(command);
    const std::string name = command;
    const Outcome second = name == "send"    ? send()
                           : name == "sales" ? operation(command, {"--out", (folder / "other").string()})
                                             : operation(command);
    EXPECT_EQ(second.status, 1) << second.out << second.err;
    EXPECT_NE(second.out.find("Urz\xC4\x85" "dzenie jest zaj\xC4\x99te: trwa na nim inna operacja"), std::string::npos)
        << second.out;
    EXPECT_EQ(readText(folder / "data" / "1" / "ster_uni.xml"), dataFile);  // the first run's, untouched
  }
  dob::os::releaseHeld(folder / "run");
  const Outcome done = first->finish();
  EXPECT_EQ(done.status, kExitOk) << done.out << done.err;
  expectEachSaleOnce(true, "first host");
  EXPECT_FALSE(std::filesystem::exists(folder / "other" / "dokumenty.csv"));
}

// A read-only data folder: a new operation fails with the reason before anything runs, never reporting the
// results an earlier run left there.
TEST_F(FaultRoadTest, AReadOnlyDataFolderFailsWithItsReasonNotWithEarlierResults) {
  MountedFolder data(folder / "data" / "1");
  if (!data.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
  ASSERT_EQ(send().status, kExitOk);  // its results stay in the folder
  sell();
  ASSERT_TRUE(data.readOnly(true));
  const Outcome again = send();
  EXPECT_EQ(again.status, 1) << again.out;
  EXPECT_EQ(again.out.find("powodzenia 2"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("folder jest tylko do odczytu"), std::string::npos) << again.out;
  const Outcome refusedRead = read();
  EXPECT_EQ(refusedRead.status, 1) << refusedRead.out;
  EXPECT_NE(refusedRead.out.find("folder jest tylko do odczytu"), std::string::npos) << refusedRead.out;
  expectEachSaleOnce(false, "read-only data folder");  // the register keeps its sales
  ASSERT_TRUE(data.readOnly(false));
  EXPECT_EQ(read().status, kExitOk);
  expectEachSaleOnce(true, "writable again");
}

// A full data folder: the data file cannot be written; the user is told so, and the register keeps its sales.
TEST_F(FaultRoadTest, AFullDataFolderSaysSoAndTheRegisterKeepsItsSales) {
  MountedFolder data(folder / "data" / "1");
  if (!data.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
  ASSERT_EQ(send().status, kExitOk);
  sell();
  ASSERT_TRUE(data.fill());
  const Outcome refusedRead = read();
  EXPECT_EQ(refusedRead.status, 1) << refusedRead.out;
  EXPECT_NE(refusedRead.out.find("brak miejsca na dysku"), std::string::npos) << refusedRead.out;
  expectEachSaleOnce(false, "full data folder");
  data.empty();
  EXPECT_EQ(read().status, kExitOk);
  expectEachSaleOnce(true, "space again");
}

// A data folder with room for the data file and hardly more: the device program cannot write its report, and the
// user is told that the disk is full (beside the format error of the empty report, as its final word); the register
// keeps its sales.
TEST_F(FaultRoadTest, ADataFolderThatFillsDuringTheReadSaysTheDiskIsFull) {
  MountedFolder data(folder / "data" / "1");
  if (!data.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
  ASSERT_EQ(send().status, kExitOk);
  sell();
  ASSERT_TRUE(data.fillLeaving(4096));
  const Outcome refusedRead = read();
  EXPECT_EQ(refusedRead.status, 1) << refusedRead.out;
  const size_t ending = refusedRead.out.find("Wynik:");
  ASSERT_NE(ending, std::string::npos) << refusedRead.out;
  EXPECT_NE(refusedRead.out.find("brak miejsca na dysku", ending), std::string::npos) << refusedRead.out;
  // The reason goes under a code of its own, not under the report file's "Błąd w pliku".
  EXPECT_NE(refusedRead.out.find("0x80000092] W katalogu danych"), std::string::npos) << refusedRead.out;
  expectEachSaleOnce(false, "full data folder");
  data.empty();
  EXPECT_EQ(read().status, kExitOk);
  expectEachSaleOnce(true, "space again");
}

// A sales folder that is full or read-only: the register's sales stay with the driver (its kept copy), nothing is
// stored half, and the next read once the folder can be written stores them once.
TEST_F(FaultRoadTest, ASalesFolderThatCannotBeWrittenLosesNothing) {
  MountedFolder salesFolder(folder / "sales");
  if (!salesFolder.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "full" : "read-only");
    sell();
    ASSERT_TRUE(full ? salesFolder.fill() : salesFolder.readOnly(true));
    const Outcome refusedRead = read();
    EXPECT_EQ(refusedRead.status, kExitFiles) << refusedRead.out << refusedRead.err;
    EXPECT_NE(refusedRead.err.find("the received sales could not be stored"), std::string::npos) << refusedRead.err;
    EXPECT_NE(refusedRead.out.find(kKeptForNextRead), std::string::npos) << refusedRead.out;
    // The lines of the document the host could not store are not counted as stored.
    EXPECT_NE(refusedRead.out.find("powodzenia 0, niepowodzenia 2"), std::string::npos) << refusedRead.out;
    EXPECT_EQ(stored().size(), full ? 0u : 2u);  // the read-only pass finds the full pass's sales stored
    if (full) salesFolder.empty(); else ASSERT_TRUE(salesFolder.readOnly(false));
    const Outcome again = read();
    EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
    EXPECT_EQ(storedDocuments(), full ? 1 : 2);
  }
  const auto host = stored();
  for (const auto& [plu, counters] : kSales) {
    EXPECT_EQ(host.at(plu).value, 2 * counters.value) << plu;  // two reads of the same sales, each once
    EXPECT_EQ(register_.goodsSales("00" + plu), GoodsSales{}) << plu;
  }
}

// A read whose sales the sales folder refused leaves them with the driver in the device's data folder, and the tool
// says that folder must be kept and moved only whole. Moved, the folder is refused with what it holds, and a new
// one is not made in its place; given its new place, the device hands the sales over, each once.
TEST_F(FaultRoadTest, SalesKeptInAMovedDataFolderAreHandedOverOnceTheDeviceIsGivenItsPlace) {
  MountedFolder salesFolder(folder / "sales");
  if (!salesFolder.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
  sell();
  ASSERT_TRUE(salesFolder.fill());
  const Outcome refused = read();
  EXPECT_EQ(refused.status, kExitFiles) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("The data folder holds sales and journals not yet handed over: keep it, and should it "
                             "move, move it whole"),
            std::string::npos)
      << refused.err;
  salesFolder.empty();
  waitForTheDevice();
  std::filesystem::rename(folder / "data", folder / "przeniesione");
  const Outcome missing = read();
  const std::string said = missing.out + missing.err;
  EXPECT_NE(missing.status, kExitOk) << said;
  EXPECT_NE(said.find("Katalog danych \"" + (folder / "data").string() + "\" nie istnieje"), std::string::npos) << said;
  EXPECT_NE(said.find("przenosi si\xC4\x99 go tylko w ca\xC5\x82o\xC5\x9B" "ci"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(folder / "data"));
  EXPECT_TRUE(stored().empty());
  ASSERT_EQ(dobhost({"configure", "--device", "1", "--data", (folder / "przeniesione").string()}).status, kExitOk);
  const Outcome again = read();
  EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
  expectEachSaleOnce(true, "the device given its new place");
  EXPECT_EQ(storedDocuments(), 1);
}

}  // namespace
}  // namespace dob::host
