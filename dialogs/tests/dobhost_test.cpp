// dobhost reaches a driver's dialogs through the card its installed model names: the configuration sheet, the
// printout into a PDF file, and the periodic report through the period dialog, with the real registerdialogs
// library registered in a private registry and scripted dialogs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/common/perioddlg.h"
#include "dialogs/tests/dobhostrun.h"
#include "framework/config/settings.h"
#include "framework/models/tests/fixture.h"
#include "host/comhelpers.h"
#include "host/commands.h"
#include "host/store.h"
#include "host/tests/faultrun.h"
#include "host/tests/runcaptured.h"
#include "host/tests/fakedriver.h"
#include "platform/com/com.h"
#include "platform/com/server.h"
#include "platform/os/prompt.h"
#include "platform/text/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/tests/nodisplay.h"
#include "platform/ui/tests/pdftext.h"

namespace {

using dob::host::kExitOk;
using dob::text::utf8ToCp1250;

constexpr int kIdDeviceName = 3632;
constexpr int kIdPeriodChoice = 3690;
constexpr int kCmdCheckConnection = 3600;  // the connection page's check button

class DobhostDialogs : public models_test::RegistryTest {
protected:
  void SetUp() override {
    RegistryTest::SetUp();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(dob::com::registerServerLibrary(DOB_REGISTERDIALOGS, true), S_OK);
    setString(models_test::kCashRegisterPath + "\\ModeleUni", "Elzab|Dobmar", "");
    driver_ = dob::host::makeObject<dob::host::testing::FakeDriver, DobKFDrvPLU>();
    context_.factory = [this](const dob::host::KnownDriver&, IUnknown** object, std::string&) -> HRESULT {
      *object = static_cast<DobKFDrvPLU*>(driver_.get());
      (*object)->AddRef();
      ++driverRuns_;
      return S_OK;
    };
    ASSERT_EQ(run({"configure", "--name", "Kasa 1", "--model", "Elzab|Dobmar", "--medium", "COM1", "--vat-map",
                   "0:1,1:2,6:5", "--price-map", "1:1", "--group-map", "1:1:0", "--unit-map", "0:1", "--computer",
                   "SKLEP"}),
              kExitOk)
        << errors();
    // The driver's settings header: the communication program has been configured.
    dob::host::HostStore store;
    std::string error;
    ASSERT_TRUE(dob::host::loadStore(storeFile(), store, error)) << error;
    CCzConfigDataUni header;
    header.configured = 1;
    store.devices.front().settings.resize(CCzConfigDataUni::kSize);
    header.ToBytes(store.devices.front().settings.data());
    ASSERT_TRUE(dob::host::saveStore(storeFile(), store, error)) << error;
  }
  void TearDown() override {
    dob::ui::setDialogRunner({});
    driver_ = nullptr;
    CoFreeUnusedLibraries();
    CoUninitialize();
    RegistryTest::TearDown();
  }

  std::filesystem::path storeFile() const { return folder_ / "devices.ini"; }
  // The user of the period dialog: the current month, then the button.
  static void choosePeriodThenPress(int button) {
    dob::ui::setDialogRunner([button](dob::ui::DialogModel& model) {
      dob::ui::DialogSession session(model);
      EXPECT_TRUE(session.choose(kIdPeriodChoice, dob::dialogs::CRaportOkresowyDlg::kThisMonth));
      session.press(button);
      return session.result();
    });
  }
  int run(std::vector<std::string> arguments) { return dobhost_.run(std::move(arguments), storeFile()); }
  std::string output() { return dobhost_.output(); }
  std::string errors() { return dobhost_.errors(); }
  dob::host::DeviceConfiguration device() {
    dob::host::HostStore store;
    std::string error;
    EXPECT_TRUE(dob::host::loadStore(storeFile(), store, error)) << error;
    return store.devices.empty() ? dob::host::DeviceConfiguration{} : store.devices.front();
  }

  dob::com::ComPtr<dob::host::testing::FakeDriver> driver_;
  int driverRuns_ = 0;
  dialogs_test::CapturedDobhost dobhost_;
  dob::host::CommandContext& context_ = dobhost_.context;
};

TEST_F(DobhostDialogs, PrintsTheConfigurationIntoAPdfFile) {
  const std::filesystem::path pdf = folder_ / "konfiguracja.pdf";
  ASSERT_EQ(run({"print-config", "--device", "Kasa 1", "--pdf", pdf.string()}), kExitOk) << errors();
  EXPECT_NE(output().find("Wydruk konfiguracji zapisany w pliku " + pdf.string()), std::string::npos) << output();
  const std::string text = dob::ui::test::pdfText(pdf);
  ASSERT_FALSE(text.empty()) << "pdftotext (poppler-utils) reads the file";
  for (const char* expected : {"Wydruk konfiguracji kasy fiskalnej", "'Kasa 1'", "Typ: kasa fiskalna", "Model: Elzab",
                               "Nazwa urządzenia w programie: Kasa 1", "Podłączone do komputera: SKLEP",
                               "W programie przyporządkowane do magazynu: Magazyn główny",
                               "Cena podstawowa - Detaliczna", "PTU A - A", "PTU B - B", "PTU G - E zw.",
                               "Grupa 1 - Spożywcze", "szt. - szt."}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  EXPECT_EQ(driverRuns_, 0);
}

// The printout is the device's own driver's, and asks nothing: an option naming another driver or the answers is
// refused rather than ignored.
TEST_F(DobhostDialogs, ThePrintoutTakesNoDriverOrAnswersOption) {
  const std::string pdf = (folder_ / "konfiguracja.pdf").string();
  EXPECT_EQ(run({"print-config", "--device", "1", "--driver", "DodAZ", "--pdf", pdf}), dob::host::kExitUsage);
  EXPECT_EQ(run({"print-config", "--device", "1", "--answer", "yes", "--pdf", pdf}), dob::host::kExitUsage);
  EXPECT_NE(errors().find("unknown option --driver"), std::string::npos) << errors();
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

// A folder in the place of the PDF file is refused before anything prints, with the reason.
TEST_F(DobhostDialogs, AFolderAsThePdfTargetIsRefusedWithTheReason) {
  const std::filesystem::path target = folder_ / "wydruki";
  std::filesystem::create_directories(target);
  EXPECT_EQ(run({"print-config", "--device", "1", "--pdf", target.string()}), dob::host::kExitUsage);
  EXPECT_NE(errors().find("dobhost: --pdf: " + target.string() + " is a folder"), std::string::npos) << errors();
  EXPECT_EQ(errors().find("Wydruk konfiguracji nie"), std::string::npos) << errors();
  EXPECT_TRUE(std::filesystem::is_empty(target)) << "nothing written into the folder";
}

TEST_F(DobhostDialogs, ConfiguresThroughTheSheet) {
  dob::ui::setDialogRunner([](dob::ui::DialogModel& model) {
    dob::ui::DialogSession session(model);
    EXPECT_TRUE(session.type(kIdDeviceName, utf8ToCp1250("Kasa przy wejściu")));
    session.confirm();
    return session.result();
  });
  ASSERT_EQ(run({"configure", "--device", "1", "--dialog"}), kExitOk) << errors();
  EXPECT_NE(output().find("Konfiguracja zapisana"), std::string::npos) << output();
  EXPECT_EQ(device().name, utf8ToCp1250("Kasa przy wejściu"));
}

// A connection check from the sheet runs the driver, which writes its settings back; the sheet reads the
// configuration again, so OK keeps what the driver wrote instead of the settings from before the check.
TEST_F(DobhostDialogs, TheSheetKeepsWhatTheDriverWroteBackDuringItsConnectionCheck) {
  CCzConfigDataUni written;
  written.configured = 1;
  written.created1 = 45000.0;
  driver_->writeBack.resize(CCzConfigDataUni::kSize);
  written.ToBytes(driver_->writeBack.data());
  dob::ui::setDialogRunner([](dob::ui::DialogModel& model) {
    dob::ui::DialogSession session(model);
    EXPECT_TRUE(session.press(kCmdCheckConnection));
    EXPECT_TRUE(session.type(kIdDeviceName, "Kasa 2"));
    session.confirm();
    return session.result();
  });
  ASSERT_EQ(run({"configure", "--device", "1", "--dialog"}), kExitOk) << errors();
  EXPECT_EQ(driverRuns_, 1);
  EXPECT_NE(output().find("Konfiguracja zapisana"), std::string::npos) << output();
  const dob::host::DeviceConfiguration saved = device();
  EXPECT_EQ(saved.name, "Kasa 2");
  ASSERT_GE(saved.settings.size(), CCzConfigDataUni::kSize);
  EXPECT_DOUBLE_EQ(CCzConfigDataUni::FromBytes(saved.settings.data()).created1, 45000.0);
}

// OK on the sheet with the store on a file system that cannot take it (full, read-only): the command names the
// file and the reason, says the settings were not stored and exits 4, and the store keeps what it held; once the
// file can be written, the same OK saves.
TEST_F(DobhostDialogs, ASheetSavedIntoAStoreThatCannotKeepItIsAnErrorNamingTheFile) {
  dob::host::testing::MountedFolder shelf(folder_ / "shelf");
  if (!shelf.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
  const std::filesystem::path file = folder_ / "shelf" / "devices.ini";
  std::filesystem::copy_file(storeFile(), file);
  dob::ui::setDialogRunner([](dob::ui::DialogModel& model) {
    dob::ui::DialogSession session(model);
    EXPECT_TRUE(session.type(kIdDeviceName, "Kasa 2"));
    session.confirm();
    return session.result();
  });
  struct Fault {
    const char* name;
    std::function<bool()> make;
    std::function<bool()> undo;
    const char* reason;
  };
  const Fault faults[] = {
      {"full", [&] { return shelf.fill(); }, [&] { return shelf.empty(), true; }, "No space left on device"},
      {"read-only", [&] { return shelf.readOnly(true); }, [&] { return shelf.readOnly(false); },
       "Read-only file system"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    ASSERT_TRUE(fault.make());
    dialogs_test::CapturedDobhost dobhost;
    EXPECT_EQ(dobhost.run({"configure", "--device", "1", "--dialog"}, file), dob::host::kExitFiles)
        << dobhost.output() << dobhost.errors();
    EXPECT_NE(dobhost.errors().find("dobhost: the device's configuration that the dialog saved could not be written: " +
                                    file.string() + ": " + fault.reason),
              std::string::npos)
        << dobhost.errors();
    EXPECT_NE(dobhost.output().find("Wynik: b\xC5\x82\xC4\x85" "d (nie zapisano ustawie\xC5\x84 urz\xC4\x85" "dzenia)"),
              std::string::npos)
        << dobhost.output();
    EXPECT_EQ(dobhost.output().find("Konfiguracja zapisana"), std::string::npos) << dobhost.output();
    ASSERT_TRUE(fault.undo());
    dob::host::HostStore kept;
    std::string error;
    ASSERT_TRUE(dob::host::loadStore(file, kept, error)) << error;
    EXPECT_EQ(kept.devices.front().name, "Kasa 1");
  }
  dialogs_test::CapturedDobhost dobhost;
  ASSERT_EQ(dobhost.run({"configure", "--device", "1", "--dialog"}, file), kExitOk) << dobhost.errors();
  EXPECT_NE(dobhost.output().find("Konfiguracja zapisana"), std::string::npos) << dobhost.output();
  dob::host::HostStore saved;
  std::string error;
  ASSERT_TRUE(dob::host::loadStore(file, saved, error)) << error;
  EXPECT_EQ(saved.devices.front().name, "Kasa 2");
}

TEST_F(DobhostDialogs, RunsThePeriodicReportForThePeriodChosen) {
  choosePeriodThenPress(IDOK);
  ASSERT_EQ(run({"report", "--device", "1", "--periodic", "full", "--dialog", "--answer", "yes"}), kExitOk) << errors();
  EXPECT_EQ(driverRuns_, 1);
  EXPECT_NE(output().find("Funkcja 59"), std::string::npos) << output();  // the driver's question of function 59
  const auto settings = device().settings;
  ASSERT_GE(settings.size(), CCzConfigDataUni::kSize);
  const CCzConfigDataUni header = CCzConfigDataUni::FromBytes(settings.data());
  const auto month = *dob::dialogs::CRaportOkresowyDlg::presetRange(dob::dialogs::CRaportOkresowyDlg::kThisMonth,
                                                                   dob::dialogs::localToday());
  EXPECT_DOUBLE_EQ(header.created1, dob::dialogs::oleDateOf(month.from));
  EXPECT_DOUBLE_EQ(header.created2, dob::dialogs::oleDateOf(month.to));
}

TEST_F(DobhostDialogs, WithoutADisplayTheDialogsAnswerCancel) {
  ASSERT_EQ(run({"configure", "--device", "1", "--dialog"}), kExitOk) << errors();
  EXPECT_NE(output().find("Konfiguracja nie została zmieniona"), std::string::npos) << output();
  EXPECT_EQ(run({"report", "--device", "1", "--periodic", "short", "--dialog"}), dob::host::kExitOperationFailed);
  EXPECT_NE(errors().find("the periodic report was cancelled"), std::string::npos) << errors();
  EXPECT_EQ(driverRuns_, 0);
}

// The period dialog answers S_OK for a Cancel as for a report made; dobhost tells them apart by the driver's
// call: a cancelled report says so and is not done.
TEST_F(DobhostDialogs, ACancelledPeriodDialogMakesNoReportAndSaysSo) {
  choosePeriodThenPress(IDCANCEL);
  EXPECT_EQ(run({"report", "--device", "1", "--periodic", "full", "--dialog", "--answer", "yes"}),
            dob::host::kExitOperationFailed);
  EXPECT_EQ(driverRuns_, 0);
  EXPECT_NE(errors().find("dobhost: the periodic report was cancelled; no report was made"), std::string::npos)
      << errors();
  EXPECT_EQ(output().find("Funkcja 59"), std::string::npos) << output();
  EXPECT_EQ(output().find("Wynik:"), std::string::npos) << output();
}

// A sheet that cannot open (the dialog library said why) is a failure, not a configuration left unchanged.
TEST_F(DobhostDialogs, ASheetThatCannotOpenIsAFailure) {
  dob::host::HostStore store;
  std::string error;
  ASSERT_TRUE(dob::host::loadStore(storeFile(), store, error)) << error;
  store.devices.front().dataFolder = (folder_ / "missing").string();
  ASSERT_TRUE(dob::host::saveStore(storeFile(), store, error)) << error;
  bool shown = false;
  dob::ui::setDialogRunner([&shown](dob::ui::DialogModel& model) {
    shown = true;
    dob::ui::DialogSession session(model);
    session.confirm();
    return session.result();
  });
  EXPECT_EQ(run({"configure", "--device", "1", "--dialog"}), dob::host::kExitOperationFailed);
  EXPECT_FALSE(shown);
  EXPECT_EQ(output().find("Konfiguracja nie"), std::string::npos) << output();
  EXPECT_NE(errors().find("the configuration dialog could not be shown"), std::string::npos) << errors();
}

TEST_F(DobhostDialogs, ADriverWithoutItsDialogLibraryIsSaid) {
  ASSERT_EQ(dob::com::registerServerLibrary(DOB_REGISTERDIALOGS, false), S_OK);
  EXPECT_EQ(run({"print-config", "--device", "1", "--pdf", (folder_ / "x.pdf").string()}), dob::host::kExitNoDriver);
  EXPECT_NE(errors().find("dialog library is not registered; register it with"), std::string::npos) << errors();
  EXPECT_FALSE(std::filesystem::exists(folder_ / "x.pdf"));
}

// dobhost, the program, under each display setting: QT_QPA_PLATFORM unset, naming the windowless offscreen
// platform, or naming xcb or wayland without such a display. The printout goes into the PDF without a window, and
// the sheet and the period dialog, which nobody can see, answer Cancel with their line; the program never aborts
// and never waits for a user (the test's time-out guards the waiting).
class DobhostProgram : public DobhostDialogs, public ::testing::WithParamInterface<const char*> {
protected:
  void SetUp() override {
    DobhostDialogs::SetUp();
    dob::ui::testing::useUnreachableDisplays(GetParam(), folder_);
  }
  dob::host::testing::Outcome dobhost(std::vector<std::string> arguments) {
    arguments.push_back("--store=" + storeFile().string());
    return dob::host::testing::runCaptured(DOBHOST_PROGRAM, arguments, folder_);
  }
};

TEST_P(DobhostProgram, WritesThePdfAndAnswersCancelToTheSheet) {
  const std::filesystem::path pdf = folder_ / "konfiguracja.pdf";
  const auto printed = dobhost({"print-config", "--device", "1", "--pdf", pdf.string()});
  EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
  EXPECT_NE(dob::ui::test::pdfText(pdf).find("Wydruk konfiguracji kasy fiskalnej"), std::string::npos) << printed.err;

  const std::string before = device().name;
  const auto configured = dobhost({"configure", "--device", "1", "--dialog"});
  EXPECT_EQ(configured.status, kExitOk) << configured.out << configured.err;
  EXPECT_NE(configured.err.find("Konfiguracja: okno nie może być wyświetlone (brak ekranu); wybrano Anuluj."),
            std::string::npos)
      << configured.err;
  EXPECT_NE(configured.out.find("Konfiguracja nie została zmieniona"), std::string::npos) << configured.out;
  EXPECT_EQ(device().name, before);

  const auto reported = dobhost({"report", "--device", "1", "--periodic", "full", "--dialog", "--answer", "yes"});
  EXPECT_EQ(reported.status, dob::host::kExitOperationFailed) << reported.out << reported.err;
  EXPECT_NE(reported.err.find("Pełny raport okresowy: okno nie może być wyświetlone (brak ekranu); wybrano Anuluj."),
            std::string::npos)
      << reported.err;
  EXPECT_NE(reported.err.find("the periodic report was cancelled"), std::string::npos) << reported.err;
}

INSTANTIATE_TEST_SUITE_P(EveryPlatform, DobhostProgram, ::testing::Values("", "offscreen", "xcb", "wayland"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param == '\0' ? "unset" : info.param);
                         });

}  // namespace
