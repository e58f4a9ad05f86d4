// The host's fiscal document: the document file and what the host works out from it, and the document objects
// as a driver reads them from several threads.
#include <gtest/gtest.h>

#include <thread>

#include "framework/documents/handedover.h"
#include "host/csv.h"

#include "host/document.h"
#include "host/money.h"
#include "host/printanswers.h"
#include "host/store.h"
#include "host/tests/testutil.h"
#include "platform/os/files.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/text/codepage.h"

namespace dob::host {
namespace {

// Each entry gives a VAT id as the files' VAT column names it, a label and a rate scaled by 10000.
// The tests below treat id 1 as 23 % (13.96 / 1.23) and id 2 as 8 % (4.50 / 1.08). Id 5 has rate 0
// and is never used by a position here, so it never gets a VAT row.
const std::vector<HostEntry> kVat = {{1, "A", 230000}, {2, "B", 80000}, {5, "E zw.", 0}};

// The parsed document keeps its text in code page 1250, so expected Polish text must be converted
// before it is compared.
std::string cp(const std::string& utf8) { return dob::text::utf8ToCp1250(utf8); }

// This uses EXPECT_TRUE rather than ASSERT_TRUE, because a fatal gtest assertion cannot stand in a
// function that returns a value. On failure the test is marked, the parser's error is printed, and
// whatever was filled in is still returned.
PrinterDocument parsed(const std::string& text) {
  PrinterDocument document;
  std::string error;
  EXPECT_TRUE(parseDocument(text, kVat, document, error)) << error;
  return document;
}

TEST(PrinterDocumentTest, TheHostWorksOutPricesValuesAndTotalsExactly) {
  // A '#' line is skipped, [document] holds key = value lines and [positions] is a semicolon table
  // whose header names its columns. Typ 1 and "Towar" mark goods, while 4 and "Opakowanie" mark
  // packaging. A negative Ilosc is a return, Rabat is a percentage off the price and RabatKwota is
  // an amount off the price.
  const PrinterDocument d = parsed(
      "# a receipt\n[document]\nnumber = PA 15/2024\nissued = 2024-05-06\nplace = Łódź\ncashier = Anna Maria Nowak\n"
      "paidCard = 20.54\nbuyer = Firma | Polna 1 | Kraków | 00-001 | 1234563218\n"
      "[positions]\nNazwa;Typ;VAT;JM;Ilosc;Cena;Rabat;RabatKwota\n"
      "Piwo jasne;1;1;szt.;4;3.49;;\n"
      "Butelka;4;1;szt.;4;0.50;;\n"
      "Ser;Towar;2;kg;0.125;40.00;10;\n"
      "Skrzynka;Opakowanie;1;;-1;8.00;;\n"
      "Chleb;1;2;szt.;1;5.00;;0.55\n");
  EXPECT_EQ(d.number, "PA 15/2024");
  EXPECT_EQ(d.place, cp("Łódź"));
  // The cashier is split at the first space: the first word becomes the first name and everything
  // after it becomes the surname.
  EXPECT_EQ(d.cashierFirstName, "Anna");
  EXPECT_EQ(d.cashierSurname, "Maria Nowak");
  EXPECT_EQ(d.buyerCity, cp("Kraków"));
  EXPECT_EQ(d.type, kDocumentReceipt);
  // The file gives no sold date, so it takes the issue date.
  EXPECT_EQ(d.sold, d.issued);
  ASSERT_EQ(d.positions.size(), 5u);
  const DocumentPosition& cheese = d.positions[2];
  // There is no Id column, so ids follow the order of the positions, starting at 1.
  EXPECT_EQ(cheese.id, 3);
  EXPECT_EQ(cheese.grossPrice, 360000);     // 40.00 less 10 %
  EXPECT_EQ(cheese.gross, 45000);           // 0.125 x 36.00 = 4.50
  EXPECT_EQ(cheese.grossBefore, 50000);     // 0.125 x 40.00 = 5.00
  EXPECT_EQ(cheese.net, 41700);             // 4.50 / 1.08 = 4.1666 -> 4.17
  // The discount value is the drop in the unit price, 40.00 × 10 % = 4.00. It is not the 0.50 by
  // which the line's value falls (grossBefore 5.00 less gross 4.50).
  EXPECT_EQ(cheese.discountValue, 40000);
  const DocumentPosition& bread = d.positions[4];
  // RabatKwota 0.55 taken off 5.00 gives the unit price 4.45 and marks the position as discounted
  // by amount rather than by percentage.
  EXPECT_TRUE(bread.priceDiscount);
  EXPECT_EQ(bread.grossPrice, 44500);
  EXPECT_EQ(d.positions[3].gross, -80000);  // a returned crate
  // Packaging is kept apart from the goods. Issued: 4 bottles × 0.50 = 2.00. Returned: 1 crate ×
  // 8.00, stored as a positive 8.00 although the crate position's gross is −8.00.
  EXPECT_EQ(d.packagingIssued, 20000);
  EXPECT_EQ(d.packagingReturned, 80000);
  // The totals and the sums per rate are the goods alone: 13.96 at 23 %, 4.50 + 4.45 = 8.95 at 8 %.
  EXPECT_EQ(d.gross, 229100);
  // Only rates 1 and 2 carry goods, so there are two rows. The 23 % row is 4 × 3.49 = 13.96, since
  // the bottles and crate do not count.
  ASSERT_EQ(d.vatRows.size(), 2u);
  EXPECT_EQ(d.vatRows[0].gross, 139600);
  EXPECT_EQ(d.vatRows[0].net, 113500);  // 13.96 / 1.23 = 11.3496 -> 11.35
  EXPECT_EQ(d.vatRows[1].net, 82900);   // 8.95 / 1.08 = 8.287 -> 8.29
  // The document's net is the sum of the rows' nets: 11.35 + 8.29 = 19.64.
  EXPECT_EQ(d.net, 196400);
  EXPECT_EQ(d.vat, d.gross - d.net);
  // Due: the goods, plus the packaging issued, less the packaging returned.
  EXPECT_EQ(d.amountDue, 229100 + 20000 - 80000);
  EXPECT_EQ(d.paidCard, 205400);
  // With a card payment given, cash stays 0, even though the card's 20.54 exceeds the 16.91 due.
  EXPECT_EQ(d.paidCash, 0);
}

TEST(PrinterDocumentTest, TheDocumentObjectGivesTheGoodsTotalsAndThePackagingApart) {
  // Goods are 4 × 3.00 = 12.00, bottles issued 2.00 and the crate returned 8.00, so the amount due
  // is 12.00 + 2.00 − 8.00 = 6.00.
  auto document = std::make_shared<PrinterDocument>(
      parsed("[document]\n[positions]\nNazwa;Typ;VAT;Ilosc;Cena\nPiwo;1;1;4;3.00\nButelka;4;1;4;0.50\n"
             "Skrzynka;4;1;-1;8.00\n"));
  dob::com::ComPtr<DobDokument> host;
  // The COM object shares the parsed document, and its answers go to a fresh outcome that this
  // test does not read.
  ASSERT_EQ(dob::com::createObject<HostDocument>(host.put(), document, std::make_shared<DocumentOutcome>()), S_OK);
  // This calls any amount getter through a member pointer and returns the raw CURRENCY value,
  // which is scaled by 10000 (120000 is 12.00).
  const auto amount = [&](HRESULT (DobDokument::*get)(CURRENCY*)) {
    CURRENCY value{};
    EXPECT_EQ((host.get()->*get)(&value), S_OK);
    return value.int64;
  };
  EXPECT_EQ(amount(&DobDokument::get_WartoscBrutto), 120000);
  EXPECT_EQ(amount(&DobDokument::get_WartoscOpakWydanych), 20000);
  EXPECT_EQ(amount(&DobDokument::get_WartoscOpakZwroconych), 80000);
  EXPECT_EQ(amount(&DobDokument::get_RazemDoZaplaty), 60000);
  EXPECT_EQ(amount(&DobDokument::get_Zaplacono), 60000);  // paid in cash, as no payment was given
  // What is left to pay is the amount due less what was paid: 6.00 − 6.00.
  EXPECT_EQ(amount(&DobDokument::get_PozostaloDoZaplaty), 0);
  dob::com::ComPtr<DobDokVAT> rows;
  ASSERT_EQ(host->get_DokVAT(rows.put()), S_OK);
  // The cursor must be placed on the first row before any field is read. CzyOstatni turns true
  // only after Nastepny moves past the last row.
  rows->Pierwszy();
  CURRENCY gross{};
  rows->get_WartoscBrutto(&gross);
  EXPECT_EQ(gross.int64, 120000);
  rows->Nastepny();
  VARIANT_BOOL end = VARIANT_FALSE;
  rows->get_CzyOstatni(&end);
  EXPECT_NE(end, VARIANT_FALSE);  // no row for the packaging
}

TEST(PrinterDocumentTest, WithoutAPaymentTheTotalIsPaidInCash) {
  const PrinterDocument d = parsed("[document]\ntype = invoice\n[positions]\nNazwa;VAT;Ilosc;Cena\nA;1;1;0.125\n");
  EXPECT_EQ(d.type, kDocumentInvoice);
  // 1 × 0.125 is rounded half away from zero to 0.13.
  EXPECT_EQ(d.positions[0].gross, 1300);  // half away from zero
  EXPECT_EQ(d.paidCash, 1300);
}

TEST(PrinterDocumentTest, AFaultyFileIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"[document]\nnumber = 1\n", "no [positions] section"},
      {"number = 1\n", "line 1: expected [document] or [positions]"},
      {"[document]\ncolour = red\n[positions]\nNazwa;VAT;Ilosc;Cena\nA;1;1;1\n", "line 2: unknown key 'colour'"},
      {"[document]\npaidCash = x\n", "line 2: paidCash: 'x' is not an amount"},
      {"[document]\npaidCard = -1\n", "line 2: paidCard: '-1' is not an amount"},
      {"[positions]\nNazwa;VAT;Ilosc;Cena\nA;9;1;1\n", "line 3: column VAT: '9' is not a VAT id of the [vat] list"},
      {"[positions]\nNazwa;VAT;Ilosc\nA;1;1\n", "line 3: column Cena is required"},
      {"[positions]\nNazwa;VAT;Ilosc;Cena;Rabat\nA;1;1;2;101\n", "line 3: column Rabat: a percentage from 0 to 100"},
      {"[positions]\nNazwa;VAT;Ilosc;Cena\n", "line 1: the document has no positions"},
      {"[document]\nissued = 2024-02-30\n", "line 2: issued: '2024-02-30' is not a date (YYYY-MM-DD)"},
      {"[positions]\nNazwa;VAT;Ilosc;Cena\nA;1;100000000;100000000\n",
       "line 3: the value (Ilosc x Cena) is beyond the largest amount 922337203685477.5807"},
      {"[positions]\nNazwa;VAT;Ilosc;Cena\nA;1;10000000;90000000\nB;1;10000000;90000000\n",
       "line 1: the document's totals are beyond the largest amount 922337203685477.5807"},
      {"[document]\npaidCash = 922337203685477\npaidCard = 922337203685477\n[positions]\nNazwa;VAT;Ilosc;Cena\n"
       "A;1;1;1\n",
       "line 4: the document's totals are beyond the largest amount 922337203685477.5807"},
  };
  // Each case must both fail and give exactly its message; the case's text is printed to show
  // which one broke.
  for (const Case& c : cases) {
    PrinterDocument document;
    std::string error;
    EXPECT_FALSE(parseDocument(c.text, kVat, document, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(PrinterDocumentTest, ADriverReadsTheDocumentAndReportsItFromOtherThreads) {
  auto document = std::make_shared<PrinterDocument>(
      parsed("[document]\nnumber = 7\n[positions]\nNazwa;VAT;Ilosc;Cena\nA;1;1;1\nB;2;2;2\n"));
  auto outcome = std::make_shared<DocumentOutcome>();
  dob::com::ComPtr<DobDokument> host;
  ASSERT_EQ(dob::com::createObject<HostDocument>(host.put(), document, outcome), S_OK);
  std::vector<std::string> names;
  // The reader walks the positions while the other thread records an answer on the same object.
  // The names vector is read only after join.
  std::thread reader([&] {
    dob::com::ComPtr<DobPozycje> positions;
    // A fatal assertion inside the lambda only returns from the lambda, not from the test.
    ASSERT_EQ(host->get_Pozycje(positions.put()), S_OK);
    positions->Pierwszy();
    VARIANT_BOOL last = VARIANT_FALSE;
    while (positions->get_CzyOstatni(&last) == S_OK && last == VARIANT_FALSE) {
      dob::com::Bstr name;
      positions->get_Nazwa(name.put());
      names.push_back(name.toCp1250());
      positions->Nastepny();
    }
    dob::com::Bstr beyond;
    // Once the cursor is past the last position, reading a field fails with E_FAIL.
    EXPECT_EQ(positions->get_Nazwa(beyond.put()), E_FAIL);
  });
  std::thread job([&] { host->ZarejestrowanoFiskalnie(1); });
  reader.join();
  job.join();
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
  // One answer given, so one registration is counted and the document is marked registered.
  EXPECT_EQ(outcome->registrations, 1);
  EXPECT_TRUE(outcome->registered);
  dob::com::ComPtr<DobDokument2> second;
  // The cash paid is read through the second interface. No payment was given, so it is the whole
  // total: 1 × 1.00 + 2 × 2.00 = 5.00.
  ASSERT_EQ(host->QueryInterface(IID_DobDokument2, second.putVoid()), S_OK);
  CURRENCY cash{};
  second->get_ZaplaconoGotowka(&cash);
  EXPECT_EQ(cash.int64, 50000);
}

// The host stores every answer of the driver (wydruki.csv, a header line first) before the call returns: the
// driver may count an acknowledged answer as stored. An answer that cannot be stored is refused, and the reason kept.
TEST(PrinterDocumentTest, AnAnswerIsStoredBeforeTheDriverHearsThatTheHostTookIt) {
  testing::TempFolder folder;
  auto document = std::make_shared<PrinterDocument>(
      parsed("[document]\nnumber = PA 7;2024\n[positions]\nNazwa;VAT;Ilosc;Cena\nA;1;1;1\n"));
  auto outcome = std::make_shared<DocumentOutcome>();
  // The ledger record takes device 3, the number, the file's path, the amount due formatted as
  // text ("1.00" for 1 × 1.00) and the document's identity.
  outcome->ledger = OutcomeLedger{folder / kOutcomeLedgerFile, 3, document->number, folder / "paragon.txt",
                                  formatAmount(document->amountDue), documentIdentity(*document), {}};
  dob::com::ComPtr<DobDokument> host;
  ASSERT_EQ(dob::com::createObject<HostDocument>(host.put(), document, outcome), S_OK);
  // A "yes" and then a "no" are each stored as a row of their own, "tak" then "nie", and both
  // calls succeed.
  EXPECT_EQ(host->ZarejestrowanoFiskalnie(1), S_OK);
  EXPECT_EQ(host->ZarejestrowanoFiskalnie(0), S_OK);
  std::error_code error;
  // A missing or unreadable file gives an empty text, which the row count below then rejects.
  const std::string stored = dob::os::readWholeFile(folder / kOutcomeLedgerFile, error).value_or("");
  CsvTable table;
  std::string csvError;
  ASSERT_TRUE(parseCsv(stored, table, csvError)) << csvError;
  EXPECT_EQ(table.columns, (std::vector<std::string>{"Czas", "Urzadzenie", "Numer", "Dokument", "Zarejestrowany",
                                                      "Razem", "Skrot", "Werdykt"}));
  ASSERT_EQ(table.rows.size(), 2u) << stored;
  EXPECT_EQ(table.rows[0][1], "3");
  // The number's semicolon is the CSV separator, yet the field comes back whole through parseCsv.
  EXPECT_EQ(table.rows[0][2], "PA 7;2024");
  EXPECT_EQ(table.rows[0][3], (folder / "paragon.txt").string());
  EXPECT_EQ(table.rows[0][4], "tak");
  EXPECT_EQ(table.rows[0][5], "1.00");
  EXPECT_EQ(table.rows[0][6], documentIdentity(*document));
  EXPECT_EQ(table.rows[1][4], "nie");
  EXPECT_TRUE(outcome->storeError.empty());

  // A folder in the ledger's place: the answer is heard, not stored, and the driver is told so.
  outcome->ledger.file = folder / "folder";
  // A directory at the ledger's path makes the write fail.
  std::filesystem::create_directories(outcome->ledger.file);
  EXPECT_EQ(host->ZarejestrowanoFiskalnie(1), STG_E_WRITEFAULT);
  // The refused answer is still counted and still marks the document registered; only the storing
  // failed, and the reason names the path.
  EXPECT_EQ(outcome->registrations, 3);
  EXPECT_TRUE(outcome->registered);
  EXPECT_NE(outcome->storeError.find("folder"), std::string::npos) << outcome->storeError;
}

// The ledger's identity of a document (Skrot) stays what stored ledgers hold: a fixed document with every field
// filled gives the identity it always gave, and a driver reading the same document through the host's objects
// (framework/documents/handedover.h) gets that identity, its dates and its amount due; with other dates, the identity
// of the document holding those dates.
TEST(PrinterDocumentTest, TheDocumentsIdentityIsWhatStoredLedgersHoldAndWhatADriverReads) {
  const PrinterDocument d = parsed(
      "[document]\nnumber = PA 15/2024\ntype = invoice\nissued = 2024-05-06\nsold = 2024-05-05\ndue = 2024-05-20\n"
      "place = Łódź\ncomment = Jan Kowalski\ncashier = Anna Maria Nowak\npaidCash = 10.00\npaidCard = 14.64\n"
      "buyer = Firma | Polna 1 | Kraków | 00-001 | 1234563218\n"
      "[positions]\nId;Kod;Nazwa;Typ;VAT;JM;Ilosc;Cena;Rabat;RabatKwota;Opis\n"
      "7;590123;Piwo jasne;1;1;szt.;4;3.49;;;zimne\n8;;Butelka;4;1;szt.;4;0.50;;;\n"
      "9;;Ser żółty;Towar;2;kg;0.125;40.00;10;;\n10;;Skrzynka;Opakowanie;1;;-1;8.00;;;\n"
      "11;;Chleb;1;5;szt.;1;5.00;;0.55;\n");
  // This is a fixed identity. Any change to what documentIdentity covers or how it computes it
  // changes this value and breaks this check.
  const std::string golden = "d6d3b9063417e96f";
  EXPECT_EQ(documentIdentity(d), golden);

  auto shared = std::make_shared<const PrinterDocument>(d);
  dob::com::ComPtr<DobDokument> host;
  ASSERT_EQ(dob::com::createObject<HostDocument>(host.put(), shared, std::make_shared<DocumentOutcome>()), S_OK);
  // The driver-side reader sees the identity, dates and amount due only through the COM object.
  const auto read = dob::documents::handedOver(*host);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, (dob::schemas::receipt::HandedOver{golden, d.issued, d.sold, d.due, d.amountDue}));

  PrinterDocument otherDay = d;
  // DATE counts days in its whole part, so these move each date by one, two and three days.
  otherDay.issued += 1;
  otherDay.sold += 2;
  otherDay.due += 3;
  const dob::documents::DocumentDates dates{otherDay.issued, otherDay.sold, otherDay.due};
  const auto withDates = dob::documents::handedOver(*host, dates);
  ASSERT_TRUE(withDates.has_value());
  EXPECT_EQ(withDates->identity, documentIdentity(otherDay));
  EXPECT_NE(withDates->identity, golden);
  // Identity with dates put in equals the identity of a copy holding those dates.
  EXPECT_EQ(documentIdentity(d, dates), documentIdentity(otherDay));
  EXPECT_EQ(withDates->issued, otherDay.issued);
}

// Which dates a file states, and its dates with another reading's put in where they depend on the day of reading: a
// date the file states stays its own, and so does a sale or payment date it leaves out where it states its issue date
// (they follow that one); any other is the other reading's.
TEST(PrinterDocumentTest, AFileStatesTheDatesItGivesAndTheOthersAreThoseOfTheDayOfReading) {
  // Each date string is valid, so the optional is dereferenced without a check.
  const DATE day1 = *parseDate("2026-03-02"), day2 = *parseDate("2026-03-03"), day3 = *parseDate("2026-03-09");
  const dob::documents::DocumentDates otherDay{*parseDate("2025-01-10"), *parseDate("2025-01-11"),
                                               *parseDate("2025-01-12")};
  struct Row {
    const char* dates;  // the [document] lines of the dates
    StatedDates stated;
    dob::documents::DocumentDates statedOrOtherDay;
  };
  // When only the issue date is given, sold and due follow it (day1, day1, day1). A sold date
  // alone keeps the other reading's issue and due dates. A due date alone keeps the other
  // reading's issue and sold dates.
  const Row rows[] = {
      {"", {false, false, false}, otherDay},
      {"issued = 2026-03-02\n", {true, false, false}, {day1, day1, day1}},
      {"sold = 2026-03-03\n", {false, true, false}, {otherDay.issued, day2, otherDay.due}},
      {"issued = 2026-03-02\ndue = 2026-03-09\n", {true, false, true}, {day1, day1, day3}},
      {"due = 2026-03-09\n", {false, false, true}, {otherDay.issued, otherDay.sold, day3}},
      {"issued = 2026-03-02\nsold = 2026-03-03\ndue = 2026-03-09\n", {true, true, true}, {day1, day2, day3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dates);
    const PrinterDocument d = parsed(std::string("[document]\nnumber = PA 1\n") + row.dates +
                                     "[positions]\nNazwa;VAT;Ilosc;Cena\nKawa;1;1;9.00\n");
    EXPECT_EQ(d.stated.issued, row.stated.issued);
    EXPECT_EQ(d.stated.sold, row.stated.sold);
    EXPECT_EQ(d.stated.due, row.stated.due);
    // statedOr keeps each date the file stated and takes the rest from otherDay, except for dates
    // that follow the stated issue date.
    const dob::documents::DocumentDates dates = statedOr(d, otherDay);
    EXPECT_EQ(dates.issued, row.statedOrOtherDay.issued);
    EXPECT_EQ(dates.sold, row.statedOrOtherDay.sold);
    EXPECT_EQ(dates.due, row.statedOrOtherDay.due);
  }
}

}  // namespace
}  // namespace dob::host
