// The direct printer's sheet on the offscreen platform: its pages' forms, the additional page's switches by
// model, and a screenshot of every page.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include "dialogs/directprinter/tests/fixture.h"
#include "dialogs/directprinter/thermalsheet.h"
#include "platform/ui/qt/form.h"
#include "platform/ui/qt/tests/widgettest.h"

namespace thermaldlg_test {
namespace {

using namespace dob::dialogs::thermaldlg;
using dob::ui::qt::Form;

class ThermalSheetWidgetTest : public ThermalDialogTest {
protected:
  // The steps run in a fixed order. The Qt application must exist before any widget. The store is
  // made from model() and the sample record before the host configuration. The configuration is
  // attached to the host before the pages are loaded from it, and onInit runs last on the filled
  // sheet. A failed ASSERT_TRUE here stops the test before its body runs.
  void SetUp() override {
    ThermalDialogTest::SetUp();
    std::string whyNot;
    ASSERT_TRUE(dob::ui::qt::ensureApplication(whyNot)) << whyNot;
    makeStore(model(), sampleRecord());
    host_ = hostConfiguration();
    ASSERT_TRUE(config_.Podlacz(host_.get(), host_.get()));
    pageSet_.loadThermalPages(config_, sheet_);
    sheet_.onInit();
  }
  // Undoes SetUp in reverse: the configuration is detached from the host before the host pointer
  // is released.
  void TearDown() override {
    config_.Odlacz();
    host_ = nullptr;
    ThermalDialogTest::TearDown();
  }
  // This is called from SetUp rather than the constructor, so a subclass's override is already in
  // effect; InnovaWidgetTest relies on that.
  virtual std::string model() const { return "POSNET THERMAL 2001"; }

  // Null when the widget under kIdThermalTabs is not a QTabWidget.
  QTabWidget* tabs(Form& form) { return dynamic_cast<QTabWidget*>(form.widget(kIdThermalTabs)); }

  dob::dialogs::EntryScope scope_;
  dob::com::ComPtr<dob::host::HostConfiguration> host_;
  thermal::CCzConfigThermal config_;
  // The factory handed to the page set returns an empty DobDrvOperacje pointer.
  CThermalPageSet pageSet_{[] { return dob::com::ComPtr<DobDrvOperacje>(); }};
  CThermalConfigSheet sheet_;
};

TEST_F(ThermalSheetWidgetTest, AScreenshotOfEveryPage) {
  Form form(sheet_);
  ASSERT_EQ(tabs(form)->count(), 5);
  // The names follow the tab order, so index i names the page that selectPage(i) shows.
  const char* names[] = {"basic", "connection", "vat", "additional", "card"};
  for (int i = 0; i < 5; ++i) {
    sheet_.tabControl().selectPage(i, true);
    // The form is refreshed after each page change, so the screenshot shows the newly selected
    // page; an empty result from saveScreenshot fails the check.
    form.refresh();
    EXPECT_FALSE(dob::ui::qt::test::saveScreenshot(form, std::string("directprinterdialogs-") + names[i]).empty())
        << names[i];
  }
  // These checks read the form after the loop has left the last page selected.
  auto* port = dynamic_cast<QComboBox*>(form.widget(kIdPort));
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(port->isEditable());
  EXPECT_EQ(port->count(), 4);
  EXPECT_EQ(port->currentText(), "COM2");
  EXPECT_EQ(dynamic_cast<QLineEdit*>(form.widget(kIdTimeout))->text(), "5");
  EXPECT_EQ(dynamic_cast<QLineEdit*>(form.widget(kIdTerminal))->maxLength(), 8);
}

class InnovaWidgetTest : public ThermalSheetWidgetTest {
protected:
  std::string model() const override { return "INNOVA MARKET"; }
};

TEST_F(InnovaWidgetTest, TheAdditionalPageWithoutTheSwitchesTheInnovaLacks) {
  Form form(sheet_);
  // Index 3 is the "additional" page, as in the names of AScreenshotOfEveryPage.
  sheet_.tabControl().selectPage(3, true);
  form.refresh();
  EXPECT_TRUE(form.widget(kIdNonFiscalOnOriginal)->isHidden());
  EXPECT_TRUE(form.widget(kIdDiscounts)->isHidden());
  EXPECT_FALSE(form.widget(kIdUnits)->isHidden());
  // Under the default model the same field allows 8 characters.
  EXPECT_EQ(dynamic_cast<QLineEdit*>(form.widget(kIdTerminal))->maxLength(), 1);
  EXPECT_FALSE(dob::ui::qt::test::saveScreenshot(form, "directprinterdialogs-additional-innova").empty());
}

}  // namespace
}  // namespace thermaldlg_test
