/*
 * Tests Document and Node: encodings and code page 1250 texts, the first error with its line and
 * source line, refusal of document type declarations, memory input of exact length, prefixed XPath
 * queries with bound variables, XmlError for bad queries, and loading from a file.
 */
#include "platform/xml/document.h"
#include "platform/xml/tests/test_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace dob::xml {
namespace {

using test::cp;

const char* const kVazededovuNs = "http://www.dobmar.pl/UF/Vazededovu.xsd";

std::string descriptor(std::string_view encoding, std::string_view body) {
    return cp(std::string("<?xml version=\"1.0\" encoding=\"") + std::string(encoding) + "\"?>\n" +
              "<Vazededovu xmlns=\"" + kVazededovuNs + "\" wersja=\"1.0\">\n" + std::string(body) + "\n</Vazededovu>");
}

TEST(XmlDocument, LoadsWindows1250WithPolishNamesAndGivesCp1250Texts) {
    Document doc;
    ASSERT_TRUE(doc.loadMemory(descriptor("windows-1250", "<Sterownik typ=\"Waga etykietująca\">"
                                                          "<Nazwa>Żółć</Nazwa><OdbiórSprzedaży usuwanie=\"1\"/>"
                                                          "</Sterownik>"),
                               "opis.xml"))
        << doc.parseError().reason;
    // XPath 1.0 has no default namespace, so elements in the root's default namespace are reached
    // only through a bound prefix.
    doc.setSelectionNamespaces({{"DobDvcUni", kVazededovuNs}});
    Node driver = doc.selectSingleNode("/DobDvcUni:Vazededovu/DobDvcUni:Sterownik");
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver.attribute("typ"), cp("Waga etykietująca"));
    EXPECT_EQ(driver.selectSingleNode("DobDvcUni:Nazwa").text(), cp("Żółć"));
    // The query holds non-ASCII letters, so it also goes through cp.
    Node sale = driver.selectSingleNode(cp("DobDvcUni:OdbiórSprzedaży"));
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale.name(), cp("OdbiórSprzedaży"));
    EXPECT_EQ(sale.namespaceUri(), kVazededovuNs);
    EXPECT_EQ(sale.parent(), driver);
    EXPECT_FALSE(sale.attribute("brak").has_value());
    EXPECT_EQ(sale.line(), 3);
}

TEST(XmlDocument, LoadsIso88592) {
    // In ISO-8859-2 the letter s with acute is 0xB6 (0x9C in code page 1250).
    std::string bytes = "<?xml version=\"1.0\" encoding=\"iso-8859-2\"?><a>\xB6</a>";
    Document doc;
    ASSERT_TRUE(doc.loadMemory(bytes)) << doc.parseError().reason;
    // The same letter comes back as its code page 1250 byte.
    EXPECT_EQ(doc.rootElement().text(), "\x9C");
}

TEST(XmlDocument, NotWellFormedGivesFirstErrorLineAndSourceLine) {
    Document doc;
    std::string bytes = descriptor("windows-1250", "<Nazwa>Łódź</Nazwa>\n<Model><Nazwa>x</Model>");
    EXPECT_FALSE(doc.loadMemory(bytes, "zly.xml"));
    const ParseError& error = doc.parseError();
    EXPECT_TRUE(error.failed);
    EXPECT_FALSE(doc.isLoaded());
    EXPECT_EQ(error.url, "zly.xml");
    EXPECT_EQ(error.line, 4);
    EXPECT_EQ(error.srcText, "<Model><Nazwa>x</Model>");
    EXPECT_NE(error.reason.find("Nazwa"), std::string::npos) << error.reason;
    EXPECT_NE(error.reason.back(), '\n');
}

TEST(XmlDocument, SourceLineKeepsCp1250BytesAndDropsCarriageReturn) {
    Document doc;
    std::string bytes = cp("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<a>\r\n<b>Żółw</c>\r\n</a>");
    EXPECT_FALSE(doc.loadMemory(bytes));
    EXPECT_EQ(doc.parseError().line, 3);
    EXPECT_EQ(doc.parseError().srcText, cp("<b>Żółw</c>"));
}

TEST(XmlDocument, RefusesDoctypeSoNoEntityIsEverExpanded) {
    const std::string cases[] = {
        "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY x \"xxxxxxxx\"><!ENTITY y \"&x;&x;&x;&x;\">]>\n<a>&y;</a>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\">\n<a/>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\n<a>&e;</a>",
    };
    for (const std::string& bytes : cases) {
        Document doc;
        EXPECT_FALSE(doc.loadMemory(bytes)) << bytes;
        EXPECT_EQ(doc.parseError().line, 2) << bytes;
        EXPECT_NE(doc.parseError().reason.find("DOCTYPE"), std::string::npos) << doc.parseError().reason;
    }
}

TEST(XmlDocument, UndeclaredPrefixIsAnError) {
    Document doc;
    // Prefix x is never declared, and that namespace error fails the load.
    EXPECT_FALSE(doc.loadMemory("<a><x:b/></a>"));
    EXPECT_TRUE(doc.parseError().failed);
}

TEST(XmlDocument, ReadsExactlyTheBytesGivenWithoutTerminator) {
    std::string buffer = "<a>1</a>GARBAGE";
    Document doc;
    // The first 8 bytes are exactly <a>1</a>; the whole buffer has text after the root element and
    // is not well-formed.
    EXPECT_TRUE(doc.loadMemory(std::string_view(buffer).substr(0, 8)));
    EXPECT_FALSE(doc.loadMemory(buffer));
}

TEST(XmlDocument, QualifiedNameKeepsThePrefix) {
    Document doc;
    ASSERT_TRUE(doc.loadMemory(std::string("<x:Vazededovu xmlns:x=\"") + kVazededovuNs + "\"><x:Model/></x:Vazededovu>"));
    doc.setSelectionNamespaces({{"DobDvcUni", kVazededovuNs}});
    // Matching goes by namespace URI, so the query's prefix can differ from the document's x.
    Node model = doc.selectSingleNode("//DobDvcUni:Model");
    ASSERT_TRUE(model);
    EXPECT_EQ(model.name(), "x:Model");
    EXPECT_EQ(model.localName(), "Model");
}

TEST(XmlDocument, VariablesMatchValuesWithQuotesExactlyAndNothingElse) {
    // Pasted into a quoted literal, this value would make the predicate an always-true or; as a
    // variable it matches only the element that holds it.
    const std::string injection = "Q\" or \"1\"=\"1";
    // XPath 1.0 has no literal that holds both kinds of quote, so only a variable can compare with
    // this value.
    const std::string bothQuotes = "a'b\"c";
    Document doc;
    std::string body = "<Model><Nazwa>A</Nazwa></Model>"
                       "<Model><Nazwa>Q&quot; or &quot;1&quot;=&quot;1</Nazwa></Model>"
                       "<Model><Nazwa>a'b&quot;c</Nazwa></Model>";
    ASSERT_TRUE(doc.loadMemory(descriptor("windows-1250", body)));
    doc.setSelectionNamespaces({{"DobDvcUni", kVazededovuNs}});
    const std::string query = "//DobDvcUni:Model[DobDvcUni:Nazwa=$name]";
    struct Case {
        std::string name;
        std::size_t count;
    };
    // "1" and the run of quotes and or equal no Nazwa, so both find nothing.
    for (const Case& c : {Case{injection, 1}, Case{bothQuotes, 1}, Case{"A", 1}, Case{"1", 0},
                          Case{"\" or \"\"=\"", 0}}) {
        std::vector<Node> found = doc.selectNodes(query, {{"name", c.name}});
        ASSERT_EQ(found.size(), c.count) << c.name;
        if (c.count == 1) {
            EXPECT_EQ(found[0].selectSingleNode("DobDvcUni:Nazwa").text(), c.name);
        }
    }
}

TEST(XmlDocument, BadQueriesThrow) {
    Document doc;
    ASSERT_TRUE(doc.loadMemory("<a><b/></a>"));
    // In order, the causes are a syntax error, a number instead of a node set, an unbound prefix
    // and an unbound variable.
    EXPECT_THROW(doc.selectNodes("//b["), XmlError);
    EXPECT_THROW(doc.selectNodes("count(//b)"), XmlError);
    EXPECT_THROW(doc.selectNodes("//p:b"), XmlError);  // unbound prefix
    EXPECT_THROW(doc.selectNodes("//b[.=$missing]"), XmlError);
    // Checks the code and description that the same syntax error carries.
    try {
        doc.selectNodes("//b[");
    } catch (const XmlError& error) {
        EXPECT_EQ(error.hresult(), kXmlEFail);
        EXPECT_FALSE(error.description().empty());
    }
    Document empty;
    EXPECT_THROW(empty.selectNodes("/a"), XmlError);
}

TEST(XmlDocument, LoadsFileAndReportsMissingFile) {
    // A folder named after the process id keeps concurrent runs apart; only EXPECT checks follow,
    // so remove_all is reached even when a check fails.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("dob_xml_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::path file = folder / "raport.xml";
    std::ofstream(file, std::ios::binary) << "<Raport><Status/></Raport>";
    Document doc;
    EXPECT_TRUE(doc.loadFile(file));
    EXPECT_TRUE(doc.selectSingleNode("/Raport/Status"));
    EXPECT_FALSE(doc.loadFile(folder / "brak.xml"));
    EXPECT_TRUE(doc.parseError().failed);
    EXPECT_FALSE(doc.parseError().reason.empty());
    std::filesystem::remove_all(folder);
}

TEST(XmlDocument, NodeTextOfAttributeAndChildren) {
    Document doc;
    ASSERT_TRUE(doc.loadMemory("<a k=\"v\"><b>1</b><!--c--><b>2</b>text</a>"));
    Node root = doc.rootElement();
    // The texts of both b elements and the trailing text are joined; the comment adds nothing.
    EXPECT_EQ(root.text(), "12text");
    EXPECT_EQ(root.childElements().size(), 2u);
    Node attribute = root.selectSingleNode("@k");
    EXPECT_TRUE(attribute.isAttribute());
    EXPECT_EQ(attribute.text(), "v");
    EXPECT_EQ(attribute.name(), "k");
    // c is the text of a comment, not a child element, so nothing is selected.
    EXPECT_FALSE(root.selectSingleNode("c"));
}

}  // namespace
}  // namespace dob::xml
