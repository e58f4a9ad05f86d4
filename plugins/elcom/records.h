// The records the Elcom Euro register exchanges: goods records (sent with operation 29, received with
// 157), counter records (received with 159 and 166), the packaging table (38), and their fields: packed
// BCD bar codes, names in the register's letters, unit, flags and VAT bytes, prices and counters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "devbase/records.h"
#include "plugins/elcom/models.h"
#include "plugins/elcom/protocol.h"
#include "plugins/skeleton/refusedgoods.h"

namespace plugelcom {

inline constexpr int kPackagingCount = 50;

// Packed BCD, two digits a byte, most significant first. A digit text is right-aligned in `bytes` bytes
// with missing digits 0; the hexadecimal digits A to F stand for the nibbles above 9.
std::string writeElcomBcd(const std::string& digits, size_t bytes);
// The digits of packed BCD, each byte its high then its low digit (A to F for nibbles above 9).
std::string readElcomBcd(const std::string& bytes);
// Whether a bar code fits the field: at most 2 x bytes digits (or A to F).
bool fitsElcomBcd(const std::string& digits, size_t bytes);

// 0x18 + 32 x (unit - 1); unit 1 when the goods has none.
uint8_t elcomUnitByte(const CTowar& towar);
// 0x80 for an open price, plus the packaging number (KO as a number) in the low 7 bits.
uint8_t elcomFlagsByte(const CTowar& towar);
// 0x0E, plus 16 x the VAT number when given, plus 1 when the first price is given and not 0.
uint8_t elcomVatByte(const CTowar& towar);
// A money value in whole hundredths, truncated and kept within 0 to 2^32 - 1.
uint32_t elcomHundredths(const CUfCurrency& value);
// The name field: the name in the register's letters (control bytes as spaces), cut to `bytes` and padded
// with zero bytes; an empty name becomes "<PLU>usunięty".
std::string elcomNameField(const CTowar& towar, size_t bytes);

// The field of a goods the record would not hold: a unit beyond 1 to 8 (three bits), a VAT number beyond the nibble,
// a price beyond 32 bits of hundredths or below 0, a packaging number beyond 7 bits. Nothing when it lands. (A name
// longer than the model's name field is sent cut, and a name with a character the register shows as another one is
// sent, each with a warning.)
std::optional<dob::plugin::FieldRefusal> elcomFieldRefusal(const CTowar& towar);

// Goods record frame (type 2): sequence, PLU code, bar code, name, unit, flags, VAT and first price. In
// deletion mode the flags and VAT bytes are 0.
void buildElcomGoodsFrame(ElcomFrame& frame, const ElcomModel& model, const CTowar& towar, uint16_t sequence,
                          bool deletion);
// Packaging table frame (type 2): 50 prices in hundredths.
void buildElcomPackagingFrame(ElcomFrame& frame, const std::array<uint32_t, kPackagingCount>& prices);

// A goods record received: its PLU code is given by its place in the transfer.
struct ReceivedGoods {
  CTowar towar;             // Ty 'T', KP, KK (when any), Na, JM, CO, KO (when any), Va, first price
  bool programmed = false;  // price flag of the VAT byte or open price
};
ReceivedGoods readElcomGoods(FrameData& data, const ElcomModel& model, uint32_t plu);

// A counter record received (operations 159 and 166; the leading PLU of 159 is read by the caller).
struct ReceivedCounters {
  std::string name;         // in code page 1250, trailing white space removed
  CUfCurrency price;
  CUfCurrency value;        // from the register's double holding hundredths
  CUfCurrency quantity;     // from thousandths
  bool valueValid = true;   // false: the double is not a whole money value the system can hold
};
ReceivedCounters readElcomCounters(FrameData& data, const ElcomModel& model);

// Hundredths of the register's double as money, truncated toward zero. False for a value that is not a
// number or lies beyond what money holds.
bool elcomValueToMoney(double hundredths, CUfCurrency& money);

// A name received in the register's letters, zero bytes dropped, trailing white space removed.
std::string elcomNameFromDevice(const std::string& field);

}  // namespace plugelcom
