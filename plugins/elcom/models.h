// The seven Elcom Euro models the plug-in serves: the model code byte of the command frame, the PLU
// capacity and the record format (short: 7-byte bar codes and 14-byte names; long: 9 and 20).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plugelcom {

struct ElcomModel {
  int number = 0;             // 1 to 7; 0 for a model id outside the table
  const char* id = "";        // the data file's idModelu
  uint8_t code = 0;           // model code byte of the command frame
  uint32_t capacity = 0;      // PLU capacity; the default highest PLU code
  bool longFormat = false;

  size_t barcodeBytes() const { return longFormat ? 9 : 7; }
  // The most digits of a bar code: two to a byte of its BCD field.
  size_t barcodeDigits() const { return 2 * barcodeBytes(); }
  size_t nameBytes() const { return longFormat ? 20 : 14; }
  // A goods record as the register sends it (operation 157) and as the computer sends it (operation 29).
  size_t goodsRecordBytes() const { return barcodeBytes() + nameBytes() + 3 + 4 + 4; }
  size_t sentGoodsRecordBytes() const { return 2 + 2 + barcodeBytes() + nameBytes() + 3 + 4; }
  // A counter record (operations 159 and 166, without the leading PLU of 159).
  size_t counterRecordBytes() const { return barcodeBytes() + nameBytes() + 3 + 4 + 8 + 4 + 4; }
  // The Euro 2100 models take a line break before every transaction.
  bool breakBeforeTransaction() const { return number == 6 || number == 7; }
};

// The model of a data file's idModelu; model 0 (code 0, capacity 0, short format) for any other id.
const ElcomModel& detectElcomModel(const std::string& idModelu);
// The model of the loaded data file (model 0 without one).
const ElcomModel& currentElcomModel();

}  // namespace plugelcom
