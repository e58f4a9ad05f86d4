// The entry points of the dialog object end to end with the host's real configuration objects and scripted
// dialogs: the configuration sheet, the printout and the periodic reports, their failures and missing
// references.
#include <algorithm>
#include <bitset>
#include <fstream>
#include <functional>
#include <cstring>
#include <optional>

#include "dialogs/common/perioddlg.h"
#include "dialogs/tests/dialogobject.h"
#include "dialogs/tests/sheetfixture.h"
#include "dialogs/universal/printout.h"
#include "dialogs/universal/basicpage.h"
#include "dialogs/universal/configsheet.h"
#include "framework/config/settings.h"
#include "host/dialogs.h"
#include "platform/text/codepage.h"
#include "platform/ui/print.h"

namespace dialogs_test {
namespace {

using dob::text::utf8ToCp1250;
using dob::ui::RecordingPrintSurface;

// One record per call the fake driver operations receive, kept in call order. storedPeriod is read
// from the store file at the moment of the call, not afterwards, so a test can prove the period
// was written before the driver ran.
struct DriverCall {
  dob::host::Operation operation;
  int32_t argument;
  std::optional<std::pair<DATE, DATE>> storedPeriod;  // the period in the store file when the driver was called
};

// Every test starts with the host configuration advised on both the configuration and the writer
// connection points. Driver operations are advised only by tests that call adviseDriver, so tests
// without it meet a host that offers no driver operations.
class EntryPointTest : public DialogObjectTest {
protected:
  void SetUp() override {
    DialogObjectTest::SetUp();
    // The callback fills the one device of the store. The printout test expects these maps back as
    // one price, three VAT, one group and one unit line, plus the computer name.
    host_ = hostConfiguration("Elzab|Dobmar", [](dob::host::DeviceConfiguration& device) {
      device.vatMap = {{0, 1}, {1, 2}, {6, 5}};
      device.priceMap = {{1, 1}};
      device.groupMap = {{1, 1, 0}};
      device.unitMap = {{0, 1}};
      device.warehouse = 1;
      device.computer = "KASA-PC";
      CCzConfigDataUni header;  // the communication program has been configured
      header.configured = 1;
      // The buffer is sized to kSize before ToBytes writes into it. Settings shorter than kSize
      // are read as a default header by the page-mask test.
      device.settings.resize(CCzConfigDataUni::kSize);
      header.ToBytes(device.settings.data());
    });
    // ASSERT so that a failed advise ends the test before any entry point is called without its
    // references.
    ASSERT_EQ(advise(CUniDlg::kConfiguration, host_.get()), S_OK);
    ASSERT_EQ(advise(CUniDlg::kWriter, host_.get()), S_OK);
  }
  void TearDown() override {
    // Hands back the runner that printOn's setPrintDialogRunner returned, or a default-constructed
    // one if printOn was never called in this test.
    dob::ui::setPrintDialogRunner(std::move(printRunner_));
    DialogObjectTest::TearDown();
  }

  // Loads devices.ini afresh on every call, so each result reflects what the dialog object last
  // wrote. A store with no devices gives a default DeviceConfiguration. A failed load is a
  // non-fatal expectation carrying the loader's error text.
  dob::host::DeviceConfiguration stored() {
    dob::host::StoreFile file(folder_ / "devices.ini");
    std::string error;
    EXPECT_TRUE(file.load(false, error)) << error;
    return file.store().devices.empty() ? dob::host::DeviceConfiguration{} : file.store().devices.front();
  }
  // An empty string when the file does not exist, so before-and-after comparisons also hold for a
  // store that was never written.
  std::string storeText() { return std::filesystem::exists(folder_ / "devices.ini") ? readFile("devices.ini") : ""; }
  std::string readFile(const std::string& name) {
    std::ifstream in(folder_ / name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The period kept in the settings header of the stored configuration.
  std::optional<std::pair<DATE, DATE>> storedPeriod() {
    // A copy of the settings of the first stored device; each call reloads the store through
    // stored().
    const auto settings = stored().settings;
    // The second DATE ends at byte 32 + 8 = 40, so shorter settings hold no period.
    if (settings.size() < 40) return std::nullopt;
    std::pair<DATE, DATE> period;
    // memcpy rather than a pointer cast, because the bytes of the settings vector need not be
    // aligned for a DATE.
    std::memcpy(&period.first, settings.data() + 24, sizeof(DATE));
    std::memcpy(&period.second, settings.data() + 32, sizeof(DATE));
    return period;
  }
  // Writes to the store file fail from now on: a folder stands in its place.
  void breakTheStore() {
    // The file goes first so that a folder can take its exact path.
    std::filesystem::remove(folder_ / "devices.ini");
    // A child folder makes devices.ini a non-empty directory, so opening it as a file for writing
    // fails, and so does a non-recursive removal of it.
    std::filesystem::create_directories(folder_ / "devices.ini" / "x");
  }
  // The host's operations of the driver on the cash-register point, answering `result`.
  void adviseDriver(HRESULT result) {
    // Every call is appended to calls_ together with the period in the store at that moment, then
    // answered with the fixed result. The lambda captures this, so it records into the current
    // fixture.
    dob::com::createObject<dob::host::HostDriverOperations>(
        operations_.put(), [this, result](dob::host::Operation operation, int32_t argument) {
          calls_.push_back({operation, argument, storedPeriod()});
          return result;
        });
    // Advised on the cash-register point; the periodic-report tests count the calls that reach it.
    ASSERT_EQ(advise(CUniDlg::kCashRegister, operations_.get()), S_OK);
  }
  void printOn(std::function<std::unique_ptr<dob::ui::PrintSurface>()> surface) {
    // The request is ignored and the factory decides the surface; a factory returning an empty
    // pointer acts as a cancelled print dialog. The runner it replaces is kept in printRunner_ for
    // TearDown.
    printRunner_ = dob::ui::setPrintDialogRunner([surface](const dob::ui::PrintRequest&) { return surface(); });
  }
  // Text and caption pairs in the order shown, in the same shape as kFatal so that whole prompts
  // can be compared.
  std::vector<std::pair<std::string, std::string>> shownPrompts() const {
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& prompt : prompts.prompts()) shown.emplace_back(prompt.text, prompt.caption);
    return shown;
  }

  // The host configuration advised in SetUp; the page-mask test reloads it through Wczytaj.
  ComPtr<DobUFKonfiguracja> host_;
  ComPtr<DobKFDrvOperacje> operations_;
  // Filled only by the operations that adviseDriver creates; tests clear it when they loop.
  std::vector<DriverCall> calls_;
  dob::ui::PrintDialogRunner printRunner_;
};

// Both texts are compared in the code page the prompts are recorded in, so the UTF-8 literal is
// converted.
const std::pair<std::string, std::string> kFatal{utf8ToCp1250("Błąd krytyczny podczas konfiguracji urządzenia fiskalnego."),
                                                 "Konfiguracja"};
const std::string kCommonCaption = utf8ToCp1250("Urządzenia zewnętrzne");

// ---- the configuration sheet ----

TEST_F(EntryPointTest, OkOnTheSheetSavesThePagesAndWritesTheConfigurationBack) {
  // Filled from inside the script, while the sheet is open, because the tab titles exist only on
  // the live model.
  std::vector<std::string> tabs;
  script([&](dob::ui::DialogModel& model) {
    auto& sheet = dynamic_cast<CConfigSheet&>(model);
    for (const auto& page : sheet.tabControl().tabs().pages) tabs.push_back(dob::text::cp1250ToUtf8(page.title));
    dob::ui::DialogSession session(model);
    EXPECT_TRUE(session.type(kIdDeviceName, utf8ToCp1250("Kasa przy wejściu")));
    session.confirm();
    return session.result();
  });
  // A value no answer uses, so an out parameter left untouched would fail the check.
  VARIANT_BOOL saved = 7;
  EXPECT_EQ(dialog_->Konfiguruj(&saved), S_OK);
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(tabs.size(), 8u) << "basic, connection, prices, VAT, groups, units, additional, card";
  EXPECT_EQ(tabs.front(), "Podstawowe");
  EXPECT_EQ(tabs.back(), "Wizytówka");
  EXPECT_EQ(stored().name, utf8ToCp1250("Kasa przy wejściu"));
  // The sheet changed no VAT row, so the three entries from SetUp must survive the write-back
  // unchanged.
  EXPECT_EQ(stored().vatMap.size(), 3u);  // the maps went back as they came
  EXPECT_TRUE(prompts.prompts().empty());
  // After Konfiguruj returns, the configuration is no longer reported as CzyPodlaczona.
  EXPECT_FALSE(static_cast<CUniDlg*>(dialog_.get())->configuration().CzyPodlaczona());
}

// Cancelling an untouched sheet closes it without a question, so no prompt answer is queued.
TEST_F(EntryPointTest, TheRequestedMaskKeepsOnlyItsPages) {
  std::vector<int> pageCounts;
  script([&](dob::ui::DialogModel& model) {
    pageCounts.push_back(dynamic_cast<CConfigSheet&>(model).tabControl().pageCount());
    dob::ui::DialogSession session(model);
    session.cancel();
    return session.result();
  });
  VARIANT_BOOL saved = 7;
  EXPECT_EQ(dialog_->Konfiguruj2(kPageBasic, &saved), S_OK);
  // kPageOwn adds no page for this model, so the count is 2 and not 3.
  EXPECT_EQ(dialog_->Konfiguruj2(kPageBasic | kPageVat | kPageOwn, &saved), S_OK);  // no own fields in this model
  EXPECT_EQ(pageCounts, (std::vector<int>{1, 2}));
}

// A sheet saves whatever pages it shows: the host keeps only what it is given, and the record that ends the
// write-back goes with every sheet, not only with one that shows the basic page.
TEST_F(EntryPointTest, EachPageMaskSavesWhatItsPagesWroteBack) {
  using Device = dob::host::DeviceConfiguration;
  // Decodes the settings record only when a full kSize bytes are present; otherwise the default
  // record stands in, so a store without settings still compares against the defaults.
  const auto header = [](const Device& device) {
    return device.settings.size() >= CCzConfigDataUni::kSize ? CCzConfigDataUni::FromBytes(device.settings.data())
                                                             : CCzConfigDataUni{};
  };
  // pages labels the trace, mask selects the sheet's pages, edit runs on the open sheet, and saved
  // tells whether the store holds the edit.
  struct Case {
    const char* pages;
    int32_t mask;
    std::function<void(CConfigSheet&, dob::ui::DialogSession&)> edit;
    std::function<bool(const Device&)> saved;
  };
  const Case cases[] = {
      {"basic", kPageBasic,
       [](CConfigSheet&, dob::ui::DialogSession& user) { EXPECT_TRUE(user.type(kIdDeviceName, "Kasa 7")); },
       [](const Device& device) { return device.name == "Kasa 7"; }},
      // The connection page has no field of its own; what it holds when OK is pressed is what it writes.
      {"connection", kPageConnection, [](CConfigSheet& sheet, dob::ui::DialogSession&) { sheet.connection.medium = "COM7"; },
       [](const Device& device) { return device.medium == "COM7"; }},
      {"prices", kPagePrices,
       [](CConfigSheet&, dob::ui::DialogSession& user) {
         // Opens row 0 of the price map so that the combo edits its mapping. Index 1 must then
         // store host id 2 for device price 1.
         EXPECT_TRUE(user.activateRow(kIdMapList, 0));
         EXPECT_TRUE(user.choose(kIdMapCombo, 1));  // "Hurtowa" for the base price
       },
       [](const Device& device) { return dob::host::hostIdsOf(device.priceMap, 1) == std::vector<int32_t>{2}; }},
      {"VAT", kPageVat,
       [](CConfigSheet&, dob::ui::DialogSession& user) { EXPECT_TRUE(user.checkRow(kIdMapList, 1, false)); },
       [](const Device& device) { return dob::host::hostIdsOf(device.vatMap, 1) != std::vector<int32_t>{2}; }},
      {"groups", kPageDepartments,
       [](CConfigSheet&, dob::ui::DialogSession& user) { EXPECT_TRUE(user.choose(kIdDefaultCombo, 2)); },
       [&](const Device& device) { return header(device).groupDefault == 3; }},
      {"units", kPageUnits,
       [](CConfigSheet&, dob::ui::DialogSession& user) { EXPECT_TRUE(user.choose(kIdDefaultCombo, 1)); },
       [&](const Device& device) { return header(device).unitDefault == 1; }},
      // The goods identification the model offers (the PLU code) goes into the settings record.
      {"additional", kPageAdditional, [](CConfigSheet&, dob::ui::DialogSession&) {},
       [&](const Device& device) { return header(device).goodsIdent == 1; }},
      {"VAT and units", kPageVat | kPageUnits,
       [](CConfigSheet&, dob::ui::DialogSession& user) {
         // Unchecks row 0, the VAT mapping {0, 1} from SetUp, while the units page is shown on the
         // same sheet.
         EXPECT_TRUE(user.checkRow(kIdMapList, 0, false));
         EXPECT_TRUE(user.choose(kIdDefaultCombo, 1));
       },
       [&](const Device& device) {
         // Both pages' changes must arrive from one confirm: the VAT row and the default unit
         // together.
         return dob::host::hostIdsOf(device.vatMap, 0) != std::vector<int32_t>{1} && header(device).unitDefault == 1;
       }},
  };
  // Each case restores this exact text, so a case never sees the save of the one before it.
  const std::string before = storeText();
  for (const Case& each : cases) {
    // Labels every failure inside the loop with the case's page names.
    SCOPED_TRACE(each.pages);
    std::ofstream(folder_ / "devices.ini", std::ios::binary | std::ios::trunc) << before;
    // The host's configuration reads the store as it now is: what it writes back is what changed against that.
    ASSERT_EQ(static_cast<dob::host::HostConfiguration*>(host_.get())->Wczytaj(), S_OK);
    // Guards the case: if the predicate held before any edit, passing afterwards would prove
    // nothing.
    ASSERT_FALSE(each.saved(stored())) << "the edit is not in the store before the sheet";
    // A dialog object of its own, which has saved nothing before.
    ASSERT_EQ(dob::com::createObject<CUniDlg>(dialog_.put()), S_OK);
    ASSERT_EQ(advise(CUniDlg::kConfiguration, host_.get()), S_OK);
    ASSERT_EQ(advise(CUniDlg::kWriter, host_.get()), S_OK);
    script([&](dob::ui::DialogModel& model) {
      auto& sheet = dynamic_cast<CConfigSheet&>(model);
      // One page per set bit of the mask; "VAT and units" sets two bits and must show 2 pages.
      EXPECT_EQ(sheet.tabControl().pageCount(), std::bitset<16>(static_cast<unsigned>(each.mask)).count());
      dob::ui::DialogSession session(model);
      each.edit(sheet, session);
      session.confirm();
      return session.result();
    });
    VARIANT_BOOL saved = 7;
    // Called with the case's own mask, so each sheet shows only that case's pages; the count check
    // above depends on it.
    EXPECT_EQ(dialog_->Konfiguruj2(each.mask, &saved), S_OK);
    EXPECT_EQ(saved, 1);
    // On failure, the whole store text is printed to show what was written instead.
    EXPECT_TRUE(each.saved(stored())) << storeText();
    EXPECT_TRUE(prompts.prompts().empty());
  }
}

// The snapshot is taken before the script so that the cancel is compared against the untouched
// store.
TEST_F(EntryPointTest, CancelSavesNothing) {
  const std::string before = storeText();
  script([](dob::ui::DialogModel& model) {
    dob::ui::DialogSession session(model);
    session.type(kIdDeviceName, "Inna nazwa");
    session.press(IDCANCEL);  // the edit makes the sheet ask whether to leave without saving: Yes
    return session.result();
  });
  // Queued before Konfiguruj because the sheet asks its question while it is open; Yes leaves the
  // sheet without saving.
  prompts.queueAnswer(IDYES);
  VARIANT_BOOL saved = 7;
  EXPECT_EQ(dialog_->Konfiguruj(&saved), S_OK);
  EXPECT_EQ(saved, 0);
  // The store must match byte for byte; cancelling does not even rewrite the same content.
  EXPECT_EQ(storeText(), before);
}

// The store breaks inside the script, after the edit and before confirm, so the sheet opens on a
// working store and only the write-back fails.
TEST_F(EntryPointTest, AFailedWriteBackIsNotSavedAndSaysWhy) {
  script([this](dob::ui::DialogModel& model) {
    dob::ui::DialogSession session(model);
    session.type(kIdDeviceName, "Kasa 2");
    breakTheStore();
    session.confirm();
    return session.result();
  });
  VARIANT_BOOL saved = 7;
  // The call itself succeeds; the failure shows only as saved being 0 and as an error prompt.
  EXPECT_EQ(dialog_->Konfiguruj(&saved), S_OK);
  EXPECT_EQ(saved, 0);
  ASSERT_FALSE(prompts.prompts().empty());
  EXPECT_EQ(prompts.prompts().back().text, utf8ToCp1250("Nie udało się zapisać konfiguracji."));
  EXPECT_EQ(prompts.prompts().back().style & MB_ICONERROR, MB_ICONERROR);
}

// A fresh object with nothing advised: every entry point must return an error code and never touch
// the missing references.
TEST_F(EntryPointTest, MissingReferencesFailWithoutACrash) {
  ComPtr<DobUFDrvDlg> bare;
  ASSERT_EQ(dob::com::createObject<CUniDlg>(bare.put()), S_OK);
  VARIANT_BOOL result = 7;
  // A failing call still sets the out value to 0, overwriting the 7.
  EXPECT_EQ(bare->Konfiguruj(&result), E_FAIL);
  EXPECT_EQ(result, 0);
  result = 7;
  EXPECT_EQ(bare->DrukujKonfiguracje(&result), E_FAIL);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(bare->FunkcjaSpecjalna(kSpecialFullPeriodicReport), E_FAIL);
  // A null out pointer is refused with E_POINTER before the missing references matter.
  EXPECT_EQ(bare->Konfiguruj(nullptr), E_POINTER);
  EXPECT_EQ(bare->Konfiguruj2(kPageBasic, nullptr), E_POINTER);
  EXPECT_EQ(bare->DrukujKonfiguracje(nullptr), E_POINTER);
  EXPECT_EQ(bare->DrukujKonfiguracje2(kPageBasic, nullptr), E_POINTER);
  EXPECT_TRUE(prompts.prompts().empty());
}

// A configuration the dialog object cannot take (its data folder is gone) is refused by every entry point with
// the reason it gave, shown once; no dialog opens, nothing is printed and the driver is not called.
TEST_F(EntryPointTest, AConfigurationThatCannotBeTakenIsRefusedWithItsReason) {
  // Removing the data folder makes the configuration one the dialog object refuses.
  std::filesystem::remove_all(folder_ / "dane");
  adviseDriver(S_OK);
  // Any dialog or print would throw and fail the test, so reaching either is caught.
  script([](dob::ui::DialogModel&) -> int { throw std::logic_error("no dialog expected"); });
  printOn([]() -> std::unique_ptr<dob::ui::PrintSurface> { throw std::logic_error("no print expected"); });
  struct Entry {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT expected;
    bool answersInResult;
  };
  VARIANT_BOOL result = 7;
  const Entry entries[] = {
      {"Konfiguruj", [&] { return dialog_->Konfiguruj(&result); }, S_FALSE, true},
      {"DrukujKonfiguracje", [&] { return dialog_->DrukujKonfiguracje(&result); }, E_FAIL, true},
      {"FunkcjaSpecjalna", [&] { return dialog_->FunkcjaSpecjalna(kSpecialFullPeriodicReport); }, E_FAIL, false},
  };
  for (const Entry& entry : entries) {
    // Cleared per entry so that each entry must show exactly one prompt of its own.
    prompts.clear();
    result = 7;
    EXPECT_EQ(entry.call(), entry.expected) << entry.name;
    if (entry.answersInResult) {
      EXPECT_EQ(result, 0) << entry.name;
    }
    ASSERT_EQ(prompts.prompts().size(), 1u) << entry.name;
    // The reason quoted in the prompt must name the missing folder's path.
    EXPECT_NE(prompts.prompts().front().text.find((folder_ / "dane").string()), std::string::npos)
        << entry.name << ": " << prompts.prompts().front().text;
  }
  // The driver was advised, so an empty list shows that the refusal came before any call.
  EXPECT_TRUE(calls_.empty());
}

// ---- the printout ----

TEST_F(EntryPointTest, ThePrintoutOfTheConfiguration) {
  // The test keeps ownership; borrowedSurface lends the surface to the printout, so its records
  // can still be read once printing ends.
  std::unique_ptr<RecordingPrintSurface> surface;
  printOn([&] {
    // A new surface for every request, so collect reads only the latest printout.
    surface = std::make_unique<RecordingPrintSurface>(4800, 6600);
    return dob::ui::borrowedSurface(*surface);
  });
  std::vector<std::string> printed;
  // Turns the placed texts back into UTF-8 for comparison with the literals.
  const auto collect = [&] {
    printed.clear();
    for (const auto& placed : surface->placedTexts()) printed.push_back(dob::text::cp1250ToUtf8(placed.text));
  };
  VARIANT_BOOL done = 7;
  ASSERT_EQ(dialog_->DrukujKonfiguracje(&done), S_OK);
  EXPECT_EQ(done, 1);
  collect();
  const std::string data = (folder_ / "dane").string();
  // The model and the four maps follow SetUp's device. Each section ends with a line of three
  // spaces, and the data folder line is the folder followed by "/1/".
  EXPECT_EQ(printed, (std::vector<std::string>{
                         "Urządzenie",
                         "   Typ: kasa fiskalna",
                         "   Model: Elzab",
                         "   ",
                         "Sterownik",
                         "   Nazwa sterownika: " + dob::text::cp1250ToUtf8(dob::os::resourceString(testLibrary().about().idsNazwa)),
                         "   Wersja sterownika: " + dob::text::cp1250ToUtf8(dob::os::resourceString(testLibrary().about().idsWersja)),
                         "   Producent sterownika: " + dob::text::cp1250ToUtf8(dob::os::resourceString(testLibrary().about().idsProducent)),
                         "   ",
                         "Podstawowe parametry konfiguracji",
                         "   Nazwa urządzenia w programie: Kasa w sklepie",
                         "   Podłączone do komputera: KASA-PC",
                         "   Dostępne przez sieć: nie",
                         "   Podłączone do innego komputera: nie",
                         "   W programie przyporządkowane do magazynu: Magazyn główny",
                         "   Katalog danych: " + data + "/1/",
                         "   ",
                         "Mapowanie cen (nazwa w urządzeniu - symbol w programie)",
                         "   Cena podstawowa - Detaliczna",
                         "   ",
                         "Mapowanie stawek VAT (nazwa w urządzeniu - symbol w programie)",
                         "   PTU A - A",
                         "   PTU B - B",
                         "   PTU G - E zw.",
                         "   ",
                         "Mapowanie grup (nazwa grupy w urządzeniu - nazwa grupy w programie)",
                         "   Grupa 1 - Spożywcze",
                         "   ",
                         "Mapowanie jednostek miar (nazwa w urządzeniu - nazwa w programie)",
                         "   szt. - szt.",
                         "   ",
                     }));
  // The fourth recorded event carries the title of the printout.
  const auto& title = surface->events()[3];
  EXPECT_EQ(dob::text::cp1250ToUtf8(title.text), "Wydruk konfiguracji kasy fiskalnej");

  // The mask of the request is taken as it is: VAT alone.
  ASSERT_EQ(dialog_->DrukujKonfiguracje2(kPageVat, &done), S_OK);
  EXPECT_EQ(done, 1);
  collect();
  ASSERT_GE(printed.size(), 5u);
  // The VAT section is its header, three mappings and a closing blank line, so it starts five
  // lines from the end. Six from the end is the blank line that closes the basic section, and
  // seven is its data folder line: the basic data is printed even with a VAT-only mask.
  EXPECT_EQ(printed[printed.size() - 5], "Mapowanie stawek VAT (nazwa w urządzeniu - symbol w programie)");
  EXPECT_EQ(printed[printed.size() - 6], "   ");
  EXPECT_EQ(printed[printed.size() - 7], "   Katalog danych: " + (folder_ / "dane").string() + "/1/");
  EXPECT_TRUE(prompts.prompts().empty());
}

// The first request gets no surface, as if the print dialog were cancelled. The second gets a
// surface that refuses page 2.
TEST_F(EntryPointTest, APrintoutCancelledOrStoppedPartWayIsNotPrinted) {
  bool cancel = true;
  printOn([&] {
    if (cancel) return std::unique_ptr<dob::ui::PrintSurface>();
    // Its short page height spreads the printout over more than one page, so page 2 is reached.
    auto surface = std::make_unique<RecordingPrintSurface>(4800, 1100);
    surface->failPage = 2;
    return std::unique_ptr<dob::ui::PrintSurface>(std::move(surface));
  });
  VARIANT_BOOL done = 7;
  EXPECT_EQ(dialog_->DrukujKonfiguracje(&done), S_OK);
  // A cancelled print is not a failure: no prompt, only done set to 0.
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(prompts.prompts().empty());
  cancel = false;
  done = 7;
  EXPECT_EQ(dialog_->DrukujKonfiguracje(&done), S_OK);
  EXPECT_EQ(done, 0);
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts().front().text,
            utf8ToCp1250("Wydruk konfiguracji został przerwany: drukarka nie przyjęła strony 2."));
  // After the stopped printout, the configuration is no longer reported as CzyPodlaczona.
  EXPECT_FALSE(static_cast<CUniDlg*>(dialog_.get())->configuration().CzyPodlaczona());
}

// ---- special functions ----

TEST_F(EntryPointTest, OtherSpecialFunctionsAreNotHandled) {
  // Advised so that an empty calls_ shows that the unhandled numbers never reach the driver.
  adviseDriver(S_OK);
  script([](dob::ui::DialogModel&) -> int { throw std::logic_error("no dialog expected"); });
  // Numbers other than the periodic reports are answered S_FALSE without a dialog.
  EXPECT_EQ(dialog_->FunkcjaSpecjalna(35), S_FALSE);
  EXPECT_EQ(dialog_->FunkcjaSpecjalna(36), S_FALSE);
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(prompts.prompts().empty());
}

TEST_F(EntryPointTest, ThePeriodicReportInEveryPresetSavesThePeriodBeforeTheDriverRuns) {
  adviseDriver(S_OK);
  // Taken once; every preset range is computed from this same day.
  const CivilDate today = localToday();
  for (int32_t number : {kSpecialFullPeriodicReport, kSpecialShortPeriodicReport}) {
    for (int period : {CRaportOkresowyDlg::kToday, CRaportOkresowyDlg::kThisWeek, CRaportOkresowyDlg::kThisMonth,
                       CRaportOkresowyDlg::kThisYear}) {
      // Cleared per run: each of the 2 reports × 4 presets = 8 runs must make exactly one call.
      calls_.clear();
      std::string title;
      script([&](dob::ui::DialogModel& model) {
        title = dob::text::cp1250ToUtf8(model.title());
        dob::ui::DialogSession session(model);
        EXPECT_TRUE(session.choose(kIdPeriodChoice, period));
        session.press(IDOK);
        return session.result();
      });
      EXPECT_EQ(dialog_->FunkcjaSpecjalna(number), S_OK);
      EXPECT_EQ(title, number == kSpecialFullPeriodicReport ? "Pełny raport okresowy" : "Skrócony raport okresowy");
      // The expected range comes from the dialog's own preset calculation for today.
      const auto range = *CRaportOkresowyDlg::presetRange(period, today);
      ASSERT_EQ(calls_.size(), 1u);
      EXPECT_EQ(calls_[0].operation, dob::host::Operation::SpecialFunction);
      EXPECT_EQ(calls_[0].argument, number);
      ASSERT_TRUE(calls_[0].storedPeriod.has_value());
      // The period recorded at the moment of the call equals the preset range, so it was stored
      // before the driver ran.
      EXPECT_DOUBLE_EQ(calls_[0].storedPeriod->first, oleDateOf(range.from)) << period;
      EXPECT_DOUBLE_EQ(calls_[0].storedPeriod->second, oleDateOf(range.to)) << period;
    }
  }
  EXPECT_TRUE(prompts.prompts().empty());
}

// A period chosen and then cancelled: no driver call, and the store is left byte for byte as it
// was.
TEST_F(EntryPointTest, ACancelledPeriodRunsNothingAndSavesNothing) {
  adviseDriver(S_OK);
  const std::string before = storeText();
  script([](dob::ui::DialogModel& model) {
    dob::ui::DialogSession session(model);
    session.choose(kIdPeriodChoice, CRaportOkresowyDlg::kThisMonth);
    session.press(IDCANCEL);
    return session.result();
  });
  EXPECT_EQ(dialog_->FunkcjaSpecjalna(kSpecialFullPeriodicReport), S_OK);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(storeText(), before);
}

// Choosing "today" and OK.
int chooseToday(dob::ui::DialogModel& model) {
  dob::ui::DialogSession session(model);
  session.choose(kIdPeriodChoice, CRaportOkresowyDlg::kToday);
  session.press(IDOK);
  return session.result();
}

TEST_F(EntryPointTest, APeriodThatCannotBeSavedRunsNoReport) {
  adviseDriver(S_OK);
  script([this](dob::ui::DialogModel& model) {
    // Broken while the period dialog is open, so the save of the chosen period is what fails.
    breakTheStore();
    return chooseToday(model);
  });
  EXPECT_EQ(dialog_->FunkcjaSpecjalna(kSpecialFullPeriodicReport), E_FAIL);
  EXPECT_TRUE(calls_.empty());
  const auto shown = shownPrompts();
  ASSERT_GE(shown.size(), 2u);
  // The save failure comes second to last, followed by the fatal prompt shown last.
  EXPECT_NE(shown[shown.size() - 2].first.find(utf8ToCp1250("Nie udało się zapisać konfiguracji.")), std::string::npos);
  EXPECT_EQ(shown.back(), kFatal);
  EXPECT_FALSE(static_cast<CUniDlg*>(dialog_.get())->configuration().CzyPodlaczona());
}

TEST_F(EntryPointTest, WithoutTheDriversOperationsTheReportIsAFailureNotACrash) {
  // No adviseDriver here, so the host offers no driver operations to call.
  script(chooseToday);
  EXPECT_EQ(dialog_->FunkcjaSpecjalna(kSpecialShortPeriodicReport), E_FAIL);
  const auto shown = shownPrompts();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown.front().first.find(utf8ToCp1250("Gospodarz nie udostępnił operacji sterownika.")), std::string::npos)
      << shown.front().first;
  EXPECT_EQ(shown.back(), kFatal);
  // The period is written before the missing operations are found, so it stays in the store.
  EXPECT_TRUE(storedPeriod().has_value());  // the period chosen is kept
}

TEST_F(EntryPointTest, AFailedDriverCallIsAFailure) {
  // The driver's answer is E_FAIL; its one call is still recorded.
  adviseDriver(E_FAIL);
  script(chooseToday);
  EXPECT_EQ(dialog_->FunkcjaSpecjalna(kSpecialFullPeriodicReport), E_FAIL);
  EXPECT_EQ(calls_.size(), 1u);
  const auto shown = shownPrompts();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown.back(), kFatal);
  // Even after the failed driver call, the configuration is no longer reported as CzyPodlaczona.
  EXPECT_FALSE(static_cast<CUniDlg*>(dialog_.get())->configuration().CzyPodlaczona());
}

}  // namespace
}  // namespace dialogs_test

namespace dialogs_test {
namespace {

// The basic section by device kind: only a cash register's names its warehouse, even when none is chosen.
TEST(ConfigPrintout, TheWarehouseLineOnlyForACashRegister) {
  // No host is involved: a recording configuration is attached directly to the printout.
  RecordingConfig configuration;
  // The name is set byte for byte; nameLine must return it unchanged between single quotes.
  configuration.Nazwa() = "Urz\xB9" "dzenie";
  for (LONG kind : {1, 2, 8}) {
    // A copy of the library's data for each kind, so the change of deviceKind does not carry over
    // between runs.
    CAboutDrvDataUni about = testLibrary().about();
    about.deviceKind = kind;
    CConfigPrintout printout(about);
    printout.attachConfiguration(configuration);
    printout.buildPrintout(true);
    const auto& lines = printout.lines().lines();
    const bool warehouse = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      // The warehouse line with no name after it; it appears for kind 1 even though no warehouse
      // is set.
      return line == utf8ToCp1250("   W programie przyporządkowane do magazynu: ");
    });
    EXPECT_EQ(warehouse, kind == 1) << kind;
    EXPECT_EQ(printout.deviceKind(), kind);
    EXPECT_EQ(printout.nameLine(), "'Urz\xB9" "dzenie'");
  }
}

}  // namespace
}  // namespace dialogs_test
