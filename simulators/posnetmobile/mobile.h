// A simulated Posnet Mobile cash register: its goods and packaging records with their sales counters,
// and the register's side of the text protocol (wire.h).
//
// Every request gets one reply. Commands and what the register answers:
//  - "$s" (status): "R$S", the number of goods records TAB, the number of packaging records TAB.
//  - "$w" <number> TAB (is that goods number free?): "R$W", "1" when no goods record has that number
//    (else "0") 0xFE, then the number of free goods places TAB. The computer also sends "$w" 1 TAB after
//    a send or a deletion; the register answers it like any other.
//  - "#p" <record> (program a record, as the computer sends it): "R#Z" with code 0, or the error.
//  - "$r" <kind> 0xFE <number> TAB (read a record): "R$R" and the record's fields from the name on
//    (goods: name LF, bar code LF, price TAB, quantity TAB, value TAB, fixed-price flag 0xFE, own flag
//    0xFE, group 0xFE, year 0xFE, month 0xFE, day 0xFE, packaging number 0xFE, VAT 0xFE; packaging:
//    name LF, price TAB, issued value TAB, returned value TAB).
//  - "#d" <kind> 0xFE <number> TAB (delete a record): "R#Z" with code 0 or 20 when there is none.
//  - "$b" <number> TAB (browse goods): the goods record with the lowest number not below it, as "$r"
//    gives it, then its number TAB and the number of the next goods record TAB (0 after the last);
//    error 20 when there is none.
//  - "$d" <kind> 0xFE (clear the sales counters of that kind): "R#Z" with code 0.
// The kinds are 5 for goods and 0 for packaging. Numbers are decimal text; prices and values are in
// hundredths, goods quantities in thousandths.
//
// Layouts the register chooses where the computer leaves them open:
//  - An error reply is "R#Z", the request's two command characters, the code in three decimal digits.
//  - A bar code is kept as sent ("0": none) and a packaging number as a number (0: none).
//  - A goods record read back before it was ever sold has zero counters; "#p" sets the counters it
//    carries, so a record sent again keeps the sales read back just before.
//
// Error codes the register gives: 2 request check wrong, 4 parameters malformed, 20 no such goods
// record, 109 VAT rate outside 0 to 6, 111 no such packaging record (or a number outside 1 to 15),
// 112 empty name, 113 name held by another record of the kind, 114 goods database full, 116 goods
// number outside 1 to 9999, 117 linked packaging not programmed, 122 bar code held by other goods,
// 124 group not programmed, 255 unknown command. Names are kept in the register's character set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simulators/common/device.h"
#include "simulators/posnetmobile/wire.h"

namespace dob::sim::posnetmobile {

inline constexpr int kGoodsKind = 5;
inline constexpr int kPackagingKind = 0;
inline constexpr int kHighestGoodsNumber = 9999;
inline constexpr int kHighestPackagingNumber = 15;

struct Goods {
  int number = 0;
  std::string name;             // the register's character set
  std::string barcode = "0";    // "0": none
  std::int64_t price = 0;       // hundredths
  std::int64_t quantity = 0;    // sold, thousandths
  std::int64_t value = 0;       // sold, hundredths
  bool fixedPrice = true;
  bool ownFlag = false;
  int group = 1;
  int year = 0;
  int month = 0;
  int day = 0;
  int packaging = 0;            // linked packaging number, 0: none
  int vat = 0;
  bool operator==(const Goods&) const = default;
};

struct Packaging {
  int number = 0;
  std::string name;
  std::int64_t price = 0;     // hundredths
  std::int64_t issued = 0;    // value of packaging issued, hundredths
  std::int64_t returned = 0;  // value of packaging taken back, hundredths
  bool operator==(const Packaging&) const = default;
};

class PosnetMobile final : public DeviceModel {
 public:
  static constexpr std::size_t kDefaultCapacity = 2000;
  static constexpr int kDefaultGroups = 16;

  // The register's contents, in number order; safe from any thread.
  std::vector<Goods> goods() const;
  std::vector<Packaging> packaging() const;
  std::optional<Goods> findGoods(int number) const;
  std::optional<Packaging> findPackaging(int number) const;
  void program(Goods goods);  // adds or replaces
  void program(Packaging packaging);
  // Sales on the counters of a programmed record (added).
  void sell(int goodsNumber, std::int64_t quantity, std::int64_t value);
  void sellPackaging(int number, std::int64_t issued, std::int64_t returned);
  void setCapacity(std::size_t goodsRecords);
  // Back to a register as it is made: no records, no requests, no scripted refusals.
  void reset();
  void setGroups(int highestGroup);  // groups 1 to highestGroup are programmed

  // The requests received with a good check, in order.
  std::vector<Request> requests() const;
  std::size_t requestCount(const std::string& command) const;

  // A faulty register whose browse never ends: after the last goods record it names the first again.
  void setEndlessBrowse(bool endless);
  // Scripted refusals: after `after` more requests with this command, the next `times` of them are
  // answered with the error code.
  void refuseNext(const std::string& command, int code, std::size_t times = 1, std::size_t after = 0);
  // A sale of goods at the till between the computer's requests: the register takes it when a request with
  // `command` comes for the `nth` time from now (1: the next one), before it answers that request.
  void sellAtRequest(const std::string& command, std::size_t nth, int goodsNumber, std::int64_t quantity,
                     std::int64_t value);

  void onByte(std::uint8_t byte, DeviceLink& link) override;
  // A new line: a request half received before the cut is dropped.
  void lineRestored() override;

 private:
  // The reply to a request with a good check.
  Reply answer(const Request& request);
  Reply status() const;
  Reply freeNumber(const std::string& parameters) const;
  Reply programRecord(const Request& request);
  Reply readRecord(const Request& request) const;
  Reply deleteRecord(const Request& request);
  Reply browse(const Request& request) const;
  Reply clearSales(const Request& request);
  // 0 or the code that refuses a goods / packaging record.
  int checkGoods(const Goods& goods) const;
  int checkPackaging(const Packaging& packaging) const;

  mutable std::mutex mutex_;  // guards everything below
  RequestCollector collector_;
  std::map<int, Goods> goods_;
  std::map<int, Packaging> packaging_;
  std::size_t capacity_ = kDefaultCapacity;
  int groups_ = kDefaultGroups;
  bool endlessBrowse_ = false;
  std::vector<Request> requests_;
  struct Refusal {
    int code = 0;
    std::size_t times = 0;
    std::size_t after = 0;
  };
  std::map<std::string, Refusal> refusals_;
  struct TillSale {
    std::string command;
    std::size_t nth = 0;
    int goodsNumber = 0;
    std::int64_t quantity = 0;
    std::int64_t value = 0;
  };
  std::vector<TillSale> tillSales_;
  void sellAtTill(const std::string& command);
  void addSale(int goodsNumber, std::int64_t quantity, std::int64_t value);  // the lock held
};

// The fields of a record as "$r" gives them (without the reply kind and check).
std::string goodsFields(const Goods& goods);
std::string packagingFields(const Packaging& packaging);

}  // namespace dob::sim::posnetmobile
