// dobhost reaches a driver's dialogs through the card its installed model names: a cash register's configuration
// sheet and its printout into a PDF file (registerdialogs), and a fiscal printer's periodic report through the period
// dialog (printerdialogs), with the real dialog libraries registered in a private registry and scripted dialogs.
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
#include "host/hostarrays.h"
#include "host/installed.h"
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

// The universal fiscal-printer driver's card, under which its models are installed.
const std::string kFiscalPrinterModels =
    "Software\\Dobmar\\Ziverarero2\\Drukarki fiskalne\\{FFB4E470-388C-11d9-AAE0-000C2963BED9}\\ModeleUni";

// A double of the fiscal-printer driver for its special functions: it keeps the numbers it was asked and the period
// the settings header it was handed holds, and ends each with a success.
class FakePrinterDriver final : public dob::com::ComObject<FakePrinterDriver, DobDFDrvFunSpec> {
 public:
  struct Asked {
    int32_t number;
    DATE from, to;  // the period in the settings header the driver was handed
  };
  std::vector<Asked> asked;

  HRESULT TestujPolaczenie(DobUFLink*) override { return E_NOTIMPL; }
  HRESULT OdczytajParam(DobUFLink*) override { return E_NOTIMPL; }
  HRESULT FunkcjaSpecjalna(DobUFLink* link, int32_t nr) override {
    DobUFStatus* status = nullptr;
    DobUFPasekPostepu* progress = nullptr;
    DobUFKonfiguracja* configuration = nullptr;
    if (link == nullptr || FAILED(link->GetSinkBase(&status, &progress, &configuration))) return E_FAIL;
    const auto heldStatus = dob::com::ComPtr<DobUFStatus>::attach(status);
    const auto heldProgress = dob::com::ComPtr<DobUFPasekPostepu>::attach(progress);
    const auto heldConfiguration = dob::com::ComPtr<DobUFKonfiguracja>::attach(configuration);
    Asked call{nr, 0, 0};
    VARIANT settings;
    VariantInit(&settings);
    std::vector<uint8_t> bytes;
    std::string error;
    if (SUCCEEDED(configuration->get_Konfiguracja(&settings)) &&
        dob::host::readSettingsBytes(settings, bytes, error) && bytes.size() >= CCzConfigDataUni::kSize) {
      const CCzConfigDataUni header = CCzConfigDataUni::FromBytes(bytes.data());
      call.from = header.created1;
      call.to = header.created2;
    }
    VariantClear(&settings);
    asked.push_back(call);
    const auto text = dob::com::Bstr::fromCp1250("Raport wydrukowany");
    return status->put_Koniec(0, text.get());
  }
};

class DobhostDialogs : public models_test::RegistryTest {
protected:
  void SetUp() override {
    RegistryTest::SetUp();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(dob::com::registerServerLibrary(DOB_REGISTERDIALOGS, true), S_OK);
    setString(models_test::kCashRegisterPath + "\\ModeleUni", "Elzab|Dobmar", "");
    driver_ = dob::host::makeObject<dob::host::testing::FakeDriver, DobKFDrvPLU>();
    printer_ = dob::host::makeObject<FakePrinterDriver, DobDFDrvFunSpec>();
    context_.factory = [this](const dob::host::KnownDriver& known, IUnknown** object, std::string&) -> HRESULT {
      *object = known.printer ? static_cast<IUnknown*>(static_cast<DobDFDrvFunSpec*>(printer_.get()))
                              : static_cast<IUnknown*>(static_cast<DobKFDrvPLU*>(driver_.get()));
      (*object)->AddRef();
      ++driverRuns_;
      return S_OK;
    };
    ASSERT_EQ(run({"configure", "--name", "Kasa 1", "--model", "Elzab|Dobmar", "--medium", "COM1", "--vat-map",
                   "0:1,1:2,6:5", "--price-map", "1:1", "--group-map", "1:1:0", "--unit-map", "0:1", "--computer",
                   "SKLEP"}),
              kExitOk)
        << errors();
    giveConfiguredHeader(kRegister);
  }
  void TearDown() override {
    dob::ui::setDialogRunner({});
    driver_ = nullptr;
    printer_ = nullptr;
    CoFreeUnusedLibraries();
    CoUninitialize();
    RegistryTest::TearDown();
  }

  static constexpr int kRegister = 1;  // the cash register every test has
  static constexpr int kPrinter = 2;   // the fiscal printer addFiscalPrinter adds

  std::filesystem::path storeFile() const { return folder_ / "devices.ini"; }
  // The driver's settings header of a device: the communication program has been configured.
  void giveConfiguredHeader(int id) {
    dob::host::HostStore store;
    std::string error;
    ASSERT_TRUE(dob::host::loadStore(storeFile(), store, error)) << error;
    dob::host::DeviceConfiguration* device = store.findDevice(id);
    ASSERT_NE(device, nullptr);
    CCzConfigDataUni header;
    header.configured = 1;
    device->settings.resize(CCzConfigDataUni::kSize);
    header.ToBytes(device->settings.data());
    ASSERT_TRUE(dob::host::saveStore(storeFile(), store, error)) << error;
  }
  // Device 2, a fiscal printer of the universal fiscal-printer driver, whose dialogs are printerdialogs': the
  // periodic reports are a fiscal printer's.
  void addFiscalPrinter() {
    ASSERT_EQ(dob::com::registerServerLibrary(DOB_PRINTERDIALOGS, true), S_OK);
    setString(kFiscalPrinterModels, "Elemis Giga|Dobmar", "");
    ASSERT_EQ(run({"configure", "--name", "Drukarka 1", "--model", "Elemis Giga|Dobmar", "--medium", "COM2"}),
              kExitOk)
        << errors();
    ASSERT_EQ(device(kPrinter).driver, "ZovED");
    giveConfiguredHeader(kPrinter);
  }
  // The user of the period dialog: the current month, then the button; `shown`, when given, becomes true once the
  // dialog is shown.
  static void choosePeriodThenPress(int button, bool* shown = nullptr) {
    dob::ui::setDialogRunner([button, shown](dob::ui::DialogModel& model) {
      if (shown != nullptr) *shown = true;
      dob::ui::DialogSession session(model);
      EXPECT_TRUE(session.choose(kIdPeriodChoice, dob::dialogs::CRaportOkresowyDlg::kThisMonth));
      session.press(button);
      return session.result();
    });
  }
  int run(std::vector<std::string> arguments) { return dobhost_.run(std::move(arguments), storeFile()); }
  std::string output() { return dobhost_.output(); }
  std::string errors() { return dobhost_.errors(); }
  dob::host::DeviceConfiguration device(int id = kRegister) {
    dob::host::HostStore store;
    std::string error;
    EXPECT_TRUE(dob::host::loadStore(storeFile(), store, error)) << error;
    const dob::host::DeviceConfiguration* found = store.findDevice(id);
    return found == nullptr ? dob::host::DeviceConfiguration{} : *found;
  }

  dob::com::ComPtr<dob::host::testing::FakeDriver> driver_;
  dob::com::ComPtr<FakePrinterDriver> printer_;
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

// The period chosen in the fiscal printer's period dialog is stored in the device's settings header, and the
// driver, handed that header, is asked function 59 (the full periodic report).
TEST_F(DobhostDialogs, RunsThePeriodicReportForThePeriodChosen) {
  addFiscalPrinter();
  choosePeriodThenPress(IDOK);
  ASSERT_EQ(run({"report", "--device", "2", "--periodic", "full", "--dialog"}), kExitOk) << errors();
  EXPECT_EQ(driverRuns_, 1);
  EXPECT_NE(output().find("Wynik: OK (Raport wydrukowany)"), std::string::npos) << output();
  const auto settings = device(kPrinter).settings;
  ASSERT_GE(settings.size(), CCzConfigDataUni::kSize);
  const CCzConfigDataUni header = CCzConfigDataUni::FromBytes(settings.data());
  const auto month = *dob::dialogs::CRaportOkresowyDlg::presetRange(dob::dialogs::CRaportOkresowyDlg::kThisMonth,
                                                                   dob::dialogs::localToday());
  EXPECT_DOUBLE_EQ(header.created1, dob::dialogs::oleDateOf(month.from));
  EXPECT_DOUBLE_EQ(header.created2, dob::dialogs::oleDateOf(month.to));
  ASSERT_EQ(printer_->asked.size(), 1u);
  EXPECT_EQ(printer_->asked[0].number, 59);
  EXPECT_DOUBLE_EQ(printer_->asked[0].from, header.created1);
  EXPECT_DOUBLE_EQ(printer_->asked[0].to, header.created2);
}

TEST_F(DobhostDialogs, WithoutADisplayTheDialogsAnswerCancel) {
  addFiscalPrinter();
  ASSERT_EQ(run({"configure", "--device", "1", "--dialog"}), kExitOk) << errors();
  EXPECT_NE(output().find("Konfiguracja nie została zmieniona"), std::string::npos) << output();
  EXPECT_EQ(run({"report", "--device", "2", "--periodic", "short", "--dialog"}), dob::host::kExitOperationFailed);
  EXPECT_NE(errors().find("the periodic report was cancelled"), std::string::npos) << errors();
  EXPECT_EQ(driverRuns_, 0);
}

// The period dialog answers S_OK for a Cancel as for a report made; dobhost tells them apart by the driver's
// call: a cancelled report says so and is not done, and its period is not stored.
TEST_F(DobhostDialogs, ACancelledPeriodDialogMakesNoReportAndSaysSo) {
  addFiscalPrinter();
  const std::vector<uint8_t> before = device(kPrinter).settings;
  choosePeriodThenPress(IDCANCEL);
  EXPECT_EQ(run({"report", "--device", "2", "--periodic", "full", "--dialog"}), dob::host::kExitOperationFailed);
  EXPECT_EQ(driverRuns_, 0);
  EXPECT_TRUE(printer_->asked.empty());
  EXPECT_NE(errors().find("dobhost: the periodic report was cancelled; no report was made"), std::string::npos)
      << errors();
  EXPECT_EQ(output().find("Wynik:"), std::string::npos) << output();
  EXPECT_EQ(device(kPrinter).settings, before);
}

// A cash register makes its periodic reports from its own keyboard: the report with its period dialog is refused
// before the dialog is shown, and nothing is stored or run.
TEST_F(DobhostDialogs, ACashRegistersPeriodicReportIsRefusedBeforeItsDialog) {
  bool dialogShown = false;
  choosePeriodThenPress(IDOK, &dialogShown);
  const std::vector<uint8_t> before = device(kRegister).settings;
  const size_t written = output().size();
  for (const char* periodic : {"full", "short"}) {
    SCOPED_TRACE(periodic);
    const size_t said = errors().size();
    EXPECT_EQ(run({"report", "--device", "1", "--periodic", periodic, "--dialog"}), dob::host::kExitUsage);
    EXPECT_EQ(errors().substr(said),
              "dobhost: the VidUZ driver (cash registers) prints no fiscal documents; a cash register prints its daily "
              "and periodic fiscal reports itself: make them from the register's own keyboard (its reports menu)\n");
  }
  EXPECT_FALSE(dialogShown);
  EXPECT_EQ(driverRuns_, 0);
  EXPECT_EQ(output().substr(written), "");
  EXPECT_EQ(device(kRegister).settings, before);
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
// platform, or naming xcb or wayland without such a display. The cash register's printout goes into the PDF without
// a window, and its sheet and the fiscal printer's period dialog, which nobody can see, answer Cancel with their
// line; the program never aborts and never waits for a user (the test's time-out guards the waiting).
class DobhostProgram : public DobhostDialogs, public ::testing::WithParamInterface<const char*> {
protected:
  void SetUp() override {
    DobhostDialogs::SetUp();
    addFiscalPrinter();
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

  const auto reported =
      dobhost({"report", "--device", "2", "--periodic", "full", "--dialog", "--answer", "yes"});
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
