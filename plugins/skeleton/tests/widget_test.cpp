// The plug-ins' configuration dialogs on the offscreen platform, with screenshots in the build tree.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstring>

#include "platform/ui/qt/form.h"
#include "platform/ui/qt/tests/widgettest.h"
#include "plugins/elzab/configdlg.h"
#include "plugins/posnet/configdlg.h"
#include "plugins/skeleton/devicedialogs.h"

namespace {

using dob::ui::qt::Form;
using dob::ui::qt::test::saveScreenshot;
using dob::ui::qt::test::WidgetTest;

std::string scramble(const std::string& text) { return text; }

class PluginDialogWidgetTest : public WidgetTest {
protected:
  void SetUp() override {
    WidgetTest::SetUp();
    dob::plugin::muxMemory() = {};
    dob::plugin::setPortListSource([] { return std::vector<std::string>{"COM1", "COM2", "/dev/ttyUSB0"}; });
  }
  void TearDown() override {
    dob::plugin::setPortListSource({});
    dob::plugin::muxMemory() = {};
  }
};

TEST_F(PluginDialogWidgetTest, TheNovitusDialogEditsTheRecordThroughItsForm) {
  plugnovitus::SUConfig config{};
  plugnovitus::setDefaultConfig(config);
  dob::plugin::CNovitusConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  Form form(dialog);
  EXPECT_EQ(form.windowTitle(), "Konfiguracja kasy");
  auto* type = dynamic_cast<QComboBox*>(form.widget(1004));
  ASSERT_NE(type, nullptr);
  EXPECT_FALSE(type->isEnabled());
  EXPECT_FALSE(saveScreenshot(form, "plugin-novitus-configuration").empty());

  QString aboutLine;
  QTimer::singleShot(0, [&] {
    dynamic_cast<QCheckBox*>(form.widget(1005))->click();  // the multiplexer section opens
    EXPECT_TRUE(type->isEnabled());
    dynamic_cast<QLineEdit*>(form.widget(1002))->setText("");
    dynamic_cast<QLineEdit*>(form.widget(1002))->insert("3");
    dynamic_cast<QCheckBox*>(form.widget(1003))->click();
    QTimer::singleShot(0, [&] {  // inside the about box
      QWidget* about = QApplication::activeModalWidget();
      ASSERT_NE(about, nullptr);
      EXPECT_EQ(about->windowTitle(), "Program komunikacyjny");
      aboutLine = about->findChild<QLabel*>()->text();
      EXPECT_FALSE(saveScreenshot(*about, "plugin-novitus-about").empty());
      about->close();
      QTimer::singleShot(0, [&] { dynamic_cast<QPushButton*>(form.widget(IDOK))->click(); });
    });
    dynamic_cast<QPushButton*>(form.widget(dob::plugin::kIdAbout))->click();
  });
  EXPECT_EQ(form.run(), IDOK);
  EXPECT_EQ(aboutLine, QString::fromUtf8("Sterownik urządzeń NOVITUS"));
  EXPECT_EQ(config.muxEnabled, 1);
  EXPECT_EQ(config.muxChannel, 3u);
  EXPECT_EQ(config.fastSalesRead, 1);
}

TEST_F(PluginDialogWidgetTest, ThePosnetAndElzabDevicePartsHaveTheirForms) {
  plugposnet::SUConfig posnet{};
  plugposnet::setDefaultConfig(posnet);
  plugposnet::CPosnetConfigDlg posnetDialog(posnet);
  ASSERT_TRUE(posnetDialog.OnInitDialog());
  Form posnetForm(posnetDialog);
  ASSERT_NE(dynamic_cast<QComboBox*>(posnetForm.widget(1010)), nullptr);
  EXPECT_FALSE(posnetForm.widget(1011)->isEnabled());  // RS-232: no IP address
  emit dynamic_cast<QComboBox*>(posnetForm.widget(1010))->activated(1);
  EXPECT_TRUE(posnetForm.widget(1011)->isEnabled());
  EXPECT_FALSE(posnetForm.widget(1001)->isEnabled());
  EXPECT_FALSE(saveScreenshot(posnetForm, "plugin-posnet-configuration").empty());

  plugelzab::SUConfig elzab{};
  plugelzab::setDefaultConfig(elzab);
  plugelzab::CElzabConfigDlg elzabDialog(elzab, scramble, scramble);
  ASSERT_TRUE(elzabDialog.OnInitDialog());
  Form elzabForm(elzabDialog);
  EXPECT_FALSE(elzabForm.widget(1010)->isEnabled());  // the modem fields follow the modem box
  dynamic_cast<QCheckBox*>(elzabForm.widget(1009))->click();
  EXPECT_TRUE(elzabForm.widget(1010)->isEnabled());
  EXPECT_EQ(dynamic_cast<QLineEdit*>(elzabForm.widget(1011))->echoMode(), QLineEdit::Password);  // the modem password
  EXPECT_FALSE(saveScreenshot(elzabForm, "plugin-elzab-configuration").empty());
}

}  // namespace
