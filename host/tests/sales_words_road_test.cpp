// What a sales read says, end to end: dobhost, the cash-register driver server and the device program against a
// simulated Sharp ER-A227P (with its packaging) or Elcom Euro on a pseudo-terminal. A clean read ends with the
// register's own outcome and the driver's word that the register's sales were deleted; a read in which the register
// kept sales (its clearing refused or broken off) says that they were not; a kept copy handed over after a death
// carries the warnings of its read, said as that read's with its time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef DOB_POWERCUT_TESTS
#include "host/tests/powercut/powercut.h"
#endif
#include "host/tests/salesroad.h"
#include "platform/os/clock.h"
#include "platform/os/process.h"
#include "simulators/common/simulator.h"
#include "simulators/elcom/euro.h"
#include "simulators/sharp/era227p.h"

namespace dob::host {
namespace {

using testing::BackgroundRun;
using testing::Outcome;
using testing::ScopedEnvironment;

// dobhost's output is UTF-8.
const char* const kCleared = "Sprzeda\xC5\xBC w kasie zosta\xC5\x82" "a usuni\xC4\x99ta";
const char* const kNotCleared = "Sprzeda\xC5\xBC w kasie NIE zosta\xC5\x82" "a usuni\xC4\x99ta";
const char* const kClearingWindow = "Kasa zeruje liczniki sprzeda\xC5\xBCy, nie podaj\xC4\x85" "c, co wyzerowa\xC5\x82" "a";
const char* const kCompareWithTheReport =
    "sprawd\xC5\xBA paragony z tych minut na kopii paragon\xC3\xB3w kasy i wprowad\xC5\xBA brakuj\xC4\x85" "ce";
const char* const kLedgerMissing = "Brak pliku obroty_przekazane.txt";
const char* const kMayRepeat = "mo\xC5\xBC" "e powtarza\xC4\x87 sprzeda\xC5\xBC przekazan\xC4\x85";
const char* const kFromCopy = "Sprzeda\xC5\xBC odbierana z pliku";
const char* const kDriverDied = "proces sterownika zako\xC5\x84" "czy\xC5\x82 si\xC4\x99 w trakcie operacji";
const char* const kCountersCleared = "Liczniki sprzeda\xC5\xBCy w kasie zosta\xC5\x82y wyzerowane";
const char* const kPackagingReport = "Kasa ER-A227P nie pozwala na zerowanie obrot\xC3\xB3w opakowa\xC5\x84";

bool says(const Outcome& outcome, const std::string& text) { return outcome.out.find(text) != std::string::npos; }

// How many times the output says `text`.
size_t timesSaid(const Outcome& outcome, const std::string& text) {
  size_t count = 0;
  for (size_t at = outcome.out.find(text); at != std::string::npos; at = outcome.out.find(text, at + 1)) ++count;
  return count;
}

// Device 1 is a simulated register of `Device` on the pseudo-terminal COM1 stands for.
template <class Device>
class RegisterRoad : public testing::SalesRoad {
 protected:
  void startRegister(const std::string& model, std::unique_ptr<Device> device) {
    owned_ = std::move(device);
    simulator_ = std::make_unique<dob::sim::Simulator>(*owned_);
    simulator_->start();
    usePort("COM1", simulator_->portName());
    configure(model, {"--vat-map", "1:1,2:2,3:3", "--group-map", "1:1:0", "--price-map", "1:1"});
  }
  void TearDown() override {
    if (simulator_) simulator_->stop();
  }
  Device& device() { return *owned_; }
  // A read whose run dies, then the next (below).
  void expectTheWordsOfAReadThatDiedGoWithTheNext(const std::function<void()>& sellInTheMoment);
  // A read whose driver is killed as its device program starts (the program goes on to its end, unheard).
  void readWhoseDriverDies() {
    const ScopedEnvironment kill({{"DOB_KILL_AT", "driver:program-started"}});
    const Outcome died = read();
    EXPECT_TRUE(says(died, kDriverDied)) << died.out << died.err;
    waitForTheDevice();
  }
  // Reads whose runs die one after another before the host heard the first one's words (below).
  void expectTheWordsOfAReadGoWithTheRunAfterASecondDeath(const std::function<void()>& sellInTheMoment);
  // A read whose device program is killed right after the register's clear (below).
  void expectTheMomentOfAProgramKilledAtTheClearNamedByItsRun(const std::function<void()>& sellInTheMoment);
#ifdef DOB_POWERCUT_TESTS
  // A read whose whole road ends right after the register's clear, killed or by a power cut (below).
  void expectTheMomentOfARoadEndedAtTheClearNamed(const std::function<void()>& sellInTheMoment);
  void readEndedAtTheClear(bool powerCut);
#endif

 private:
  std::unique_ptr<Device> owned_;
  std::unique_ptr<dob::sim::Simulator> simulator_;
};

class SharpRoad : public RegisterRoad<dob::sim::sharp::EraA227p> {
 protected:
  void SetUp() override {
    RegisterRoad::SetUp();
    startRegister("Sharp ER-A227P|Dobmar", std::make_unique<dob::sim::sharp::EraA227p>());
  }
  void withPackaging() {
    const Outcome set = dobhost({"plugin-config", "--device", "1", "--set", "1009=1"});
    ASSERT_EQ(set.status, kExitOk) << set.out << set.err;
  }
  void sellGoods() { device().sell(dob::sim::sharp::pluCode(2), {798, 2000}); }
  void sellPackaging() { device().sellPackaging(5, {150, 3, 0, 0}); }
  // A read whose clearing breaks off: the register takes 'P' and goes deaf before it clears or answers, and hears
  // again while the device program still waits for the answer, so that the goods counters asked again show the goods
  // still there.
  Outcome readWithTheClearingBrokenOff() {
    const auto clears = [this] {
      const std::string commands = device().commands();
      return std::count(commands.begin(), commands.end(), 'P');
    };
    const auto before = clears();
    device().goDeafAt('P', false);
    BackgroundRun run(DOBHOST_PROGRAM, readArguments(), folder.path(), "brokenoff");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (clears() == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(clears(), before) << "no clearing came";
    device().hearAgain();
    return run.finish();
  }
};

class ElcomRoad : public RegisterRoad<dob::sim::elcom::EuroRegister> {
 protected:
  void SetUp() override {
    RegisterRoad::SetUp();
    startRegister("Elcom Euro 500 T10|Dobmar", std::make_unique<dob::sim::elcom::EuroRegister>(2, 1));
  }
};

// A clean read, nothing rung up while it runs: the register's own outcome ("OK", or "I" where the packaging waits
// for the register's report), "Sprzedaż w kasie została usunięta", the moment before the clear named once (a read
// that clears a Sharp or an Elcom cannot see a sale rung up in it), and no word of a ledger in a data folder that
// never had one.
struct CleanRow {
  const char* name;
  bool packaging;
  const char* ending;
};

const CleanRow kCleanRows[] = {
    {"goods", false, "Wynik: OK"},
    {"goods and packaging", true, "Wynik: informacja"},
};

void expectClean(const Outcome& read, const CleanRow& row) {
  EXPECT_EQ(read.status, kExitOk) << read.out << read.err;
  EXPECT_EQ(timesSaid(read, kCleared), 1u) << row.name << "\n" << read.out;
  EXPECT_TRUE(says(read, row.ending)) << row.name << "\n" << read.out;
  EXPECT_EQ(timesSaid(read, kClearingWindow), 1u) << row.name << "\n" << read.out;
  EXPECT_TRUE(says(read, kCompareWithTheReport)) << row.name << "\n" << read.out;
  EXPECT_FALSE(says(read, kLedgerMissing)) << row.name << "\n" << read.out;
  EXPECT_FALSE(says(read, kNotCleared)) << row.name << "\n" << read.out;
}

TEST_F(SharpRoad, ACleanReadEndsWithTheRegistersOutcomeAndSaysTheSalesWereDeleted) {
  for (const CleanRow& row : kCleanRows) {
    SCOPED_TRACE(row.name);
    if (row.packaging) {
      withPackaging();
      sellPackaging();
    }
    sellGoods();
    expectClean(read(), row);
  }
}

TEST_F(ElcomRoad, ACleanReadEndsWithTheRegistersOutcomeAndSaysTheSalesWereDeleted) {
  for (const CleanRow& row : kCleanRows) {
    SCOPED_TRACE(row.name);
    if (row.packaging) device().sellPackaging(1, {150, 3000});
    device().sell(2, {798, 2000});
    expectClean(read(), row);
  }
}

// A sale rung up at the register between the last read of its goods counters and the clear is cleared with the rest,
// and nothing the register sends tells of it: the read ends as a clean read does (exit 0, "Wynik: OK", the sales
// deleted), hands over what it read, and names the moment once, saying to compare with the register's report. The
// next read finds nothing of that sale.
void expectTheBlindMomentNamed(const Outcome& read, const testing::SalesByCode& added) {
  EXPECT_EQ(read.status, kExitOk) << read.out << read.err;
  EXPECT_TRUE(says(read, "Wynik: OK")) << read.out;
  EXPECT_EQ(timesSaid(read, kCleared), 1u) << read.out;
  EXPECT_EQ(timesSaid(read, kClearingWindow), 1u) << read.out;
  EXPECT_TRUE(says(read, kCompareWithTheReport)) << read.out;
  EXPECT_EQ(added.count("4"), 0u);
  EXPECT_EQ(added.at("2"), (testing::Sold{798, 2000}));
}

TEST_F(SharpRoad, ASaleRungBetweenTheLastCheckAndTheClearIsNamedAndTheReadEndsAsAClean) {
  sellGoods();
  device().sellAtCommand('P', 1, dob::sim::sharp::pluCode(4), {199, 1000});  // taken before 'P' is acted on
  const testing::SalesByCode before = stored();
  const Outcome taken = read();
  expectTheBlindMomentNamed(taken, testing::added(stored(), before));
  EXPECT_EQ(device().goodsSales(dob::sim::sharp::pluCode(4)), dob::sim::sharp::GoodsSales{});
}

TEST_F(ElcomRoad, ASaleRungBetweenTheLastCheckAndTheClearIsNamedAndTheReadEndsAsAClean) {
  device().sell(2, {798, 2000});
  device().sellAtCommand(12, 1, 4, {199, 1000});  // taken before the clear's command frame is answered
  const testing::SalesByCode before = stored();
  const Outcome taken = read();
  expectTheBlindMomentNamed(taken, testing::added(stored(), before));
  EXPECT_EQ(device().sales(4), dob::sim::elcom::Sales{});
}

// The register keeps its goods sales - it refuses to clear its goods counters, or the clearing breaks off (its answer
// never comes, and the counters asked again still hold the goods): the packaging it hands over goes to the host, the
// goods stay in the register, and the host hears that the register's sales were not deleted. The next read hands the
// goods over once.
TEST_F(SharpRoad, WhereTheRegisterKeepsSalesTheHostHearsTheyWereNotDeleted) {
  withPackaging();
  struct Row {
    const char* name;
    bool brokenOff;
  };
  for (const Row& row : {Row{"the clearing refused", false}, Row{"the clearing broken off", true}}) {
    SCOPED_TRACE(row.name);
    sellGoods();
    sellPackaging();
    const testing::SalesByCode before = stored();
    Outcome kept;
    if (row.brokenOff) {
      kept = readWithTheClearingBrokenOff();
    } else {
      device().refuseNextCommand('P');
      kept = read();
    }
    EXPECT_TRUE(says(kept, kNotCleared)) << kept.out;
    EXPECT_FALSE(says(kept, kCleared)) << kept.out;
    EXPECT_TRUE(says(kept, "Wynik: ostrze\xC5\xBC" "enie")) << kept.out;
    EXPECT_EQ(device().goodsSales(dob::sim::sharp::pluCode(2)), (dob::sim::sharp::GoodsSales{798, 2000}));
    EXPECT_EQ(testing::added(stored(), before).count("2"), 0u);

    const testing::SalesByCode beforeAgain = stored();
    const Outcome again = read();
    EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
    EXPECT_TRUE(says(again, kCleared)) << again.out;
    EXPECT_EQ(testing::added(stored(), beforeAgain).at("2"), (testing::Sold{798, 2000}));
    device().packagingZReport();
  }
}

// The time "YYYY-MM-DD hh:mm:ss" of the read whose words `out` carries as "Odczyt z <time>: " before the counters'
// cleared; empty when it carries none.
std::string carriedReadTime(const std::string& out) {
  const std::string before = "Odczyt z ";
  const std::string after = std::string(": ") + kCountersCleared;
  for (size_t at = out.find(before); at != std::string::npos; at = out.find(before, at + 1)) {
    const size_t time = at + before.size();
    const std::string shape = "0000-00-00 00:00:00";
    if (out.size() < time + shape.size() || out.compare(time + shape.size(), after.size(), after) != 0) continue;
    bool fits = true;
    for (size_t i = 0; i < shape.size(); ++i) {
      const char c = out[time + i];
      fits = fits && (shape[i] == '0' ? c >= '0' && c <= '9' : c == shape[i]);
    }
    if (fits) return out.substr(time, shape.size());
  }
  return {};
}

// A moment of the wall clock as the local time shows it to the second, moved back (`direction` -1) or on (+1) by the
// resolution of the coarse clock that may stamp a file's modification time: a file written between an earlier and a
// later such moment bears a time, to the second, between their texts, whichever of the kernel's clocks stamped it.
std::string wallClockBound(int direction) {
  timespec now{};
  timespec resolution{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) resolution = timespec{1, 0};
  const long long nanoseconds = 1000000000LL;
  long long at = static_cast<long long>(now.tv_sec) * nanoseconds + now.tv_nsec +
                 direction * (static_cast<long long>(resolution.tv_sec) * nanoseconds + resolution.tv_nsec);
  const long long seconds = at >= 0 ? at / nanoseconds : -((-at + nanoseconds - 1) / nanoseconds);
  return dob::os::localTimeText(static_cast<std::time_t>(seconds));
}

// A kept copy handed over after a death says what its read said of the register - its counters cleared, the
// packaging report it asks for - as that read's, with the time of that read (within the run that died): the
// register has taken sales since, which wait in it for the next read.
TEST_F(SharpRoad, AKeptCopySaysItsReadsWordsAsThatReadsWithItsTime) {
  withPackaging();
  for (const char* step : {"driver:program-ended", "driver:sales-kept"}) {
    SCOPED_TRACE(step);
    sellGoods();
    sellPackaging();
    const std::string startedAt = wallClockBound(-1);
    Outcome killed;
    {
      const ScopedEnvironment kill({{"DOB_KILL_AT", step}});
      killed = read();
    }
    const std::string endedAt = wallClockBound(+1);
    EXPECT_TRUE(says(killed, kDriverDied)) << killed.out << killed.err;
    waitForTheDevice();
    device().sell(dob::sim::sharp::pluCode(3), {250, 1000});  // rung up after the read

    const testing::SalesByCode beforeDelivered = stored();
    const Outcome delivered = read();
    EXPECT_EQ(delivered.status, kExitOk) << delivered.out << delivered.err;
    EXPECT_TRUE(says(delivered, kFromCopy)) << delivered.out;
    const std::string readTime = carriedReadTime(delivered.out);
    ASSERT_FALSE(readTime.empty()) << delivered.out;
    EXPECT_LE(startedAt, readTime) << delivered.out;
    EXPECT_GE(endedAt, readTime) << delivered.out;
    // Each of the read's words is said once, as that read's.
    const std::string ofThatRead = "Odczyt z " + readTime + ": ";
    EXPECT_EQ(timesSaid(delivered, kCountersCleared), timesSaid(delivered, ofThatRead + kCountersCleared))
        << delivered.out;
    EXPECT_EQ(timesSaid(delivered, kPackagingReport), 1u) << delivered.out;
    EXPECT_EQ(timesSaid(delivered, ofThatRead + kPackagingReport), 1u) << delivered.out;
    EXPECT_EQ(device().goodsSales(dob::sim::sharp::pluCode(3)), (dob::sim::sharp::GoodsSales{250, 1000}));
    EXPECT_EQ(testing::added(stored(), beforeDelivered).count("3"), 0u);

    ASSERT_EQ(read().status, kExitOk);
    EXPECT_EQ(device().goodsSales(dob::sim::sharp::pluCode(3)), dob::sim::sharp::GoodsSales{});
    device().packagingZReport();
  }
}

// A read that hands nothing over still clears the register, and its clearing cannot see a sale rung up in its last
// moment. When the run dies before the host heard that read's words - the driver killed while the device program
// runs, or dobhost killed then (the driver goes on unheard) - the next run says them as that read's, with its time,
// beside its own; a read whose words the host heard says nothing of them again.
enum class Death { none, driver, host };

struct DeathRow {
  const char* name;
  Death death;
};

const DeathRow kDeathRows[] = {
    {"nobody dies", Death::none},
    {"the driver killed while the device program runs", Death::driver},
    {"dobhost killed while the device program runs", Death::host},
};

// dobhost, killed while its driver's device program runs: the driver holds at the step after it started the program,
// dobhost is killed and has ended, the driver holds again once it has seen that and told its operation to abort,
// then it goes on unheard (an abort that stood when the program started lets it run to its end in its own session).
Outcome readWithTheHostKilled(const std::string& program, const std::vector<std::string>& arguments,
                              const std::filesystem::path& folder) {
  const std::filesystem::path hold = folder / "hold";
  std::filesystem::create_directories(hold);
  EXPECT_TRUE(dob::os::makeHoldFolder(hold));
  std::unique_ptr<BackgroundRun> run;
  {
    const ScopedEnvironment held({{"DOB_HOLD_AT", "driver:program-started,driver:operation-abandoned"},
                                  {"DOB_HOLD_FOLDER", hold.string()}});
    run = std::make_unique<BackgroundRun>(program, arguments, folder, "hostkilled");
  }
  const bool started = dob::os::waitUntilHeld(hold, 120000);
  EXPECT_TRUE(started) << "the device program was not started";
  if (started) run->signal(SIGKILL);
  const Outcome killed = run->finish();
  EXPECT_TRUE(started && dob::os::waitUntilHeld(hold, 120000)) << "the driver did not see dobhost end";
  dob::os::releaseHeld(hold);
  return killed;
}

template <class Device>
void RegisterRoad<Device>::expectTheWordsOfAReadThatDiedGoWithTheNext(const std::function<void()>& sellInTheMoment) {
  for (const DeathRow& row : kDeathRows) {
    SCOPED_TRACE(row.name);
    sellInTheMoment();
    const std::string startedAt = wallClockBound(-1);
    Outcome first;
    if (row.death == Death::driver) {
      const ScopedEnvironment kill({{"DOB_KILL_AT", "driver:program-started"}});
      first = read();
      EXPECT_TRUE(says(first, kDriverDied)) << first.out << first.err;
    } else if (row.death == Death::host) {
      first = readWithTheHostKilled(DOBHOST_PROGRAM, readArguments(), folder.path());
    } else {
      first = read();
      EXPECT_EQ(timesSaid(first, kClearingWindow), 1u) << first.out;
    }
    waitForTheDevice();
    const std::string endedAt = wallClockBound(+1);
    const Outcome next = read();
    EXPECT_EQ(next.status, kExitOk) << next.out << next.err;
    if (row.death == Death::none) {
      EXPECT_EQ(timesSaid(next, kClearingWindow), 1u) << next.out;
      EXPECT_FALSE(says(next, "Odczyt z ")) << next.out;
      continue;
    }
    // Its own moment, and the moment of the read that died, said as that read's.
    EXPECT_EQ(timesSaid(next, kClearingWindow), 2u) << next.out;
    const size_t carried = next.out.find(std::string(": ") + kClearingWindow);
    const size_t from = next.out.rfind("Odczyt z ", carried);
    ASSERT_TRUE(carried != std::string::npos && from != std::string::npos) << next.out;
    const std::string readTime = next.out.substr(from + 9, carried - from - 9);
    EXPECT_LE(startedAt, readTime) << next.out;
    EXPECT_GE(endedAt, readTime) << next.out;
    EXPECT_EQ(timesSaid(next, kCompareWithTheReport), 2u) << next.out;
    // Said once: the read after says only its own.
    const Outcome after = read();
    EXPECT_EQ(timesSaid(after, kClearingWindow), 1u) << after.out;
  }
}

TEST_F(SharpRoad, TheClearingMomentOfAReadThatHandedNothingOverAndDiedGoesWithTheNextRun) {
  expectTheWordsOfAReadThatDiedGoWithTheNext([this] {
    device().sellAtCommand('P', 1, dob::sim::sharp::pluCode(4), {199, 1000});
  });
}

TEST_F(ElcomRoad, TheClearingMomentOfAReadThatHandedNothingOverAndDiedGoesWithTheNextRun) {
  expectTheWordsOfAReadThatDiedGoWithTheNext([this] { device().sellAtCommand(12, 1, 4, {199, 1000}); });
}

// A read whose device program ends before its report says nothing of the moment its clearing could not see: the
// program wrote, before the clearing went out, what is to be said of it, and that is said, after the time of that
// read, by the first run that finds the read without its report (the read's own driver when it lives on), and by
// every run after until a sales read's host has heard it. The moment runs from the start of the read on, and what
// the register kept goes over with the next read, so a receipt from that hour on whose sale no read hands over is the
// one to enter by hand.
const char* const kBrokenOffMoment =
    "a odczyt zosta\xC5\x82 przerwany, gdy mog\xC5\x82" "a je zerowa\xC4\x87: sprzeda\xC5\xBC zarejestrowana w kasie od ";
const char* const kCheckFromThatHour =
    "sprawd\xC5\xBA paragony od tej godziny na kopii paragon\xC3\xB3w kasy i wprowad\xC5\xBA te, kt\xC3\xB3rych "
    "nie przeka\xC5\xBC" "e nast\xC4\x99pny odbi\xC3\xB3r sprzeda\xC5\xBCy";
const char* const kProgramKilled = "Program urz\xC4\x85" "dzenia zosta\xC5\x82 przerwany (sygna\xC5\x82 9)";

// The broken-off read's words, said once in `outcome` after the time of that read, the moment's start a time of
// day; and no word of them left in the data folder once the host heard them (checked by the caller).
void expectTheBrokenOffMomentSaid(const Outcome& outcome) {
  EXPECT_EQ(timesSaid(outcome, kBrokenOffMoment), 1u) << outcome.out;
  EXPECT_EQ(timesSaid(outcome, kCheckFromThatHour), 1u) << outcome.out;
  const size_t at = outcome.out.find(kBrokenOffMoment);
  const size_t window = outcome.out.rfind(kClearingWindow, at);
  const size_t carried = outcome.out.rfind("Odczyt z ", window);
  ASSERT_TRUE(at != std::string::npos && window != std::string::npos && carried != std::string::npos)
      << outcome.out;
  EXPECT_EQ(window, carried + 9 + 19 + 2) << "not after the time of a read\n" << outcome.out;
  EXPECT_EQ(outcome.out.compare(carried + 9 + 19, 2, ": "), 0) << outcome.out;
  const std::string start = outcome.out.substr(at + std::string(kBrokenOffMoment).size(), 12);
  EXPECT_TRUE(start.size() == 12 && start[2] == ':' && start[5] == ':' && start[8] == '.') << outcome.out;
}

template <class Device>
void RegisterRoad<Device>::expectTheMomentOfAProgramKilledAtTheClearNamedByItsRun(
    const std::function<void()>& sellInTheMoment) {
  sellInTheMoment();
  Outcome killed;
  {
    const ScopedEnvironment kill({{"DOB_KILL_AT", "plugin:sales-cleared"}});
    killed = read();
  }
  EXPECT_TRUE(says(killed, kProgramKilled)) << killed.out << killed.err;
  expectTheBrokenOffMomentSaid(killed);
  waitForTheDevice();
  // Heard: the next read says its own moment alone, and nothing of it waits in the data folder.
  const Outcome next = read();
  EXPECT_EQ(next.status, kExitOk) << next.out << next.err;
  EXPECT_EQ(timesSaid(next, kClearingWindow), 1u) << next.out;
  EXPECT_FALSE(says(next, kBrokenOffMoment)) << next.out;
  EXPECT_FALSE(std::filesystem::exists(dataFolder() / "zerowanie_chwila.txt"));
  EXPECT_FALSE(std::filesystem::exists(dataFolder() / "slowa_odczytu.txt"));
}

TEST_F(SharpRoad, TheMomentOfAReadWhoseDeviceProgramIsKilledRightAfterTheClearIsNamed) {
  expectTheMomentOfAProgramKilledAtTheClearNamedByItsRun([this] {
    device().sellAtCommand('P', 1, dob::sim::sharp::pluCode(4), {199, 1000});
  });
  // The sale rung in the moment was cleared: only the words tell of it.
  EXPECT_EQ(device().goodsSales(dob::sim::sharp::pluCode(4)), dob::sim::sharp::GoodsSales{});
  EXPECT_EQ(stored().count("4"), 0u);
}

TEST_F(ElcomRoad, TheMomentOfAReadWhoseDeviceProgramIsKilledRightAfterTheClearIsNamed) {
  expectTheMomentOfAProgramKilledAtTheClearNamedByItsRun([this] { device().sellAtCommand(12, 1, 4, {199, 1000}); });
  EXPECT_EQ(device().sales(4), dob::sim::elcom::Sales{});
  EXPECT_EQ(stored().count("4"), 0u);
}

// A read's words wait for the host across deaths: the first read's run dies after its device program said them in
// its report (the driver killed while the program runs), and the next run dies too before the host heard anything
// (its driver killed as its device program starts, which goes on with a read of its own). The run after says both
// reads' moments as theirs beside its own, and the read after it only its own.
template <class Device>
void RegisterRoad<Device>::expectTheWordsOfAReadGoWithTheRunAfterASecondDeath(
    const std::function<void()>& sellInTheMoment) {
  sellInTheMoment();
  readWhoseDriverDies();
  readWhoseDriverDies();
  const Outcome next = read();
  EXPECT_EQ(next.status, kExitOk) << next.out << next.err;
  EXPECT_EQ(timesSaid(next, kClearingWindow), 3u) << next.out;
  EXPECT_EQ(timesSaid(next, std::string(": ") + kClearingWindow), 2u) << next.out;
  const Outcome after = read();
  EXPECT_EQ(timesSaid(after, kClearingWindow), 1u) << after.out;
  EXPECT_FALSE(std::filesystem::exists(dataFolder() / "slowa_odczytu.txt"));
}

TEST_F(SharpRoad, TheClearingMomentsOfReadsWhoseRunsDiedOneAfterAnotherGoWithTheRunAfter) {
  expectTheWordsOfAReadGoWithTheRunAfterASecondDeath([this] {
    device().sellAtCommand('P', 1, dob::sim::sharp::pluCode(4), {199, 1000});
  });
}

TEST_F(ElcomRoad, TheClearingMomentsOfReadsWhoseRunsDiedOneAfterAnotherGoWithTheRunAfter) {
  expectTheWordsOfAReadGoWithTheRunAfterASecondDeath([this] { device().sellAtCommand(12, 1, 4, {199, 1000}); });
}

#ifdef DOB_POWERCUT_TESTS
// Every process of the road killed at once right after the register's clear (the step after its answer), and with
// `powerCut` the files made what a disk holds after a power cut there (host/tests/powercut).
template <class Device>
void RegisterRoad<Device>::readEndedAtTheClear(bool powerCut) {
  dob::powercut::PowerCut power({folder.path()});
  power.begin();
  const dob::powercut::CutAt cut{"", 0, "plugin:sales-cleared"};
  {
    const auto cutting = power.environment(&cut);
    read();
  }
  ASSERT_TRUE(power.cut()) << "the read did not come to the clear";
  waitForTheDevice();
  EXPECT_TRUE(simulator_->waitUntilReceived(std::chrono::milliseconds(10000)));
  if (!powerCut) return;
  std::string error;
  ASSERT_TRUE(power.rebuild(dob::powercut::keptOfATestFolder(), error)) << error;
}

// The whole road ends right after the clear - killed, or by a power cut - so that no report and no process tells of
// the moment: the next run names it, also where that run dies too before the host heard it (its driver killed as its
// device program starts): then the run after it does. Said once the host heard it, never again.
struct EndRow {
  const char* name;
  bool powerCut;
  bool secondDeath;
};

const EndRow kEndRows[] = {
    {"the road killed", false, false},
    {"the power cut", true, false},
    {"the road killed, then the next run's driver", false, true},
    {"the power cut, then the next run's driver killed", true, true},
};

template <class Device>
void RegisterRoad<Device>::expectTheMomentOfARoadEndedAtTheClearNamed(const std::function<void()>& sellInTheMoment) {
  for (const EndRow& row : kEndRows) {
    SCOPED_TRACE(row.name);
    sellInTheMoment();
    readEndedAtTheClear(row.powerCut);
    if (HasFatalFailure()) return;
    if (row.secondDeath) readWhoseDriverDies();
    const Outcome next = read();
    EXPECT_EQ(next.status, kExitOk) << next.out << next.err;
    expectTheBrokenOffMomentSaid(next);
    const Outcome after = read();
    EXPECT_FALSE(says(after, kBrokenOffMoment)) << after.out;
    EXPECT_EQ(timesSaid(after, kClearingWindow), 1u) << after.out;
    EXPECT_FALSE(std::filesystem::exists(dataFolder() / "zerowanie_chwila.txt"));
    EXPECT_FALSE(std::filesystem::exists(dataFolder() / "slowa_odczytu.txt"));
  }
}

TEST_F(SharpRoad, TheMomentOfAReadWhoseRoadEndsRightAfterTheClearIsNamedByTheNextRun) {
  expectTheMomentOfARoadEndedAtTheClearNamed([this] {
    device().sellAtCommand('P', 1, dob::sim::sharp::pluCode(4), {199, 1000});
  });
  EXPECT_EQ(stored().count("4"), 0u);
}

TEST_F(ElcomRoad, TheMomentOfAReadWhoseRoadEndsRightAfterTheClearIsNamedByTheNextRun) {
  expectTheMomentOfARoadEndedAtTheClearNamed([this] { device().sellAtCommand(12, 1, 4, {199, 1000}); });
  EXPECT_EQ(stored().count("4"), 0u);
}
#endif

// Reads, deaths and packaging reports of a Sharp with packaging: the packaging counters go over whole at every read
// until the register's report clears them, and every read that hands them over again names what may repeat - also
// when the driver died after the device program read them, and the next read hands over the copy it kept.
TEST_F(SharpRoad, RepeatedPackagingIsNamedWhenTheKeptCopyIsHandedOverAfterADeath) {
  withPackaging();
  sellPackaging();
  ASSERT_EQ(read().status, kExitOk);
  ASSERT_EQ(stored().at("5"), (testing::Sold{150, 3000}));

  for (const char* step : {"driver:program-ended", "driver:sales-kept", "driver:record-handed@1"}) {
    SCOPED_TRACE(step);
    sellGoods();
    Outcome killed;
    {
      const ScopedEnvironment kill({{"DOB_KILL_AT", step}});
      killed = read();
    }
    EXPECT_TRUE(says(killed, kDriverDied)) << killed.out << killed.err;
    waitForTheDevice();
    const testing::SalesByCode before = stored();
    const Outcome delivered = read();
    EXPECT_EQ(delivered.status, kExitOk) << delivered.out << delivered.err;
    EXPECT_TRUE(says(delivered, kFromCopy)) << delivered.out;
    EXPECT_EQ(timesSaid(delivered, kMayRepeat), 1u) << delivered.out;
    // The copy's packaging is the counters whole: what went over before, named above.
    EXPECT_EQ(testing::added(stored(), before).at("5"), (testing::Sold{150, 3000}));
    EXPECT_EQ(testing::added(stored(), before).at("2"), (testing::Sold{798, 2000}));
  }

  // After the register's report the packaging sold since (less than before: the counters tell) goes over once, and
  // nothing is named.
  device().packagingZReport();
  device().sellPackaging(5, {100, 2, 0, 0});
  const testing::SalesByCode before = stored();
  const Outcome afterReport = read();
  EXPECT_EQ(afterReport.status, kExitOk) << afterReport.out << afterReport.err;
  EXPECT_FALSE(says(afterReport, kMayRepeat)) << afterReport.out;
  EXPECT_EQ(testing::added(stored(), before).at("5"), (testing::Sold{100, 2000}));
}

}  // namespace
}  // namespace dob::host
