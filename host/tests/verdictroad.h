// The roads of the user's verdicts on a printer of either family: a receipt the printer registered while its answer
// was lost, a document refused because of it, and the commands dobhost's messages give, run as they stand (the words
// of the command a message offers, quotes and all). Each road ends with the printer holding each sale's receipt
// exactly once, and every "tak" the host says of a document true of that document.
#pragma once

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/commands.h"
#include "host/csv.h"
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
  // The print of `file` on device 1 that the printer registers while the host cannot tell whether it did (the receipt
  // left to the user's verdict); returns once the device is free.
  std::function<void(const std::string& file)> leaveToTheUser;
  // The print of `file` on device 1 that the printer does not register (it went off, or did not take the payment, as
  // the receipt was ending) while the host cannot tell whether it did (the receipt left to the user's verdict); returns
  // once the device is free.
  std::function<void(const std::string& file)> leaveUnregistered;
  // The printer's receipts of the document `number`.
  std::function<size_t(const std::string& number)> registered;
  // The position lines of one coffee, and of one tea, in the family's document files ("Nazwa;...\nKawa;...\n").
  std::string coffee, tea;
  // The driver's code of a refusal of the same goods under a number the printer registered with another issue date.
  std::string otherIssueDateCode;

  // A file `name` of one coffee numbered `number`, issued on `issued` ("2026-03-02"), or, where `issued` is empty,
  // without its issue date (today's, read today); its path.
  std::string coffeeFile(const std::string& name, const std::string& number, const std::string& issued) const {
    return documentFile(name, number, issued, coffee);
  }
  // The same of one tea.
  std::string teaFile(const std::string& name, const std::string& number, const std::string& issued) const {
    return documentFile(name, number, issued, tea);
  }
  std::string documentFile(const std::string& name, const std::string& number, const std::string& issued,
                           const std::string& positions) const {
    const std::filesystem::path file = folder / name;
    writeText(file, "[document]\nnumber = " + number + "\n" + (issued.empty() ? "" : "issued = " + issued + "\n") +
                        "[positions]\n" + positions);
    return file.string();
  }
  // Runs the command a message offers (offeredCommand), as it stands.
  Outcome follow(const std::vector<std::string>& command) const {
    EXPECT_FALSE(command.empty()) << "no command offered";
    return command.empty() ? Outcome{} : dobhost(command);
  }
  // The device's receipt journal.
  std::filesystem::path journal() const { return folder / "data" / "1" / "paragon.stan"; }
  // Sets how far the printer's clock runs ahead of the computer's (none: the printer's driver never reads it).
  std::function<void(std::chrono::seconds)> setPrinterClockAhead;
};

// The shop's day moved by `days` (-1 yesterday, +1 tomorrow) for the dobhost runs started while it lives: they read
// their local time in a zone 24 hours off UTC (TZ), so a file without its issue date gets that day; the printer's
// clock shows the same local time, as the shop's computer sets it. The test process keeps its own zone.
class ShopDay {
 public:
  ShopDay(const VerdictRoad& road, int days) : road_(road) {
    ::tzset();  // the test process's zone, read before TZ changes
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (const char* zone = std::getenv("TZ")) saved_ = zone;
    ::setenv("TZ", days > 0 ? "DAY-24" : "DAY+24", 1);
    if (road_.setPrinterClockAhead) road_.setPrinterClockAhead(std::chrono::seconds(days * 86400L - local.tm_gmtoff));
  }
  ~ShopDay() {
    if (saved_) ::setenv("TZ", saved_->c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
    if (road_.setPrinterClockAhead) road_.setPrinterClockAhead(std::chrono::seconds(0));
  }
  ShopDay(const ShopDay&) = delete;
  ShopDay& operator=(const ShopDay&) = delete;

 private:
  const VerdictRoad& road_;
  std::optional<std::string> saved_;
};

// The dobhost command a message offers, as a POSIX shell reads it from the message pasted whole: from "dobhost " +
// `command` to the first ';', line break, or '.' before a blank or the message's end, that no quote holds. `text`
// gets the command as it stands in the message (empty when no message offers it); the words are returned as the shell
// reads them: a single-quoted part as it stands, a backslash outside quotes taking the next character as it is, a
// double-quoted part without its quotes.
inline std::vector<std::string> offeredCommand(const std::string& said, const std::string& command,
                                               std::string* text = nullptr) {
  std::vector<std::string> words;
  if (text != nullptr) text->clear();
  const size_t start = said.find("dobhost " + command + " ");
  if (start == std::string::npos) return words;
  std::string word;
  char quote = 0;
  bool inWord = false;
  size_t at = start + std::string("dobhost ").size();
  for (; at < said.size(); ++at) {
    const char c = said[at];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (quote == '"' && c == '\\' && at + 1 < said.size() &&
                 std::string_view("$`\"\\").find(said[at + 1]) != std::string_view::npos) {
        word += said[++at];
      } else {
        word += c;
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == '\\' && at + 1 < said.size()) {
      word += said[++at];
      inWord = true;
    } else if (c == ' ' || c == '\n' || c == ';' || (c == '.' && (at + 1 == said.size() || said[at + 1] == ' '))) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      if (c != ' ') break;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord && at == said.size()) words.push_back(word);
  if (text != nullptr) *text = said.substr(start, at - start);
  return words;
}

// The command a message offers, with "yes" for its "yes|no": what the user runs whose printer's copy holds the receipt.
inline std::vector<std::string> offeredWithYes(const std::string& said, const std::string& command) {
  std::vector<std::string> words = offeredCommand(said, command);
  std::replace(words.begin(), words.end(), std::string("yes|no"), std::string("yes"));
  return words;
}

// The command a message offers, with `answer` for its "yes|no": what the user runs who read the printer's copy so.
inline std::vector<std::string> offeredWith(const std::string& said, const std::string& command,
                                            const std::string& answer) {
  std::vector<std::string> words = offeredCommand(said, command);
  std::replace(words.begin(), words.end(), std::string("yes|no"), answer);
  return words;
}

// Whether the words hold `word`.
inline bool holdsWord(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The driver's advice (THERMAL text 1246, the universal driver's 5152, as dobhost prints it) when the printer registered
// the same goods under the document's number with another issue date: that receipt recorded first, with the file only
// for the same sale from a file without its issue date; then either branch.
constexpr const char* kRecordThatReceiptFirst =
    "Zapisz, \xC5\xBC" "e tamten paragon zosta\xC5\x82 zarejestrowany: z plikiem tego dokumentu tylko wtedy, gdy "
    "plik nie podaje daty wystawienia i to ta sama sprzeda\xC5\xBC, inaczej bez pliku. Potem, je\xC5\x9Bli to ta sama "
    "sprzeda\xC5\xBC, nie drukuj tego dokumentu ponownie; je\xC5\x9Bli to inna sprzeda\xC5\xBC, nadaj mu "
    "w\xC5\x82" "asny numer.";
// The branches of dobhost's line under that refusal.
constexpr const char* kSameSale = "to ta sama sprzeda\xC5\xBC";
constexpr const char* kAnotherSale = "to inna sprzeda\xC5\xBC";

// What one branch of dobhost's line under the refusal of the same goods under another issue date tells the user to do:
// the command that records that receipt (the branch's own, or the one said before the branches, which both take), and
// what then becomes of the document.
struct SaidBranch {
  std::vector<std::string> command;
  bool printNotAgain = false;  // "tego dokumentu nie drukuj ponownie"
  bool ownNumber = false;      // "nadaj ... własny numer"
};
inline SaidBranch branchSaid(const std::string& said, const std::string& branch) {
  SaidBranch found;
  const size_t line = said.find("o tej samej tre\xC5\x9B" "ci drukarka zarejestrowa\xC5\x82" "a z inn\xC4\x85 "
                                "dat\xC4\x85 wystawienia.");
  if (line == std::string::npos) return found;
  const size_t end = std::min(said.find('\n', line), said.size());
  const std::string whole = said.substr(line, end - line);
  const size_t first = std::min(whole.find(kSameSale), whole.find(kAnotherSale));
  const size_t start = whole.find(branch);
  if (start == std::string::npos) return found;
  const std::string other = branch == kSameSale ? kAnotherSale : kSameSale;
  const size_t stop = whole.find(other, start);
  const std::string text = whole.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
  found.command = offeredCommand(text, "receipt-outcome");
  if (found.command.empty()) found.command = offeredCommand(whole.substr(0, first), "receipt-outcome");
  found.printNotAgain = text.find("tego dokumentu nie drukuj ponownie") != std::string::npos;
  found.ownNumber = text.find("w\xC5\x82" "asny numer") != std::string::npos;
  return found;
}

// The print of `file`, refused by the printer's driver as the same goods the printer registered under its number with
// another issue date: its code, its advice for either case (the driver can tell neither whether the file stated its
// issue date nor whether it is the same sale), and no answer. The run.
inline Outcome expectRefusedForAnotherIssueDate(const VerdictRoad& road, const std::string& file) {
  const Outcome refused = road.print(file);
  EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("[E " + road.otherIssueDateCode + "]"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find(kRecordThatReceiptFirst), std::string::npos) << refused.out;
  EXPECT_EQ(refused.out.find("Dokument zarejestrowany fiskalnie"), std::string::npos) << refused.out;
  return refused;
}

// The print of `file`, the document `number`, goes to the printer: registered once, its "tak" stored.
inline void expectPrintedOnce(const VerdictRoad& road, const std::string& file, const std::string& number) {
  const Outcome printed = road.print(file);
  EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
  EXPECT_NE(printed.out.find("Dokument zarejestrowany fiskalnie: tak\n"), std::string::npos) << printed.out;
  EXPECT_EQ(road.registered(number), 1u) << number << ": each sale once";
  EXPECT_EQ(storedAnswersOf(road.folder, number), std::vector<bool>{true}) << number;
}

// The print of another sale's `file` under `number`, which the ledger holds a verdict's "tak" for: refused as another
// document, the message naming the verdict as such and saying to give it a number of its own; the same sale given one
// (`renumbered`, from the file `own`), whose verdict before its print records nothing and says that its print goes to
// the printer, is printed once, and the receipt of `number` stays on the paper once.
inline void expectAnotherSalePrintedOnceUnderItsOwnNumber(const VerdictRoad& road, const std::string& file,
                                                          const std::string& number, const std::string& renumbered,
                                                          const std::string& own) {
  const Outcome refused = road.print(file);
  EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("dobhost: a verdict recorded on "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("is another document: it was not printed. Give it a number of its own"),
            std::string::npos) << refused.err;
  // Nothing holds the new number yet: a verdict of it records nothing and says that its print goes to the printer.
  const Outcome unknown = road.dobhost({"receipt-outcome", "--device", "1", "--number", renumbered, "--registered",
                                        "yes", "--document", own});
  EXPECT_EQ(unknown.status, kExitOperationFailed) << unknown.out << unknown.err;
  EXPECT_NE(unknown.err.find("holds no \"tak\" of it; nothing was recorded; a print of " + own +
                             " goes to the printer"), std::string::npos) << unknown.err;
  EXPECT_TRUE(storedAnswersOf(road.folder, renumbered).empty());
  const Outcome printed = road.print(own);
  EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
  EXPECT_NE(printed.out.find("Dokument zarejestrowany fiskalnie: tak\n"), std::string::npos) << printed.out;
  EXPECT_EQ(road.registered(number), 1u) << "each sale once";
  EXPECT_EQ(road.registered(renumbered), 1u) << "each sale once";
}

// The receipt "PA <n>" of one coffee, issued 2026-03-02, registered while its answer was lost; then, the numbering
// started again, the same coffee under that number in a file of another day: one that states its issue date, one that
// leaves it out. The printer refuses it (the same goods under that number with another issue date), its text saying
// what to record in either case. Dated, it is another document than that receipt: no message offers its file for that
// receipt's verdict, the verdict given with it is refused naming what the journal recorded, the command offered records
// the receipt alone, and the file, given a number of its own as the messages say, is printed once. Without its issue
// date it may be that sale (not so a file without it that states another sale date: refused as another document): the
// command offered with its file records it so on the user's word, and the file's print is answered from then on. Each
// sale is on the paper once.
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

    const Outcome refused = expectRefusedForAnotherIssueDate(road, dayTwo);
    // The same sale's branch: its command records that receipt (with this file where it leaves its date out).
    const SaidBranch same = branchSaid(refused.out, kSameSale);
    EXPECT_TRUE(same.printNotAgain) << refused.out;
    const std::vector<std::string> offered = same.command;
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
      EXPECT_NE(wrong.err.find("give it a number of its own; a print of " + dayTwo + " is refused by the printer's "
                               "driver while its receipt journal holds that receipt"),
                std::string::npos) << wrong.err;
      EXPECT_TRUE(storedAnswersOf(road.folder, number).empty());
    } else {
      // A file without its issue date that states a sale date other than the receipt's is another sale.
      const std::string soldOtherDay = (road.folder / (number + " sprzedaz 1 marca.txt")).string();
      writeText(soldOtherDay, "[document]\nnumber = " + number + "\nsold = 2026-03-01\n[positions]\n" + road.coffee);
      const Outcome wrong = road.dobhost({"receipt-outcome", "--device", "1", "--number", number, "--registered",
                                          "yes", "--document", soldOtherDay});
      EXPECT_EQ(wrong.status, kExitUsage) << wrong.out << wrong.err;
      EXPECT_NE(wrong.err.find(soldOtherDay + " is not the document \"" + number + "\" the receipt journal "),
                std::string::npos) << wrong.err;
      EXPECT_TRUE(storedAnswersOf(road.folder, number).empty());
    }
    const Outcome verdict = road.dobhost(offered);
    EXPECT_EQ(verdict.status, kExitOk) << verdict.out << verdict.err;
    EXPECT_EQ(verdict.err.find("on your word") != std::string::npos, !dated) << verdict.err;
    EXPECT_EQ(storedAnswersOf(road.folder, number), std::vector<bool>{true});

    const Outcome first = road.print(dayOne);
    EXPECT_EQ(first.status, kExitOk) << first.out << first.err;
    EXPECT_NE(first.out.find(kAnsweredFromTheLedger), std::string::npos) << first.out;
    if (!dated) {
      const Outcome second = road.print(dayTwo);
      EXPECT_EQ(second.status, kExitOk) << second.out << second.err;
      EXPECT_NE(second.out.find(kAnsweredFromTheLedger), std::string::npos) << second.out;
      EXPECT_EQ(road.registered(number), 1u) << "each sale once";
      continue;
    }
    const std::string renumbered = number + "/2";
    expectAnotherSalePrintedOnceUnderItsOwnNumber(
        road, dayTwo, number, renumbered, road.coffeeFile(number + " dzien 2 nowy numer.txt", renumbered, row.dayTwo));
  }
}

// A wrong verdict set right. "PA <n>" of one coffee, issued 2026-03-02, registered while its answer was lost; the
// numbering started again, another sale of the same coffee from a file without its issue date is refused, and the
// user runs the command offered with that file, which records it as that receipt on the user's word (a mistake: it
// is another sale). The receipt's own file printed then is answered "tak" from the verdict's record (named as the
// verdict's, with its time), never refused as another document, and the message gives the command that replaces the
// verdict; run, it does. From then on the receipt's own file is answered, a verdict with it again is refused saying
// it is answered, and the other sale's file is refused as another document, by a verdict with it too: given a number
// of its own, as the
// message says, it is printed once. Each sale is on the paper once.
inline void runAWrongVerdictReplaced(const VerdictRoad& road) {
  const std::string number = "PA 61";
  const std::string own = road.coffeeFile(number + ".txt", number, "2026-03-02");
  const std::string other = road.coffeeFile(number + " inna sprzedaz.txt", number, "");
  road.registerWithoutAnswer(own);
  ASSERT_EQ(road.registered(number), 1u);
  const Outcome refused = road.print(other);
  const std::vector<std::string> offered = offeredCommand(refused.out, "receipt-outcome");
  ASSERT_TRUE(holdsWord(offered, std::filesystem::absolute(other).string())) << refused.out;
  const Outcome wrong = road.follow(offered);
  EXPECT_EQ(wrong.status, kExitOk) << wrong.out << wrong.err;
  EXPECT_NE(wrong.err.find("on your word"), std::string::npos) << wrong.err;

  const Outcome answered = road.print(own);
  EXPECT_EQ(answered.status, kExitOk) << answered.out << answered.err;
  EXPECT_NE(answered.out.find("Dokument zarejestrowany fiskalnie: tak (wed\xC5\x82ug wyniku sprawdzenia drukarki "
                              "zapisanego "), std::string::npos) << answered.out;
  EXPECT_NE(answered.out.find(kAnsweredFromTheLedger), std::string::npos) << answered.out;
  EXPECT_NE(answered.err.find("took " + std::filesystem::absolute(other).string() + " as this receipt on your word"),
            std::string::npos) << answered.err;
  const std::vector<std::string> replacing = offeredCommand(answered.err, "receipt-outcome");
  EXPECT_TRUE(holdsWord(replacing, std::filesystem::absolute(own).string())) << answered.err;
  EXPECT_EQ(road.registered(number), 1u) << "not printed again";

  const Outcome replaced = road.follow(replacing);
  EXPECT_EQ(replaced.status, kExitOk) << replaced.out << replaced.err;
  EXPECT_NE(replaced.err.find("this replaces the verdict recorded on "), std::string::npos) << replaced.err;
  EXPECT_NE(replaced.err.find(", which took " + std::filesystem::absolute(other).string() + " on your word for the "
                              "receipt the printer's journal recorded (amount due 9.00, issued 2026-03-02): " + own +
                              " is that receipt;"), std::string::npos) << replaced.err;
  EXPECT_NE(replaced.err.find("is no longer answered: a print of it is refused as another document"),
            std::string::npos) << replaced.err;
  EXPECT_EQ(storedAnswersOf(road.folder, number), (std::vector<bool>{true, true}));

  const Outcome ownAgain = road.print(own);
  EXPECT_EQ(ownAgain.status, kExitOk) << ownAgain.out << ownAgain.err;
  EXPECT_NE(ownAgain.out.find(kAnsweredFromTheLedger), std::string::npos) << ownAgain.out;
  EXPECT_EQ(ownAgain.err.find("on your word"), std::string::npos) << ownAgain.err;
  const Outcome twice = road.dobhost({"receipt-outcome", "--device", "1", "--number", number, "--registered", "yes",
                                      "--document", own});
  EXPECT_EQ(twice.status, kExitOperationFailed) << twice.out << twice.err;
  EXPECT_NE(twice.err.find(": it answers " + own + " already; nothing was recorded; a print of " + own +
                           " is answered \"tak\" from wydruki.csv and not printed again"),
            std::string::npos) << twice.err;
  EXPECT_EQ(twice.err.find("answered by the printer's driver"), std::string::npos) << twice.err;
  // The file the replaced verdict took is not taken for that receipt again.
  const Outcome otherAgain = road.dobhost({"receipt-outcome", "--device", "1", "--number", number, "--registered",
                                           "yes", "--document", other});
  EXPECT_EQ(otherAgain.status, kExitOperationFailed) << otherAgain.out << otherAgain.err;
  EXPECT_NE(otherAgain.err.find(" is another document; nothing was recorded; a print of " + other +
                                " is refused as another document under a number already used"),
            std::string::npos) << otherAgain.err;
  EXPECT_EQ(storedAnswersOf(road.folder, number), (std::vector<bool>{true, true}));

  const std::string renumbered = number + "/2";
  expectAnotherSalePrintedOnceUnderItsOwnNumber(road, other, number, renumbered,
                                                road.coffeeFile(number + " nowy numer.txt", renumbered, ""));
}

// A shop upgraded from a version whose receipt journal recorded no contents: "PA <n>" left to the user's verdict, its
// journal's contents lines gone. Another sale under that number is refused by the driver and stored "nie" of its own
// file. A verdict given with that other file is refused, naming that "nie" and when, and records nothing, as it is
// where the ledger holds a "tak" of that file under that number (that registration is another receipt); given with the
// receipt's own file (row one), or without a file and then with the file the next print's message offers to attach (row
// two), it is recorded on the user's word. A message meets the other file's "nie" where it would offer it for that
// receipt: the file is not offered, nor taken. The receipt's own file is answered from then on, and the other sale,
// given a number of its own, is printed once. Each sale is on the paper once.
inline void runAnUpgradedShopsUnresolvedReceipt(const VerdictRoad& road) {
  struct Row {
    const char* what;
    const char* number;
    bool withItsFile;
  };
  const Row rows[] = {{"the verdict given with the receipt's own file", "PA 71", true},
                      {"the verdict given without a file, the file attached after", "PA 72", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string number = row.number;
    const std::string own = road.coffeeFile(number + ".txt", number, "2026-03-02");
    const std::string other = road.teaFile(number + " inna sprzedaz.txt", number, "2026-03-02");
    road.leaveToTheUser(own);
    ASSERT_EQ(road.registered(number), 1u);
    // The journal as the earlier version wrote it: no contents lines.
    std::string journal = readText(road.journal());
    for (size_t at; (at = journal.find("tresc ")) != std::string::npos;) journal.erase(at, journal.find('\n', at) + 1 - at);
    writeText(road.journal(), journal);

    const Outcome refused = road.print(other);
    EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("Dokument zarejestrowany fiskalnie: nie\n"), std::string::npos) << refused.out;
    EXPECT_EQ(storedAnswersOf(road.folder, number), std::vector<bool>{false});
    const std::string ledgerBefore = ledgerText(road.folder), journalBefore = readText(road.journal());
    const Outcome contradicted = road.dobhost({"receipt-outcome", "--device", "1", "--number", number,
                                               "--registered", "yes", "--document", other});
    EXPECT_EQ(contradicted.status, kExitOperationFailed) << contradicted.out << contradicted.err;
    EXPECT_NE(contradicted.err.find("wydruki.csv holds \"nie\" for the document of " + other + " under that number, "
                                    "stored on "), std::string::npos) << contradicted.err;
    EXPECT_NE(contradicted.err.find("nothing was recorded"), std::string::npos) << contradicted.err;
    EXPECT_EQ(ledgerText(road.folder), ledgerBefore) << "nothing stored";
    EXPECT_EQ(readText(road.journal()), journalBefore) << "nothing recorded";
    // The ledger holding "tak" of that file under that number (stored by another host that shares the ledger, or by a
    // hand edit): that registration is another receipt than the unresolved one, and the file is not taken for it.
    std::error_code error;
    ASSERT_TRUE(storeOutcome(documentAnswerOf(road.folder / "devices.ini", other), true, error)) << error.message();
    const Outcome registeredAlready = road.dobhost({"receipt-outcome", "--device", "1", "--number", number,
                                                    "--registered", "yes", "--document", other});
    EXPECT_EQ(registeredAlready.status, kExitOperationFailed) << registeredAlready.out << registeredAlready.err;
    EXPECT_NE(registeredAlready.err.find("wydruki.csv holds \"tak\" for the document of " + other + " under that "
                                         "number, stored on "), std::string::npos) << registeredAlready.err;
    EXPECT_NE(registeredAlready.err.find(": that registration is another receipt than the receipt the journal "),
              std::string::npos) << registeredAlready.err;
    EXPECT_EQ(storedAnswersOf(road.folder, number), (std::vector<bool>{false, true})) << "nothing stored";
    EXPECT_EQ(readText(road.journal()), journalBefore) << "nothing recorded";
    writeText(road.folder / kOutcomeLedgerFile, ledgerBefore);

    if (row.withItsFile) {
      const Outcome verdict = road.dobhost({"receipt-outcome", "--device", "1", "--number", number, "--registered",
                                            "yes", "--document", own});
      EXPECT_EQ(verdict.status, kExitOk) << verdict.out << verdict.err;
      EXPECT_NE(verdict.err.find("on your word"), std::string::npos) << verdict.err;
    } else {
      // The command the other sale's refusal offered for that receipt, the printer's copy holding it.
      const std::vector<std::string> offered = offeredWithYes(refused.out, "receipt-outcome");
      EXPECT_FALSE(holdsWord(offered, "--document")) << refused.out;
      const Outcome verdict = road.follow(offered);
      EXPECT_EQ(verdict.status, kExitOk) << verdict.out << verdict.err;
      const Outcome otherUnknown = road.print(other);
      EXPECT_EQ(otherUnknown.status, kExitOperationFailed) << otherUnknown.out << otherUnknown.err;
      EXPECT_NE(otherUnknown.err.find("holds \"nie\" for " + std::filesystem::absolute(other).string() +
                                      " under this number"), std::string::npos) << otherUnknown.err;
      EXPECT_TRUE(offeredCommand(otherUnknown.err, "receipt-outcome").empty()) << otherUnknown.err;
      const Outcome notAttached = road.dobhost({"receipt-outcome", "--device", "1", "--number", number, "--registered",
                                                "yes", "--document", other});
      EXPECT_EQ(notAttached.status, kExitOperationFailed) << notAttached.out << notAttached.err;
      EXPECT_NE(notAttached.err.find("it is not taken on your word for that registration"), std::string::npos)
          << notAttached.err;
      EXPECT_NE(notAttached.err.find("; a print of " + other + " is refused while that registration stands"),
                std::string::npos) << notAttached.err;
      const Outcome ownUnknown = road.print(own);
      EXPECT_EQ(ownUnknown.status, kExitOperationFailed) << ownUnknown.out << ownUnknown.err;
      const Outcome attached = road.follow(offeredCommand(ownUnknown.err, "receipt-outcome"));
      EXPECT_EQ(attached.status, kExitOk) << attached.out << attached.err;
      EXPECT_NE(attached.err.find("on your word"), std::string::npos) << attached.err;
    }
    EXPECT_EQ(road.registered(number), 1u) << "not printed again";
    const Outcome answered = road.print(own);
    EXPECT_EQ(answered.status, kExitOk) << answered.out << answered.err;
    EXPECT_NE(answered.out.find(kAnsweredFromTheLedger), std::string::npos) << answered.out;
    const std::string renumbered = number + "/2";
    expectAnotherSalePrintedOnceUnderItsOwnNumber(road, other, number, renumbered,
                                                  road.teaFile(number + " nowy numer.txt", renumbered, "2026-03-02"));
  }
}

// A wrong verdict set right by the opposite one. "PA <n>" of one coffee is left to the user's verdict, the printer's
// copy holding it (row two) or not (row one: the printer went off as the receipt ended, or did not take its payment).
// The print that meets it offers the command with "yes|no", and the user runs it with the wrong answer, then again
// with the right one: the later verdict replaces the earlier one, saying which it replaces and what a print of the
// file does next, and the same verdict given once more records nothing. A receipt not on the paper is then printed
// once; one on the paper is answered "tak" from wydruki.csv and never printed again. Each sale is on the paper once,
// and the last answer stored is true.
inline void runAWrongVerdictCorrected(const VerdictRoad& road) {
  struct Row {
    const char* what;
    const char* number;
    bool onPaper;  // the printer registered the receipt
  };
  const Row rows[] = {{"a wrong yes set right by no", "PA 81", false}, {"a wrong no set right by yes", "PA 82", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string number = row.number;
    const std::string own = road.coffeeFile(number + ".txt", number, "2026-03-02");
    const std::string absolute = std::filesystem::absolute(own).string();
    if (row.onPaper) road.leaveToTheUser(own); else road.leaveUnregistered(own);
    ASSERT_EQ(road.registered(number), row.onPaper ? 1u : 0u);
    const Outcome left = road.print(own);
    EXPECT_EQ(left.status, kExitOperationFailed) << left.out << left.err;
    const std::vector<std::string> offered = offeredCommand(left.out, "receipt-outcome");
    ASSERT_TRUE(holdsWord(offered, "yes|no")) << left.out;
    EXPECT_EQ(road.registered(number), row.onPaper ? 1u : 0u) << "not printed before the verdict";

    const std::string wrong = row.onPaper ? "no" : "yes", right = row.onPaper ? "yes" : "no";
    const Outcome mistaken = road.follow(offeredWith(left.out, "receipt-outcome", wrong));
    EXPECT_EQ(mistaken.status, kExitOk) << mistaken.out << mistaken.err;
    EXPECT_EQ(storedAnswersOf(road.folder, number), std::vector<bool>{!row.onPaper});

    const Outcome corrected = road.follow(offeredWith(left.out, "receipt-outcome", right));
    EXPECT_EQ(corrected.status, kExitOk) << corrected.out << corrected.err;
    EXPECT_NE(corrected.out.find(std::string("Dokument zarejestrowany fiskalnie: ") + (row.onPaper ? "tak" : "nie")),
              std::string::npos) << corrected.out;
    EXPECT_NE(corrected.err.find("this replaces the verdict recorded on "), std::string::npos) << corrected.err;
    EXPECT_NE(corrected.err.find(std::string(", which said device 1 ") + (row.onPaper ? "did not register" :
                                 "registered") + " the receipt the printer's journal recorded (amount due 9.00, "
                                 "issued 2026-03-02): that receipt is now recorded as " +
                                 (row.onPaper ? "registered" : "not registered") + "; " + absolute + " is that "
                                 "receipt; a print of " + absolute + (row.onPaper ? " is answered \"tak\" from "
                                 "wydruki.csv and not printed again" : " goes to the printer")),
              std::string::npos) << corrected.err;
    EXPECT_EQ(storedAnswersOf(road.folder, number), (std::vector<bool>{!row.onPaper, row.onPaper}));

    // The same verdict once more records nothing, saying what stands.
    const Outcome again = road.follow(offeredWith(left.out, "receipt-outcome", right));
    EXPECT_EQ(again.status, kExitOperationFailed) << again.out << again.err;
    EXPECT_NE(again.err.find(row.onPaper ? ": it answers " + absolute + " already; nothing was recorded"
                                         : " says device 1 did not register the receipt the printer's journal recorded "
                                           "(amount due 9.00, issued 2026-03-02) already; nothing was recorded; a "
                                           "print of " + absolute + " goes to the printer"),
              std::string::npos) << again.err;
    EXPECT_EQ(storedAnswersOf(road.folder, number), (std::vector<bool>{!row.onPaper, row.onPaper}));

    const Outcome printed = road.print(own);
    EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
    if (row.onPaper) {
      EXPECT_NE(printed.out.find(kAnsweredFromTheLedger), std::string::npos) << printed.out;
    } else {
      EXPECT_NE(printed.out.find("Dokument zarejestrowany fiskalnie: tak\n"), std::string::npos) << printed.out;
      const Outcome answered = road.print(own);
      EXPECT_NE(answered.out.find(kAnsweredFromTheLedger), std::string::npos) << answered.out;
      // The printer's own answer stands: no verdict replaces it.
      const Outcome untrue = road.follow(offeredWith(left.out, "receipt-outcome", "no"));
      EXPECT_EQ(untrue.status, kExitOperationFailed) << untrue.out << untrue.err;
      EXPECT_NE(untrue.err.find("device 1 registered a document numbered \"" + number + "\" on "), std::string::npos)
          << untrue.err;
      EXPECT_NE(untrue.err.find(": \"no\" cannot be recorded of a registration stored; nothing was recorded"),
                std::string::npos) << untrue.err;
    }
    EXPECT_EQ(road.registered(number), 1u) << "each sale once";
    const std::vector<bool> stored = storedAnswersOf(road.folder, number);
    ASSERT_FALSE(stored.empty());
    EXPECT_TRUE(stored.back());
  }

  // A receipt the printer registered without the host being told: the verdict that records it tells what the printer
  // said, and no "no" replaces it.
  const std::string number = "PA 83";
  const std::string own = road.coffeeFile(number + ".txt", number, "2026-03-02");
  road.registerWithoutAnswer(own);
  const Outcome recorded = road.dobhost({"receipt-outcome", "--device", "1", "--number", number, "--registered", "yes"});
  EXPECT_EQ(recorded.status, kExitOk) << recorded.out << recorded.err;
  const Outcome untrue = road.dobhost({"receipt-outcome", "--device", "1", "--number", number, "--registered", "no"});
  EXPECT_EQ(untrue.status, kExitOperationFailed) << untrue.out << untrue.err;
  EXPECT_NE(untrue.err.find(": the printer registered it without the host being told, as its receipt journal held "
                            "when that verdict was recorded, and \"no\" would be untrue; nothing was recorded; a "
                            "print of that receipt's own document is answered \"tak\" from wydruki.csv"),
            std::string::npos) << untrue.err;
  EXPECT_EQ(storedAnswersOf(road.folder, number), std::vector<bool>{true});
  const Outcome answered = road.print(own);
  EXPECT_NE(answered.out.find(kAnsweredFromTheLedger), std::string::npos) << answered.out;
  EXPECT_EQ(road.registered(number), 1u);
}

// The day before today ("2026-03-01").
inline std::string yesterdaysDate() {
  const std::time_t then = std::time(nullptr) - 24 * 60 * 60;
  std::tm local{};
  localtime_r(&then, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  return day;
}

// The same verdict on the user's word given again on a later day. "PA <n>" of one coffee, issued 2026-03-02, registered
// while its answer was lost; the same coffee from a file without its issue date is refused, and the command offered
// records that file as that receipt on the user's word. The verdict's record is then made as it would have been a day
// earlier (the file read with that day's dates): today the file is another document, and its print is refused. The
// same command run again replaces that record, saying that it takes the same file as it reads today, never that the
// file is no longer answered; the file's print is then answered "tak", as is the receipt's own, and the receipt is on
// the paper once.
inline void runTheSameVerdictOnALaterDay(const VerdictRoad& road) {
  const std::string number = "PA 91";
  const std::string dayOne = road.coffeeFile(number + " dzien 1.txt", number, "2026-03-02");
  const std::string dateless = road.coffeeFile(number + " bez daty.txt", number, "");
  const std::string absolute = std::filesystem::absolute(dateless).string();
  road.registerWithoutAnswer(dayOne);
  const Outcome refused = road.print(dateless);
  const std::vector<std::string> offered = offeredCommand(refused.out, "receipt-outcome");
  ASSERT_TRUE(holdsWord(offered, absolute)) << refused.out;
  const Outcome verdict = road.follow(offered);
  EXPECT_EQ(verdict.status, kExitOk) << verdict.out << verdict.err;

  // The verdict as given yesterday: the record names the file as it read then.
  const std::string readYesterday = road.coffeeFile(number + " wczoraj.txt", number, yesterdaysDate());
  const std::string today = documentAnswerOf(road.folder / "devices.ini", dateless).identity;
  const std::string then = documentAnswerOf(road.folder / "devices.ini", readYesterday).identity;
  std::string ledger = ledgerText(road.folder);
  const size_t at = ledger.find(";" + today + ";");
  ASSERT_NE(at, std::string::npos) << ledger;
  ledger.replace(at + 1, today.size(), then);
  writeText(road.folder / kOutcomeLedgerFile, ledger);
  const Outcome anotherDay = road.print(dateless);
  EXPECT_EQ(anotherDay.status, kExitOperationFailed) << anotherDay.out << anotherDay.err;
  EXPECT_NE(anotherDay.err.find("is another document: it was not printed"), std::string::npos) << anotherDay.err;

  const Outcome again = road.follow(offered);
  EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
  EXPECT_NE(again.err.find("this replaces the verdict recorded on "), std::string::npos) << again.err;
  EXPECT_NE(again.err.find(", which took " + absolute + " as it read then on your word for the receipt the printer's "
                           "journal recorded (amount due 9.00, issued 2026-03-02): " + absolute + " as it reads today "
                           "is that receipt (on your word: it leaves its issue date out, read today with other dates); "
                           "a print of " + absolute + " is answered \"tak\" from wydruki.csv and not printed again"),
            std::string::npos) << again.err;
  EXPECT_EQ(again.err.find("no longer answered"), std::string::npos) << again.err;
  EXPECT_EQ(storedAnswersOf(road.folder, number), (std::vector<bool>{true, true}));
  for (const std::string& file : {dateless, dayOne}) {
    const Outcome answered = road.print(file);
    EXPECT_EQ(answered.status, kExitOk) << answered.out << answered.err;
    EXPECT_NE(answered.out.find(kAnsweredFromTheLedger), std::string::npos) << answered.out;
  }
  // Given once more the same day, it records nothing.
  const Outcome twice = road.follow(offered);
  EXPECT_EQ(twice.status, kExitOperationFailed) << twice.out << twice.err;
  EXPECT_NE(twice.err.find(": it answers " + absolute + " already; nothing was recorded"), std::string::npos)
      << twice.err;
  EXPECT_EQ(road.registered(number), 1u) << "each sale once";
}

// What an upgraded shop holds of "<number>": one coffee, issued 2026-03-02, registered while its answer was lost; the
// same coffee in a file issued 2026-03-03 refused, and recorded by an earlier version as that receipt: wydruki.csv
// holds "tak" of that file (stored on 2026-03-03 10:00:00) under `header`, the record ending with `end`, while the
// printer's receipt journal still holds the receipt it registered, confirmed.
struct EarlierVersionsVerdict {
  std::string own, other;  // the receipt's own file, and the one that version took for it
  OutcomeLedger taken;     // what that version's record names of the other file
};
inline EarlierVersionsVerdict earlierVersionsVerdict(const VerdictRoad& road, const std::string& number,
                                                     const std::string& header, const std::string& end) {
  EarlierVersionsVerdict shop{road.coffeeFile(number + ".txt", number, "2026-03-02"),
                              road.coffeeFile(number + " dzien 2.txt", number, "2026-03-03"), {}};
  road.registerWithoutAnswer(shop.own);
  const Outcome refused = road.print(shop.other);
  EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out << refused.err;
  EXPECT_EQ(road.follow(offeredCommand(refused.out, "receipt-outcome")).status, kExitOk);
  shop.taken = documentAnswerOf(road.folder / "devices.ini", shop.other);
  writeText(road.folder / kOutcomeLedgerFile, header + "\n2026-03-03 10:00:00;1;" + number + ";" +
                                                  shop.taken.document.string() + ";tak;9.00;" + shop.taken.identity +
                                                  end + "\n");
  return shop;
}

// The print of that receipt's own file is answered "tak" from that version's verdict, its note naming the other file
// as another document and offering the command that records the own file for that receipt; run, that command
// replaces that version's record.
inline void expectTheOwnFileAnsweredAndRecorded(const VerdictRoad& road, const EarlierVersionsVerdict& shop) {
  const Outcome ownAnswered = road.print(shop.own);
  EXPECT_EQ(ownAnswered.status, kExitOk) << ownAnswered.out << ownAnswered.err;
  EXPECT_NE(ownAnswered.out.find(kAnsweredFromTheLedger), std::string::npos) << ownAnswered.out;
  EXPECT_NE(ownAnswered.err.find("a print of " + shop.taken.document.string() + " is refused as another document "
                                 "under this number. Record this document's file for that receipt: "),
            std::string::npos) << ownAnswered.err;
  const std::vector<std::string> settling = offeredCommand(ownAnswered.err, "receipt-outcome");
  EXPECT_TRUE(holdsWord(settling, std::filesystem::absolute(shop.own).string())) << ownAnswered.err;
  const Outcome settled = road.follow(settling);
  EXPECT_EQ(settled.status, kExitOk) << settled.out << settled.err;
  EXPECT_NE(settled.err.find("this replaces the verdict recorded on 2026-03-03 10:00:00, which took " +
                             shop.taken.document.string() + " on your word"), std::string::npos) << settled.err;
}

// The header of wydruki.csv of the layout before the column Werdykt.
constexpr const char* kSevenColumnsHeader = "Czas;Urzadzenie;Numer;Dokument;Zarejestrowany;Razem;Skrot";

// A shop upgraded from a version that took a verdict's file of the receipt's goods with another issue date on the
// user's word and kept the ledger without the column Werdykt. "PA <n>" of one coffee, issued 2026-03-02, registered
// while its answer was lost; the same coffee in a file issued 2026-03-03 is refused; the earlier version recorded
// that file as the receipt: wydruki.csv holds "tak" of that file in seven columns, while the printer's receipt journal
// still holds the receipt it registered, confirmed. The file of 2026-03-03 is refused as another document, never
// answered "tak"; the receipt's own file is answered "tak" from that verdict, and the message gives the command that
// records the own file for that receipt; run, it settles it. Then the own file is answered, the other file stays
// another document (also once the journal no longer holds the receipt), and given a number of its own it is printed
// once.
inline void runAnUpgradedShopsVerdictOnAnotherIssueDate(const VerdictRoad& road) {
  const std::string number = "PA 95";
  const EarlierVersionsVerdict shop = earlierVersionsVerdict(road, number, kSevenColumnsHeader, "");
  const std::string &own = shop.own, &other = shop.other;
  const OutcomeLedger& taken = shop.taken;

  const Outcome otherRefused = road.print(other);
  EXPECT_EQ(otherRefused.status, kExitOperationFailed) << otherRefused.out << otherRefused.err;
  EXPECT_NE(otherRefused.err.find("dobhost: a verdict recorded on 2026-03-03 10:00:00 says device 1 registered a "
                                  "document numbered \"" + number + "\" (amount due 9.00, file " +
                                  taken.document.string() + ", taken on the user's word for the receipt the printer's "
                                  "journal recorded: amount due 9.00, issued 2026-03-02, as wydruki.csv holds it), and "),
            std::string::npos) << otherRefused.err;
  EXPECT_NE(otherRefused.err.find("is another document: it was not printed"), std::string::npos) << otherRefused.err;
  EXPECT_EQ(otherRefused.out.find("Dokument zarejestrowany fiskalnie"), std::string::npos) << otherRefused.out;
  // The print wrote the file anew first, marking that record as one whose layout does not tell who made it, then kept
  // in it the receipt the journal tells it by: what the journal recorded of it, after that word.
  EXPECT_NE(ledgerText(road.folder).find(";tak;9.00;" + taken.identity + ";nieznany "), std::string::npos)
      << ledgerText(road.folder);
  EXPECT_NE(ledgerText(road.folder).find(" 2026-03-02 2026-03-02 2026-03-02 9.00\n"), std::string::npos)
      << ledgerText(road.folder);

  // That version's record does not tell whether the printer itself said it registered the receipt: no "no" is taken.
  const Outcome untrue = road.dobhost({"receipt-outcome", "--device", "1", "--number", number, "--registered", "no"});
  EXPECT_EQ(untrue.status, kExitOperationFailed) << untrue.out << untrue.err;
  EXPECT_NE(untrue.err.find("an earlier version recorded it, without telling whether the printer itself said it "
                            "registered that receipt, so \"no\" is not taken for it; nothing was recorded"),
            std::string::npos) << untrue.err;
  expectTheOwnFileAnsweredAndRecorded(road, shop);
  EXPECT_EQ(road.registered(number), 1u) << "not printed again";

  const Outcome ownAgain = road.print(own);
  EXPECT_EQ(ownAgain.status, kExitOk) << ownAgain.out << ownAgain.err;
  EXPECT_NE(ownAgain.out.find(kAnsweredFromTheLedger), std::string::npos) << ownAgain.out;
  EXPECT_EQ(ownAgain.err.find("on your word"), std::string::npos) << ownAgain.err;
  const Outcome otherVerdict = road.dobhost({"receipt-outcome", "--device", "1", "--number", number, "--registered",
                                             "yes", "--document", other});
  EXPECT_NE(otherVerdict.status, kExitOk) << otherVerdict.out << otherVerdict.err;
  EXPECT_NE(otherVerdict.err.find("nothing was recorded"), std::string::npos) << otherVerdict.err;

  const std::string renumbered = number + "/2";
  expectAnotherSalePrintedOnceUnderItsOwnNumber(road, other, number, renumbered,
                                                road.coffeeFile(number + " nowy numer.txt", renumbered, "2026-03-03"));
  // The receipt journal has let go of the receipt since: the ledger alone answers as before.
  for (const auto& [file, answered] : {std::pair{own, true}, std::pair{other, false}}) {
    const Outcome print = road.print(file);
    EXPECT_EQ(print.status, answered ? kExitOk : kExitOperationFailed) << print.out << print.err;
    EXPECT_EQ(print.out.find(kAnsweredFromTheLedger) != std::string::npos, answered) << print.out;
  }
  EXPECT_EQ(road.registered(number), 1u) << "each sale once";
}

// The same upgraded shop (runAnUpgradedShopsVerdictOnAnotherIssueDate), its wydruki.csv of either earlier layout that
// holds that version's verdict: seven columns, or today's header with the empty Werdykt an earlier header repair left.
// The shop simply goes on: another receipt is printed, after which the printer's receipt journal no longer holds the
// receipt the verdict was for. That print keeps first what the journal tells of the record (a note names its line),
// so the retry after it still finds the file of 2026-03-03 another document, never "tak", and the receipt's own file
// answered "tak"; the command offered records the own file for that receipt, and each sale is on the paper once.
inline void runAnUpgradedShopsVerdictAfterAnotherReceipt(const VerdictRoad& road) {
  struct Row {
    const char* what;
    const char* number;
    std::string header, end;  // the file's header, and what each record ends with
  };
  const Row rows[] = {
      {"seven columns", "PA 96", kSevenColumnsHeader, ""},
      {"the empty Werdykt an earlier header repair left", "PA 97", std::string(kSevenColumnsHeader) + ";Werdykt", ";"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string number = row.number;
    const EarlierVersionsVerdict shop = earlierVersionsVerdict(road, number, row.header, row.end);
    const std::string &own = shop.own, &other = shop.other;
    const OutcomeLedger& taken = shop.taken;

    // Another sale printed: the journal lets the receipt go.
    const std::string next = road.teaFile(number + " nastepny.txt", number + "/N", "2026-03-03");
    const Outcome printed = road.print(next);
    EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
    EXPECT_NE(printed.err.find(", line 2: the \"tak\" of document \"" + number + "\" on device 1 that an earlier "
                               "version stored on 2026-03-03 10:00:00 (file " + taken.document.string() + ") is the "
                               "verdict that took that file on the user's word for the receipt the printer's journal "
                               "recorded (amount due 9.00, issued 2026-03-02)"),
              std::string::npos) << printed.err;
    EXPECT_EQ(road.registered(number + "/N"), 1u);

    const Outcome otherRefused = road.print(other);
    EXPECT_EQ(otherRefused.status, kExitOperationFailed) << otherRefused.out << otherRefused.err;
    EXPECT_NE(otherRefused.err.find("is another document: it was not printed"), std::string::npos) << otherRefused.err;
    EXPECT_EQ(otherRefused.out.find("Dokument zarejestrowany fiskalnie"), std::string::npos) << otherRefused.out;
    expectTheOwnFileAnsweredAndRecorded(road, shop);
    for (const auto& [file, answered] : {std::pair{own, true}, std::pair{other, false}}) {
      const Outcome print = road.print(file);
      EXPECT_EQ(print.status, answered ? kExitOk : kExitOperationFailed) << print.out << print.err;
      EXPECT_EQ(print.out.find(kAnsweredFromTheLedger) != std::string::npos, answered) << print.out;
    }
    EXPECT_EQ(road.registered(number), 1u) << "each sale once";
  }
}

// The printer registered "PA <n>" of one coffee, issued 2026-03-02, while its answer was lost; the next day a file of
// the same coffee under that number, stating 2026-03-03, is refused (the same goods under that number with another
// issue date). The printer cannot tell a back office's retry of that sale, re-stamped with the new day, from another sale
// of the same basket: the driver's text and dobhost's line say, for each, to record that receipt first, then not to
// print the document again (the same sale) or to give it a number of its own (another sale). Each row follows its
// branch as it stands: the retry is not printed, another sale is printed once under its own number, and that
// receipt's "tak" is stored either way.
inline void runARestampedRetryOrAnotherSaleOfTheSameGoods(const VerdictRoad& road) {
  struct Row {
    const char* what;
    const char* number;
    const char* branch;
  };
  const Row rows[] = {{"the same sale re-sent re-stamped with the next day", "PA 81", kSameSale},
                      {"another sale of the same goods", "PA 82", kAnotherSale}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string number = row.number;
    const std::string dayOne = road.coffeeFile(number + " dzien 1.txt", number, "2026-03-02");
    const std::string dayTwo = road.coffeeFile(number + " dzien 2.txt", number, "2026-03-03");
    road.registerWithoutAnswer(dayOne);
    ASSERT_EQ(road.registered(number), 1u);

    const Outcome refused = expectRefusedForAnotherIssueDate(road, dayTwo);
    const SaidBranch branch = branchSaid(refused.out, row.branch);
    EXPECT_FALSE(holdsWord(branch.command, "--document")) << "the file states its own issue date: " << refused.out;
    const Outcome recorded = road.follow(branch.command);
    EXPECT_EQ(recorded.status, kExitOk) << recorded.out << recorded.err;
    EXPECT_EQ(storedAnswersOf(road.folder, number), std::vector<bool>{true}) << "that receipt recorded";
    if (row.branch == kSameSale) {
      EXPECT_TRUE(branch.printNotAgain && !branch.ownNumber) << refused.out;
    } else {
      EXPECT_TRUE(branch.ownNumber && !branch.printNotAgain) << refused.out;
      const std::string renumbered = number + "/2";
      expectPrintedOnce(road, road.coffeeFile(number + " dzien 2 nowy numer.txt", renumbered, "2026-03-03"), renumbered);
    }
    EXPECT_EQ(road.registered(number), 1u) << "each sale once";
    const Outcome first = road.print(dayOne);
    EXPECT_EQ(first.status, kExitOk) << first.out << first.err;
    EXPECT_NE(first.out.find(kAnsweredFromTheLedger), std::string::npos) << first.out;
  }
}

// A file without its issue date, "PA 91" of one coffee, the same on three days of a shop whose back office numbers each
// day's sales from 1 again, the printer registering day one's receipt while its answer is lost. Day two's print of it
// is refused (the same goods under that number with another issue date); it is another sale, and its branch of
// dobhost's line is followed: that receipt recorded, the document given a number of its own and printed. Day three's is
// refused by the host, wydruki.csv holding day one's registration under the number, and given one too. Each sale is on
// the paper once and every registered receipt has its "tak" in wydruki.csv.
inline void runADatelessFileOverThreeDays(const VerdictRoad& road) {
  const std::string number = "PA 91";
  const std::string file = road.coffeeFile(number + ".txt", number, "");
  {
    const ShopDay yesterday(road, -1);
    road.registerWithoutAnswer(file);
  }
  ASSERT_EQ(road.registered(number), 1u);

  const Outcome refused = expectRefusedForAnotherIssueDate(road, file);
  const SaidBranch another = branchSaid(refused.out, kAnotherSale);
  ASSERT_FALSE(another.command.empty()) << "the other sale's branch records that receipt: " << refused.out;
  EXPECT_FALSE(holdsWord(another.command, "--document")) << refused.out;
  EXPECT_TRUE(another.ownNumber) << refused.out;
  const Outcome recorded = road.follow(another.command);
  EXPECT_EQ(recorded.status, kExitOk) << recorded.out << recorded.err;
  EXPECT_EQ(recorded.err.find("on your word"), std::string::npos) << recorded.err;
  expectPrintedOnce(road, road.coffeeFile(number + " dzien 2.txt", number + "/2", ""), number + "/2");

  const ShopDay tomorrow(road, 1);
  const Outcome third = road.print(file);
  EXPECT_EQ(third.status, kExitOperationFailed) << third.out << third.err;
  EXPECT_NE(third.err.find("is another document: it was not printed. Give it a number of its own"), std::string::npos)
      << third.err;
  expectPrintedOnce(road, road.coffeeFile(number + " dzien 3.txt", number + "/3", ""), number + "/3");
  for (const std::string& sale : {number, number + "/2"}) {
    EXPECT_EQ(road.registered(sale), 1u) << sale << ": each sale once";
    EXPECT_EQ(storedAnswersOf(road.folder, sale), std::vector<bool>{true}) << sale << ": recorded";
  }
}

}  // namespace dob::host::testing
