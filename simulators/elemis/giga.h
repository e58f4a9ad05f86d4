// A simulated Elemis Giga fiscal printer: its cashier, clock, open document, packaging and goods memories,
// sales since the last daily report, and the paper it printed.
//
// Every command frame gets one reply frame with the command's sequence number (but one a test silenced). Choices
// where the driver only parses a reply or leaves the printer's behaviour open:
//  - Replies: a plain 'O' '0' for a command done; 'O' '0' and the status byte 0xAA for command 89 (packaging
//    memory cleared); 'O' '0' and "DDMMYYYYhhmmss" for command 41 (the clock); 'E' '0' and the two-digit code
//    for a refused command (nothing done); 'P' '0' and a digit for a command not taken because of the
//    printer's state: 0 busy, 2 no receipt paper (scripted only).
//  - A frame with a wrong check is refused with code 4, a command number the printer does not know with 1, data
//    of the wrong length with 2, a number field that is not digits with 3.
//  - The cashier logs in with command 99 (identifier, password). While a document is open (left by an earlier
//    run), the login is refused with 65 and the cashier logged in before stays; a wrong identifier gives 60, a
//    wrong password 61. Receipt and packaging lines need a logged-in cashier (6).
//  - A receipt opens with its first goods line and ends with its payment; cash must cover the total (13, change
//    is given), a card pays the total exactly (12). Line values are quantity x price, rounded half away from
//    zero to hundredths. VAT ids 1 to 7 are programmed (20 otherwise). Goods names must hold only the letters,
//    digits and ".,+-%()'\" =#" (85) and not be blank (83); a name keeps the VAT id it was first sold with (84).
//  - Packaging memory: the price last printed for a key, the goods name for packaging attached to a goods line
//    and the packaging name for a line of its own; another price for a known key is a price conflict (78); at
//    most 100 keys (77). Command 89 empties it.
//  - Issued (84, ended by 85) and returned (96, ended by 97) packaging are documents of their own, printed
//    outside a receipt (5 otherwise).
//  - Abort: 39 cancels the open document and waits for 37 (5 without an open document); 91 drops an open
//    document with no line printed; 81 must carry '1' and 31 '0' characters (81 otherwise).
//  - Reports, footer, clock setting and the drawer need no open document (5). The footer follows a report (5
//    otherwise). A periodic report outside the fiscal mode is refused with 35, a range that ends before it
//    begins with 34. The time can be set only before the first receipt after a daily report (5) and by at most
//    an hour (73); the date not before the date of the last daily report (74).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simulators/common/device.h"
#include "simulators/elemis/frames.h"

namespace dob::sim::elemis {

// Codes of the printer's 'E' replies that the simulated printer gives.
inline constexpr int kUnknownCommand = 1;
inline constexpr int kWrongLength = 2;
inline constexpr int kWrongFormat = 3;
inline constexpr int kWrongCheck = 4;
inline constexpr int kWrongOrder = 5;
inline constexpr int kNotLoggedIn = 6;
inline constexpr int kWrongQuantity = 7;
inline constexpr int kWrongPrice = 8;
inline constexpr int kWrongAmount = 12;
inline constexpr int kAmountTooSmall = 13;
inline constexpr int kWrongDate = 15;
inline constexpr int kWrongTime = 16;
inline constexpr int kVatNotProgrammed = 20;
inline constexpr int kWrongRange = 34;
inline constexpr int kNoSuchReports = 35;
inline constexpr int kTooManyPlu = 50;
inline constexpr int kWrongCashier = 60;
inline constexpr int kWrongPassword = 61;
inline constexpr int kLoginRefused = 65;
inline constexpr int kDailyReportNeeded = 72;
inline constexpr int kTimeChangeTooBig = 73;
inline constexpr int kDateTooEarly = 74;
inline constexpr int kWrongPackagingQuantity = 76;
inline constexpr int kPackagingMemoryFull = 77;
inline constexpr int kPriceConflict = 78;
inline constexpr int kWrongPackagingPrice = 79;
inline constexpr int kWrongPackagingName = 80;
inline constexpr int kWrongAbortData = 81;
inline constexpr int kWrongName = 83;
inline constexpr int kVatChange = 84;
inline constexpr int kNameCharacters = 85;
inline constexpr int kPluMemoryFull = 89;

inline constexpr std::size_t kPackagingCapacity = 100;

// A command as the printer took it: its number, its data, and how it was not done: empty when it was, "E" and
// the code of a refusal ("E78"), "P" and the digit of a printer state ("P0").
struct Command {
  int number = 0;
  std::string data;
  std::string refusal;
  bool operator==(const Command&) const = default;
};

struct GoodsLine {
  std::int64_t quantity = 0;  // thousandths
  std::int64_t price = 0;     // hundredths
  int vat = 0;
  std::optional<std::int64_t> packagingPrice;  // hundredths, for packaging attached to the line
  std::string name;           // trailing blanks removed
  bool operator==(const GoodsLine&) const = default;
};

struct PackagingLine {
  std::int64_t quantity = 0;  // thousandths
  std::int64_t price = 0;     // hundredths
  std::string name;
  bool operator==(const PackagingLine&) const = default;
};

struct Document {
  enum class Kind { receipt, issuedPackaging, returnedPackaging, dailyReport, periodicReport };
  Kind kind = Kind::receipt;
  bool cancelled = false;
  std::vector<GoodsLine> goods;
  std::vector<PackagingLine> packaging;
  std::string systemNumber;
  bool card = false;
  std::int64_t total = 0;  // hundredths
  std::int64_t paid = 0;
  std::string footer;
  std::string period;      // periodic report: "DDMMYY-DDMMYY" and " pelny" or " skrocony"
};

class Giga final : public DeviceModel {
 public:
  Giga();

  // What the printer did; safe from any thread.
  std::vector<Command> commands() const;
  std::vector<Document> documents() const;
  // The paper: every document printed, as text lines (code page 1250).
  std::vector<std::string> printout() const;
  std::map<std::string, std::int64_t> packagingMemory() const;
  bool documentOpen() const;
  bool loggedIn() const;
  int drawerOpenings() const;
  std::chrono::seconds clockOffset() const;

  // Settings.
  void setCashier(char identifier, std::string password);
  // The printer's clock runs this far ahead of the computer's local time.
  void setClockOffset(std::chrono::seconds offset);
  // Where the computer's time comes from (std::time by default).
  void setTimeSource(std::function<std::time_t()> source);
  void setFiscal(bool fiscal);
  void rememberPackaging(std::string key, std::int64_t price);
  // A receipt with one line left open by an earlier run, with its cashier logged in.
  void leaveReceiptOpen();
  // Receipts are refused with 72 until the next daily report.
  void requireDailyReport();
  // Called with the lines of every document when it is printed (on the simulator's thread).
  void setPrintSink(std::function<void(const std::vector<std::string>&)> sink);

  // Scripted faults. The next `times` commands with that number (0: any command) are refused with the code.
  void refuseNext(int command, int code, std::size_t times = 1);
  // The next command with that number is not answered, as when the printer stops answering or the line is cut
  // at that moment: the printer does it (`done`) or not, and sends no reply. Shown as the refusal "-".
  void silenceNext(int command, bool done);
  // The printer goes off as the next command with that number reaches it and comes back at once: the command is not
  // answered nor done, and the document it held open is lost, nothing of it registered.
  void loseNext(int command);
  // The next `times` commands are not taken: 'P' replies with the digit.
  void stateNext(int digit, std::size_t times = 1);

  void onByte(std::uint8_t byte, DeviceLink& link) override;

 private:
  enum class Open { none, receipt, issuedPackaging, returnedPackaging, cancelled };
  struct Outcome {
    char letter = 'O';
    std::string rest;  // after the letter and '0'
    int code = 0;
  };
  struct Refusal {
    int command;
    int code;
    std::size_t times;
  };

  Outcome execute(int command, const std::string& data);
  Outcome login(const std::string& data);
  Outcome goodsLine(const std::string& data);
  Outcome payment(const std::string& data);
  Outcome systemNumber(const std::string& data);
  Outcome packagingLine(int command, const std::string& data);
  Outcome packagingEnd(int command, const std::string& data);
  Outcome clearPackaging(const std::string& data);
  Outcome abort(int command, const std::string& data);
  Outcome dailyReport(const std::string& data);
  Outcome periodicReport(const std::string& data);
  Outcome footer(const std::string& data);
  Outcome readClock(const std::string& data);
  Outcome setTime(const std::string& data);
  Outcome setDate(const std::string& data);

  // Packaging memory: 0, or the code refusing the price for the key.
  int checkPackaging(const std::string& key, std::int64_t price) const;
  void print(Document document);
  // Prints the open document and starts an empty one.
  void printCurrent();
  std::time_t printerTime() const;
  static Outcome refused(int code) { return Outcome{'E', "", code}; }

  mutable std::mutex mutex_;  // guards everything below
  FrameCollector collector_;
  std::vector<Command> commands_;
  std::vector<Document> documents_;
  std::vector<std::string> printout_;
  std::function<void(const std::vector<std::string>&)> printSink_;

  char cashierId_ = '1';
  std::string password_ = "000";
  bool loggedIn_ = false;
  bool fiscal_ = true;
  std::chrono::seconds clockOffset_{0};
  std::function<std::time_t()> timeSource_;
  std::time_t lastDailyReport_ = 0;
  bool dailyReportNeeded_ = false;
  int receiptsSinceReport_ = 0;
  std::map<int, std::int64_t> salesSinceReport_;  // hundredths per VAT id
  int drawerOpenings_ = 0;

  Open open_ = Open::none;
  Document current_;
  std::map<std::string, std::int64_t> packagingMemory_;
  std::map<std::string, int> pluMemory_;  // goods name -> VAT id
  std::vector<Refusal> refusals_;
  std::vector<std::pair<int, bool>> silences_;  // command, done
  std::vector<int> losses_;                      // commands at which the printer goes off
  int stateDigit_ = 0;
  std::size_t stateTimes_ = 0;
};

// The printer's character check for goods names.
bool isGoodsNameCharacter(char c);

// The local time of the fields, when they name a real date and time.
std::optional<std::time_t> localTimeOf(int year, int month, int day, int hour, int minute, int second);

}  // namespace dob::sim::elemis
