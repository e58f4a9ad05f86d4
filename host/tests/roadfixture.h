// The fixture of the road tests that drive dobhost, the real program: a folder of the test's own with its device
// store (devices.ini), and dobhost run there on that store. The test target names the program (DOBHOST_PROGRAM).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/commands.h"
#include "host/ledger.h"
#include "host/tests/faultrun.h"
#include "host/tests/ledgertable.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "host/tests/verdictroad.h"
#include "platform/text/fields.h"

namespace dob::host::testing {

class DobhostRoad : public ::testing::Test {
 protected:
#ifdef DOB_REGISTERSERVER
  // The road to the cash-register driver server: a registry and a runtime folder of the test's own with the server
  // registered, the data folder folder/data, and the fixed pauses of the programs it starts shortened.
  void registerTheRegisterServer() {
    useOwnRegistryAndRuntime(folder.path());
    ::setenv("DOB_SLEEP_SCALE", "0.01", 1);
    std::filesystem::create_directories(folder / "data");
    ASSERT_EQ(runCaptured(DOB_REGISTERSERVER, {"-RegServer"}, folder.path()).status, 0);
  }
#endif
  std::filesystem::path store() const { return folder / "devices.ini"; }
  // dobhost with the arguments, on the test's store.
  Outcome dobhost(std::vector<std::string> arguments) {
    return runDobhost(DOBHOST_PROGRAM, folder.path(), store(), std::move(arguments));
  }
  // One operation on the store's device 1.
  Outcome operation(const std::string& command, const std::vector<std::string>& more = {}) {
    return runOnDevice1(DOBHOST_PROGRAM, folder.path(), store(), command, more);
  }
  // The user's verdict on the receipt `number` of device 1: `answer` "yes" or "no", with the document's `file` where
  // one is given.
  Outcome giveVerdict(const std::string& number, const std::string& answer, const std::string& file = {}) {
    std::vector<std::string> arguments{"receipt-outcome", "--device", "1", "--number", number, "--registered", answer};
    if (!file.empty()) arguments.insert(arguments.end(), {"--document", file});
    return dobhost(std::move(arguments));
  }
  // The roads of the user's verdicts (verdictroad.h) on device 1 of this store; the printer family gives the rest.
  VerdictRoad verdictRoadOnDevice1() {
    VerdictRoad road;
    road.folder = folder.path();
    road.dobhost = [this](std::vector<std::string> arguments) { return dobhost(std::move(arguments)); };
    road.print = [this](const std::string& file) { return operation("print", {"--document", file}); };
    return road;
  }
  // The print of `document` on device 1 once its registration is stored: answered from the ledger, not printed again.
  // The run, for what else a test checks of it.
  Outcome printAnsweredFromTheLedger(const std::string& document) {
    const Outcome again = operation("print", {"--document", document});
    EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
    EXPECT_NE(again.out.find(kAnsweredFromTheLedger), std::string::npos) << again.out;
    return again;
  }

  // The print of the same goods as the receipt `number` registered on `registeredOn` ("2026-03-02"), handed over
  // under that number again on another day (the numbering started again) from a file that states its own issue date:
  // refused with the driver's error `code` ("0x80000098"), never said registered, and the command offered records that
  // receipt alone, without this file, which is another document.
  void expectRefusedAsThatDaysSale(const Outcome& refused, const std::string& code, const std::string& number,
                                   const std::string& registeredOn) {
    EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out << refused.err;
    EXPECT_EQ(refused.out.find("Dokument zarejestrowany fiskalnie"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("[E " + code + "] Paragon \"" + number + "\" nie zosta\xC5\x82 wydrukowany: drukarka "
                               "zarejestrowa\xC5\x82" "a paragon o tym numerze i tej samej tre\xC5\x9B" "ci z "
                               "dat\xC4\x85 wystawienia " + registeredOn),
              std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("Zapisz, \xC5\xBC" "e tamten paragon jest zarejestrowany, bez pliku (ten plik podaje "
                               "w\xC5\x82" "asn\xC4\x85 dat\xC4\x99 wystawienia): dobhost receipt-outcome --device 1 "
                               "--number " + dob::text::shellWord(number) + " --registered yes"),
              std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("--document"), std::string::npos) << refused.out;
  }

  // A print while the data folder cannot be written, first full, then read-only: each is refused with the reason in
  // the user's terms, never said registered ("not registered" where the driver had read its journal, nothing where it
  // could not start the job), and `nothingDone` checks the device after it; the print run once the folder can be
  // written again is returned.
  Outcome printWhileTheDataFolderCannotBeWritten(MountedFolder& data, const std::vector<std::string>& print,
                                                 const std::function<void(const Outcome&)>& nothingDone) {
    for (const bool full : {true, false}) {
      SCOPED_TRACE(full ? "full" : "read-only");
      if (!(full ? data.fill() : data.readOnly(true))) {
        ADD_FAILURE() << "the data folder cannot be made " << (full ? "full" : "read-only");
        return {};
      }
      const Outcome refused = operation("print", print);
      EXPECT_NE(refused.status, kExitOk) << refused.out << refused.err;
      EXPECT_EQ(refused.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << refused.out;
      EXPECT_EQ(refused.out.find("Rejestracja fiskalna dokumentu: nieustalona"), std::string::npos) << refused.out;
      EXPECT_NE(refused.out.find(full ? "brak miejsca na dysku" : "folder jest tylko do odczytu"), std::string::npos)
          << refused.out;
      nothingDone(refused);
      if (full) data.empty(); else EXPECT_TRUE(data.readOnly(false));
    }
    const Outcome printed = operation("print", print);
    EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
    EXPECT_NE(printed.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << printed.out;
    return printed;
  }

  // A print of `document` on device 1 whose answer cannot be stored: held at the step `holdAt` (the printer has
  // registered the receipt, the host has not been told yet), wydruki.csv is replaced by a folder of that name, so the
  // host's store of the answer fails whoever runs it; once the print ended, the ledger is put back as it was. The
  // print's outcome.
  Outcome printWhileTheLedgerTurnsUnwritable(const std::string& document, const std::string& holdAt) {
    const std::filesystem::path ledger = folder / kOutcomeLedgerFile, hold = folder / "hold";
    std::filesystem::create_directories(hold);
    if (!dob::os::makeHoldFolder(hold)) {
      ADD_FAILURE() << "no hold folder";
      return {};
    }
    std::error_code error;
    const std::optional<std::string> before = dob::os::readWholeFile(ledger, error);
    std::unique_ptr<BackgroundRun> print;
    {
      const ScopedEnvironment held({{"DOB_HOLD_AT", holdAt}, {"DOB_HOLD_FOLDER", hold.string()}});
      print = std::make_unique<BackgroundRun>(
          DOBHOST_PROGRAM,
          std::vector<std::string>{"print", "--device", "1", "--document", document, "--store=" + store().string()},
          hold, "print");
    }
    const bool held = dob::os::waitUntilHeld(hold, 60000);
    EXPECT_TRUE(held) << "the print did not come to " << holdAt;
    std::filesystem::remove(ledger);
    std::filesystem::create_directory(ledger);
    if (held) dob::os::releaseHeld(hold);
    const Outcome printed = print->finish();
    std::filesystem::remove_all(ledger);
    if (before) writeText(ledger, *before);
    return printed;
  }

  // A print whose answer the host could not store (printWhileTheLedgerTurnsUnwritable), then the same document
  // printed again once the ledger can be written: the first says that the printer registered it and that the answer
  // was not stored (exit status 4), the second is answered from the printer's receipt journal and stored, the third
  // from the ledger; `receipts` (the printer's receipts of the document `number`) stays 1 from the first print on.
  void printWhoseAnswerIsNotStoredThenAgain(const std::string& document, const std::string& number,
                                            const std::string& holdAt, const std::function<size_t()>& receipts) {
    const Outcome unstored = printWhileTheLedgerTurnsUnwritable(document, holdAt);
    EXPECT_EQ(unstored.status, kExitFiles) << unstored.out << unstored.err;
    EXPECT_NE(unstored.out.find(kRegisteredNotStored), std::string::npos) << unstored.out;
    EXPECT_NE(unstored.err.find("dobhost: the printer registered the document, but the host could not store its "
                                "answer in " + (folder / kOutcomeLedgerFile).string() + ": "),
              std::string::npos) << unstored.err;
    EXPECT_NE(unstored.err.find("printed again, it is not printed a second time"), std::string::npos)
        << unstored.err;
    EXPECT_EQ(receipts(), 1u);
    EXPECT_TRUE(storedAnswersOf(folder.path(), number).empty()) << "nothing stored";

    const Outcome again = operation("print", {"--document", document});
    EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
    EXPECT_NE(again.out.find("Dokument zarejestrowany fiskalnie: tak\n"), std::string::npos) << again.out;
    EXPECT_EQ(receipts(), 1u) << "not printed a second time";
    EXPECT_EQ(storedAnswersOf(folder.path(), number), std::vector<bool>{true});
    printAnsweredFromTheLedger(document);
    EXPECT_EQ(receipts(), 1u);
  }

  TempFolder folder;
};

}  // namespace dob::host::testing
