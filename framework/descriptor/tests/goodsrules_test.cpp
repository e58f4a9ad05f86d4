// Goods rules read from a model's `Towary`: field words, limits, completion of packaging and operation lists.
#include "framework/descriptor/tests/fixture.h"

#include "framework/descriptor/ziverarero.h"
#include "platform/com/comerror.h"

#include <memory>

namespace descriptor_test {
namespace {

// Each call to descriptorWith overwrites rules.xml and replaces descriptor_, so the reference it
// returns stays valid only until the next call. The loop in DefaultsOfMissingAttributes depends on
// this, taking a fresh object for each case.
class GoodsRules : public DescriptorTest {
protected:
    // The descriptor object of model "X" of a descriptor file holding the body.
    CZiverareroXml& descriptorWith(const std::string& body, LONG deviceKind = kDeviceKindCashRegister,
                                   const std::string& typ = "Kasa fiskalna") {
        entry_.deviceKind = deviceKind;
        entry_.modelName = "X";
        entry_.driverProducer = "Dobmar";
        // The body goes into model "X" of a "Dobmar" driver. That matches the modelName and
        // driverProducer set just above, so the object finds its own model in the file.
        entry_.source = write("rules.xml", cashRegisterModel(body, typ));
        descriptor_ = std::make_unique<CZiverareroXml>(entry_);
        return *descriptor_;
    }

    InstalledModel entry_;
    std::unique_ptr<CZiverareroXml> descriptor_;
};

// These are short aliases for the field bits, so the expected words below read as ORs of field
// names.
constexpr DWORD kPLU = kFieldKodPLU;
constexpr DWORD kName = kFieldNazwa;
constexpr DWORD kPrice = kFieldCena;

// When a model has no Opakowanie element, the packaging rules are completed from the goods rules.
// Each list is copied without KodOpakowania, and every limit is copied as well.
TEST_F(GoodsRules, ModelWithoutPackagingTakesTheGoodsRules) {
    CZiverareroXml& descriptor = descriptorWith(
        "<Towary><Towar ident=\"KodPLU\"><KodPLU min=\"1\" max=\"9999\" tylkoIdent=\"true\"/>"
        "<KodKreskowy długość=\"13\" zera=\"0\" numeryczny=\"1\"/><KodOpakowania/>"
        "<Nazwa długość=\"20\" zakazaneZnaki=\"#$\" dozwoloneZnaki=\"abc\"/><Cena zerowa=\"0\" max=\"9999.99\"/>"
        "<VAT/></Towar><ZmianaCenTowarów><KodPLU/><Cena/><Opis/></ZmianaCenTowarów></Towary>");
    ASSERT_TRUE(descriptor.WczytajReguly()) << lastErrorText();
    const CRegulyTowaru& goods = descriptor.RegulyTowaru();
    const CRegulyTowaru& packaging = descriptor.RegulyOpakowania();
    const DWORD sending = kPLU | kFieldKodKreskowy | kFieldKodOpakowania | kName | kPrice | kFieldVAT;
    EXPECT_EQ(goods.PolaPrzesylania(), sending);
    // ZmianaCenTowarów lists KodPLU, Cena and Opis. PolaUsuwania equals the sending word because
    // there is no UsuwanieTowarów element.
    EXPECT_EQ(goods.PolaZmianyCen(), kPLU | kPrice);  // Opis is not a sending field
    EXPECT_EQ(goods.PolaUsuwania(), sending);
    EXPECT_EQ(goods.BiezacePola(), sending);
    EXPECT_EQ(packaging.PolaPrzesylania(), sending & ~kFieldKodOpakowania);
    EXPECT_EQ(packaging.PolaZmianyCen(), kPLU | kPrice);
    EXPECT_EQ(packaging.PolaUsuwania(), sending & ~kFieldKodOpakowania);
    EXPECT_EQ(packaging.BiezacePola(), 0u);  // its own list, taken before the completion

    // The packaging record must equal the goods record except for the three lists and
    // identOpakowan. This proves that every limit was copied unchanged.
    CRegulyTowaruRecord expected = goods.Rekord();
    expected.polaPrzesylania = packaging.PolaPrzesylania();
    expected.polaZmianyCen = packaging.PolaZmianyCen();
    expected.polaUsuwania = packaging.PolaUsuwania();
    expected.identOpakowan = false;
    EXPECT_EQ(packaging.Rekord(), expected);
    EXPECT_FALSE(goods.IdentOpakowan());

    // The attributes show that both "true" and "1" read as true, and "0" reads as false.
    EXPECT_TRUE(goods.CzyZakresKodPLU());
    EXPECT_EQ(goods.KodPLUMin(), 1);
    EXPECT_EQ(goods.KodPLUMax(), 9999);
    EXPECT_TRUE(goods.KodPLUTylkoIdent());
    EXPECT_EQ(goods.DlugoscKodKreskowy(), 13);
    EXPECT_FALSE(goods.KodKreskowyZera());
    EXPECT_TRUE(goods.KodKreskowyNumeryczny());
    EXPECT_EQ(goods.DlugoscNazwy(), 20);
    EXPECT_STREQ(goods.ZakazaneZnaki(), "#$");
    EXPECT_STREQ(goods.DozwoloneZnaki(), "abc");
    EXPECT_FALSE(goods.CenaZerowa());
    CY maximum{};
    goods.CenaMax(maximum);
    // CY holds the amount times 10000, so max="9999.99" becomes 9999.99 × 10000 = 99999900.
    EXPECT_EQ(maximum.int64, 99999900);
}

// The Opakowanie element has its own KodPLU, Nazwa and Cena, so only attributes missing from its
// elements come from the goods rules.
TEST_F(GoodsRules, PackagingWithItsOwnFieldsTakesOnlyTheMissingLimits) {
    CZiverareroXml& descriptor = descriptorWith(
        "<Towary><Towar ident=\"KodPLU\"><KodPLU min=\"1\" max=\"99\"/><Nazwa długość=\"20\" zakazaneZnaki=\"#\"/>"
        "<Cena max=\"50\"/></Towar>"
        "<Opakowanie ident=\"KodKreskowy\"><KodPLU min=\"500\"/><KodOpakowania/><Nazwa/><Cena zerowa=\"0\" max=\"5\"/>"
        "</Opakowanie><UsuwanieTowarów><KodPLU/></UsuwanieTowarów></Towary>");
    ASSERT_TRUE(descriptor.WczytajReguly());
    const CRegulyTowaru& goods = descriptor.RegulyTowaru();
    const CRegulyTowaru& packaging = descriptor.RegulyOpakowania();
    EXPECT_TRUE(goods.IdentOpakowan());
    EXPECT_EQ(goods.PolaUsuwania(), kPLU);
    // BiezacePola is the packaging's own list, with KodOpakowania included. PolaPrzesylania is the
    // same list without it.
    EXPECT_EQ(packaging.BiezacePola(), kPLU | kFieldKodOpakowania | kName | kPrice);
    EXPECT_EQ(packaging.PolaPrzesylania(), kPLU | kName | kPrice);
    EXPECT_EQ(packaging.PolaZmianyCen(), kPLU | kName | kPrice);  // goods price change = goods sending
    EXPECT_EQ(packaging.PolaUsuwania(), kPLU);
    // The packaging Nazwa has no długość and no zakazaneZnaki, so both come from the goods rules:
    // 20 and "#".
    EXPECT_EQ(packaging.DlugoscNazwy(), 20);
    EXPECT_STREQ(packaging.ZakazaneZnaki(), "#");
    EXPECT_EQ(packaging.KodPLUMin(), 500);  // its own
    // The packaging KodPLU has its own min="500" and no max. The goods max of 99 is not taken, so
    // max stays 0.
    EXPECT_EQ(packaging.KodPLUMax(), 0);
    EXPECT_FALSE(packaging.CenaZerowa());
    CY maximum{};
    packaging.CenaMax(maximum);
    // These values come from the packaging's own Cena. zerowa="0" makes CenaZerowa false, and
    // max="5" gives 5 × 10000 = 50000. The goods max="50" would have given 500000.
    EXPECT_EQ(maximum.int64, 50000);
}

// Each case lists what a Towar body yields for attributes it leaves out. These are the defaults:
// leading zeros allowed, zero price allowed, price ceiling 0, and a PLU range only when a max is
// given.
TEST_F(GoodsRules, DefaultsOfMissingAttributes) {
    struct Case {
        std::string name;
        std::string towar;
        bool leadingZero;
        bool zeroPrice;
        std::int64_t maxPrice;
        bool pluRange;
        const char* forbidden;
    };
    const std::vector<Case> cases = {
        {"nothing", "<Nazwa/>", true, true, 0, false, nullptr},
        {"bare_elements", "<KodPLU/><KodKreskowy/><Nazwa zakazaneZnaki=\"\"/><Cena/>", true, true, 0, false, nullptr},
        {"no_leading_zero", "<KodKreskowy zera=\"0\"/>", false, true, 0, false, nullptr},
        {"price_ceiling", "<Cena max=\"9999.99\"/>", true, true, 99999900, false, nullptr},
        {"plu_range", "<KodPLU min=\"1\" max=\"9999\"/>", true, true, 0, true, nullptr},
        {"plu_maximum_only", "<KodPLU max=\"5\"/>", true, true, 0, true, nullptr},
        {"forbidden", "<Nazwa zakazaneZnaki=\"ąę\"/>", true, true, 0, false, "ąę"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wrapping the case in Towar with ident="KodPLU" keeps the goods identified by PLU, so
        // only the listed elements vary between cases.
        CZiverareroXml& descriptor = descriptorWith("<Towary><Towar ident=\"KodPLU\">" + c.towar + "</Towar></Towary>");
        ASSERT_TRUE(descriptor.WczytajReguly());
        const CRegulyTowaru& goods = descriptor.RegulyTowaru();
        EXPECT_EQ(goods.KodKreskowyZera(), c.leadingZero);
        EXPECT_EQ(goods.CenaZerowa(), c.zeroPrice);
        CY maximum{};
        goods.CenaMax(maximum);
        EXPECT_EQ(maximum.int64, c.maxPrice);
        // The "plu_maximum_only" case shows that max alone turns on the range. The "bare_elements"
        // case shows that min alone does not.
        EXPECT_EQ(goods.CzyZakresKodPLU(), c.pluRange);
        if (c.forbidden) {
            // The expected text is converted to code page 1250 because the rules hold descriptor
            // text in that code page.
            EXPECT_STREQ(goods.ZakazaneZnaki(), cp(c.forbidden).c_str());
        } else {
            // An empty zakazaneZnaki attribute answers nullptr, just as a missing one does.
            EXPECT_EQ(goods.ZakazaneZnaki(), nullptr);
        }
        EXPECT_EQ(goods.DozwoloneZnaki(), nullptr);
    }
}

// In the cases below, 0x104 and 0x20 select the price-change word, 0x102 and 0x40 select the
// deletion word, and 0x110 and 0x101 fall back to the sending word.
TEST_F(GoodsRules, OperationSelectsTheFieldWord) {
    CZiverareroXml& descriptor = descriptorWith(
        "<Towary><Towar ident=\"KodPLU\"><KodPLU/><Nazwa/><Cena/><VAT/><Grupa/></Towar>"
        "<ZmianaCenTowarów><KodPLU/><Cena/></ZmianaCenTowarów><UsuwanieTowarów><KodPLU/></UsuwanieTowarów>"
        "</Towary>");
    // The rules are copied by value here, so UstawOperacje changes only this copy. The check
    // against the descriptor further down relies on that.
    CRegulyTowaru rules = descriptor.RegulyTowaru();
    const DWORD sending = kPLU | kName | kPrice | kFieldVAT | kFieldGrupa;
    const std::pair<LONG, DWORD> cases[] = {{0x104, kPLU | kPrice}, {0x20, kPLU | kPrice}, {0x102, kPLU},
                                            {0x40, kPLU},           {0x110, sending},      {0x101, sending}};
    for (const auto& [operation, fields] : cases) EXPECT_EQ(rules.PolaOperacji(operation), fields) << operation;

    // UstawOperacje returns the chosen word and also makes it the current fields, which the Czy...
    // queries then report.
    EXPECT_EQ(rules.UstawOperacje(0x104), kPLU | kPrice);
    EXPECT_TRUE(rules.CzyKodPLU());
    EXPECT_FALSE(rules.CzyNazwa());
    EXPECT_FALSE(rules.CzyVAT());
    EXPECT_FALSE(rules.CzyGrupa2());
    rules.UstawOperacje(0x101);
    EXPECT_TRUE(rules.CzyNazwa());
    EXPECT_TRUE(rules.CzyVAT2());
    EXPECT_TRUE(rules.CzyGrupa());
    EXPECT_FALSE(rules.CzyKodKreskowy());
    EXPECT_FALSE(rules.CzyKodOpakowania());
    // The copy is independent of the descriptor object.
    EXPECT_EQ(descriptor.RegulyTowaru().BiezacePola(), sending);
    EXPECT_EQ(rules.Stala6(), 6);
    EXPECT_EQ(rules.Stala20(), 20);
    EXPECT_FALSE(rules.FalszKodPLU());
    EXPECT_FALSE(rules.FalszKodOpakowania());
    EXPECT_FALSE(rules.FalszKodOpakowania2());
}

// For a fiscal printer the goods fields come from Dokument/Pozycja, not from Towary. That is why
// the min="3" on KodPLU is never read and KodPLUMin stays 0.
TEST_F(GoodsRules, FiscalPrinterTakesTheItemFieldsOfItsDocument) {
    CZiverareroXml& descriptor = descriptorWith(
        "<Towary><Towar ident=\"KodPLU\"><KodPLU min=\"3\"/><Cena/></Towar></Towary>"
        "<Dokument><Nagłówek/><Pozycja><Typ/><Nazwa/><VAT/><Ilość/></Pozycja></Dokument>",
        kDeviceKindFiscalPrinter, "Drukarka fiskalna");
    ASSERT_TRUE(descriptor.WczytajReguly());
    // The goods and packaging rules both report the same sending word taken from the item fields.
    EXPECT_EQ(descriptor.RegulyTowaru().PolaPrzesylania(), 0x91u);
    EXPECT_EQ(descriptor.RegulyTowaru().KodPLUMin(), 0);
    // KodKreskowyZera keeps its default of true because no Towary attribute was read.
    EXPECT_TRUE(descriptor.RegulyTowaru().KodKreskowyZera());
    EXPECT_EQ(descriptor.RegulyOpakowania().PolaPrzesylania(), 0x91u);
    EXPECT_EQ(descriptor.IdentyfikacjaTowaru(), 0x0404u);
    EXPECT_TRUE(descriptor.RegulyTowaru().IdentOpakowan());
}

// polaDlaIdentyfikacji drops any tylkoIdent field other than the one used to identify the goods.
// Under name identification, both PLU and barcode are dropped.
TEST_F(GoodsRules, OnlyAsIdentifierFieldsLeaveOtherIdentifications) {
    CZiverareroXml& descriptor = descriptorWith(
        "<Towary><Towar ident=\"KodPLU\"><KodPLU tylkoIdent=\"1\"/><KodKreskowy tylkoIdent=\"1\"/><Nazwa/></Towar>"
        "</Towary>");
    const CRegulyTowaru& rules = descriptor.RegulyTowaru();
    const DWORD fields = rules.PolaPrzesylania();
    EXPECT_EQ(polaDlaIdentyfikacji(rules, fields, kIdentKodPLU), kPLU | kName);
    EXPECT_EQ(polaDlaIdentyfikacji(rules, fields, kIdentKodKreskowy), kFieldKodKreskowy | kName);
    EXPECT_EQ(polaDlaIdentyfikacji(rules, fields, kIdentNazwa), kName);
}

// Every reader must check that it was given a Model element. Given anything else, it answers 0 and
// leaves all its outputs as they were.
TEST_F(GoodsRules, ReadersRefuseANodeThatIsNoModel) {
    const dob::xml::Node model = modelOf(cashRegisterModel("<Towary><Towar ident=\"KodPLU\"><KodPLU/></Towar></Towary>"));
    // The model's parent is Modele and its parent is Sterownik, so this node is a driver and not a
    // model.
    const dob::xml::Node driver = model.parent().parent();
    DWORD fields = 5;
    LONG number = 5;
    bool flag = true;
    std::string text = "t";
    CUfCurrency price(int64_t{3});
    CRegulyTowaruRecord record;
    record.polaPrzesylania = 9;
    EXPECT_EQ(ModelPolaTowaru(driver, "Towar", fields), 0);
    EXPECT_EQ(ModelRegulyKodPLU(driver, "Towar", number, number, flag), 0);
    EXPECT_EQ(ModelRegulyKodKreskowy(driver, "Towar", number, flag, flag, flag), 0);
    EXPECT_EQ(ModelRegulyNazwa(driver, "Towar", number, text, text), 0);
    EXPECT_EQ(ModelRegulyCena(driver, "Towar", flag, price), 0);
    EXPECT_EQ(ModelRegulyPozycji(driver, record), 0);
    // These outputs still hold their starting values, which proves the refusing readers wrote
    // nothing.
    EXPECT_EQ(fields, 5u);
    EXPECT_EQ(number, 5);
    EXPECT_TRUE(flag);
    EXPECT_EQ(text, "t");
    EXPECT_EQ(record.polaPrzesylania, 9u);
    EXPECT_EQ(ModelPolaTowaru(model, "Towar", fields), 1);
    EXPECT_EQ(fields, kPLU);
}

// None of these kind names is a plain element name, so none may change the query. Each reader
// still finds the model (answers 1) but selects no element.
TEST_F(GoodsRules, KindNamesThatAreNoElementNamesSelectNothing) {
    const dob::xml::Node model = modelOf(cashRegisterModel(
        "<Towary><Towar ident=\"KodPLU\"><KodPLU min=\"4\"/><Nazwa/></Towar></Towary>"));
    for (const std::string name : {"Towar]|//*[1", "*", "Towar/..", "Towar or 1", ""}) {
        SCOPED_TRACE(name);
        DWORD fields = 5;
        // Unlike the refusal on a non-model node, the outputs are reset here: fields to 0 and
        // minimum to 0.
        EXPECT_EQ(ModelPolaTowaru(model, name, fields), 1);
        EXPECT_EQ(fields, 0u);
        LONG minimum = 9;
        LONG maximum = 9;
        bool only = true;
        EXPECT_EQ(ModelRegulyKodPLU(model, name, minimum, maximum, only), 1);
        EXPECT_EQ(minimum, 0);
        EXPECT_EQ(ModelIdentTowaru(model, name, "ident"), 0u);
    }
    DWORD fields = 0;
    // The plain name "Towar" selects the element as usual, which proves the earlier zeros came
    // from the names themselves.
    EXPECT_EQ(ModelPolaTowaru(model, "Towar", fields), 1);
    EXPECT_EQ(fields, kPLU | kName);
}

// 3000000000 exceeds the 32-bit LONG range, so reading the rules raises a _com_error instead of
// answering false.
TEST_F(GoodsRules, ValueBeyond32BitsLeavesTheDescriptorAsAComError) {
    CZiverareroXml& descriptor =
        descriptorWith("<Towary><Towar ident=\"KodPLU\"><KodPLU max=\"3000000000\"/></Towar></Towary>");
    EXPECT_THROW(descriptor.WczytajReguly(), _com_error);
    // The failed read is not remembered. The next accessor reads the file again and raises again.
    EXPECT_THROW(descriptor.RegulyOpakowania(), _com_error);  // read again, failing again
}

TEST_F(GoodsRules, UnloadableDescriptorKeepsTheDefaults) {
    // The entry names a file that was never written, so loading fails before any rules are read.
    entry_ = {1, kDeviceKindCashRegister, "X", "Dobmar", (folder_ / "missing.xml").string()};
    CZiverareroXml descriptor(entry_);
    EXPECT_FALSE(descriptor.WczytajReguly());
    // The rules keep a default-constructed record, and the last error carries the same code as a
    // missing file.
    EXPECT_EQ(descriptor.RegulyTowaru().Rekord(), CRegulyTowaruRecord());
    EXPECT_EQ(lastErrorCode(), 0x8000003Du);
}

}  // namespace
}  // namespace descriptor_test
