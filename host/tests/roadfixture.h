// The fixture of the road tests that drive dobhost, the real program: a folder of the test's own with its device
// store (devices.ini), and dobhost run there on that store. The test target names the program (DOBHOST_PROGRAM).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/commands.h"
#include "host/tests/faultrun.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"

namespace dob::host::testing {

class DobhostRoad : public ::testing::Test {
 protected:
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
    EXPECT_NE(refused.out.find("Ten plik podaje w\xC5\x82" "asn\xC4\x85 dat\xC4\x99 wystawienia: to inny dokument "
                               "ni\xC5\xBC tamten paragon. Tamten paragon jest zarejestrowany; zapisz to: dobhost "
                               "receipt-outcome --device 1 --number \"" + number + "\" --registered yes"),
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

  TempFolder folder;
};

}  // namespace dob::host::testing
