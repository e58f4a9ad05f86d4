// Every schema judged on files that each break one rule, and on files in the form the device program writes.
#include "configlibs/registerconfig/tests/fixture.h"
#include "framework/schemas/namespaces.h"
#include "framework/util/xmlload.h"

#include <vector>

namespace registerconfig_test {
namespace {

using dob::xml::Document;

// A document as numbered lines (UTF-8 here, code page 1250 on disk) joined by a line end.
struct Lines {
    // Each entry is one logical line, but an entry may itself contain "\n" (as positions()
    // builds), so file line numbers can run ahead of the vector indices.
    std::vector<std::string> lines;
    // Placed only between entries and never after the last, so a document can end without a line
    // end, as the device program's files do.
    std::string end = "\n";

    // Numbering is 1-based to match the line numbers the parser reports. Example: with(12, "")
    // blanks the twelfth entry and leaves an empty line there, so later lines keep their numbers.
    Lines with(std::size_t lineNumber, std::string text) const {
        // The change goes to a copy, so shared constants such as kDescriptor stay intact and calls
        // can be chained, as in .with(4, ...).with(5, ...).
        Lines copy = *this;
        // at() throws std::out_of_range for a number past the end; 0 wraps round to a huge index
        // and throws too.
        copy.lines.at(lineNumber - 1) = std::move(text);
        return copy;
    }
    // Returns the text as it goes to disk: joined first, then passed through cp, which the struct
    // comment ties to code page 1250.
    std::string bytes() const {
        std::string out;
        // Example: {"a", "b"} with end "\r\n" gives "a\r\nb", with nothing after "b".
        for (std::size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? end : "");
        return cp(out);
    }
};

// One input document paired with the outcome its schema must give.
struct Case {
    std::string name;
    Lines document;
    // Any other value is the line the parse error must be reported on.
    int line;  // 0: valid
};

class SchemaFixtures : public ConfigLibraryTest {
protected:
    // Each case is written under the same fileName, loaded against the given schema and namespace,
    // and checked in one of two ways depending on c.line.
    void judge(const std::vector<Case>& cases, int schemaId, const char* namespaceUri, const std::string& fileName) {
        for (const Case& c : cases) {
            std::string path = write(fileName, c.document.bytes());
            // The error state is cleared before each load so one case's error text or code cannot
            // satisfy the checks of the next.
            setLastError("", 0);
            Document doc;
            HRESULT result = LoadXmlWithSchema(doc, path, schemaId, namespaceUri);
            // A valid document must load with S_OK and leave the error code at 0.
            if (c.line == 0) {
                EXPECT_EQ(result, S_OK) << c.name << ": " << lastErrorText();
                EXPECT_EQ(lastErrorCode(), 0u) << c.name;
                continue;
            }
            EXPECT_EQ(result, E_FAIL) << c.name;
            // The prefix goes through cp like the file bytes because it holds a non-ASCII letter
            // and must compare equal to the error text byte for byte.
            const std::string prefix = cp("Nieprawidłowy format pliku \"") + fileName + "\": ";
            // rfind(prefix, 0) can only match at position 0, so this checks that the text starts
            // with the prefix; it yields npos, and fails, otherwise.
            EXPECT_EQ(lastErrorText().rfind(prefix, 0), 0u) << c.name << ": " << lastErrorText();
            EXPECT_EQ(lastErrorCode(), 0x80000042u) << c.name;
            // The line number pins down which element broke the rule, not just that loading
            // failed.
            EXPECT_EQ(doc.parseError().line, c.line) << c.name << ": " << doc.parseError().reason;
        }
    }
};

// The base descriptor that every descriptor case edits; the trailing numbers match the line
// numbers with() takes.
const Lines kDescriptor{{
    R"(<?xml version="1.0" encoding="windows-1250"?>)",                                                  // 1
    R"(<Vazededovu xmlns="http://www.dobmar.pl/UF/Vazededovu.xsd" wersja="1.0">)",                      // 2
    R"(  <Sterownik typ="Kasa fiskalna">)",                                                             // 3
    R"(    <Nazwa>devbase</Nazwa>)",                                                                    // 4
    R"(    <Producent>Dobmar</Producent>)",                                                             // 5
    R"(    <Wersja>1</Wersja>)",                                                                        // 6
    R"(    <PlikExe>devbase.exe</PlikExe>)",                                                            // 7
    R"(    <Modele>)",                                                                                  // 8
    R"(      <Model id="devbase_X" param="-x">)",                                                       // 9
    R"(        <Nazwa>Kasa X</Nazwa>)",                                                                 // 10
    R"(        <Producent>Żółw</Producent>)",                                                           // 11
    R"(        <Operacje><SprawdzeniePołączenia/><OdbiórSprzedaży usuwanie="true"/></Operacje>)",       // 12
    R"(        <Konfiguracja><Mapowanie rodzaj="Grupy" liczbaPozycji="10" pierwszyId="1"/></Konfiguracja>)",  // 13
    R"(        <Towary rozdzielnośćKodówPLU="0">)",                                                     // 14
    R"(          <Towar ident="KodPLU"><KodPLU min="1" max="9999"/><Nazwa długość="20"/><Cena zerowa="0" max="9999.99"/></Towar>)",  // 15
    R"(          <ZmianaCenTowarów><KodPLU/><Cena/></ZmianaCenTowarów>)",                               // 16
    R"(        </Towary>)",                                                                             // 17
    R"(        <Dokument><Nagłówek><Typ/><Kontrahent/></Nagłówek><Pozycja><KodPLU/><Nazwa/></Pozycja></Dokument>)",  // 18
    R"(      </Model>)",                                                                                // 19
    R"(    </Modele>)",                                                                                 // 20
    R"(  </Sterownik>)",                                                                                // 21
    R"(</Vazededovu>)",                                                                                 // 22
}};

std::string positions(int count) {
    std::string text = R"(        <Konfiguracja><Mapowanie rodzaj="Ceny">)";
    for (int i = 1; i <= count; ++i) text += "\n<Pozycja><Id>" + std::to_string(i) + "</Id><Nazwa>C</Nazwa></Pozycja>";
    return text + "\n</Mapowanie></Konfiguracja>";
}

TEST_F(SchemaFixtures, Descriptors) {
    // The 50-character string sits exactly on the length bound: adding one more character must
    // turn a valid producer or model name invalid.
    const std::string fifty(50, 'x');
    // Case names say what each edit does; the third field is the line the schema must reject.
    const std::vector<Case> cases = {
        {"valid", kDescriptor, 0},
        {"usuwanie false", kDescriptor.with(12, R"(<Operacje><OdbiórSprzedaży usuwanie="false"/></Operacje>)"), 0},
        {"no Operacje", kDescriptor.with(12, ""), 0},
        {"OdbiórSprzedaży without usuwanie", kDescriptor.with(12, R"(<Operacje><OdbiórSprzedaży/></Operacje>)"), 12},
        {"usuwanie not a boolean", kDescriptor.with(12, R"(<Operacje><OdbiórSprzedaży usuwanie="tak"/></Operacje>)"), 12},
        {"operations out of order", kDescriptor.with(12, R"(<Operacje><OdbiórSprzedaży usuwanie="1"/><Konfiguracja/></Operacje>)"), 12},
        {"OkresWażności in a price change", kDescriptor.with(16, R"(<ZmianaCenTowarów><OkresWażności/></ZmianaCenTowarów>)"), 16},
        {"OkresWazności in a price change", kDescriptor.with(16, R"(<ZmianaCenTowarów><OkresWazności/></ZmianaCenTowarów>)"), 0},
        {"OkresWazności in goods", kDescriptor.with(15, R"(<Towar ident="KodPLU"><OkresWazności/></Towar>)"), 15},
        {"bar in the driver producer", kDescriptor.with(5, "<Producent>Dob|mar</Producent>"), 5},
        {"driver producer of 50", kDescriptor.with(5, "<Producent>" + fifty + "</Producent>"), 0},
        {"driver producer of 51", kDescriptor.with(5, "<Producent>" + fifty + "x</Producent>"), 5},
        {"empty driver producer", kDescriptor.with(5, "<Producent></Producent>"), 5},
        {"bar in the model name", kDescriptor.with(10, "<Nazwa>Kasa|X</Nazwa>"), 10},
        {"empty model name", kDescriptor.with(10, "<Nazwa></Nazwa>"), 10},
        {"model name of 51", kDescriptor.with(10, "<Nazwa>" + fifty + "y</Nazwa>"), 10},
        {"1000 positions", kDescriptor.with(13, positions(1000)), 0},
        {"1001 positions", kDescriptor.with(13, positions(1001)), 13 + 1001},
        {"position count 0", kDescriptor.with(13, R"(<Konfiguracja><Mapowanie rodzaj="VAT" liczbaPozycji="0"/></Konfiguracja>)"), 13},
        {"position count 1001", kDescriptor.with(13, R"(<Konfiguracja><Mapowanie rodzaj="VAT" liczbaPozycji="1001"/></Konfiguracja>)"), 13},
        {"unknown mapping kind", kDescriptor.with(13, R"(<Konfiguracja><Mapowanie rodzaj="Inne"/></Konfiguracja>)"), 13},
        {"mapping Jednostki miar", kDescriptor.with(13, R"(<Konfiguracja><Mapowanie rodzaj="Jednostki miar"><Pozycja><Id>0</Id><Nazwa>kg</Nazwa></Pozycja></Mapowanie></Konfiguracja>)"), 0},
        {"position without a name", kDescriptor.with(13, R"(<Konfiguracja><Mapowanie rodzaj="Własne"><Pozycja><Id>0</Id></Pozycja></Mapowanie></Konfiguracja>)"), 13},
        {"unknown device kind", kDescriptor.with(3, R"(  <Sterownik typ="Kasa">)"), 3},
        {"scale driver", kDescriptor.with(3, R"(  <Sterownik typ="Waga etykietująca">)"), 0},
        {"version with a point", kDescriptor.with(6, "<Wersja>1.0</Wersja>"), 6},
        {"driver elements out of order", kDescriptor.with(4, "<Producent>Dobmar</Producent>").with(5, "<Nazwa>d</Nazwa>"), 4},
        {"goods without ident", kDescriptor.with(15, "<Towar><Typ/></Towar>"), 15},
        {"ident Nazwa", kDescriptor.with(15, R"(<Towar ident="Nazwa"/>)"), 15},
        {"ident2 bar code", kDescriptor.with(15, R"(<Towar ident="KodPLU" ident2="KodKreskowy"><KodKreskowy długość="13" zera="0" numeryczny="1" tylkoIdent="1"/></Towar>)"), 0},
        {"PLU maximum 0", kDescriptor.with(15, R"(<Towar ident="KodPLU"><KodPLU max="0"/></Towar>)"), 15},
        {"price maximum not a number", kDescriptor.with(15, R"(<Towar ident="KodPLU"><Cena max="dużo"/></Towar>)"), 15},
        {"Towary without Towar", kDescriptor.with(15, "<!-- -->"), 16},
        {"unknown document field", kDescriptor.with(18, "<Dokument><Nagłówek/><Pozycja><Cena/></Pozycja></Dokument>"), 18},
        {"document without item", kDescriptor.with(18, "<Dokument><Nagłówek/></Dokument>"), 18},
        {"missing wersja", kDescriptor.with(2, R"(<Vazededovu xmlns="http://www.dobmar.pl/UF/Vazededovu.xsd">)"), 2},
        {"other namespace", kDescriptor.with(2, R"(<Vazededovu xmlns="http://www.dobmar.pl/UF/Inny.xsd" wersja="1.0">)"), 2},
        {"not well-formed", kDescriptor.with(11, "<Producent>Żółw</Producnet>"), 11},
        {"undeclared entity", kDescriptor.with(11, "<Producent>&x;</Producent>"), 11},
        {"prefixed elements", Lines{{
             R"(<?xml version="1.0" encoding="windows-1250"?>)",
             R"(<x:Vazededovu xmlns:x="http://www.dobmar.pl/UF/Vazededovu.xsd" wersja="1.0"><x:Sterownik typ="Kasa fiskalna">)",
             R"(<x:Nazwa>d</x:Nazwa><x:Producent>p</x:Producent><x:Wersja>1</x:Wersja><x:PlikExe>e</x:PlikExe>)",
             R"(<x:Modele><x:Model><x:Nazwa>m</x:Nazwa><x:Producent>p</x:Producent></x:Model></x:Modele>)",
             R"(</x:Sterownik></x:Vazededovu>)"}},
         0},
    };
    // The file name "opis.xml" also appears in the expected error prefix.
    judge(cases, dob::schemas::kDescriptorSchemaId, dob::schemas::kDescriptorNamespace, "opis.xml");
}

// raport.xml as the device program writes it: CR LF line ends, no line end after the root's end tag.
const Lines kReport{{
    R"(<?xml version="1.0" encoding="windows-1250" ?>)",                               // 1
    R"(<Raport operacja="PrzesyłanieTowarów" xmlns="http://www.dobmar.pl/UF/Raport.xsd">)",  // 2
    "\t<Komunikat>",                                                                    // 3
    "\t\t<Typ>W</Typ>",                                                                 // 4
    "\t\t<Numer>7</Numer>",                                                             // 5
    "\t\t<Treść>ma za długą nazwę</Treść>",                                             // 6
    "\t\t<Towar>12</Towar>",                                                            // 7
    "\t</Komunikat>",                                                                   // 8
    "\t<Status>",                                                                       // 9
    "\t\t<Typ>OK</Typ>",                                                                // 10
    "\t</Status>",                                                                      // 11
    "</Raport>",                                                                        // 12
}, "\r\n"};

// The cases edit kReport, whose CR LF line ends and missing final line end are the form the
// reports must accept.
TEST_F(SchemaFixtures, Reports) {
    Lines truncated = kReport;
    truncated.lines.resize(8);
    truncated.lines.push_back("");
    const std::vector<Case> cases = {
        {"valid", kReport, 0},
        {"report of a failed start", kReport.with(2, R"(<Raport operacja="InicjalizacjaSterownika" xmlns="http://www.dobmar.pl/UF/Raport.xsd">)"), 0},
        {"status with a text", kReport.with(10, "\t\t<Typ>E</Typ><Treść>Brak pliku STER_UNI.XML</Treść>"), 0},
        {"message without number and goods", kReport.with(5, "").with(7, ""), 0},
        {"every type", kReport.with(4, "<Typ>C</Typ>").with(10, "<Typ>I</Typ>"), 0},
        {"unknown type", kReport.with(4, "\t\t<Typ>X</Typ>"), 4},
        {"negative number", kReport.with(5, "\t\t<Numer>-1</Numer>"), 5},
        {"empty text", kReport.with(6, "\t\t<Treść></Treść>"), 6},
        {"message without text", kReport.with(6, ""), 7},
        {"goods id not a number", kReport.with(7, "\t\t<Towar>A12</Towar>"), 7},
        {"status without type", kReport.with(10, ""), 9},
        {"unknown operation", kReport.with(2, R"(<Raport operacja="Inna" xmlns="http://www.dobmar.pl/UF/Raport.xsd">)"), 2},
        {"no operation", kReport.with(2, R"(<Raport xmlns="http://www.dobmar.pl/UF/Raport.xsd">)"), 2},
        {"data namespace", kReport.with(2, R"(<Raport operacja="PrzesyłanieTowarów" xmlns="http://www.dobmar.pl/UF/Dane.xsd">)"), 2},
        {"cut short by a crash", truncated, 9},
    };
    judge(cases, dob::schemas::kReportSchemaId, dob::schemas::kReportNamespace, "raport.xml");
}

Lines dataFile(const std::string& operation, const std::string& record) {
    return Lines{{R"(<?xml version="1.0" encoding="windows-1250" ?>)",
                  "<Dane operacja=\"" + operation + "\" xmlns=\"http://www.dobmar.pl/UF/Dane.xsd\">",
                  "\t" + record, "</Dane>"},
                 "\r\n"};
}

// The import schema is judged on one record carrying every field, then on records that each break
// one rule.
TEST_F(SchemaFixtures, ImportedGoods) {
    // The record includes negative and fractional prices, an escaped ampersand and 2024-02-29,
    // which is valid only because 2024 is a leap year.
    const std::string full = R"(<Towar><Ty>T</Ty><Sy>S1</Sy><KP>12</KP><KK>5900000000001</KK><DK>1</DK><DK>2</DK><KO>3</KO><Na>Żółw &amp; s-ka</Na><Ce id="1">12.5</Ce><Ce id="2">-0.25</Ce><CO>0</CO><Va>1</Va><Gr>2</Gr><JM>0</JM><Wł id="3">x</Wł><Wa>1</Wa><Op>o</Op><Uw>u</Uw><OW>30</OW><DW>2024-02-29</DW><SW>s</SW><PK>p</PK></Towar>)";
    const std::vector<Case> cases = {
        {"every field", dataFile("ImportTowarów", full), 0},
        {"no goods", dataFile("ImportTowarów", ""), 0},
        {"goods with an id", dataFile("ImportTowarów", "<Towar><Id>1</Id><Na>a</Na></Towar>"), 3},
        {"fields out of order", dataFile("ImportTowarów", "<Towar><Na>a</Na><KP>1</KP></Towar>"), 3},
        {"type other than T or O", dataFile("ImportTowarów", "<Towar><Ty>X</Ty></Towar>"), 3},
        {"price with a comma", dataFile("ImportTowarów", "<Towar><Ce>1,5</Ce></Towar>"), 3},
        {"open price 2", dataFile("ImportTowarów", "<Towar><CO>2</CO></Towar>"), 3},
        {"month 13", dataFile("ImportTowarów", "<Towar><DW>2024-13-01</DW></Towar>"), 3},
        {"other operation", dataFile("PrzesyłanieTowarów", "<Towar><Na>a</Na></Towar>"), 2},
    };
    judge(cases, dob::schemas::kImportedGoodsSchemaId, dob::schemas::kDataNamespace, "prog_kom.xml");
}

// One results schema must accept all four goods operations and reject the import operation.
TEST_F(SchemaFixtures, GoodsResults) {
    std::vector<Case> cases;
    // Each operation gets the same two records. The first carries the largest id the schema
    // allows, 4294967295; the second adds an IdUF after Id.
    for (const char* operation : {"PrzesyłanieTowarów", "ZmianaCenTowarów", "UsuwanieTowarów", "SprawdzenieDanychTowarów"})
        cases.push_back({operation, dataFile(operation, "<Towar><Id>4294967295</Id></Towar><Towar><Id>1</Id><IdUF>a</IdUF></Towar>"), 0});
    cases.push_back({"import", dataFile("ImportTowarów", "<Towar><Id>1</Id></Towar>"), 2});
    cases.push_back({"no id", dataFile("UsuwanieTowarów", "<Towar><IdUF>a</IdUF></Towar>"), 3});
    cases.push_back({"negative id", dataFile("UsuwanieTowarów", "<Towar><Id>-1</Id></Towar>"), 3});
    // One past the accepted maximum, 4294967296, must fail just as -1 does.
    cases.push_back({"id too large", dataFile("UsuwanieTowarów", "<Towar><Id>4294967296</Id></Towar>"), 3});
    judge(cases, dob::schemas::kGoodsResultsSchemaId, dob::schemas::kDataNamespace, "prog_kom.xml");
}

// Sales records must carry IdUF, Ilość and Wartość. Typ may be left out, and negative numbers are
// accepted.
TEST_F(SchemaFixtures, Sales) {
    // A dot is required as the decimal separator; "2,5" must fail on the record line.
    const std::vector<Case> cases = {
        {"sales", dataFile("OdbiórSprzedaży", "<Obrót><IdUF>A1</IdUF><Typ>O</Typ><Ilość>-2</Ilość><Wartość>-5</Wartość></Obrót>"), 0},
        {"type left out", dataFile("OdbiórSprzedaży", "<Obrót><IdUF>A1</IdUF><Ilość>2.5</Ilość><Wartość>12.25</Wartość></Obrót>"), 0},
        {"no sales", dataFile("OdbiórSprzedaży", ""), 0},
        {"quantity with a comma", dataFile("OdbiórSprzedaży", "<Obrót><IdUF>A1</IdUF><Ilość>2,5</Ilość><Wartość>1</Wartość></Obrót>"), 3},
        {"no value", dataFile("OdbiórSprzedaży", "<Obrót><IdUF>A1</IdUF><Ilość>2</Ilość></Obrót>"), 3},
        {"no host id", dataFile("OdbiórSprzedaży", "<Obrót><Ilość>2</Ilość><Wartość>1</Wartość></Obrót>"), 3},
        {"goods record", dataFile("OdbiórSprzedaży", "<Towar><Id>1</Id></Towar>"), 3},
        {"other operation", dataFile("ImportTowarów", ""), 2},
    };
    judge(cases, dob::schemas::kSalesSchemaId, dob::schemas::kDataNamespace, "obroty.xml");
}

}  // namespace
}  // namespace registerconfig_test
