/*
 * Tests Schema and SchemaCache: a valid document passes, each broken rule gives its line and
 * source line, a wrong target namespace is refused, non-schemas throw, a compiled schema outlives
 * its source document, and one schema validates on several threads.
 */
#include "platform/xml/schema.h"
#include "platform/xml/tests/test_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace dob::xml {
namespace {

using test::cp;

using test::kNs;

// Raport holds one or more Treść, then an optional xs:int Liczba, and needs a typ attribute with
// its single allowed value.
std::string schemaText(const std::string& targetNamespace) {
    return cp("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
              "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"" + targetNamespace +
              "\" xmlns=\"" + targetNamespace + "\" elementFormDefault=\"qualified\">\n"
              "<xs:element name=\"Raport\"><xs:complexType><xs:sequence>\n"
              "<xs:element name=\"Treść\" type=\"xs:string\" maxOccurs=\"unbounded\"/>\n"
              "<xs:element name=\"Liczba\" type=\"xs:int\" minOccurs=\"0\"/>\n"
              "</xs:sequence>\n"
              "<xs:attribute name=\"typ\" use=\"required\"><xs:simpleType><xs:restriction base=\"xs:string\">"
              "<xs:enumeration value=\"Waga etykietująca\"/></xs:restriction></xs:simpleType></xs:attribute>\n"
              "</xs:complexType></xs:element>\n</xs:schema>");
}

// Uses EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that return
// void.
Document load(const std::string& bytes) {
    Document doc;
    EXPECT_TRUE(doc.loadMemory(bytes)) << doc.parseError().reason;
    return doc;
}

std::string report(const std::string& attribute, const std::string& body) {
    return cp("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<Raport xmlns=\"" + kNs + "\"" + attribute +
              ">\n" + body + "\n</Raport>");
}

TEST(XmlSchema, ValidDocumentPassesAndEachBrokenRuleGivesItsLine) {
    SchemaCache cache;
    auto schema = cache.add("5002", kNs, load(schemaText(kNs)));
    ASSERT_TRUE(schema);
    EXPECT_EQ(cache.find("5002"), schema);
    EXPECT_EQ(cache.find("5003"), nullptr);

    Document valid = load(report(" typ=\"Waga etykietująca\"", "<Treść>ą</Treść>\n<Liczba>7</Liczba>"));
    EXPECT_TRUE(valid.validate(*schema)) << valid.parseError().reason;

    struct Case {
        std::string name;
        std::string document;
        int line;
    };
    const Case cases[] = {
        {"missing required attribute", report("", "<Treść>a</Treść>"), 2},
        {"value outside the enumeration", report(" typ=\"Kasa\"", "<Treść>a</Treść>"), 2},
        {"element out of order", report(" typ=\"Waga etykietująca\"", "<Liczba>1</Liczba>\n<Treść>a</Treść>"), 3},
        {"int overflow", report(" typ=\"Waga etykietująca\"", "<Treść>a</Treść>\n\n<Liczba>99999999999</Liczba>"), 5},
        {"wrong namespace",
         cp("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
            "<Raport xmlns=\"http://inny/UF/Test.xsd\" typ=\"Waga etykietująca\"/>"),
         2},
    };
    for (const Case& c : cases) {
        Document doc = load(c.document);
        EXPECT_FALSE(doc.validate(*schema)) << c.name;
        EXPECT_TRUE(doc.parseError().failed) << c.name;
        EXPECT_EQ(doc.parseError().line, c.line) << c.name << ": " << doc.parseError().reason;
        EXPECT_FALSE(doc.parseError().reason.empty()) << c.name;
        EXPECT_EQ(doc.parseError().srcText, [&] {
            std::string text = c.document;
            std::size_t start = 0;
            for (int i = 1; i < c.line; ++i) start = text.find('\n', start) + 1;
            return text.substr(start, text.find('\n', start) - start);
        }()) << c.name;
    }
}

TEST(XmlSchema, TargetNamespaceMustBeTheOneAddedFor) {
    SchemaCache cache;
    // A failed add leaves the key unused.
    EXPECT_THROW(cache.add("5002", "http://www.dobmar.pl/UF/Raport.xsd", load(schemaText(kNs))), XmlError);
    EXPECT_EQ(cache.find("5002"), nullptr);
}

TEST(XmlSchema, DocumentThatIsNotASchemaThrows) {
    try {
        // An xs:element without a name is not a valid schema, so compile throws E_FAIL with the
        // engine's message.
        Schema::compile(load("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element/></xs:schema>"));
        FAIL() << "compiled";
    } catch (const XmlError& error) {
        EXPECT_EQ(error.hresult(), kXmlEFail);
        EXPECT_FALSE(error.description().empty());
    }
    EXPECT_THROW(Schema::compile(load("<a/>")), XmlError);
    // A Document that was never loaded throws before any compiling.
    EXPECT_THROW(Schema::compile(Document()), XmlError);
}

TEST(XmlSchema, SchemaOutlivesTheDocumentItWasCompiledFrom) {
    std::shared_ptr<const Schema> schema;
    {
        Document source = load(schemaText(kNs));
        // source goes out of scope here; the Schema's own copy of the tree keeps validation
        // working.
        schema = Schema::compile(source);
    }
    Document doc = load(report(" typ=\"Waga etykietująca\"", "<Treść>a</Treść>"));
    EXPECT_TRUE(doc.validate(*schema));
}

}  // namespace
}  // namespace dob::xml

namespace dob::xml {
namespace {

// Four threads each validate 50 documents through one cached schema.
TEST(XmlSchemaThreads, OneCompiledSchemaValidatesOnSeveralThreads) {
    const std::string ns = "http://www.dobmar.pl/UF/Test.xsd";
    Document schemaDocument;
    ASSERT_TRUE(schemaDocument.loadMemory(
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"" + ns +
        "\" elementFormDefault=\"qualified\"><xs:element name=\"a\" type=\"xs:int\"/></xs:schema>"));
    SchemaCache cache;
    auto schema = cache.add("k", ns, schemaDocument);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Valid and invalid documents alternate, shifted by thread: for t = 1 and i = 0
                // the value is x0, which is not an int.
                bool shouldPass = (i + t) % 2 == 0;
                Document doc;
                std::string value = shouldPass ? std::to_string(i) : "x" + std::to_string(i);
                if (!doc.loadMemory("<a xmlns=\"" + ns + "\">" + value + "</a>")) {
                    ++wrong;
                    continue;
                }
                // find takes the cache lock on every call.
                if (doc.validate(*cache.find("k")) != shouldPass) ++wrong;
                // The reason of a failing document must name the value it held.
                if (!shouldPass && doc.parseError().reason.find(value) == std::string::npos) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace dob::xml
