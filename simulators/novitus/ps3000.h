// A simulated Novitus PS3000 cash register: its PLU database, sales counters and VAT rates, and the
// register's side of the serial protocol (frames.h).
//
// Exchanges, as the register speaks them:
//  - The computer sends ENQ; the register answers ACK (after busy TABs when it is working).
//  - The computer sends a command frame "S" <command> <kind> <36 argument characters>; the register
//    answers ACK, or '@' when it refuses the command.
//  - Kind '1' (the computer sends data): every data frame is answered with ACK or '@'; the
//    computer's EOT ends the transmission and the register answers EOT.
//  - Kind '0' or '2' (the register sends data): after the computer's EOT the register sends ENQ;
//    every ACK of the computer asks for the next frame (ETB while more follow, ETX on the last);
//    after the last one the register sends EOT alone and the computer answers EOT. NAK asks for
//    the same frame again. With kind '2' the counters of a sales record are cleared when the
//    computer acknowledges its frame.
//  - After '@': the computer sends EOT, the register ENQ, the computer ACK; the register sends the
//    error frame, and after its ACK, EOT.
//
// Layouts the register chooses where the driver only copies or skips bytes:
//  - Error frame: "DE#" and the error code in two upper-case hexadecimal digits.
//  - Answer to "I" (query of one record by its 18-character key): "DI0", key (18), the name's first
//    18 characters, price (10, in hundredths), VAT letter, then the six flag characters at
//    positions 51 to 56 (STX being 0): '0' or '3' (the link kind of the record sent), open price
//    '0'/'1', package or price above 0 '0'/'1', package '0'/'1', '0', '0'; group (2), unit (2),
//    linked package code (18, right-aligned). An unknown key is answered by EOT alone.
//  - VAT rates ("0"): "D0" and seven rates of four characters; an exempt rate reads "FFFF".
//  - Sales records ("U", "d"): the key (18), the name's first 18 characters, values in hundredths
//    and goods quantities in thousandths, right-aligned in 20 characters; the 15 trailing bytes of
//    a goods sales record are spaces.
// Keys are compared without surrounding spaces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "simulators/common/device.h"
#include "simulators/novitus/frames.h"

namespace dob::sim::novitus {

// One PLU record as the register holds it (texts in the register's character set, code page 852).
struct Plu {
  std::string key;          // trimmed
  std::string name;         // trailing spaces removed
  std::int64_t price = 0;   // hundredths
  char vat = 'A';           // 'A' to 'G', 'Z' for a package
  char linkKind = '3';      // '0' package or goods with a linked package, '3' otherwise
  unsigned flags = 0;       // 0x10 open price, 0x08 package or price above 0, 0x02 package
  int group = 1;
  std::string packageCode;  // linked package, trimmed
  int unit = 0;
  std::vector<std::string> linkedCodes;  // extra bar codes

  bool isPackage() const { return (flags & 0x02) != 0; }
  bool operator==(const Plu&) const = default;
};

struct GoodsSales {
  std::int64_t value = 0;     // hundredths
  std::int64_t quantity = 0;  // thousandths
  bool operator==(const GoodsSales&) const = default;
};

struct PackageSales {
  std::int64_t issuedValue = 0;  // hundredths
  std::int64_t issued = 0;       // pieces
  std::int64_t returnedValue = 0;
  std::int64_t returned = 0;
  bool operator==(const PackageSales&) const = default;
};

class Ps3000 final : public DeviceModel {
 public:
  static constexpr std::size_t kDefaultCapacity = 4000;

  Ps3000();

  // The register's contents; safe from any thread.
  std::vector<Plu> database() const;
  std::optional<Plu> find(std::string_view key) const;
  void program(Plu plu);  // adds or replaces
  void setCapacity(std::size_t records);
  void setVatRates(const std::array<std::string, 7>& rates);
  // Sales of a programmed record (added to its counters).
  void sell(std::string_view key, GoodsSales sales);
  void sellPackage(std::string_view key, PackageSales sales);
  GoodsSales goodsSales(std::string_view key) const;
  PackageSales packageSales(std::string_view key) const;
  // Exchanges completed (commands accepted).
  std::size_t commandsAccepted() const;

  // Scripted faults, each for the next occasion(s).
  void nakNextEnquiries(std::size_t count);          // NAK instead of ACK to ENQ
  void busyBeforeNextAck(std::size_t tabs);          // TABs before the next ACK
  void refuseNextRecord(int errorCode);              // '@' with the code for the next data frame
  // '@' with the code for the next command frame (only one of that command and kind when given).
  void refuseNextCommand(int errorCode, std::string command = {}, char kind = 0);
  void spoilNextFrames(std::size_t count);           // frames sent with a wrong check
  // The next transmission breaks down after that many frames: the following one is a record the
  // computer does not expect ("DX" before its text).
  void stopSendingAfter(std::size_t frames);
  // A sale the register takes when the next command of that name and kind arrives, before it answers it (a sale
  // between the computer's read of the counters and their clearing); several wait side by side.
  void sellOnNextCommand(std::string command, char kind, std::string key, GoodsSales sales);
  // Told the key of each sales record the register clears on the computer's acknowledgement, at that moment (on the
  // simulator's thread; it must not call the register back).
  void onSalesCleared(std::function<void(const std::string& key)> observer);

  void onByte(std::uint8_t byte, DeviceLink& link) override;
  // A new line: the transmission the cut broke off is dropped (the computer starts with ENQ anyway).
  void lineRestored() override;

 private:
  enum class State {
    idle,            // waits for ENQ
    command,         // ENQ acknowledged: collects the command frame
    receiving,       // takes the computer's data frames
    awaitSendEot,    // command with the register sending accepted: waits for EOT
    sending,         // register sends frames, waits for ACK or NAK
    awaitFinalEot,   // register sent EOT: waits for the computer's
    errorEot,        // '@' sent: waits for EOT
    errorAck,        // error ENQ sent: waits for ACK
    errorSent,       // error frame sent: waits for ACK, then EOT
  };
  struct Outgoing {
    std::string text;
    std::string salesKey;  // a sales record: cleared on acknowledgement with kind '2'
    bool package = false;
  };

  void onControlByte(std::uint8_t byte, DeviceLink& link);
  void onFrame(FrameCollector::Result result, DeviceLink& link);
  void onCommand(const std::string& text, DeviceLink& link);
  void onRecord(const std::string& text, DeviceLink& link);
  void acknowledge(DeviceLink& link);
  void refuse(int code, DeviceLink& link);
  void sendFrame(DeviceLink& link);
  void sendNext(DeviceLink& link);
  void clearAcknowledgedSales();

  // Records received with command `command_`; 0 or the register's error code.
  int applyRecord(const std::string& text);
  int applyGoods(const std::string& text);
  int applyDeletion(const std::string& text);
  int applyLinkedCode(const std::string& text);
  int applyPrice(const std::string& text);

  // Frames the register sends for a command.
  std::vector<Outgoing> answerFor(const std::string& command, const std::string& argument) const;
  std::string goodsRecord(const Plu& plu) const;
  std::string queryAnswer(const Plu& plu) const;

  // Records are found by key as the register compares them (sameKey) and by name through indexes, so that a
  // lookup costs the same in a database of any size.
  Plu* lookUp(std::string_view key);
  const Plu* lookUp(std::string_view key) const;
  const Plu* namedBy(const std::string& name) const;
  void store(Plu plu);   // adds a record or replaces the one with its key
  bool remove(std::string_view key);

  mutable std::mutex mutex_;  // guards everything below
  State state_ = State::idle;
  FrameCollector collector_;
  std::string command_;
  char kind_ = '0';
  std::vector<Outgoing> outgoing_;
  std::size_t nextOutgoing_ = 0;  // frames sent so far
  bool lastWasEot_ = false;
  int errorCode_ = 0;
  std::size_t commandsAccepted_ = 0;

  std::list<Plu> plus_;  // in the order they were programmed
  std::unordered_map<std::string, std::list<Plu>::iterator> byKey_;  // by comparable key
  std::unordered_map<std::string, std::list<Plu>::iterator> byName_;
  std::size_t capacity_ = kDefaultCapacity;
  std::array<std::string, 7> vatRates_;
  std::vector<std::pair<std::string, GoodsSales>> goodsSales_;
  std::vector<std::pair<std::string, PackageSales>> packageSales_;

  std::size_t nakEnquiries_ = 0;
  std::size_t busyTabs_ = 0;
  std::function<void(const std::string&)> salesCleared_;
  int refuseRecord_ = 0;
  int refuseCommand_ = 0;
  std::string refuseCommandName_;
  char refuseCommandKind_ = 0;
  std::size_t spoilFrames_ = 0;
  std::optional<std::size_t> stopAfter_;
  struct ScriptedSale {
    std::string command;
    char kind = 0;
    std::string key;
    GoodsSales sales;
  };
  std::vector<ScriptedSale> salesOnCommand_;
};

// Texts of the register's records (shared with the tests): a key of 18 characters, right-aligned.
std::string keyField(std::string_view key);
std::string trimmedText(std::string_view text);
// The form in which the register compares keys: trimmed, and a PLU number (at most 5 digits) without its leading
// zeros, so that "950" and "00950" name the same record while bar codes stay as they are.
std::string comparableKey(std::string_view key);

}  // namespace dob::sim::novitus
