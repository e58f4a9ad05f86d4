// The driver card on the offscreen platform: its form, the close button by use, a modal run from the card
// object, and screenshots in the build tree.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "dialogs/tests/fixture.h"
#include "dialogs/universal/cardpage.h"
#include "dialogs/universal/uniabout.h"
#include "platform/com/comptr.h"
#include "platform/ui/qt/form.h"
#include "platform/ui/qt/tests/widgettest.h"

namespace dialogs_test {
namespace {

using namespace dob::dialogs;
using dob::ui::qt::Form;

// Each test needs a Qt application, an installed "Elzab|Dobmar" device and models loaded from the
// test library's about data.
class CardWidgetTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    std::string whyNot;
    ASSERT_TRUE(dob::ui::qt::ensureApplication(whyNot)) << whyNot;
    install("Elzab|Dobmar", "");
    models_.UstawDane(testLibrary().about());
    // The models must load before any card is filled from them.
    ASSERT_TRUE(models_.Wczytaj());
  }

  static QString labelText(Form& form, int id) {
    auto* label = dynamic_cast<QLabel*>(form.widget(id));
    return label != nullptr ? label->text() : QString("<none>");
  }

  CModeleUni models_;
  EntryScope scope_;
};

TEST_F(CardWidgetTest, TheStandaloneCardWithInstallation) {
  CWizytowkaPP card(kTemplateInstallCard);
  // Standalone with the install template: the close button is shown and the install button is
  // present.
  card.setStandalone(true);
  card.fillFromUF(models_, "Elzab|Dobmar");
  Form form(card);
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Wizytówka"));
  EXPECT_EQ(dynamic_cast<QGroupBox*>(form.widget(kIdDeviceGroup))->title(), "Informacje o kasie fiskalnej");
  EXPECT_EQ(labelText(form, kIdModelName), "Elzab");
  EXPECT_EQ(labelText(form, kIdModelProducer), "ELZAB");
  EXPECT_EQ(labelText(form, kIdDriverName), "registerserver");
  EXPECT_EQ(labelText(form, kIdProgramName), "devbase");
  EXPECT_FALSE(form.widget(IDCANCEL)->isHidden());
  EXPECT_NE(dynamic_cast<QPushButton*>(form.widget(kIdInstall)), nullptr);
  EXPECT_FALSE(dob::ui::qt::test::saveScreenshot(form, "dialogs-card-2430").empty());

  // The zero timer fires once run has entered its event loop; clicking close makes run return
  // IDCANCEL.
  QTimer::singleShot(0, [&] { dynamic_cast<QPushButton*>(form.widget(IDCANCEL))->click(); });  // "&Zamknij"
  EXPECT_EQ(form.run(), IDCANCEL);
}

// Used as a page, the card hides its close button and has no install button.
TEST_F(CardWidgetTest, AsAPageTheCloseButtonIsHidden) {
  CWizytowkaPP page(kTemplateCard);
  page.fillFromUF(models_, "Elzab|Dobmar");
  Form form(page);
  EXPECT_TRUE(form.widget(IDCANCEL)->isHidden());
  EXPECT_EQ(form.widget(kIdInstall), nullptr);
  EXPECT_FALSE(dob::ui::qt::test::saveScreenshot(form, "dialogs-card-2419-page").empty());
}

TEST_F(CardWidgetTest, TheCardObjectShowsTheCardModally) {
  dob::com::ComPtr<DobUFWizytowkaDrv> card;
  ASSERT_EQ(dob::com::createObject<CUniAbout>(card.put()), S_OK);
  QString shown;
  // The timer finds the card's modal window, reads the model label and closes the window, which
  // lets PokazDrvUF return.
  QTimer::singleShot(0, [&] {
    QWidget* window = QApplication::activeModalWidget();
    ASSERT_NE(window, nullptr);
    shown = window->findChild<QLabel*>("c3647")->text();
    window->close();
  });
  EXPECT_EQ(card->PokazDrvUF(dob::com::Bstr::fromCp1250("Elzab|Dobmar").get()), S_OK);
  EXPECT_EQ(shown, "Elzab");
}

}  // namespace
}  // namespace dialogs_test
