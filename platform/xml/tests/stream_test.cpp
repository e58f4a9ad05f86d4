/*
 * Tests `readChildTexts` against the schema from `schemaText`, which is compiled fresh for each
 * test. The fixture writes the given bytes to a temporary file made by `mkstemp` and reads them
 * back with record element "Towar" and child "Id". Each text the callback hands is collected, and
 * a null pointer is recorded as "-". A valid file yields one entry per record. Malformed,
 * truncated, schema-invalid, foreign-namespace, DOCTYPE-bearing, empty and missing files all make
 * the reader return false, which `read` turns into `std::nullopt`.
 */
#include "platform/xml/stream.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <vector>

#include "platform/xml/schema.h"
#include "platform/xml/tests/test_text.h"

namespace dob::xml {
namespace {

using test::cp;

using test::kNs;

// Records with an optional identifier and other optional elements.
std::string schemaText() {
    // Dane holds any number of Towar records, each with an optional Id followed by an optional Na
    // in sequence, so a Na before an Id breaks validation. The text goes through `cp` so its bytes
    // match the declared code page.
    return cp("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
              "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"" + kNs +
              "\" xmlns=\"" + kNs + "\" elementFormDefault=\"qualified\">\n"
              "<xs:element name=\"Dane\"><xs:complexType><xs:sequence>\n"
              "<xs:element name=\"Towar\" minOccurs=\"0\" maxOccurs=\"unbounded\"><xs:complexType><xs:sequence>\n"
              "<xs:element name=\"Id\" type=\"xs:string\" minOccurs=\"0\"/>\n"
              "<xs:element name=\"Na\" type=\"xs:string\" minOccurs=\"0\"/>\n"
              "</xs:sequence></xs:complexType></xs:element>\n"
              "</xs:sequence></xs:complexType></xs:element>\n</xs:schema>");
}

// Wraps `body` in the declaration and a Dane root in the schema's target namespace, converted to
// code page 1250.
std::string dane(const std::string& body) {
    return cp("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<Dane xmlns=\"" + kNs + "\">\n" + body +
              "\n</Dane>\n");
}

class StreamFile : public ::testing::Test {
protected:
    StreamFile() {
        // `mkstemp` fills in the XXXXXX in place, so afterwards `pattern` names the created file.
        // The descriptor is closed because `read` reopens the file by path.
        char pattern[] = "/tmp/dob-xml-stream-XXXXXX";
        const int fd = ::mkstemp(pattern);
        // EXPECT rather than ASSERT, so a failed creation is reported and the constructor still
        // carries on.
        EXPECT_GE(fd, 0);
        ::close(fd);
        path_ = pattern;
        Document schemaDocument;
        EXPECT_TRUE(schemaDocument.loadMemory(schemaText()));
        schema_ = Schema::compile(schemaDocument);
    }
    // Also runs after the refusal test has already removed the file, where `remove` just returns
    // false.
    ~StreamFile() override { std::filesystem::remove(path_); }

    // The texts handed, "-" for a record without the child; nothing when the reader failed.
    std::optional<std::vector<std::string>> read(const std::string& bytes) {
        // The temporary stream truncates the file and is destroyed at the end of this statement,
        // so the bytes are flushed and closed before the reader opens the path.
        std::ofstream(path_, std::ios::binary) << bytes;
        std::vector<std::string> texts;
        if (!readChildTexts(path_, *schema_, "Towar", "Id",
                            [&](const std::string* text) { texts.push_back(text ? *text : "-"); }))
            return std::nullopt;
        return texts;
    }

    std::filesystem::path path_;
    std::shared_ptr<const Schema> schema_;
};

TEST_F(StreamFile, HandsTheFirstChildOfEachRecordOfAValidFile) {
    using Texts = std::vector<std::string>;
    // An empty root is a success with no records, an empty vector rather than `nullopt`.
    EXPECT_EQ(read(dane("")), Texts{});
    // Traced: "1"; `<Towar/>` and the Na-only record have no Id, so "-"; `<Id/>` gives an empty
    // text; the last Id joins " 7", the CDATA "8", the entity "&" and ą into " 78&ą". The leading
    // space is kept, and the white space between records yields nothing.
    EXPECT_EQ(read(dane("<Towar><Id>1</Id></Towar>\n\t<Towar/>\n<Towar><Na>x</Na></Towar><Towar><Id/></Towar>"
                        "<Towar><Id> 7<![CDATA[8]]>&amp;ą</Id><Na>y</Na></Towar>")),
              (Texts{"1", "-", "-", "", cp(" 78&ą")}));
}

TEST_F(StreamFile, AFileThatIsNotWholeAndValidIsRefused) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not well-formed", dane("<Towar><Id>1</Id>")},
        {"cut short", dane("<Towar><Id>1</Id></Towar>").substr(0, 80)},
        {"invalid against the schema", dane("<Towar><Na>x</Na><Id>1</Id></Towar>")},
        {"another namespace", cp("<?xml version=\"1.0\"?>\n<Dane xmlns=\"urn:other\"><Towar><Id>1</Id></Towar></Dane>")},
        {"a document type declaration",
         cp("<?xml version=\"1.0\"?>\n<!DOCTYPE Dane [<!ENTITY a \"1\">]>\n<Dane xmlns=\"" + kNs +
            "\"><Towar><Id>&a;</Id></Towar></Dane>")},
        {"empty", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.bytes), std::nullopt) << c.what;
    std::filesystem::remove(path_);
    // Once the file is removed, reading the missing path must also fail, and without calling the
    // callback for anything.
    EXPECT_FALSE(readChildTexts(path_, *schema_, "Towar", "Id", [](const std::string*) {})) << "missing";
}

}  // namespace
}  // namespace dob::xml
