// The goods record of the DSP-585 and Alexia scales: as the computer sends it after "100" and as the scale returns
// it after "101".
//
// Layout (widths in characters): name 20, PLU 7, price in hundredths 6, unit 1, label format 2, bar-code type 1
// (0x16 for EAN-8, 0x17 for EAN-13), bar code 7, group 2, tare number 2, "+", shelf life 4, "+0000", open price 1,
// thirty zeros, then the description (remarks appended) ending with 0x13.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "devbase/records.h"
#include "plugins/dataprocess/protocol.h"

namespace plugdataprocess {

inline constexpr size_t kScaleNameWidth = 20;
inline constexpr size_t kScaleBarcodeWidth = 7;
inline constexpr char kBarcodeEan8 = 0x16;
inline constexpr char kBarcodeEan13 = 0x17;
// Bytes of a goods frame besides the description: STX, sequence, 'V', scale number, command, the fixed fields,
// 0x13, check and ETX. The description is cut so that the frame fits the scale's 1024 bytes.
inline constexpr size_t kGoodsFrameOverhead = 1 + 2 + 1 + 2 + 3 + 89 + 1 + 2 + 1;
inline constexpr size_t kLongestDescription = kScaleFrame - kGoodsFrameOverhead;

// The data of "100" for a goods record: host texts lose their control bytes; the name's @ [ \ ] ^ _ { | } become
// full stops (the scale writes Polish letters with them), "[CR]" in the description becomes a carriage return.
std::string scaleGoodsRecord(const CTowar& towar);

// A field of a goods whose value its fixed width in the record cannot hold: its name and the highest value it takes.
struct ScaleFieldTooWide {
  const char* field;
  const char* highest;
};

// The first field of `towar` whose value its fixed width in the record cannot hold (a shelf life of 10000 days, a
// label format of 123, a negative tare number), or nothing when every field fits. A value written wider than its
// field would shift every later field of the record.
std::optional<ScaleFieldTooWide> scaleFieldTooWide(const CTowar& towar);

// Reads a goods record from the reply's read position (after the command echo) into `towar`, every field marked
// present, up to and including the check and ETX. False when the layout is broken; a field that does not convert
// leaves the converter's error set.
bool readScaleGoodsRecord(ReplyReader& reader, CTowar& towar);

}  // namespace plugdataprocess
