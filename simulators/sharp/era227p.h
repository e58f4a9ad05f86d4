// A simulated Sharp ER-A227P cash register: its goods (PLU records with departments), the packaging table,
// departments, sales counters, and the register's side of the line protocol (wire.h).
//
// Exchanges, as the register speaks them:
//  - The computer sends a command frame; a frame with a wrong check or an unknown command is answered with
//    NAK, an accepted one with ACK.
//  - 'Q' (goods) and '\' (packaging): the computer sends lines; each is answered with ACK once applied, or
//    NAK (wrong check, wrong layout, or refused: see below). A record is kept from its ACK on. The end of
//    data (the check of all contents, SUB) is answered with ACK when the check is right, else NAK.
//  - '|', 'q', 'S', '[', 'T', ']': after the ACK the register sends its lines one by one, each after the
//    computer's ACK of the one before, then SUB; the computer's ACK of SUB ends the transfer. A register
//    with nothing to send sends SUB at once.
//  - 'P' clears the goods sales counters (not the packaging counters: they are cleared by the packaging
//    "Z" report, packagingZReport here).
//
// Choices where the computer's side leaves the register free:
//  - '|' lines: one line "ER-A227P,V1.00".
//  - Department lines ('q'), one per department 1 to 9: the number in two digits; 8 characters, the highest
//    price of a sale in hundredths ("99999999"); 16 characters, the name ("DZIAŁ n" in the register's
//    set, padded with spaces); 3 characters quoted, the department's VAT letter ('A' + department - 1) and
//    two spaces; 2 characters quoted, '0' and '1' for a usable department or '0' for one without a VAT rate.
//    Departments 1 to 5 are usable when the register starts.
//  - Goods lines ('S'): code field (14), price in hundredths (8, padded with '0'), name (16), department
//    (two digits) quoted, "0" quoted; in the order of the code fields.
//  - Packaging lines ('['): PLU in two digits, price in hundredths (8, padded with '0'); only the places
//    with a price above 0, in PLU order.
//  - Goods sales ('T'): code field, value in hundredths, quantity with three decimals ("2.500"), for every
//    goods whose counters are not zero; no padding.
//  - Packaging sales (']'): PLU in two digits, value and quantity issued, value and quantity returned (both
//    negative), for every place whose counters are not zero.
// Rules of the register (its refusals, answered with NAK):
//  - A goods record: a department that is not usable, a price that is not 8 digits, a name another code
//    holds (names are unique), a goods whose sales counters are not zero (its daily report is due), or a
//    full database (kDefaultCapacity records).
//  - A goods deletion (price 0, name '-' code '-', department "00"): a goods whose sales counters are not
//    zero. Deleting a code the register does not hold is accepted.
//  - A packaging record: a PLU outside 1 to 99 or a price that is not 8 digits; price 0 frees the place.
// Code fields are compared as the 14 characters sent. STX always starts a command frame, in the middle of
// a transfer too (the computer's lines hold no control bytes), except where the register has sent the SUB that
// ends its transfer and waits for the computer's ACK of it: a command frame coming then is counted
// (commandsBeforeLastAck), and a register told to wait for that ACK (waitForLastAck) misses the command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "simulators/common/device.h"
#include "simulators/sharp/wire.h"

namespace dob::sim::sharp {

inline constexpr int kDepartments = 9;
inline constexpr int kPackagingPlaces = 99;

// One goods record as the register holds it (name in the register's set, trailing spaces removed).
struct Goods {
  std::string code;  // the code field, 14 characters
  std::string name;
  std::int64_t price = 0;  // hundredths
  int department = 1;
  bool operator==(const Goods&) const = default;
};

struct GoodsSales {
  std::int64_t value = 0;     // hundredths
  std::int64_t quantity = 0;  // thousandths
  bool operator==(const GoodsSales&) const = default;
};

struct PackagingSales {
  std::int64_t issuedValue = 0;  // hundredths
  std::int64_t issued = 0;       // pieces
  std::int64_t returnedValue = 0;
  std::int64_t returned = 0;
  bool operator==(const PackagingSales&) const = default;
};

// The code field of a PLU code ("00000000000005") and of a bar code of 6 or more characters ("1" and 13).
std::string pluCode(std::uint32_t plu);
std::string barcodeCode(std::string_view barcode);

class EraA227p final : public DeviceModel {
public:
  static constexpr std::size_t kDefaultCapacity = 2000;

  EraA227p();

  // The register's contents; safe from any thread.
  std::vector<Goods> goods() const;  // in code order
  std::optional<Goods> find(std::string_view code) const;
  void program(Goods goods);  // adds or replaces
  void setCapacity(std::size_t records);
  std::int64_t packagingPrice(int plu) const;  // 0: a free place
  void setPackagingPrice(int plu, std::int64_t price);
  bool departmentUsable(int department) const;
  void setDepartmentUsable(int department, bool usable);
  void sell(std::string_view code, GoodsSales sales);
  void sellPackaging(int plu, PackagingSales sales);
  GoodsSales goodsSales(std::string_view code) const;
  PackagingSales packagingSales(int plu) const;
  void packagingZReport();  // clears the packaging counters
  // Every command frame received with a good check, in order ("QS\\q").
  std::string commands() const;

  // Scripted faults, each for the next occasion.
  void refuseNextCommand(char command = 0);  // NAK to the next command frame (of that command when given)
  void refuseLine(std::size_t number);        // NAK to line `number` (from 1) of the next transfer reaching it
  void refuseNextEndOfData();
  void breakNextLineLayout();                 // the next line sent has ';' where its first ',' belongs
  // At the next frame of `command` (a clearing 'P' carried out or not, as `carryOut` says) the register goes deaf:
  // it answers nothing and hears nothing (a line gone dead at that moment), until hearAgain() or a new line.
  void goDeafAt(char command, bool carryOut);
  void hearAgain();
  // A sale at the till between the computer's commands: the register takes it when the frame of `command` comes for
  // the `nth` time from now (1: the next one), before it acts on that frame.
  void sellAtCommand(char command, std::size_t nth, std::string code, GoodsSales sales);

  // A register that waits for the ACK of its SUB before it takes the next command.
  void waitForLastAck(bool wait);
  // Command frames that came while the register still waited for the ACK of its SUB.
  std::size_t commandsBeforeLastAck() const;

  void onByte(std::uint8_t byte, DeviceLink& link) override;
  // A new line: the transfer the cut broke off is dropped.
  void lineRestored() override;

private:
  enum class State { idle, frame, receiving, sending, awaitLastAck };

  // The transfer under way is dropped and the register hears again.
  void dropTransfer();
  void onCommand(char command, DeviceLink& link);
  void sellAtTill(char command);
  void startSending(std::vector<std::string> lines, DeviceLink& link);
  void sendNext(DeviceLink& link);
  void onLine(DeviceLink& link);
  void onEndOfData(DeviceLink& link);
  bool applyLine(const std::string& content);
  bool applyGoods(const std::string& content);
  bool applyPackaging(const std::string& content);

  std::vector<std::string> departmentLines() const;
  std::vector<std::string> goodsLines() const;
  std::vector<std::string> packagingLines() const;
  std::vector<std::string> goodsSalesLines() const;
  std::vector<std::string> packagingSalesLines() const;
  bool salesPending(const std::string& code) const;

  mutable std::mutex mutex_;  // guards everything below
  State state_ = State::idle;
  std::string received_;  // the frame or line being received
  char target_ = 0;       // 'Q' or '\' while receiving
  std::size_t linesReceived_ = 0;
  std::uint8_t total_ = 0;
  std::vector<std::string> outgoing_;
  std::size_t nextOutgoing_ = 0;
  std::string commands_;

  std::map<std::string, Goods> goods_;
  std::size_t capacity_ = kDefaultCapacity;
  std::array<std::int64_t, kPackagingPlaces + 1> packaging_{};
  std::array<bool, kDepartments + 1> departments_{};
  std::map<std::string, GoodsSales> goodsSales_;
  std::array<PackagingSales, kPackagingPlaces + 1> packagingSales_{};

  std::optional<char> refuseCommand_;
  std::size_t refuseLine_ = 0;
  bool refuseEndOfData_ = false;
  bool breakLayout_ = false;
  struct TillSale {
    char command = 0;
    std::size_t nth = 0;
    std::string code;
    GoodsSales sales;
  };
  std::vector<TillSale> tillSales_;
  std::optional<std::pair<char, bool>> deafAt_;  // command, carried out
  bool deaf_ = false;
  bool waitForLastAck_ = false;
  std::size_t commandsBeforeLastAck_ = 0;
};

}  // namespace dob::sim::sharp
