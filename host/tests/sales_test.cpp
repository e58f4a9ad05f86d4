// The sales sinks and the sales folder they store into: its files refused when they cannot be read back whole,
// appended to however large, and left whole by stores that are killed or meet a full disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "host/comhelpers.h"
#include "host/csv.h"
#include "host/money.h"
#include "host/sales.h"
#include "host/salesfolder.h"
#include "host/tests/faultrun.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "platform/com/bstr.h"

namespace dob::host {
namespace {

using dob::com::Bstr;

const std::string kDocumentsHeader =
    "Nr;Netto;VAT;Brutto;Zaplacono;OpakWydane;OpakZwrocone;Uwagi;Komentarz;ObliczHost;StawkiVAT\n";
const std::string kTurnoverHeader =
    "Dokument;KodPLU;Typ;Ilosc;JM;CenaNetto;CenaBrutto;Netto;VAT;Brutto;RabatProcentowy;RabatOdCeny;RabatWart;"
    "RabatProc;Opis\n";
const char* const kHandOver = "Odbi\xF3r sprzeda\xBFy nr 0123456789abcdef0123456789abcdef";

class SalesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    documents = makeObject<FiscalDocumentSink, DobKFDokumentFiskalny>(state);
    turnover = makeObject<TurnoverSink, DobKFObrot>(state);
  }
  void sell(const char* plu, int64_t quantity, int64_t gross, TYP_TOWARU kind = 1) {
    VARIANT_BOOL answer = VARIANT_FALSE;
    auto code = Bstr::fromCp1250(plu);
    ASSERT_EQ(turnover->DodajNowy(code.get(), kind, &answer), S_OK);
    turnover->put_Ilosc(toCy(quantity));
    turnover->put_Brutto(toCy(gross));
    auto unit = Bstr::fromCp1250("szt.");
    turnover->put_JM(unit.get());
    turnover->Zapisz(&answer);
    EXPECT_NE(answer, VARIANT_FALSE);
  }
  // One document with one line, saved with `comment` and `remarks` (code page 1250); the save's answer.
  bool save(const char* comment = "", const std::string& remarks = "") {
    VARIANT_BOOL answer = VARIANT_FALSE;
    documents->DodajNowy(&answer);
    if (answer == VARIANT_FALSE) return false;
    sell("10", 10000, 59800);
    auto text = Bstr::fromCp1250(comment);
    documents->put_Komentarz(text.get());
    auto remarksText = Bstr::fromCp1250(remarks);
    documents->put_Uwagi(remarksText.get());
    documents->Zapisz(&answer);
    return answer != VARIANT_FALSE;
  }

  std::shared_ptr<SalesState> state = std::make_shared<SalesState>();
  dob::com::ComPtr<FiscalDocumentSink> documents;
  dob::com::ComPtr<TurnoverSink> turnover;
};

TEST_F(SalesTest, DocumentsCollectTheirRatesAndTurnoverLines) {
  VARIANT_BOOL answer = VARIANT_FALSE;
  documents->DodajNowy(&answer);
  sell("10", 20000, 59800);
  sell("11", 10000, 12300);
  documents->DodajVAT(1, toCy(58618), toCy(13482), toCy(72100), &answer);
  documents->put_ObliczNettoVatBrutto(VARIANT_TRUE);
  auto remark = Bstr::fromCp1250("Paragon \xB3\xF3" "d\x9F");
  documents->put_Uwagi(remark.get());
  documents->Zapisz(&answer);
  EXPECT_NE(answer, VARIANT_FALSE);

  documents->DodajNowy(&answer);
  documents->Anuluj(&answer);
  sell("12", 10000, 100);  // outside a document

  ASSERT_EQ(state->documents.size(), 1u);
  EXPECT_EQ(state->documents[0].number, 1);
  EXPECT_EQ(state->documents[0].gross, 72100);  // worked out from the rates
  EXPECT_EQ(state->cancelledDocuments, 1);
  ASSERT_EQ(state->turnover.size(), 3u);
  EXPECT_EQ(state->turnover[1].document, 1);
  EXPECT_EQ(state->turnover[2].document, 0);
  EXPECT_EQ(documents->put_Netto(toCy(1)), E_UNEXPECTED);  // no open document
}

// A driver that gives no sums per rate lets the host total the document's lines.
TEST_F(SalesTest, WithoutRatesTheHostTotalsTheLines) {
  VARIANT_BOOL answer = VARIANT_FALSE;
  documents->DodajNowy(&answer);
  sell("10", 20000, 59800);
  sell("11", 10000, -12300);  // a returned item
  documents->put_ObliczNettoVatBrutto(VARIANT_TRUE);
  documents->Zapisz(&answer);
  ASSERT_EQ(state->documents.size(), 1u);
  EXPECT_EQ(state->documents[0].gross, 47500);
}

// Lines of goods the host knows get their net and VAT from the goods' rate, and the document its sums per rate.
TEST_F(SalesTest, KnownGoodsGiveTheLinesTheirVat) {
  state->vat = {{1, "A", 230000}, {2, "B", 80000}};
  GoodsRecord bread;
  bread.plu = "10";
  bread.vatId = 2;
  GoodsRecord juice;
  juice.plu = "11";
  juice.deviceId = "S11";
  juice.vatId = 1;
  state->goods = {bread, juice};
  VARIANT_BOOL answer = VARIANT_FALSE;
  documents->DodajNowy(&answer);
  sell("10", 10000, 10800);
  sell("S11", 10000, 12300);  // known by the text the device has for it
  sell("99", 10000, 500);     // unknown goods: gross only
  documents->put_ObliczNettoVatBrutto(VARIANT_TRUE);
  documents->Zapisz(&answer);
  ASSERT_EQ(state->turnover.size(), 3u);
  EXPECT_EQ(state->turnover[0].net, 10000);
  EXPECT_EQ(state->turnover[0].vat, 800);
  EXPECT_EQ(state->turnover[1].vatId, 1);
  EXPECT_EQ(state->turnover[2].vatId, 0);
  const FiscalDocument& document = state->documents.at(0);
  EXPECT_EQ(document.gross, 23600);
  EXPECT_EQ(document.net, 20000);
  EXPECT_EQ(document.vat, 3100);
  ASSERT_EQ(document.rates.size(), 2u);
  EXPECT_EQ(document.rates[0].vatId, 2);
  EXPECT_EQ(document.rates[1].gross, 12300);
}

// A device hands a goods' code over as it writes it: a register of five-digit keys says "00002" for the code 2 of
// the host's goods file. Codes of digits alone are the same code with or without leading zeros; other codes match
// only as written.
TEST_F(SalesTest, ACodeMatchesItsGoodsWithOrWithoutLeadingZeros) {
  struct Case {
    const char* line;
    const char* goods;
    bool same;
  };
  const Case cases[] = {
      {"2", "2", true},          {"00002", "2", true},   {"2", "0002", true},   {"0", "000", true},
      {"00012", "21", false},    {"S11", "s11", false},  {"02a", "2a", false},  {" 2", "2", false},
      {"", "0", false},          {"2", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " / " + c.goods);
    EXPECT_EQ(sameGoodsCode(c.line, c.goods), c.same);
  }
  state->vat = {{1, "A", 230000}, {3, "C", 50000}};
  GoodsRecord roll;
  roll.plu = "2";
  roll.vatId = 3;
  state->goods = {roll};
  state->goodsGiven = true;
  VARIANT_BOOL answer = VARIANT_FALSE;
  documents->DodajNowy(&answer);
  sell("00002", 10000, 10500);
  documents->put_ObliczNettoVatBrutto(VARIANT_TRUE);
  documents->Zapisz(&answer);
  const FiscalDocument& document = state->documents.at(0);
  EXPECT_EQ(document.net, 10000);
  EXPECT_EQ(document.vat, 500);
  ASSERT_EQ(document.rates.size(), 1u);
  EXPECT_EQ(document.rates[0].vatId, 3);
  EXPECT_EQ(state->unmatchedCount, 0);
}

// With the host's goods given, every stored line that matches none of them is noted for the warning: the first ten
// with their document (0 for a line outside any) and code, all of them counted. Without goods nothing is noted.
TEST_F(SalesTest, LinesOfNoKnownGoodsAreNotedBoundedWhenGoodsAreGiven) {
  GoodsRecord bread;
  bread.plu = "10";
  bread.vatId = 1;
  state->vat = {{1, "A", 230000}};
  state->goods = {bread};
  state->goodsGiven = true;
  VARIANT_BOOL answer = VARIANT_FALSE;
  documents->DodajNowy(&answer);
  sell("10", 10000, 12300);
  for (int code = 1; code <= 11; ++code) sell(("9" + std::to_string(code)).c_str(), 10000, 100);
  documents->put_ObliczNettoVatBrutto(VARIANT_TRUE);
  documents->Zapisz(&answer);
  sell("77", 10000, 100);  // outside a document
  EXPECT_EQ(state->unmatchedCount, 12);
  ASSERT_EQ(state->unmatched.size(), SalesState::kMostUnmatchedNamed);
  EXPECT_EQ(state->unmatched.front().plu, "91");
  EXPECT_EQ(state->unmatched.front().document, 1);
  EXPECT_EQ(state->unmatched.back().plu, "910");
  EXPECT_EQ(state->documents.at(0).vat, 2300);  // the known line's VAT alone

  const auto without = std::make_shared<SalesState>();
  const auto sink = makeObject<TurnoverSink, DobKFObrot>(without);
  auto code = Bstr::fromCp1250("91");
  ASSERT_EQ(sink->DodajNowy(code.get(), 1, &answer), S_OK);
  sink->Zapisz(&answer);
  EXPECT_EQ(without->unmatchedCount, 0);
}

// A line whose goods the host finds without a VAT rate of its list (packaging the register's own import gives none,
// a rate the [vat] list lacks) keeps net and VAT 0.00 but is noted and named, packaging as packaging, beside the lines
// of no goods; a line the driver gave its net and VAT is not.
TEST_F(SalesTest, LinesOfGoodsWithoutAKnownRateAreNamedPackagingAsPackaging) {
  state->vat = {{1, "A", 230000}};
  GoodsRecord crate;
  crate.plu = "1";
  crate.kind = 4;
  GoodsRecord unknownRate;
  unknownRate.plu = "12";
  unknownRate.vatId = 9;
  GoodsRecord beer;
  beer.plu = "1";
  beer.vatId = 1;
  state->goods = {crate, unknownRate, beer};
  state->goodsGiven = true;
  VARIANT_BOOL answer = VARIANT_FALSE;
  documents->DodajNowy(&answer);
  sell("1", 10000, 12300);
  sell("1", 10000, 150, 4);
  sell("12", 10000, 200);
  sell("55", 10000, 100);
  ASSERT_EQ(turnover->DodajNowy(Bstr::fromCp1250("12").get(), 1, &answer), S_OK);  // net and VAT from the driver
  turnover->put_Netto(toCy(80));
  turnover->put_VAT(toCy(20));
  turnover->put_Brutto(toCy(100));
  turnover->Zapisz(&answer);
  documents->put_ObliczNettoVatBrutto(VARIANT_TRUE);
  documents->Zapisz(&answer);
  const FiscalDocument& document = state->documents.at(0);
  EXPECT_EQ(document.gross, 12850);
  EXPECT_EQ(document.net + document.vat, 12300);  // the beer's line alone
  EXPECT_EQ(state->withoutVatCount, 2);
  EXPECT_EQ(state->unmatchedCount, 1);
  EXPECT_EQ(linesWithoutVatWarning(*state, "import.csv"),
            "dobhost: warning: 1 sales line(s) match no goods of import.csv: \"55\" (document 1). They are stored with "
            "net 0.00 and VAT 0.00, and their documents' sums per VAT rate leave them out; add the goods to the file "
            "(an 'import' writes the device's goods) and work out their VAT\n"
            "dobhost: warning: 2 sales line(s) are of goods of import.csv without a VAT rate of the [vat] list: "
            "packaging \"1\" (document 1), \"12\" (document 1). They are stored with net 0.00 and VAT 0.00, and "
            "their documents' sums per VAT rate leave them out, so a document's net and VAT fall short of its gross; "
            "give those goods their rate in the file's VAT column (a register's own import gives its packaging none) "
            "and work out their VAT\n");
  state->withoutVatCount = state->unmatchedCount = 0;
  EXPECT_EQ(linesWithoutVatWarning(*state, "import.csv"), "");
}

// With a sales folder every saved document is in the files before the save is answered, numbered after the
// last one stored there; the files get their header once and each save appends.
TEST_F(SalesTest, SavedDocumentsAreAppendedBeforeTheSaveIsAnswered) {
  testing::TempFolder folder;
  state->folder = folder.path();
  EXPECT_TRUE(save());
  const std::string firstDocuments = testing::readText(folder / "dokumenty.csv");
  EXPECT_TRUE(save());
  EXPECT_EQ(testing::readText(folder / "dokumenty.csv"),
            kDocumentsHeader + "1;0.00;0.00;0.00;0.00;0.00;0.00;;;0;\n2;0.00;0.00;0.00;0.00;0.00;0.00;;;0;\n");
  EXPECT_EQ(testing::readText(folder / "obroty.csv"),
            kTurnoverHeader + "1;10;1;1.00;szt.;0.00;0.00;0.00;0.00;5.98;0;0;0.00;0.00;\n"
                              "2;10;1;1.00;szt.;0.00;0.00;0.00;0.00;5.98;0;0;0.00;0.00;\n");
  ASSERT_EQ(state->documents.size(), 2u);
  EXPECT_EQ(state->documents[1].number, 2);
  EXPECT_EQ(firstDocuments, kDocumentsHeader + "1;0.00;0.00;0.00;0.00;0.00;0.00;;;0;\n");
  // A line of no document is appended alone, and the numbers go on after it.
  const std::string documentsBefore = testing::readText(folder / "dokumenty.csv");
  sell("12", 10000, 100);
  EXPECT_EQ(testing::readText(folder / "dokumenty.csv"), documentsBefore);
  EXPECT_TRUE(testing::readText(folder / "obroty.csv")
                  .ends_with("\n0;12;1;1.00;szt.;0.00;0.00;0.00;0.00;0.01;0;0;0.00;0.00;\n"));
  EXPECT_TRUE(save());
  EXPECT_EQ(state->documents.back().number, 3);
}

// Lines that other hands left for a document dokumenty.csv does not hold stay as they are, and the next
// document's number passes them, so that they are never taken for its lines.
TEST_F(SalesTest, LinesOfNoStoredDocumentStayAndTheNextNumberPassesThem) {
  testing::TempFolder folder;
  const std::string documentsBefore = kDocumentsHeader + "4;0.00;0.00;1.00;0.00;0.00;0.00;;;0;\n";
  const std::string turnoverBefore = kTurnoverHeader +
                                     "4;1;1;1.00;;0.00;0.00;0.00;0.00;1.00;0;0;0.00;0.00;\n"
                                     "5;10;1;1.00;;0.00;0.00;0.00;0.00;5.98;0;0;0.00;0.00;\n";
  testing::writeText(folder / "dokumenty.csv", documentsBefore);
  testing::writeText(folder / "obroty.csv", turnoverBefore);
  state->folder = folder.path();
  EXPECT_TRUE(save());
  ASSERT_EQ(state->documents.size(), 1u);
  EXPECT_EQ(state->documents[0].number, 6);
  EXPECT_EQ(testing::readText(folder / "dokumenty.csv"), documentsBefore + "6;0.00;0.00;0.00;0.00;0.00;0.00;;;0;\n");
  EXPECT_EQ(testing::readText(folder / "obroty.csv"),
            turnoverBefore + "6;10;1;1.00;szt.;0.00;0.00;0.00;0.00;5.98;0;0;0.00;0.00;\n");
}

// A folder whose files the host could not read back whole is refused with the reason, before the driver runs and
// at the save, and nothing in it is written or deleted: a header that is not the host's (none at all, other or
// renamed columns), a record that does not match its header, a number that is not a document number.
TEST_F(SalesTest, AFolderWhoseFilesCannotBeReadBackWholeIsRefusedAndKeptAsItIs) {
  const std::string document = "1;0.00;0.00;1.00;0.00;0.00;0.00;;;0;\n";
  const std::string line = "1;10;1;1.00;;0.00;0.00;0.00;0.00;1.00;0;0;0.00;0.00;\n";
  std::string renamed = kDocumentsHeader;
  renamed.replace(renamed.find("Komentarz"), 9, "Komentarze");
  struct Case {
    std::optional<std::string> documents, turnover;  // nothing: the file does not exist
    std::string reason;
  };
  const Case cases[] = {
      {"", std::nullopt, "dokumenty.csv: no header line (the file is empty, blank or a byte-order mark alone); "
                         "the host's documents start with the line 'Nr;Netto;VAT;Brutto;Zaplacono;OpakWydane;"
                         "OpakZwrocone;Uwagi;Komentarz;ObliczHost;StawkiVAT'. It holds no records: remove it, and "
                         "the host makes it anew"},
      {"\n\r\n\n", "", "dokumenty.csv: no header line"},
      {"\xEF\xBB\xBF", std::nullopt, "dokumenty.csv: no header line"},
      {"\xEF\xBB\xBF\r\n", kTurnoverHeader + line, "dokumenty.csv: no header line"},
      {std::nullopt, "", "obroty.csv: no header line"},
      {"Data;Kwota\n2024-01-02;5.00\n", std::nullopt,
       "dokumenty.csv: line 1: not the header of the host's documents (Nr;Netto;VAT;Brutto;Zaplacono;OpakWydane;"
       "OpakZwrocone;Uwagi;Komentarz;ObliczHost;StawkiVAT): column 1 is 'Data' where 'Nr' is expected"},
      {renamed + "1;0.00;0.00;1.00;0.00;0.00;0.00;;Odbi\xC3\xB3r sprzeda\xC5\xBCy nr 1;0;\n", std::nullopt,
       "dokumenty.csv: line 1: not the header of the host's documents (Nr;Netto;VAT;Brutto;Zaplacono;OpakWydane;"
       "OpakZwrocone;Uwagi;Komentarz;ObliczHost;StawkiVAT): column 9 is 'Komentarze' where 'Komentarz' is expected"},
      {"\n" + kDocumentsHeader.substr(0, kDocumentsHeader.size() - 1) + ";Kasjer\n", std::nullopt,
       "dokumenty.csv: line 2: not the header of the host's documents (Nr;Netto;VAT;Brutto;Zaplacono;OpakWydane;"
       "OpakZwrocone;Uwagi;Komentarz;ObliczHost;StawkiVAT): 12 columns where the host writes 11"},
      {std::nullopt, "Dokument;KodPLU\n1;10\n",
       "obroty.csv: line 1: not the header of the host's turnover lines (Dokument;KodPLU;Typ;Ilosc;JM;CenaNetto;"
       "CenaBrutto;Netto;VAT;Brutto;RabatProcentowy;RabatOdCeny;RabatWart;RabatProc;Opis): 2 columns where the host "
       "writes 15"},
      {kDocumentsHeader + document + "x" + document.substr(1), std::nullopt,
       "dokumenty.csv: line 3: column Nr: 'x' is not a document number (1 to 2147483647)"},
      {kDocumentsHeader + "0" + document.substr(1), std::nullopt,
       "dokumenty.csv: line 2: column Nr: '0' is not a document number (1 to 2147483647)"},
      {kDocumentsHeader + "2147483648" + document.substr(1), std::nullopt,
       "dokumenty.csv: line 2: column Nr: '2147483648' is not a document number (1 to 2147483647)"},
      {kDocumentsHeader + document, kTurnoverHeader + "-1" + line.substr(1),
       "obroty.csv: line 2: column Dokument: '-1' is not a document number (0 to 2147483647)"},
      {kDocumentsHeader + document + "2;1.00\n", std::nullopt,
       "dokumenty.csv: line 3: 2 fields where the header has 11"},
      {kDocumentsHeader + document, kTurnoverHeader + line + "1;\"10",
       "obroty.csv: line 3: a quoted field is not closed"},
      {kDocumentsHeader + "\"" + std::string(size_t{3} << 19, 'x'), std::nullopt,
       "dokumenty.csv: line 2: a record of more than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    testing::TempFolder folder;
    if (c.documents) testing::writeText(folder / "dokumenty.csv", *c.documents);
    if (c.turnover) testing::writeText(folder / "obroty.csv", *c.turnover);
    int32_t lastNumber = -1;
    std::string error;
    EXPECT_FALSE(checkSalesFolder(folder.path(), lastNumber, error));
    const std::string reason = (folder.path() / c.reason).string();
    EXPECT_EQ(error.substr(0, reason.size()), reason) << error;
    *state = SalesState();
    state->folder = folder.path();
    EXPECT_FALSE(save(kHandOver));
    EXPECT_EQ(state->storeError, error);
    EXPECT_TRUE(state->documents.empty());
    EXPECT_EQ(std::filesystem::exists(folder / "dokumenty.csv"), c.documents.has_value());
    EXPECT_EQ(std::filesystem::exists(folder / "obroty.csv"), c.turnover.has_value());
    EXPECT_EQ(testing::readText(folder / "dokumenty.csv"), c.documents.value_or(""));
    EXPECT_EQ(testing::readText(folder / "obroty.csv"), c.turnover.value_or(""));
  }
}

// Document numbers end at 2147483647: the document after it is refused with the reason, before the driver runs
// and at the save, and the folder keeps what it holds. Numbering in memory alone ends there too.
TEST_F(SalesTest, NoDocumentIsNumberedAfterTheLargestNumber) {
  testing::TempFolder folder;
  testing::writeText(folder / "dokumenty.csv", kDocumentsHeader + "2147483646;0.00;0.00;1.00;0.00;0.00;0.00;;;0;\n");
  state->folder = folder.path();
  int32_t lastNumber = 0;
  std::string error;
  ASSERT_TRUE(checkSalesFolder(folder.path(), lastNumber, error)) << error;
  EXPECT_EQ(lastNumber, 2147483646);
  state->lastNumber = lastNumber;
  EXPECT_TRUE(save());
  ASSERT_EQ(state->documents.size(), 1u);
  EXPECT_EQ(state->documents[0].number, 2147483647);
  const std::string documentsFull = testing::readText(folder / "dokumenty.csv");
  const std::string turnoverFull = testing::readText(folder / "obroty.csv");
  const std::string reason = folder.path().string() +
                             ": document number 2147483647, the largest a document can have, is used: no further "
                             "document can be numbered (store the sales into another folder)";
  EXPECT_FALSE(checkSalesFolder(folder.path(), lastNumber, error));
  EXPECT_EQ(error, reason);
  state->lastNumber = 5;  // however the run numbers it, the folder has no number left
  EXPECT_FALSE(save());
  EXPECT_EQ(state->storeError, reason);
  EXPECT_EQ(testing::readText(folder / "dokumenty.csv"), documentsFull);
  EXPECT_EQ(testing::readText(folder / "obroty.csv"), turnoverFull);

  *state = SalesState();
  state->lastNumber = 2147483647;
  VARIANT_BOOL answer = VARIANT_TRUE;
  EXPECT_EQ(documents->DodajNowy(&answer), S_OK);
  EXPECT_EQ(answer, VARIANT_FALSE);
  EXPECT_EQ(state->storeError, reason.substr(folder.path().string().size() + 2));
  EXPECT_EQ(state->lastNumber, 2147483647);
}

// The same hand-over saved again (after an interruption) is answered as saved and stored no second time; a
// document without a hand-over comment is stored whatever its comment.
TEST_F(SalesTest, AHandOverStoredBeforeIsNotStoredTwice) {
  testing::TempFolder folder;
  state->folder = folder.path();
  auto handOver = [&](const char* comment) {
    VARIANT_BOOL answer = VARIANT_FALSE;
    documents->DodajNowy(&answer);
    sell("10", 10000, 59800);
    auto text = Bstr::fromCp1250(comment);
    documents->put_Komentarz(text.get());
    documents->Zapisz(&answer);
    return answer != VARIANT_FALSE;
  };
  const char* const id = "Odbi\xF3r sprzeda\xBFy nr 0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(handOver(id));
  EXPECT_TRUE(handOver(id));
  EXPECT_TRUE(handOver("zwykly komentarz"));
  EXPECT_TRUE(handOver("zwykly komentarz"));
  EXPECT_EQ(state->alreadyStored, 1);
  const std::string documentsFile = testing::readText(folder / "dokumenty.csv");
  EXPECT_EQ(std::count(documentsFile.begin(), documentsFile.end(), '\n'), 4);  // the header and three documents
  const std::string lines = testing::readText(folder / "obroty.csv");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);
  EXPECT_EQ(state->turnover.size(), 3u);
}

// A folder that cannot take the files refuses the save: nothing of the document is kept, and the reason stays.
TEST_F(SalesTest, ASaveThatCannotBeStoredIsRefused) {
  testing::TempFolder folder;
  state->folder = folder / "missing";
  VARIANT_BOOL answer = VARIANT_TRUE;
  documents->DodajNowy(&answer);
  sell("10", 10000, 59800);
  documents->Zapisz(&answer);
  EXPECT_EQ(answer, VARIANT_FALSE);
  EXPECT_TRUE(state->documents.empty());
  EXPECT_TRUE(state->turnover.empty());
  EXPECT_NE(state->storeError.find("missing"), std::string::npos) << state->storeError;
}

// ---- stores cut short ----

// What a sales folder's two files hold.
struct SalesFolderTexts {
  std::string documents, turnover;
  bool operator==(const SalesFolderTexts&) const = default;
};

SalesFolderTexts salesFolderTexts(const std::filesystem::path& folder) {
  return {testing::readText(folder / "dokumenty.csv"), testing::readText(folder / "obroty.csv")};
}

// Checks that the folder's files read back whole and still begin with what they held `before`, that the documents
// are numbered 1, 2, ... each with `linesEach` lines and no line of another, and that no hand-over is stored
// twice. The ids of the hand-overs stored, in order.
std::vector<std::string> readSalesFolderBack(const std::filesystem::path& folder, const SalesFolderTexts& before,
                                             int linesEach) {
  const SalesFolderTexts now = salesFolderTexts(folder);
  EXPECT_TRUE(now.documents.starts_with(before.documents));
  EXPECT_TRUE(now.turnover.starts_with(before.turnover));
  CsvTable documents;
  CsvTable turnover;
  std::string error;
  EXPECT_TRUE(parseCsv(now.documents, documents, error)) << error;
  EXPECT_TRUE(parseCsv(now.turnover, turnover, error)) << error;
  std::vector<std::string> handOvers;
  for (size_t row = 0; row < documents.rows.size(); ++row) {
    const CsvRecord record(documents, row);
    EXPECT_EQ(record.text("Nr"), std::to_string(row + 1));
    const std::string comment = record.text("Komentarz");
    if (!comment.empty()) handOvers.push_back(comment.substr(comment.rfind(' ') + 1));
  }
  std::map<int32_t, int> linesOf;
  for (size_t row = 0; row < turnover.rows.size(); ++row) {
    ++linesOf[parseInt(CsvRecord(turnover, row).text("Dokument")).value_or(-1)];
  }
  EXPECT_EQ(linesOf.size(), documents.rows.size());
  for (const auto& [number, count] : linesOf) {
    EXPECT_TRUE(number >= 1 && static_cast<size_t>(number) <= documents.rows.size()) << number;
    EXPECT_EQ(count, linesEach) << "document " << number;
  }
  EXPECT_EQ(std::set<std::string>(handOvers.begin(), handOvers.end()).size(), handOvers.size());
  return handOvers;
}

// A sales folder and, beside it, the output of the processes that store into it.
class SalesFolderStores : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(folder); }

  // host_salesstore_child storing the hand-overs "<tag>-0" to "<tag>-<count - 1>", with `environment` set.
  testing::Outcome storeHandOvers(const std::string& tag, int count,
                                  std::initializer_list<std::pair<std::string, std::string>> environment = {}) {
    const testing::ScopedEnvironment set(environment);
    return testing::runCaptured(SALESSTORE_CHILD, {folder.string(), tag, std::to_string(count)}, root.path());
  }

  testing::TempFolder root;
  const std::filesystem::path folder = root / "sprzedaz";
};

// A store killed after its lines, or after its document's line, the file it wrote last perhaps cut inside its
// last line as a power cut leaves it: the next store finishes it when the document's line is whole, otherwise
// takes back what it appended and nothing else, and never glues a line onto a cut one.
TEST_F(SalesFolderStores, AStoreCutShortIsFinishedOrTakenBackByTheNext) {
  struct Row {
    const char* step;
    const char* file;  // cut by `cut` bytes after the kill
    uintmax_t cut;
    bool stored;
  };
  const Row rows[] = {
      {"host:lines-stored", nullptr, 0, false},       {"host:lines-stored", "obroty.csv", 9, false},
      {"host:document-stored", nullptr, 0, true},     {"host:document-stored", "dokumenty.csv", 5, false},
      {"host:document-stored", "dokumenty.csv", 1, false},  // the line end alone lost
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.step) + (row.file ? std::string(", ") + row.file + " cut" : std::string()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ASSERT_EQ(storeHandOvers("a", 2).status, 0);
    const SalesFolderTexts before = salesFolderTexts(folder);
    EXPECT_EQ(storeHandOvers("b", 1, {{"DOB_KILL_AT", row.step}}).status, 128 + SIGKILL);
    if (row.file != nullptr) {
      const auto file = folder / row.file;
      std::filesystem::resize_file(file, std::filesystem::file_size(file) - row.cut);
    }
    const testing::Outcome again = storeHandOvers("b", 2);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, row.stored ? "already b-0\nstored 4 b-1\n" : "stored 3 b-0\nstored 4 b-1\n");
    EXPECT_EQ(readSalesFolderBack(folder, before, 2), (std::vector<std::string>{"a-0", "a-1", "b-0", "b-1"}));
  }
}

// The index is a summary of the files: lost, it is made again from them, and a hand-over stored before is still
// found; a document added by other hands (its line without a line end) is taken into account, and the next
// document's line starts on a line of its own.
TEST_F(SalesFolderStores, TheIndexIsMadeAgainFromTheFilesWhenItDoesNotAccountForThem) {
  ASSERT_EQ(storeHandOvers("a", 2).status, 0);
  std::filesystem::remove_all(folder / ".sprzedaz.indeks");
  EXPECT_EQ(storeHandOvers("a", 3).out, "already a-0\nalready a-1\nstored 3 a-2\n");
  const SalesFolderTexts before = salesFolderTexts(folder);
  testing::writeText(folder / "obroty.csv", before.turnover +
                                                "4;10;1;1.00;;0.00;0.00;0.00;0.00;4.00;0;0;0.00;0.00;\n"
                                                "4;11;1;1.00;;0.00;0.00;0.00;0.00;6.00;0;0;0.00;0.00;\n");
  testing::writeText(folder / "dokumenty.csv",
                     before.documents + "4;0.00;0.00;10.00;0.00;0.00;0.00;;Odbi\xC3\xB3r sprzeda\xC5\xBCy nr h-0;0;");
  EXPECT_EQ(storeHandOvers("h", 2).out, "already h-0\nstored 5 h-1\n");
  EXPECT_EQ(readSalesFolderBack(folder, before, 2),
            (std::vector<std::string>{"a-0", "a-1", "a-2", "h-0", "h-1"}));
}

// The index's own files damaged (lost, cut, a byte changed in place, as other hands or a power cut leave them): the
// next store finds it out, makes the index again from the files and goes on. No hand-over stored before is stored
// a second time, and no document number is used twice.
TEST_F(SalesFolderStores, AnIndexWhoseOwnFilesWereDamagedIsMadeAgain) {
  const std::filesystem::path index = folder / ".sprzedaz.indeks";
  // The hand-over file of the index that holds the hand-over `id`.
  const auto bucketOf = [&](const std::string& id) {
    std::string hex;
    for (const unsigned char c : "Odbi\xC3\xB3r sprzeda\xC5\xBCy nr " + id) {
      static constexpr char kDigits[] = "0123456789abcdef";
      hex += {kDigits[c >> 4], kDigits[c & 0xF]};
    }
    for (const auto& entry : std::filesystem::directory_iterator(index)) {
      if (testing::readText(entry.path()).find(hex + "\n") != std::string::npos) return entry.path();
    }
    ADD_FAILURE() << "no hand-over file holds " << id;
    return index / "missing";
  };
  const auto cut = [](const std::filesystem::path& file, uintmax_t bytes) {
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - bytes);
  };
  const auto changeByte = [](const std::filesystem::path& file, std::streamoff at, char byte) {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(at);
    stream.put(byte);
  };
  // The note of a store under way with its numbers (the second and third after its tag) set.
  const auto renumberNote = [&](const std::string& before, const std::string& after) {
    std::string note = testing::readText(index / "zapis");
    const size_t first = note.find(' ', note.find(' ') + 1) + 1;
    const size_t second = note.find(' ', first) + 1;
    const size_t end = note.find(' ', second);
    note = note.substr(0, first) + before + " " + after + note.substr(end);
    testing::writeText(index / "zapis", note);
  };
  // The store killed once its document's line is stored, its note left behind: of a-3, or of m-0 (whose hand-over
  // goes into the hand-over file that holds a-1); none (nullptr).
  struct Row {
    const char* damage;
    const char* killed;
    std::function<void()> apply;
  };
  const Row rows[] = {
      {"a hand-over file lost", nullptr, [&] { std::filesystem::remove(bucketOf("a-1")); }},
      {"a hand-over file cut inside its last line", nullptr, [&] { cut(bucketOf("a-1"), 7); }},
      {"a hand-over file emptied", nullptr, [&] { std::filesystem::resize_file(bucketOf("a-1"), 0); }},
      {"a byte of a hand-over file changed in place", nullptr, [&] { changeByte(bucketOf("a-1"), 1, '0'); }},
      {"every hand-over file lost", nullptr,
       [&] {
         for (const char* id : {"a-0", "a-1", "a-2"}) std::filesystem::remove(bucketOf(id));
       }},
      {"a byte of the last number in stan changed in place", nullptr,
       [&] { changeByte(index / "stan", std::string_view("stan 2 ").size(), '1'); }},
      {"the number after a store in its note changed", "a-3", [&] { renumberNote("3", "3"); }},
      {"both numbers of a store's note changed", "a-3", [&] { renumberNote("1", "2"); }},
      // The next store takes the killed one into the index: the hand-over file it goes into is not as the index
      // left it, so the index is made again first, not that file started anew without a-1.
      {"the hand-over file a store's note waits for lost", "m-0", [&] { std::filesystem::remove(bucketOf("a-1")); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.damage);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ASSERT_EQ(storeHandOvers("a", 3).status, 0);
    std::string expected = "already a-0\nalready a-1\nalready a-2\n";
    std::vector<std::string> handOvers{"a-0", "a-1", "a-2"};
    const std::string killed = row.killed != nullptr ? row.killed : "";
    int number = killed.empty() ? 4 : 5;  // a killed store's document is number 4
    if (killed == "a-3") {
      EXPECT_EQ(storeHandOvers("a", 4, {{"DOB_KILL_AT", "host:document-stored"}}).status, 128 + SIGKILL);
    } else if (killed == "m-0") {
      EXPECT_EQ(storeHandOvers("m", 1, {{"DOB_KILL_AT", "host:document-stored"}}).status, 128 + SIGKILL);
      handOvers.push_back("m-0");
    }
    expected += killed == "a-3" ? "already a-3\n" : "stored " + std::to_string(number++) + " a-3\n";
    handOvers.insert(handOvers.end(), {"a-3", "a-4"});
    row.apply();
    const testing::Outcome again = storeHandOvers("a", 5);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, expected + "stored " + std::to_string(number) + " a-4\n");
    if (killed == "m-0") {
      EXPECT_EQ(storeHandOvers("m", 1).out, "already m-0\n");
      EXPECT_EQ(bucketOf("m-0"), bucketOf("a-1")) << "the row's hand-overs no longer share a hand-over file";
    }
    EXPECT_EQ(readSalesFolderBack(folder, {}, 2), handOvers);
  }
}

// A store into a folder of many documents appends to the same files: what they held stays byte for byte, and the
// numbers go on. (What a store costs in a folder of a million documents: bench/sales.)
TEST_F(SalesFolderStores, AStoreIntoALargeFolderAppends) {
  constexpr int kHeld = 5000;
  std::string documentsText = kDocumentsHeader;
  std::string turnoverText = kTurnoverHeader;
  for (int n = 1; n <= kHeld; ++n) {
    const std::string number = std::to_string(n);
    documentsText +=
        number + ";0.00;0.00;10.00;0.00;0.00;0.00;;Odbi\xC3\xB3r sprzeda\xC5\xBCy nr g-" + number + ";0;\n";
    for (const char* plu : {"10", "11"}) {
      turnoverText += number + ";" + plu + ";1;1.00;;0.00;0.00;0.00;0.00;5.00;0;0;0.00;0.00;\n";
    }
  }
  testing::writeText(folder / "dokumenty.csv", documentsText);
  testing::writeText(folder / "obroty.csv", turnoverText);
  EXPECT_EQ(storeHandOvers("n", 1).out, "stored 5001 n-0\n");
  const SalesFolderTexts before = salesFolderTexts(folder);
  const auto inode = [&](const char* name) {
    struct stat status {};
    EXPECT_EQ(::stat((folder / name).c_str(), &status), 0);
    return status.st_ino;
  };
  const ino_t documentsInode = inode("dokumenty.csv");
  const ino_t turnoverInode = inode("obroty.csv");
  EXPECT_EQ(storeHandOvers("n", 2).out, "already n-0\nstored 5002 n-1\n");
  EXPECT_EQ(inode("dokumenty.csv"), documentsInode);
  EXPECT_EQ(inode("obroty.csv"), turnoverInode);
  const auto handOvers = readSalesFolderBack(folder, before, 2);
  ASSERT_EQ(handOvers.size(), 5002u);
  EXPECT_EQ(handOvers[5001], "n-1");
}

// Stores killed at random moments, one after another in one folder: after each kill the same hand-overs are
// handed over again, as a register driver does after an interruption; those that were answered are found stored,
// the one the kill cut short is finished or stored now, and the files read back whole, keeping all they held.
// DOB_KILL_TABLE=full kills 100 times (default: 4); DOB_KILL_SEED=N replays a table.
TEST_F(SalesFolderStores, StoresKilledAtRandomMomentsLeaveTheFolderWhole) {
  const char* table = std::getenv("DOB_KILL_TABLE");
  const int kills = table != nullptr && std::string(table) == "full" ? 100 : 4;
  const char* seedText = std::getenv("DOB_KILL_SEED");
  const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::stoul(seedText)) : std::random_device{}();
  std::printf("random kills: %d, seed %u (DOB_KILL_SEED=%u replays them)\n", kills, seed, seed);
  SCOPED_TRACE("DOB_KILL_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  SalesFolderTexts before;
  std::vector<std::string> expected;
  for (int kill = 0; kill < kills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const std::string tag = "k" + std::to_string(kill);
    const auto out = root / "killed.out";
    const auto err = root / "killed.err";
    const pid_t pid = testing::startCaptured(SALESSTORE_CHILD, {folder.string(), tag, "100000"}, out, err);
    ASSERT_GT(pid, 0);
    // The kill comes a random while after a random number of answered stores.
    const auto answered = static_cast<size_t>(random() % 8);
    const auto delay = std::chrono::microseconds(random() % 4000);
    const auto answers = [&] { return static_cast<size_t>(std::ranges::count(testing::readText(out), '\n')); };
    for (int wait = 0; wait < 100000 && answers() < answered; ++wait) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    const testing::Outcome killed = testing::waitCaptured(pid, out, err);
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    const auto stored = static_cast<int>(std::ranges::count(killed.out, '\n'));
    const testing::Outcome again = storeHandOvers(tag, stored + 1);
    ASSERT_EQ(again.status, 0) << again.err;
    std::string found;
    for (int n = 0; n < stored; ++n) found += "already " + tag + "-" + std::to_string(n) + "\n";
    const std::string cut = tag + "-" + std::to_string(stored);
    EXPECT_TRUE(again.out == found + "already " + cut + "\n" ||
                again.out == found + "stored " + std::to_string(expected.size() + stored + 1) + " " + cut + "\n")
        << again.out;
    for (int n = 0; n <= stored; ++n) expected.push_back(tag + "-" + std::to_string(n));
    EXPECT_EQ(readSalesFolderBack(folder, before, 2), expected);
    before = salesFolderTexts(folder);
  }
}

// A full disk at any moment of a store: the save is refused and the files are as they were, or the document is
// stored whole; once there is room again the next store goes on after the last one stored.
TEST_F(SalesTest, AFullDiskLeavesADocumentStoredWholeOrNotAtAll) {
  testing::TempFolder root;
  testing::MountedFolder disk(root / "sprzedaz");
  if (!disk.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
  state->folder = root / "sprzedaz";
  ASSERT_TRUE(save());
  const std::string remarks(9000, 'u');  // a document of a few pages
  int refused = 0;
  for (uintmax_t pages = 0; pages <= 10; ++pages) {
    SCOPED_TRACE(std::to_string(pages) + " pages free");
    ASSERT_TRUE(disk.fill());
    const auto filler = state->folder / ".filler";
    const uintmax_t filled = std::filesystem::file_size(filler);
    std::filesystem::resize_file(filler, filled - std::min(pages * 4096, filled));
    const SalesFolderTexts before = salesFolderTexts(state->folder);
    const bool saved = save("", remarks);
    const SalesFolderTexts after = salesFolderTexts(state->folder);
    if (saved) {
      EXPECT_NE(after.documents.find(remarks + ";;0;\n"), std::string::npos);
    } else {
      ++refused;
      EXPECT_EQ(after, before);
      EXPECT_NE(state->storeError.find("No space left on device"), std::string::npos) << state->storeError;
      state->storeError.clear();
    }
    disk.empty();
  }
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(save());
  readSalesFolderBack(state->folder, {}, 1);
}

}  // namespace
}  // namespace dob::host
