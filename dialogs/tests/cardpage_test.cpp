// The driver card page: its texts, its standalone forms and the installation from it.
#include "dialogs/tests/fixture.h"

#include "dialogs/universal/cardpage.h"
#include "dialogs/universal/uniabout.h"
#include "framework/models/install.h"
#include "framework/util/lasterror.h"
#include "platform/com/comptr.h"
#include "platform/ui/dialog.h"

namespace dialogs_test {
namespace {

using namespace dob::dialogs;

// Every test starts with two installed models and a loaded model list; "Elzab|Dobmar" is installed
// with an empty descriptor and "Solo" with a descriptor that names the model "Solo" with the
// producer "Sam".
class CardPageTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    install("Elzab|Dobmar", "");
    install("Solo", descriptor("solo.xml", cashRegisters("Firma", model("Solo", "Sam"))));
    // The list takes the test library's about data before it is read, and the ASSERT ends SetUp if
    // reading fails, so no test runs on an unloaded list.
    models_.UstawDane(testLibrary().about());
    ASSERT_TRUE(models_.Wczytaj());
  }

  CModeleUni models_;
  EntryScope scope_;
};

TEST_F(CardPageTest, AnInstalledModelFillsEveryText) {
  CWizytowkaPP card(kTemplateCard);
  // The card looks up the UF text in the loaded list; the driver and program texts come from the
  // same lookup.
  card.fillFromUF(models_, "Elzab|Dobmar");
  EXPECT_EQ(card.modelName.text, "Elzab");
  EXPECT_EQ(card.modelProducer.text, "ELZAB");
  EXPECT_EQ(card.driverName.text, "registerserver");
  EXPECT_EQ(card.driverProducer.text, "Dobmar");
  EXPECT_EQ(card.driverVersion.text, "3.0.2");
  EXPECT_EQ(card.programName.text, "devbase");
  EXPECT_EQ(card.programProducer.text, "Dobmar");
  EXPECT_EQ(card.programVersion.text, "1");
  EXPECT_EQ(card.deviceGroupTitle.text, "Informacje o kasie fiskalnej");
  // A device kind of 1 goes with the cash-register group title checked on the line above.
  EXPECT_EQ(card.deviceKind(), 1);
}

TEST_F(CardPageTest, AModelTheListDoesNotHoldLeavesEveryTextEmpty) {
  CWizytowkaPP card(kTemplateCard);
  // The producer "Inny" is not in the list, so the lookup finds nothing and no text is filled, not
  // even the model name.
  card.fillFromUF(models_, "Elzab|Inny");
  for (const dob::ui::StaticText* text : {&card.modelName, &card.modelProducer, &card.driverName, &card.driverProducer,
                                          &card.driverVersion, &card.programName, &card.programProducer,
                                          &card.programVersion, &card.deviceGroupTitle}) {
    EXPECT_EQ(text->text, "");
  }
  // A UF text without "|" names a model with an empty producer.
  card.fillFromUF(models_, "Solo");
  EXPECT_EQ(card.modelName.text, "Solo");
  EXPECT_EQ(card.modelProducer.text, "Sam");
}

TEST_F(CardPageTest, TheGroupTitleNamesTheDeviceKind) {
  // Each device kind value has its own group title; the kinds are 1, 2, 8 and 16.
  const std::pair<LONG, const char*> kinds[] = {{1, "Informacje o kasie fiskalnej"},
                                                {2, "Informacje o drukarce fiskalnej"},
                                                {8, "Informacje o wadze etykietuj\xb9" "cej"},
                                                {16, "Informacje o czytniku kod\xf3w kreskowych"}};
  for (const auto& [kind, title] : kinds) {
    // A fresh copy of the about data each time, so one kind set on it does not carry into the next
    // iteration.
    CAboutDrvDataUni about = testLibrary().about();
    about.deviceKind = kind;
    CWizytowkaPP card(kTemplateInstallCard);
    // This fills the card from about data and a model name instead of the list, with no descriptor
    // passed.
    card.fillFromConfiguration(about, "Model", nullptr);
    EXPECT_EQ(card.deviceGroupTitle.text, title);
    EXPECT_EQ(card.modelName.text, "Model");
    EXPECT_EQ(card.driverName.text, "registerserver");
    EXPECT_EQ(card.programName.text, "");  // no descriptor
  }
}

TEST_F(CardPageTest, TheTemplatesAndTheCloseButton) {
  CWizytowkaPP page(kTemplateCard);
  // The page template has no install button, and its close button stays hidden until the page is
  // made standalone.
  EXPECT_EQ(page.title(), "Wizyt\xf3wka");
  EXPECT_EQ(page.controls().find(kIdInstall), nullptr);
  EXPECT_FALSE(page.close.visible);  // a page of the sheet
  page.setStandalone(true);
  EXPECT_TRUE(page.close.visible);
  dob::ui::DialogSession session(page);
  // In the standalone page, IDCANCEL ends the dialog session.
  EXPECT_TRUE(session.press(IDCANCEL));
  EXPECT_TRUE(session.ended());

  CWizytowkaPP installing(kTemplateInstallCard);
  EXPECT_NE(installing.controls().find(kIdInstall), nullptr);
  // The install template must hold every text and group control; streaming the id names the one
  // that is missing.
  for (int id : {kIdModelName, kIdModelProducer, kIdDriverName, kIdDriverProducer, kIdDriverVersion, kIdProgramName,
                 kIdProgramProducer, kIdProgramVersion, kIdDeviceGroup, kIdDriverGroup, kIdProgramGroup}) {
    EXPECT_NE(installing.controls().find(id), nullptr) << id;
  }
}

// A card on the install template is filled for "Elzab|Dobmar" before each test, and the file
// chooser is swapped for one that records each request title and answers chosen_.
class InstallButton : public CardPageTest {
protected:
  void SetUp() override {
    CardPageTest::SetUp();
    // The stored version starts at 1.4.2; the install test then expects version() to read 1.5.2.
    setString(models_test::kCashRegisterPath, "Wersja", "1.4.2");
    card_.fillFromUF(models_, "Elzab|Dobmar");
    chooser_ = setSpecFileChooser([this](const SpecFileRequest& request) {
      requests_.push_back(request.title);
      return chosen_;
    });
  }
  void TearDown() override {
    // The chooser saved in SetUp goes back in place, so later tests do not call a lambda that
    // captures a destroyed fixture.
    setSpecFileChooser(std::move(chooser_));
    CardPageTest::TearDown();
  }
  void press() {
    dob::ui::DialogSession session(card_);
    ASSERT_TRUE(session.press(kIdInstall));
  }

  CWizytowkaPP card_{kTemplateInstallCard};
  SpecFileChooser chooser_;
  // An empty value answers the file question as a cancel.
  std::optional<std::string> chosen_;
  std::vector<std::string> requests_;
};

TEST_F(InstallButton, ItInstallsTheChosenFileForTheModelShown) {
  chosen_ = descriptor("elzab.xml", cashRegisters("Dobmar", model("Elzab", "ELZAB")));
  press();
  EXPECT_EQ(requests_, std::vector<std::string>{"Wybierz specyfikacj\xea sterownika do zainstalowania"});
  EXPECT_EQ(installed("Elzab|Dobmar"), *chosen_);
  EXPECT_EQ(version(), "1.5.2");
  // A successful installation shows no message at all.
  EXPECT_TRUE(prompts.prompts().empty());
}

TEST_F(InstallButton, OutcomesTheUserSees) {
  const std::string other = descriptor("inny.xml", cashRegisters("Dobmar", model("Inny", "X")));
  const std::string elzab = descriptor("elzab.xml", cashRegisters("Dobmar", model("Elzab", "ELZAB")));
  const std::string older = descriptor("starszy.xml", cashRegisters("Dobmar", model("Elzab", "ELZAB")));
  struct Case {
    const char* name;
    std::optional<std::string> chosen;
    std::function<void()> before;
    std::vector<std::string> messages;
  };
  // Each case gives the chooser's answer, a setup step and the exact messages expected, in order.
  const Case cases[] = {
      {"the user cancels the file question", std::nullopt, [] {}, {}},
      {"the file lacks the model", other, [] {}, {"Brak sterownika Dobmar do kasy fiskalnej \"Elzab\""}},
      {"the installation fails without a reason", elzab,
       [&] {
         // The earlier error text must not appear in the message, and removing the models key
         // makes the installation fail.
         setLastErrorText("an earlier, unrelated failure");
         RegDeleteKeyA(HKEY_LOCAL_MACHINE, kModeleUni.c_str());
       },
       {"B\xb3\xb9" "d podczas instalacji sterownika"}},
      {"the user keeps the installed file", elzab,
       [&] {
         // The older descriptor is already installed, so a replace question follows, and IDNO
         // keeps it.
         install("Elzab|Dobmar", older);
         prompts.queueAnswer(IDNO);
       },
       {"Sterownik do urz\xb9" "dzenia 'Elzab' jest ju\xbf zainstalowany.\nCzy zast\xb9pi\xe6 go instalowan\xb9 wersj\xb9?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Prompts are cleared and the model is installed again with an empty descriptor, so no case
    // depends on the one before it.
    prompts.clear();
    install("Elzab|Dobmar", "");
    chosen_ = c.chosen;
    c.before();
    press();
    std::vector<std::string> messages;
    for (const auto& prompt : prompts.prompts()) messages.push_back(prompt.text);
    EXPECT_EQ(messages, c.messages);
    // Every message shown carries the same caption.
    for (const auto& prompt : prompts.prompts()) EXPECT_EQ(prompt.caption, "Urz\xb9" "dzenia zewn\xeatrzne");
  }
}

TEST_F(CardPageTest, WithoutADisplayTheCardAnswersCancelWithALine) {
  dob::com::ComPtr<DobUFWizytowkaDrv> card;
  ASSERT_EQ(dob::com::createObject<CUniAbout>(card.put()), S_OK);
  ::testing::internal::CaptureStderr();
  // With no display, the COM call still returns S_OK; the card reports the cancel only through the
  // stderr line.
  EXPECT_EQ(card->PokazDrvUF(dob::com::Bstr::fromCp1250("Elzab|Dobmar").get()), S_OK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Wizytówka: okno nie może być wyświetlone (brak ekranu); wybrano Anuluj.\n");
}

TEST_F(CardPageTest, TheCardObjectShowsTheCardOfTheModelNamed) {
  std::vector<std::string> shown;
  // setDialogRunner returns the runner it replaces, which is put back at the end; this one records
  // the model name, group title, close state and template, then presses cancel.
  const dob::ui::DialogRunner previous = dob::ui::setDialogRunner([&](dob::ui::DialogModel& dialog) {
    auto& card = dynamic_cast<CWizytowkaPP&>(dialog);
    shown.push_back(card.modelName.text + "/" + card.deviceGroupTitle.text + "/" +
                    (card.close.visible ? "close" : "no close") + "/" + std::to_string(card.templateId()));
    dob::ui::DialogSession session(dialog);
    session.press(IDCANCEL);
    return session.result();
  });
  dob::com::ComPtr<DobUFWizytowkaDrv> card;
  ASSERT_EQ(dob::com::createObject<CUniAbout>(card.put()), S_OK);
  EXPECT_EQ(card->PokazDrvUF(dob::com::Bstr::fromCp1250("Elzab|Dobmar").get()), S_OK);
  // An unknown model still shows a standalone card on the same template, with empty texts.
  EXPECT_EQ(card->PokazDrvUF(dob::com::Bstr::fromCp1250("Nieznany").get()), S_OK);
  dob::ui::setDialogRunner(previous);
  EXPECT_EQ(shown, (std::vector<std::string>{"Elzab/Informacje o kasie fiskalnej/close/2419", "//close/2419"}));
}

}  // namespace
}  // namespace dialogs_test
