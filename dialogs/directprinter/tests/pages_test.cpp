// The pages of the direct printer's sheet as a user drives them: the port and the time-out of the connection
// page, the receipt lines, drawer delay and switches of the additional page, the basic pages by device kind
// and the page classes made by name.
#include "dialogs/directprinter/pages.h"

#include "dialogs/directprinter/tests/fixture.h"
#include "platform/text/codepage.h"

namespace thermaldlg_test {
namespace {

using namespace dob::dialogs::thermaldlg;
using dob::ui::DialogSession;

// A page as a dialog, so a session can drive its controls.
class PageDialog : public dob::ui::DialogModel {
public:
  // Adapts a sheet page to DialogModel so a DialogSession can drive its controls. It holds only a
  // reference, so the page must outlive it.
  explicit PageDialog(dob::dialogs::CSheetPage& page) : m_page(page) {}
  std::string title() const override { return m_page.caption(); }
  dob::ui::ControlTable& controls() override { return m_page.controls(); }

private:
  dob::dialogs::CSheetPage& m_page;
};

class PageTest : public ThermalDialogTest {
protected:
  // Collects the texts of all recorded prompts in the order they were shown.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& prompt : prompts.prompts()) out.push_back(prompt.text);
    return out;
  }
};

TEST_F(PageTest, ThePortIsAnyNameTypedAndRequired) {
  CPolaczenieThermalPP page;
  page.medium = "COM2";
  page.timeout = 3;
  // onInit fills the controls from medium and timeout without marking the page modified.
  page.onInit();
  EXPECT_FALSE(page.modified);
  EXPECT_EQ(page.port.shownText(), "COM2");
  // COM2 is at index 1, just as index 3 chosen below yields COM4.
  EXPECT_EQ(page.port.selected, 1);
  EXPECT_EQ(page.timeoutEdit.text, "3");
  PageDialog dialog(page);
  DialogSession session(dialog);

  ASSERT_TRUE(session.type(kIdPort, "/dev/ttyUSB0"));
  EXPECT_TRUE(page.modified);
  // exchange(true) reads the controls back into the page's fields.
  ASSERT_TRUE(page.exchange(true));
  EXPECT_EQ(page.medium, "/dev/ttyUSB0") << "a port not in the list is taken as typed";
  ASSERT_TRUE(session.choose(kIdPort, 3));
  ASSERT_TRUE(page.exchange(true));
  EXPECT_EQ(page.medium, "COM4");

  // An empty port is refused. One information prompt is shown, focus is requested for kIdPort, and
  // medium already holds the empty text.
  ASSERT_TRUE(session.type(kIdPort, ""));
  EXPECT_FALSE(page.exchange(true));
  EXPECT_EQ(texts(), (std::vector<std::string>{"Nale\xBFy wybra\xE6 port."}));
  EXPECT_EQ(prompts.prompts()[0].caption, "Konfiguracja");
  EXPECT_EQ(prompts.prompts()[0].style, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(page.takeFocusRequest(), kIdPort);
  EXPECT_EQ(page.medium, "") << "the field holds what the exchange read";
}

TEST_F(PageTest, TheTimeoutLiesBetweenNoneAndTenMinutes) {
  struct Case {
    const char* typed;
    bool accepted;
  };
  // 0 and 10 are accepted; 11, -1, empty and non-numeric text are refused with focus on
  // kIdTimeout.
  for (const Case& c :
       {Case{"0", true}, Case{"10", true}, Case{"11", false}, Case{"-1", false}, Case{"", false}, Case{"abc", false}}) {
    CPolaczenieThermalPP page;
    page.medium = "COM1";
    page.onInit();
    page.timeoutEdit.text = c.typed;
    // Cleared per case so texts() holds only this case's prompt.
    prompts.clear();
    EXPECT_EQ(page.exchange(true), c.accepted) << c.typed;
    if (!c.accepted) {
      EXPECT_EQ(page.takeFocusRequest(), kIdTimeout);
      EXPECT_EQ(texts(), (std::vector<std::string>{"Wprowad\x9F liczb\xEA ca\xB3kowit\xB9 z zakresu od 0 do 10."}));
    }
  }
  // The spin control stops at both ends.
  CPolaczenieThermalPP page;
  page.timeout = 9;
  page.onInit();
  // spin clamps to the range: 9 + 1 gives 10, another step stays at 10, and -25 gives 0 rather
  // than -15.
  page.spin(1);
  EXPECT_EQ(page.timeoutEdit.text, "10");
  page.spin(1);
  EXPECT_EQ(page.timeoutEdit.text, "10");
  page.spin(-25);
  EXPECT_EQ(page.timeoutEdit.text, "0");
  EXPECT_TRUE(page.modified);
}

TEST_F(PageTest, TheCheckButtonGoesToTheSheet) {
  CPolaczenieThermalPP page;
  std::vector<int> commands;
  page.setCommandSink([&](int command) { commands.push_back(command); });
  page.onInit();
  PageDialog dialog(page);
  DialogSession session(dialog);
  // Control 3600 is not handled by the page; its id goes to the command sink.
  ASSERT_TRUE(session.press(3600));
  EXPECT_EQ(commands, std::vector<int>{3600});
}

// The page holds pointers to itself in its controls: it is filled where it stands.
void fillAdditional(CDodatkoweThermalPP& page, int32_t model) {
  // The fields are set before onInit, which copies them into the controls.
  page.modelCode = model;
  page.line1 = "Zapraszamy";
  page.terminal = "T1";
  page.nonFiscalOnOriginal = 1;
  page.discounts = 1;
  page.openDrawer = 1;
  page.drawerDelay = 250;
}

TEST_F(PageTest, TheInnovaPrintersHideTwoSwitchesAndTakeOneTerminalCharacter) {
  struct Case {
    int32_t model;
    bool innova;
  };
  // Models 2 and 4 hide both boxes and allow one terminal character; models 1 and 8 allow eight.
  for (const Case& c : {Case{1, false}, Case{2, true}, Case{4, true}, Case{8, false}}) {
    CDodatkoweThermalPP page;
    fillAdditional(page, c.model);
    page.onInit();
    EXPECT_FALSE(page.modified);
    EXPECT_EQ(page.nonFiscalBox.visible, !c.innova) << c.model;
    EXPECT_EQ(page.discountsBox.visible, !c.innova) << c.model;
    EXPECT_EQ(page.terminalEdit.maxLength, c.innova ? 1u : 8u) << c.model;
    // The hidden switches keep their values through a save.
    EXPECT_TRUE(page.nonFiscalBox.checked);
    ASSERT_TRUE(page.exchange(true));
    EXPECT_EQ(page.nonFiscalOnOriginal, 1);
    EXPECT_EQ(page.discounts, 1);
  }
}

TEST_F(PageTest, TheLimitsOfTheLinesAndTheDrawerDelay) {
  struct Case {
    int control;
    std::string typed;
    bool accepted;
  };
  const std::string limit = dob::text::utf8ToCp1250("Wprowadź nie więcej niż 40 znaków.");
  for (const Case& c : {Case{kIdLine1, std::string(40, 'x'), true}, Case{kIdLine1, std::string(41, 'x'), false},
                        Case{kIdLine3, std::string(41, 'x'), false}, Case{kIdDrawerDelay, "10000", true},
                        Case{kIdDrawerDelay, "10001", false}, Case{kIdDrawerDelay, "0", true}}) {
    CDodatkoweThermalPP page;
    fillAdditional(page, 1);
    page.onInit();
    // The text is set directly, so the session's notice for changed lines never fires and the only
    // prompt is the validation one.
    page.controls().find(c.control)->as<dob::ui::EditBox>().text = c.typed;
    prompts.clear();
    EXPECT_EQ(page.exchange(true), c.accepted) << c.control << " " << c.typed.size();
    if (!c.accepted) {
      EXPECT_EQ(page.takeFocusRequest(), c.control);
      ASSERT_EQ(prompts.prompts().size(), 1u);
      // The drawer-delay prompt's text is not compared.
      if (c.control != kIdDrawerDelay) {
        EXPECT_EQ(prompts.prompts()[0].text, limit);
      }
    }
  }
}

TEST_F(PageTest, TheOpenDrawerSwitchEnablesTheDelayAtOnce) {
  CDodatkoweThermalPP page;
  fillAdditional(page, 1);
  page.onInit();
  EXPECT_TRUE(page.drawerDelayEdit.enabled);
  PageDialog dialog(page);
  DialogSession session(dialog);
  // Unchecking disables the delay edit at once, while the stored delay of 250 survives the
  // exchange.
  ASSERT_TRUE(session.setCheck(kIdOpenDrawer, false));
  EXPECT_FALSE(page.drawerDelayEdit.enabled);
  EXPECT_TRUE(page.modified);
  EXPECT_EQ(page.drawerDelay, 250) << "the delay stays";
  ASSERT_TRUE(page.exchange(true));
  EXPECT_EQ(page.drawerDelay, 250);
  EXPECT_EQ(page.openDrawer, 0);
  ASSERT_TRUE(session.setCheck(kIdOpenDrawer, true));
  EXPECT_TRUE(page.drawerDelayEdit.enabled);
}

TEST_F(PageTest, TheLinesNoticeOncePerOpening) {
  CDodatkoweThermalPP page;
  fillAdditional(page, 1);
  page.onInit();
  PageDialog dialog(page);
  DialogSession session(dialog);
  ASSERT_TRUE(session.type(kIdLine1, "Promocja"));
  ASSERT_TRUE(session.type(kIdLine2, "Do -50%"));
  // Two typed lines produce one notice, because it is shown once per opening.
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].text,
            dob::text::utf8ToCp1250(
                "Zmiana dodatkowych linii paragonu widoczna będzie dopiero po wykonaniu dobowego raportu fiskalnego."));
  EXPECT_EQ(prompts.prompts()[0].style, MB_OK | MB_ICONINFORMATION);
  EXPECT_TRUE(page.modified);
  // A switch or the terminal marks the page changed without a notice.
  CDodatkoweThermalPP other;
  fillAdditional(other, 1);
  other.onInit();
  PageDialog otherDialog(other);
  DialogSession otherSession(otherDialog);
  ASSERT_TRUE(otherSession.type(kIdTerminal, "T2"));
  EXPECT_TRUE(other.modified);
  // The recorder is shared across pages, so the count staying at 1 means the terminal gave no
  // notice.
  EXPECT_EQ(prompts.prompts().size(), 1u);
}

TEST_F(PageTest, TheBasicPagesByDeviceKind) {
  CKFPodstawowePP cashRegister;
  CPropertySet none;
  // warehouses must be set before onInit; an empty set gives an empty list.
  cashRegister.warehouses = &none;
  cashRegister.onInit();
  ASSERT_NE(cashRegister.controls().find(dob::dialogs::kIdWarehouse), nullptr);
  EXPECT_TRUE(cashRegister.warehouse.entries.empty()) << "an empty warehouse set: an empty list";
  CDFPodstawowePP printer;
  CWEPodstawowePP scale;
  EXPECT_EQ(printer.controls().find(dob::dialogs::kIdWarehouse), nullptr);
  EXPECT_EQ(scale.controls().find(dob::dialogs::kIdWarehouse), nullptr);
  // The printer and scale pages differ in their template ids: 2408 and 2409.
  EXPECT_EQ(printer.templateId(), 2408);
  EXPECT_EQ(scale.templateId(), 2409);
}

TEST_F(PageTest, PageClassesAreMadeByName) {
  for (const char* name : {"CPolaczenieSpeedPP", "CPolaczenieRS232PP", "CPolaczenieThermalPP", "CDodatkoweThermalPP",
                           "CKFPodstawowePP", "CDFPodstawowePP", "CWEPodstawowePP"}) {
    EXPECT_NE(createPage(name), nullptr) << name;
  }
  // An unknown class name returns null.
  EXPECT_EQ(createPage("CNieznanyPP"), nullptr);
  // The RS232 page exchanges its port, speed and three texts; the port is required.
  auto page = createPage("CPolaczenieRS232PP");
  auto& rs232 = dynamic_cast<CPolaczenieRS232PP&>(*page);
  rs232.medium = "COM3";
  rs232.speedText = "9600";
  rs232.first = "8";
  rs232.second = "brak";
  rs232.third = "1";
  rs232.onInit();
  // Control 3609 shows the first of the three texts.
  EXPECT_EQ(rs232.controls().find(3609)->as<dob::ui::ComboBox>().shownText(), "8");
  ASSERT_TRUE(rs232.exchange(true));
  EXPECT_EQ(rs232.speedText, "9600");
  // With the port cleared, exchange refuses.
  rs232.port.text.clear();
  EXPECT_FALSE(rs232.exchange(true));
}

}  // namespace
}  // namespace thermaldlg_test
