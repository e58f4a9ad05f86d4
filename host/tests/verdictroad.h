// The roads of the user's verdicts on a printer of either family: a receipt the printer registered while its answer
// was lost, a document refused because of it, and the commands dobhost's messages give, run as they stand (the words
// of the command a message offers, quotes and all). Each road ends with the printer holding each sale's receipt
// exactly once, and every "tak" the host says of a document true of that document.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/tests/ledgertable.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"

namespace dob::host::testing {

struct VerdictRoad {
  std::filesystem::path folder;  // the test's folder: the store's, where wydruki.csv is
  // dobhost with the arguments (after the program's name), on the test's store.
  std::function<Outcome(std::vector<std::string>)> dobhost;
  // The print of `file` on device 1.
  std::function<Outcome(const std::string& file)> print;
  // The print of `file` on device 1 that the printer registers while the host never hears its answer (dobhost killed
  // once the driver knew it registered); returns once the device is free.
  std::function<void(const std::string& file)> registerWithoutAnswer;
  // The printer's receipts of the document `number`.
  std::function<size_t(const std::string& number)> registered;
  // The position lines of one coffee in the family's document files ("Nazwa;...\nKawa;...\n").
  std::string coffee;
  // The driver's code of a refusal of the same goods under a number the printer registered with another issue date.
  std::string otherIssueDateCode;

  // A file `name` of one coffee numbered `number`, issued on `issued` ("2026-03-02"), or, where `issued` is empty,
  // without its issue date (today's, read today); its path.
  std::string coffeeFile(const std::string& name, const std::string& number, const std::string& issued) const {
    const std::filesystem::path file = folder / name;
    writeText(file, "[document]\nnumber = " + number + "\n" + (issued.empty() ? "" : "issued = " + issued + "\n") +
                        "[positions]\n" + coffee);
    return file.string();
  }
};

// The words of the dobhost command a message offers: from "dobhost " + `command` to the end of its line, or to the
// ';' that follows its last word; a word in double quotes is one word without them. Empty when no message offers it.
inline std::vector<std::string> offeredCommand(const std::string& said, const std::string& command) {
  std::vector<std::string> words;
  const size_t start = said.find("dobhost " + command + " ");
  if (start == std::string::npos) return words;
  std::string word;
  bool quoted = false, inWord = false;
  for (size_t at = start + std::string("dobhost ").size(); at < said.size(); ++at) {
    const char c = said[at];
    if (quoted) {
      if (c == '"') quoted = false; else word += c;
      continue;
    }
    if (c == '"') {
      quoted = inWord = true;
    } else if (c == ' ' || c == '\n' || c == ';') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      if (c != ' ') return words;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// Whether the words hold `word`.
inline bool holdsWord(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The receipt "PA <n>" of one coffee, issued 2026-03-02, registered while its answer was lost; then, the numbering
// started again, the same coffee under that number in a file of another day: one that states its issue date, one that
// leaves it out. The printer refuses it (the same goods under that number with another issue date). Dated, it is
// another document than that receipt: no message offers its file for that receipt's verdict, the verdict given with
// it is refused naming what the journal recorded, the command offered records the receipt alone, and the file, given
// a number of its own as the messages say, is printed once. Without its issue date it may be that sale: the command
// offered with its file records it so on the user's word, and the file's print is answered from then on. Each sale is
// on the paper once.
inline void runTheSameGoodsOnAnotherDay(const VerdictRoad& road) {
  struct Row {
    const char* what;
    const char* number;
    const char* dayTwo;  // its issue date; empty: left out
  };
  const Row rows[] = {{"day two's file states its issue date", "PA 51", "2026-03-03"},
                      {"day two's file leaves its issue date out", "PA 52", ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string number = row.number;
    const std::string dayOne = road.coffeeFile(number + " dzien 1.txt", number, "2026-03-02");
    const std::string dayTwo = road.coffeeFile(number + " dzien 2.txt", number, row.dayTwo);
    const bool dated = *row.dayTwo != '\0';
    road.registerWithoutAnswer(dayOne);
    ASSERT_EQ(road.registered(number), 1u);

    const Outcome refused = road.print(dayTwo);
    EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("[E " + road.otherIssueDateCode + "]"), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("Dokument zarejestrowany fiskalnie"), std::string::npos) << refused.out;
    const std::vector<std::string> offered = offeredCommand(refused.out, "receipt-outcome");
    ASSERT_FALSE(offered.empty()) << refused.out;
    EXPECT_EQ(road.registered(number), 1u) << "not printed";
    const std::string absoluteDayTwo = std::filesystem::absolute(dayTwo).string();
    EXPECT_EQ(holdsWord(offered, absoluteDayTwo), !dated) << refused.out;
    EXPECT_EQ(holdsWord(offered, "--document"), !dated) << refused.out;

    if (dated) {
      // The driver's own text says to record that receipt with this file if it is the same sale: the host refuses it.
      const Outcome wrong = road.dobhost({"receipt-outcome", "--device", "1", "--number", number, "--registered",
                                          "yes", "--document", dayTwo});
      EXPECT_EQ(wrong.status, kExitUsage) << wrong.out << wrong.err;
      EXPECT_NE(wrong.err.find("(amount due 9.00, issued 2026-03-02) (it states its own issue date, 2026-03-03: it is "
                               "another document); nothing was recorded"),
                std::string::npos) << wrong.err;
      EXPECT_NE(wrong.err.find("give it a number of its own"), std::string::npos) << wrong.err;
      EXPECT_TRUE(storedAnswersOf(road.folder, number).empty());
    }
    const Outcome verdict = road.dobhost(offered);
    EXPECT_EQ(verdict.status, kExitOk) << verdict.out << verdict.err;
    EXPECT_EQ(verdict.err.find("on your word") != std::string::npos, !dated) << verdict.err;
    EXPECT_EQ(storedAnswersOf(road.folder, number), std::vector<bool>{true});

    const Outcome first = road.print(dayOne);
    EXPECT_EQ(first.status, kExitOk) << first.out << first.err;
    EXPECT_NE(first.out.find(kAnsweredFromTheLedger), std::string::npos) << first.out;
    const Outcome second = road.print(dayTwo);
    if (!dated) {
      EXPECT_EQ(second.status, kExitOk) << second.out << second.err;
      EXPECT_NE(second.out.find(kAnsweredFromTheLedger), std::string::npos) << second.out;
      EXPECT_EQ(road.registered(number), 1u) << "each sale once";
      continue;
    }
    EXPECT_EQ(second.status, kExitOperationFailed) << second.out << second.err;
    EXPECT_NE(second.err.find("is another document: it was not printed. Give it a number of its own"),
              std::string::npos) << second.err;
    const std::string renumbered = number + "/2";
    const Outcome own = road.print(road.coffeeFile(number + " dzien 2 nowy numer.txt", renumbered, row.dayTwo));
    EXPECT_EQ(own.status, kExitOk) << own.out << own.err;
    EXPECT_NE(own.out.find("Dokument zarejestrowany fiskalnie: tak\n"), std::string::npos) << own.out;
    EXPECT_EQ(road.registered(number), 1u) << "each sale once";
    EXPECT_EQ(road.registered(renumbered), 1u) << "each sale once";
  }
}

}  // namespace dob::host::testing
