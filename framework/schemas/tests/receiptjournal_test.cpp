#include "framework/schemas/receiptjournal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/linejournal.h"
#include "platform/os/tests/testutil.h"
#include "platform/text/digest.h"

namespace dob::schemas::receipt {
namespace {

using dob::os::testing::TempFolder;

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void append(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
}

class ReceiptJournalLines : public ::testing::Test {
 protected:
  void SetUp() override { journal = Journal(temp / kJournalFile); }

  void run(const std::string& identity, std::initializer_list<const char*> states) {
    std::error_code error;
    ASSERT_TRUE(journal.start(identity, error)) << error.message();
    for (const char* state : states) ASSERT_TRUE(journal.record(state, error)) << error.message();
  }

  TempFolder temp;
  Journal journal;
};

// A document the host never heard the outcome of stays in the journal while others are printed and confirmed:
// its retry finds it registered, whatever came between.
TEST_F(ReceiptJournalLines, ADocumentStaysUntilTheHostConfirmsIt) {
  std::error_code error;
  run("PA 100", {kPrinting, kPaying, kRegistered});  // the host died before it stored the answer
  run("PA 101", {kPrinting, kPaying, kRegistered});
  ASSERT_TRUE(journal.confirm("PA 101", error));
  run("PA 102", {kPrinting, kPaying});  // killed with the payment's outcome open

  EXPECT_EQ(journal.unconfirmed(), (std::vector<Document>{{"PA 100", kRegistered}, {"PA 102", kPaying}}));
  EXPECT_EQ(journal.find("PA 100"), (Document{"PA 100", kRegistered}));
  EXPECT_EQ(journal.find("PA 101"), std::nullopt);
  EXPECT_EQ(journal.last(), (Document{"PA 102", kPaying}));

  // Another object (a connection test, another process) settles the open one; a reader sees it at once.
  ASSERT_TRUE(Journal(temp / kJournalFile).record("PA 102", kCancelled, error));
  EXPECT_EQ(journal.find("PA 102"), (Document{"PA 102", kCancelled}));

  ASSERT_TRUE(journal.confirm("PA 100", error));
  EXPECT_EQ(journal.find("PA 100"), std::nullopt);
}

// Starting a document writes the file anew with what still matters: unresolved and registered-unconfirmed
// documents; a cancelled one or one of which nothing reached the printer is printed again if retried, so it goes.
TEST_F(ReceiptJournalLines, StartingADocumentKeepsOnlyWhatStillMatters) {
  std::error_code error;
  run("A", {kPrinting, kPaying, kRegistered});
  run("B", {kPrinting, kCancelled});
  run("C", {});
  run("D", {kPrinting});
  run("E", {kPrinting, kPaying, kRegistered});
  ASSERT_TRUE(journal.confirm("E", error));
  run("F", {});
  EXPECT_EQ(contents(journal.file()), "dokument A\nzarejestrowany\ndokument D\ndruk\ndokument F\n");
  EXPECT_EQ(journal.unconfirmed(), (std::vector<Document>{{"A", kRegistered}, {"D", kPrinting}, {"F", ""}}));

  // A retry of a document replaces its earlier entry.
  run("D", {kPrinting});
  EXPECT_EQ(journal.unconfirmed(), (std::vector<Document>{{"A", kRegistered}, {"D", kPrinting}}));
}

// A document the printer was asked about and could not tell of stays unresolved, whatever is printed after it, until
// the user's verdict settles it.
TEST_F(ReceiptJournalLines, ADocumentThePrinterCouldNotTellOfStaysUnresolvedUntilTheVerdict) {
  std::error_code error;
  EXPECT_TRUE(isUnresolved(kUndetermined));
  EXPECT_FALSE(isRegistered(kUndetermined));
  run("A", {kPaying});
  ASSERT_TRUE(journal.record("A", kUndetermined, error));
  run("B", {kPrinting, kPaying, kRegistered});
  ASSERT_TRUE(journal.confirm("B", error));
  run("C", {});
  EXPECT_EQ(contents(journal.file()), "dokument A\nnieustalony\ndokument C\n");
  EXPECT_EQ(journal.unconfirmed(), (std::vector<Document>{{"A", kUndetermined}, {"C", ""}}));
  ASSERT_TRUE(journal.record("A", kRegistered, error));  // the verdict
  EXPECT_EQ(journal.find("A"), (Document{"A", kRegistered}));
}

// A document whose identity is not the host's number (a hash of its elements) is found by the number recorded for
// it, as long as the journal holds the document: a start keeps the number, a confirmation lets it go. Numbers keep
// every byte (a tab inside one too).
TEST_F(ReceiptJournalLines, ADocumentIsFoundByTheNumberRecordedForIt) {
  std::error_code error;
  const std::string number = "PA 7/2026\tkasa";
  run("0123456789abcdef", {kPrinting, kPaying});
  ASSERT_TRUE(journal.recordNumber("0123456789abcdef", number, error)) << error.message();
  run("PA 8/2026", {kPrinting, kPaying});  // a journal whose identities are the numbers themselves
  run("fedcba9876543210", {kPrinting, kCancelled});
  ASSERT_TRUE(journal.recordNumber("fedcba9876543210", number, error));
  run("1111111111111111", {});  // the start drops the cancelled one, and its number with it

  EXPECT_EQ(journal.ofNumber(number), (std::vector<Document>{{"0123456789abcdef", kPaying}}));
  EXPECT_EQ(journal.ofNumber("PA 8/2026"), (std::vector<Document>{{"PA 8/2026", kPaying}}));
  EXPECT_TRUE(journal.ofNumber("PA 9/2026").empty());
  EXPECT_EQ(contents(journal.file()), "dokument 0123456789abcdef\nzaplata\nnumer 0123456789abcdef\tPA 7/2026\\x09kasa\n"
                                      "dokument PA 8/2026\nzaplata\ndokument 1111111111111111\n");

  ASSERT_TRUE(journal.confirm("0123456789abcdef", error));
  EXPECT_TRUE(journal.ofNumber(number).empty());
  // A number recorded for a document the journal does not hold, or a line without its tab, is no number.
  append(journal.file(), "numer 0123456789abcdef\tPA 7/2026\nnumer 1111111111111111\n");
  EXPECT_TRUE(journal.ofNumber("PA 7/2026").empty());
  EXPECT_EQ(journal.unconfirmed(), (std::vector<Document>{{"PA 8/2026", kPaying}, {"1111111111111111", ""}}));
}

// What the host handed over of a document is kept beside its number: a start keeps it while the document matters, the
// latest line of a document counts, it goes with the document (confirmed, cancelled and dropped, or started anew), and
// its dates and amount read back exactly. A line of it changes nothing else a reader finds, and a line that cannot
// be read is no record.
TEST_F(ReceiptJournalLines, WhatTheHostHandedOverIsKeptBesideTheNumber) {
  std::error_code error;
  const HandedOver day1{"00000000000000d1", 45292.0, 45291.75, 45306.1234567890123, 1450000};
  const HandedOver day2{"00000000000000d2", 45293.0, 45293.0, 45293.0, -9223372036854775807};
  run("A", {});
  ASSERT_TRUE(journal.recordNumber("A", "PA 1", error));
  ASSERT_TRUE(journal.recordContents("A", day1, error)) << error.message();
  ASSERT_TRUE(journal.record(kPrinting, error));  // a bare state still speaks of the document started last
  ASSERT_TRUE(journal.record(kRegistered, error));
  EXPECT_EQ(journal.contentsOf("A"), day1);
  EXPECT_EQ(journal.last(), (Document{"A", kRegistered}));
  EXPECT_EQ(journal.numberOf("A"), "PA 1");

  run("B", {kPrinting, kPaying});
  ASSERT_TRUE(journal.recordContents("B", day1, error));
  ASSERT_TRUE(journal.recordContents("B", day2, error));
  run("C", {kPrinting, kCancelled});
  ASSERT_TRUE(journal.recordContents("C", day2, error));
  run("D", {});  // A and B are kept with what was handed over of them; C goes
  EXPECT_EQ(contents(journal.file()).rfind("dokument A\nzarejestrowany\nnumer A\tPA 1\ntresc A\t00000000000000d1\t"
                                           "45292\t45291.75\t", 0), 0u) << contents(journal.file());
  EXPECT_EQ(journal.contentsOf("A"), day1);
  EXPECT_EQ(journal.contentsOf("B"), day2) << "the latest line counts";
  EXPECT_EQ(journal.contentsOf("C"), std::nullopt);
  EXPECT_EQ(journal.contentsOf("D"), std::nullopt);
  EXPECT_EQ(journal.issuedOtherwise("A", day2.issued), day1) << "recorded with another issue date";
  EXPECT_EQ(journal.issuedOtherwise("A", day1.issued), std::nullopt) << "the same issue date";
  EXPECT_EQ(journal.issuedOtherwise("D", day1.issued), std::nullopt) << "nothing recorded";
  EXPECT_EQ(journal.unconfirmed(), (std::vector<Document>{{"A", kRegistered}, {"B", kPaying}, {"D", ""}}));
  EXPECT_EQ(journal.ofNumber("PA 1"), (std::vector<Document>{{"A", kRegistered}}));

  ASSERT_TRUE(journal.confirm("A", error));
  EXPECT_EQ(journal.contentsOf("A"), std::nullopt);
  run("B", {});  // started anew: what was handed over before is no record of this print
  EXPECT_EQ(journal.contentsOf("B"), std::nullopt);

  // Lines that do not say it as it is written: too few fields, a number that is no number, a document not held.
  append(journal.file(), "tresc B\t0000000000000001\t45292\t45292\t45292\ntresc B\t01\t45292\tdzis\t1\t2\n"
                         "tresc B\t01\t1\t2\t3\t4x\ntresc X\t01\t1\t2\t3\t4\n");
  EXPECT_EQ(journal.contentsOf("B"), std::nullopt);
  EXPECT_EQ(journal.contentsOf("X"), std::nullopt);
  EXPECT_EQ(journal.unconfirmed(), (std::vector<Document>{{"B", ""}}));
  EXPECT_EQ(journal.last(), (Document{"B", ""}));
}

// A document the host confirmed is no longer held, but until the next start writes the file anew its lines still tell
// its last state before the confirmation, its number and what was handed over of it (the numbers of them listed once
// each); a document started again, or one of another number, is none of them.
TEST_F(ReceiptJournalLines, AConfirmedDocumentsLinesTellItsOutcomeUntilTheNextStart) {
  std::error_code error;
  const HandedOver handedOver{"00000000000000d1", 45292.0, 45292.0, 45292.0, 90000};
  run("A", {kPrinting, kPaying, kUndetermined});
  ASSERT_TRUE(journal.recordNumber("A", "PA 1", error));
  ASSERT_TRUE(journal.recordContents("A", handedOver, error));
  run("C", {kPrinting});
  ASSERT_TRUE(journal.recordNumber("C", "PA 1", error));
  run("B", {kPrinting, kCancelled});
  ASSERT_TRUE(journal.recordNumber("B", "PA 2", error));
  ASSERT_TRUE(journal.record("A", kRegistered, error));
  ASSERT_TRUE(journal.confirm("A", error));
  ASSERT_TRUE(journal.confirm("B", error));
  EXPECT_TRUE(journal.ofNumber("PA 1") == (std::vector<Document>{{"C", kPrinting}}));
  EXPECT_EQ(journal.confirmedOfNumber("PA 1"), (std::vector<Confirmed>{{{"A", kRegistered}, handedOver}}));
  EXPECT_EQ(journal.confirmedOfNumber("PA 2"), (std::vector<Confirmed>{{{"B", kCancelled}, std::nullopt}}));
  EXPECT_TRUE(journal.confirmedOfNumber("PA 3").empty());
  EXPECT_TRUE(journal.confirmedOfNumber("").empty());
  EXPECT_EQ(journal.confirmedNumbers(), (std::vector<std::string>{"PA 1", "PA 2"}));

  run("A", {});  // started again: the confirmed print is no record of this one
  EXPECT_TRUE(journal.confirmedOfNumber("PA 1").empty());
  ASSERT_TRUE(journal.confirm("C", error));
  EXPECT_EQ(journal.confirmedOfNumber("PA 1"), (std::vector<Confirmed>{{{"C", kPrinting}, std::nullopt}}));
  EXPECT_EQ(journal.confirmedNumbers(), std::vector<std::string>{"PA 1"});
  run("D", {});  // written anew: what was confirmed is gone
  EXPECT_TRUE(journal.confirmedOfNumber("PA 1").empty());
  EXPECT_TRUE(journal.confirmedNumbers().empty());
}

// Numbers of any length: one whose line would be longer than a reader keeps is recorded by its digest, every line
// written is read back, and the document is found by the number itself, also after a start writes the journal anew.
// A document whose identity is its number is found the same way when that identity is kept by its digest. The
// longest number written whole makes a line of exactly the readers' bound.
TEST_F(ReceiptJournalLines, ANumberTooLongForALineIsFoundAllTheSame) {
  const std::string identity = "0123456789abcdef";
  const std::size_t longestWhole = dob::os::kJournalLineBound - (std::string(kNumber) + " " + identity + "\t").size();
  struct Row {
    std::string number;
    bool whole;
  };
  const std::vector<Row> rows = {
      {std::string(longestWhole, 'n'), true},
      {std::string(longestWhole + 1, 'n'), false},
      {"PA " + std::string(5000, '7'), false},
      {std::string(longestWhole / 4 + 1, '\t'), false},  // short, but four bytes a byte once escaped
  };
  std::error_code error;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number.size());
    run(identity, {kPrinting, kPaying});
    ASSERT_TRUE(journal.recordNumber(identity, row.number, error)) << error.message();
    EXPECT_EQ(journal.ofNumber(row.number), (std::vector<Document>{{identity, kPaying}}));
    EXPECT_EQ(journal.numberOf(identity), row.whole ? row.number : kDigestPrefix + dob::text::sha256Hex(row.number));
    run("other", {});  // the journal written anew keeps the number
    EXPECT_EQ(journal.ofNumber(row.number), (std::vector<Document>{{identity, kPaying}}));
    EXPECT_TRUE(journal.ofNumber(row.number + "x").empty());
    EXPECT_EQ(dob::os::readLineJournal(journal.file()).size(), 4u) << "no line is left unread";
    ASSERT_TRUE(journal.confirm(identity, error));

    run(row.number, {kPrinting, kPaying});  // a journal whose identities are the numbers themselves
    EXPECT_EQ(journal.ofNumber(row.number).size(), 1u);
    ASSERT_TRUE(journal.confirm(row.number, error));
    ASSERT_TRUE(journal.confirm("other", error));
    EXPECT_TRUE(journal.unconfirmed().empty());
  }
  // Not even a digest fits beside an identity that fills its line: refused, nothing written.
  const std::string filling(dob::os::kJournalLineBound - std::string(kRegistered).size() - 1, 'x');
  run(filling, {kPrinting});
  const std::string before = contents(journal.file());
  EXPECT_FALSE(journal.recordNumber(filling, "PA " + std::string(100, '1'), error));
  EXPECT_EQ(error, std::errc::value_too_large);
  EXPECT_EQ(contents(journal.file()), before);
}

// The content identity: 16 hexadecimal digits, the same for the same text and another for any other.
TEST(ReceiptJournalIdentity, TheContentIdentityIsADigestOfTheWholeText) {
  EXPECT_EQ(contentIdentity(""), "cbf29ce484222325");
  EXPECT_EQ(contentIdentity("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(contentIdentity(std::string("a\0b", 3)), contentIdentity(std::string("a\0b", 3)));
  EXPECT_NE(contentIdentity(std::string("a\0b", 3)), contentIdentity(std::string("a\0c", 3)));
}

// Values given one by one: the identity of the text in which each stands as its length, a colon and its bytes (the
// text the host's ledger has named its documents by), so no two lists of values share it.
TEST(ReceiptJournalIdentity, ValuesGivenOneByOneAreTheIdentityOfTheirLengthPrefixedText) {
  ContentDigest digest;
  digest << "PA 1" << std::string("a\0b", 3) << int64_t{-1250} << uint8_t{4} << true << 45.5 << "";
  EXPECT_EQ(digest.identity(), contentIdentity(std::string("4:PA 13:a\0b5:-12501:41:14:45.50:", 32)));
  ContentDigest split;
  split << "PA" << " 1";
  ContentDigest whole;
  whole << "PA 1";
  EXPECT_NE(split.identity(), whole.identity());
  EXPECT_EQ(ContentDigest().identity(), contentIdentity(""));
}

// Journals written with one document and bare states read as they always did.
TEST_F(ReceiptJournalLines, AJournalOfOneDocumentReadsAsBefore) {
  const std::vector<std::pair<std::string, std::vector<Document>>> rows = {
      {"dokument 0123456789abcdef\ndruk\nzaplata\n", {{"0123456789abcdef", kPaying}}},
      {"dokument 17\nzaplata\nzarejestrowany\n", {{"17", kRegistered}}},
      {"dokument 17\nzaplata\nzarejestrowany\npotwierdzony\n", {}},
      {"dokument 17\nzaplata\nanulowany\n", {{"17", kCancelled}}},
      {"zaplata\nobcy wiersz\n", {}},
  };
  for (const auto& [text, documents] : rows) {
    std::ofstream(journal.file(), std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(journal.unconfirmed(), documents) << text;
  }
}

// A write that a full disk or a kill cut short leaves a fragment; whichever writer comes next, its state is read.
TEST_F(ReceiptJournalLines, EachWritersNextStateAfterACutLineIsRead) {
  struct Row {
    const char* state;
    std::vector<Document> expected;
  };
  const std::vector<Row> rows = {
      {kPrinting, {{"7", kPrinting}}},     {kPaying, {{"7", kPaying}}},
      {kRegistered, {{"7", kRegistered}}}, {kCancelled, {{"7", kCancelled}}},
      {kConfirmed, {}},
  };
  for (const Row& row : rows) {
    run("7", {});
    append(journal.file(), "zapl");
    std::error_code error;
    ASSERT_TRUE(std::string(row.state) == kConfirmed ? journal.confirm("7", error)
                                                     : journal.record(row.state, error));
    EXPECT_EQ(journal.unconfirmed(), row.expected) << row.state;
    append(journal.file(), "zarej");
    ASSERT_TRUE(journal.record("7", kCancelled, error));
    EXPECT_EQ(journal.find("7"), std::string(row.state) == kConfirmed ? std::nullopt
                                                                        : std::optional<Document>({"7", kCancelled}))
        << row.state;
  }
}

TEST_F(ReceiptJournalLines, AJournalPastItsBoundKeepsTheNewestDocuments) {
  {
    std::ofstream out(journal.file(), std::ios::binary);
    for (std::size_t i = 0; i < kUnconfirmedBound + 500; ++i) out << "dokument " << i << "\nzarejestrowany\n";
    out << std::string(4 * 1024 * 1024, '\n');
  }
  const std::vector<Document> documents = journal.unconfirmed();
  ASSERT_EQ(documents.size(), kUnconfirmedBound);
  EXPECT_EQ(documents.front().identity, "500");
  EXPECT_EQ(documents.back(), (Document{std::to_string(kUnconfirmedBound + 499), kRegistered}));

  run("nowy", {});
  const std::vector<Document> after = journal.unconfirmed();
  ASSERT_EQ(after.size(), kUnconfirmedBound);
  EXPECT_EQ(after.front().identity, "501");
  EXPECT_EQ(after.back().identity, "nowy");
  EXPECT_LT(std::filesystem::file_size(journal.file()), 40u * kUnconfirmedBound);
}

TEST_F(ReceiptJournalLines, IdentitiesKeepEveryByte) {
  std::error_code error;
  for (const std::string& identity : {std::string("PA 1\\x0a"), std::string("nr\n2\r\t\\"), std::string("\xb1\xea")}) {
    run(identity, {kPrinting, kPaying, kRegistered});
    EXPECT_EQ(journal.last(), (Document{identity, kRegistered}));
    ASSERT_TRUE(journal.record(identity, kRegistered, error));
    EXPECT_EQ(journal.find(identity), (Document{identity, kRegistered}));
    ASSERT_TRUE(journal.confirm(identity, error));
    EXPECT_EQ(journal.find(identity), std::nullopt);
  }
  EXPECT_EQ(contents(journal.file()).find('\r'), std::string::npos);
}

// Identities of any length: one whose lines would be longer than a reader keeps is kept by its digest, every line
// written is read back, and the digest read from the journal finds, settles and confirms the document as the
// identity itself does. The longest identity kept whole makes a line of exactly the readers' bound.
TEST_F(ReceiptJournalLines, AnIdentityTooLongForALineIsKeptByItsDigest) {
  const std::size_t longestWhole = dob::os::kJournalLineBound - std::string(kRegistered).size() - 1;
  struct Row {
    std::string identity;
    bool whole;
  };
  const std::vector<Row> rows = {
      {std::string(longestWhole, 'x'), true},
      {std::string(longestWhole + 1, 'x'), false},
      {std::string(5000, '7'), false},
      {std::string(longestWhole / 4 + 1, '\n'), false},  // short, but four bytes a byte once escaped
  };
  std::error_code error;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.identity.size());
    run("before", {kPrinting, kPaying, kRegistered});
    run(row.identity, {kPrinting, kPaying});
    const std::string kept = row.whole ? row.identity : kDigestPrefix + dob::text::sha256Hex(row.identity);
    EXPECT_EQ(journal.unconfirmed(), (std::vector<Document>{{"before", kRegistered}, {kept, kPaying}}));
    EXPECT_EQ(journal.last(), (Document{kept, kPaying}));
    EXPECT_EQ(journal.find(row.identity), (Document{kept, kPaying}));
    const std::vector<std::string> lines = dob::os::readLineJournal(journal.file());
    EXPECT_EQ(lines.size(), 5u) << "no line is left unread";

    // Settled by the identity read back, by another object, then confirmed by the document's own identity.
    ASSERT_TRUE(Journal(journal.file()).record(journal.last()->identity, kRegistered, error)) << error.message();
    EXPECT_EQ(journal.find(row.identity), (Document{kept, kRegistered}));
    ASSERT_TRUE(journal.confirm(row.identity, error));
    EXPECT_EQ(journal.find(kept), std::nullopt);
    EXPECT_EQ(journal.find("before"), (Document{"before", kRegistered}));
    ASSERT_TRUE(journal.confirm("before", error));
    EXPECT_TRUE(journal.unconfirmed().empty());
  }
}

TEST_F(ReceiptJournalLines, AJournalThatCannotBeReplacedIsNotWritable) {
  std::error_code error;
  EXPECT_TRUE(journal.writable(error)) << error.message();
  run("1", {kPrinting});
  EXPECT_TRUE(journal.writable(error));

  std::filesystem::remove(journal.file());
  std::filesystem::create_directory(journal.file());
  EXPECT_FALSE(journal.writable(error));
  EXPECT_EQ(error, std::errc::is_a_directory);
  EXPECT_FALSE(journal.start("2", error));

  std::filesystem::remove(journal.file());
  std::filesystem::create_symlink(temp / "elsewhere", journal.file());
  EXPECT_FALSE(journal.writable(error));
  EXPECT_FALSE(journal.record(kPrinting, error));
  EXPECT_FALSE(std::filesystem::exists(temp / "elsewhere"));

  EXPECT_FALSE(Journal(temp / "missing" / kJournalFile).writable(error));
  EXPECT_TRUE(Journal().writable(error));
  EXPECT_TRUE(Journal().start("x", error));
  EXPECT_TRUE(Journal().unconfirmed().empty());
}

}  // namespace
}  // namespace dob::schemas::receipt
