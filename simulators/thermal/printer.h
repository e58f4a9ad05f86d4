// A simulated POSNET THERMAL 2001 / INNOVA PROFIT / INNOVA MARKET / POSNET temo fiscal printer: its receipts,
// reports, goods lock, clock, drawer and paper, and its side of the serial protocol (frames.h).
//
// Choices this printer makes where the driver's side leaves the device open:
//  - Replies: ESC 'P', '1', the mnemonic, the fields, ESC '\', with no check code. "#v": the type text, '/',
//    the firmware version ("1#vPOSNET Thermal/1.10"). "0#c": "1#c" and yy;mm;dd;hh;mi;ss; (the printer's local
//    time). "0#s": "1#s" and the last error number followed by ';'.
//  - Check codes: every frame carries one except the clock read "0#c" and the drawer ("1$d", "3$d", optionally
//    with a text). A missing or wrong check code is error 2.
//  - ENQ is answered with the status byte 0x60 | 0x04 (the last command was carried out) | 0x02 (a receipt is
//    open). Queries ("#v", "0#c", "0#s") leave the status as it was. DLE is answered at once with 0x70 | 0x04 (on
//    line) | 0x02 (paper out) | 0x01 (mechanism error): 0x74, 0x72, 0x71.
//  - While the paper is out, the mechanism has failed or the operator has not yet confirmed a daily report, the
//    printer keeps every frame and every ENQ it receives. Once it can go on (paper loaded, mechanism repaired,
//    report confirmed), the next byte that reaches it first makes it carry out the kept frames in order and
//    answer each kept ENQ once, in order.
//  - CAN forgets a frame begun; nothing is answered.
//  - Legality: "$h" opens a receipt (error 95 when one is open); lines and package lines need an open receipt
//    (21); "$x", "$y" and "1;0$e" close it (29 without one), and the receipt's total must equal the sum of its
//    lines (27; "1;0$e" needs a total of 0). The packages the end names must be the package lines the receipt
//    holds: the issued and returned amounts of "$x", the entries of "$y" (a unit price and a quantity each), and
//    the second amount of "$y" must be |total + issued - returned| (26); "0$e" cancels it (21 without one); daily and periodic reports, the
//    clock setting and the goods check are refused during a receipt (95). A wrong count of parameters is error 3,
//    a field that cannot be read error 4, an unknown mnemonic error 4.
//  - Lines: a name of 1 to 40 characters (16), a quantity above 0 (17), a rate the printer has (18), a price of 0
//    or more (19), a value that is quantity x price within 0.01 (20), a discount not above the value (34).
//  - Goods lock: a name sold or checked at one rate is locked to it; the same name at another rate is refused
//    (18) in receipts and in the goods check.
//  - The clock setting is refused beyond 60 minutes of change (10). "1#e", "#a" and "3$d" are taken and logged.
//  - The printout numbers package entries from 1 in each of the two lists of "$y".
//  - Power: switched off, the printer takes no byte and answers nothing; a receipt open in it is lost (its end
//    `powerLost`, never registered), and so are the frame it was taking, the frames and ENQs it kept and a report
//    waiting for the operator; the paper and the mechanism stay as they were. Switched on again it is a printer that
//    has just started: no receipt open, the last command counted as carried out (status byte 0x64), no error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simulators/common/device.h"
#include "simulators/thermal/frames.h"

namespace dob::sim::thermal {

struct ReceiptLine {
  std::string name;      // code page 1250
  std::int64_t quantity = 0;  // thousandths
  std::string unit;
  char rate = 'A';
  std::int64_t price = 0;     // hundredths
  std::int64_t value = 0;     // hundredths, before the discount
  std::int64_t discount = 0;  // hundredths
  bool operator==(const ReceiptLine&) const = default;
};

struct PackageLine {
  bool returned = false;
  int number = 0;
  std::int64_t amount = 0;    // hundredths
  std::int64_t quantity = 0;  // thousandths
  bool operator==(const PackageLine&) const = default;
};

struct Receipt {
  enum class End { open, payments, thermal, zero, cancelled, cancelledByPrinter, powerLost };
  End end = End::open;
  std::string transactionNumber;  // from "$h" or "$y"
  std::vector<ReceiptLine> lines;
  std::vector<PackageLine> packages;
  std::int64_t total = 0;  // hundredths, as the end gave it
  std::int64_t cash = 0;
  std::int64_t card = 0;
  std::int64_t change = 0;
  std::int64_t issuedPackages = 0;
  std::int64_t returnedPackages = 0;
  std::string terminal;  // the terminal and cashier text of the end
  std::string cashier;
  std::vector<std::string> footer;
};

struct Report {
  enum class Kind { daily, periodicFull, periodicShort };
  Kind kind = Kind::daily;
  std::string from;  // yy-mm-dd of a periodic report
  std::string to;
};

class ThermalPrinter final : public DeviceModel {
 public:
  ThermalPrinter();

  // ---- The printer's setup ----
  void setTypeText(std::string text);  // "POSNET Thermal" unless set
  void setFirmwareVersion(std::string version);  // "1.10" unless set
  void setClockOffset(std::chrono::seconds offset);  // the printer's clock against the computer's
  void setRates(std::string rates);  // "ABCDEFG" unless set
  void requireReportConfirmation(bool required);

  // ---- What it printed and holds; safe from any thread ----
  std::vector<Receipt> receipts() const;  // closed, cancelled, lost and the open one
  // The receipts it registered: closed by an end ("$x", "$y", the zero end), as its fiscal memory counts them.
  std::size_t registeredCount() const;
  std::vector<Report> reports() const;
  std::size_t drawerOpenings() const;
  std::vector<std::string> goodsChecked() const;  // names of every goods check item taken
  std::map<std::string, char> goodsLock() const;
  std::vector<std::string> printout() const;  // the paper, line by line (code page 1250)
  std::size_t framesReceived() const;
  // Every frame body received, in order (for the tests of the driver's bytes).
  std::vector<std::string> frames() const;
  bool receiptOpen() const;
  int lastError() const;
  bool copyOnOriginal() const;

  // ---- Faults and the operator ----
  void failNext(std::string mnemonic, int error);  // the next frame with the mnemonic is refused with `error`
  void failFrame(std::size_t number, int error);    // the frame with this number (1 for the first) is refused
  void runOutOfPaperAtNext(std::string mnemonic);  // the paper runs out while that frame is printed
  void setPaperOut(bool out);
  void setMechanismError(bool failed);
  // The operator puts paper in once the printer has answered this many mechanism requests (DLE) while out of paper
  // (0: only loadPaper() does), switching it off and on meanwhile when `switchOffAndOn` (what it kept is lost).
  void changePaperWhenAsked(std::size_t mechanismRequests, bool switchOffAndOn = false);
  void confirm();  // the operator confirms the report waiting
  // The operator confirms a report once the printer has kept this many ENQs for it (0: only confirm() does).
  void confirmAfterEnquiries(std::size_t count);
  void cancelReceiptAtNext(std::string mnemonic);  // the printer cancels its receipt at that frame
  void answerNextEnquiryWith(std::string bytes);  // in place of the status byte (before the silenced ones below)
  void silenceNextEnquiries(std::size_t count);    // the next enquiries after an answer given above
  void loadPaper() { setPaperOut(false); }

  // ---- Power ----
  void switchOff();
  void switchOn();
  bool poweredOn() const;
  // The printer is switched off as the `occurrence`th frame with the mnemonic (counted from now) reaches it: the
  // frame is lost with the receipt. `then` runs at that moment on the simulator's thread (it must not call the
  // printer back). The printer stays off until switchOn(), or, with `backOnAfterBytes` above 0, until it has been
  // sent that many bytes more (the last of them lost too): a restart while the driver asks.
  void switchOffAtFrame(std::string mnemonic, int occurrence = 1, std::function<void()> then = {},
                        std::size_t backOnAfterBytes = 0);
  // Bytes the printer was sent while it was off (it took none of them).
  std::size_t bytesWhileOff() const;

  // Called with the lines of every document as it is printed (on the simulator's thread; it must not call the
  // printer back).
  void setPrintSink(std::function<void(const std::vector<std::string>&)> sink);

  void onByte(std::uint8_t byte, DeviceLink& link) override;

 private:
  struct Kept {
    std::string body;
    bool confirmed = false;  // a daily report the operator has confirmed
    int error = 0;           // the refusal scripted for it
  };

  bool busy() const { return paperOut_ || mechanismError_ || awaitingConfirmation_; }
  void resume(DeviceLink& link);
  void answerMechanismRequest(DeviceLink& link);
  void answerEnquiry(DeviceLink& link);
  // A byte from the driver, under the lock; the hook of a power cut at the frame it ends, when it ends one.
  std::function<void()> take(std::uint8_t byte, DeviceLink& link);
  // Switched off by switchOffAtFrame as this frame reaches it: the frame lost.
  bool switchedOffAt(const std::string& body);
  void powerDown();
  void powerUp();
  std::uint8_t statusByte() const;
  std::uint8_t mechanismByte() const;
  void onFrame(const std::string& body, DeviceLink& link);
  void execute(const std::string& body, DeviceLink& link, bool confirmed, int scriptedError);
  // 0, or the printer's error number.
  int run(const Command& command, DeviceLink& link);
  int receiptStart(const Command& command);
  int receiptLine(const Command& command);
  int packageLine(const Command& command);
  int drawer(const Command& command);
  int endWithPayments(const Command& command);
  int endThermal(const Command& command);
  int cancelOrZeroEnd(const Command& command);
  int dailyReport();
  int periodicReport(const Command& command);
  int setClock(const Command& command);
  int goodsCheck(const Command& command);
  int lock(const std::string& name, char rate);
  int closeReceipt(Receipt::End end, std::int64_t total);
  // The value of the open receipt's package lines, issued or returned: an INNOVA's line carries its value, the
  // others' a unit price and a quantity.
  std::int64_t packageLinesValue(bool returned) const;
  void print(std::vector<std::string> lines);
  void printReceipt(const Receipt& receipt);
  std::chrono::system_clock::time_point printerNow() const;
  std::string clockText() const;

  mutable std::mutex mutex_;  // guards everything below
  FrameCollector collector_;
  std::string typeText_ = "POSNET Thermal";
  std::string version_ = "1.10";
  std::chrono::seconds clockOffset_{0};
  std::string rates_ = "ABCDEFG";
  bool confirmReports_ = false;
  std::size_t confirmAfter_ = 0;
  std::size_t paperChangeAfter_ = 0;
  bool restartAtPaperChange_ = false;
  std::size_t paperOutAnswers_ = 0;  // mechanism requests answered with no paper since it ran out

  bool lastDone_ = true;
  int lastError_ = 0;
  bool errorMode_ = false;
  bool copyOnOriginal_ = false;
  bool paperOut_ = false;
  bool mechanismError_ = false;
  bool awaitingConfirmation_ = false;
  std::deque<Kept> kept_;
  std::size_t heldEnquiries_ = 0;
  bool goodsCheckOpen_ = false;

  std::vector<Receipt> receipts_;
  bool receiptOpen_ = false;
  std::vector<Report> reports_;
  std::size_t drawerOpenings_ = 0;
  std::vector<std::string> goodsChecked_;
  std::map<std::string, char> goodsLock_;
  std::vector<std::string> printout_;
  std::vector<std::string> frames_;
  std::function<void(const std::vector<std::string>&)> printSink_;

  std::map<std::string, int> failNext_;
  std::map<std::size_t, int> failFrame_;
  std::optional<std::string> paperOutAt_;
  std::optional<std::string> cancelAt_;
  std::optional<std::string> nextEnquiryAnswer_;
  std::size_t silentEnquiries_ = 0;

  bool poweredOn_ = true;
  std::size_t bytesWhileOff_ = 0;
  std::size_t backOnAfter_ = 0;  // bytes until the printer is on again by itself (0: only switchOn())
  struct PowerCut {
    std::string mnemonic;
    int remaining = 1;  // frames of the mnemonic until the cut, this one included
    std::function<void()> then;
    std::size_t backOnAfterBytes = 0;
  };
  std::optional<PowerCut> powerCutAt_;
};

}  // namespace dob::sim::thermal
