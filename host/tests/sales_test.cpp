// The sales sinks and the files they are written to.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/comhelpers.h"
#include "host/money.h"
#include "host/sales.h"
#include "host/tests/testutil.h"
#include "platform/com/bstr.h"

namespace dob::host {
namespace {

using dob::com::Bstr;

class SalesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    documents = makeObject<FiscalDocumentSink, DobKFDokumentFiskalny>(state);
    turnover = makeObject<TurnoverSink, DobKFObrot>(state);
  }
  void sell(const char* plu, int64_t quantity, int64_t gross) {
    VARIANT_BOOL answer = VARIANT_FALSE;
    auto code = Bstr::fromCp1250(plu);
    ASSERT_EQ(turnover->DodajNowy(code.get(), 1, &answer), S_OK);
    turnover->put_Ilosc(toCy(quantity));
    turnover->put_Brutto(toCy(gross));
    auto unit = Bstr::fromCp1250("szt.");
    turnover->put_JM(unit.get());
    turnover->Zapisz(&answer);
    EXPECT_NE(answer, VARIANT_FALSE);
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

TEST_F(SalesTest, FilesGetAHeaderOnceAndKeepEarlierRecords) {
  testing::TempFolder folder;
  VARIANT_BOOL answer = VARIANT_FALSE;
  documents->DodajNowy(&answer);
  sell("10", 10000, 59800);
  documents->Zapisz(&answer);
  std::string error;
  ASSERT_TRUE(appendSales(folder.path(), *state, error)) << error;
  ASSERT_TRUE(appendSales(folder.path(), *state, error)) << error;
  const std::string documentsFile = testing::readText(folder / "dokumenty.csv");
  EXPECT_EQ(documentsFile,
            "Nr;Netto;VAT;Brutto;Zaplacono;OpakWydane;OpakZwrocone;Uwagi;Komentarz;ObliczHost;StawkiVAT\n"
            "1;0.00;0.00;0.00;0.00;0.00;0.00;;;0;\n"
            "1;0.00;0.00;0.00;0.00;0.00;0.00;;;0;\n");
  const std::string turnoverFile = testing::readText(folder / "obroty.csv");
  EXPECT_EQ(turnoverFile.substr(0, turnoverFile.find('\n')),
            "Dokument;KodPLU;Typ;Ilosc;JM;CenaNetto;CenaBrutto;Netto;VAT;Brutto;RabatProcentowy;RabatOdCeny;"
            "RabatWart;RabatProc;Opis");
  EXPECT_NE(turnoverFile.find("\n1;10;1;1.00;szt.;0.00;0.00;0.00;0.00;5.98;0;0;0.00;0.00;\n"), std::string::npos);
}

// With a sales folder every saved document is in the files before the save is answered; the lines first, the
// document's line last, so that a store cut short leaves lines of no stored document, which the next store drops.
TEST_F(SalesTest, SavedDocumentsAreStoredBeforeTheSaveIsAnswered) {
  testing::TempFolder folder;
  testing::writeText(folder / "dokumenty.csv",
                     "Nr;Netto;VAT;Brutto;Zaplacono;OpakWydane;OpakZwrocone;Uwagi;Komentarz;ObliczHost;StawkiVAT\n"
                     "4;0.00;0.00;1.00;0.00;0.00;0.00;;;0;\n");
  // Lines of document 5, whose store was cut short before its line, and a line of document 4.
  testing::writeText(folder / "obroty.csv",
                     "Dokument;KodPLU;Typ;Ilosc;JM;CenaNetto;CenaBrutto;Netto;VAT;Brutto;RabatProcentowy;RabatOdCeny;"
                     "RabatWart;RabatProc;Opis\n"
                     "4;1;1;1.00;;0.00;0.00;0.00;0.00;1.00;0;0;0.00;0.00;\n"
                     "5;10;1;1.00;;0.00;0.00;0.00;0.00;5.98;0;0;0.00;0.00;\n");
  state->folder = folder.path();
  VARIANT_BOOL answer = VARIANT_FALSE;
  documents->DodajNowy(&answer);
  sell("10", 10000, 59800);
  documents->put_ObliczNettoVatBrutto(VARIANT_TRUE);
  documents->Zapisz(&answer);
  EXPECT_NE(answer, VARIANT_FALSE);
  ASSERT_EQ(state->documents.size(), 1u);
  EXPECT_EQ(state->documents[0].number, 5);  // after the last document the folder holds
  const std::string lines = testing::readText(folder / "obroty.csv");
  EXPECT_NE(lines.find("\n4;1;1;"), std::string::npos);
  EXPECT_EQ(lines.find("5;10;1;1.00;;"), std::string::npos);  // the line of the store cut short went
  EXPECT_NE(lines.find("\n5;10;1;1.00;szt.;0.00;0.00;0.00;0.00;5.98;"), std::string::npos);
  EXPECT_NE(testing::readText(folder / "dokumenty.csv").find("\n5;0.00;0.00;5.98;"), std::string::npos);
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

}  // namespace
}  // namespace dob::host
