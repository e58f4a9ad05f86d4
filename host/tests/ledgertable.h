// The table of documents and ledgers of a printer road: dobhost prints a document on the road's printer, and the
// ledger (wydruki.csv) it answers from is in each row another shape - as the host leaves it, with its header cut
// short by a crash before the first answer, with its header missing only its line end, without its header (a hand
// edit), as an earlier layout left it, with a record's file name quoted over two lines as an earlier version stored
// it, or a ledger that cannot be read - and the document printed again is the same one or another one under the same
// number. Every row ends with the printer holding each document's receipt at most once, every answer the host said
// and stored true, and the ledger one table the back office reads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/commands.h"
#include "host/configuration.h"
#include "host/csv.h"
#include "host/document.h"
#include "host/ledger.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "platform/os/files.h"
#include "platform/text/codepage.h"

namespace dob::host::testing {

struct LedgerRoad {
  std::filesystem::path folder;  // the store's folder, where wydruki.csv is
  // Writes a receipt document numbered `number` with the given position lines ("Nazwa;Typ;VAT;Ilosc;Cena"), into
  // a file of its own; returns the file.
  std::function<std::string(const std::string& number, const std::string& positions)> document;
  std::function<Outcome(const std::string& file)> print;
  std::function<size_t(const std::string& number)> registered;  // the printer's receipts of the document
};

// The ledger's text; empty when there is none.
inline std::string ledgerText(const std::filesystem::path& folder) {
  std::error_code error;
  return dob::os::readWholeFile(folder / kOutcomeLedgerFile, error).value_or("");
}

// The answers stored of the document `number` (UTF-8) on device 1, in order: true for "tak", each record read as the
// host's look-up reads it, whatever the ledger's layout and header.
inline std::vector<bool> storedAnswersOf(const std::filesystem::path& folder, const std::string& number) {
  std::vector<LedgerRecord> records;
  std::string error;
  EXPECT_TRUE(recordsInLedger(folder / kOutcomeLedgerFile, 1, dob::text::utf8ToCp1250(number), records, error)) << error;
  std::vector<bool> answers;
  for (const LedgerRecord& record : records) answers.push_back(record.registered);
  return answers;
}

// The records of the document `number` (UTF-8) on device 1, in order, each its fields in the order of the ledger's
// columns.
inline std::vector<std::vector<std::string>> ledgerRecordsOf(const std::filesystem::path& folder,
                                                             const std::string& number) {
  std::vector<std::vector<std::string>> records;
  CsvTable table;
  std::string error;
  EXPECT_TRUE(parseCsv(ledgerText(folder), table, error)) << error;
  for (const std::vector<std::string>& row : table.rows) {
    if (row.size() > 2 && row[1] == "1" && row[2] == number) records.push_back(row);
  }
  return records;
}

// What dobhost stores with an answer of the document `file` printed on device 1 of the store `store`: its number,
// file, amount due and content identity, the document read as dobhost reads it.
inline OutcomeLedger documentAnswerOf(const std::filesystem::path& store, const std::filesystem::path& file) {
  StoreFile stored(store);
  std::string error;
  EXPECT_TRUE(stored.load(false, error)) << error;
  PrinterDocument document;
  EXPECT_TRUE(loadDocumentFile(file, stored.store().vat, document, error)) << error;
  return documentAnswer(outcomeLedgerBeside(store), 1, file, document);
}

// The ledger's last record of the document `file`'s number is the driver's "nie" of that document: its file, amount
// due and content identity, and no verdict's.
inline void expectNotRegisteredStoredOf(const std::filesystem::path& store, const std::filesystem::path& file) {
  const OutcomeLedger expected = documentAnswerOf(store, file);
  const std::vector<std::vector<std::string>> records =
      ledgerRecordsOf(store.parent_path(), dob::text::cp1250ToUtf8(expected.number));
  ASSERT_FALSE(records.empty()) << ledgerText(store.parent_path());
  EXPECT_EQ(std::vector<std::string>(records.back().begin() + 3, records.back().end()),
            (std::vector<std::string>{expected.document.string(), "nie", expected.total, expected.identity, ""}));
}

// The shapes of the ledger: `before` makes it what the first print finds, `after` what the second one finds.
struct LedgerTableRow {
  const char* what;
  std::function<void(const std::filesystem::path& ledger)> before;
  std::function<void(const std::filesystem::path& ledger)> after;
  bool anotherDocument;  // the second print is of another document under the same number
  bool unreadable;       // the first print finds a ledger it cannot read
};

inline std::string withoutFirstLine(const std::string& text) { return text.substr(text.find('\n') + 1); }

// The ledger as an earlier layout kept it: its header and each record's first `columns` fields (five, or seven
// before the verdicts' column).
inline std::string inEarlierLayout(const std::string& text, size_t columns = 5) {
  CsvTable table;
  std::string error;
  EXPECT_TRUE(parseCsv(text, table, error)) << error;
  table.columns.resize(columns);
  std::string earlier = csvLine(table.columns);
  for (std::vector<std::string> row : table.rows) {
    row.resize(columns);
    earlier += csvLine(row);
  }
  return earlier;
}

// The ledger as an earlier version kept it for a document printed from a file whose name held a line break (the file
// renamed since): each record's file name goes on over a second line, quoted.
inline std::string withFileNamesOverTwoLines(const std::string& text) {
  CsvTable table;
  std::string error;
  EXPECT_TRUE(parseCsv(text, table, error)) << error;
  std::string earlier = csvLine(table.columns);
  for (std::vector<std::string> row : table.rows) {
    row[3] += "\nstara nazwa";
    earlier += csvLine(row);
  }
  return earlier;
}

inline const std::vector<LedgerTableRow>& ledgerTableRows() {
  using Path = const std::filesystem::path&;
  static const std::vector<LedgerTableRow> rows = {
      {"the same document again", nullptr, nullptr, false, false},
      {"another document under the same number", nullptr, nullptr, true, false},
      {"a header a crash cut short before the first answer", [](Path l) { writeText(l, "Czas;Urzadz"); }, nullptr,
       false, false},
      {"a header missing its line end", [](Path l) { writeText(l, "Czas;Urzadzenie;Numer;Dokument;Zarejestrowany"); },
       nullptr, false, false},
      {"a header a hand edit took away", nullptr,
       [](Path l) { writeText(l, withoutFirstLine(ledgerText(l.parent_path()))); }, false, false},
      {"lines of an earlier layout", nullptr, [](Path l) { writeText(l, inEarlierLayout(ledgerText(l.parent_path()))); },
       false, false},
      {"lines of the layout before the verdicts' column", nullptr,
       [](Path l) { writeText(l, inEarlierLayout(ledgerText(l.parent_path()), 7)); }, false, false},
      {"a file name over two lines", nullptr,
       [](Path l) { writeText(l, withFileNamesOverTwoLines(ledgerText(l.parent_path()))); }, false, false},
      {"another document under a number whose file name is over two lines", nullptr,
       [](Path l) { writeText(l, withFileNamesOverTwoLines(ledgerText(l.parent_path()))); }, true, false},
      {"an earlier layout's file name over two lines", nullptr,
       [](Path l) { writeText(l, withFileNamesOverTwoLines(inEarlierLayout(ledgerText(l.parent_path())))); }, false,
       false},
      {"a ledger that cannot be read", [](Path l) { std::filesystem::create_directory(l); }, nullptr, false, true},
  };
  return rows;
}

// The answers stored in the ledger, per document number: each "tak" or "nie" in order.
inline std::map<std::string, std::vector<std::string>> storedLedgerAnswers(const std::filesystem::path& folder) {
  std::map<std::string, std::vector<std::string>> answers;
  CsvTable table;
  std::string error;
  EXPECT_TRUE(parseCsv(ledgerText(folder), table, error)) << error << "\n" << ledgerText(folder);
  EXPECT_EQ(joinList(table.columns, ';'), "Czas;Urzadzenie;Numer;Dokument;Zarejestrowany;Razem;Skrot;Werdykt");
  for (const auto& row : table.rows) answers[row[2]].push_back(row[4]);
  return answers;
}

inline void runLedgerTable(const LedgerRoad& road) {
  const std::filesystem::path ledger = road.folder / kOutcomeLedgerFile;
  const std::string goods = "Chleb;1;2;1;4.50\nMleko;1;2;2;3.20\n";
  const std::string otherGoods = "Piwo;1;1;2;4.99\n";
  int row = 0;
  for (const LedgerTableRow& shape : ledgerTableRows()) {
    SCOPED_TRACE(shape.what);
    std::filesystem::remove_all(ledger);
    const std::string number = "PA " + std::to_string(++row) + "/2026";
    const std::string file = road.document(number, goods);
    if (shape.before) shape.before(ledger);
    const Outcome first = road.print(file);
    if (shape.unreadable) {
      EXPECT_EQ(first.status, kExitFiles) << first.out << first.err;
      EXPECT_NE(first.err.find(ledger.string() + ": the ledger cannot be read ("), std::string::npos) << first.err;
      EXPECT_NE(first.err.find("nothing was printed"), std::string::npos) << first.err;
      EXPECT_EQ(first.out.find("Dokument zarejestrowany fiskalnie"), std::string::npos) << first.out;
      EXPECT_EQ(road.registered(number), 0u);
      std::filesystem::remove_all(ledger);
      continue;
    }
    EXPECT_EQ(first.status, kExitOk) << first.out << first.err;
    EXPECT_NE(first.out.find("Dokument zarejestrowany fiskalnie: tak\n"), std::string::npos) << first.out;
    if (shape.after) shape.after(ledger);
    const std::string kept = ledgerText(road.folder);

    const Outcome again = road.print(shape.anotherDocument ? road.document(number, otherGoods) : file);
    if (shape.anotherDocument) {
      EXPECT_EQ(again.status, kExitOperationFailed) << again.out << again.err;
      EXPECT_NE(again.err.find("registered a document numbered \"" + number + "\" on "), std::string::npos)
          << again.err;
      EXPECT_NE(again.err.find("(amount due 10.90, file " + file), std::string::npos) << again.err;
      EXPECT_NE(again.err.find("(amount due 9.98) is another document: it was not printed. Give it a number of its "
                               "own"), std::string::npos) << again.err;
      EXPECT_EQ(again.out.find("Dokument zarejestrowany fiskalnie"), std::string::npos) << again.out;
      EXPECT_EQ(ledgerText(road.folder), kept) << "nothing stored";
    } else {
      EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
      EXPECT_NE(again.out.find("Dokument zarejestrowany fiskalnie: tak (zarejestrowany "), std::string::npos)
          << again.out;
      EXPECT_NE(again.out.find(kAnsweredFromTheLedger), std::string::npos) << again.out;
    }
    EXPECT_EQ(road.registered(number), 1u);

    // A document of its own number afterwards: printed, its answer stored into one table with the earlier ones.
    const std::string next = number + "b";
    const Outcome printed = road.print(road.document(next, otherGoods));
    EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
    EXPECT_EQ(road.registered(next), 1u);
    const std::map<std::string, std::vector<std::string>> answers = storedLedgerAnswers(road.folder);
    EXPECT_EQ(answers.count(number), 1u);
    for (const auto& [stored, said] : answers) {
      for (const std::string& answer : said) EXPECT_EQ(answer == "tak", road.registered(stored) == 1) << stored;
    }
  }
}

}  // namespace dob::host::testing
