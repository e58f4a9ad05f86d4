#include "configlibs/registerconfig/tests/fixture.h"
#include "framework/schemas/namespaces.h"
#include "framework/util/xmlload.h"
#include "platform/os/files.h"
#include "platform/os/resources.h"

#include <set>

namespace registerconfig_test {
namespace {

using dob::xml::Document;
using dob::xml::Node;

// The built-in descriptor, validated against its schema.
::testing::AssertionResult loadBuiltinDescriptor(Document& doc) {
    std::string url;
    if (LoadXmlWithSchema(doc, ResUrl(5010, url, 1), dob::schemas::kDescriptorSchemaId,
                          dob::schemas::kDescriptorNamespace) == S_OK)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << lastErrorText();
}

// The names of the elements a path selects under a model.
std::set<std::string> fieldNames(const Node& model, const char* path) {
    std::set<std::string> names;
    for (const Node& field : model.selectNodes(cp(path))) names.insert(field.name());
    return names;
}

std::filesystem::path libraryPath() { return dob::os::modulePathOf(reinterpret_cast<const void*>(&InitVidUZCfg)); }

TEST_F(ConfigLibraryTest, AboutDataNamesItsStrings) {
    const CAboutDrvDataUni& about = CAboutDrvUniKFWE::m_dataAboutDrv;
    EXPECT_EQ(about.deviceKind & 0xFF, 1);
    EXPECT_EQ(about.idsAboutCLSID, 790u);
    EXPECT_EQ(about.idsWersja, 795u);
    EXPECT_EQ(dob::os::resourceString(about.idsAboutCLSID), "{FED75241-388C-11d9-AAE0-000C2963BED9}");
    EXPECT_EQ(dob::os::resourceString(about.idsDriverCLSID), "{FED75243-388C-11D9-AAE0-000C2963BED9}");
    EXPECT_EQ(dob::os::resourceString(about.idsDialogCLSID), "{FED75242-388C-11D9-AAE0-000C2963BED9}");
    EXPECT_EQ(dob::os::resourceString(about.idsWersja), "3.0.2");
    for (UINT id : {about.idsNazwa, about.idsProducent, about.idsNazwaDVC, about.idsNazwaPlikuPomocy})
        EXPECT_FALSE(dob::os::resourceString(id).empty()) << id;
    EXPECT_EQ(libraryPath().filename(), "registerconfig.cfx");
}

TEST_F(ConfigLibraryTest, QuotedStringsAreCodePage1250) {
    struct Case {
        unsigned id;
        const char* utf8;
    };
    const Case cases[] = {
        {700, "(nieużywane)"},
        {705, "Grupa %lu"},
        {782, "Zakłady Urządzeń Komputerowych \"ELZAB\" S.A."},
        {5050, "Połączenie OK"},
        {5060, "Brak zainstalowanego sterownika do urządzenia o nazwie '%s'"},
        {5061, "Brak pliku sterownika \"%s\""},
        {5062, "Brak pliku \"%s\""},
        {5063, "Błąd w pliku \"%s\""},
        {5066, "Nieprawidłowy format pliku \"%s\""},
        {5113, "Brak towarów"},
        {5198, "Urządzenie nie pozwala na programowe usuwanie towarów"},
        {5314, "Sprzedaż została zapisana w pliku \"%s\" i zostanie odczytana przy następnej operacji odbioru sprzedaży"},
        {6018, "Testowanie połączenia"},
        {6050, "Autokonfiguracja"},
        {6195, "Wczytywanie towarów"},
        {7000, "Urządzenia zewnętrzne"},
        {7110, "kasa fiskalna"},
        {7114, "kasy fiskalnej"},
        {7128, "wagę etykietującą"},
        {7137, "czytnikach kodów kreskowych"},
    };
    for (const Case& c : cases) EXPECT_EQ(dob::os::resourceString(c.id), cp(c.utf8)) << c.id;
    EXPECT_EQ(dob::os::resourceString(7129), "");
    EXPECT_EQ(dob::os::resourceString(5064), "");  // the host's text
    EXPECT_EQ(dob::os::resourceString(501), "");   // the server program's text
}

TEST_F(ConfigLibraryTest, XmlResourcesResolveThroughTheLoadedLibrary) {
    std::string url;
    ResUrl(dob::schemas::kBuiltinDescriptorId, url, 1);
    EXPECT_EQ(url, "res://" + libraryPath().string() + "/XML/#5010");
    for (int id : {5001, 5002, 5003, 5004, 5005, 5010}) {
        Document doc;
        EXPECT_EQ(LoadXmlResource(doc, id, true), 1) << id << ": " << lastErrorText();
        EXPECT_EQ(doc.sourceBytes().rfind("<?xml version=\"1.0\" encoding=\"windows-1250\"?>", 0), 0u) << id;
    }
    Document doc;
    EXPECT_EQ(LoadXmlResource(doc, 5006, true), 0);
}

TEST_F(ConfigLibraryTest, BuiltinDescriptorIsValidAndListsTheModels) {
    Document doc;
    ASSERT_TRUE(loadBuiltinDescriptor(doc));
    std::vector<Node> drivers = doc.selectNodes("/DobDvcUni:Vazededovu/DobDvcUni:Sterownik[@typ=$kind]",
                                                {{"kind", "Kasa fiskalna"}});
    ASSERT_EQ(drivers.size(), 1u);
    std::string text;
    EXPECT_TRUE(XmlChildText(drivers[0], "DobDvcUni:PlikExe", text));
    EXPECT_EQ(text, "devbase.exe");
    EXPECT_TRUE(XmlChildText(drivers[0], "DobDvcUni:Producent", text));
    EXPECT_EQ(text, "Dobmar");

    std::vector<Node> models = drivers[0].selectNodes("DobDvcUni:Modele/DobDvcUni:Model");
    EXPECT_GE(models.size(), 10u);
    std::set<std::string> names, ids;
    for (const Node& model : models) {
        EXPECT_EQ(model.name(), "Model");
        ASSERT_TRUE(XmlChildText(model, "DobDvcUni:Nazwa", text));
        EXPECT_TRUE(names.insert(text).second) << text;
        ASSERT_TRUE(model.attribute("id").has_value());
        EXPECT_TRUE(ids.insert(*model.attribute("id")).second);
        EXPECT_EQ(model.attribute("id")->rfind("devbase_", 0), 0u);
    }
    for (const char* id : {"devbase_TEST", "devbase_Elzab", "devbase_NEO", "devbase_Elcom_Euro500T2",
                           "devbase_Elcom_Euro2100TX27"})
        EXPECT_TRUE(ids.count(id)) << id;

    Node test = drivers[0].selectSingleNode("DobDvcUni:Modele/DobDvcUni:Model[@id='devbase_TEST']");
    ASSERT_TRUE(test);
    EXPECT_EQ(test.selectNodes("DobDvcUni:Operacje/*").size(), 17u);
    bool deletes = false;
    EXPECT_TRUE(XmlChildBool(test, cp("DobDvcUni:Operacje/DobDvcUni:OdbiórSprzedaży/@usuwanie"), deletes));
    EXPECT_TRUE(deletes);
    EXPECT_EQ(test.selectNodes("DobDvcUni:Towary/DobDvcUni:Towar/*").size(), 20u);
    EXPECT_EQ(test.selectNodes("DobDvcUni:Konfiguracja/DobDvcUni:Mapowanie").size(), 5u);
    CUfCurrency maximum;
    EXPECT_TRUE(XmlChildCurrency(test, "DobDvcUni:Towary/DobDvcUni:Towar/DobDvcUni:Cena/@max", maximum));
    EXPECT_EQ(maximum.GetRaw(), 999999999900);
}

// What a model's operations hand to its plug-in: the fields of a price change and of a deletion, whether
// reading the sales deletes them, whether all goods can be deleted.
struct ModelOperations {
    std::set<std::string> sent;
    std::set<std::string> priceChange;
    std::set<std::string> deletion;
    bool deletesSales = false;
    bool deletesAllGoods = false;
};

ModelOperations modelOperations(const Node& model) {
    ModelOperations operations;
    operations.sent = fieldNames(model, "DobDvcUni:Towary/DobDvcUni:Towar/*");
    operations.priceChange = fieldNames(model, "DobDvcUni:Towary/DobDvcUni:ZmianaCenTowarów/*");
    operations.deletion = fieldNames(model, "DobDvcUni:Towary/DobDvcUni:UsuwanieTowarów/*");
    EXPECT_TRUE(XmlChildBool(model, cp("DobDvcUni:Operacje/DobDvcUni:OdbiórSprzedaży/@usuwanie"),
                             operations.deletesSales));
    operations.deletesAllGoods =
        static_cast<bool>(model.selectSingleNode(cp("DobDvcUni:Operacje/DobDvcUni:UsuwanieWszystkichTowarów")));
    return operations;
}

Node builtinModel(const Document& doc, const std::string& id) {
    return doc.selectSingleNode(
        "/DobDvcUni:Vazededovu/DobDvcUni:Sterownik/DobDvcUni:Modele/DobDvcUni:Model[@id='" + id + "']");
}

// The Posnet Mobile plug-in reads these fields of the records of each operation, and the driver writes only
// what the model's operations list.
TEST_F(ConfigLibraryTest, PosnetMobileOperationsCarryTheFieldsItsPluginReads) {
    Document doc;
    ASSERT_TRUE(loadBuiltinDescriptor(doc));
    const Node model = builtinModel(doc, "devbase_PosnetMobile");
    ASSERT_TRUE(model);
    const ModelOperations operations = modelOperations(model);
    for (const char* field :
         {"Typ", "KodPLU", "KodKreskowy", "KodOpakowania", "Nazwa", "Cena", "CenaOtwarta", "VAT", "Grupa", "Własne"})
        EXPECT_TRUE(operations.sent.count(cp(field))) << field;
    EXPECT_EQ(operations.priceChange, (std::set<std::string>{"Typ", "KodPLU", "Cena"}));
    EXPECT_EQ(operations.deletion, (std::set<std::string>{"Typ", "KodPLU"}));
    EXPECT_TRUE(operations.deletesSales);  // reading the sales clears the register's counters
    EXPECT_TRUE(operations.deletesAllGoods);
}

// The POSNET models: every field their plug-in sends (packages with extra bar codes too), the kind in price
// changes and deletions (a package's price and deletion are commands of their own), and the sales read kept in
// obroty.xml (the plug-in clears the register's statistics once it has read them).
TEST_F(ConfigLibraryTest, PosnetModelsCarryWhatTheirPlugInReads) {
    Document doc;
    ASSERT_TRUE(loadBuiltinDescriptor(doc));
    for (const char* id : {"devbase_NEO", "devbase_POSNET"}) {
        const Node model = builtinModel(doc, id);
        ASSERT_TRUE(model) << id;
        const ModelOperations operations = modelOperations(model);
        for (const char* field : {"Typ", "KodPLU", "KodKreskowy", "DodatkoweKodyKreskowe", "KodOpakowania", "Nazwa",
                                  "Cena", "CenaOtwarta", "VAT", "Grupa", "JednostkaMiary"})
            EXPECT_TRUE(operations.sent.count(cp(field))) << id << " " << field;
        EXPECT_TRUE(model.selectSingleNode(cp("DobDvcUni:Towary/DobDvcUni:Opakowanie/DobDvcUni:DodatkoweKodyKreskowe")))
            << id;
        EXPECT_EQ(operations.priceChange, (std::set<std::string>{"Typ", "KodPLU", "Cena"})) << id;
        EXPECT_EQ(operations.deletion, (std::set<std::string>{"Typ", "KodPLU"})) << id;
        EXPECT_TRUE(operations.deletesSales) << id;
        EXPECT_TRUE(operations.deletesAllGoods) << id;
    }
}

// A POSNET register numbers its packages in 16 bits, and sends, reprices and deletes them by those numbers: the
// descriptor takes every one. Only a goods' linked package comes back from an import in one byte, and the import
// says so where that byte could stand for more than one package (plugins/posnet).
TEST_F(ConfigLibraryTest, PosnetPackagePluNumbersRunToSixteenBits) {
    Document doc;
    ASSERT_TRUE(loadBuiltinDescriptor(doc));
    for (const char* id : {"devbase_NEO", "devbase_POSNET"}) {
        const Node model = builtinModel(doc, id);
        ASSERT_TRUE(model) << id;
        const Node range = model.selectSingleNode("DobDvcUni:Towary/DobDvcUni:Opakowanie/DobDvcUni:KodPLU");
        ASSERT_TRUE(range) << id;
        EXPECT_EQ(range.attribute("max").value_or(""), "65535") << id;
    }
}

// The fields the Sharp plug-in reads in each operation: the kind (goods or packaging) everywhere; the name
// and the department (VAT position) of a goods a price change programs anew; the register deletes the
// sales it hands over.
TEST_F(ConfigLibraryTest, TheSharpModelCarriesWhatItsOperationsRead) {
    Document doc;
    ASSERT_TRUE(loadBuiltinDescriptor(doc));
    const Node model = builtinModel(doc, "devbase_ERA227P");
    ASSERT_TRUE(model);
    const ModelOperations operations = modelOperations(model);
    EXPECT_EQ(operations.sent, (std::set<std::string>{"Typ", "KodPLU", "KodKreskowy", "Nazwa", "Cena", "VAT"}));
    EXPECT_EQ(operations.priceChange, operations.sent);
    EXPECT_EQ(operations.deletion, (std::set<std::string>{"Typ", "KodPLU", "KodKreskowy"}));
    EXPECT_TRUE(operations.deletesSales);
    EXPECT_TRUE(operations.deletesAllGoods);
    EXPECT_EQ(model.selectNodes("DobDvcUni:Konfiguracja/DobDvcUni:Mapowanie[@rodzaj='VAT']/DobDvcUni:Pozycja").size(),
              9u);  // departments 1 to 9
}

// The fields the Elzab plug-in reads: everything of a goods line, the extra bar codes and the linked package
// when sending; the kind, PLU code and price in a price change, which takes the rest from the register (a name
// in the data file would hide goods the register does not hold); the kind and PLU code in a deletion.
TEST_F(ConfigLibraryTest, TheElzabModelCarriesWhatItsOperationsRead) {
    Document doc;
    ASSERT_TRUE(loadBuiltinDescriptor(doc));
    const Node model = builtinModel(doc, "devbase_Elzab");
    ASSERT_TRUE(model);
    const ModelOperations operations = modelOperations(model);
    for (const char* field : {"Typ", "KodPLU", "KodKreskowy", "DodatkoweKodyKreskowe", "KodOpakowania", "Nazwa",
                              "Cena", "VAT", "Grupa", "JednostkaMiary"})
        EXPECT_TRUE(operations.sent.count(cp(field))) << field;
    EXPECT_EQ(operations.priceChange, (std::set<std::string>{"Typ", "KodPLU", "Cena"}));
    EXPECT_EQ(operations.deletion, (std::set<std::string>{"Typ", "KodPLU"}));
    EXPECT_TRUE(operations.deletesSales);  // reading the sales closes the register's period
    EXPECT_TRUE(operations.deletesAllGoods);
}

// The Elcom Euro models carry every field their plug-in reads, number VAT rates and units from 1 as the
// register does, and keep the sales read in obroty.xml (their sales read clears the register).
TEST_F(ConfigLibraryTest, ElcomModelsCarryWhatTheirPlugInReads) {
    Document doc;
    ASSERT_TRUE(loadBuiltinDescriptor(doc));
    const std::vector<Node> models = doc.selectNodes("//DobDvcUni:Model[starts-with(@id, 'devbase_Elcom_')]");
    ASSERT_EQ(models.size(), 7u);
    const char* const fields[] = {
        "DobDvcUni:Towary/DobDvcUni:Towar/DobDvcUni:CenaOtwarta",
        "DobDvcUni:Towary/DobDvcUni:Towar/DobDvcUni:KodOpakowania",
        "DobDvcUni:Towary/DobDvcUni:Towar/DobDvcUni:JednostkaMiary",
        "DobDvcUni:Towary/DobDvcUni:ZmianaCenTowarów/DobDvcUni:Typ",
        "DobDvcUni:Towary/DobDvcUni:ZmianaCenTowarów/DobDvcUni:KodPLU",
        "DobDvcUni:Towary/DobDvcUni:ZmianaCenTowarów/DobDvcUni:Cena",
        "DobDvcUni:Towary/DobDvcUni:ZmianaCenTowarów/DobDvcUni:CenaOtwarta",
        "DobDvcUni:Towary/DobDvcUni:UsuwanieTowarów/DobDvcUni:Typ",
        "DobDvcUni:Towary/DobDvcUni:UsuwanieTowarów/DobDvcUni:KodPLU",
        "DobDvcUni:Operacje/DobDvcUni:UsuwanieWszystkichTowarów",
    };
    for (const Node& model : models) {
        const std::string id = model.attribute("id").value_or("");
        for (const char* field : fields) EXPECT_TRUE(model.selectSingleNode(cp(field))) << id << " " << field;
        bool deletes = false;
        EXPECT_TRUE(XmlChildBool(model, cp("DobDvcUni:Operacje/DobDvcUni:OdbiórSprzedaży/@usuwanie"), deletes));
        EXPECT_TRUE(deletes) << id;
        std::vector<std::string> vat;
        for (const Node& position :
             model.selectNodes("DobDvcUni:Konfiguracja/DobDvcUni:Mapowanie[@rodzaj='VAT']/DobDvcUni:Pozycja/DobDvcUni:Id"))
            vat.push_back(position.text());
        EXPECT_EQ(vat, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"})) << id;
        std::vector<std::string> units;
        for (const Node& position : model.selectNodes(
                 "DobDvcUni:Konfiguracja/DobDvcUni:Mapowanie[@rodzaj='Jednostki miar']/DobDvcUni:Pozycja/DobDvcUni:Id"))
            units.push_back(position.text());
        EXPECT_EQ(units, (std::vector<std::string>{"1", "2"})) << id;
    }
}

// The DSA 100S plug-in reads the kind of every record (goods and returnable packages go to different tables), the
// PLU code always, the price in a price change, and the name, bar code and VAT rate of goods it programs; reading
// the sales clears the register's counters.
TEST_F(ConfigLibraryTest, TheDsa100sModelCarriesWhatItsOperationsRead) {
    Document doc;
    ASSERT_TRUE(loadBuiltinDescriptor(doc));
    const Node model = builtinModel(doc, "devbase_DSA100S");
    ASSERT_TRUE(model);
    const ModelOperations operations = modelOperations(model);
    EXPECT_EQ(operations.sent, (std::set<std::string>{"Typ", "KodPLU", "KodKreskowy", "Nazwa", "Cena", "VAT"}));
    EXPECT_EQ(fieldNames(model, "DobDvcUni:Towary/DobDvcUni:Opakowanie/*"),
              (std::set<std::string>{"Typ", "KodPLU", "Cena"}));
    EXPECT_EQ(operations.priceChange, (std::set<std::string>{"Typ", "KodPLU", "Cena"}));
    EXPECT_EQ(operations.deletion, (std::set<std::string>{"Typ", "KodPLU"}));
    EXPECT_TRUE(operations.deletesSales);
    EXPECT_TRUE(operations.deletesAllGoods);
    CUfCurrency maximum;
    EXPECT_TRUE(XmlChildCurrency(model, "DobDvcUni:Towary/DobDvcUni:Opakowanie/DobDvcUni:Cena/@max", maximum));
    EXPECT_EQ(maximum.GetRaw(), 9999900);  // five digits of hundredths
}

// A field a model's descriptor lists is read, checked and sent by the driver, and is what the host tells the user
// reaches the device: a field the plug-in never writes to the device stays out. The PS3000 keys its goods by PLU
// code and takes its scanning codes from the additional bar codes, linked to the goods, so its bar code is only
// the key of goods identified by bar code; an Elzab goods line carries no open-price mark, so an open price would
// be programmed as a fixed one (a zero price as a goods sold at 0.00).
TEST_F(ConfigLibraryTest, AModelListsOnlyTheFieldsItsPlugInWritesToTheDevice) {
    Document doc;
    ASSERT_TRUE(loadBuiltinDescriptor(doc));
    const Node novitus = builtinModel(doc, "devbase_PS3000");
    ASSERT_TRUE(novitus);
    for (const char* kind : {"Towar", "Opakowanie"}) {
        SCOPED_TRACE(kind);
        const std::string barcode = std::string("DobDvcUni:Towary/DobDvcUni:") + kind + "/DobDvcUni:KodKreskowy";
        ASSERT_EQ(novitus.selectNodes(cp(barcode.c_str())).size(), 1u);
        EXPECT_EQ(novitus.selectNodes(cp((barcode + "[@tylkoIdent='1' or @tylkoIdent='true']").c_str())).size(), 1u);
    }
    EXPECT_EQ(fieldNames(novitus, "DobDvcUni:Towary/DobDvcUni:Towar/DobDvcUni:DodatkoweKodyKreskowe").size(), 1u);
    const Node elzab = builtinModel(doc, "devbase_Elzab");
    ASSERT_TRUE(elzab);
    EXPECT_TRUE(fieldNames(elzab, "DobDvcUni:Towary/*/DobDvcUni:CenaOtwarta").empty());
}

// The fields each model's plug-in reads in a price change and a deletion must reach its data file: a field the
// descriptor leaves out is not written, and the plug-in then takes its absence as a value (a price change
// without CenaOtwarta would clear the register's open-price flag; one without Typ would treat a package as goods).
// Models whose plug-in clears the register's sales counters when it reads them say so with usuwanie="true", so
// that the driver keeps a copy until the host has the sales and reports what happened to them in the device.
TEST_F(ConfigLibraryTest, EachModelCarriesTheFieldsItsOperationsRead) {
    Document doc;
    ASSERT_TRUE(loadBuiltinDescriptor(doc));
    struct Case {
        const char* model;
        std::set<std::string> priceChange, deletion;
        bool salesClearedOnRead;
    };
    const Case cases[] = {
        {"devbase_PS3000", {"Typ", "KodPLU", "KodKreskowy", "Cena", "CenaOtwarta"}, {"Typ", "KodPLU", "KodKreskowy"}, true},
        {"devbase_POSNET", {"Typ", "KodPLU", "Cena"}, {"Typ", "KodPLU"}, true},
        {"devbase_NEO", {"Typ", "KodPLU", "Cena"}, {"Typ", "KodPLU"}, true},
        {"devbase_Elzab", {"KodPLU", "Cena"}, {"KodPLU"}, true},  // the price change takes the rest from the register
        {"devbase_TEST", {"Typ", "KodPLU", "KodKreskowy", "Cena", "CenaOtwarta"}, {"Typ", "KodPLU", "KodKreskowy"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const Node model = builtinModel(doc, c.model);
        ASSERT_TRUE(model);
        const ModelOperations operations = modelOperations(model);
        for (const std::string& field : c.priceChange)
            EXPECT_TRUE(operations.priceChange.count(field)) << "price change: " << field;
        for (const std::string& field : c.deletion) EXPECT_TRUE(operations.deletion.count(field)) << "deletion: " << field;
        EXPECT_EQ(operations.deletesSales, c.salesClearedOnRead);
    }
}

}  // namespace
}  // namespace registerconfig_test
