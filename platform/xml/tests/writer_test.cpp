/*
 * Checks `XmlWriter` output byte for byte. Attributes come out in the given order and escaped,
 * quotes are kept in text, control bytes are dropped, self-closing and two-tag empty elements are
 * both covered, `take` resets the writer, misuse throws, and `toCrLf` converts line ends.
 */
#include "platform/xml/writer.h"
#include "platform/xml/error.h"

#include <gtest/gtest.h>

namespace dob::xml {
namespace {

TEST(XmlWriter, WritesExactBytesInAttributeOrderWithoutBreaks) {
    XmlWriter writer;
    writer.declaration();
    writer.raw("\n");
    // In the attribute value the quote becomes &quot; while the apostrophe stays; bytes above 0x7F
    // pass through unchanged.
    writer.startElement("Dane", {{"operacja", "Przesy\xB3\x61nieTowar\xF3w"}, {"idModelu", "a\"<&>'"},
                                 {"xmlns", "http://www.dobmar.pl/UF/Dane.xsd"}});
    writer.startElement("Towar");
    writer.element("Id", "1");
    // In element text quotes and apostrophes stay as they are, byte 0x01 is dropped and the tab is
    // kept.
    writer.element("Na", "A&B <C> \"D\" 'E'\x01\tF");
    writer.endElement();
    // Empty text together with `emptyTag` gives a single self-closing tag.
    writer.element("Data", "", {{"od", "2024-01-01"}, {"do", "2024-01-31"}}, true);
    writer.endElement();
    EXPECT_TRUE(writer.openElements().empty());
    EXPECT_EQ(writer.str(),
              "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
              "<Dane operacja=\"Przesy\xB3\x61nieTowar\xF3w\" idModelu=\"a&quot;&lt;&amp;&gt;'\" "
              "xmlns=\"http://www.dobmar.pl/UF/Dane.xsd\">"
              "<Towar><Id>1</Id><Na>A&amp;B &lt;C&gt; \"D\" 'E'\tF</Na></Towar>"
              "<Data od=\"2024-01-01\" do=\"2024-01-31\"/></Dane>");
}

TEST(XmlWriter, DeclarationWithBlankAndEmptyElementAsTwoTags) {
    XmlWriter writer;
    writer.declaration("windows-1250", true);
    // Without `emptyTag`, empty text still gives a start tag and an end tag.
    writer.element("a", "");
    // `take` hands over the buffer and leaves the writer empty.
    EXPECT_EQ(writer.take(), "<?xml version=\"1.0\" encoding=\"windows-1250\" ?><a></a>");
    EXPECT_EQ(writer.str(), "");
}

TEST(XmlWriter, MisuseThrows) {
    XmlWriter writer;
    EXPECT_THROW(writer.endElement(), XmlError);
    EXPECT_THROW(writer.startElement(""), XmlError);
}

TEST(XmlWriter, TextModeLineEnds) {
    EXPECT_EQ(toCrLf("a\nb\n"), "a\r\nb\r\n");
    // An existing carriage return is not detected, so CR LF becomes CR CR LF.
    EXPECT_EQ(toCrLf("a\r\nb"), "a\r\r\nb");
    EXPECT_EQ(toCrLf("no break"), "no break");
}

}  // namespace
}  // namespace dob::xml
