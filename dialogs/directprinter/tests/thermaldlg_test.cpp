// The dialog object of the direct printer through its entry points, with the host's configuration object over a
// store file and a scripted user: the sheet's pages by mask, what OK writes back and Cancel does not, the
// checks of OK, the connection check through the driver, and failures inside an entry point.
#include "dialogs/directprinter/thermaldlg.h"

#include <gmock/gmock.h>

#include "dialogs/common/perioddlg.h"
#include "dialogs/directprinter/periodic.h"
#include "dialogs/directprinter/tests/fixture.h"
#include "dialogs/tests/advise.h"
#include "interfaces/mocks/DobDFDrvOperacje.h"
#include "interfaces/mocks/DobUFKonfiguracja.h"
#include "platform/com/connpt_interfaces.h"
#include "platform/text/codepage.h"

namespace thermaldlg_test {
namespace {

using namespace dob::dialogs::thermaldlg;
using dob::com::ComPtr;
using dob::ui::DialogSession;
using ::testing::NiceMock;
using ::testing::Return;

// Each test starts with a POSNET THERMAL 2001 store and a fresh dialog object; the host and the
// mocked driver are advised only when a test calls adviseHost, so tests can also run the dialog
// with nothing advised.
class EntryPointTest : public ThermalDialogTest {
protected:
  void SetUp() override {
    ThermalDialogTest::SetUp();
    makeStore("POSNET THERMAL 2001", sampleRecord());
    ASSERT_EQ(dob::com::createObject<CThermalDlg>(dialog_.put()), S_OK);
  }
  void TearDown() override {
    dialog_ = nullptr;
    ThermalDialogTest::TearDown();
  }

  // Returns the HRESULT instead of asserting, so tests can advise a failing host or check a
  // refused advise themselves.
  HRESULT advise(std::size_t point, IUnknown* sink) { return dialogs_test::adviseDialog(dialog_.get(), point, sink); }
  // The host's configuration on points 1 and 2, the driver on point 5.
  void adviseHost() {
    // The same host object serves both configuration points; driver_ is a NiceMock, so driver
    // calls a test does not expect pass without warnings.
    host_ = hostConfiguration();
    ASSERT_EQ(advise(CThermalDlg::kConfiguration, static_cast<DobUFKonfiguracja*>(host_.get())), S_OK);
    ASSERT_EQ(advise(CThermalDlg::kWriter, static_cast<DobUFKonfiguracjaUzytkownika*>(host_.get())), S_OK);
    ASSERT_EQ(advise(CThermalDlg::kFiscalPrinter, static_cast<DobDFDrvOperacje*>(&driver_)), S_OK);
  }

  // Runs Konfiguruj2 with a user who does `steps` on the sheet; the sheet's tab titles and result are kept.
  HRESULT configure(int32_t mask, std::function<void(CThermalConfigSheet&, DialogSession&)> steps,
                    VARIANT_BOOL* result) {
    // The script runs when the dialog shows its sheet; tab titles are taken before any step so
    // tabs_ reflects the mask alone, and the session's result becomes the sheet's answer.
    script([this, steps](dob::ui::DialogModel& dialog) {
      // A dynamic_cast on a reference throws std::bad_cast if the dialog shown is not a
      // CThermalConfigSheet, so a wrong dialog fails the test.
      auto& sheet = dynamic_cast<CThermalConfigSheet&>(dialog);
      // Cleared on each run so several configure calls in one test do not pile up titles.
      tabs_.clear();
      for (const auto& page : sheet.tabControl().tabs().pages) tabs_.push_back(page.title);
      DialogSession session(dialog);
      steps(sheet, session);
      return session.result();
    });
    return dialog_->Konfiguruj2(mask, result);
  }

  // AddRef followed by Release returns the count after the release, which is the count the object
  // had before the call.
  static ULONG references(IUnknown* object) {
    object->AddRef();
    return object->Release();
  }
  std::vector<std::string> promptTexts() const {
    std::vector<std::string> out;
    for (const auto& prompt : prompts.prompts()) out.push_back(prompt.text);
    return out;
  }

  ComPtr<DobUFDrvDlg> dialog_;
  ComPtr<dob::host::HostConfiguration> host_;
  NiceMock<dob::mocks::MockDobDFDrvOperacje> driver_;
  std::vector<std::string> tabs_;
};

TEST_F(EntryPointTest, ThePagesOfTheMaskInTheirOrder) {
  adviseHost();
  struct Case {
    int32_t mask;
    std::vector<std::string> tabs;
  };
  const std::string connection = dob::text::utf8ToCp1250("Połączenie");
  const std::string card = dob::text::utf8ToCp1250("Wizytówka");
  // Titles keep the sheet's order whatever the bits: 0x180 gives Dodatkowe then Wizytówka, and
  // 0x74 gives no pages, yet the sheet still runs and is cancelled.
  for (const Case& c : {Case{0xFFFF, {"Podstawowe", connection, "VAT", "Dodatkowe", card}}, Case{0x8, {"VAT"}},
                        Case{0x180, {"Dodatkowe", card}}, Case{0x74, {}}}) {
    // -2 is neither 0 nor 1, so the checks below prove the entry point wrote its answer.
    VARIANT_BOOL result = -2;
    EXPECT_EQ(configure(
                  c.mask, [](CThermalConfigSheet&, DialogSession& session) { session.cancel(); }, &result),
              S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(tabs_, c.tabs) << std::hex << c.mask;
  }
  EXPECT_TRUE(prompts.prompts().empty()) << "Cancel without an edit asks nothing";
}

TEST_F(EntryPointTest, CancelWritesNothing) {
  adviseHost();
  const auto before = stored();
  VARIANT_BOOL result = -2;
  // The queued IDYES answers the question Cancel asks after an edit, so the sheet closes without
  // saving.
  prompts.queueAnswer(IDYES);
  ASSERT_EQ(configure(
                0xFFFF,
                [](CThermalConfigSheet&, DialogSession& session) {
                  // Tab 1 of the full mask holds the timeout edit; typing there makes the sheet
                  // count as edited.
                  EXPECT_TRUE(session.choose(kIdThermalTabs, 1));
                  EXPECT_TRUE(session.type(kIdTimeout, "7"));
                  session.cancel();
                },
                &result),
            S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(promptTexts(),
            (std::vector<std::string>{dob::text::utf8ToCp1250("Przerwać edycję bez zapisywania zmian?")}));
  // Both the settings record and the name are compared, so neither the pages nor the basic page
  // wrote anything back.
  EXPECT_EQ(stored().settings, before.settings);
  EXPECT_EQ(stored().name, before.name);
  EXPECT_EQ(references(static_cast<DobUFKonfiguracja*>(host_.get())), 4u)
      << "the test's, the two points' and DobUFKonfiguracja2, kept until the next read";
}

TEST_F(EntryPointTest, OkWritesThePagesBackAndAnswersOne) {
  adviseHost();
  VARIANT_BOOL result = -2;
  ASSERT_EQ(configure(
                0xFFFF,
                [](CThermalConfigSheet& sheet, DialogSession& session) {
                  // The sheet opens filled from the stored sample record.
                  EXPECT_EQ(sheet.basic.name.text, "Drukarka w sklepie");
                  // The literal is split after the \x9C escape because a hex escape takes every
                  // hex digit that follows it, and 'c' is one.
                  EXPECT_TRUE(session.type(dob::dialogs::kIdDeviceName,
                                           "Drukarka przy wej\x9C"
                                           "ciu"));
                  EXPECT_TRUE(session.choose(kIdThermalTabs, 1));
                  EXPECT_EQ(sheet.connection.timeoutEdit.text, "5");
                  EXPECT_TRUE(session.type(kIdPort, "/dev/ttyS1"));
                  EXPECT_TRUE(session.type(kIdTimeout, "9"));
                  // Tab 3 is the additional page, holding the terminal, the check boxes and the
                  // drawer delay.
                  EXPECT_TRUE(session.choose(kIdThermalTabs, 3));
                  EXPECT_EQ(sheet.additional.terminalEdit.text, "T01");
                  EXPECT_TRUE(session.type(kIdTerminal, "K7"));
                  EXPECT_TRUE(session.setCheck(kIdCheckDateTime, true));
                  EXPECT_TRUE(session.setCheck(kIdPaymentForms, true));
                  EXPECT_TRUE(session.type(kIdDrawerDelay, "1200"));
                  // Tab 2 is the VAT page; row 0 is rate A.
                  EXPECT_TRUE(session.choose(kIdThermalTabs, 2));
                  // Clearing row 0 unmaps A, so after OK only rate B remains in the stored map.
                  EXPECT_TRUE(session.checkRow(dob::dialogs::kIdMapList, 0, false)) << "PTU A unmapped";
                  EXPECT_TRUE(session.press(IDOK));
                },
                &result),
            S_OK);
  EXPECT_EQ(result, 1) << "true is 1";
  const auto device = stored();
  EXPECT_EQ(device.name,
            "Drukarka przy wej\x9C"
            "ciu");
  EXPECT_EQ(device.medium, "/dev/ttyS1");
  // The stored settings record must equal the sample with just the five edited fields changed.
  const thermal::CCzConfigDataThermal record = storedRecord();
  thermal::CCzConfigDataThermal expected = sampleRecord();
  expected.czasPotwierdzenia = 9;
  expected.oznaczenieTerminala = "K7";
  expected.kontrolaDatyICzasu = true;
  expected.drukowanieFormPlatnosci = true;
  expected.czasPrzedOtwarciemSzuflady = 1200;
  EXPECT_EQ(record, expected) << "the speed and the report period stay as they were";
  ASSERT_EQ(device.vatMap.size(), 1u) << "only the rates still mapped";
  EXPECT_EQ(device.vatMap[0].position, 'B');
  EXPECT_EQ(device.vatMap[0].hostId, 2);
}

// OK counts only when the host kept the configuration: one that cannot store it is told so, and the answer is 0.
TEST_F(EntryPointTest, OkWithAHostThatCannotStoreSaysSoAndAnswersZero) {
  adviseHost();
  const std::string before = stored().name;
  VARIANT_BOOL result = -2;
  ASSERT_EQ(configure(
                0xFFFF,
                [this](CThermalConfigSheet&, DialogSession& session) {
                  EXPECT_TRUE(session.type(dob::dialogs::kIdDeviceName, "Drukarka 2"));
                  // A folder stands in the store's place: the host can write nothing now.
                  std::filesystem::rename(storePath(), storePath().string() + ".kept");
                  std::filesystem::create_directories(storePath() / "x");
                  EXPECT_TRUE(session.press(IDOK));
                },
                &result),
            S_OK);
  // The directory is removed and the original store moved back before the checks, so stored()
  // reads the unchanged file.
  std::filesystem::remove_all(storePath());
  std::filesystem::rename(storePath().string() + ".kept", storePath());
  EXPECT_EQ(result, 0);
  ASSERT_FALSE(prompts.prompts().empty());
  EXPECT_EQ(prompts.prompts().back().text, dob::text::utf8ToCp1250("Nie udało się zapisać konfiguracji."));
  // The style is masked with MB_ICONERROR so only the icon bits are compared.
  EXPECT_EQ(prompts.prompts().back().style & MB_ICONERROR, MB_ICONERROR);
  EXPECT_EQ(stored().name, before);
}

// Each case makes one page invalid, moves to page 0 where it can, and presses OK; the sheet must
// stay open, switch to the page at fault and show its message first.
TEST_F(EntryPointTest, OkStaysOnThePageAtFault) {
  adviseHost();
  struct Case {
    const char* what;
    std::function<void(DialogSession&)> edit;
    std::string message;
    int page;
  };
  const std::vector<Case> cases = {
      {"the name of another device", [](DialogSession& s) { s.type(dob::dialogs::kIdDeviceName, "Zaj\xEAta"); },
       "Nazwa 'Zaj\xEAta' jest nieprawid\xB3owa, poniewa\xBF istnieje ju\xBF urz\xB9"
       "dzenie o takiej nazwie.",
       0},
      {"no port",
       [](DialogSession& s) {
         s.choose(kIdThermalTabs, 1);
         s.type(kIdPort, "");
         s.choose(kIdThermalTabs, 0);
       },
       "Nale\xBFy wybra\xE6 port.", 1},
      {"a line too long",
       [](DialogSession& s) {
         s.choose(kIdThermalTabs, 3);
         // 41 characters is one more than the 40 the message allows.
         s.type(kIdLine2, std::string(41, 'x'));
         s.choose(kIdThermalTabs, 0);
       },
       dob::text::utf8ToCp1250("Wprowadź nie więcej niż 40 znaków."), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Prompts are cleared per case and again after the edit, so only prompts raised by OK are
    // checked.
    prompts.clear();
    VARIANT_BOOL result = -2;
    int pageShown = -1;
    bool stayed = false;
    ASSERT_EQ(configure(
                  0xFFFF,
                  [&](CThermalConfigSheet& sheet, DialogSession& session) {
                    c.edit(session);
                    prompts.clear();
                    session.press(IDOK);
                    // ended() false means OK was refused and the sheet is still open; the cancel
                    // that follows closes it.
                    stayed = !session.ended();
                    pageShown = sheet.tabControl().tabs().current;
                    session.cancel();
                  },
                  &result),
              S_OK);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(pageShown, c.page);
    ASSERT_FALSE(prompts.prompts().empty());
    EXPECT_EQ(prompts.prompts()[0].text, c.message);
  }
}

TEST_F(EntryPointTest, CheckingTheConnectionSavesFirstThenAsksTheDriver) {
  adviseHost();
  std::string mediumAtCall;
  // The first connection check records the medium the store holds at that moment and succeeds; the
  // second returns E_FAIL.
  EXPECT_CALL(driver_, TestujPolaczenie())
      .WillOnce([&] {
        // Reading the store inside the driver call proves the sheet saved the new port before
        // asking the driver.
        mediumAtCall = stored().medium;
        return S_OK;
      })
      .WillOnce(Return(E_FAIL));
  // The connection check never goes through FunkcjaSpecjalna.
  EXPECT_CALL(driver_, FunkcjaSpecjalna(testing::_)).Times(0);
  VARIANT_BOOL result = -2;
  ASSERT_EQ(configure(
                0x2,
                [&](CThermalConfigSheet& sheet, DialogSession& session) {
                  EXPECT_TRUE(session.type(kIdPort, "COM3"));
                  // Pressing 3600 calls the driver's TestujPolaczenie, once per press as the two
                  // expectations above require; the sheet stays open and enabled afterwards.
                  EXPECT_TRUE(session.press(3600));
                  EXPECT_TRUE(sheet.enabled());
                  EXPECT_FALSE(session.ended());
                  EXPECT_TRUE(session.press(3600));
                  EXPECT_FALSE(session.ended()) << "a failing driver leaves the sheet open";
                  // No command 3603 on this sheet.
                  sheet.onCommand(3603);
                  session.cancel();
                },
                &result),
            S_OK);
  EXPECT_EQ(mediumAtCall, "COM3");
  ASSERT_EQ(prompts.prompts().size(), 2u) << "the failure, then the question of Cancel after a save";
  // 80004005 is the hexadecimal code of E_FAIL, which the failure message includes.
  EXPECT_NE(prompts.prompts()[0].text.find("80004005"), std::string::npos) << prompts.prompts()[0].text;
}

TEST_F(EntryPointTest, ADeviceWithoutANameIsSavedUnderItsModelsName) {
  dob::host::StoreFile file(storePath());
  std::string error;
  ASSERT_TRUE(file.load(false, error)) << error;
  // The name is cleared on disk before the host is advised, so the dialog reads an empty name.
  file.store().findDevice(1)->name.clear();
  ASSERT_TRUE(dob::host::saveStore(file.file(), file.store(), error)) << error;
  adviseHost();
  VARIANT_BOOL result = -2;
  ASSERT_EQ(configure(
                kPageVat, [](CThermalConfigSheet&, DialogSession& session) { session.press(IDOK); }, &result),
            S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(stored().name, "POSNET THERMAL 2001");
  EXPECT_EQ(stored().computer, "KASA1") << "a basic page not shown does not move the device to this computer";
}

TEST_F(EntryPointTest, WithoutTheHostsConfigurationTheEntryPointsFail) {
  VARIANT_BOOL result = -2;
  // With nothing advised the entry points answer E_FAIL, and Konfiguruj still writes 0 to its
  // result.
  EXPECT_EQ(dialog_->Konfiguruj(&result), E_FAIL);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dialog_->DrukujKonfiguracje(&result), E_FAIL);
  EXPECT_EQ(dialog_->FunkcjaSpecjalna(59), E_FAIL);
  // A null result pointer gives E_POINTER.
  EXPECT_EQ(dialog_->Konfiguruj(nullptr), E_POINTER);
}

TEST_F(EntryPointTest, AModelTheDriverDoesNotServeIsRefused) {
  // The upper-case name of this model is served, so matching the model's name is case-sensitive.
  makeStore("posnet thermal 2001", sampleRecord());
  adviseHost();
  VARIANT_BOOL result = -2;
  // The script fails the test if any sheet is shown.
  script([](dob::ui::DialogModel&) -> int {
    ADD_FAILURE() << "no sheet for a model the driver does not serve";
    return IDCANCEL;
  });
  EXPECT_EQ(dialog_->Konfiguruj(&result), E_FAIL);
  EXPECT_EQ(promptTexts(), (std::vector<std::string>{"Ten sterownik nie obs\xB3uguje urz\xB9"
                                                     "dzenia o nazwie 'posnet thermal 2001'"}));
  // The same count as after Cancel in the test above: the refusal adds no reference that outlives
  // the call.
  EXPECT_EQ(references(static_cast<DobUFKonfiguracja*>(host_.get())), 4u);
}

// Every entry point that cannot take the advised configuration says why, once, before it answers E_FAIL: the
// configuration adapter shows a model the driver does not serve, a failed host call and a host that advised
// nothing; a settings record of the wrong size is no refusal (the defaults stand in).
TEST_F(EntryPointTest, AConfigurationThatCannotBeTakenIsRefusedWithItsReason) {
  // Every get_Nazwa call fails with E_ACCESSDENIED, whose code 80070005 the message must contain.
  NiceMock<dob::mocks::MockDobUFKonfiguracja> failingHost;
  ON_CALL(failingHost, get_Nazwa).WillByDefault(Return(E_ACCESSDENIED));
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string reason;  // empty: not refused
  };
  const Case cases[] = {
      {"a model the driver does not serve", [&] {
         makeStore("posnet thermal 2001", sampleRecord());
         adviseHost();
       },
       "nie obs\xB3uguje urz\xB9" "dzenia o nazwie 'posnet thermal 2001'"},
      {"a failed host call",
       [&] { ASSERT_EQ(advise(CThermalDlg::kConfiguration, static_cast<DobUFKonfiguracja*>(&failingHost)), S_OK); },
       "80070005"},
      {"nothing advised", [] {}, "80004003"},
      {"a record of the wrong size",
       [&] {
         makeStore("POSNET THERMAL 2001", sampleRecord());
         dob::host::HostStore store;
         std::string error;
         ASSERT_TRUE(dob::host::loadStore(storePath(), store, error)) << error;
         // Seven bytes of 1 replace the settings record, so its size no longer matches; the dialog
         // falls back to defaults and shows its sheet.
         store.devices.front().settings.assign(7, 1);
         ASSERT_TRUE(dob::host::saveStore(storePath(), store, error)) << error;
         adviseHost();
       },
       ""},
  };
  bool dialogShown = false;
  // The script cancels at once and only records that a sheet was shown.
  script([&dialogShown](dob::ui::DialogModel&) {
    dialogShown = true;
    return IDCANCEL;
  });
  const struct {
    const char* name;
    std::function<HRESULT(DobUFDrvDlg&)> call;
  } entryPoints[] = {
      {"Konfiguruj", [](DobUFDrvDlg& dialog) { VARIANT_BOOL result = -2; return dialog.Konfiguruj(&result); }},
      {"DrukujKonfiguracje2",
       [](DobUFDrvDlg& dialog) { VARIANT_BOOL result = -2; return dialog.DrukujKonfiguracje2(0xFFFF, &result); }},
      {"FunkcjaSpecjalna", [](DobUFDrvDlg& dialog) { return dialog.FunkcjaSpecjalna(59); }},
  };
  for (const Case& c : cases) {
    for (const auto& entry : entryPoints) {
      // Without a refusal DrukujKonfiguracje2 would go on to print, and no print dialog runner is
      // set up in this fixture.
      if (c.reason.empty() && std::string(entry.name) == "DrukujKonfiguracje2") continue;  // needs a printer
      SCOPED_TRACE(std::string(c.name) + ", " + entry.name);
      // A new dialog for each pair, so nothing an earlier call took carries over.
      dialog_ = nullptr;
      ASSERT_EQ(dob::com::createObject<CThermalDlg>(dialog_.put()), S_OK);
      c.prepare();
      prompts.clear();
      dialogShown = false;
      const HRESULT hr = entry.call(*dialog_);
      if (c.reason.empty()) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_TRUE(dialogShown);
        EXPECT_TRUE(prompts.prompts().empty()) << promptTexts().front();
        continue;
      }
      EXPECT_EQ(hr, E_FAIL);
      EXPECT_FALSE(dialogShown);
      ASSERT_EQ(prompts.prompts().size(), 1u) << "the reason, once";
      EXPECT_NE(prompts.prompts()[0].text.find(c.reason), std::string::npos) << prompts.prompts()[0].text;
    }
  }
  // Releasing the last dialog must drop every reference to the mock host; refCount is the mock's
  // own count.
  dialog_ = nullptr;
  EXPECT_EQ(failingHost.refCount(), 0u) << "a refused configuration lets the host go";
}

// No script is set, so the sheet runs with no user and ends as Cancel: S_OK with an answer of 0.
TEST_F(EntryPointTest, WithoutADisplayTheSheetAnswersCancel) {
  adviseHost();
  VARIANT_BOOL result = -2;
  EXPECT_EQ(dialog_->Konfiguruj(&result), S_OK);
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace thermaldlg_test

namespace thermaldlg_test {
namespace {

using namespace std::chrono;

// The periodic reports through FunkcjaSpecjalna, with a scripted period dialog.
class PeriodicEntryTest : public EntryPointTest {
protected:
  // Runs FunkcjaSpecjalna(nr) with a user who does `steps` in the period dialog.
  HRESULT report(int32_t nr, std::function<void(dob::ui::DialogSession&)> steps) {
    // The title and both pickers' first values are read before any step;
    // find(...)->as<DatePicker>() expects both date controls in the period dialog.
    script([this, steps](dob::ui::DialogModel& dialog) {
      title_ = dialog.title();
      auto& from = dialog.controls().find(dob::dialogs::kIdPeriodFrom)->as<dob::ui::DatePicker>();
      auto& to = dialog.controls().find(dob::dialogs::kIdPeriodTo)->as<dob::ui::DatePicker>();
      shown_ = {from.value, to.value};
      dob::ui::DialogSession session(dialog);
      steps(session);
      return session.result();
    });
    return dialog_->FunkcjaSpecjalna(nr);
  }
  // Dereferences the optional, so it is only used with dates the count can hold.
  static int32_t midnight(year_month_day date) { return *secondsOfLocalDate(date); }

  std::string title_;
  // The from and to dates the pickers held when the dialog opened.
  std::pair<year_month_day, year_month_day> shown_;
};

TEST_F(PeriodicEntryTest, CancelSendsNothing) {
  adviseHost();
  // Cancel must not reach the driver and must leave the stored record as it was.
  EXPECT_CALL(driver_, FunkcjaSpecjalna(testing::_)).Times(0);
  EXPECT_EQ(report(59, [](dob::ui::DialogSession& s) { s.cancel(); }), S_OK);
  EXPECT_EQ(title_, dob::text::utf8ToCp1250("Pełny raport okresowy"));
  // The pickers open on the local dates of the stored seconds.
  EXPECT_EQ(shown_.first, localDateOf(sampleRecord().raportOkresowyOd)) << "the dates last stored";
  EXPECT_EQ(shown_.second, localDateOf(sampleRecord().raportOkresowyDo));
  EXPECT_EQ(storedRecord(), sampleRecord());
}

TEST_F(PeriodicEntryTest, OkStoresTheDatesThenTheDriverPrints) {
  adviseHost();
  int32_t storedFromAtCall = 0;
  // The driver's call for report 60 reads the store at that moment, to show the dates were saved
  // before it ran.
  EXPECT_CALL(driver_, FunkcjaSpecjalna(60)).WillOnce([&](int32_t) {
    storedFromAtCall = storedRecord().raportOkresowyOd;
    return S_OK;
  });
  EXPECT_EQ(report(60,
                   [](dob::ui::DialogSession& s) {
                     EXPECT_TRUE(s.setDate(dob::dialogs::kIdPeriodFrom, year{2024} / March / 1));
                     EXPECT_TRUE(s.setDate(dob::dialogs::kIdPeriodTo, year{2024} / March / 31));
                     EXPECT_TRUE(s.press(IDOK));
                   }),
            S_OK);
  EXPECT_EQ(title_, dob::text::utf8ToCp1250("Skrócony raport okresowy"));
  EXPECT_EQ(storedFromAtCall, midnight(year{2024} / March / 1)) << "in the host's copy before the driver ran";
  thermal::CCzConfigDataThermal expected = sampleRecord();
  expected.raportOkresowyOd = midnight(year{2024} / March / 1);
  expected.raportOkresowyDo = midnight(year{2024} / March / 31);
  EXPECT_EQ(storedRecord(), expected) << "only the dates change";
  // The next report starts from them.
  EXPECT_EQ(report(59, [](dob::ui::DialogSession& s) { s.cancel(); }), S_OK);
  EXPECT_EQ(shown_.first, year{2024} / March / 1);
  EXPECT_EQ(shown_.second, year{2024} / March / 31);
}

TEST_F(PeriodicEntryTest, ThePickersHoldOnlyDatesTheCountHolds) {
  adviseHost();
  // Every driver call succeeds, so pressing OK below ends the report normally.
  ON_CALL(driver_, FunkcjaSpecjalna(testing::_)).WillByDefault(testing::Return(S_OK));
  std::vector<bool> taken;
  EXPECT_EQ(report(59,
                   [&](dob::ui::DialogSession& s) {
                     // A date before 1970 is refused: setDate returns false and the picker keeps
                     // its value.
                     taken.push_back(s.setDate(dob::dialogs::kIdPeriodFrom, year{1899} / December / 30));
                     taken.push_back(s.setDate(dob::dialogs::kIdPeriodFrom, year{1969} / December / 31));
                     taken.push_back(s.setDate(dob::dialogs::kIdPeriodFrom, year{1970} / January / 1));
                     // A preset widens the pickers as the dialog does; the count's limits still hold.
                     s.choose(dob::dialogs::kIdPeriodChoice, dob::dialogs::CRaportOkresowyDlg::kThisYear);
                     taken.push_back(s.setDate(dob::dialogs::kIdPeriodFrom, year{1899} / December / 30));
                     taken.push_back(s.setDate(dob::dialogs::kIdPeriodFrom, year{1970} / January / 1));
                     s.press(IDOK);
                   }),
            S_OK);
  // Both dates before 1970 are refused before and after the preset; 1970-01-01 is taken both
  // times.
  EXPECT_EQ(taken, (std::vector<bool>{false, false, true, false, true}));
  // The last date taken is stored as its local midnight in seconds.
  EXPECT_EQ(storedRecord().raportOkresowyOd, midnight(year{1970} / January / 1));
}

TEST_F(PeriodicEntryTest, StoredDatesOutsideTheCountAreShownAtItsStart) {
  thermal::CCzConfigDataThermal record = sampleRecord();
  // A stored value before 1970 has no date the pickers can hold.
  record.raportOkresowyOd = std::numeric_limits<int32_t>::min();  // 1901
  makeStore("POSNET THERMAL 2001", record);
  adviseHost();
  EXPECT_EQ(report(59, [](dob::ui::DialogSession& s) { s.cancel(); }), S_OK);
  // The picker opens on the first date the count can hold.
  EXPECT_EQ(shown_.first, year{1970} / January / 1);
}

TEST_F(PeriodicEntryTest, AFailingDriverIsReportedAndAFailure) {
  adviseHost();
  EXPECT_CALL(driver_, FunkcjaSpecjalna(59)).WillOnce(testing::Return(E_FAIL));
  EXPECT_EQ(report(59, [](dob::ui::DialogSession& s) { s.press(IDOK); }), E_FAIL) << "never S_FALSE";
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_NE(prompts.prompts()[0].text.find("80004005"), std::string::npos);
  // OK without edits still saves the shown dates as local midnights before the driver runs, so
  // they stay stored after its failure.
  EXPECT_EQ(storedRecord().raportOkresowyOd, midnight(localDateOf(sampleRecord().raportOkresowyOd)))
      << "the dates were saved before the driver ran";
}

TEST_F(PeriodicEntryTest, DatesThatCannotBeSavedStopTheReport) {
  adviseHost();
  EXPECT_CALL(driver_, FunkcjaSpecjalna(testing::_)).Times(0);
  EXPECT_EQ(report(59,
                   [this](dob::ui::DialogSession& s) {
                     // Removing the store's folder makes the save of the dates fail; the driver is
                     // then never called and the last message names the report's period.
                     std::filesystem::remove_all(storePath().parent_path());  // the host can write nothing now
                     s.press(IDOK);
                   }),
            E_FAIL);
  ASSERT_FALSE(prompts.prompts().empty());
  EXPECT_NE(prompts.prompts().back().text.find(dob::text::utf8ToCp1250("okresu raportu")), std::string::npos)
      << prompts.prompts().back().text;
}

// Only the two configuration points are advised, not the driver's operations; OK then fails with
// exactly one message.
TEST_F(PeriodicEntryTest, WithoutTheDriversOperationsTheReportIsAFailure) {
  host_ = hostConfiguration();
  ASSERT_EQ(advise(CThermalDlg::kConfiguration, static_cast<DobUFKonfiguracja*>(host_.get())), S_OK);
  ASSERT_EQ(advise(CThermalDlg::kWriter, static_cast<DobUFKonfiguracjaUzytkownika*>(host_.get())), S_OK);
  EXPECT_EQ(report(59, [](dob::ui::DialogSession& s) { s.press(IDOK); }), E_FAIL);
  ASSERT_EQ(prompts.prompts().size(), 1u);
}

}  // namespace
}  // namespace thermaldlg_test
