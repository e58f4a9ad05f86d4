// The direct printer's driver card: the driver's texts, the four models in table order, the model cards, their
// special functions and goods properties read by the model's device kind, and the card page.
#include "dialogs/directprinter/tests/fixture.h"
#include "dialogs/directprinter/thermalcard.h"
#include "dialogs/universal/cardpage.h"

namespace thermaldlg_test {
namespace {

using namespace dob::dialogs::thermaldlg;
using dob::com::ComPtr;

// Each test gets a new driver card from createObject<CThermalAbout>, held as DobUFWizytowkaDrv in
// card_. The ASSERT in SetUp stops the test before its body if creation fails, so no body runs
// with a null card_.
class CardTest : public ThermalDialogTest {
protected:
  void SetUp() override {
    ThermalDialogTest::SetUp();
    ASSERT_EQ(dob::com::createObject<CThermalAbout>(card_.put()), S_OK);
  }
  // card_ is released before the base TearDown runs, because the base calls CoUninitialize and the
  // card must not outlive COM.
  void TearDown() override {
    card_ = nullptr;
    ThermalDialogTest::TearDown();
  }

  // Converts the name to a BSTR with fromCp1250 and asks card_->Wczytaj for that model's card. It
  // uses EXPECT, not ASSERT, so a refused name yields an empty ComPtr that the caller must check;
  // the name goes into the failure message.
  ComPtr<DobUFWizytowkaUF> modelCard(const std::string& name) {
    ComPtr<DobUFWizytowkaUF> model;
    dob::com::Bstr uf = dob::com::Bstr::fromCp1250(name);
    EXPECT_EQ(card_->Wczytaj(uf.get(), model.put()), S_OK) << name;
    return model;
  }

  ComPtr<DobUFWizytowkaDrv> card_;
};

// text() frees each BSTR it reads, so value can be reused across the getters without leaking.
TEST_F(CardTest, TheDriversTextsComeFromTheAboutData) {
  BSTR value = nullptr;
  ASSERT_EQ(card_->get_DialogCLSID(&value), S_OK);
  EXPECT_EQ(text(value), "{A9DC91A2-CDFE-11D5-ACB0-0000E8ECB447}");
  ASSERT_EQ(card_->get_AboutCLSID(&value), S_OK);
  // The comparison is exact, so the letter case inside this string must match character for
  // character.
  EXPECT_EQ(text(value), "{A9DC91A1-CDFE-11d5-ACB0-0000E8ECB447}");
  ASSERT_EQ(card_->get_Nazwa(&value), S_OK);
  EXPECT_EQ(text(value), "directprinter");
  ASSERT_EQ(card_->get_Producent(&value), S_OK);
  EXPECT_EQ(text(value), "Dobmar");
  ASSERT_EQ(card_->get_Wersja(&value), S_OK);
  EXPECT_EQ(text(value), "3.8.3");
  // Only the HRESULT of Pokaz is checked.
  EXPECT_EQ(card_->Pokaz(), S_OK);
}

TEST_F(CardTest, TheFourModelsInTableOrderAndNothingPastTheLast) {
  int32_t count = 0;
  ASSERT_EQ(card_->get_IloscUF(&count), S_OK);
  EXPECT_EQ(count, 4);
  // One row per model, in the order the card walks them.
  struct Expected {
    int32_t code;
    const char* name;
    const char* producer;
    const char* model;
  };
  // The codes run 1, 2, 4, 8 in table order, each a separate bit.
  const Expected expected[] = {{1, "POSNET THERMAL 2001", "POSNET", "THERMAL 2001"},
                               {2, "INNOVA PROFIT", "INNOVA", "PROFIT"},
                               {4, "INNOVA MARKET", "INNOVA", "MARKET"},
                               {8, "POSNET temo", "POSNET", "temo"}};
  // Pierwszy puts the card's cursor on the first model before the walk.
  ASSERT_EQ(card_->Pierwszy(), S_OK);
  for (const Expected& each : expected) {
    // Set to -2 so a getter that writes nothing fails the next check.
    VARIANT_BOOL last = -2;
    ASSERT_EQ(card_->get_CzyOstatni(&last), S_OK);
    // CzyOstatni reports 0 while the cursor is on any of the four models. It turns 1 only after
    // the fourth Nastepny, so it means past the end, not at the last model.
    EXPECT_EQ(last, 0);
    ComPtr<DobUFWizytowkaUF> model;
    ASSERT_EQ(card_->get_WizytowkaUF(model.put()), S_OK);
    int32_t code = 0;
    TYPUF kind{};
    BSTR value = nullptr;
    EXPECT_EQ(model->get_IdUF(&code), S_OK);
    EXPECT_EQ(code, each.code);
    EXPECT_EQ(model->get_Typ(&kind), S_OK);
    // TYPUF is an enum; it is cast to int so every model is compared with kind 2.
    EXPECT_EQ(static_cast<int>(kind), 2);
    EXPECT_EQ(model->get_NazwaUF(&value), S_OK);
    EXPECT_EQ(text(value), each.name);
    EXPECT_EQ(model->get_Producent(&value), S_OK);
    EXPECT_EQ(text(value), each.producer);
    EXPECT_EQ(model->get_Model(&value), S_OK);
    EXPECT_EQ(text(value), each.model);
    EXPECT_EQ(model->get_Wersja(&value), S_OK);
    EXPECT_EQ(text(value), "") << "a record without a version";
    ASSERT_EQ(card_->Nastepny(), S_OK);
  }
  VARIANT_BOOL last = 0;
  ASSERT_EQ(card_->get_CzyOstatni(&last), S_OK);
  // This getter answers true as 1, not as VARIANT_TRUE (-1).
  EXPECT_EQ(last, 1) << "true is 1";
  // Past the last model the card is refused, also after further steps.
  ASSERT_EQ(card_->Nastepny(), S_OK);
  ComPtr<DobUFWizytowkaUF> none;
  // The refusal is E_INVALIDARG, and the out pointer is left null.
  EXPECT_EQ(card_->get_WizytowkaUF(none.put()), E_INVALIDARG);
  EXPECT_EQ(none.get(), nullptr);
}

// Matching is exact. Changed case, a prefix, a trailing space and the empty name are each refused
// with E_INVALIDARG and a null card.
TEST_F(CardTest, AModelIsFoundByItsExactName) {
  ComPtr<DobUFWizytowkaUF> model = modelCard("INNOVA MARKET");
  ASSERT_NE(model.get(), nullptr);
  int32_t code = 0;
  // The HRESULT is ignored; code starts at 0, so a failed call shows up as a mismatch with 4.
  model->get_IdUF(&code);
  EXPECT_EQ(code, 4);
  for (const char* name : {"posnet thermal 2001", "POSNET THERMAL", "POSNET THERMAL 2001 ", ""}) {
    ComPtr<DobUFWizytowkaUF> none;
    dob::com::Bstr uf = dob::com::Bstr::fromCp1250(name);
    EXPECT_EQ(card_->Wczytaj(uf.get(), none.put()), E_INVALIDARG) << '"' << name << '"';
    EXPECT_EQ(none.get(), nullptr);
  }
}

// Uses the model with IdUF 8 from the table.
TEST_F(CardTest, TheModelCardsOwnAnswers) {
  ComPtr<DobUFWizytowkaUF> model = modelCard("POSNET temo");
  ComPtr<DobUFWizytowkaUF2> second;
  // The second card interface is reached through QueryInterface on the model card.
  ASSERT_EQ(model->QueryInterface(IID_DobUFWizytowkaUF2, second.putVoid()), S_OK);
  int32_t value = 0;
  EXPECT_EQ(second->get_IdentyfikatorTowaru(&value), S_OK);
  // IdentyfikatorTowaru answers 4 for this model, while its IdUF is 8, so the two numbers are
  // separate.
  EXPECT_EQ(value, 4);
  EXPECT_EQ(second->get_Operacje(&value), S_OK);
  // The mask 0x06000000 covers bits 25 and 26; the expectation holds when the AND with it is
  // nonzero.
  EXPECT_NE(value & 0x06000000, 0) << "both periodic reports";
  VARIANT_BOOL separate = 1;
  EXPECT_EQ(second->get_OddzielnyZbiorPLUOpakowan(&separate), S_OK);
  // separate starts at 1, so the getter must write 0.
  EXPECT_EQ(separate, 0);
  // The special functions in the table's order; past the end refused.
  ComPtr<DobUFFunSpecInfo> functions;
  ASSERT_EQ(model->get_FunSpecInfo(functions.put()), S_OK);
  ASSERT_EQ(functions->Pierwszy(), S_OK);
  std::vector<int32_t> numbers;
  // The loop checks CzyOstatni before each read and ends on a failed call or a nonzero answer.
  // Nastepny's result is not checked.
  for (VARIANT_BOOL last = 0; functions->get_CzyOstatni(&last) == S_OK && last == 0; functions->Nastepny()) {
    int32_t id = 0;
    functions->get_Id(&id);
    numbers.push_back(id);
  }
  // Five function ids, kept in table order rather than sorted.
  EXPECT_EQ(numbers, (std::vector<int32_t>{38, 39, 40, 59, 60}));
  int32_t id = -1;
  // Past the end, both get_Id and get_Nazwa return E_INVALIDARG. name stays null, so nothing needs
  // freeing.
  EXPECT_EQ(functions->get_Id(&id), E_INVALIDARG);
  BSTR name = nullptr;
  EXPECT_EQ(functions->get_Nazwa(&name), E_INVALIDARG);
  EXPECT_EQ(name, nullptr);
}

// A model record with its own producer record and goods rules, for the device kinds the library has none of.
struct TestRules : thermal::CRegulyTowaruThermal {
  // A rule object whose NazwaMaxLen answers the number it was built with. This lets the 30, 31, 32
  // and 33 of the four operations show which rule object a getter returned.
  explicit TestRules(int32_t length) : length(length) {}
  int32_t NazwaMaxLen() const override { return length; }
  // The value checked in TheRulesObjectAsksTheRuleObject.
  std::string NazwaProhibitedChars() const override { return "|;"; }
  bool KodPluIs() const override { return true; }
  int32_t length;
};

// Builds a model record in the test's own storage. producer's first field is the device kind under
// test, and rules holds count, the packages flag and the addresses of the four TestRules. record
// points into producer and rules, so a TestModel must outlive any card made over it and must not
// be copied.
struct TestModel {
  TestModel(uint8_t kind, int32_t count, bool packages)
      : producer{kind, 870, 870, 870},
        rules{count, &check, packages, &sending, &deleting, &prices},
        record{1, 860, 865, 0, &producer, nullptr, 0, &rules, 0, 4, true} {}
  // These are declared before producer, rules and record. Since members are initialized in
  // declaration order, they exist before rules takes their addresses.
  TestRules check{30}, sending{31}, deleting{32}, prices{33};
  thermal::ThermalProducerRecord producer;
  thermal::ThermalGoodsRuleSet rules;
  thermal::ThermalModelRecord record;
};

// The name length each operation's rules answer; 0: S_FALSE with no rules; -1: E_NOINTERFACE.
struct PropertiesCase {
  uint8_t kind;
  int32_t count;
  const IID* iid;
  int32_t check, sending, deleting, prices;
  // Compared only when the returned object answers DobDFWlasnosci.
  VARIANT_BOOL packages;  // DobDFWlasnosci only
};

// Returns -99 if the getter writes nothing; the HRESULT is not checked.
int32_t nameLength(DobWlasnosciOperacjaTowaryExport* rules) {
  int32_t length = -99;
  rules->get_NazwaMaxLen(&length);
  return length;
}

// Calls the getter through a pointer to member and folds the outcome into one number: S_FALSE with
// no object gives 0, S_FALSE with an object gives -98, any other failure gives -97, and S_OK gives
// the rule's NazwaMaxLen. For example, a printer's sending rules answer S_FALSE with null, which
// becomes the 0 in its row.
template <class Getter, class Interface>
int32_t operationLength(Interface* properties, Getter getter) {
  ComPtr<DobWlasnosciOperacjaTowaryExport> rules;
  const HRESULT hr = (properties->*getter)(rules.put());
  if (hr == S_FALSE) return rules.get() == nullptr ? 0 : -98;
  return hr == S_OK ? nameLength(rules.get()) : -97;
}

TEST_F(CardTest, GoodsPropertiesAreReadByTheModelsDeviceKind) {
  // A printer's set has the goods check and the package switch; a cash register's or a scale's three more
  // rule objects; a printer never answers rules from its package switch.
  const PropertiesCase cases[] = {
      {2, 1, &IID_DobUFWlasnosci, 30, 0, 0, 0, 0},    {2, 1, &IID_DobDFWlasnosci, 30, 0, 0, 0, 1},
      {2, 1, &IID_DobKFWlasnosci, 30, 0, 0, 0, 0},    {2, 1, &IID_DobKFWEWlasnosci, 30, 0, 0, 0, 0},
      {2, 1, &IID_DobWEWlasnosci, 30, 0, 0, 0, 0},    {2, 0, &IID_DobDFWlasnosci, 0, 0, 0, 0, 0},
      {1, 1, &IID_DobKFWlasnosci, 30, 31, 32, 33, 0}, {1, 1, &IID_DobDFWlasnosci, 30, 0, 0, 0, 0},
      {8, 1, &IID_DobWEWlasnosci, 30, 31, 32, 0, 0},  {8, 0, &IID_DobKFWEWlasnosci, 0, 0, 0, 0, 0},
      {5, 1, &IID_DobUFWlasnosci, -1, 0, 0, 0, 0},    {2, 1, &IID_DobUFWizytowkaUF, -1, 0, 0, 0, 0},
  };
  for (const PropertiesCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int{c.kind} << " count " << c.count);
    // A fresh model per row, always built with packages true; the kind and count come from the
    // row.
    TestModel model(c.kind, c.count, true);
    ComPtr<DobUFWizytowkaUF> card;
    ASSERT_EQ(dob::com::createObject<CThermalModelCard>(card.put(), model.record), S_OK);
    ComPtr<IUnknown> properties;
    const HRESULT hr = card->get_Wlasnosci(c.iid, properties.put());
    // Both rows that expect -1 get E_NOINTERFACE and a null object. One has kind 5, which no other
    // row uses; the other asks with IID_DobUFWizytowkaUF, which is not a properties interface.
    if (c.check == -1) {
      EXPECT_EQ(hr, E_NOINTERFACE);
      EXPECT_EQ(properties.get(), nullptr);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    ComPtr<DobUFWlasnosci> base;
    // Every returned object must answer DobUFWlasnosci, which carries the check operation.
    ASSERT_EQ(properties->QueryInterface(IID_DobUFWlasnosci, base.putVoid()), S_OK);
    EXPECT_EQ(operationLength(base.get(), &DobUFWlasnosci::get_OperacjaTowarySprawdz), c.check);
    ComPtr<DobKFWEWlasnosci> goods;
    // The sending, deleting and prices columns are compared only when the object answers their
    // interface.
    if (properties->QueryInterface(IID_DobKFWEWlasnosci, goods.putVoid()) == S_OK) {
      EXPECT_EQ(operationLength(goods.get(), &DobKFWEWlasnosci::get_OperacjaTowaryPrzeslij), c.sending);
      EXPECT_EQ(operationLength(goods.get(), &DobKFWEWlasnosci::get_OperacjaTowaryUsun), c.deleting);
    }
    ComPtr<DobKFWlasnosci> prices;
    if (properties->QueryInterface(IID_DobKFWlasnosci, prices.putVoid()) == S_OK) {
      EXPECT_EQ(operationLength(prices.get(), &DobKFWlasnosci::get_OperacjaTowaryZmienCeny), c.prices);
    }
    ComPtr<DobDFWlasnosci> printer;
    // The DobDFWlasnosci rows expect 1 for kind 2 with count 1, and 0 for kind 2 with count 0 and
    // for kind 1. All three models were built with packages true.
    if (properties->QueryInterface(IID_DobDFWlasnosci, printer.putVoid()) == S_OK) {
      VARIANT_BOOL packages = -2;
      EXPECT_EQ(printer->get_CzyMoznaRejFiskDokZOpak(&packages), S_OK);
      EXPECT_EQ(packages, c.packages);
    }
  }
}

TEST_F(CardTest, TheRulesObjectAsksTheRuleObject) {
  // Built with packages false, the reverse of the previous test.
  TestModel model(2, 1, false);
  ComPtr<DobUFWizytowkaUF> card;
  ASSERT_EQ(dob::com::createObject<CThermalModelCard>(card.put(), model.record), S_OK);
  VARIANT_BOOL separate = 0;
  ComPtr<DobUFWizytowkaUF2> second;
  ASSERT_EQ(card->QueryInterface(IID_DobUFWizytowkaUF2, second.putVoid()), S_OK);
  second->get_OddzielnyZbiorPLUOpakowan(&separate);
  // With packages false, this getter answers -1.
  EXPECT_EQ(separate, -1) << "the one getter that answers true as -1";
  ComPtr<IUnknown> properties;
  ASSERT_EQ(card->get_Wlasnosci(&IID_DobUFWlasnosci, properties.put()), S_OK);
  ComPtr<DobUFWlasnosci> base;
  properties->QueryInterface(IID_DobUFWlasnosci, base.putVoid());
  ComPtr<DobWlasnosciOperacjaTowaryExport> rules;
  // With count 1, the check operation returns the TestRules answering 30.
  ASSERT_EQ(base->get_OperacjaTowarySprawdz(rules.put()), S_OK);
  VARIANT_BOOL flag = -2;
  rules->get_KodPluIs(&flag);
  // KodPluIs comes from the override returning true, answered as 1.
  EXPECT_EQ(flag, 1);
  rules->get_DzialIs(&flag);
  EXPECT_EQ(flag, 0);
  BSTR chars = nullptr;
  rules->get_NazwaProhibitedChars(&chars);
  EXPECT_EQ(text(chars), "|;");
}

TEST_F(CardTest, TheCardPageOfAModel) {
  // fill takes the about data and a model name and sets the page's texts.
  CThermalCardPP page;
  page.fill(
      *[] {
        // about is static because fill receives *Dane(). A local would be destroyed when the
        // lambda returns, before fill reads it.
        static thermal::CAboutThermal about;
        // Wczytaj runs before Dane.
        about.Wczytaj();
        return about.Dane();
      }(),
      "INNOVA PROFIT");
  EXPECT_EQ(page.modelName.text, "INNOVA PROFIT");
  EXPECT_EQ(page.modelProducer.text, "INNOVA");
  EXPECT_EQ(page.driverName.text, "directprinter");
  EXPECT_EQ(page.driverProducer.text, "Dobmar");
  EXPECT_EQ(page.driverVersion.text, "3.8.3");
  EXPECT_EQ(page.deviceGroupTitle.text, "Informacje o drukarce fiskalnej");
  // Filled as a tab of the sheet, the page hides its close control.
  EXPECT_FALSE(page.close.visible) << "a tab of the sheet";

  // Shown by itself: an unknown name shows empty texts, and "&Zamknij" closes it.
  std::vector<std::string> shown;
  // The scripted runner records the dialog title and two texts, then presses IDCANCEL.
  script([&](dob::ui::DialogModel& dialog) {
    auto& card = dynamic_cast<CThermalCardPP&>(dialog);
    // dynamic_cast to a reference throws std::bad_cast if the dialog shown is not a
    // CThermalCardPP.
    shown = {dialog.title(), card.modelName.text, card.driverName.text};
    dob::ui::DialogSession session(dialog);
    EXPECT_TRUE(session.press(IDCANCEL));
    return session.result();
  });
  dob::com::Bstr unknown = dob::com::Bstr::fromCp1250("Inna drukarka");
  // An unknown name still returns S_OK; the page then shows empty texts.
  EXPECT_EQ(card_->PokazDrvUF(unknown.get()), S_OK);
  // The title is compared as CP1250 bytes. The literal is split so each hex escape ends before the
  // next letter; a letter like a would otherwise be read as part of the escape.
  EXPECT_EQ(shown, (std::vector<std::string>{"W\xB3"
                                             "a\x9C"
                                             "ciwo\x9C"
                                             "ci",
                                             "", ""}));
  dob::com::Bstr known = dob::com::Bstr::fromCp1250("POSNET temo");
  EXPECT_EQ(card_->PokazDrvUF(known.get()), S_OK);
  // The same runner records again, overwriting shown.
  EXPECT_EQ(shown[1], "POSNET temo");
}

}  // namespace
}  // namespace thermaldlg_test
