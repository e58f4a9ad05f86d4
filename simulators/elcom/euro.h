// A simulated Elcom Euro cash register (any of the seven models): its PLU database, sales counters,
// packaging table and counters, and the register's side of the protocol (frames.h).
//
// Transactions, as the register speaks them:
//  - The computer sends the open frame (type 0) with a register number. The register answers only its
//    own number, with a status frame (type 3): 0, or a refusal code. An open frame always starts a new
//    transaction, whatever the previous one left.
//  - The computer sends the command frame (type 1): model code, operation, two 16-bit parameters. The
//    register answers a status: 0, or 10 for another model code or an operation it does not know.
//  - Operations where the register sends (129, 255, 152, 157, 159, 166): after the accepted command the
//    register waits for the computer's second open frame, which it does not answer with a status but
//    with its first data frame (type 2). Every acknowledge frame (type 3, data 0) asks for the next data
//    frame; after the last one the register sends its end frame (type 4) and the computer answers with
//    its own.
//  - Operations where the computer sends (29, 38, 12): every data frame is answered with a status; the
//    computer's end frame is answered with the register's end frame.
//  - A frame whose sum does not match is answered with status 1 (communication error); a frame longer
//    than 4096 data bytes is dropped.
//
// Replies the register chooses where the driver only skips bytes:
//  - 129 (connection test): model code, register number, PLU capacity (16-bit).
//  - 255 (connection test of the Euro 2100 models): the model name in 38 bytes padded with zero bytes,
//    then the PLU capacity (16-bit).
//  - 157 and 159: every data frame starts with the number of records it holds (16-bit) and holds at most
//    10 records; 166 sends its 50 counter records, 10 a frame, without such a leader.
//  - 159 sends one record for every PLU with sales, in PLU order; 166 sends the 50 packaging numbers in
//    order, with an empty name.
//  - Goods records of PLU codes never programmed go out as zero bytes.
//
// Rules the register applies to a goods record (operation 29): the PLU code lies within the capacity
// (else 11); a record with price or open-price flag set is programmed and needs a VAT number 1 to 7
// (else 4) and a name no other programmed PLU holds (else 18, not stored); re-programming a PLU that has
// sales with another VAT number keeps the VAT number and answers 2; a record without those flags deletes
// the PLU, refused with 19 while the PLU has sales. Clearing the sales (12) clears the goods counters of
// PLU 1 to parameter 2 and leaves the packaging counters, which its own zeroing report clears (packagingReport).
#pragma once

#include <array>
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
#include "simulators/elcom/frames.h"

namespace dob::sim::elcom {

inline constexpr int kPackagingCount = 50;

struct ModelInfo {
  int number;
  const char* name;
  std::uint8_t code;
  std::uint16_t capacity;
  bool longFormat;

  std::size_t barcodeBytes() const { return longFormat ? 9 : 7; }
  std::size_t nameBytes() const { return longFormat ? 20 : 14; }
};
// Models 1 to 7 (Euro 500 T2, 500 T10, 500 TX2, 500 TX10, Smart, 2100 TX8, 2100 TX27).
const ModelInfo& modelInfo(int number);

// One PLU record as the register holds it.
struct Plu {
  std::string barcode;        // the digits of the BCD field, leading zeros removed
  std::string name;           // in the register's letters, without the zero padding
  std::uint8_t unit = 0x18;
  std::uint8_t flags = 0;     // 0x80 open price, low 7 bits packaging number
  std::uint8_t vat = 0;       // high nibble VAT number, bit 0 price given
  std::uint32_t price = 0;    // hundredths

  bool programmed() const { return (vat & 0x01) != 0 || (flags & 0x80) != 0; }
  int vatNumber() const { return vat >> 4; }
  bool operator==(const Plu&) const = default;
};

struct Sales {
  double value = 0;            // hundredths
  std::uint32_t quantity = 0;  // thousandths
  bool operator==(const Sales&) const = default;
};

class EuroRegister final : public DeviceModel {
 public:
  explicit EuroRegister(int model = 1, std::uint8_t registerNumber = 1);

  const ModelInfo& model() const { return model_; }

  // The register's contents; safe from any thread.
  std::map<std::uint16_t, Plu> database() const;  // every PLU ever written, deleted ones included
  std::optional<Plu> plu(std::uint16_t number) const;
  void program(std::uint16_t number, Plu plu);
  void sell(std::uint16_t plu, Sales sales);  // added to the counters
  Sales sales(std::uint16_t plu) const;
  void setPackagingPrice(int number, std::uint32_t price);
  std::array<std::uint32_t, kPackagingCount> packagingTable() const;
  void sellPackaging(int number, Sales sales);
  Sales packagingSales(int number) const;
  // The register's own zeroing report of the packaging: clears the packaging counters.
  void packagingReport();
  // Transactions ended with the end frames.
  std::size_t transactionsCompleted() const;

  // Scripted faults, each for the next occasion(s).
  void refuseNextOpens(std::size_t count, std::uint8_t status);
  // A refusal of the next command frame (of that operation only when given).
  void refuseNextCommand(std::uint8_t status, int operation = -1);
  // The statuses of the next data frames the computer sends, in place of the register's own answers (a
  // frame answered this way is not applied); 0 lets the register answer that frame itself.
  void answerNextDataFrames(std::deque<std::uint8_t> statuses);
  // The next data frame the register sends announces 60000 data bytes.
  void announceOversizedNextFrame();
  // At the next clear frame (operation 12) the register clears (when `carryOut`) or not, and from then on hears
  // nothing and answers nothing (a line gone dead at that moment), until hearAgain() or a new line.
  void goDeafAtClearFrame(bool carryOut);
  void hearAgain();
  // A sale at the till between the computer's transactions: the register takes it when the command frame of
  // `operation` comes for the `nth` time from now (1: the next one), before it answers that frame.
  void sellAtCommand(std::uint8_t operation, std::size_t nth, std::uint16_t plu, Sales sales);
  // Called with the register's lock held as each command frame comes (its operation, before the register acts on it)
  // and as each transaction ends with the end frames (-1), so that a test can put them in order with what the
  // computer did; nullptr: none.
  void onTransactionStep(std::function<void(int operation)> observer);

  void onByte(std::uint8_t byte, DeviceLink& link) override;
  // A new line: the transaction the cut broke off is dropped, with a frame half received.
  void lineRestored() override;

 private:
  enum class State {
    idle,       // waits for an open frame
    opened,     // open frame accepted: waits for the command
    awaitGo,    // sending command accepted: waits for the second open frame
    sending,    // data frames sent: every acknowledge asks for the next one
    closing,    // the register's end frame sent: waits for the computer's
    receiving,  // takes the computer's data frames until its end frame
  };

  // The exchange under way is dropped, a frame half received with it, and the register hears again.
  void dropExchange();
  void onFrame(std::uint8_t type, const Bytes& data, DeviceLink& link);
  void onOpen(const Bytes& data, DeviceLink& link);
  void onCommand(const Bytes& data, DeviceLink& link);
  void onAcknowledge(DeviceLink& link);
  void onDataFrame(const Bytes& data, DeviceLink& link);
  void status(std::uint8_t code, DeviceLink& link);
  void sendNextFrame(DeviceLink& link);

  // Data frames the register sends for a command.
  std::deque<Bytes> answerFor(std::uint8_t operation, std::uint16_t first, std::uint16_t second) const;
  Bytes goodsRecord(std::uint16_t number) const;
  Bytes counterRecord(const std::string& name, std::uint32_t price, const Sales& sales) const;
  // Data frames received; the register's status.
  std::uint8_t applyGoods(const Bytes& data);
  std::uint8_t applyPackagingTable(const Bytes& data);
  std::uint8_t applyClear(const Bytes& data);
  bool nameTakenByAnother(std::uint16_t number, const std::string& name) const;

  const ModelInfo& model_;
  const std::uint8_t registerNumber_;

  mutable std::mutex mutex_;  // guards everything below
  FrameCollector collector_;
  State state_ = State::idle;
  std::uint8_t operation_ = 0;
  std::uint16_t parameter2_ = 0;
  std::deque<Bytes> outgoing_;
  std::size_t transactions_ = 0;

  std::map<std::uint16_t, Plu> plus_;
  std::map<std::uint16_t, Sales> sales_;
  std::array<std::uint32_t, kPackagingCount> packagingPrices_{};
  std::array<Sales, kPackagingCount> packagingSales_{};

  std::size_t refusedOpens_ = 0;
  std::uint8_t openRefusal_ = 0;
  std::uint8_t commandRefusal_ = 0;
  int commandRefusalOperation_ = -1;
  std::deque<std::uint8_t> dataAnswers_;
  bool oversizeNext_ = false;
  std::optional<bool> deafAtClear_;  // carried out
  struct TillSale {
    std::uint8_t operation;
    std::size_t commandsLeft;
    std::uint16_t plu;
    Sales sales;
  };
  std::vector<TillSale> tillSales_;
  std::function<void(int operation)> transactionStep_;
  bool deaf_ = false;
};

}  // namespace dob::sim::elcom
