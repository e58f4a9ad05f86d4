// A simulated Dataprocess DSA 100S cash register: its PLU table (goods with VAT rate, bar code and sales
// counters), the returnable packages with their turnover, the open receipt, the communication mode, and the
// register's side of the Dataprocess protocol (wire.h).
//
// A request's body is 'V' and the command with its data. A frame with a wrong check gets NAK and nothing more;
// otherwise ACK, then the reply frame with the request's sequence number. Replies to the link commands (the
// register's choice; the computer only reads them):
//  - "420600" (wake up) "V4206"; "400605000" and "400606005" (set-up) "V4006";
//  - "4200" (receipt query) "V42001" without an open receipt, "V42000" with one;
//  - "406100" enters the communication mode, "V4061"; "406200" leaves it, "V4062" (in any mode: the connection
//    test); "406600" (goods were changed) "V4066".
// Goods and sales commands are taken only in the communication mode (the keyboard is locked then); outside it they
// are answered "VERR". In the mode:
//  - "4002" PLU(4) name(16) price(9) VAT(2) flag(1) zeros(7) bar code(13): flag "0" programs the PLU place, "1"
//    empties it. Refused ("VERR"): a PLU outside 1 to the table's size, a name another place holds (names are
//    unique, compared without trailing blanks), a place with sales on its counters. Reply "V4002".
//  - "4060" PLU(4) price(9): the price of a programmed place; refused for an empty place. Reply "V4060".
//  - "4018" PLU(2) price(5): a package's price; "00000" deletes it. Refused: a PLU outside 1 to 99, a package
//    with turnover. Reply "V4018".
//  - "4202" PLU(4): "V4202", the PLU, name(16), price(9), VAT(2), "0", "0000000", bar code(13); an empty place
//    has a blank name, price 0, VAT 00 and a blank bar code. "VERR" beyond the table.
//  - "4218" PLU(2): "V4218", the PLU, price(5); "VERR" beyond 99.
//  - "205100" (read) and "305500" (clear): one frame "V" + command + PLU(4) + quantity(9, thousandths) +
//    value(9, hundredths) per goods with sales, in PLU order, then "V" + command + "9999"; each frame after the
//    computer's ACK of the one before. After the ACK of "9999" of the clearing, the counters are cleared and one
//    more frame "V3055" follows.
// Names are kept in the register's character codes (0x40 to 0x90).
#pragma once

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
#include "simulators/dataprocess/wire.h"

namespace dob::sim::dataprocess {

struct RegisterGoods {
  std::string name;         // register codes, trailing blanks removed
  std::int64_t price = 0;   // hundredths
  int vat = 0;
  std::string barcode;      // trailing blanks removed
  bool operator==(const RegisterGoods&) const = default;
};

struct RegisterSales {
  std::int64_t quantity = 0;  // thousandths
  std::int64_t value = 0;     // hundredths
  bool operator==(const RegisterSales&) const = default;
};

// Code page 1250 text in the register's character codes, and back; characters outside the table pass unchanged.
std::string toRegisterCodes(const std::string& text);
std::string fromRegisterCodes(const std::string& codes);

class Dsa100s final : public DeviceModel {
public:
  static constexpr std::uint32_t kDefaultPlaces = 500;
  static constexpr int kPackages = 99;

  explicit Dsa100s(std::uint32_t places = kDefaultPlaces);

  // The register's contents; safe from any thread.
  std::map<std::uint32_t, RegisterGoods> goods() const;  // programmed places only
  void program(std::uint32_t plu, RegisterGoods goods);
  std::int64_t packagePrice(int plu) const;  // 0: no package
  void setPackagePrice(int plu, std::int64_t price);
  void sell(std::uint32_t plu, RegisterSales sales);
  RegisterSales sales(std::uint32_t plu) const;
  void setPackageTurnover(int plu, bool turnover);
  bool inCommunicationMode() const;
  // Every command received with a right check, in order (the body without 'V': "420600", "4002...").
  std::vector<std::string> commands() const;

  // Scripted states and faults.
  void openReceipt(int queries);            // a receipt stays open for this many receipt queries
  void sleepThroughNextFrame();             // the next frame gets neither ACK nor reply
  void refuseNext(const std::string& command);  // "VERR" to the next command with this number (4 characters)
  // A sale the register takes when the next command `command` (the whole body without 'V', "305500") comes, before
  // it acts on it: a register whose keyboard the communication mode leaves open.
  void sellAtCommand(const std::string& command, std::uint32_t plu, RegisterSales sales);
  // Called with the register's lock held each time the clearing stream clears the counters (on the computer's ACK of
  // its end), so that a test can put that moment in order with what the computer did; nullptr: none.
  void onSalesCleared(std::function<void()> observer);

  void onByte(std::uint8_t byte, DeviceLink& link) override;
  // A new line: a stream the cut broke off is dropped, with a frame half received.
  void lineRestored() override;

private:
  std::string answer(const std::string& command);
  std::string goodsCommand(const std::string& data);
  std::string priceCommand(const std::string& data);
  std::string packageCommand(const std::string& data);
  std::string goodsQuery(const std::string& data) const;
  std::string packageQuery(const std::string& data) const;
  void startSalesStream(const std::string& command, unsigned sequence, DeviceLink& link);
  void sendNextStreamFrame(DeviceLink& link);

  mutable std::mutex mutex_;  // guards everything below
  FrameCollector collector_;
  std::uint32_t places_;
  std::map<std::uint32_t, RegisterGoods> goods_;
  std::map<std::uint32_t, RegisterSales> sales_;
  std::map<int, std::int64_t> packages_;
  std::map<int, bool> packageTurnover_;
  bool communication_ = false;
  int receiptOpenFor_ = 0;
  bool sleeping_ = false;
  std::string refuse_;
  struct TillSale {
    std::string command;
    std::uint32_t plu = 0;
    RegisterSales sales;
  };
  std::vector<TillSale> tillSales_;
  void addSale(std::uint32_t plu, RegisterSales sales);  // the lock held
  std::vector<std::string> commands_;
  // The frames of a sales stream not yet sent (each after the computer's ACK), and what follows its end.
  std::deque<std::string> stream_;
  unsigned streamSequence_ = 0;
  bool clearing_ = false;
  std::function<void()> salesCleared_;
};

}  // namespace dob::sim::dataprocess
