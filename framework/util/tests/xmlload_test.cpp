#include "framework/util/lasterror.h"
#include "framework/util/msgbox.h"
#include "framework/util/textpath.h"
#include "framework/util/xmlload.h"
#include "platform/os/dynlib.h"
#include "platform/os/files.h"
#include "platform/os/resources.h"
#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

using dob::xml::Document;
using dob::xml::Node;
using dob::xml::XmlError;

const std::string kTestNs = "http://www.dobmar.pl/UF/Test.xsd";
// Test sources are UTF-8 while the code under test takes code page 1250 text, so every Polish
// literal passes through this conversion.
std::string cp(std::string_view utf8) { return dob::text::utf8ToCp1250(utf8); }

// Loads the test configuration library (registerconfig.cfx of the fixture folder) for one test.
class UtilXml : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fixture_.open(std::filesystem::absolute(DOB_UTIL_FIXTURE))) << fixture_.error();
        fixture_.function<void (*)()>("utilFixtureInit")();
        folder_ = std::filesystem::temp_directory_path() /
                  ("dob_xmlload_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        clearLastError();
    }
    void TearDown() override {
        if (fixture_.isOpen()) fixture_.function<void (*)()>("utilFixtureLeave")();
        std::filesystem::remove_all(folder_);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
        return (folder_ / name).string();
    }
    static std::string fixtureUrl(int id) {
        return "res://" + std::filesystem::absolute(DOB_UTIL_FIXTURE).lexically_normal().string() + "/XML/#" +
               std::to_string(id);
    }
    // Wraps a body in a code page 1250 root element of the test namespace. The root carries the
    // typ attribute by default, and an empty attributes string leaves it out.
    static std::string testDocument(const std::string& body, const std::string& attributes = " typ=\"t\"") {
        return cp("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<Próba xmlns=\"" + kTestNs + "\"" + attributes +
                  ">\n" + body + "\n</Próba>");
    }

    dob::os::DynamicLibrary fixture_;
    std::filesystem::path folder_;
};

TEST_F(UtilXml, ResUrlNamesTheLoadedLibraryOrTheProgram) {
    std::string url;
    // The third argument selects the module: in these calls 1 and 0 resolve to the fixture, and 2
    // and 8 to the program. The program has no resource 5010, so that load fails.
    EXPECT_EQ(ResUrl(5010, url, 1), fixtureUrl(5010));
    EXPECT_EQ(ResUrl(5001, url, 0), fixtureUrl(5001));
    EXPECT_EQ(ResUrl(5001, url, 2), "res://" + dob::os::programPath().string() + "/XML/#5001");
    EXPECT_EQ(ResUrl(5001, url, 8), "res://" + dob::os::programPath().string() + "/XML/#5001");
    Document doc;
    EXPECT_FALSE(loadXmlDocument(doc, ResUrl(5010, url, 2)));
}

TEST_F(UtilXml, LoadsResourcesOnlyByTheExactLowerCasePrefix) {
    Document doc;
    ASSERT_TRUE(loadXmlDocument(doc, fixtureUrl(5010))) << doc.parseError().reason;
    EXPECT_EQ(doc.rootElement().attribute("typ"), cp("zasób"));
    // Unlike isResUrl, the loader recognises only the exact lower-case prefix.
    std::string upper = fixtureUrl(5010);
    upper.replace(0, 6, "RES://");
    EXPECT_FALSE(loadXmlDocument(doc, upper));  // taken as a file path, which does not exist
    EXPECT_FALSE(loadXmlDocument(doc, fixtureUrl(5099)));
    // LoadXmlResource gives 1 for the existing resource 5010.
    EXPECT_EQ(LoadXmlResource(doc, 5010, false), 1);
}

TEST_F(UtilXml, ValidFileLoadsAndQueriesUseTheBoundPrefix) {
    std::string path = write("plik.xml", testDocument("<Wartość id=\"7\">9999.99</Wartość><Wartość>1</Wartość>"));
    Document doc;
    ASSERT_EQ(LoadXmlWithSchema(doc, path, 5001, kTestNs), S_OK) << lastErrorText();
    EXPECT_EQ(lastErrorCode(), 0u);
    // The file's elements sit in the default namespace, yet queries reach them through the
    // DobDvcUni prefix that the loader binds.
    Node root = doc.selectSingleNode(cp("/DobDvcUni:Próba"));
    ASSERT_TRUE(root);
    CUfCurrency amount;
    EXPECT_TRUE(XmlChildCurrency(root, cp("DobDvcUni:Wartość"), amount));
    // The currency keeps four decimals: 9999.99 times 10000 gives raw 99999900.
    EXPECT_EQ(amount.GetRaw(), 99999900);
    EXPECT_TRUE(amount.IsValid());
    std::int32_t id = 0;
    // The path may end at an attribute; the first Wartość carries id 7.
    EXPECT_TRUE(XmlChildLong(root, cp("DobDvcUni:Wartość/@id"), id));
    EXPECT_EQ(id, 7);
    bool flag = false;
    // Position [2] picks the second Wartość, whose text 1 reads as true.
    EXPECT_TRUE(XmlChildBool(root, cp("DobDvcUni:Wartość[2]"), flag));
    EXPECT_TRUE(flag);
}

TEST_F(UtilXml, ResourceDocumentLoadsWithSchemaToo) {
    Document doc;
    EXPECT_EQ(LoadXmlWithSchema(doc, fixtureUrl(5010), 5001, kTestNs), S_OK) << lastErrorText();
}

TEST_F(UtilXml, FilesThatFailGiveTheInvalidFormatTextCodeAndLine) {
    struct Case {
        std::string name;
        std::string bytes;  // empty: the file is not written
        int line;
    };
    // Each case must fail at the parse error's line: 0 for a missing file, 3 for the mismatched
    // end tag, 2 when the root lacks typ, 4 for the non-numeric id one line lower, 2 for a root
    // outside the test namespace, and 1 for a blank file.
    const Case cases[] = {
        {"brak.xml", "", 0},
        {"zle.xml", testDocument("<Wartość>1</Warto>"), 3},
        {"atrybut.xml", testDocument("<Wartość>1</Wartość>", ""), 2},
        {"typ.xml", testDocument("\n<Wartość id=\"x\">1</Wartość>"), 4},
        {"inny.xml", cp("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<Próba typ=\"t\"/>"), 2},
        {"pusty.xml", " ", 1},
    };
    for (const Case& c : cases) {
        std::string path = c.bytes.empty() ? (folder_ / c.name).string() : write(c.name, c.bytes);
        // The last error is reset per case, so each check sees only this load's text and code.
        setLastError("", 0);
        Document doc;
        EXPECT_EQ(LoadXmlWithSchema(doc, path, 5001, kTestNs), E_FAIL) << c.name;
        // The text starts with a fixed prefix naming only the file name, not its folder, and must
        // carry a reason after it.
        const std::string prefix = cp("Nieprawidłowy format pliku \"") + c.name + "\": ";
        EXPECT_EQ(lastErrorText().compare(0, prefix.size(), prefix), 0) << lastErrorText();
        EXPECT_GT(lastErrorText().size(), prefix.size()) << c.name;
        EXPECT_EQ(lastErrorCode(), kXmlFileErrorCode) << c.name;
        EXPECT_FALSE(doc.isLoaded()) << c.name;
        EXPECT_EQ(doc.parseError().line, c.line) << c.name << ": " << doc.parseError().reason;
    }
}

TEST_F(UtilXml, ReasonLineBreaksAreCleaned) {
    std::string path = write("zle.xml", testDocument("<Wartość>1</Warto>"));
    Document doc;
    EXPECT_EQ(LoadXmlWithSchema(doc, path, 5001, kTestNs), E_FAIL);
    EXPECT_EQ(lastErrorText().find('\n'), std::string::npos) << lastErrorText();
}

TEST_F(UtilXml, BrokenSchemaResourceGivesTheFileErrorTextAndKeepsTheCode) {
    std::string path = write("plik.xml", testDocument(""));
    // A code set beforehand must survive, since a broken schema resource changes only the text.
    setLastErrorCode(0x8000003Du);
    Document doc;
    EXPECT_EQ(LoadXmlWithSchema(doc, path, 5002, kTestNs), E_FAIL);
    const std::string prefix = cp("Błąd pliku '") + fixtureUrl(5002) + "':\n";
    EXPECT_EQ(lastErrorText().compare(0, prefix.size(), prefix), 0) << lastErrorText();
    // The reason, then the schema's own failing source line.
    EXPECT_NE(lastErrorText().find("\n</xs:schema>"), std::string::npos) << lastErrorText();
    EXPECT_EQ(lastErrorCode(), 0x8000003Du);
    EXPECT_EQ(LoadXmlWithSchema(doc, path, 5099, kTestNs), E_FAIL);  // no such resource
    EXPECT_EQ(lastErrorText().rfind(cp("Błąd pliku '"), 0), 0u) << lastErrorText();
}

TEST_F(UtilXml, SchemaEngineFailuresGoThroughXmlLoadFinish) {
    std::string path = write("plik.xml", testDocument(""));
    Document doc;
    // Code 7 marks that schema engine failures reported through XmlLoadFinish replace the text but
    // keep the code.
    setLastErrorCode(7);
    EXPECT_EQ(LoadXmlWithSchema(doc, path, 5003, kTestNs), E_FAIL);  // another target namespace
    EXPECT_NE(lastErrorText().find("Inny.xsd"), std::string::npos) << lastErrorText();
    EXPECT_EQ(LoadXmlWithSchema(doc, path, 5004, kTestNs), E_FAIL);  // not a valid schema
    EXPECT_FALSE(lastErrorText().empty());
    EXPECT_EQ(lastErrorCode(), 7u);
}

TEST_F(UtilXml, XmlLoadFinishTakesTheCleanedDescription) {
    setLastErrorText("old");
    // An empty description still returns the HRESULT but leaves the last text alone. A non-empty
    // one is cleaned as cleanErrorText does, so 'a\r\r\nb \n' becomes 'a b'.
    EXPECT_EQ(XmlLoadFinish(XmlError(E_POINTER, "")), E_POINTER);
    EXPECT_EQ(lastErrorText(), "old");
    EXPECT_EQ(XmlLoadFinish(XmlError(E_FAIL, "a\r\r\nb \n")), E_FAIL);
    EXPECT_EQ(lastErrorText(), "a b");
    EXPECT_EQ(XmlLoadFinish(_com_error(E_OUTOFMEMORY, GUID_NULL, "c\r\r\nd")), E_OUTOFMEMORY);
    EXPECT_EQ(lastErrorText(), "c d");
    // A _com_error without a description acts like the empty case and keeps 'c d'.
    EXPECT_EQ(XmlLoadFinish(_com_error(E_POINTER)), E_POINTER);
    EXPECT_EQ(lastErrorText(), "c d");
}

TEST_F(UtilXml, UnloadedLibraryResourcesAreGone) {
    std::string url = fixtureUrl(5010);
    // Once the fixture is left and closed, its old URL no longer loads and ResUrl with 1 names the
    // program instead.
    fixture_.function<void (*)()>("utilFixtureLeave")();
    fixture_.close();
    Document doc;
    EXPECT_FALSE(loadXmlDocument(doc, url));
    std::string chosen;
    EXPECT_EQ(ResUrl(5010, chosen, 1), "res://" + dob::os::programPath().string() + "/XML/#5010");
}

TEST_F(UtilXml, ChainStringsServeMessageTexts) {
    EXPECT_EQ(dob::os::resourceString(7001), cp("Żółta łódź"));
    dob::os::PromptRecorder recorder;
    // String 7001 comes from the fixture through the resource chain and is shown with the common
    // caption; with no queued answer the recorder gives IDOK.
    EXPECT_EQ(messageBoxRes(7001, MB_ICONERROR), IDOK);
    ASSERT_EQ(recorder.prompts().size(), 1u);
    EXPECT_EQ(recorder.prompts()[0].text, cp("Żółta łódź"));
    EXPECT_EQ(recorder.prompts()[0].caption, cp("Urządzenia zewnętrzne"));
}

class UtilTypedReaders : public ::testing::Test {
protected:
    void SetUp() override {
        // Values sit at type edges: 2147483648 is one past the int32 maximum, and 40000 exceeds
        // the int16 maximum of 32767. 'tak' and '1,5' probe text forms that the readers reject.
        ASSERT_TRUE(doc_.loadMemory(cp("<?xml version=\"1.0\" encoding=\"windows-1250\"?><r xmlns=\"urn:t\"><i>2147483648</i><j>-7</j><s>32767</s><s2>40000</s2>"
                                       "<b>1</b><b2>false</b2><b3>tak</b3><c>9999.99</c><c2>1,5</c2>"
                                       "<d>2024-02-29</d><dt>2024-02-29T06:00:00</dt><t>O</t><t2>T</t2>"
                                       "<n>Żółw</n></r>")));
        doc_.setSelectionNamespaces({{"DobDvcUni", "urn:t"}});
        root_ = doc_.rootElement();
    }
    Document doc_;
    Node root_;
};

TEST_F(UtilTypedReaders, ConvertOrRaise) {
    std::int32_t number = 5;
    // A failed conversion throws and leaves the output at 5.
    EXPECT_THROW(XmlChildLong(root_, "DobDvcUni:i", number), _com_error);
    EXPECT_EQ(number, 5);
    EXPECT_TRUE(XmlChildLong(root_, "DobDvcUni:j", number));
    EXPECT_EQ(number, -7);
    std::int16_t small = 0;
    EXPECT_TRUE(XmlChildShort(root_, "DobDvcUni:s", small));
    EXPECT_EQ(small, 32767);
    EXPECT_THROW(XmlChildShort(root_, "DobDvcUni:s2", small), _com_error);
    bool flag = false;
    EXPECT_TRUE(XmlChildBool(root_, "DobDvcUni:b", flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(XmlChildBool(root_, "DobDvcUni:b2", flag));
    EXPECT_FALSE(flag);
    EXPECT_THROW(XmlChildBool(root_, "DobDvcUni:b3", flag), _com_error);
    CUfCurrency amount;
    EXPECT_TRUE(XmlChildCurrency(root_, "DobDvcUni:c", amount));
    EXPECT_EQ(amount.GetRaw(), 99999900);
    EXPECT_THROW(XmlChildCurrency(root_, "DobDvcUni:c2", amount), _com_error);
    double date = 0;
    EXPECT_TRUE(XmlChildDate(root_, "DobDvcUni:d", date));
    // A date reads as a whole day count, and the dateTime form adds the time as a fraction: 06:00
    // is 6/24 = 0.25 of a day.
    EXPECT_DOUBLE_EQ(date, 45351.0);
    EXPECT_TRUE(XmlChildDate(root_, "DobDvcUni:dt", date, "dateTime"));
    EXPECT_DOUBLE_EQ(date, 45351.25);
    std::int32_t kind = 0;
    EXPECT_TRUE(XmlChildTyp(root_, "DobDvcUni:t", kind));
    EXPECT_EQ(kind, 4);
    EXPECT_TRUE(XmlChildTyp(root_, "DobDvcUni:t2", kind));
    EXPECT_EQ(kind, 1);
    std::string text;
    EXPECT_TRUE(XmlChildText(root_, "DobDvcUni:n", text));
    EXPECT_EQ(text, cp("Żółw"));
    try {
        // A malformed path ending in '[' throws E_FAIL with a description instead of returning
        // false.
        XmlChildText(root_, "DobDvcUni:n[", text);
        ADD_FAILURE() << "no error";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_FAIL);
        EXPECT_FALSE(error.Description().empty());
    }
    try {
        XmlChildLong(root_, "DobDvcUni:i", number);
        ADD_FAILURE() << "no error";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), static_cast<HRESULT>(0x8002000A));  // DISP_E_OVERFLOW
    }
}

TEST_F(UtilTypedReaders, MissingChildLeavesOutputsButEmptiesText) {
    std::int32_t number = 5;
    std::int16_t small = 6;
    bool flag = true;
    CUfCurrency amount = CUfCurrency::FromRaw(11);
    double date = 1.5;
    std::int32_t kind = 9;
    // Each typed reader returns false for a missing child and keeps its output; only the text
    // reader below empties its string.
    EXPECT_FALSE(XmlChildLong(root_, "DobDvcUni:brak", number));
    EXPECT_FALSE(XmlChildShort(root_, "DobDvcUni:brak", small));
    EXPECT_FALSE(XmlChildBool(root_, "DobDvcUni:brak", flag));
    EXPECT_FALSE(XmlChildCurrency(root_, "DobDvcUni:brak", amount));
    EXPECT_FALSE(XmlChildDate(root_, "DobDvcUni:brak", date));
    EXPECT_FALSE(XmlChildTyp(root_, "DobDvcUni:brak", kind));
    EXPECT_EQ(number, 5);
    EXPECT_EQ(small, 6);
    EXPECT_TRUE(flag);
    EXPECT_EQ(amount.GetRaw(), 11);
    EXPECT_DOUBLE_EQ(date, 1.5);
    EXPECT_EQ(kind, 9);
    std::string text = "x";
    EXPECT_FALSE(XmlChildText(root_, "DobDvcUni:brak", text));
    EXPECT_EQ(text, "");
    // An empty Node also gives false.
    EXPECT_FALSE(XmlNodeText(Node(), text));
    // A child in no namespace is not found through the prefix.
    EXPECT_FALSE(XmlChildText(root_, "n", text));
}

}  // namespace
