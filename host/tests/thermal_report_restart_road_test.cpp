// A THERMAL switched off and on at each frame of a report or of the drawer: dobhost, the real program, runs the daily
// report, the full periodic report and the drawer (special function 38) through the in-process direct-printer driver on
// the simulated printer, which goes off as the row's frame reaches it and loses it: the frames of the identification
// every job starts with ("#v", "#e", "#a"; the same for every operation, so run with the daily report), then the
// command itself of each operation. Once dobhost is killed right then (a power cut of the shop takes both) and the
// printer switched on again; once dobhost waits for the printer's answer and the printer comes back meanwhile; once
// dobhost waits until it gives up.
//
// In every row no run says "OK" of a command the printer did not carry out: a run that ends well made its report (or
// opened its drawer). A run that sent the command and has no word of the printer that vouches for it says that the
// printer cannot tell (look at its paper) and fails. The user, having looked at the paper, runs the command again where
// it is not there, and the printer holds it once.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "configlibs/directprinterconfig/configthermal.h"
#include "host/commands.h"
#include "host/tests/thermalfaultroad.h"
#include "simulators/thermal/linefault.h"
#include "simulators/thermal/printer.h"

namespace dob::host {
namespace {

namespace sim = dob::sim::thermal;
using testing::Outcome;
using Host = testing::HostAtRestart;

// An operation of the table: the dobhost command that runs it, the frame that carries it, what the printer counts of
// it, and the code of the message that says the printer cannot tell whether it carried it out.
struct Operation {
  const char* what;
  const char* command;
  std::vector<std::string> more;
  const char* mnemonic;
  size_t (*done)(const sim::ThermalPrinter&);
  const char* cannotTell;
};

size_t reportsOf(const sim::ThermalPrinter& printer) { return printer.reports().size(); }
size_t drawerOpeningsOf(const sim::ThermalPrinter& printer) { return printer.drawerOpenings(); }

const Operation kDaily{"the daily report", "report", {}, "#r", reportsOf, "[E 0x800004C8]"};
const Operation kPeriodic{"the full periodic report", "report",
                          {"--periodic", "full", "--from", "2026-01-01", "--to", "2026-01-31"}, "#o", reportsOf,
                          "[E 0x800004C8]"};
const Operation kDrawer{"the drawer", "special", {"--number", "38"}, "$d", drawerOpeningsOf, "[E 0x800004C9]"};

struct Row {
  const Operation* operation;
  const char* mnemonic;  // the frame the printer goes off at
  bool command;          // the operation's own frame
};

const Row kRows[] = {
    {&kDaily, "#v", false}, {&kDaily, "#e", false},    {&kDaily, "#a", false},
    {&kDaily, "#r", true},  {&kPeriodic, "#o", true}, {&kDrawer, "$d", true},
};

class ThermalReportRestartRoad : public testing::ThermalFaultRoad {
 protected:
  void prepare(Host host) {
    changeSettings([host](thermal::CCzConfigDataThermal& settings) {
      settings.czasPotwierdzenia = confirmationMinutes(host);
    });
  }

  // A row: the operation run with the printer off at the row's frame, then run again by the user where the printer's
  // paper does not show it.
  void runRow(const Row& row, Host host) {
    const Operation& job = *row.operation;
    SCOPED_TRACE(std::string(job.what) + ", the printer off at \"" + row.mnemonic + "\"");
    const size_t before = job.done(printer_);
    const Outcome first = runWithTheRestart(job.command, job.more, row.mnemonic, 1, host);
    ASSERT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
    const size_t made = job.done(printer_) - before;
    const bool said = first.out.find(job.cannotTell) != std::string::npos;
    if (row.command) {
      EXPECT_EQ(made, 0u) << "the printer lost the frame it went off at";
    } else {
      EXPECT_FALSE(said) << "a frame before the command lost: the command is confirmed at once, or never sent\n"
                         << first.out;
    }
    if (first.status == kExitOk) {
      EXPECT_EQ(made, 1u) << "\"OK\" of a command the printer did not carry out\n" << first.out;
    }
    if (row.command && host != Host::killed) {
      EXPECT_NE(first.status, kExitOk) << first.out;
      EXPECT_TRUE(said) << "the run that sent the command says that the printer cannot tell\n" << first.out;
    }
    std::cout << "[report restart] " << job.what << ", off at \"" << row.mnemonic << "\": first run "
              << first.status << (said ? " (the printer cannot tell)" : "") << ", made " << made << std::endl;

    if (made == 0) {
      // The printer's paper shows no report (no opening): the user runs it again.
      const Outcome again = operation(job.command, job.more);
      EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
      EXPECT_EQ(again.out.find(job.cannotTell), std::string::npos) << again.out;
    }
    EXPECT_EQ(job.done(printer_) - before, 1u) << "made once";
    EXPECT_TRUE(printer_.poweredOn());
  }

  void everyRow(Host host) {
    prepare(host);
    if (HasFatalFailure()) return;
    for (const Row& each : kRows) {
      // Under the sanitizers (DOB_FAULT_TABLE=sample) the operations' own frames; the frames before them run the
      // identification every job starts with, left to the default preset.
      if (testing::faultTableSampled() && !each.command) continue;
      runRow(each, host);
      if (HasFatalFailure()) return;
    }
  }
};

TEST_F(ThermalReportRestartRoad, TheHostKilledAsThePrinterGoesOffAtEachFrameNeverHearsOK) { everyRow(Host::killed); }

TEST_F(ThermalReportRestartRoad, TheHostWaitingWhileThePrinterIsOffAndBackAtEachFrameNeverHearsOK) {
  everyRow(Host::waitsBack);
}

TEST_F(ThermalReportRestartRoad, TheHostWaitingUntilItGivesUpOnThePrinterOffAtEachFrameNeverHearsOK) {
  everyRow(Host::givesUp);
}

// dobhost killed once the printer made the daily report, before it heard so: the run again makes a second report and
// says "OK" of its own. Nothing the printer answers tells of a report made since the last sale (its status byte speaks
// of its last command, carried out or not; its error request of its last error), so the run cannot warn of the first:
// the printer's paper shows both.
TEST_F(ThermalReportRestartRoad, ADailyReportRunAgainAfterAKillOnceThePrinterMadeItIsASecondOne) {
  prepare(Host::waitsBack);
  if (HasFatalFailure()) return;
  line_.arm({sim::LineFault::Kind::dropAnswer, "#r", 1});
  line_.onStep(testing::killDobhost);
  const Outcome killed = operation("report");
  EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
  ASSERT_TRUE(line_.met());
  line_.onStep({});
  ASSERT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
  EXPECT_EQ(printer_.reports().size(), 1u) << "the printer made the report before dobhost was killed";

  const Outcome again = operation("report");
  EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
  EXPECT_NE(again.out.find("Wynik: OK"), std::string::npos) << again.out;
  EXPECT_EQ(printer_.reports().size(), 2u);
}

}  // namespace
}  // namespace dob::host
