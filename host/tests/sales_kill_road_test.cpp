// Random-time kill tables of a large sales read with clearing, end to end: dobhost, the real program, reads the sales
// of a simulated register of many lines through the cash-register driver server and the device program, and one of
// the three processes (dobhost, the driver server, devbase.exe) is killed with SIGKILL at a random moment of its life
// in that read, as a crash, a kill or a power cut of that program would end it. Then the read runs again without a
// kill. Every row must end with each sale of the register in the host's files exactly once, the register's counters
// cleared, one document for the sales, and what each run told the user true.
//
// The moments are random, not the road's named steps: a row draws a fraction of the killed process's life (measured
// by a clean read of the same register before the rows) and kills it that long after it started. The seed is printed;
// DOB_KILL_SEED=<seed> replays a table. By default a table runs a small sample of rows on a register of a few hundred
// lines; DOB_KILL_TABLE=full kills each process 30 times on a register of 5,000 lines (a row whose process ended before
// its moment is one more row). DOB_KILL_TABLE_TRACE=1 prints every row. Under the sanitizers (DOB_FAULT_TABLE=sample)
// the tables that run the same code as the Novitus register's are skipped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/commands.h"
#include "host/tests/faultrun.h"
#include "host/tests/runcaptured.h"
#include "host/tests/salesregisters.h"
#include "host/tests/salesroad.h"
#include "platform/os/process.h"
#include "host/tests/testutil.h"

namespace dob::host {
namespace {

using testing::BackgroundRun;
using testing::Outcome;
using testing::SalesByCode;
using testing::Sold;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// The process a row kills.
enum class Victim { host, driver, program };

const char* victimName(Victim victim) {
  switch (victim) {
    case Victim::host: return "dobhost";
    case Victim::driver: return "registerserver";
    default: return "devbase.exe";
  }
}

// ---- the processes of the road, as /proc shows them ----------------------------------------------------------------

// The running child of `parent` whose program name is `name`.
std::optional<pid_t> childNamed(pid_t parent, const std::string& name) {
  for (const long pid : dob::os::childrenNamed(parent, name)) {
    if (dob::os::processRunning(pid)) return static_cast<pid_t>(pid);
  }
  return std::nullopt;
}

bool alive(pid_t pid) { return dob::os::processRunning(pid); }

// Looks at a running read every millisecond or two: when the driver server and the device program started and ended.
class RoadWatch {
 public:
  explicit RoadWatch(pid_t host) : host_(host), started_(Clock::now()), thread_([this] { watch(); }) {}
  ~RoadWatch() { stop(); }
  RoadWatch(const RoadWatch&) = delete;
  RoadWatch& operator=(const RoadWatch&) = delete;

  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // The pid of a process of the road, once it has been seen; 0 before.
  pid_t pid(Victim victim) const {
    if (victim == Victim::host) return host_;
    return victim == Victim::driver ? driver_.load() : program_.load();
  }
  // How long after the start of the read it was first seen and last seen alive.
  std::optional<Milliseconds> seen(Victim victim) const {
    return at(victim == Victim::program ? programSeen_ : driverSeen_);
  }
  std::optional<Milliseconds> gone(Victim victim) const {
    return at(victim == Victim::program ? programGone_ : driverGone_);
  }
  Clock::time_point started() const { return started_; }

 private:
  static std::optional<Milliseconds> at(const std::atomic<int64_t>& value) {
    const int64_t ms = value.load();
    if (ms < 0) return std::nullopt;
    return Milliseconds(ms);
  }
  int64_t now() const {
    return std::chrono::duration_cast<Milliseconds>(Clock::now() - started_).count();
  }
  void watch() {
    while (!done_) {
      if (driver_ == 0) {
        if (const auto pid = childNamed(host_, victimName(Victim::driver))) {
          driver_ = *pid;
          driverSeen_ = now();
        }
      } else if (driverGone_ < 0 && !alive(driver_)) {
        driverGone_ = now();
      }
      if (driver_ != 0 && program_ == 0) {
        if (const auto pid = childNamed(driver_, victimName(Victim::program))) {
          program_ = *pid;
          programSeen_ = now();
        }
      } else if (program_ != 0 && programGone_ < 0 && !alive(program_)) {
        programGone_ = now();
      }
      std::this_thread::sleep_for(Milliseconds(1));
    }
  }

  const pid_t host_;
  const Clock::time_point started_;
  std::atomic<bool> done_{false};
  std::atomic<pid_t> driver_{0};
  std::atomic<pid_t> program_{0};
  std::atomic<int64_t> driverSeen_{-1}, driverGone_{-1}, programSeen_{-1}, programGone_{-1};
  std::thread thread_;
};

// ---- the table's settings ----------------------------------------------------------------------------------------

struct KillTableSettings {
  bool full = false;
  bool trace = false;
  uint64_t seed = 0;
  int rows = 1;    // kills of the process
  int lines = 0;   // sales lines of the register

  static KillTableSettings fromEnvironment(int sampleRows, int sampleLines) {
    KillTableSettings settings;
    const char* table = std::getenv("DOB_KILL_TABLE");
    settings.full = table != nullptr && std::string(table) == "full";
    const char* trace = std::getenv("DOB_KILL_TABLE_TRACE");
    settings.trace = trace != nullptr && std::string(trace) == "1";
    const char* seed = std::getenv("DOB_KILL_SEED");
    settings.seed = seed != nullptr ? std::strtoull(seed, nullptr, 10) : std::random_device{}();
    settings.rows = settings.full ? 30 : sampleRows;
    settings.lines = settings.full ? 5000 : sampleLines;
    return settings;
  }
};

// ---- the road to one register --------------------------------------------------------------------------------------

const char* const kDocumentCreated = "Dokument fiskalny zosta\xC5\x82 utworzony";
const char* const kNoSales = "Brak danych o sprzeda\xC5\xBCy";
const char* const kAlreadyStored = "nie zapisano go drugi raz";
const char* const kRegisterCleared = "Sprzeda\xC5\xBC w kasie zosta\xC5\x82" "a usuni\xC4\x99ta";

bool says(const Outcome& run, const char* text) { return run.out.find(text) != std::string::npos; }

class SalesKillTable : public testing::RegisterRoad {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const Victim victim = test.rfind("Dobhost", 0) == 0        ? Victim::host
                          : test.rfind("DriverServer", 0) == 0 ? Victim::driver
                                                                : Victim::program;
    const char* faultTable = std::getenv("DOB_FAULT_TABLE");
    if (faultTable != nullptr && std::string(faultTable) == "sample" && !sampledUnderSanitizers(victim)) {
      GTEST_SKIP() << "the same road as the Novitus table's, run by the default preset";
    }
    SalesRoad::SetUp();
    if (HasFatalFailure()) return;
    prepareRegister();
  }

  // A read with the watch on it; `kill`: the process to kill and after how long a part of its life.
  struct Watched {
    Outcome outcome;
    std::optional<Milliseconds> programLife, driverLife, hostLife;
    bool killed = false;
    Milliseconds killedAt{0};
    bool programSeen = false;
  };
  Watched watchedRead(std::optional<std::pair<Victim, Milliseconds>> kill) {
    Watched result;
    auto run = std::make_unique<BackgroundRun>(DOBHOST_PROGRAM, readArguments(), folder.path(), "read");
    const pid_t host = run->pid();
    RoadWatch watch(host);
    if (kill) {
      const auto [victim, after] = *kill;
      // The moment counts from the start of the process it kills.
      const auto deadline = Clock::now() + Milliseconds(120000);
      while (victim != Victim::host && watch.pid(victim) == 0 && alive(host) && Clock::now() < deadline)
        std::this_thread::sleep_for(Milliseconds(1));
      const pid_t pid = watch.pid(victim);
      const auto from = victim == Victim::host ? watch.started() : watch.started() + *watch.seen(victim);
      if (pid != 0) {
        std::this_thread::sleep_until(from + after);
        if (alive(pid) && ::kill(pid, SIGKILL) == 0) {
          result.killed = true;
          result.killedAt = std::chrono::duration_cast<Milliseconds>(Clock::now() - from);
        }
      }
    }
    result.outcome = run->finish();
    result.hostLife = std::chrono::duration_cast<Milliseconds>(Clock::now() - watch.started());
    watch.stop();
    result.programSeen = watch.seen(Victim::program).has_value();
    if (watch.seen(Victim::program) && watch.gone(Victim::program))
      result.programLife = *watch.gone(Victim::program) - *watch.seen(Victim::program);
    // The driver server outlives its host by a moment: its life in the read ends with the host's.
    if (watch.seen(Victim::driver)) result.driverLife = *result.hostLife - *watch.seen(Victim::driver);
    return result;
  }

  // One row: a period sold, the read killed at the moment, then read again. True when the process was killed (it may
  // have ended before the moment).
  bool killRow(const KillTableSettings& settings, int row, Victim victim, Milliseconds after) {
    std::ostringstream name;
    name << victimName(victim) << " row " << row << " killed " << after.count() << " ms after its start (seed "
         << settings.seed << ")";
    SCOPED_TRACE(name.str());
    const SalesByCode sold = periodSales(settings.lines);
    const SalesByCode before = stored();
    const int documentsBefore = storedDocuments();
    sellPeriod(settings.lines);
    const Watched first = watchedRead(std::pair{victim, after});
    waitForTheDevice();
    // The death of dobhost or of the driver never cuts the device program short: it ends its run, report and all.
    if (victim != Victim::program && first.programSeen) {
      const std::string report = testing::readText(dataFolder() / "raport.xml");
      EXPECT_TRUE(report.size() >= 9 && report.compare(report.size() - 9, 9, "</Raport>") == 0) << report;
    }
    const SalesByCode afterFirst = stored();
    const SalesByCode handedFirst = testing::added(afterFirst, before);
    // The first run told the truth: a run that ended well stored every sale and left the register cleared.
    if (first.outcome.status == kExitOk) {
      EXPECT_TRUE(says(first.outcome, kDocumentCreated)) << first.outcome.out;
      EXPECT_EQ(handedFirst, sold) << first.outcome.out;
    }
    if (says(first.outcome, kRegisterCleared)) {
      EXPECT_TRUE(remaining().empty()) << first.outcome.out;
    }
    const Outcome second = read();
    const SalesByCode handedSecond = testing::added(stored(), afterFirst);
    EXPECT_EQ(second.status, kExitOk) << second.out << second.err;
    // The second run told the truth too: a document created holds sales (or is one the host had stored), and
    // "no sales" means that the first run had handed them all over.
    if (says(second, kDocumentCreated)) {
      EXPECT_TRUE(!handedSecond.empty() || says(second, kAlreadyStored)) << second.out;
    }
    if (says(second, kNoSales)) {
      EXPECT_EQ(handedFirst, sold) << second.out;
    }

    // Every sale once, the register cleared, one document.
    EXPECT_EQ(testing::added(stored(), before), sold);
    EXPECT_EQ(remaining(), SalesByCode{});
    EXPECT_EQ(storedDocuments() - documentsBefore, 1);
    if (settings.trace || ::testing::Test::HasFailure()) {
      std::cout << "[kill table] " << name.str() << ": " << (first.killed ? "killed" : "ended before the kill")
                << ", first run " << first.outcome.status << ", second run " << second.status << ", host has "
                << testing::added(stored(), before).size() << " of " << sold.size() << " codes" << std::endl;
    }
    return first.killed;
  }

  // Under the sanitizers (DOB_FAULT_TABLE=sample) the tables that run the same driver and device program code as
  // another's are left to the default preset (a plug-in's own code runs under them in its own fault table): the
  // Novitus register's tables of every process, and the Elzab register's device program table, whose journal is
  // settled through a maker's library.
  virtual bool sampledUnderSanitizers(Victim) const { return false; }

  // The table for one process: a clean read measures the lives, then the rows.
  void runTable(Victim victim, int sampleRows, int sampleLines) {
    const KillTableSettings settings = KillTableSettings::fromEnvironment(sampleRows, sampleLines);
    std::cout << "[kill table] " << victimName(victim) << ": " << settings.rows << " rows, " << settings.lines
              << " lines, DOB_KILL_SEED=" << settings.seed << std::endl;
    RecordProperty("seed", std::to_string(settings.seed));
    // The watcher looks for the road's processes every millisecond; on a loaded machine a short device program can
    // come and go between two looks, so the measuring read is tried up to three times.
    Watched clean;
    for (int attempt = 0; attempt < 3 && !(clean.programLife && clean.driverLife); ++attempt) {
      const SalesByCode before = stored();
      sellPeriod(settings.lines);
      clean = watchedRead(std::nullopt);
      ASSERT_EQ(clean.outcome.status, kExitOk) << clean.outcome.out << clean.outcome.err;
      ASSERT_EQ(testing::added(stored(), before), periodSales(settings.lines));
    }
    ASSERT_TRUE(clean.driverLife) << "the driver server was not seen";
    // A device program too short for the watcher to see on a loaded machine lives within the driver's run: the
    // rows draw its moments from that (a row whose program ended before its moment kills nothing).
    if (!clean.programLife) clean.programLife = clean.driverLife;
    const Milliseconds life = victim == Victim::program  ? *clean.programLife
                              : victim == Victim::driver ? *clean.driverLife
                                                         : *clean.hostLife;
    std::cout << "[kill table] a clean read: dobhost " << clean.hostLife->count() << " ms, driver "
              << clean.driverLife->count() << " ms, device program " << clean.programLife->count() << " ms"
              << std::endl;
    std::mt19937_64 random(settings.seed);
    std::uniform_int_distribution<int64_t> moment(0, life.count());
    // Rows until the process was killed `rows` times (a row whose process ended before its moment kills nothing), at
    // most three times as many.
    int kills = 0;
    for (int row = 1; kills < settings.rows && row <= 3 * settings.rows && !::testing::Test::HasFatalFailure(); ++row) {
      if (killRow(settings, row, victim, Milliseconds(moment(random)))) ++kills;
    }
    std::cout << "[kill table] " << victimName(victim) << ": " << kills << " kills" << std::endl;
    if (settings.full) {
      EXPECT_EQ(kills, settings.rows) << "fewer kills than rows";
    }
  }
};

// ---- the registers -------------------------------------------------------------------------------------------------

using testing::periodOf;

class NovitusKillTable : public testing::NovitusRegister<SalesKillTable> {
 protected:
  bool sampledUnderSanitizers(Victim) const override { return true; }
};
using SharpKillTable = testing::SharpRegister<SalesKillTable>;
using ElcomKillTable = testing::ElcomRegister<SalesKillTable>;
class ElzabKillTable : public testing::ElzabRegister<SalesKillTable> {
 protected:
  bool sampledUnderSanitizers(Victim victim) const override { return victim == Victim::program; }
};

// The three tables of a register: each process killed at random moments. By default a row or two on a few hundred
// lines; DOB_KILL_TABLE=full: 30 rows on 5,000 lines.
#define DOB_SALES_KILL_TABLES(Register)                                                            \
  TEST_F(Register, DobhostKilledAtRandomMoments) { runTable(Victim::host, 1, 300); }               \
  TEST_F(Register, DriverServerKilledAtRandomMoments) { runTable(Victim::driver, 1, 300); }        \
  TEST_F(Register, DeviceProgramKilledAtRandomMoments) { runTable(Victim::program, 2, 300); }

DOB_SALES_KILL_TABLES(NovitusKillTable)

// A terminal's Ctrl-C in the middle of a large sales read: dobhost asks the driver to stop; the device program, in a
// session of its own that the SIGINT does not reach, finishes what it began in the register. Nothing is lost: the read
// ends saying where the sales are, and the next read hands each of them over once.
TEST_F(NovitusKillTable, ACtrlCInTheMiddleOfALargeReadLosesNoSale) {
  constexpr int kLines = 1500;
  sellPeriod(kLines);
  testing::BackgroundRun first(DOBHOST_PROGRAM, readArguments(), folder.path(), "ctrl-c", true);
  ASSERT_TRUE(first.started());
  RoadWatch watch(first.pid());
  const auto deadline = Clock::now() + Milliseconds(60000);
  while (watch.pid(Victim::program) == 0 && alive(first.pid()) && Clock::now() < deadline)
    std::this_thread::sleep_for(Milliseconds(1));
  const pid_t program = watch.pid(Victim::program);
  ASSERT_NE(program, 0) << "the device program was not seen";
  EXPECT_EQ(::getsid(program), program) << "the device program leads a session of its own";
  std::this_thread::sleep_for(Milliseconds(30));
  first.signal(SIGINT, true);  // the terminal's Ctrl-C
  const Outcome stopped = first.finish();
  watch.stop();
  // Stopped with the sales kept for the next read; or, when the stop came too late, handed over; or, when it came
  // before the register gave anything away (a loaded machine), stopped with every sale still in the register.
  const bool kept = stopped.out.find("zostanie odczytana przy nast\xC4\x99pnej operacji") != std::string::npos;
  waitForTheDevice();
  if (!kept && stopped.status != kExitOk) {
    EXPECT_NE(stopped.out.find("Koniec (przerwano)"), std::string::npos) << stopped.out << stopped.err;
    EXPECT_EQ(stored(), SalesByCode{}) << stopped.out;
    EXPECT_EQ(remaining(), periodOf(kLines)) << "a stop that kept nothing left sales outside the register\n"
                                             << stopped.out;
  }
  const Outcome again = read();
  EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
  EXPECT_EQ(stored(), periodOf(kLines));
  EXPECT_EQ(remaining(), SalesByCode{});
  EXPECT_EQ(storedDocuments(), 1);
}
DOB_SALES_KILL_TABLES(ElzabKillTable)
DOB_SALES_KILL_TABLES(SharpKillTable)
DOB_SALES_KILL_TABLES(ElcomKillTable)

}  // namespace
}  // namespace dob::host
