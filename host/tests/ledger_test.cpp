// The print ledger (wydruki.csv): what it answers for a document before anything is printed, how a store keeps it
// one table whatever its first line, and the document's content identity it names answers by.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/csv.h"
#include "host/document.h"
#include "host/ledger.h"
#include "host/printanswers.h"
#include "host/tests/testutil.h"
#include "platform/os/files.h"
#include "platform/text/codepage.h"

namespace dob::host {
namespace {

const std::vector<HostEntry> kLedgerVat = {{1, "A", 230000}, {2, "B", 80000}};
const std::string kHeader = "Czas;Urzadzenie;Numer;Dokument;Zarejestrowany;Razem;Skrot;Werdykt";
const std::string kEarlierHeader = "Czas;Urzadzenie;Numer;Dokument;Zarejestrowany";
const std::string kNamingHeader = "Czas;Urzadzenie;Numer;Dokument;Zarejestrowany;Razem;Skrot";

std::string inCp1250(const std::string& utf8) { return dob::text::utf8ToCp1250(utf8); }

std::string ledgerFileText(const std::filesystem::path& file) {
  std::error_code error;
  return dob::os::readWholeFile(file, error).value_or("");
}

std::string identityOf(const std::string& text) {
  PrinterDocument document;
  std::string error;
  EXPECT_TRUE(parseDocument(text, kLedgerVat, document, error)) << error;
  return documentIdentity(document);
}

// The same document read again is the same, however its file is laid out or encoded; anything of it that reaches
// the driver changed makes another document.
TEST(LedgerTest, TheContentIdentityTellsDocumentsApartByWhatReachesTheDriver) {
  const std::string base = "[document]\nnumber = PA 1\nissued = 2026-03-02\ncashier = Anna Nowak\n[positions]\n"
                           "Nazwa;VAT;Ilosc;Cena\nChleb żytni;2;1;4.50\nMleko;2;2;3.20\n";
  const std::string identity = identityOf(base);
  EXPECT_EQ(identity.size(), 16u);
  EXPECT_EQ(identityOf("# the same\n[document]\n  number =  PA 1 \nissued=2026-03-02\ncashier = Anna Nowak\n\n"
                       "[positions]\nNazwa;VAT;Ilosc;Cena\r\nChleb żytni;2;1;4.500\r\nMleko;2;2.0;3.2\r\n"),
            identity);
  testing::TempFolder folder;
  testing::writeText(folder / "cp1250.txt", inCp1250(base));
  PrinterDocument fromWindows;
  std::string error;
  ASSERT_TRUE(loadDocumentFile(folder / "cp1250.txt", kLedgerVat, fromWindows, error, FileEncoding::Cp1250)) << error;
  EXPECT_EQ(documentIdentity(fromWindows), identity);

  struct Change {
    const char* what;
    std::string from, to;
  };
  const Change changes[] = {
      {"another number", "PA 1", "PA 2"},         {"another issue date", "2026-03-02", "2026-03-03"},
      {"another cashier", "Anna", "Ewa"},         {"another name", "Mleko", "Mleczko"},
      {"another price", "3.20", "3.30"},          {"another quantity", "Mleko;2;2", "Mleko;2;3"},
      {"another rate", "Mleko;2", "Mleko;1"},     {"paid by card", "issued", "paidCard = 10.90\nissued"},
      {"a position more", "Mleko;2;2;3.20\n", "Mleko;2;2;3.20\nMleko;2;2;3.20\n"},
      {"the positions swapped", "Chleb żytni;2;1;4.50\nMleko;2;2;3.20", "Mleko;2;2;3.20\nChleb żytni;2;1;4.50"},
  };
  for (const Change& change : changes) {
    std::string text = base;
    text.replace(text.find(change.from), change.from.size(), change.to);
    EXPECT_NE(identityOf(text), identity) << change.what;
  }
}

// What the ledger answers for a print: a "tak" of the same document (by its contents) answers it; a "tak" that
// names no contents (a line of the earlier layout, a verdict given without the document) answers any document of
// its number; a "tak" of other contents only refuses the print, naming that registration (the first whose contents
// are known, not a verdict's stored without them before it). "nie" alone, another device's answer, another number
// (also one that differs only where the separator stands) or a line a crash cut short answers nothing. The same answers when a hand edit took the header away, and when the header is cut.
TEST(LedgerTest, TheLedgerAnswersOnlyTheSameDocumentAndRefusesAnotherUnderItsNumber) {
  const std::string a(16, 'a'), b(16, 'b');
  const std::string records =
      "2026-01-01 10:01:00;2;PA 8/2024;/a.txt;tak;9.70;" + a + "\n"
      "2026-01-01 10:00:00;1;PA 7/2024;/a.txt;nie;9.70;" + a + "\n"
      "2026-01-01 10:02:00;1;\"PA 9;2024\";/a.txt;tak;9.70;" + a + "\n"
      "2026-01-01 10:03:00;1;PA 10/2024;/a.txt;tak;9.70;" + a + "\n"
      "2026-01-01 10:04:00;1;PA 10/2024;/b.txt;nie;1.00;" + b + "\n"
      "2026-01-01 10:05:00;1;PA \xC5\x81\xC3\xB3" "d\xC5\xBA 1;/a.txt;tak;9.70;" + a + "\n"
      "2026-01-01 10:06:00;1;PA 12/2024;;tak;;\n"
      "2026-01-01 10:07:00;1;PA 13/2024;/a.txt;tak\n"
      "2026-01-01 10:09:00;1;PA 14/2024;;tak;;" + kJournalDocumentIdentity + "PA 14/2024\n"
      "2026-01-01 10:10:00;1;PA 14/2024;/a.txt;tak;9.70;" + a + "\n"
      "2026-01-01 10:08:00;1;PA 11/2024;/a.txt;ta";
  using Kind = LedgerAnswer::Kind;
  struct Row {
    int32_t device;
    std::string number;  // code page 1250
    std::string identity;
    Kind kind;
    const char* time;  // of the answering "tak", or of the one named in the refusal
  };
  const Row rows[] = {
      {1, "PA 7/2024", a, Kind::Print, ""},  // "nie" only
      {1, "PA 8/2024", a, Kind::Print, ""},  // registered on another device
      {2, "PA 8/2024", a, Kind::Answered, "2026-01-01 10:01:00"},
      {2, "PA 8/2024", b, Kind::Refused, "2026-01-01 10:01:00"},
      {1, "PA 9;2024", a, Kind::Answered, "2026-01-01 10:02:00"},
      {1, "PA 9", a, Kind::Print, ""},
      {1, "PA 10/2024", a, Kind::Answered, "2026-01-01 10:03:00"},  // a "nie" after a "tak" does not undo it
      {1, "PA 10/2024", b, Kind::Refused, "2026-01-01 10:03:00"},
      {1, inCp1250("PA Łódź 1"), a, Kind::Answered, "2026-01-01 10:05:00"},
      {1, "PA 12/2024", b, Kind::Answered, "2026-01-01 10:06:00"},  // a verdict without the document
      {1, "PA 13/2024", b, Kind::Answered, "2026-01-01 10:07:00"},  // the earlier layout
      {1, "PA 14/2024", b, Kind::Refused, "2026-01-01 10:10:00"},   // the "tak" whose contents are known is named
      {1, "PA 11/2024", a, Kind::Print, ""},                        // the line a crash cut short
  };
  testing::TempFolder folder;
  const std::filesystem::path ledger = folder / kOutcomeLedgerFile;
  LedgerAnswer answer;
  std::string error;
  EXPECT_TRUE(answerFromLedger(OutcomeLedger{ledger, 1, "PA 7/2024", {}, {}, a, {}}, answer, error)) << "no ledger yet";
  EXPECT_EQ(answer.kind, Kind::Print);
  for (const std::string& head : {kHeader + "\n", std::string(), std::string("Czas;Urz\n")}) {
    testing::writeText(ledger, head + records);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.number + " on " + std::to_string(row.device) + " of " + row.identity + " after '" + head + "'");
      ASSERT_TRUE(
          answerFromLedger(OutcomeLedger{ledger, row.device, row.number, {}, {}, row.identity, {}}, answer, error))
          << error;
      EXPECT_EQ(answer.kind, row.kind);
      EXPECT_EQ(answer.registration.time, row.time);
      if (row.kind == Kind::Refused) {
        EXPECT_EQ(answer.registration.total, "9.70");
        EXPECT_EQ(answer.registration.document, "/a.txt");
      }
    }
  }
}

// A ledger that cannot be read is no answer: the look-up fails with the reason, so that nothing is printed without
// it.
TEST(LedgerTest, ALedgerThatCannotBeReadGivesNoAnswer) {
  testing::TempFolder folder;
  const std::filesystem::path ledger = folder / kOutcomeLedgerFile;
  std::filesystem::create_directory(ledger);
  LedgerAnswer answer;
  std::string error;
  EXPECT_FALSE(answerFromLedger(OutcomeLedger{ledger, 1, "PA 1", {}, {}, std::string(16, 'a'), {}}, answer, error));
  EXPECT_NE(error.find(ledger.string() + ": the ledger cannot be read ("), std::string::npos) << error;
}

struct StoreRow {
  const char* what;
  std::optional<std::string> before;  // none: no file
  size_t kept;                        // the records before the new one
  std::vector<std::string> first;     // the first of them as kept; empty: not checked
};

const std::string kEarlierRecord = "2026-01-01 10:00:00;1;PA 1;/a.txt;tak";
const std::string kNamingRecord = "2026-01-01 10:00:30;1;PA 4;/d.txt;tak;2.50;" + std::string(16, 'd');
const std::string kTodaysRecord = "2026-01-01 10:01:00;1;PA 2;/b.txt;tak;4.50;" + std::string(16, 'b') + ";";
// The earlier layouts' records as a store keeps them, given the fields they lack empty but for the column Werdykt,
// which says their layout does not tell who made them.
const std::vector<std::string> kEarlierKept = {"2026-01-01 10:00:00", "1", "PA 1", "/a.txt", "tak", "", "",
                                               "nieznany"};
const std::vector<std::string> kNamingKept = {"2026-01-01 10:00:30", "1", "PA 4", "/d.txt", "tak", "2.50",
                                              std::string(16, 'd'), "nieznany"};

// One row of the table below, in a folder of its own.
void storeInto(const StoreRow& row) {
  SCOPED_TRACE(row.what);
  testing::TempFolder folder;
  const std::filesystem::path ledger = folder / kOutcomeLedgerFile;
  if (row.before) testing::writeText(ledger, *row.before);
  const OutcomeLedger answer{ledger, 1, "PA 3", "/c.txt", "1.00", std::string(16, 'c'), {}};
  std::error_code error;
  ASSERT_TRUE(storeOutcome(answer, true, error)) << error.message();
  CsvTable table;
  std::string csvError;
  ASSERT_TRUE(parseCsv(ledgerFileText(ledger), table, csvError)) << csvError << "\n" << ledgerFileText(ledger);
  EXPECT_EQ(joinList(table.columns, ';'), kHeader);
  ASSERT_EQ(table.rows.size(), row.kept + 1) << ledgerFileText(ledger);
  if (!row.first.empty()) {
    EXPECT_EQ(table.rows.front(), row.first);
  }
  EXPECT_EQ(table.rows.back(), (std::vector<std::string>{table.rows.back()[0], "1", "PA 3", "/c.txt", "tak", "1.00",
                                                         std::string(16, 'c'), ""}));
  EXPECT_EQ(std::filesystem::status(ledger).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no file left beside it";

  const std::string stored = ledgerFileText(ledger);
  OutcomeLedger tooLong = answer;
  tooLong.number = std::string(kLedgerLineBound, '9');
  EXPECT_NE(unfitForLedger(tooLong).find("too long for a record of wydruki.csv"), std::string::npos);
  EXPECT_FALSE(storeOutcome(tooLong, true, error));
  EXPECT_EQ(error, std::errc::value_too_large);
  EXPECT_EQ(ledgerFileText(ledger), stored);
}

// Whatever the file's first line, a store leaves the ledger one table under today's header, with every record it
// held before (those of an earlier layout given the fields they lack empty), its own record last, and nothing a
// crash cut short: a header cut short or missing its line end, a header lost by a hand edit (the records an earlier
// store appended after a cut header), an earlier layout's header (five columns, or seven, before the verdicts' column),
// a header saved by a spreadsheet (a byte-order mark, CR LF line ends). A record too long for the ledger is refused
// and nothing changes.
TEST(LedgerTest, AStoreKeepsTheLedgerOneTableWhateverItsFirstLine) {
  const StoreRow rows[] = {
      {"no file", std::nullopt, 0, {}},
      {"an empty file", "", 0, {}},
      {"a header cut short", "Czas;Urzadz", 0, {}},
      {"today's header missing its line end", kHeader, 0, {}},
      {"the earlier header missing its line end", kEarlierHeader, 0, {}},
      {"a header cut short, then records", "Czas;Urzadz\n" + kEarlierRecord + "\n", 1, kEarlierKept},
      {"records without a header", kEarlierRecord + "\n" + kNamingRecord + "\n" + kTodaysRecord + "\n", 3,
       kEarlierKept},
      {"the earlier layout", kEarlierHeader + "\n" + kEarlierRecord + "\n", 1, kEarlierKept},
      {"the layout before the verdicts' column", kNamingHeader + "\n" + kNamingRecord + "\n", 1, kNamingKept},
      {"that layout's header missing its line end", kNamingHeader, 0, {}},
      {"today's layout, its last record cut", kHeader + "\n" + kTodaysRecord + "\n2026-01-01 10:0", 1, {}},
      {"a spreadsheet's header", "\xEF\xBB\xBF" + kHeader + "\r\n" + kTodaysRecord + "\r\n", 1, {}},
      {"a spreadsheet's earlier header", "\xEF\xBB\xBF" + kEarlierHeader + "\r\n" + kEarlierRecord + "\r\n", 1,
       kEarlierKept},
      {"a spreadsheet's header before the verdicts' column",
       "\xEF\xBB\xBF" + kNamingHeader + "\r\n" + kNamingRecord + "\r\n", 1, kNamingKept},
  };
  for (const StoreRow& row : rows) storeInto(row);
}

// A record is one line whatever its fields hold. A field with a line break (LF or CR) is refused before anything is
// stored, the reason naming the field, and the ledger stays as it was: a file name that holds a whole record after
// its line break answers no print of that record's number. Every other byte a field may hold (the separator, quotes,
// a backslash before a letter, a byte-order mark, Polish letters) the look-up reads back exactly as stored, and the
// answer it makes answers that document alone.
TEST(LedgerTest, ARecordIsOneLineAndTheLookUpReadsBackWhatWasStored) {
  const std::string a(16, 'a');
  const std::string record = "2026-01-01 10:00:00;1;PA 9;/x.txt;tak;;";
  struct Row {
    const char* what;
    std::string number;  // code page 1250
    std::string document;
    std::string identity;
    const char* refusal;  // the start of the reason; nullptr: stored
  };
  const Row rows[] = {
      {"a file name with a line break", "PA 1", "/dok\n1.txt", a, "the document's file path holds a line break"},
      {"a file name holding a record after its line break", "PA 1", "/a.txt\n" + record + "\nb.txt", a,
       "the document's file path holds a line break"},
      {"a file name with a carriage return", "PA 1", "/dok\r1.txt", a, "the document's file path holds a line break"},
      {"a number with a line break", "PA\n1", "/a.txt", a, "the document's number holds a line break"},
      {"a number with a carriage return", "PA 1\r", "/a.txt", a, "the document's number holds a line break"},
      {"a verdict's identity with a line break", "PA 1", "", kJournalDocumentIdentity + "PA\n1",
       "the document's identity holds a line break"},
      {"the separator and quotes", "PA \"1\";2", "/a;\"b\";.txt", a, nullptr},
      {"a backslash before a letter", "PA\\n1", "/C:\\nowy\\r.txt", a, nullptr},
      {"a byte-order mark and Polish letters", inCp1250("PA \xC5\x81\xC3\xB3" "d\xC5\xBA"),
       "\xEF\xBB\xBF/\xC3\xB3.txt", kJournalDocumentIdentity + "\xEF\xBB\xBF" "1", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing::TempFolder folder;
    const std::filesystem::path ledger = folder / kOutcomeLedgerFile;
    const std::string before = kHeader + "\n2026-01-01 09:00:00;1;PA 9;/x.txt;nie;1.00;" + std::string(16, 'x') + "\n";
    testing::writeText(ledger, before);
    const OutcomeLedger answer{ledger, 1, row.number, row.document, "9.70", row.identity, {}};
    std::error_code error;
    const bool stored = storeOutcome(answer, true, error);
    std::string lookUpError;
    LedgerAnswer ninth;
    ASSERT_TRUE(answerFromLedger(OutcomeLedger{ledger, 1, "PA 9", {}, {}, a, {}}, ninth, lookUpError)) << lookUpError;
    EXPECT_EQ(ninth.kind, LedgerAnswer::Kind::Print) << "no answer of another number\n" << ledgerFileText(ledger);
    std::vector<LedgerRegistration> found;
    ASSERT_TRUE(registrationsInLedger(ledger, 1, row.number, found, lookUpError)) << lookUpError;
    if (row.refusal != nullptr) {
      EXPECT_EQ(unfitForLedger(answer).rfind(row.refusal, 0), 0u) << unfitForLedger(answer);
      EXPECT_FALSE(stored);
      EXPECT_EQ(error, std::errc::invalid_argument) << error.message();
      EXPECT_EQ(ledgerFileText(ledger), before) << "nothing stored";
      EXPECT_TRUE(found.empty());
      continue;
    }
    EXPECT_EQ(unfitForLedger(answer), "");
    ASSERT_TRUE(stored) << error.message();
    ASSERT_EQ(found.size(), 1u) << ledgerFileText(ledger);
    EXPECT_EQ(found[0].document, row.document);
    EXPECT_EQ(found[0].total, "9.70");
    EXPECT_EQ(found[0].identity, row.identity);
    LedgerAnswer same, other;
    ASSERT_TRUE(answerFromLedger(answer, same, lookUpError)) << lookUpError;
    EXPECT_EQ(same.kind, LedgerAnswer::Kind::Answered);
    ASSERT_TRUE(answerFromLedger(OutcomeLedger{ledger, 1, row.number, {}, {}, std::string(16, 'b'), {}}, other,
                                 lookUpError))
        << lookUpError;
    EXPECT_EQ(other.kind, LedgerAnswer::Kind::Refused);
  }
}

// A record as the tests below name it: "time|file|answer|amount|identity".
std::string recordText(const LedgerRecord& record) {
  return record.time + "|" + record.document.string() + "|" + (record.registered ? "tak" : "nie") + "|" +
         record.total + "|" + record.identity;
}

std::vector<std::string> recordsOf(const std::filesystem::path& ledger, int32_t device, const std::string& number) {
  std::vector<LedgerRecord> found;
  std::string error;
  EXPECT_TRUE(recordsInLedger(ledger, device, number, found, error)) << error;
  std::vector<std::string> texts;
  for (const LedgerRecord& record : found) texts.push_back(recordText(record));
  return texts;
}

// Every answer of a number on a device, "tak" and "nie" alike, oldest first, with its time, file, amount and
// identity; the look-up of registrations keeps the "tak" alone. Records of another device or number, and lines
// whose answer is neither, are none of them.
TEST(LedgerTest, EveryRecordOfANumberIsReadOldestFirst) {
  testing::TempFolder folder;
  const std::filesystem::path ledger = folder / kOutcomeLedgerFile;
  const std::string a(16, 'a'), b(16, 'b');
  EXPECT_TRUE(recordsOf(ledger, 1, "PA 1").empty()) << "no ledger";
  testing::writeText(ledger, kHeader + "\n"
                     "2026-01-01 10:00:00;1;PA 1;/a.txt;nie;9.70;" + a + "\n"
                     "2026-01-01 10:01:00;2;PA 1;/a.txt;tak;9.70;" + a + "\n"
                     "2026-01-01 10:02:00;1;PA 1;/b.txt;tak;1.00;" + b + "\n"
                     "2026-01-01 10:03:00;1;PA 10;/a.txt;tak;9.70;" + a + "\n"
                     "2026-01-01 10:04:00;1;PA 1;/c.txt;tak\n"
                     "2026-01-01 10:05:00;1;PA 1;/d.txt;moze;;\n"
                     "2026-01-01 10:06:00;1;PA 1;;nie;;" + kJournalDocumentIdentity + "7\n");
  EXPECT_EQ(recordsOf(ledger, 1, "PA 1"),
            (std::vector<std::string>{"2026-01-01 10:00:00|/a.txt|nie|9.70|" + a,
                                      "2026-01-01 10:02:00|/b.txt|tak|1.00|" + b, "2026-01-01 10:04:00|/c.txt|tak||",
                                      "2026-01-01 10:06:00||nie||" + kJournalDocumentIdentity + "7"}));
  std::vector<LedgerRegistration> registrations;
  std::string error;
  ASSERT_TRUE(registrationsInLedger(ledger, 1, "PA 1", registrations, error)) << error;
  ASSERT_EQ(registrations.size(), 2u);
  EXPECT_EQ(recordText(registrations[0]), "2026-01-01 10:02:00|/b.txt|tak|1.00|" + b);
  EXPECT_EQ(recordText(registrations[1]), "2026-01-01 10:04:00|/c.txt|tak||");
}

// The receipt a verdict was for, as the receipt journal recorded it.
dob::schemas::receipt::HandedOver journalReceipt(const std::string& identity, DATE issued, int64_t amountDue) {
  return {identity, issued, issued, issued + 14, amountDue};
}

// A record the user's verdict made keeps what it took in the column Werdykt: whether its file was taken on the user's
// word, and what the receipt journal recorded of the receipt (its identity, three dates, a date that is no whole day
// too, and amount due); the driver's answer leaves it empty. Read back, each record says who made it. Records of the
// layout before that column do not tell, but one without a file, or naming the journal's document, is a verdict's; a
// column a hand edit spoiled reads as a verdict on the user's word that keeps nothing of the journal's.
TEST(LedgerTest, AVerdictsRecordKeepsWhatItTookAndEveryLayoutIsReadBack) {
  testing::TempFolder folder;
  const std::filesystem::path ledger = folder / kOutcomeLedgerFile;
  const DATE day = *parseDate("2026-03-02");
  const std::string a(16, 'a'), b(16, 'b'), c(16, 'c');
  const auto receiptA = journalReceipt(a, day, 90000), receiptB = journalReceipt(b, day + 0.25, 123400);
  using Made = LedgerRecord::Made;
  struct Row {
    const char* what;
    std::string identity;
    std::optional<LedgerVerdict> verdict;
    const char* column;  // the column Werdykt as stored
  };
  const Row rows[] = {
      {"the driver's answer", a, std::nullopt, ""},
      {"a verdict of the journal's document", a, LedgerVerdict{false, receiptA, false, {}},
       "zgodny aaaaaaaaaaaaaaaa 2026-03-02 2026-03-02 2026-03-16 9.00"},
      {"a file on the user's word, a date no whole day", c, LedgerVerdict{true, receiptB, false, {}},
       "na-slowo bbbbbbbbbbbbbbbb 46083.25 46083.25 46097.25 12.34"},
      {"a verdict whose journal recorded nothing", kJournalDocumentIdentity + "x", LedgerVerdict{false, std::nullopt, false, {}},
       "zgodny"},
      {"a verdict of a receipt the printer registered", a, LedgerVerdict{false, receiptA, true, {}},
       "zgodny aaaaaaaaaaaaaaaa 2026-03-02 2026-03-02 2026-03-16 9.00 drukarka"},
      {"a verdict replacing an earlier layout's record", a, LedgerVerdict{false, receiptA, true, c},
       "zgodny aaaaaaaaaaaaaaaa 2026-03-02 2026-03-02 2026-03-16 9.00 drukarka zamiast cccccccccccccccc"},
  };
  for (const Row& row : rows) {
    std::error_code error;
    ASSERT_TRUE(storeOutcome(OutcomeLedger{ledger, 1, "PA 1", "/a.txt", "9.00", row.identity, row.verdict}, true,
                             error)) << error.message();
  }
  CsvTable table;
  std::string csvError;
  ASSERT_TRUE(parseCsv(ledgerFileText(ledger), table, csvError)) << csvError;
  std::vector<LedgerRecord> found;
  std::string error;
  ASSERT_TRUE(recordsInLedger(ledger, 1, "PA 1", found, error)) << error;
  ASSERT_EQ(found.size(), std::size(rows));
  ASSERT_EQ(table.rows.size(), std::size(rows));
  for (size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(rows[k].what);
    EXPECT_EQ(table.rows[k].back(), rows[k].column);
    EXPECT_EQ(found[k].made, rows[k].verdict ? Made::verdict : Made::driver);
    if (!rows[k].verdict) continue;
    EXPECT_EQ(found[k].verdict.onWord, rows[k].verdict->onWord);
    EXPECT_EQ(found[k].verdict.journal, rows[k].verdict->journal);
    EXPECT_EQ(found[k].verdict.printerRegistered, rows[k].verdict->printerRegistered);
    EXPECT_EQ(found[k].verdict.replaces, rows[k].verdict->replaces);
  }

  struct Earlier {
    const char* what;
    std::string line;
    Made made;
    bool onWord;
  };
  const Earlier earlier[] = {
      {"seven columns with a file", "2026-01-01 10:00:00;1;PA 2;/a.txt;tak;9.00;" + a, Made::unknown, false},
      {"seven columns without a file", "2026-01-01 10:00:00;1;PA 2;;tak;9.00;" + a, Made::verdict, false},
      {"seven columns naming the journal's document", "2026-01-01 10:00:00;1;PA 2;/a.txt;tak;;" +
       kJournalDocumentIdentity + "x", Made::verdict, false},
      {"five columns", "2026-01-01 10:00:00;1;PA 2;/a.txt;tak", Made::unknown, false},
      {"an earlier layout's record written anew", "2026-01-01 10:00:00;1;PA 2;/a.txt;tak;9.00;" + a + ";nieznany",
       Made::unknown, false},
      {"a column a hand edit spoiled", "2026-01-01 10:00:00;1;PA 2;/a.txt;tak;9.00;" + a + ";zgodnie " + a,
       Made::verdict, true},
      {"a journal's date a hand edit spoiled", "2026-01-01 10:00:00;1;PA 2;/a.txt;tak;9.00;" + a + ";zgodny " + a +
       " 2026-02-30 2026-03-02 2026-03-02 9.00", Made::verdict, false},
      {"a word a hand edit added", "2026-01-01 10:00:00;1;PA 2;/a.txt;tak;9.00;" + a + ";zgodny " + a +
       " 2026-03-02 2026-03-02 2026-03-02 9.00 drukarka zamiast", Made::verdict, false},
  };
  for (const Earlier& line : earlier) {
    SCOPED_TRACE(line.what);
    testing::writeText(ledger, line.line + "\n");
    ASSERT_TRUE(recordsInLedger(ledger, 1, "PA 2", found, error)) << error;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].made, line.made);
    EXPECT_EQ(found[0].verdict.onWord, line.onWord);
    EXPECT_FALSE(found[0].verdict.journal);
    EXPECT_FALSE(found[0].verdict.printerRegistered);
    EXPECT_TRUE(found[0].verdict.replaces.empty());
  }
}

// Of two verdicts' records of the same receipt (what the journal recorded of it) the later one stands: a verdict that
// took another file on the user's word answers that file and the receipt's own document (saying it took another
// file) until a later verdict of that receipt replaces it; then that file answers nothing, and its print is refused.
// A verdict of another receipt under the number is not replaced. A "nie" of the very document printed is named.
TEST(LedgerTest, ALaterVerdictOfAReceiptReplacesAnEarlierOneAndTheReceiptsOwnDocumentIsAnswered) {
  testing::TempFolder folder;
  const std::filesystem::path ledger = folder / kOutcomeLedgerFile;
  const std::string own(16, 'a'), wrong(16, 'b'), otherOwn(16, 'c'), otherWrong(16, 'd'), another(16, 'e');
  const auto store = [&](const std::string& time, const std::string& identity, bool registered,
                         const std::string& verdict) {
    testing::writeText(ledger, ledgerFileText(ledger) + time + ";1;PA 1;/" + identity.substr(0, 1) + ".txt;" +
                                   (registered ? "tak" : "nie") + ";9.00;" + identity + ";" + verdict + "\n");
  };
  testing::writeText(ledger, kHeader + "\n");
  store("2026-03-03 09:00:00", otherWrong, true, "na-slowo " + otherOwn + " 2026-03-01 2026-03-01 2026-03-01 9.00");
  store("2026-03-03 10:00:00", wrong, true, "na-slowo " + own + " 2026-03-02 2026-03-02 2026-03-02 9.00");
  using Kind = LedgerAnswer::Kind;
  struct Row {
    std::string identity;
    Kind kind;
    const char* time;
    bool anotherFileOnWord;
  };
  const auto check = [&](const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.identity);
      LedgerAnswer answer;
      std::string error;
      ASSERT_TRUE(answerFromLedger(OutcomeLedger{ledger, 1, "PA 1", {}, {}, row.identity, {}}, answer, error)) << error;
      EXPECT_EQ(answer.kind, row.kind);
      EXPECT_EQ(answer.registration.time, row.time);
      EXPECT_EQ(answer.anotherFileOnWord, row.anotherFileOnWord);
    }
  };
  check({{wrong, Kind::Answered, "2026-03-03 10:00:00", false},
         {own, Kind::Answered, "2026-03-03 10:00:00", true},
         {otherOwn, Kind::Answered, "2026-03-03 09:00:00", true},
         {another, Kind::Refused, "2026-03-03 09:00:00", false}});

  store("2026-03-04 08:00:00", own, true, "zgodny " + own + " 2026-03-02 2026-03-02 2026-03-02 9.00");
  check({{wrong, Kind::Refused, "2026-03-03 09:00:00", false},
         {own, Kind::Answered, "2026-03-04 08:00:00", false},
         {otherWrong, Kind::Answered, "2026-03-03 09:00:00", false}});
  std::vector<LedgerRecord> records;
  std::string error;
  ASSERT_TRUE(recordsInLedger(ledger, 1, "PA 1", records, error)) << error;
  const std::vector<LedgerRecord> standing = standingRecords(records);
  ASSERT_EQ(standing.size(), 2u);
  EXPECT_EQ(standing[0].identity, otherWrong);
  EXPECT_EQ(standing[1].identity, own);

  store("2026-03-04 09:00:00", another, false, "");
  LedgerAnswer answer;
  ASSERT_TRUE(answerFromLedger(OutcomeLedger{ledger, 1, "PA 1", {}, {}, another, {}}, answer, error)) << error;
  EXPECT_EQ(answer.kind, Kind::Refused);
  ASSERT_TRUE(answer.notRegistered);
  EXPECT_EQ(answer.notRegistered->time, "2026-03-04 09:00:00");
}

// Of a verdict's "tak" and a later verdict's "nie" of the same receipt the later one stands, and so back again: the
// receipt's own document is answered, or goes to the printer, as the last verdict says. A receipt recorded without
// what the journal recorded of it (the journal's name of its document) is one receipt for its verdicts too. The
// driver's answer stays whatever verdict follows.
TEST(LedgerTest, ALaterVerdictOfTheOppositeAnswerReplacesTheEarlierOne) {
  testing::TempFolder folder;
  const std::filesystem::path ledger = folder / kOutcomeLedgerFile;
  const std::string own(16, 'a'), unknown = kJournalDocumentIdentity + "x";
  const std::string receipt = "zgodny " + own + " 2026-03-02 2026-03-02 2026-03-02 9.00";
  const auto answerOf = [&](const std::string& identity) {
    LedgerAnswer answer;
    std::string error;
    EXPECT_TRUE(answerFromLedger(OutcomeLedger{ledger, 1, "PA 1", {}, {}, identity, {}}, answer, error)) << error;
    return answer.kind;
  };
  using Kind = LedgerAnswer::Kind;
  testing::writeText(ledger, kHeader + "\n2026-03-02 10:00:00;1;PA 1;;tak;9.00;" + own + ";" + receipt + "\n");
  EXPECT_EQ(answerOf(own), Kind::Answered);
  testing::writeText(ledger, ledgerFileText(ledger) + "2026-03-02 11:00:00;1;PA 1;;nie;9.00;" + own + ";" + receipt + "\n");
  EXPECT_EQ(answerOf(own), Kind::Print);
  testing::writeText(ledger, ledgerFileText(ledger) + "2026-03-02 12:00:00;1;PA 1;;tak;9.00;" + own + ";" + receipt + "\n");
  EXPECT_EQ(answerOf(own), Kind::Answered);

  testing::writeText(ledger, kHeader + "\n2026-03-02 10:00:00;1;PA 1;;tak;;" + unknown + ";zgodny\n"
                                       "2026-03-02 11:00:00;1;PA 1;;nie;;" + unknown + ";zgodny\n");
  EXPECT_EQ(answerOf(own), Kind::Print) << "a \"tak\" without contents refuses every document while it stands";

  testing::writeText(ledger, kHeader + "\n2026-03-02 10:00:00;1;PA 1;/a.txt;tak;9.00;" + own + ";\n"
                                       "2026-03-02 11:00:00;1;PA 1;;nie;9.00;" + own + ";" + receipt + "\n");
  EXPECT_EQ(answerOf(own), Kind::Answered) << "the driver's answer stands";
}

// A receipt the printer registered and the host confirmed, whose lines the receipt journal still holds with what was
// handed over of it, while wydruki.csv names nothing of those contents: the latest "tak" of the number that is not a
// verdict's of today's layout (seven columns, the same written anew with "nieznany", or given an empty Werdykt by a
// version before that word) is the verdict that took another file
// for it. It then answers that receipt's own document and refuses its file, whose print goes nowhere; a verdict that
// replaces it by its digest (zamiast) keeps it replaced once the journal lets the receipt go. Nothing is told so where
// wydruki.csv names the receipt, where the journal's receipt was not registered, or without a journal.
// The receipt journal's document `identity` numbered `number`, started (which lets the receipts confirmed before it go)
// with the contents of the receipt `own` (one coffee of 2026-03-02, 9.00), then in the state `state` and confirmed.
void journalConfirmed(const std::filesystem::path& journalFile, const std::string& identity, const std::string& number,
                      const std::string& own, const char* state) {
  const dob::schemas::receipt::Journal journal(journalFile);
  const DATE day = *parseDate("2026-03-02");
  std::error_code error;
  ASSERT_TRUE(journal.start(identity, error));
  ASSERT_TRUE(journal.recordNumber(identity, number, error));
  ASSERT_TRUE(journal.recordContents(identity, {own, day, day, day, 90000}, error));
  ASSERT_TRUE(journal.record(identity, state, error));
  ASSERT_TRUE(journal.confirm(identity, error));
}

// What the ledger answers a print of the document of `identity` numbered "PA 1" on device 1, its records told by the
// receipt journal `journal` (none: not told).
LedgerAnswer answerOfFirst(const std::filesystem::path& ledger, const std::string& identity,
                           const std::filesystem::path& journal) {
  LedgerAnswer answer;
  std::string error;
  EXPECT_TRUE(answerFromLedger(OutcomeLedger{ledger, 1, "PA 1", {}, {}, identity, {}}, answer, error, journal))
      << error;
  return answer;
}

TEST(LedgerTest, AnEarlierLayoutsRecordIsToldByTheReceiptJournalAsTheVerdictThatTookItsFile) {
  testing::TempFolder folder;
  const std::filesystem::path ledger = folder / kOutcomeLedgerFile, journalFile = folder / "paragon.stan";
  const std::string own(16, 'a'), taken(16, 'b'), another(16, 'c');
  const auto journalOf = [&](const char* state) {
    testing::writeText(journalFile, "");
    journalConfirmed(journalFile, "D", "PA 1", own, state);
  };
  const auto answerOf = [&](const std::string& identity, const std::filesystem::path& journal) {
    return answerOfFirst(ledger, identity, journal);
  };
  using Kind = LedgerAnswer::Kind;
  const std::string seven = kNamingHeader + "\n2026-03-03 10:00:00;1;PA 1;/b.txt;tak;9.00;" + taken + "\n";
  const std::string emptyVerdict = kHeader + "\n2026-03-03 10:00:00;1;PA 1;/b.txt;tak;9.00;" + taken + ";\n";
  const std::string untold = kHeader + "\n2026-03-03 10:00:00;1;PA 1;/b.txt;tak;9.00;" + taken + ";nieznany\n";
  journalOf(dob::schemas::receipt::kRegistered);
  for (const std::string& text : {seven, emptyVerdict, untold}) {
    SCOPED_TRACE(text);
    testing::writeText(ledger, text);
    const LedgerAnswer ownAnswer = answerOf(own, journalFile);
    EXPECT_EQ(ownAnswer.kind, Kind::Answered);
    EXPECT_TRUE(ownAnswer.anotherFileOnWord);
    EXPECT_TRUE(ownAnswer.registration.retold);
    EXPECT_EQ(ownAnswer.registration.made, LedgerRecord::Made::verdict);
    const LedgerAnswer takenAnswer = answerOf(taken, journalFile);
    EXPECT_EQ(takenAnswer.kind, Kind::Refused);
    EXPECT_EQ(takenAnswer.registration.time, "2026-03-03 10:00:00");
    EXPECT_EQ(answerOf(taken, {}).kind, Kind::Answered) << "without a journal nothing is told";
    EXPECT_EQ(answerOf(own, {}).kind, Kind::Refused);
  }

  // wydruki.csv names the receipt (a verdict of it, here a later one that replaces that record): nothing is told, and
  // the record stays replaced once the journal has let the receipt go.
  testing::writeText(ledger, seven + "2026-03-04 10:00:00;1;PA 1;/a.txt;tak;9.00;" + own + ";zgodny " + own +
                                 " 2026-03-02 2026-03-02 2026-03-02 9.00 zamiast " + taken + "\n");
  for (const std::filesystem::path& journal : {journalFile, std::filesystem::path()}) {
    EXPECT_EQ(answerOf(own, journal).kind, Kind::Answered);
    EXPECT_FALSE(answerOf(own, journal).anotherFileOnWord);
    EXPECT_EQ(answerOf(taken, journal).kind, Kind::Refused);
  }
  std::vector<LedgerRecord> records;
  std::string error;
  ASSERT_TRUE(recordsInLedger(ledger, 1, "PA 1", records, error)) << error;
  EXPECT_EQ(standingRecords(records).size(), 1u);
  // A verdict that replaces by a digest leaves the driver's answer of a later print of it, and a verdict's of today.
  testing::writeText(ledger, kHeader + "\n2026-03-04 10:00:00;1;PA 1;/a.txt;tak;9.00;" + own + ";zgodny " + own +
                                 " 2026-03-02 2026-03-02 2026-03-02 9.00 zamiast " + taken + "\n"
                                 "2026-03-05 10:00:00;1;PA 1;/b.txt;tak;9.00;" + taken + ";\n");
  EXPECT_EQ(answerOf(taken, {}).kind, Kind::Answered);

  // The journal's receipt was not registered: nothing is told.
  journalOf(dob::schemas::receipt::kCancelled);
  testing::writeText(ledger, seven);
  EXPECT_EQ(answerOf(taken, journalFile).kind, Kind::Answered);
  EXPECT_EQ(answerOf(own, journalFile).kind, Kind::Refused);
  // A verdict of today's layout tells itself.
  journalOf(dob::schemas::receipt::kRegistered);
  testing::writeText(ledger, kHeader + "\n2026-03-03 10:00:00;1;PA 1;/b.txt;tak;9.00;" + taken + ";na-slowo " +
                                 another + " 2026-03-02 2026-03-02 2026-03-02 9.00\n");
  EXPECT_EQ(answerOf(taken, journalFile).kind, Kind::Answered);
  EXPECT_EQ(answerOf(own, journalFile).kind, Kind::Refused);
}

// What the receipt journal tells of an earlier layout's record is kept in wydruki.csv before the device prints again
// (keepEarlierVerdicts): the record of each layout that does not tell who made it (seven columns, today's with an empty
// Werdykt, or written anew with "nieznany"), read as before, gets the receipt the journal told it by after "nieznany"
// in its column Werdykt, and says so, naming its line; once the printer's next print has let the journal forget that
// receipt, the record still answers the receipt's own document alone, its file still refused, and a verdict with the
// own file still replaces it. Records of another device or number, and a file nothing tells, stay as they are, byte
// for byte; run again, nothing more is written.
TEST(LedgerTest, WhatTheReceiptJournalToldOfAnEarlierLayoutsRecordIsKeptOnceItForgetsTheReceipt) {
  testing::TempFolder folder;
  const std::filesystem::path ledger = folder / kOutcomeLedgerFile, journalFile = folder / "paragon.stan";
  const std::string own(16, 'a'), taken(16, 'b'), other(16, 'c');
  const DATE day = *parseDate("2026-03-02");
  const dob::schemas::receipt::Journal journal(journalFile);
  const auto registeredAndConfirmed = [&](const std::string& identity, const std::string& number) {
    journalConfirmed(journalFile, identity, number, own, dob::schemas::receipt::kRegistered);
  };
  const auto answerOf = [&](const std::string& identity) { return answerOfFirst(ledger, identity, journalFile); };
  using Kind = LedgerAnswer::Kind;
  const std::string others = "2026-03-03 09:00:00;2;PA 1;/b.txt;tak;9.00;" + taken + ";\n"
                             "2026-03-03 09:30:00;1;PA 2;/c.txt;tak;9.00;" + other + ";\n";
  const std::string record = "2026-03-03 10:00:00;1;PA 1;/b.txt;tak;9.00;" + taken;
  const std::string kept = record + ";nieznany " + own + " 2026-03-02 2026-03-02 2026-03-02 9.00\n";
  struct Row {
    const char* what;
    std::string text;
  };
  const Row rows[] = {
      {"seven columns", kNamingHeader + "\n" + record + "\n"},
      {"today's layout, Werdykt empty", kHeader + "\n" + others + record + ";\n"},
      {"today's layout, written anew with nieznany", kHeader + "\n" + others + record + ";nieznany\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing::writeText(journalFile, "");
    registeredAndConfirmed("D", "PA 1");
    testing::writeText(ledger, row.text);
    EXPECT_EQ(answerOf(taken).kind, Kind::Refused) << "told by the journal";

    std::vector<std::string> said;
    std::string error;
    ASSERT_TRUE(keepEarlierVerdicts(ledger, 1, journalFile, said, error)) << error;
    const size_t line = std::string(row.text).find(others) == std::string::npos ? 2 : 4;
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back().rfind(ledger.string() + ", line " + std::to_string(line) + ": the \"tak\" of document "
                                "\"PA 1\" on device 1 that an earlier version stored on 2026-03-03 10:00:00 (file "
                                "/b.txt) is the verdict that took that file on the user's word for the receipt the "
                                "printer's journal recorded (amount due 9.00, issued 2026-03-02)", 0), 0u)
        << said.back();
    const std::string text = ledgerFileText(ledger);
    EXPECT_EQ(text.substr(text.size() - kept.size()), kept) << text;
    EXPECT_EQ(text.find(others) != std::string::npos, row.text.find(others) != std::string::npos) << text;
    ASSERT_TRUE(keepEarlierVerdicts(ledger, 1, journalFile, said, error)) << error;
    EXPECT_TRUE(said.empty()) << "kept once";
    EXPECT_EQ(ledgerFileText(ledger), text);

    // The next print on the device: the journal forgets the receipt.
    std::error_code started;
    ASSERT_TRUE(journal.start("E", started));
    ASSERT_TRUE(journal.confirmedNumbers().empty());
    const LedgerAnswer ownAnswer = answerOf(own);
    EXPECT_EQ(ownAnswer.kind, Kind::Answered);
    EXPECT_TRUE(ownAnswer.registration.retold);
    EXPECT_TRUE(ownAnswer.anotherFileOnWord);
    EXPECT_EQ(answerOf(taken).kind, Kind::Refused);
    // A verdict with the receipt's own file replaces it for good.
    std::error_code stored;
    ASSERT_TRUE(storeOutcome(OutcomeLedger{ledger, 1, "PA 1", "/a.txt", "9.00", own,
                                           LedgerVerdict{false, journalReceipt(own, day, 90000), false, taken}},
                             true, stored));
    std::vector<LedgerRecord> records;
    ASSERT_TRUE(recordsInLedger(ledger, 1, "PA 1", records, error)) << error;
    const std::vector<LedgerRecord> standing = standingRecords(records);
    ASSERT_EQ(standing.size(), 1u);
    EXPECT_EQ(standing[0].identity, own);
    EXPECT_EQ(answerOf(taken).kind, Kind::Refused);
  }

  // Nothing tells: another number in the journal, a receipt it did not register, no journal; the file stays as it was.
  for (const std::string& number : {std::string("PA 9"), std::string()}) {
    testing::writeText(journalFile, "");
    if (!number.empty()) registeredAndConfirmed("D", number);
    const std::string text = kNamingHeader + "\n" + record + "\n";
    testing::writeText(ledger, text);
    std::vector<std::string> said;
    std::string error;
    ASSERT_TRUE(keepEarlierVerdicts(ledger, 1, journalFile, said, error)) << error;
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(ledgerFileText(ledger), text) << "read as before";
    ASSERT_TRUE(keepEarlierVerdicts(ledger, 1, {}, said, error)) << error;
    EXPECT_EQ(ledgerFileText(ledger), text) << "read as before";
    EXPECT_EQ(answerOf(taken).kind, Kind::Answered);
  }
}

// The lines (from 1) the ledger's readers name as not read as the host writes a record, in order; 0 for the line that
// says how many more there are.
std::vector<size_t> unreadLinesOf(const std::filesystem::path& ledger) {
  std::vector<size_t> lines;
  for (const std::string& said : unreadLedgerLines(ledger)) {
    const size_t at = said.find(", line ");
    lines.push_back(at == std::string::npos ? 0 : std::stoul(said.substr(at + 7)));
    if (at != std::string::npos) {
      EXPECT_EQ(said.rfind(ledger.string() + ", line ", 0), 0u) << said;
    }
  }
  return lines;
}

struct OverLinesRow {
  const char* what;
  std::string records;  // the ledger after its header
  // What the look-up reads of each number asked for (code page 1250): its records, "time|file|answer|amount|identity".
  std::vector<std::pair<std::string, std::vector<std::string>>> found;
  bool oneTable;  // the file is one table the back office reads once a store wrote it anew
  // The lines of `records` (from 1) named as not read as written; a 0 for the line that counts the rest.
  std::vector<size_t> unread;
  // A number whose look-up fails, naming those lines of `records` (the first and the last, one line: both the same):
  // lines no record can be read from, one after another, hold its "tak" among their fields or parts of them.
  struct Refused {
    std::string number;
    size_t first = 0, last = 0;
  } refused = {};
  bool earlierLayout = false;  // the records are the earlier layout's: the file has that header, or none
};

// The table of files the ledger's readers read (the look-up, the unread lines named, the file written anew by a
// store). Records an earlier version wrote quoted over several lines (a file name, a number holding a line break)
// are read whole, and a store that writes the file anew keeps each of them whole, one of five or seven fields given
// the fields it lacks at its very end; the file then reads as one table, and the look-up reads the same records as
// before. Lines are joined only into such a record, and never past a line that is a record of its own: a stray quote
// (a hand edit, a record cut short), one alone or two with whole records between them, opening on the last line or
// closing nowhere within the bound, makes no record of the lines it spans. A line with a stray quote is read without
// it where it then makes a record, and named; a line no record can be read from is named, and where it holds the
// device's id, a number and "tak" among the fields or parts of fields of it and the lines next to it not read as
// written, the look-up of that number fails, naming them. No record after such lines is lost. A verdict's record whose
// journal name an earlier version wrote over two lines is read whole, though its first line alone reads as a record
// past the quote that opens that name.
TEST(LedgerTest, ARecordAnEarlierVersionWroteOverLinesIsReadWhole) {
  const std::string a(16, 'a'), b(16, 'b'), c(16, 'c');
  const std::string overLines = "2026-01-01 10:00:00;1;PA 1;\"/stary\nparagon.txt\";tak;9.70;" + a + "\n";
  const std::string later = "2026-01-01 10:05:00;1;PA 5;/e.txt;tak;2.00;" + c + "\n";
  const std::string laterRead = "2026-01-01 10:05:00|/e.txt|tak|2.00|" + c;
  std::string manyLines;
  for (size_t line = 0; line * 10 <= kLedgerLineBound; ++line) manyLines += "xxxxxxxxx\n";
  const std::vector<OverLinesRow> rows = {
      {"a file name over two lines, then a nie of another file",
       overLines + "2026-01-01 10:02:00;1;PA 1;/c.txt;nie;1.00;" + c + "\n",
       {{"PA 1", {"2026-01-01 10:00:00|/stary\nparagon.txt|tak|9.70|" + a, "2026-01-01 10:02:00|/c.txt|nie|1.00|" + c}}},
       true, {}},
      {"a number over three lines in the earlier layout",
       "2026-01-01 10:01:00;1;\"PA\n\n2\";/b.txt;tak\n2026-01-01 10:05:00;1;PA 5;/e.txt;tak\n",
       {{"PA\n\n2", {"2026-01-01 10:01:00|/b.txt|tak||"}}, {"PA 5", {"2026-01-01 10:05:00|/e.txt|tak||"}}}, true, {},
       {}, true},
      {"two stray quotes with whole records between them",
       "2026-01-01 10:01:00;1;PA 1;\"/pa1.txt;tak;9.70;" + a + "\n" + later +
           "2026-01-01 10:02:00;1;PA 2;/pa2.txt;tak;2.00;" + c + "\n2026-01-01 10:03:00;1;PA 3;/pa3.txt\";tak;1.00;" +
           b + "\n",
       {{"PA 1", {"2026-01-01 10:01:00|/pa1.txt|tak|9.70|" + a}},
        {"PA 5", {laterRead}},
        {"PA 2", {"2026-01-01 10:02:00|/pa2.txt|tak|2.00|" + c}},
        {"PA 3", {"2026-01-01 10:03:00|/pa3.txt|tak|1.00|" + b}}},
       false, {1, 4}},
      {"two stray quotes on adjacent records",
       "2026-01-01 10:01:00;1;PA 1;\"/pa1.txt;tak;9.70;" + a + "\n2026-01-01 10:03:00;1;PA 3;/pa3.txt\";tak;1.00;" +
           b + "\n",
       {{"PA 1", {"2026-01-01 10:01:00|/pa1.txt|tak|9.70|" + a}},
        {"PA 3", {"2026-01-01 10:03:00|/pa3.txt|tak|1.00|" + b}}},
       false, {1, 2}},
      {"a file name holding a record after its line break",
       "2026-01-01 10:03:00;1;PA 3;\"/a.txt\n2026-01-01 10:03:30;1;PA 9;/x.txt;tak;;\nb.txt\";tak;9.70;" + a + "\n",
       {{"PA 3", {}}, {"PA 9", {"2026-01-01 10:03:30|/x.txt|tak||"}}}, false, {1, 3}},
      {"a quote left open to the end of the file", "2026-01-01 10:04:00;1;PA 4;\"/otwarty.txt;tak;9.70;" + a + "\n" +
       later, {{"PA 4", {"2026-01-01 10:04:00|/otwarty.txt|tak|9.70|" + a}}, {"PA 5", {laterRead}}}, false, {1}},
      {"a stray quote that a later record's quote closes", "2026-01-01 10:04:00;1;PA 4;\"/x.txt;tak;;\n" + later +
       overLines, {{"PA 4", {"2026-01-01 10:04:00|/x.txt|tak||"}}, {"PA 5", {laterRead}},
                   {"PA 1", {"2026-01-01 10:00:00|/stary\nparagon.txt|tak|9.70|" + a}}}, false, {1}},
      {"a quote opening on the last line", later + "2026-01-01 10:04:00;1;PA 4;/ostatni.txt;tak;9.70;\"" + a + "\n",
       {{"PA 5", {laterRead}}, {"PA 4", {"2026-01-01 10:04:00|/ostatni.txt|tak|9.70|" + a}}}, false, {2}},
      {"a quote closing inside a file name on a later line", "2026-01-01 10:07:00;1;PA 7;\"/a\nb\"x.txt;tak;9.70;" + a +
       "\n" + later, {{"PA 5", {laterRead}}}, false, {1, 2}, {"PA 7", 1, 2}},
      {"a record cut short on the last line, its quote open", later + "2026-01-01 10:07:00;1;PA 7;\"/a\n",
       {{"PA 5", {laterRead}}, {"PA 7", {}}}, false, {2}},
      {"a quote that closes past the bound", "2026-01-01 10:07:00;1;PA 7;\"/a\n" + manyLines + "b.txt\";tak;;\n" +
       later, {{"PA 5", {laterRead}}}, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0},
       {"PA 7", 1, 2 + (kLedgerLineBound / 10) + 1}},
      {"a stray quote that runs the amount into the identity", "2026-01-01 10:06:00;1;PA 6;/f.txt;tak;9.70\"" + a +
       ";\n" + later, {{"PA 5", {laterRead}}}, false, {1}, {"PA 6", 1, 1}},
      {"a line break in the amount", "2026-01-01 10:06:00;1;PA 6;/f.txt;tak;\"2.00\n\";" + a + "\n" + later,
       {{"PA 5", {laterRead}}}, false, {1, 2}, {"PA 6", 1, 1}},
      {"a verdict's journal name over two lines", "2026-01-01 10:08:00;1;PA 1;;tak;;\"" + kJournalDocumentIdentity +
       "PA\n1\"\n" + later, {{"PA 1", {"2026-01-01 10:08:00||tak||" + kJournalDocumentIdentity + "PA\n1"}},
       {"PA 5", {laterRead}}}, true, {}},
      {"a verdict's journal name over two lines in today's layout", "2026-01-01 10:08:00;1;PA 1;;tak;;\"" +
       kJournalDocumentIdentity + "PA\n1\";zgodny\n" + later,
       {{"PA 1", {"2026-01-01 10:08:00||tak||" + kJournalDocumentIdentity + "PA\n1"}}, {"PA 5", {laterRead}}}, true, {}},
      // A record over lines breaks only in the number, the file or a verdict's journal name: a quoted verdict over two
      // lines, neither a record of its own, makes no record.
      {"a line break in the verdict", "2026-01-01 10:06:00;1;PA 6;/f.txt;tak;2.00;" + a + ";\"zgodny;y\nx\"\n" + later,
       {{"PA 5", {laterRead}}}, false, {1, 2}, {"PA 6", 1, 1}},
  };
  for (const OverLinesRow& row : rows) {
    for (const std::string& head : {kNamingHeader + "\n", kEarlierHeader + "\n", std::string()}) {
      if (row.earlierLayout && head == kNamingHeader + "\n") continue;
      SCOPED_TRACE(std::string(row.what) + " after '" + head + "'");
      testing::TempFolder folder;
      const std::filesystem::path ledger = folder / kOutcomeLedgerFile;
      testing::writeText(ledger, head + row.records);
      for (const auto& [number, records] : row.found) EXPECT_EQ(recordsOf(ledger, 1, number), records) << number;
      const size_t offset = head.empty() ? 0 : 1;
      std::vector<size_t> unread = row.unread;
      for (size_t& line : unread) line += line == 0 ? 0 : offset;
      EXPECT_EQ(unreadLinesOf(ledger), unread);
      // The refusal names the line where it is in the file, a header written first by a store.
      const auto expectRefused = [&](size_t offset) {
        if (row.refused.number.empty()) return;
        std::vector<LedgerRecord> found;
        std::string error;
        EXPECT_FALSE(recordsInLedger(ledger, 1, row.refused.number, found, error));
        const std::string lines =
            row.refused.first == row.refused.last
                ? ", line " + std::to_string(row.refused.first + offset) + ": no record can be read from it ("
                : ", lines " + std::to_string(row.refused.first + offset) + " to " +
                      std::to_string(row.refused.last + offset) + ": no record can be read from them";
        EXPECT_EQ(error.rfind(ledger.string() + lines, 0), 0u) << error;
        EXPECT_NE(error.find("may hold \"tak\" of document \"" + row.refused.number + "\" on device 1"),
                  std::string::npos) << error;
      };
      expectRefused(offset);

      std::error_code error;
      ASSERT_TRUE(storeOutcome(OutcomeLedger{ledger, 1, "PA 8", "/h.txt", "3.00", a, {}}, true, error))
          << error.message();
      const std::string text = ledgerFileText(ledger);
      if (row.earlierLayout) {
        EXPECT_NE(text.find("\n2026-01-01 10:01:00;1;\"PA\n\n2\";/b.txt;tak;;;nieznany\n2026-01-01 10:05:00;1;PA 5;"
                            "/e.txt;tak;;;nieznany\n"),
                  std::string::npos) << text;
      }
      for (const auto& [number, records] : row.found) EXPECT_EQ(recordsOf(ledger, 1, number), records) << number;
      EXPECT_EQ(recordsOf(ledger, 1, "PA 8").size(), 1u);
      expectRefused(1);
      if (!row.oneTable) continue;
      CsvTable table;
      std::string csvError;
      ASSERT_TRUE(parseCsv(text, table, csvError)) << csvError << "\n" << text;
      EXPECT_EQ(joinList(table.columns, ';'), kHeader);
    }
  }
}

// A line not read as the host writes a record that holds, among its fields or the parts of a field stray quotes ran
// together (between semicolons, or the commas or tabs a spreadsheet wrote instead, quotes, blanks and letter case
// aside), the device's id, the number and "tak" may be that document's registration: its look-up fails, naming the
// line and saying that deleting it instead of mending it prints the document again; so do such lines one after another,
// the number on one and "tak" on the next. The same line read past its stray quotes as that very "tak", a line of
// another number or device, one without "tak", and the device's id alone standing for a number refuse nothing. What
// the readers say of each line tells whether it, or the lines next to it, hold "tak", never that such a line answers
// no print.
TEST(LedgerTest, ALineNotReadAsWrittenThatMayHoldTakRefusesItsNumbersPrintUntilMended) {
  const std::string a(16, 'a');
  const std::string later = "2026-01-01 10:05:00;1;PA 5;/e.txt;tak;2.00;" + a + ";\n";
  struct Row {
    const char* what;
    std::string line;    // the ledger's second line, after today's header
    std::string number;  // looked up on device 1
    size_t last;         // the last line named in the refusal (the first is line 2); 0: not refused
    bool holdsTak;       // what is said of a line no record can be read from tells that it holds "tak"
  };
  const Row rows[] = {
      {"two stray quotes, one before the device and one after tak",
       "2026-01-01 10:00:00;\"1;PA 1;/a.txt;tak\";9.70;" + a + ";\n", "PA 1", 2, true},
      {"the answer in capitals", "2026-01-01 10:00:00;1;PA 1;/a.txt;Tak;9.70;" + a + ";\n", "PA 1", 2, true},
      {"the answer between blanks", "2026-01-01 10:00:00;1;PA 1;/a.txt; tak ;9.70;" + a + ";\n", "PA 1", 2, true},
      {"a spreadsheet's commas", "2026-01-01 10:00:00,1,PA 1,/a.txt,tak,9.70," + a + ",\n", "PA 1", 2, true},
      {"a spreadsheet's tabs", "2026-01-01 10:00:00\t1\tPA 1\t/a.txt\ttak\t9.70\t" + a + "\t\n", "PA 1", 2, true},
      {"a number holding the separator, its quote left open", "2026-01-01 10:00:00;1;\"PA;1;/a.txt;tak;9.70;" + a +
       ";\n", "PA;1", 2, true},
      {"a number holding quotes, one taken away", "2026-01-01 10:00:00;1;\"PA \"\"1\"\";/a.txt;tak;9.70;;\n",
       "PA \"1\"", 2, true},
      {"the number and tak on two lines", "2026-01-01 10:00:00;1;PA 1;\"/a\nb\"x.txt;tak;9.70;" + a + ";\n", "PA 1",
       3, true},
      {"the number one, the device's id one", "2026-01-01 10:00:00;\"1;1;/a.txt;tak\";9.70;" + a + ";\n", "1", 2, true},
      {"the device's id alone standing for the number", "2026-01-01 10:00:00;\"1;PA 2;/a.txt;tak\";9.70;" + a + ";\n",
       "1", 0, true},
      {"another number", "2026-01-01 10:00:00;\"1;PA 2;/a.txt;tak\";9.70;" + a + ";\n", "PA 1", 0, true},
      {"another device", "2026-01-01 10:00:00;\"2;PA 1;/a.txt;tak\";9.70;" + a + ";\n", "PA 1", 0, true},
      {"no tak", "2026-01-01 10:00:00;\"1;PA 1;/a.txt;nie\";9.70;" + a + ";\n", "PA 1", 0, false},
      {"read past its stray quote as that tak", "2026-01-01 10:00:00;1;PA 1;/a.txt;tak\";9.70;" + a + ";\n", "PA 1", 0,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing::TempFolder folder;
    const std::filesystem::path ledger = folder / kOutcomeLedgerFile;
    testing::writeText(ledger, kHeader + "\n" + row.line + later);
    std::vector<LedgerRecord> found;
    std::string error;
    const bool read = recordsInLedger(ledger, 1, row.number, found, error);
    EXPECT_EQ(read, row.last == 0) << error;
    if (row.last != 0) {
      const std::string named = row.last == 2 ? ledger.string() + ", line 2: "
                                              : ledger.string() + ", lines 2 to " + std::to_string(row.last) + ": ";
      EXPECT_EQ(error.rfind(named, 0), 0u) << error;
      EXPECT_NE(error.find("may hold \"tak\" of document \"" + row.number + "\" on device 1: whether that document "
                           "was registered cannot be told until th"), std::string::npos) << error;
      EXPECT_NE(error.find("instead of mending " + std::string(row.last == 2 ? "it" : "them") + " would let that "
                           "document be printed again"), std::string::npos) << error;
    }
    ASSERT_TRUE(recordsInLedger(ledger, 1, "PA 5", found, error)) << "the record after it is read: " << error;
    EXPECT_EQ(found.size(), 1u);
    for (const std::string& said : unreadLedgerLines(ledger)) {
      EXPECT_EQ(said.find("answers no print") == std::string::npos, row.holdsTak) << said;
      if (said.find("no record can be read from it") == std::string::npos) continue;
      const bool saysTak = said.find("it holds \"tak\"") != std::string::npos ||
                           said.find("not read as written, which hold \"tak\"") != std::string::npos;
      EXPECT_EQ(saysTak, row.holdsTak) << said;
    }
  }
}

// A file written anew (its first line an earlier layout's header, a header cut short, or a record) says what it wrote:
// the file, the first line it had, its records by layout, what the column Werdykt says of who made them, the lines
// kept as they stood, a last line without its end left out, and that no record was dropped. Every record then reads
// as it read before, who made it included: a verdict's of an earlier layout (no file, or the journal's document) is
// marked "zgodny" and read as a verdict's, one whose layout does not tell "nieznany" and read so, never as the
// printer's answer. A file of today's header is not written anew, nor a missing one made.
TEST(LedgerTest, AFileWrittenAnewSaysWhatItWroteAndEveryRecordKeepsWhoMadeIt) {
  const std::string a(16, 'a');
  const std::string verdict = "2026-01-01 10:00:00;1;PA 1;;tak;9.00;" + a;
  const std::string journals = "2026-01-01 10:01:00;1;PA 2;/b.txt;tak;;" + kJournalDocumentIdentity + "PA 2";
  const std::string untold = "2026-01-01 10:02:00;1;PA 3;/c.txt;tak;9.00;" + a;
  const std::string earlier = "2026-01-01 10:03:00;1;PA 4;/d.txt;nie";
  const std::string stray = "2026-01-01 10:04:00;1;PA 5;\"/e.txt;tak;9.00;" + a;
  using Made = LedgerRecord::Made;
  const std::vector<std::pair<std::string, Made>> made = {
      {"PA 1", Made::verdict}, {"PA 2", Made::verdict}, {"PA 3", Made::unknown}, {"PA 4", Made::unknown},
      {"PA 5", Made::unknown}};
  struct Row {
    const char* what;
    std::string text;
    std::string had;  // the first line, as said
  };
  const std::string records = verdict + "\n" + journals + "\n" + untold + "\n" + earlier + "\n" + stray + "\n";
  const Row rows[] = {
      {"the layout before the verdicts' column", kNamingHeader + "\n" + records,
       "its first line having been the header of the layout of 7 columns (" + kNamingHeader + ")"},
      {"a header cut short", "Czas;Urz\n" + records + "2026-01-01 10:0",
       "its first line having been a header cut short (Czas;Urz)"},
      {"no header", records, "its first line having been no header"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing::TempFolder folder;
    const std::filesystem::path ledger = folder / kOutcomeLedgerFile;
    testing::writeText(ledger, row.text);
    std::string said;
    std::error_code error;
    ASSERT_TRUE(renewLedger(ledger, said, error)) << error.message();
    EXPECT_EQ(said.rfind(ledger.string() + " was written anew under the header of today's layout (" + kHeader + "), " +
                             row.had, 0), 0u) << said;
    EXPECT_NE(said.find(": 4 records are kept (1 of 5 columns, 3 of 7 columns given the columns they lacked at their "
                        "end); the column Werdykt says \"zgodny\" of 2 records whose layout tells a verdict made it (no "
                        "file, or the journal's document), and \"nieznany\" of 2 records whose layout does not tell "
                        "whether the printer's driver or a verdict made it; 1 line not written as the host writes a "
                        "record is kept as it stood"), std::string::npos) << said;
    EXPECT_EQ(said.find("without a line end") != std::string::npos, row.text.back() != '\n') << said;
    EXPECT_NE(said.find("; no record was dropped"), std::string::npos) << said;
    EXPECT_EQ(ledgerFileText(ledger), kHeader + "\n" + verdict + ";zgodny\n" + journals + ";zgodny\n" + untold +
                                          ";nieznany\n" + earlier + ";;;nieznany\n" + stray + "\n");
    for (const auto& [number, who] : made) {
      std::vector<LedgerRecord> found;
      std::string lookUpError;
      ASSERT_TRUE(recordsInLedger(ledger, 1, number, found, lookUpError)) << lookUpError;
      ASSERT_EQ(found.size(), 1u) << number;
      EXPECT_EQ(found[0].made, who) << number;
      EXPECT_FALSE(found[0].verdict.onWord) << number;
    }
    ASSERT_TRUE(renewLedger(ledger, said, error)) << error.message();
    EXPECT_EQ(said, "") << "today's header: nothing written anew";
  }
  testing::TempFolder folder;
  std::string said;
  std::error_code error;
  EXPECT_TRUE(renewLedger(folder / kOutcomeLedgerFile, said, error)) << error.message();
  EXPECT_EQ(said, "");
  EXPECT_FALSE(std::filesystem::exists(folder / kOutcomeLedgerFile));
}

// Whether this process holds a lock of another's waiting on the file (the kernel's list shows a waiter as "->").
bool someoneWaitsOn(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

// A store that waits for another writer's lock while that writer replaces the file (its header repaired) appends to
// the file that replaced it, not to the one it opened: no record is lost between two hosts.
TEST(LedgerTest, AStoreWaitingWhileTheFileIsReplacedWritesIntoTheNewFile) {
  testing::TempFolder folder;
  const std::filesystem::path ledger = folder / kOutcomeLedgerFile;
  testing::writeText(ledger, kHeader + "\n");
  const int held = ::open(ledger.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::error_code stored;
  std::thread store([&] {
    storeOutcome(OutcomeLedger{ledger, 1, "PA 5", "/e.txt", "2.00", std::string(16, 'e'), {}}, true, stored);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!someoneWaitsOn(ledger) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(someoneWaitsOn(ledger)) << "the store does not wait for the writer that holds the ledger";
  std::error_code error;
  EXPECT_TRUE(dob::os::writeWholeFile(ledger, kHeader + "\n2026-01-01 10:00:00;1;PA 4;/d.txt;tak;;\n", error));
  ::close(held);
  store.join();
  EXPECT_FALSE(stored) << stored.message();
  const std::string text = ledgerFileText(ledger);
  EXPECT_NE(text.find(";PA 4;"), std::string::npos) << text;
  EXPECT_NE(text.find(";PA 5;"), std::string::npos) << text;
}

}  // namespace
}  // namespace dob::host
