// A simulated Dataprocess DSP-585 or Alexia label scale: its goods memory (PLU records with direct-access keys)
// and the scale's side of the Dataprocess protocol (wire.h).
//
// A request's body is 'V', the two-digit scale number and the command with its data. A scale answers only the
// frames with its own number (frames for other scales on the line are left unanswered); a frame with a wrong check
// gets NAK and nothing more. Otherwise ACK, then the reply frame with the request's sequence number:
//  - "100" + goods record: the record is stored under its PLU (replacing one there); reply "V" nn "100".
//  - "000" + key(3) + PLU(7): the direct-access key is given to the PLU; reply "V" nn "000".
//  - "120" + PLU(7): the PLU is deleted (a PLU the scale does not hold too); reply "V" nn "120".
//  - "101" + PLU(7): "V" nn "101" and the record of the first PLU at or above it, as it was sent (without the
//    command); "V" nn "101ERR05" when there is none. A scale set to exact lookup answers only for the PLU asked
//    and "V" nn "101ERR04" when it has none there.
//  - "730": "V" nn "730", the model code (3 characters: "585" for the DSP-585, "ALX" for the Alexia), the number of
//    goods stored (4 digits), the free places of the memory (4 digits).
//  - Anything else, or a goods record it cannot read (shorter than its fixed fields, a PLU or price that is not all
//    digits, no 0x13 at its end): "V" nn and the command with "ERR01".
// The memory holds kCapacity records; a record for a new PLU beyond that gets "100ERR03".
// Names and descriptions are kept in the scale's letters (@ [ \ ] ^ _ { } | for the Polish letters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simulators/common/device.h"
#include "simulators/dataprocess/wire.h"

namespace dob::sim::dataprocess {

// One goods record as the scale holds it.
struct ScaleGoods {
  std::uint32_t plu = 0;
  std::string name;         // the 20 characters sent, trailing blanks removed
  std::int64_t price = 0;   // hundredths
  char unit = '0';
  std::string labelFormat;  // 2 characters
  char barcodeType = 0x17;  // 0x16 EAN-8, 0x17 EAN-13
  std::string barcode;      // 7 characters
  std::string group;        // 2 characters
  std::string tare;         // 2 characters
  std::string shelfLife;    // 4 characters
  bool openPrice = false;
  std::string description;  // up to 0x13, carriage returns kept
  std::string record;       // the record as it was sent after "100"
};

// Code page 1250 text in the scale's letters (each Polish letter, small or capital, as one of @ [ \\ ] ^ _ { } |), and
// back (as small letters).
std::string toScaleLetters(const std::string& text);
std::string fromScaleLetters(const std::string& letters);

class DataprocessScale final : public DeviceModel {
public:
  enum class Model { dsp585, alexia };
  static constexpr std::size_t kCapacity = 4000;

  explicit DataprocessScale(Model model = Model::dsp585, unsigned scaleNumber = 1);

  // The scale's contents; safe from any thread.
  std::vector<ScaleGoods> goods() const;  // in PLU order
  std::optional<ScaleGoods> find(std::uint32_t plu) const;
  std::map<int, std::uint32_t> keys() const;  // direct-access key -> PLU
  // Stores a goods record given in the form "100" takes (see scaleRecord).
  bool store(const std::string& record);
  // Every request received with a right check and this scale's number, in order: the command with its data.
  std::vector<std::string> requests() const;
  // Their commands alone ("730", "100", ...).
  std::vector<std::string> commands() const;
  void setExactLookup(bool exact);
  // The check digits of the scale's replies count their STX as well (a scale that computes them otherwise).
  void countStxInReplyChecks(bool counted);
  // The status counts this many goods besides those "101" can reach (a memory the scale does not walk).
  void countUnlisted(std::size_t count);

  // Scripted faults: the command with this number from now (1: the next) is answered with "ERR01" after its echo;
  // the next reply echoes another command.
  void refuseCommand(std::size_t number = 1);
  void echoNextAs(const std::string& command);

  void onByte(std::uint8_t byte, DeviceLink& link) override;

private:
  std::string answer(const std::string& command, const std::string& data);

  mutable std::mutex mutex_;  // guards everything below
  Model model_;
  std::string address_;  // "V" and the scale number
  FrameCollector collector_;
  std::map<std::uint32_t, ScaleGoods> goods_;
  std::map<int, std::uint32_t> keys_;
  std::vector<std::string> requests_;
  bool exactLookup_ = false;
  bool stxInReplyChecks_ = false;
  std::size_t unlisted_ = 0;
  std::size_t refuseIn_ = 0;
  std::string echoNext_;
};

// A goods record in the form "100" takes (for stocking the scale): the name and description in the scale's
// letters, price in hundredths; EAN-13 bar code type, label format 11, group 1, tare 0.
std::string scaleRecord(std::uint32_t plu, const std::string& name, std::int64_t price, char unit,
                        const std::string& barcode, const std::string& description = "");

// Parses a goods record in the form "100" takes; nullopt when the scale cannot read it.
std::optional<ScaleGoods> parseScaleRecord(const std::string& record);

}  // namespace dob::sim::dataprocess
