// The configuration sheet: its pages by mask, the tab control's wrap and veto, OK and Cancel, and the driver
// actions of the connection page, on a recording configuration and a mock driver.
#include "dialogs/tests/sheetfixture.h"

#include "dialogs/universal/configsheet.h"
#include "interfaces/mocks/DobKFDrvOperacje.h"
#include "platform/com/comptr.h"
#include "platform/text/codepage.h"
#include "platform/ui/dialog.h"

namespace dialogs_test {
namespace {

using namespace dob::dialogs;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;

// Each test gets a fresh RecordingConfig, so the saves, loads and name checks it records start
// empty, and names_ makes "kasa-pc" the local computer name.
class SheetTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    config_.UF() = "Elzab";
    config_.Nazwa() = "Kasa 1";
    // With no computer set, the saves the tests record still carry the local name, as in "save 3
    // kasa-pc".
    config_.Komputer() = "";
    // An extra reference held by the fixture, so the ComPtr handed to each sheet is never the last
    // holder of this member object.
    driver_.AddRef();
  }

  // A sheet over the configuration, the driver and a page set, with its pages added for the mask.
  std::unique_ptr<CConfigSheet> open(int32_t mask, int32_t kind = 1) {
    auto sheet = std::make_unique<CConfigSheet>(kind);
    // The steps run in this order: mask, attach, page load, then onInit; the tests read the tab
    // state only after onInit.
    sheet->setPageMask(mask);
    // With withDriver_ false the sheet gets a null driver, and a connection check is then reported
    // instead of called.
    sheet->attach(&config_, withDriver_ ? dob::com::ComPtr<DobDrvOperacje>(&driver_) : nullptr, &pageSet_);
    pageSet_.loadPages(config_, *sheet);
    sheet->onInit();
    return sheet;
  }

  // Tab titles in tab order, so a mask's pages can be compared as one vector.
  static std::vector<std::string> titles(CConfigSheet& sheet) {
    std::vector<std::string> result;
    for (const auto& page : sheet.tabControl().tabs().pages) result.push_back(page.title);
    return result;
  }

  // Texts of every prompt shown so far, oldest first.
  std::vector<std::string> prompted() const {
    std::vector<std::string> texts;
    for (const auto& prompt : prompts.prompts()) texts.push_back(prompt.text);
    return texts;
  }

  EntryScope scope_;
  ComputerNamesScope names_{"kasa-pc"};
  RecordingConfig config_;
  // Declared after config_ so that the configuration it is built over already exists.
  SheetPageSet pageSet_{config_};
  // NiceMock, so driver calls a test does not expect raise no warnings.
  NiceMock<dob::mocks::MockDobKFDrvOperacje> driver_;
  // Must be set before open, since it is read only there.
  bool withDriver_ = true;
};

// Bit i of the mask picks the i-th title in all: 0x1FD lacks bit 1, so the connection page is
// missing; 0x180 sets bits 7 and 8, leaving the last two pages; kAllowCheck and kAllowConfigure
// add no tab.
TEST_F(SheetTest, ThePagesOfTheMaskInTheirOrder) {
  const std::vector<std::string> all = {"Podstawowe", cp1250("Połączenie"), "Ceny", "VAT", "Grupy",
                                        "Jednostki miar", cp1250("Własne"), "Dodatkowe", cp1250("Wizytówka")};
  const struct {
    int32_t mask;
    std::vector<std::string> tabs;
  } cases[] = {
      {0x1, {"Podstawowe"}},
      {0x1FF, all},
      {0x1FD | kAllowCheck | kAllowConfigure,
       {"Podstawowe", "Ceny", "VAT", "Grupy", "Jednostki miar", cp1250("Własne"), "Dodatkowe", cp1250("Wizytówka")}},
      {0x180, {"Dodatkowe", cp1250("Wizytówka")}},
      {0, {}},
  };
  for (const auto& each : cases) {
    auto sheet = open(each.mask);
    EXPECT_EQ(titles(*sheet), each.tabs) << std::hex << each.mask;
    // The selection starts at index 0 for every mask, including 0, which has no tabs.
    EXPECT_EQ(sheet->tabControl().tabs().current, 0);
    EXPECT_FALSE(sheet->isModified()) << std::hex << each.mask;
  }
}

// 0x3 gives the basic and connection pages; each button is enabled by its own bit alone.
TEST_F(SheetTest, TheConnectionButtonsFollowTheMaskBits) {
  const struct {
    int32_t mask;
    bool check, configure;
  } cases[] = {{0x3, false, false}, {0x3 | kAllowCheck, true, false}, {0x3 | kAllowConfigure, false, true}};
  for (const auto& each : cases) {
    // Set before every open, so the mask is the only thing that changes between cases.
    config_.Skonfigurowany() = 1;
    auto sheet = open(each.mask);
    EXPECT_EQ(sheet->connection.check.enabled, each.check);
    EXPECT_EQ(sheet->connection.configure.enabled, each.configure);
  }
}

// 0x83 sets bits 0, 1 and 7, giving three tabs, so index 2 is the last one.
TEST_F(SheetTest, CtrlTabWrapsRoundAndAPageThatCannotBeLeftKeepsTheSelection) {
  auto sheet = open(0x83);
  dob::ui::DialogSession session(*sheet);
  EXPECT_TRUE(session.previousPage(kIdTabs));  // first -> last
  EXPECT_EQ(sheet->tabControl().tabs().current, 2);
  EXPECT_TRUE(session.nextPage(kIdTabs));  // last -> first
  EXPECT_EQ(sheet->tabControl().tabs().current, 0);
  EXPECT_TRUE(session.nextPage(kIdTabs));
  EXPECT_EQ(sheet->tabControl().tabs().current, 1);
  EXPECT_TRUE(session.choose(kIdTabs, 0));

  // An empty device name makes the basic page invalid, and from here on the sheet refuses to leave
  // it.
  ASSERT_TRUE(session.type(kIdDeviceName, ""));
  // Each of the three refused moves shows the same prompt once, which gives the three prompts
  // checked below.
  EXPECT_FALSE(session.nextPage(kIdTabs));
  EXPECT_FALSE(session.previousPage(kIdTabs));
  EXPECT_FALSE(session.choose(kIdTabs, 2));
  EXPECT_EQ(sheet->tabControl().tabs().current, 0);
  // Focus is asked for on the field that failed.
  EXPECT_EQ(session.takeFocusRequest(), kIdDeviceName);
  EXPECT_EQ(prompted(), std::vector<std::string>(3, cp1250("Nie podano nazwy urządzenia.")));
}

TEST_F(SheetTest, CancelAsksOnlyAfterAnEdit) {
  {
    auto sheet = open(0x1FF);
    dob::ui::DialogSession session(*sheet);
    session.cancel();
    EXPECT_EQ(session.result(), IDCANCEL);
    EXPECT_TRUE(prompts.prompts().empty());
  }
  auto sheet = open(0x1FF);
  dob::ui::DialogSession session(*sheet);
  ASSERT_TRUE(session.type(kIdDeviceName, "Kasa 2"));
  // IDNO keeps the sheet open with the edit still in place; IDYES then closes it as Cancel.
  prompts.queueAnswer(IDNO);
  session.cancel();
  EXPECT_FALSE(session.ended());
  EXPECT_EQ(sheet->basic.name.text, "Kasa 2");
  prompts.queueAnswer(IDYES);
  session.cancel();
  EXPECT_EQ(session.result(), IDCANCEL);
  EXPECT_EQ(prompted(), std::vector<std::string>(2, cp1250("Przerwać edycję bez zapisywania zmian?")));
}

// 0x181 gives the basic, additional and card pages, so index 2 is the card.
TEST_F(SheetTest, ADuplicateNameIsRefusedOnTheBasicPage) {
  config_.taken = {"Kasa 2"};
  auto sheet = open(0x181);
  dob::ui::DialogSession session(*sheet);
  ASSERT_TRUE(session.type(kIdDeviceName, "Kasa 2"));
  // From another page, OK brings the selection back to the basic page, where the duplicate name is
  // reported.
  sheet->tabControl().selectPage(2, true);
  session.confirm();
  EXPECT_FALSE(session.ended());
  EXPECT_EQ(sheet->tabControl().tabs().current, 0);
  EXPECT_EQ(session.takeFocusRequest(), kIdDeviceName);
  EXPECT_EQ(prompted(), std::vector<std::string>{
                            cp1250("Nazwa 'Kasa 2' jest nieprawidłowa, ponieważ istnieje już urządzenie o takiej nazwie.")});
  ASSERT_TRUE(session.type(kIdDeviceName, "Kasa 3"));
  session.confirm();
  EXPECT_EQ(session.result(), IDOK);
  // Each name is checked exactly once, in order: "Kasa 2" refused, "Kasa 3" accepted.
  EXPECT_EQ(config_.asked, (std::vector<std::string>{"Kasa 2", "Kasa 3"}));
}

TEST_F(SheetTest, OkStaysOnTheConnectionPageWhileTheProgramIsNotConfigured) {
  // Not configured: OK moves to the connection page, index 1, and stays open.
  config_.Skonfigurowany() = 0;
  auto sheet = open(0x83 | kAllowConfigure);
  dob::ui::DialogSession session(*sheet);
  session.confirm();
  EXPECT_FALSE(session.ended());
  EXPECT_EQ(sheet->tabControl().tabs().current, 1);
  EXPECT_EQ(prompted(), std::vector<std::string>{"Nie skonfigurowano programu komunikacyjnego"});
}

// The typed name must reach the configuration before the driver runs; the event list shows the
// order save, driver call, reload.
TEST_F(SheetTest, CheckingTheConnectionSavesCallsTheDriverAndReloads) {
  auto sheet = open(0x3 | kAllowCheck);
  dob::ui::DialogSession session(*sheet);
  ASSERT_TRUE(session.type(kIdDeviceName, "Kasa 9"));
  bool disabledDuringCall = false;
  // The driver adds its own event to the same list so its place between save and load can be
  // checked, and it records whether the sheet was disabled during the call.
  EXPECT_CALL(driver_, TestujPolaczenie()).WillOnce(Invoke([&] {
    config_.events.push_back("driver");
    disabledDuringCall = !sheet->enabled();
    return S_OK;
  }));
  ASSERT_TRUE(session.press(kCmdCheckConnection));
  EXPECT_EQ(config_.Nazwa(), "Kasa 9");
  EXPECT_EQ(config_.events, (std::vector<std::string>{"save 3 kasa-pc", "driver", "load 3"}));
  EXPECT_TRUE(disabledDuringCall);
  EXPECT_TRUE(sheet->enabled());
}

// An invalid name stops the check before both the save and the driver call, and leaves one prompt.
TEST_F(SheetTest, AnInvalidBasicPageStopsTheCheckBeforeTheDriver) {
  auto sheet = open(0x3 | kAllowCheck);
  dob::ui::DialogSession session(*sheet);
  ASSERT_TRUE(session.type(kIdDeviceName, "a/b"));
  EXPECT_CALL(driver_, TestujPolaczenie()).Times(0);
  ASSERT_TRUE(session.press(kCmdCheckConnection));
  EXPECT_TRUE(config_.events.empty());
  ASSERT_EQ(prompts.prompts().size(), 1u);
}

// A failing driver gets one prompt and no reload, but the save that came before it stays in the
// list, and the sheet is enabled again.
TEST_F(SheetTest, AFailingDriverIsReportedAndTheSheetComesBack) {
  auto sheet = open(0x3 | kAllowCheck);
  dob::ui::DialogSession session(*sheet);
  EXPECT_CALL(driver_, TestujPolaczenie()).WillOnce(Return(E_FAIL));
  ASSERT_TRUE(session.press(kCmdCheckConnection));
  EXPECT_TRUE(sheet->enabled());
  EXPECT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(config_.events, std::vector<std::string>{"save 3 kasa-pc"});
}

TEST_F(SheetTest, WithoutTheDriversOperationsTheCheckIsReportedNotCalled) {
  withDriver_ = false;
  auto sheet = open(0x3 | kAllowCheck);
  dob::ui::DialogSession session(*sheet);
  ASSERT_TRUE(session.press(kCmdCheckConnection));
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_NE(prompts.prompts()[0].text.find(cp1250("operacji sterownika")), std::string::npos);
  EXPECT_TRUE(sheet->enabled());
}

// Failing path: after the first save, the attached computer "SKLEP-2" is put back and saved again
// with flags 1.
TEST_F(SheetTest, ConfiguringTheProgramPutsTheAttachedComputerBackOnEveryPath) {
  config_.Komputer() = "SKLEP-2";
  {
    auto sheet = open(0x3 | kAllowConfigure);
    config_.Skonfigurowany() = 1;
    EXPECT_CALL(driver_, FunkcjaSpecjalna(35)).WillOnce(Return(E_FAIL));
    sheet->onCommand(kCmdConfigureProgram);
    EXPECT_EQ(config_.Komputer(), "SKLEP-2");
    EXPECT_EQ(config_.events, (std::vector<std::string>{"save 3 kasa-pc", "save 1 SKLEP-2"}));
    EXPECT_EQ(sheet->basic.computerName, "SKLEP-2");
    EXPECT_EQ(sheet->basic.computer.shownText(), "SKLEP-2");
  }
  config_.events.clear();
  // On the succeeding path the reload replaces the computer with "kasa-pc", yet "SKLEP-2" is put
  // back and saved after it.
  config_.hostComputer = "kasa-pc";
  auto sheet = open(0x3 | kAllowConfigure);
  EXPECT_CALL(driver_, FunkcjaSpecjalna(35)).WillOnce(Return(S_OK));
  sheet->onCommand(kCmdConfigureProgram);
  EXPECT_EQ(config_.Komputer(), "SKLEP-2");
  EXPECT_EQ(config_.events, (std::vector<std::string>{"save 3 kasa-pc", "load 3", "save 1 SKLEP-2"}));
}

// Once a driver action has saved, the cancel question says those changes stay saved.
TEST_F(SheetTest, CancelAfterADriverActionSavedSaysSo) {
  auto sheet = open(0x3 | kAllowCheck);
  dob::ui::DialogSession session(*sheet);
  ASSERT_TRUE(session.press(kCmdCheckConnection));
  prompts.queueAnswer(IDYES);
  session.cancel();
  EXPECT_EQ(session.result(), IDCANCEL);
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].text,
            cp1250("Zmiany zapisane przed operacją na urządzeniu pozostają zapisane. Przerwać edycję bez zapisywania "
                   "dalszych zmian?"));
}

TEST_F(SheetTest, AFailedSaveBeforeTheDriverStopsTheAction) {
  // A save result of 0 is a failed save: the driver is not called, one prompt is shown, and
  // savedByAction stays false.
  config_.saveResult = 0;
  auto sheet = open(0x3 | kAllowCheck);
  EXPECT_CALL(driver_, TestujPolaczenie()).Times(0);
  sheet->onCommand(kCmdCheckConnection);
  EXPECT_EQ(prompts.prompts().size(), 1u);
  EXPECT_FALSE(sheet->savedByAction());
}

// The configuration is read after savePages, which writes the sheet's fields back; clicking this
// computer gives the local name "kasa-pc" in place of "SKLEP-2".
TEST_F(SheetTest, OkWritesThePagesOfTheSheetBack) {
  config_.Komputer() = "SKLEP-2";
  auto sheet = open(0x1);
  dob::ui::DialogSession session(*sheet);
  ASSERT_TRUE(session.type(kIdDeviceName, "Kasa przy wejściu"));
  ASSERT_TRUE(session.click(kIdThisComputer));
  session.confirm();
  ASSERT_EQ(session.result(), IDOK);
  pageSet_.savePages(config_, *sheet);
  EXPECT_EQ(config_.Nazwa(), "Kasa przy wejściu");
  EXPECT_EQ(config_.Komputer(), "kasa-pc");
}

}  // namespace
}  // namespace dialogs_test
