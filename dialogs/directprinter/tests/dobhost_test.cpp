// dobhost reaches the direct printer's dialogs as any driver's, through the card its installed model names: the
// printout into a PDF file, and the periodic report chosen in the period dialog, which the direct-printer driver
// prints on a simulated THERMAL. The built libraries are registered in a private registry; dialogs are scripted.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/common/perioddlg.h"
#include "dialogs/tests/dobhostrun.h"
#include "host/commands.h"
#include "platform/com/com.h"
#include "platform/com/server.h"
#include "platform/os/clock.h"
#include "platform/os/prompt.h"
#include "platform/os/tests/testutil.h"
#include "platform/text/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/tests/pdftext.h"
#include "simulators/common/simulator.h"
#include "simulators/thermal/printer.h"

namespace {

namespace sim = dob::sim::thermal;
using dob::host::kExitOk;
using dob::text::utf8ToCp1250;

class DobhostThermalDialogs : public dob::os::testing::RegistryFixture {
protected:
  // The driver and the simulated printer convert local times on two threads; with TZ set the C library reads
  // the zone once.
  static void SetUpTestSuite() {
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
  }

  void SetUp() override {
    RegistryFixture::SetUp();
    ::setenv("DOB_SLEEP_SCALE", "0.01", 0);
    simulator_.start();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(dob::com::registerServerLibrary(DOB_DIRECTPRINTER_MODULE, true), S_OK);
    ASSERT_EQ(dob::com::registerServerLibrary(DOB_DIRECTPRINTERDIALOGS, true), S_OK);
    // The direct printer's driver is in-process, made as dobhost makes it.
    context_.factory = [](const dob::host::KnownDriver& driver, IUnknown** object, std::string&) {
      return CoCreateInstance(driver.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(object));
    };
    std::filesystem::create_directories(folder_ / "data");
    ASSERT_EQ(run({"configure", "--name", "Drukarka 1", "--model", "POSNET THERMAL 2001", "--driver", "Thermal",
                   "--medium", simulator_.portName(), "--data", (folder_ / "data").string(), "--vat-map", "65:1,66:2"}),
              kExitOk)
        << errors();
  }
  // The period dialog answers 2025-10-01 to 2025-10-31 and OK.
  static void choosePeriodOfOctober2025() {
    using namespace std::chrono;
    dob::ui::setDialogRunner([](dob::ui::DialogModel& model) {
      dob::ui::DialogSession session(model);
      EXPECT_TRUE(session.setDate(dob::dialogs::kIdPeriodFrom, year{2025} / October / 1));
      EXPECT_TRUE(session.setDate(dob::dialogs::kIdPeriodTo, year{2025} / October / 31));
      session.press(IDOK);
      return session.result();
    });
  }

  void TearDown() override {
    dob::ui::setDialogRunner({});
    CoFreeUnusedLibraries();
    CoUninitialize();
    simulator_.stop();
    RegistryFixture::TearDown();
  }

  std::filesystem::path storeFile() const { return folder_ / "devices.ini"; }
  int run(std::vector<std::string> arguments) { return dobhost_.run(std::move(arguments), storeFile()); }
  std::string output() { return dobhost_.output(); }
  std::string errors() { return dobhost_.errors(); }

  sim::ThermalPrinter printer_;
  dob::sim::Simulator simulator_{printer_};
  dialogs_test::CapturedDobhost dobhost_;
  dob::host::CommandContext& context_ = dobhost_.context;
  dob::os::PromptRecorder prompts_;
};

TEST_F(DobhostThermalDialogs, PrintsTheConfigurationIntoAPdfFile) {
  const std::filesystem::path pdf = folder_ / "konfiguracja.pdf";
  ASSERT_EQ(run({"print-config", "--device", "Drukarka 1", "--pdf", pdf.string()}), kExitOk) << errors();
  const std::string text = dob::ui::test::pdfText(pdf);
  ASSERT_FALSE(text.empty()) << "pdftotext (poppler-utils) reads the file";
  for (const char* expected :
       {"Wydruk konfiguracji drukarki fiskalnej", "'Drukarka 1'", "Typ: drukarka fiskalna",
        "Model: POSNET THERMAL 2001", "Nazwa sterownika: directprinter", "Parametry połączenia", "PTU A - A",
        "PTU B - B", "Czas na potwierdzenie lub zmiane papieru [min] : 2", "Dodatkowe parametry konfiguracji"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  EXPECT_TRUE(printer_.frames().empty()) << "the printout does not talk to the printer";
}

TEST_F(DobhostThermalDialogs, RunsThePeriodicReportChosenInThePeriodDialog) {
  choosePeriodOfOctober2025();
  ASSERT_EQ(run({"report", "--device", "1", "--periodic", "short", "--dialog"}), kExitOk) << errors() << output();
  const std::vector<sim::Report> reports = printer_.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, sim::Report::Kind::periodicShort);
  EXPECT_EQ(reports[0].from, "25-10-01");
  EXPECT_EQ(reports[0].to, "25-10-31");
}

// The period dialog's report with the printer switched off and on as the report reaches it: the printer cannot tell
// whether it made the report, and dobhost says so and fails, never that the report was not made (its paper decides).
TEST_F(DobhostThermalDialogs, APeriodicReportThePrinterDidNotConfirmIsNotCalledNotMade) {
  dob::os::ShortSleepClock shortWaits(0.01, 0.1);  // the printer's time-outs in a tenth of their time
  const dob::os::ScopedClock clock(shortWaits);
  choosePeriodOfOctober2025();
  printer_.switchOffAtFrame("#o", 1, {}, 2);
  EXPECT_NE(run({"report", "--device", "1", "--periodic", "full", "--dialog"}), kExitOk) << output();
  EXPECT_TRUE(printer_.reports().empty());
  EXPECT_NE(output().find("[E 0x800004C8] Nie mo\xC5\xBCna ustali\xC4\x87, czy drukarka wykona\xC5\x82" "a raport"),
            std::string::npos)
      << output();
  EXPECT_EQ(errors().find("was not made"), std::string::npos) << errors();
  EXPECT_NE(errors().find("the periodic report failed"), std::string::npos) << errors();
}

}  // namespace
