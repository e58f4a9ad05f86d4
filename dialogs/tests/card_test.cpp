// The card object, its model cards, special-function lists and goods properties.
#include "dialogs/tests/fixture.h"

#include "dialogs/universal/modelcard.h"
#include "dialogs/universal/uniabout.h"
#include "platform/com/comptr.h"
#include "platform/com/tests/counted_unknown.h"

namespace dialogs_test {
namespace {

using namespace dob::dialogs;
using dob::com::ComPtr;

// The first model's goods rules. The operation tests read their limits from here: a KodPLU maximum
// of 9999999 becomes a length of 7, the barcode has length 7 with leading zeros, the name has
// length 20 and forbids '#'. The price-change and removal lists name only the fields they carry.
constexpr const char* kGoodsIdentPlu =
    "<Towar ident=\"KodPLU\"><KodPLU min=\"1\" max=\"9999999\"/><KodKreskowy długość=\"7\" zera=\"1\"/>"
    "<Nazwa długość=\"20\" zakazaneZnaki=\"#\"/><VAT/><Grupa/></Towar>"
    "<Opakowanie ident=\"KodPLU\"><KodPLU/></Opakowanie>"
    "<ZmianaCenTowarów><KodPLU/><Cena/></ZmianaCenTowarów><UsuwanieTowarów><KodPLU/></UsuwanieTowarów>";

// Each test gets descriptor files, five installed models and a fresh card object.
class CardTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    // Two models share one descriptor. The second differs in its special functions and in
    // identifying packaging by barcode.
    const std::string file = descriptor(
        "firma.xml",
        cashRegisters("Firma",
                      model("Pierwsza", "Wytw\xC3\xB3rca", "<UsuwanieSprzedaży/><UsuwanieWszystkichTowarów/>",
                            kGoodsIdentPlu) +
                          model("Druga", "Inny", "<PrzesyłanieTowarów/>",
                                "<Towar ident=\"KodPLU\"/><Opakowanie ident=\"KodKreskowy\"/>")));
    // Without rozdzielnośćKodówPLU, and a second file that sets it.
    const std::string split = descriptor(
        "split.xml", cp("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
                        "<Vazededovu xmlns=\"http://www.dobmar.pl/UF/Vazededovu.xsd\" wersja=\"1.0\">" +
                        driverXml("Kasa fiskalna", "Firma",
                                  "<Model><Nazwa>Trzecia</Nazwa><Producent>P</Producent>"
                                  "<Towary rozdzielnośćKodówPLU=\"true\"><Towar ident=\"KodPLU\"/></Towary></Model>") +
                        "</Vazededovu>\n"));
    // The order of install is the order of the walk, and the identifiers follow it from 1, so
    // Pierwsza is 2 and Druga is 3.
    install("Elzab|Dobmar", "");
    install("Pierwsza|Firma", file);
    install("Druga|Firma", file);
    install("Trzecia|Firma", split);
    // Points at a file that does not exist, so that one model has no readable descriptor.
    install("Zgubiona|Firma", (folder_ / "nie-ma.xml").string());
    ASSERT_EQ(dob::com::createObject<CUniAbout>(card_.put()), S_OK);
  }

  // Null when the name is not found or the card lacks the second interface; the failed lookup
  // reports the name it was given.
  ComPtr<DobUFWizytowkaUF2> modelCard(const std::string& uf) {
    ComPtr<DobUFWizytowkaUF> found;
    EXPECT_EQ(card_->Wczytaj(dob::com::Bstr::fromCp1250(uf).get(), found.put()), S_OK) << uf;
    ComPtr<DobUFWizytowkaUF2> second;
    if (found) found->QueryInterface(IID_DobUFWizytowkaUF2, second.putVoid());
    return second;
  }

  ComPtr<DobUFWizytowkaDrv> card_;
};

TEST_F(CardTest, DriverTextsComeFromTheConfigurationLibrary) {
  // A table of getter member pointers, so that each text is checked through the same call.
  struct Row {
    HRESULT (DobUFWizytowkaDrv::*getter)(BSTR*);
    const char* expected;
  };
  const Row rows[] = {
      {&DobUFWizytowkaDrv::get_DriverCLSID, "{FED75243-388C-11D9-AAE0-000C2963BED9}"},
      {&DobUFWizytowkaDrv::get_DialogCLSID, "{FED75242-388C-11D9-AAE0-000C2963BED9}"},
      {&DobUFWizytowkaDrv::get_AboutCLSID, "{FED75241-388C-11d9-AAE0-000C2963BED9}"},
      {&DobUFWizytowkaDrv::get_Nazwa, "registerserver"},
      {&DobUFWizytowkaDrv::get_Wersja, "3.0.2"},
      {&DobUFWizytowkaDrv::get_Producent, "Dobmar"},
      {&DobUFWizytowkaDrv::get_NazwaDVC, "registerserver"},
      {&DobUFWizytowkaDrv::get_NazwaPlikuPomocy, "registerserver"},
  };
  for (const Row& row : rows) {
    BSTR value = nullptr;
    ASSERT_EQ(((*card_).*row.getter)(&value), S_OK);
    EXPECT_EQ(text(value), row.expected);
  }
  EXPECT_EQ(card_->Pokaz(), S_OK);
}

TEST_F(CardTest, TheListIsWalkedAndSearchedWithOneCurrentPosition) {
  std::int32_t count = 0;
  ASSERT_EQ(card_->get_IloscUF(&count), S_OK);
  EXPECT_EQ(count, 5);
  std::vector<std::string> names;
  VARIANT_BOOL last = 0;
  // The walk stops when CzyOstatni reports nonzero, which happens only past the last card. Calling
  // Wczytaj with the current card's name moves the position to where it already is, so Nastepny
  // still goes on from there.
  for (card_->Pierwszy(); card_->get_CzyOstatni(&last) == S_OK && last == 0; card_->Nastepny()) {
    ComPtr<DobUFWizytowkaUF> model;
    ASSERT_EQ(card_->get_WizytowkaUF(model.put()), S_OK);
    BSTR uf = nullptr;
    model->get_NazwaUF(&uf);
    names.push_back(text(uf));
    // The text a card gives is the text Wczytaj takes.
    ComPtr<DobUFWizytowkaUF> again;
    EXPECT_EQ(card_->Wczytaj(dob::com::Bstr::fromCp1250(names.back()).get(), again.put()), S_OK);
  }
  EXPECT_EQ(last, 1);
  EXPECT_EQ(names, (std::vector<std::string>{"Elzab|Dobmar", "Pierwsza|Firma", "Druga|Firma", "Trzecia|Firma",
                                             "Zgubiona|Firma"}));

  // Found third: the position stays there.
  ComPtr<DobUFWizytowkaUF> third;
  // A successful lookup moves the shared position to the card it found, so the position is no
  // longer past the end and the current card is that one.
  ASSERT_EQ(card_->Wczytaj(dob::com::Bstr::fromCp1250("Druga|Firma").get(), third.put()), S_OK);
  ASSERT_EQ(card_->get_CzyOstatni(&last), S_OK);
  EXPECT_EQ(last, 0);
  ComPtr<DobUFWizytowkaUF> current;
  ASSERT_EQ(card_->get_WizytowkaUF(current.put()), S_OK);
  std::int32_t id = 0;
  current->get_IdUF(&id);
  EXPECT_EQ(id, 3);

  // Not found: E_INVALIDARG, no card, the position past the end.
  DobUFWizytowkaUF* missing = reinterpret_cast<DobUFWizytowkaUF*>(0x1);
  // Matching is case sensitive: "druga|Firma" is not found, and the position moves past the end.
  EXPECT_EQ(card_->Wczytaj(dob::com::Bstr::fromCp1250("druga|Firma").get(), &missing), E_INVALIDARG);
  EXPECT_EQ(missing, nullptr);
  card_->get_CzyOstatni(&last);
  EXPECT_EQ(last, 1);
  missing = reinterpret_cast<DobUFWizytowkaUF*>(0x1);
  EXPECT_EQ(card_->get_WizytowkaUF(&missing), E_INVALIDARG);
  EXPECT_EQ(missing, nullptr);
  card_->Nastepny();  // stays past the end
  card_->get_CzyOstatni(&last);
  EXPECT_EQ(last, 1);
}

TEST_F(CardTest, AModelCardTellsItsIdentityAndCapabilities) {
  ComPtr<DobUFWizytowkaUF2> first = modelCard("Pierwsza|Firma");
  ASSERT_TRUE(first);
  std::int32_t id = 0;
  TYPUF kind = 0;
  BSTR producer = nullptr;
  EXPECT_EQ(first->get_IdUF(&id), S_OK);
  // Identifiers follow the install order, and Pierwsza was installed second.
  EXPECT_EQ(id, 2);
  EXPECT_EQ(first->get_Typ(&kind), S_OK);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(first->get_Producent(&producer), S_OK);
  EXPECT_EQ(text(producer), "Wytw\xF3rca");
  for (auto getter : {&DobUFWizytowkaUF::get_Dystrybutor, &DobUFWizytowkaUF::get_Marka, &DobUFWizytowkaUF::get_Model,
                      &DobUFWizytowkaUF::get_Wersja}) {
    // The marker is overwritten with null when the descriptor has no value for the field.
    BSTR unset = reinterpret_cast<BSTR>(0x1);
    EXPECT_EQ(((*first).*getter)(&unset), S_OK);
    EXPECT_EQ(unset, nullptr);  // never left as the caller's garbage
  }

  ComPtr<DobUFFunSpecInfo> functions;
  ASSERT_EQ(first->get_FunSpecInfo(functions.put()), S_OK);
  std::vector<std::pair<std::int32_t, std::string>> pairs;
  VARIANT_BOOL last = 0;
  // The list holds one entry for each special function named in the model's operations, in numeric
  // order: UsuwanieSprzedaży and UsuwanieWszystkichTowarów give 36 and 37.
  for (functions->Pierwszy(); functions->get_CzyOstatni(&last) == S_OK && last == 0; functions->Nastepny()) {
    std::int32_t number = 0;
    BSTR name = nullptr;
    functions->get_Id(&number);
    functions->get_Nazwa(&name);
    pairs.emplace_back(number, text(name));
  }
  EXPECT_EQ(pairs, (std::vector<std::pair<std::int32_t, std::string>>{{36, "Usu\xf1 sprzeda\xbf"},
                                                                         {37, "Usu\xf1 wszystkie towary"}}));
  // Past the end, both getters fail with E_INVALIDARG and still clear their outputs to 0 and null.
  std::int32_t past = 99;
  BSTR pastName = reinterpret_cast<BSTR>(0x1);
  EXPECT_EQ(functions->get_Id(&past), E_INVALIDARG);
  EXPECT_EQ(functions->get_Nazwa(&pastName), E_INVALIDARG);
  EXPECT_EQ(past, 0);
  EXPECT_EQ(pastName, nullptr);

  std::int32_t operations = 0;
  first->get_Operacje(&operations);
  // Masked to the special-function bits, the operations keep bits 20 and 21 (0x300000), which are
  // the bits of functions 36 and 37.
  EXPECT_EQ(static_cast<DWORD>(operations) & 0x7F00000u, 0x300000u);
}

TEST_F(CardTest, GoodsIdentificationAndSeparatePackagingCodes) {
  struct Case {
    const char* uf;
    std::int32_t identification;
    VARIANT_BOOL separate;
  };
  // Druga differs from Pierwsza only in identifying packaging by barcode, and its identification
  // differs accordingly. Only Trzecia's descriptor sets rozdzielnośćKodówPLU, so only it reports
  // VARIANT_TRUE (-1).
  const Case cases[] = {{"Pierwsza|Firma", 1, 0}, {"Druga|Firma", 0x201, 0}, {"Trzecia|Firma", 1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uf);
    ComPtr<DobUFWizytowkaUF2> model = modelCard(c.uf);
    ASSERT_TRUE(model);
    std::int32_t identification = 0;
    // Starts at 5, a value neither answer can be, so the getter must write it.
    VARIANT_BOOL separate = 5;
    EXPECT_EQ(model->get_IdentyfikatorTowaru(&identification), S_OK);
    EXPECT_EQ(model->get_OddzielnyZbiorPLUOpakowan(&separate), S_OK);
    EXPECT_EQ(identification, c.identification);
    EXPECT_EQ(separate, c.separate);
  }
}

// A missing descriptor still yields a card: the producer is empty, there are no operations,
// function info is not implemented, and the goods-export rules answer S_FALSE with a null object.
TEST_F(CardTest, AModelWhoseDescriptorCannotBeReadStillHasACard) {
  ComPtr<DobUFWizytowkaUF2> lost = modelCard("Zgubiona|Firma");
  ASSERT_TRUE(lost);
  BSTR producer = nullptr;
  EXPECT_EQ(lost->get_Producent(&producer), S_OK);
  EXPECT_EQ(text(producer), "");
  std::int32_t operations = -1;
  EXPECT_EQ(lost->get_Operacje(&operations), S_OK);
  EXPECT_EQ(operations, 0);
  DobUFFunSpecInfo* functions = reinterpret_cast<DobUFFunSpecInfo*>(0x1);
  EXPECT_EQ(lost->get_FunSpecInfo(&functions), E_NOTIMPL);
  EXPECT_EQ(functions, nullptr);
  ComPtr<IUnknown> properties;
  ASSERT_EQ(lost->get_Wlasnosci(&IID_DobKFWlasnosci, properties.put()), S_OK);
  ComPtr<DobKFWlasnosci> rules;
  ASSERT_EQ(properties->QueryInterface(IID_DobKFWlasnosci, rules.putVoid()), S_OK);
  DobWlasnosciOperacjaTowaryExport* exported = reinterpret_cast<DobWlasnosciOperacjaTowaryExport*>(0x1);
  EXPECT_EQ(rules->get_OperacjaTowaryPrzeslij(&exported), S_FALSE);
  EXPECT_EQ(exported, nullptr);
}

TEST_F(CardTest, PropertiesAnswerTheirInterfaceAndItsBases) {
  ComPtr<DobUFWizytowkaUF2> first = modelCard("Pierwsza|Firma");
  ASSERT_TRUE(first);
  struct Row {
    IID asked;
    std::vector<IID> answered;
  };
  // Each row pairs an asked interface with every interface its object must also answer; the KF, WE
  // and DF objects each answer UFWlasnosci too.
  const Row rows[] = {
      {IID_DobUFWlasnosci, {IID_DobUFWlasnosci}},
      {IID_DobKFWEWlasnosci, {IID_DobKFWEWlasnosci, IID_DobUFWlasnosci}},
      {IID_DobKFWlasnosci, {IID_DobKFWlasnosci, IID_DobKFWEWlasnosci, IID_DobUFWlasnosci}},
      {IID_DobWEWlasnosci, {IID_DobWEWlasnosci, IID_DobKFWEWlasnosci, IID_DobUFWlasnosci}},
      {IID_DobDFWlasnosci, {IID_DobDFWlasnosci, IID_DobUFWlasnosci}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(dob::com::guidToString(row.asked));
    ComPtr<IUnknown> object;
    ASSERT_EQ(first->get_Wlasnosci(&row.asked, object.put()), S_OK);
    for (const IID& iid : row.answered) {
      ComPtr<IUnknown> view;
      EXPECT_EQ(object->QueryInterface(iid, view.putVoid()), S_OK);
    }
    ComPtr<IUnknown> other;
    // An interface outside the chain is refused, here one of the card's own.
    EXPECT_EQ(object->QueryInterface(IID_DobUFFunSpecInfo, other.putVoid()), E_NOINTERFACE);
  }
  IUnknown* none = reinterpret_cast<IUnknown*>(0x1);
  // Asking for an interface that is not a properties interface fails and clears the output.
  EXPECT_EQ(first->get_Wlasnosci(&IID_DobUFFunSpecInfo, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);

  ComPtr<IUnknown> printer;
  ASSERT_EQ(first->get_Wlasnosci(&IID_DobDFWlasnosci, printer.put()), S_OK);
  ComPtr<DobDFWlasnosci> df;
  printer->QueryInterface(IID_DobDFWlasnosci, df.putVoid());
  VARIANT_BOOL packaging = 0;
  EXPECT_EQ(df->get_CzyMoznaRejFiskDokZOpak(&packaging), S_OK);
  EXPECT_EQ(packaging, 1);
}

TEST_F(CardTest, TheRulesOfEachGoodsOperation) {
  ComPtr<DobUFWizytowkaUF2> first = modelCard("Pierwsza|Firma");
  ASSERT_TRUE(first);
  ComPtr<IUnknown> object;
  ASSERT_EQ(first->get_Wlasnosci(&IID_DobKFWlasnosci, object.put()), S_OK);
  ComPtr<DobKFWlasnosci> properties;
  object->QueryInterface(IID_DobKFWlasnosci, properties.putVoid());

  ComPtr<DobWlasnosciOperacjaTowaryExport> send;
  ASSERT_EQ(properties->get_OperacjaTowaryPrzeslij(send.put()), S_OK);
  // The helpers start from 7 and -7 so that a getter which returns S_OK without writing is caught.
  const auto flag = [](DobWlasnosciOperacjaTowaryExport* rules, HRESULT (DobWlasnosciOperacjaTowaryExport::*getter)(VARIANT_BOOL*)) {
    VARIANT_BOOL value = 7;
    EXPECT_EQ((rules->*getter)(&value), S_OK);
    return value;
  };
  const auto number = [](DobWlasnosciOperacjaTowaryExport* rules, HRESULT (DobWlasnosciOperacjaTowaryExport::*getter)(std::int32_t*)) {
    std::int32_t value = -7;
    EXPECT_EQ((rules->*getter)(&value), S_OK);
    return value;
  };
  using E = DobWlasnosciOperacjaTowaryExport;
  EXPECT_EQ(flag(send.get(), &E::get_OpakIs), 1);  // packaging has its own identification (KodPLU)
  EXPECT_EQ(flag(send.get(), &E::get_KodPluIs), 1);
  EXPECT_EQ(flag(send.get(), &E::get_KodPluValid), 1);
  EXPECT_EQ(number(send.get(), &E::get_KodPluMaxLen), 7);  // 9999999
  EXPECT_EQ(flag(send.get(), &E::get_KodPluZeroBefore), 0);
  EXPECT_EQ(flag(send.get(), &E::get_KodPaskIs), 1);
  EXPECT_EQ(flag(send.get(), &E::get_KodPaskValid), 1);
  EXPECT_EQ(number(send.get(), &E::get_KodPaskMaxLen), 7);
  EXPECT_EQ(flag(send.get(), &E::get_KodPaskZeroBefore), 1);
  // The packaging rules name no separate packaging code, so the packaging-code flags are off.
  EXPECT_EQ(flag(send.get(), &E::get_KodOpakIs), 0);
  EXPECT_EQ(flag(send.get(), &E::get_KodOpakValid), 0);
  EXPECT_EQ(number(send.get(), &E::get_KodOpakMaxLen), 20);
  EXPECT_EQ(flag(send.get(), &E::get_NazwaIs), 1);
  EXPECT_EQ(flag(send.get(), &E::get_NazwaValid), 1);
  EXPECT_EQ(number(send.get(), &E::get_NazwaMaxLen), 20);
  EXPECT_EQ(flag(send.get(), &E::get_VatIs), 1);
  EXPECT_EQ(flag(send.get(), &E::get_DzialValid), 1);
  BSTR prohibited = nullptr;
  BSTR allowed = reinterpret_cast<BSTR>(0x1);
  EXPECT_EQ(send->get_NazwaProhibitedChars(&prohibited), S_OK);
  EXPECT_EQ(text(prohibited), "#");
  EXPECT_EQ(send->get_NazwaAllowedCharsIn(&allowed), S_OK);
  // The descriptor has no allowed-character list, so null comes back in place of the marker.
  EXPECT_EQ(allowed, nullptr);

  ComPtr<DobWlasnosciOperacjaTowaryExport> prices;
  // ZmianaCenTowarów lists only KodPLU and Cena, so the name is not part of a price change.
  ASSERT_EQ(properties->get_OperacjaTowaryZmienCeny(prices.put()), S_OK);
  EXPECT_EQ(flag(prices.get(), &E::get_KodPluIs), 1);
  EXPECT_EQ(flag(prices.get(), &E::get_NazwaIs), 0);
  ComPtr<DobWlasnosciOperacjaTowaryExport> remove;
  // UsuwanieTowarów lists only KodPLU, so removal carries no VAT.
  ASSERT_EQ(properties->get_OperacjaTowaryUsun(remove.put()), S_OK);
  EXPECT_EQ(flag(remove.get(), &E::get_KodPluIs), 1);
  EXPECT_EQ(flag(remove.get(), &E::get_VatIs), 0);
  // The sending rules stay as they were.
  EXPECT_EQ(flag(send.get(), &E::get_NazwaIs), 1);
}

TEST_F(CardTest, SpecialFunctionsFollowTheirBitsInOrder) {
  // Bits 20 to 26 map in order to 36, 37, 38, 39, 40, 59 and 60.
  const DWORD all = 0x7F00000;
  std::vector<LONG> ids;
  for (const SpecialFunction& function : specialFunctions(all)) ids.push_back(function.id);
  EXPECT_EQ(ids, (std::vector<LONG>{36, 37, 38, 39, 40, 59, 60}));
  ids.clear();
  // 0x7C00000 keeps bits 22 to 26, which give 38 to 60; bit 0 maps to no function.
  for (const SpecialFunction& function : specialFunctions(0x7C00000 | 0x1)) ids.push_back(function.id);
  EXPECT_EQ(ids, (std::vector<LONG>{38, 39, 40, 59, 60}));  // a fiscal printer's five
  // Every bit of 0x1FFFF lies below bit 20, so no function comes back.
  EXPECT_TRUE(specialFunctions(0x1FFFF).empty());
}

TEST_F(CardTest, AModelCardOutlivesTheCardObject) {
  ComPtr<DobUFWizytowkaUF2> first = modelCard("Pierwsza|Firma");
  ASSERT_TRUE(first);
  // Dropping the card object must not invalidate a model card already handed out.
  card_ = nullptr;
  BSTR uf = nullptr;
  EXPECT_EQ(first->get_NazwaUF(&uf), S_OK);
  EXPECT_EQ(text(uf), "Pierwsza|Firma");
  ComPtr<DobUFFunSpecInfo> functions;
  EXPECT_EQ(first->get_FunSpecInfo(functions.put()), S_OK);
  // After the model card goes too, the function list still answers on its own.
  first = nullptr;
  BSTR name = nullptr;
  functions->Pierwszy();
  EXPECT_EQ(functions->get_Nazwa(&name), S_OK);  // the list keeps its own pairs
  EXPECT_EQ(text(name), "Usu\xf1 sprzeda\xbf");
}

TEST_F(CardTest, TheCardObjectCanBeAggregated) {
  CountedUnknown outer;
  IUnknown* inner = nullptr;
  // Created inside an outer object, the inner object delegates its interfaces' reference counts to
  // the outer one.
  ASSERT_EQ(dob::com::createInstance<CUniAbout>(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  ComPtr<DobUFWizytowkaDrv> card;
  ASSERT_EQ(inner->QueryInterface(IID_DobUFWizytowkaDrv, card.putVoid()), S_OK);
  std::int32_t count = 0;
  // The aggregated object sees the same five installed models.
  card->get_IloscUF(&count);
  EXPECT_EQ(count, 5);
  card.detach();  // the reference went to the outer object
  // Each reference gained through delegation is given back through the outer object, and the inner
  // object's own reference is released last, so the outer count must end at 1.
  outer.Release();
  inner->Release();
  EXPECT_EQ(outer.refs, 1u);
}

}  // namespace
}  // namespace dialogs_test
