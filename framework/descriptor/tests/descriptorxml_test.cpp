// Lookup of drivers and models, the capability, configuration and document words, mappings, operation names.
#include "framework/descriptor/tests/fixture.h"

#include "framework/descriptor/goodsrules.h"
#include "platform/com/comerror.h"

namespace descriptor_test {
namespace {

using dob::descriptor::MappingPosition;
using dob::descriptor::MappingPositions;
using dob::xml::Document;
using dob::xml::Node;

// Every operation is listed once, in the order the schema accepts, with OdbiórSprzedaży marked as
// deleting. The three all_in_* cases use it to show that the device kind decides which operations
// become special functions.
const std::string kAllOperations =
    "<Operacje><Konfiguracja/><SprawdzeniePołączenia/><PrzesyłanieTowarów/><ZmianaCenTowarów/>"
    "<UsuwanieTowarów/><ImportTowarów/><SprawdzenieDanychTowarów/><OdbiórSprzedaży usuwanie=\"true\"/>"
    "<UsuwanieSprzedaży/><WydrukFiskalny/><RaportFiskalny/><UsuwanieWszystkichTowarów/><OtwieranieSzuflady/>"
    "<SprawdzenieDatyICzasu/><SynchronizacjaDatyICzasu/><RaportOkresowyPełny/><RaportOkresowySkrócony/>"
    "</Operacje>";
// A goods element identified by PLU that lists extra bar codes. It is appended after the operation
// list, and the expected words show that it adds 0x200 only when PrzesyłanieTowarów is listed.
const std::string kExtraBarcodes = "<Towary><Towar ident=\"KodPLU\"><DodatkoweKodyKreskowe/></Towar></Towary>";

// The expected outputs of the three capability readers for one model body. specialCount is the
// count ModelFunkcjeSpecjalne reports, which equals the number of bits in specialFunctions in
// every case.
struct CapabilityCase {
    std::string name;
    std::string typ;
    LONG deviceKind;
    std::string body;
    DWORD operations;        // ModelOperacje
    DWORD specialFunctions;  // ModelFunkcjeSpecjalne
    LONG specialCount;
    DWORD configuration;     // ModelOperacjeKonfiguracji
};

// One operation list gives the same operation and configuration words for each kind, but different
// special functions: two bits for the cash register, five for the printer and one for the scale.
// usuwanie "false" gives 0x1000 and "1" gives 0x3000, so deleting adds 0x2000. Connection checking
// gives 0x4000 in the configuration word, and Konfiguracja alone sets only 0x8000 there.
TEST_F(DescriptorTest, CapabilityAndConfigurationWordsFollowTheListedOperations) {
    const std::vector<CapabilityCase> cases = {
        {"no_operations", "Kasa fiskalna", 1, "", 0, 0, 0, 0},
        {"empty_operations", "Kasa fiskalna", 1, "<Operacje/>", 0, 0, 0, 0},
        {"all_in_cash_register", "Kasa fiskalna", 1, kAllOperations,
         0x1 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x1000 | 0x2000 | 0x4000 | 0x10000, 0x100000 | 0x200000, 2,
         0xC000},
        {"all_in_fiscal_printer", "Drukarka fiskalna", 2, kAllOperations,
         0x1 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x1000 | 0x2000 | 0x4000 | 0x10000,
         0x400000 | 0x800000 | 0x1000000 | 0x2000000 | 0x4000000, 5, 0xC000},
        {"all_in_scale", "Waga etykietująca", 8, kAllOperations,
         0x1 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x1000 | 0x2000 | 0x4000 | 0x10000, 0x200000, 1, 0xC000},
        {"drawer_in_cash_register", "Kasa fiskalna", 1, "<Operacje><OtwieranieSzuflady/></Operacje>", 0, 0, 0, 0},
        {"sales_delete_in_printer", "Drukarka fiskalna", 2, "<Operacje><UsuwanieSprzedaży/></Operacje>", 0, 0, 0, 0},
        {"sales_kept", "Kasa fiskalna", 1, "<Operacje><OdbiórSprzedaży usuwanie=\"false\"/></Operacje>", 0x1000, 0,
         0, 0},
        {"sales_deleted_as_1", "Kasa fiskalna", 1, "<Operacje><OdbiórSprzedaży usuwanie=\"1\"/></Operacje>",
         0x3000, 0, 0, 0},
        {"connection_only", "Kasa fiskalna", 1, "<Operacje><SprawdzeniePołączenia/></Operacje>", 0x1, 0, 0,
         0x4000},
        {"configuration_only", "Kasa fiskalna", 1, "<Operacje><Konfiguracja/></Operacje>", 0, 0, 0, 0x8000},
        {"extra_barcodes_with_sending", "Kasa fiskalna", 1,
         "<Operacje><PrzesyłanieTowarów/></Operacje>" + kExtraBarcodes, 0x210, 0, 0, 0},
        {"extra_barcodes_without_sending", "Kasa fiskalna", 1, "<Operacje><ImportTowarów/></Operacje>" + kExtraBarcodes,
         0x80, 0, 0, 0},
    };
    for (const CapabilityCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The driver's typ and the kind passed with it are given together, so the kind-dependent
        // special functions are read for the matching device.
        const Node model = modelOf(cashRegisterModel(c.body, c.typ), c.deviceKind);
        // Sentinels that no expected value uses, so each expectation proves the reader wrote its
        // output even when the expected value is 0.
        DWORD operations = 0xDEAD;
        DWORD special = 0xDEAD;
        LONG count = -1;
        DWORD configuration = 0xDEAD;
        EXPECT_EQ(ModelOperacje(model, operations), 1);
        EXPECT_EQ(ModelFunkcjeSpecjalne(model, special, count, c.deviceKind), 1);
        EXPECT_EQ(ModelOperacjeKonfiguracji(model, configuration), 1);
        EXPECT_EQ(operations, c.operations);
        EXPECT_EQ(special, c.specialFunctions);
        EXPECT_EQ(count, c.specialCount);
        EXPECT_EQ(configuration, c.configuration);
    }
}

// Six header elements give six bits. Of the five item elements only four set a bit, because KodPLU
// has none in the item word.
TEST_F(DescriptorTest, DocumentFieldWordsFollowTheListedFields) {
    const Node withDocument = modelOf(cashRegisterModel(
        "<Dokument><Nagłówek><Typ/><Numer/><ZapłaconoGotówką/><WartośćOpakowańZwróconych/><DataSprzedaży/>"
        "<Kontrahent/></Nagłówek><Pozycja><Typ/><KodPLU/><Nazwa/><Ilość/><WartośćBruttoPrzedRabatem/></Pozycja>"
        "</Dokument>",
        "Drukarka fiskalna"), kDeviceKindFiscalPrinter);
    DWORD header = 0;
    DWORD item = 0;
    EXPECT_EQ(ModelPolaNaglowka(withDocument, header), 1);
    EXPECT_EQ(ModelPolaPozycji(withDocument, item), 1);
    EXPECT_EQ(header, 0x1u | 0x2u | 0x80u | 0x800u | 0x4000u | 0x20000u);
    EXPECT_EQ(item, 0x1u | 0x4u | 0x20u | 0x8000u);  // KodPLU sets no bit

    const Node without = modelOf(cashRegisterModel(""));
    // Both outputs start nonzero, so the zero expectations show that the readers reset their words
    // when no Dokument is present.
    header = item = 0xFF;
    EXPECT_EQ(ModelPolaNaglowka(without, header), 1);
    EXPECT_EQ(ModelPolaPozycji(without, item), 1);
    EXPECT_EQ(header, 0u);
    EXPECT_EQ(item, 0u);
}

// The descriptor loads with a namespace prefix, but every model reader compares the node name with
// exactly "Model". So each answers 0 and leaves its outputs at the values set before the calls
// (0x77 and 5).
TEST_F(DescriptorTest, PrefixedDescriptorValidatesButAnswersNoModelQuery) {
    const std::string bytes = cp(
        "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
        "<x:Vazededovu xmlns:x=\"http://www.dobmar.pl/UF/Vazededovu.xsd\" wersja=\"1.0\">"
        "<x:Sterownik typ=\"Kasa fiskalna\"><x:Nazwa>S</x:Nazwa><x:Producent>Dobmar</x:Producent>"
        "<x:Wersja>1</x:Wersja><x:PlikExe>p</x:PlikExe><x:Modele><x:Model><x:Nazwa>X</x:Nazwa>"
        "<x:Producent>P</x:Producent><x:Operacje><x:Konfiguracja/><x:PrzesyłanieTowarów/></x:Operacje>"
        "<x:Towary><x:Towar ident=\"KodPLU\"><x:KodPLU/></x:Towar></x:Towary>"
        "</x:Model></x:Modele></x:Sterownik></x:Vazededovu>");
    const Node model = modelOf(bytes);
    ASSERT_TRUE(model);
    EXPECT_EQ(model.name(), "x:Model");
    DWORD word = 0x77;
    LONG count = 5;
    DWORD second = 0x77;
    MappingPositions positions;
    EXPECT_EQ(ModelOperacje(model, word), 0);
    EXPECT_EQ(ModelFunkcjeSpecjalne(model, word, count, 1), 0);
    EXPECT_EQ(ModelOperacjeKonfiguracji(model, word), 0);
    EXPECT_EQ(ModelPolaNaglowka(model, word), 0);
    EXPECT_EQ(ModelPolaPozycji(model, word), 0);
    EXPECT_EQ(ModelIdentTowaru(model, "Towar", "ident"), 0u);
    EXPECT_EQ(ModelIdentyfikacja(model, word, second), 0);
    EXPECT_EQ(ModelMapowanie(model, positions, kMappingVAT), 0);
    EXPECT_EQ(word, 0x77u);
    EXPECT_EQ(second, 0x77u);
    EXPECT_EQ(count, 5);
}

// Each body must make loadDescriptor fail with E_FAIL, with the file-format text and code. The
// cases cover OdbiórSprzedaży without usuwanie, the dotted OkresWażności inside the price-change
// and deletion lists (those lists take OkresWazności), and operations listed out of order.
TEST_F(DescriptorTest, SchemaRefusesBrokenDescriptorsWithTheFileErrorText) {
    struct Case {
        std::string name;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"sales_without_usuwanie", "<Operacje><OdbiórSprzedaży/></Operacje>"},
        {"shelf_life_with_dot_in_price_change",
         "<Towary><Towar ident=\"KodPLU\"/><ZmianaCenTowarów><OkresWażności/></ZmianaCenTowarów></Towary>"},
        {"shelf_life_with_dot_in_deletion",
         "<Towary><Towar ident=\"KodPLU\"/><UsuwanieTowarów><OkresWażności/></UsuwanieTowarów></Towary>"},
        {"operations_out_of_order", "<Operacje><PrzesyłanieTowarów/><Konfiguracja/></Operacje>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first keeps a text left by an earlier case from satisfying the prefix check.
        clearLastError();
        const std::string path = write("broken.xml", cashRegisterModel(c.body));
        Document document;
        EXPECT_EQ(dob::descriptor::loadDescriptor(document, path), E_FAIL);
        // rfind at position 0 is a prefix test; the parser's own text after the colon is not
        // compared.
        EXPECT_EQ(lastErrorText().rfind(cp("Nieprawidłowy format pliku \"broken.xml\": "), 0), 0u) << lastErrorText();
        EXPECT_EQ(lastErrorCode(), 0x80000042u);
    }
}

// OkresWazności is accepted inside ZmianaCenTowarów but sets no bit, so only KodPLU's 0x2 appears
// and kFieldOkresWaznosci stays clear.
TEST_F(DescriptorTest, ShelfLifeWithoutDotValidatesInOperationListsAndIsNoField) {
    const Node model = modelOf(cashRegisterModel(
        "<Towary><Towar ident=\"KodPLU\"/><ZmianaCenTowarów><KodPLU/><OkresWazności/></ZmianaCenTowarów>"
        "</Towary>"));
    DWORD fields = 0;
    EXPECT_EQ(ModelPolaTowaru(model, dob::descriptor::zmianaCenElement(), fields), 1);
    EXPECT_EQ(fields, 0x2u);
}

// flag selects the mapping kind to read, and result is the reader's answer. The expected names are
// UTF-8 and are converted to code page 1250 before they are compared.
struct MappingCase {
    std::string name;
    int flag;
    std::string mappings;  // the `Konfiguracja` content
    int result;
    std::vector<MappingPosition> expected;  // UTF-8 names
};

// Builds Pozycja elements in the given order without escaping the names, so names must not contain
// markup characters.
std::string positionsXml(const std::vector<std::pair<int, std::string>>& positions) {
    std::string xml;
    for (const auto& [id, name] : positions)
        xml += "<Pozycja><Id>" + std::to_string(id) + "</Id><Nazwa>" + name + "</Nazwa></Pozycja>";
    return xml;
}

// Ids run from first to first plus count minus 1, each named format, a space and the id; for
// example, ("Grupa", 1, 10) gives "Grupa 1" to "Grupa 10".
std::vector<MappingPosition> numbered(const std::string& format, int first, int count) {
    std::vector<MappingPosition> items;
    for (int id = first; id < first + count; ++id) items.push_back({id, format + " " + std::to_string(id)});
    return items;
}

TEST_F(DescriptorTest, MappingsGiveTheDevicePositions) {
    std::vector<MappingPosition> prices = numbered("Cena", 1, 5);
    // prices[2] holds id 3, renamed to match the Pozycja with Id 3 in the range case.
    prices[2].name = "Trzecia";
    // A range alone makes default names. Listed positions alone keep their order. In a range, a
    // listed id renames its slot and an id outside the range is dropped. A count without
    // pierwszyId takes every listed position, even three for a count of two. At least count listed
    // positions replace the range with the first count of them. The first mapping of a kind wins.
    // Anything else answers 0.
    const std::vector<MappingCase> cases = {
        {"range_without_positions", kMappingGrupy, "<Mapowanie rodzaj=\"Grupy\" liczbaPozycji=\"10\" pierwszyId=\"1\"/>",
         1, numbered("Grupa", 1, 10)},
        {"listed_positions", kMappingJednostki,
         "<Mapowanie rodzaj=\"Jednostki miar\">" + positionsXml({{0, "kg"}, {1, "100g"}, {2, "szt."}}) +
             "</Mapowanie>",
         1, {{0, "kg"}, {1, "100g"}, {2, "szt."}}},
        {"range_with_one_named_and_one_outside", kMappingCeny,
         "<Mapowanie rodzaj=\"Ceny\" liczbaPozycji=\"5\" pierwszyId=\"1\">" +
             positionsXml({{3, "Trzecia"}, {9, "Dziewiąta"}}) + "</Mapowanie>",
         1, prices},
        {"count_without_first_id_takes_the_positions", kMappingVAT,
         "<Mapowanie rodzaj=\"VAT\" liczbaPozycji=\"2\">" + positionsXml({{5, "A"}, {6, "B"}, {7, "C"}}) +
             "</Mapowanie>",
         1, {{5, "A"}, {6, "B"}, {7, "C"}}},
        {"enough_positions_switch_the_range_off", kMappingWlasne,
         "<Mapowanie rodzaj=\"Własne\" liczbaPozycji=\"2\" pierwszyId=\"5\">" +
             positionsXml({{9, "P"}, {8, "Q"}, {7, "R"}}) + "</Mapowanie>",
         1, {{9, "P"}, {8, "Q"}}},
        {"own_field_default_name", kMappingWlasne, "<Mapowanie rodzaj=\"Własne\" liczbaPozycji=\"1\" pierwszyId=\"4\"/>",
         1, {{4, "Pole własne 4"}}},
        {"first_mapping_of_the_kind_wins", kMappingVAT,
         "<Mapowanie rodzaj=\"VAT\">" + positionsXml({{1, "first"}}) + "</Mapowanie><Mapowanie rodzaj=\"VAT\">" +
             positionsXml({{2, "second"}}) + "</Mapowanie>",
         1, {{1, "first"}}},
        {"no_positions_at_all", kMappingCeny, "<Mapowanie rodzaj=\"Ceny\"/>", 0, {}},
        {"no_such_mapping", kMappingGrupy, "<Mapowanie rodzaj=\"Ceny\" liczbaPozycji=\"1\" pierwszyId=\"1\"/>", 0, {}},
        {"unknown_flag", 2, "<Mapowanie rodzaj=\"Ceny\" liczbaPozycji=\"1\" pierwszyId=\"1\"/>", 0, {}},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Node model = modelOf(cashRegisterModel("<Konfiguracja>" + c.mappings + "</Konfiguracja>"));
        MappingPositions positions;
        // ASSERT ends the whole test on a wrong answer, since the positions after it would mean
        // nothing.
        ASSERT_EQ(ModelMapowanie(model, positions, c.flag), c.result);
        // For answers of 0 only the answer is checked, not what the positions hold.
        if (c.result == 0) continue;
        std::vector<MappingPosition> expected = c.expected;
        for (MappingPosition& item : expected) item.name = cp(item.name);
        EXPECT_EQ(positions.items(), expected);
    }
}

// The Id 3000000000 is larger than 2147483647, the largest 32-bit signed value. Its failed
// conversion makes the reader answer 0 and leaves a last error text.
TEST_F(DescriptorTest, MappingWithAnIdBeyond32BitsFailsIntoTheLastError) {
    const Node model = modelOf(cashRegisterModel(
        "<Konfiguracja><Mapowanie rodzaj=\"VAT\">" + positionsXml({{1, "A"}}) +
        "<Pozycja><Id>3000000000</Id><Nazwa>B</Nazwa></Pozycja></Mapowanie></Konfiguracja>"));
    MappingPositions positions;
    EXPECT_EQ(ModelMapowanie(model, positions, kMappingVAT), 0);
    EXPECT_FALSE(lastErrorText().empty());
}

// Four drivers: a printer by A with X; a cash register by A with Y and two models named X; a cash
// register by B with X; and a scale. The lookups below rely on this document order.
class DriverLookup : public DescriptorTest {
protected:
    void SetUp() override {
        DescriptorTest::SetUp();
        const std::string bytes = descriptorBytes(
            driverXml("Drukarka fiskalna", "A", modelXml("X", "", " id=\"printer\"")) +
            driverXml("Kasa fiskalna", "A", modelXml("Y", "", " id=\"a-y\"") + modelXml("X", "", " id=\"a-x\"") +
                                                modelXml("X", "", " id=\"a-x2\"")) +
            driverXml("Kasa fiskalna", "B", modelXml("X", "", " id=\"b-x\"")) +
            driverXml("Waga etykietująca", "Dobmar", modelXml("Ważka", "", " id=\"scale\"")));
        ASSERT_EQ(dob::descriptor::loadDescriptor(document_, write("drivers.xml", bytes)), S_OK) << lastErrorText();
    }

    // The id of the model found, or the empty text.
    std::string find(LONG deviceKind, const std::string& name, const std::string& producer) {
        Node driver;
        Node model;
        if (findModelNode(document_, driver, model, deviceKind, cp(name), cp(producer)) == 0) return {};
        std::string driverProducer;
        EXPECT_TRUE(driverProducent(model, driverProducer));
        EXPECT_EQ(driver, model.parent().parent());
        return model.attribute("id").value_or("?") + "@" + driverProducer;
    }

    Document document_;
};

// A producer picks its own driver. An empty producer takes the first driver of the kind in
// document order, and within it the first model of that name (a-x, not a-x2). The kind keeps the
// printer's X apart from the cash registers'.
TEST_F(DriverLookup, ProducerSelectsTheDriverAndAnEmptyProducerTakesTheFirst) {
    EXPECT_EQ(find(kDeviceKindCashRegister, "X", "B"), "b-x@B");
    EXPECT_EQ(find(kDeviceKindCashRegister, "X", "A"), "a-x@A");
    EXPECT_EQ(find(kDeviceKindCashRegister, "X", ""), "a-x@A");
    EXPECT_EQ(find(kDeviceKindFiscalPrinter, "X", ""), "printer@A");
    EXPECT_EQ(find(kDeviceKindScale, "Ważka", "Dobmar"), cp("scale@Dobmar"));
    EXPECT_EQ(lastErrorCode(), 0u);
}

// The missing-model text joins the producer, the kind in the genitive and the quoted name, and an
// empty producer leaves two spaces. Y exists only under producer A, and "x" is not found although
// "X" exists, so names are matched with their letter case.
TEST_F(DriverLookup, MissingModelSetsTheNoDriverText) {
    struct Case {
        LONG kind;
        std::string name;
        std::string producer;
        std::string text;
    };
    const std::vector<Case> cases = {
        {kDeviceKindCashRegister, "Y", "B", "Brak sterownika B do kasy fiskalnej \"Y\""},
        {kDeviceKindCashRegister, "x", "", "Brak sterownika  do kasy fiskalnej \"x\""},
        {kDeviceKindScale, "X", "Dobmar", "Brak sterownika Dobmar do wagi etykietującej \"X\""},
        {kDeviceKindBarcodeReader, "X", "", "Brak sterownika  do czytnika kodów kreskowych \"X\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        clearLastError();
        EXPECT_EQ(find(c.kind, c.name, c.producer), "");
        EXPECT_EQ(lastErrorText(), cp(c.text));
        EXPECT_EQ(lastErrorCode(), 0x80000040u);
    }
}

// Quote, bracket and operator characters in a name or producer are matched as plain text, so no
// model is found and the missing-model code is set. selectDriverModels still answers 1, and with
// such a producer it lists nothing. With an empty producer it lists all cash-register models, so
// the list is not checked then.
TEST_F(DriverLookup, InjectionInNamesSelectsNothing) {
    const std::vector<std::pair<std::string, std::string>> attempts = {
        {"X\" or \"1\"=\"1", ""},
        {"Q\" or \"1\"=\"1", ""},
        {"X' or '1'='1", ""},
        {"X\"] | //*[\"", ""},
        {"X", "\" or \"\"=\""},
        {"X", "A' or 'a'='a"},
    };
    for (const auto& [name, producer] : attempts) {
        SCOPED_TRACE(name + " / " + producer);
        clearLastError();
        EXPECT_EQ(find(kDeviceKindCashRegister, name, producer), "");
        EXPECT_EQ(lastErrorCode(), 0x80000040u);
        std::vector<Node> models;
        EXPECT_EQ(selectDriverModels(document_, models, kDeviceKindCashRegister, cp(producer)), 1);
        if (!producer.empty()) {
            EXPECT_TRUE(models.empty());
        }
    }
}

TEST_F(DriverLookup, SelectDriverModelsListsTheModelsOfTheKind) {
    auto ids = [&](LONG kind, const std::string& producer) {
        // The vector starts with one entry, so a leftover entry would show up in the text if the
        // call appended instead of replacing.
        std::vector<Node> models{Node()};
        EXPECT_EQ(selectDriverModels(document_, models, kind, producer), 1);
        std::string text;
        for (const Node& model : models) text += model.attribute("id").value_or("?") + " ";
        return text;
    };
    // Models come in document order across all drivers of the kind. An unknown producer or kind
    // still answers 1, with an empty list.
    EXPECT_EQ(ids(kDeviceKindCashRegister, ""), "a-y a-x a-x2 b-x ");
    EXPECT_EQ(ids(kDeviceKindCashRegister, "B"), "b-x ");
    EXPECT_EQ(ids(kDeviceKindFiscalPrinter, "B"), "");
    EXPECT_EQ(ids(kDeviceKindBarcodeReader, ""), "");
}

// Without a loaded document both lookups answer 0 and keep the earlier last error, unlike a
// missing model, which sets its own text and code.
TEST_F(DescriptorTest, LookupsWithoutADocumentAnswerZeroAndLeaveTheLastError) {
    setLastError("earlier", 7);
    Document empty;
    Node driver;
    Node model;
    std::vector<Node> models;
    EXPECT_EQ(findModelNode(empty, driver, model, 1, "X", ""), 0);
    EXPECT_EQ(selectDriverModels(empty, models, 1, ""), 0);
    EXPECT_EQ(lastErrorText(), "earlier");
    EXPECT_EQ(lastErrorCode(), 7u);
}

TEST_F(DescriptorTest, LoadSpecModelsFailsOnAnInvalidFileAndLoadsTheBuiltinDescriptor) {
    std::vector<Node> models;
    // An unparsable file answers 0 with the same code as a schema refusal.
    EXPECT_EQ(loadSpecModels(write("bad.xml", "<Vazededovu"), models, 1, ""), 0);
    EXPECT_EQ(lastErrorCode(), 0x80000042u);
    EXPECT_EQ(loadBuiltinModels(5010, models, 1, ""), 1) << lastErrorText();
    ASSERT_FALSE(models.empty());
    std::string name;
    std::string producer;
    EXPECT_TRUE(modelNazwa(models.front(), name));
    EXPECT_TRUE(driverProducent(models.front(), producer));
    EXPECT_EQ(name, "Elzab");
    EXPECT_EQ(producer, "Dobmar");
    // The scale driver's library is not loaded: its URL names the test program, which has no such resource.
    EXPECT_EQ(loadBuiltinModels(5010, models, kDeviceKindScale, ""), 0);
}

// ident "KodKreskowy" reads as 2, "KodPLU" as 1 and a missing attribute as 0. In the
// identification words the goods value takes the low byte and the packaging value the next one, so
// goods 2 and packaging 1 give 0x0102, and the ident2 values give 0x0001.
TEST_F(DescriptorTest, GoodsIdentificationWords) {
    const Node model = modelOf(cashRegisterModel(
        "<Towary><Towar ident=\"KodKreskowy\" ident2=\"KodPLU\"/><Opakowanie ident=\"KodPLU\"/></Towary>"));
    EXPECT_EQ(ModelIdentTowaru(model, "Towar", "ident"), 2u);
    EXPECT_EQ(ModelIdentTowaru(model, "Towar", "ident2"), 1u);
    EXPECT_EQ(ModelIdentTowaru(model, "Opakowanie", "ident2"), 0u);
    DWORD word = 0;
    DWORD second = 0;
    EXPECT_EQ(ModelIdentyfikacja(model, word, second), 1);
    EXPECT_EQ(word, 0x0102u);
    EXPECT_EQ(second, 0x0001u);
}

// Codes other than 0x402 name the operation by themselves, except that 0x401 is given with
// function 7; for 0x402 the function picks the name. Unnamed pairs answer 0 and leave the output
// string untouched.
TEST(OperationNames, CodesAndSpecialFunctionsGiveTheirNames) {
    struct Case {
        LONG code;
        LONG function;
        const char* name;  // UTF-8; null: no name
    };
    const Case cases[] = {
        {0x101, 0, "PrzesyłanieTowarów"},        {0x102, 0, "UsuwanieTowarów"},
        {0x104, 0, "ZmianaCenTowarów"},          {0x108, 0, "SprawdzenieDanychTowarów"},
        {0x110, 0, "ImportTowarów"},             {0x201, 0, "OdbiórSprzedaży"},
        {0x208, 0, "WydrukFiskalny"},            {0x210, 0, "RaportFiskalny"},
        {0x401, 7, "SprawdzeniePołączenia"},     {0x402, 35, "Konfiguracja"},
        {0x402, 36, "UsuwanieSprzedaży"},        {0x402, 37, "UsuwanieWszystkichTowarów"},
        {0x402, 38, "OtwieranieSzuflady"},       {0x402, 39, "SprawdzenieDatyICzasu"},
        {0x402, 40, "SynchronizacjaDatyICzasu"}, {0x402, 59, "RaportOkresowyPełny"},
        {0x402, 60, "RaportOkresowySkrócony"},   {0x202, 0, nullptr},
        {0x402, 41, nullptr},                    {0x402, 0, nullptr},
        {0x404, 0, nullptr},                     {0, 0, nullptr},
    };
    for (const Case& c : cases) {
        std::string name = "untouched";
        EXPECT_EQ(NazwaOperacji(c.code, c.function, name), c.name ? 1 : 0) << c.code << "/" << c.function;
        EXPECT_EQ(name, c.name ? cp(c.name) : "untouched") << c.code << "/" << c.function;
    }
}

// The lowest set bit picks the element, so 3 gives KodPLU and 6 gives KodKreskowy. A value with
// none of the three bits (0 or 8) returns the name it was given, unchanged.
TEST(GoodsIdentification, FirstBitNamesTheElement) {
    const std::pair<DWORD, const char*> cases[] = {
        {1, "KodPLU"}, {3, "KodPLU"}, {2, "KodKreskowy"}, {6, "KodKreskowy"}, {4, "Nazwa"}, {0, "kept"}, {8, "kept"}};
    for (const auto& [value, expected] : cases) {
        std::string name = "kept";
        EXPECT_EQ(IdentyfikatorNazwa(value, name), expected) << value;
    }
}

}  // namespace
}  // namespace descriptor_test
