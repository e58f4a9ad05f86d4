// The document reader over a host document double: the header and payments, the cashier, the VAT rows, the
// positions and packages into their queues, and the refusals.
#include <gtest/gtest.h>

#include <optional>

#include "directprinter/document.h"
#include "framework/engine/ufprogress.h"
#include "directprinter/tests/hostdocument.h"
#include "directprinter/tests/thermalbench.h"
#include "platform/com/comerror.h"

namespace {

using namespace directprintertest;
using ::testing::_;
using ::testing::NiceMock;
using Calls = std::vector<std::string>;

class DocumentReaderTest : public ::testing::Test {
 protected:
  // Reads the document as the preparation does: header, cashier, VAT rows, positions; the positions' verdict.
  bool read(HostDocument& host) {
    // The reader takes the host document it reads from, the target document it fills, and the
    // status and progress it reports to.
    CCzytnikDokumentuThermal reader(&host.document, *document, status, progress);
    // The configuration's VAT set supplies the names that messages about unmapped VAT rows use; a
    // rate absent from it, such as 77 below, is named by its number.
    reader.UstawNazwyStawek(&configuration.config->ZbiorVAT());
    // The && stops at the first failing step, so the cashier is not read after a failed header,
    // and vatRowsRead stays empty unless both succeed. Positions are read whatever happened
    // before, and only their verdict is returned.
    if (reader.CzytajNaglowek() && reader.CzytajKasjera()) vatRowsRead = reader.CzytajStawkiVAT();
    return reader.WczytajPozycje();
  }
  // Copies each queued item from the start: Restart rewinds, Pobierz gives null past the last
  // item, and Przesun advances.
  static std::vector<CPozycjaDokumentu> items(CKolejkaPozycjiDF<CPozycjaDokumentu>& queue) {
    std::vector<CPozycjaDokumentu> all;
    queue.Restart();
    while (CPozycjaDokumentu* item = queue.Pobierz()) {
      all.push_back(*item);
      queue.Przesun();
    }
    return all;
  }
  // Needs an exact match with one whole recorded call, text and code included.
  bool has(const std::string& call) const {
    const Calls calls = status.calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  ThermalTestConfig configuration;
  RecordingStatus status;
  CUfPasekPostepuProxy progress;
  // Built from the configuration's VAT map, which gives the rate letters (host id 1 gives 'A', 2
  // gives 'B') and one VAT sum entry per rate.
  std::unique_ptr<CDokumentThermal> document = std::make_unique<CDokumentThermal>(configuration.config->MapaVAT());
  // Empty means CzytajStawkiVAT never ran, which differs from a run that returned false.
  std::optional<bool> vatRowsRead;
};

TEST_F(DocumentReaderTest, ThePositionWithAnUnmappedRateRefusesTheDocumentButEveryPositionIsRead) {
  HostDocument host;
  // VAT id 9 has no printer rate. That position is left out of the queue, but the third position
  // is still read: the cursor ends at 3.
  host.items = {{"Pierwszy", 1}, {"Drugi", 9}, {"Trzeci", 2}};
  EXPECT_FALSE(read(host));
  const auto queued = items(document->pozycje);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].nazwa, "Pierwszy");
  EXPECT_EQ(queued[0].stawkaVAT, 'A');
  EXPECT_EQ(queued[1].nazwa, "Trzeci");
  EXPECT_EQ(queued[1].stawkaVAT, 'B');
  EXPECT_TRUE(document->pozycje.CzyKoniecDanych());
  EXPECT_TRUE(document->opakowania.CzyKoniecDanych());
  const Calls calls = status.calls();
  ASSERT_EQ(calls.size(), 2u) << "no message of its own for the unmapped rate";
  EXPECT_EQ(calls[0], "StatusOpis(Dokument nie spe\xB3nia wymaga\xF1, aby m\xF3g\xB3 zosta\xE6 zarejestrowany fiskalnie)");
  EXPECT_EQ(calls[1], "Koniec(128)");
  EXPECT_EQ(host.cursor, 3u);
}

TEST_F(DocumentReaderTest, APackageTakesItsRateFromVatIdOneAndNoPercent) {
  HostDocument host;
  // The fields after the name run: VAT id, quantity in thousandths, price and value in hundredths,
  // type, and percent in hundredths. For example, Piwo is 2 units at 3.00 for 6.00 at 23%.
  host.items = {{"Butelka", 0x4A4D4120, 2000, 50, 100, kTypOpakowanieZwrotne, 2300},
                {"Skrzynka", 2, -1000, 1000, -1000, kTypOpakowanieZwrotne, 800},
                {"Piwo", 2, 2000, 300, 600, 1, 2300}};
  EXPECT_TRUE(read(host));
  const auto goods = items(document->pozycje);
  const auto packages = items(document->opakowania);
  ASSERT_EQ(goods.size(), 1u);
  EXPECT_EQ(goods[0].vatProc, CUfCurrency(23)) << "goods keep their percent";
  ASSERT_EQ(packages.size(), 2u);
  // Packages get a rate letter but a zero percent, while goods keep theirs (2300 hundredths gives
  // 23).
  EXPECT_EQ(packages[0].stawkaVAT, 'A');
  EXPECT_EQ(packages[0].vatProc, CUfCurrency());
  EXPECT_EQ(packages[1].stawkaVAT, 'B');
  EXPECT_EQ(packages[1].vatProc, CUfCurrency());
  // A quantity of -1000 thousandths becomes -1, so a returned package keeps its sign.
  EXPECT_EQ(packages[1].ilosc, CUfCurrency(-1));
  // A valid document makes no status call at all.
  EXPECT_TRUE(status.calls().empty());
}

TEST_F(DocumentReaderTest, ADocumentOfPackagesOnlyLeavesThePositionQueueEmpty) {
  HostDocument host;
  host.items = {{"Butelka", 1, 1000, 50, 50, kTypOpakowanieZwrotne}};
  EXPECT_TRUE(read(host));
  EXPECT_EQ(document->pozycje.Ilosc(), 0u);
  // Even an empty position queue reports the end of its data, just as a filled one does after
  // reading.
  EXPECT_TRUE(document->pozycje.CzyKoniecDanych());
  EXPECT_EQ(document->opakowania.Ilosc(), 1u);
}

TEST_F(DocumentReaderTest, ZeroValuesAreRefusedWithTheirOwnMessages) {
  HostDocument host;
  // Goods and packages with a zero value each get their own message and code. Neither is queued,
  // yet Chleb after them is.
  host.items = {{"Gratis", 1, 1000, 0, 0, 1}, {"Butelka", 1, 1000, 0, 0, kTypOpakowanieZwrotne}, {"Chleb", 1}};
  EXPECT_FALSE(read(host));
  EXPECT_TRUE(has("Opis(Warto\x9C\xE6 brutto rejestrowanego towaru \"Gratis\" jest zerowa., 800004B6)"));
  EXPECT_TRUE(has("Opis(Warto\x9C\xE6 brutto rejestrowanego opakowania \"Butelka\" jest zerowa., 800004B7)"));
  EXPECT_EQ(items(document->pozycje).size(), 1u);
  EXPECT_TRUE(has("Koniec(128)"));
}

TEST_F(DocumentReaderTest, VatRowsFillTheSumsOfTheirRates) {
  HostDocument host;
  // Rows are {VAT id, net, tax, gross} in hundredths, and id 1 appears twice.
  host.vatRows = {{1, 1000, 230, 1230}, {3, 500, 25, 525}, {1, 2000, 460, 2460}};
  host.net = 2500;
  host.tax = 485;
  host.gross = 2985;
  EXPECT_TRUE(read(host));
  EXPECT_EQ(vatRowsRead, true);
  CSumyVAT& sums = document->sumyVAT;
  ASSERT_EQ(sums.Ilosc(), 7u) << "one entry per rate of the map";
  // Index 0 is id 1. The later row's gross of 2460 hundredths shows up as raw 246000, so one raw
  // unit is a ten-thousandth.
  EXPECT_EQ(sums.Brutto(0), CUfCurrency::FromRaw(246000)) << "a later row of the same rate replaces the earlier";
  EXPECT_EQ(sums.Netto(0), CUfCurrency::FromRaw(200000));
  EXPECT_EQ(sums.VAT(2), CUfCurrency::FromRaw(2500));
  // Id 2 has no row, so its entry stays zero.
  EXPECT_EQ(sums.Brutto(1), CUfCurrency());
  EXPECT_EQ(document->brutto, CUfCurrency::FromRaw(298500));
  EXPECT_EQ(document->netto, CUfCurrency::FromRaw(250000));
}

// A VAT row without a printer rate would leave the receipt's total unread: the document is refused before anything
// is printed, each such rate named (by the host's name, else its id), every row and position still read.
TEST_F(DocumentReaderTest, UnmappedVatRowsAreNamedAndRefuseTheDocument) {
  HostDocument host;
  // Ids 5 and 77 have no printer rate. 5 is named "E zw." from the configuration's set, and 77 by
  // its number.
  host.vatRows = {{1, 1000, 230, 1230}, {5, 100, 0, 100}, {2, 500, 40, 540}, {77, 1, 1, 1}};
  host.gross = 1870;
  host.items = {{"Chleb", 1}, {"Mleko", 2}};
  EXPECT_FALSE(read(host));
  // The VAT step fails, yet the positions after it are still read and queued.
  EXPECT_EQ(vatRowsRead, false);
  EXPECT_EQ(document->sumyVAT.Brutto(1), CUfCurrency::FromRaw(54000)) << "the rows after it are read";
  EXPECT_EQ(items(document->pozycje).size(), 2u);
  const Calls calls = status.calls();
  EXPECT_EQ(calls, (Calls{"Opis(Stawka VAT \"E zw.\" dokumentu nie jest przypisana do \xBF" "adnej stawki drukarki., 800004BA)",
                          "Opis(Stawka VAT \"77\" dokumentu nie jest przypisana do \xBF" "adnej stawki drukarki., 800004BA)",
                          "StatusOpis(Dokument nie spe\xB3nia wymaga\xF1, aby m\xF3g\xB3 zosta\xE6 zarejestrowany fiskalnie)",
                          "Koniec(128)"}));
}

TEST_F(DocumentReaderTest, HeaderPaymentsAndCashier) {
  struct Case {
    const char* what;
    bool document2;
    // Amounts are in hundredths; the checks multiply them by 100 to compare with raw values.
    int64_t gross, issued, returned, paid, cash, card;
    int64_t expectedCash, expectedCard, expectedChange;
  };
  // Cash or card is reported as the whole paid amount, with change = paid − gross (10000 − 9000 =
  // 1000). Packages add to the amount due: 9000 + 500 − 200 = 9300, paid exactly, so no change.
  // Payments that do not add up (5000 + 1000 against 10000), or a host without DobDokument2, leave
  // all three at zero.
  const Case cases[] = {
      {"cash with change", true, 9000, 0, 0, 10000, 9000, 0, 10000, 0, 1000},
      {"card with change", true, 9000, 0, 0, 10000, 0, 9000, 0, 10000, 1000},
      {"paid exactly", true, 9000, 0, 0, 9000, 4000, 5000, 4000, 5000, 0},
      {"packages in the due amount", true, 9000, 500, 200, 9300, 9300, 0, 9300, 0, 0},
      {"payments that do not add up", true, 9000, 0, 0, 10000, 5000, 1000, 0, 0, 0},
      {"no DobDokument2", false, 9000, 0, 0, 10000, 9000, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The argument decides whether the host double offers its second document interface.
    HostDocument host(c.document2);
    host.gross = c.gross;
    host.issued = c.issued;
    host.returned = c.returned;
    host.paid = c.paid;
    host.cash = c.cash;
    host.card = c.card;
    // Each case fills a fresh target, so no payment carries over between cases.
    CDokumentThermal target(configuration.config->MapaVAT());
    CCzytnikDokumentuThermal reader(&host.document, target, status, progress);
    EXPECT_TRUE(reader.CzytajNaglowek()) << c.what;
    EXPECT_TRUE(reader.CzytajKasjera()) << c.what;
    EXPECT_EQ(target.numer, "PA/1/2024") << c.what;
    EXPECT_EQ(target.gotowka, CUfCurrency::FromRaw(c.expectedCash * 100)) << c.what;
    EXPECT_EQ(target.karta, CUfCurrency::FromRaw(c.expectedCard * 100)) << c.what;
    EXPECT_EQ(target.reszta, CUfCurrency::FromRaw(c.expectedChange * 100)) << c.what;
    EXPECT_EQ(target.opakowaniaWydane, CUfCurrency::FromRaw(c.issued * 100)) << c.what;
    EXPECT_EQ(target.opakowaniaZwrocone, CUfCurrency::FromRaw(c.returned * 100)) << c.what;
    EXPECT_EQ(target.kasjer.id, 7);
    EXPECT_EQ(target.kasjer.imie, "Jan");
    EXPECT_EQ(target.kasjer.nazwisko, "Kowalski");
  }
}

TEST_F(DocumentReaderTest, HostFailuresReachThePreparation) {
  HostDocument host;
  host.items = {{"Chleb", 1}};
  // A failing host getter surfaces as a thrown _com_error carrying the failing HRESULT and the
  // interface's IID, not as a false return.
  ON_CALL(host.positions, get_Nazwa(_)).WillByDefault(::testing::Return(E_FAIL));
  try {
    read(host);
    ADD_FAILURE() << "no failure";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_FAIL);
    EXPECT_TRUE(IsEqualIID(e.Iid(), IID_DobPozycje));
  }
  HostDocument withoutPersonnel;
  // A null personnel pointer returned with S_OK is turned into an E_POINTER exception.
  ON_CALL(withoutPersonnel.document, get_Personel(_)).WillByDefault([](DobPersonel** out) {
    *out = nullptr;
    return S_OK;
  });
  CCzytnikDokumentuThermal reader(&withoutPersonnel.document, *document, status, progress);
  try {
    reader.CzytajKasjera();
    ADD_FAILURE() << "no failure";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
}

TEST_F(DocumentReaderTest, TheReaderGivesBackEveryHostReference) {
  {
    HostDocument host;
    host.items = {{"Chleb", 1}};
    read(host);
    // After read returns, the reader has released every host interface it obtained, so no count
    // stays above zero.
    EXPECT_EQ(host.document.refCount(), 0u);
    EXPECT_EQ(host.document2.refCount(), 0u);
    EXPECT_EQ(host.positions.refCount(), 0u);
    EXPECT_EQ(host.rows.refCount(), 0u);
    EXPECT_EQ(host.personnel.refCount(), 0u);
  }
}

}  // namespace
