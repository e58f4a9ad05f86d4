// The report and result files that the device program leaves validate against the schemas that
// the drivers judge them with (5002 report, 5003 imported goods, 5004 goods results, 5005 sales).
#include <gtest/gtest.h>

#include <memory>

#include "devprogram/tests/runner.h"
#include "platform/text/codepage.h"
#include "platform/xml/document.h"
#include "platform/xml/schema.h"

namespace {

using namespace devprogram_test;

const std::filesystem::path kSchemas = DOB_SCHEMA_DIR;
const std::filesystem::path kGolden = DOB_DEVBASE_GOLDEN_DIR;

// The schema sources are UTF-8 files declared as windows-1250 (converted when embedded).
std::shared_ptr<const dob::xml::Schema> schema(const char* file) {
  dob::xml::Document source;
  const std::string bytes = dob::text::utf8ToCp1250(readFileBytes(kSchemas / file));
  EXPECT_TRUE(source.loadMemory(bytes, file)) << source.parseError().reason;
  return dob::xml::Schema::compile(source);
}

::testing::AssertionResult validates(const std::filesystem::path& file, const char* schemaFile) {
  dob::xml::Document document;
  if (!document.loadFile(file)) return ::testing::AssertionFailure() << "not well-formed: " << document.parseError().reason;
  if (!document.validate(*schema(schemaFile))) {
    return ::testing::AssertionFailure() << file << " against " << schemaFile << ": " << document.parseError().reason
                                         << " (line " << document.parseError().line << ")";
  }
  return ::testing::AssertionSuccess();
}

class WrittenFilesValidate : public DeviceProgramRun {
protected:
  void expectValid(const char* resultSchema) {
    EXPECT_TRUE(validates(m_folder / "raport.xml", "Raport.xsd"));
    if (resultSchema != nullptr) {
      EXPECT_TRUE(validates(m_folder / "prog_kom.xml", resultSchema));
    }
  }
};

TEST_F(WrittenFilesValidate, GoodsResultsWithRefusals) {
  run(dataFile("Przesy\xb3" "anieTowar\xf3w", kThreeGoods), "refuse=2\n");
  expectValid("Dane_wyniki.xsd");
}

TEST_F(WrittenFilesValidate, ImportedGoods) {
  run(dataFile("ImportTowar\xf3w", ""), "import=3\n");
  expectValid("Dane_import.xsd");
}

TEST_F(WrittenFilesValidate, Sales) {
  run(dataFile("Odbi\xf3rSprzeda\xbfy", ""), "sales=3\n");
  expectValid("Dane_sprzedaz.xsd");
}

TEST_F(WrittenFilesValidate, FailedRuns) {
  struct Case { std::string sterUni; std::string config; };
  for (const Case& c : {Case{"", ""},                                                        // missing data file
                        Case{"<Dane", ""},                                                   // malformed data file
                        Case{dataFile("Nieznana\"<&", ""), ""},                              // unknown operation
                        Case{dataFile("Konfiguracja", "", "nieznany"), ""},                  // unknown model
                        Case{dataFile("SprawdzeniePo\xb3\xb9" "czenia", ""), "connection=0\n"},
                        Case{dataFile("UsuwanieTowar\xf3w", ""), ""},                         // empty list
                        Case{dataFile("Konfiguracja", ""), "attach=0\n"}}) {
    std::filesystem::remove(m_folder / "ster_uni.xml");
    run(c.sterUni, c.config);
    EXPECT_TRUE(validates(m_folder / "raport.xml", "Raport.xsd")) << c.sterUni;
  }
}

TEST(GoldenReports, Validate) {
  for (const char* golden : {"raport_missing_data.xml", "raport_silent.xml", "raport_messages.xml"}) {
    EXPECT_TRUE(validates(kGolden / golden, "Raport.xsd")) << golden;
  }
  // The check can fail: a result file mixing ids, records and sales fits none of the result schemas.
  EXPECT_FALSE(validates(kGolden / "prog_kom_mixed.xml", "Dane_wyniki.xsd"));
}

}  // namespace
