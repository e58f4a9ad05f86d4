// Host arrays: one VARIANT holding a SAFEARRAY that the host (another process) filled. Two-dimensional arrays
// are indexed (row, item) with lower bounds 0; texts are VT_BSTR elements holding 8-bit code page 1250 text.
//
// Nothing the host sent is trusted: every read checks that there is an array, that it has the dimensions and
// element type asked for, that the indices lie within its bounds and that the element has the expected type.
// A read that fails these checks gives an empty value (0, an empty text, nothing from the Try* readers) and
// reports the problem once per read through the host-data warning sink.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/config/positions.h"
#include "platform/com/oleauto.h"

// Where warnings about malformed host data go: standard error unless a sink is installed (tests capture them).
// Returns the sink installed before.
using HostDataWarningSink = std::function<void(const std::string&)>;
HostDataWarningSink setHostDataWarningSink(HostDataWarningSink sink);
void reportHostDataProblem(const std::string& text);

class CPropertyArray {
 public:
  CPropertyArray();
  CPropertyArray(const CPropertyArray& other);
  CPropertyArray& operator=(const CPropertyArray& other);
  ~CPropertyArray();

  // Takes the VARIANT over (the caller's is left VT_EMPTY); the previous value is cleared. Records the number
  // of dimensions and the element size of its array (0 and 0 when it holds none).
  void Attach(VARIANT& value);
  // Clears the value.
  void Clear();
  // A deep copy of the value into the caller's VARIANT (cleared first); false when the copy fails.
  bool CopyTo(VARIANT& destination) const;

  const VARIANT& Value() const { return value_; }
  SAFEARRAY* Array() const;
  // True when the value is a two-dimensional array of VARIANT elements (the layout of every host table).
  bool IsTable() const;
  UINT Dimensions() const { return dimensions_; }
  UINT ElementSize() const { return elementSize_; }

  // Upper bound - lower bound + 1 of dimension 1 (rows) or 2 (items); 0 when the upper bound is below the
  // lower one, or there is no such dimension.
  int32_t GetCount(UINT dimension) const;

  // Elements of a two-dimensional VARIANT array.
  std::optional<int32_t> TryGetLong(int32_t row, int32_t item) const;
  std::optional<std::string> TryGetString(int32_t row, int32_t item) const;
  std::optional<int64_t> TryGetValue8(int32_t row, int32_t item) const;
  int32_t GetLong(int32_t row, int32_t item) const { return TryGetLong(row, item).value_or(0); }
  std::string GetString(int32_t row, int32_t item) const { return TryGetString(row, item).value_or(std::string()); }
  int64_t GetValue8(int32_t row, int32_t item) const { return TryGetValue8(row, item).value_or(0); }
  // Stores a VT_I4 element; false outside the array.
  bool PutLong(int32_t row, int32_t item, int32_t value);
  // A new two-dimensional VT_VARIANT array of rows x items (VT_EMPTY elements) in place of the value.
  bool Create(int32_t rows, int32_t items);

  // The bytes of a one-dimensional array of one-byte elements (VT_UI1 or VT_I1): nothing, with a warning,
  // when the value is anything else. VT_EMPTY gives no bytes without a warning.
  std::optional<std::vector<uint8_t>> TryGetBytes() const;
  // A new one-dimensional VT_UI1 array holding the bytes in place of the value.
  bool PutBytes(const std::vector<uint8_t>& bytes);

 private:
  // The element at (row, item) of a 2-D VT_VARIANT array, or nullptr with a warning.
  const VARIANT* element(int32_t row, int32_t item) const;
  void record();

  VARIANT value_;
  UINT dimensions_ = 0;
  UINT elementSize_ = 0;
};

// One host set (DOBPROPERTYSET, DOBPROPERTYVATSET): item i has its id at (0, i), its name at (1, i) and, in the
// VAT set, its rate at (2, i) as a CURRENCY.
class CPropertySet : public CPozycjeBase {
 public:
  // Takes the host's VARIANT over.
  void Attach(VARIANT& value) { array_.Attach(value); }
  void Clear() { array_.Clear(); }

  int32_t Count() const override { return array_.GetCount(2); }
  CPozycjaListy Item(int32_t index) const override;
  // The row-2 value as a valid amount (0 when it is missing or not a CURRENCY).
  CUfCurrency Value(int32_t index) const override;
  int32_t GetCount(UINT dimension) const { return array_.GetCount(dimension); }
  // The text of row 2 or row 3 of an item; empty outside.
  std::string GetText2(int32_t index) const { return textOfRow(2, index); }
  std::string GetText3(int32_t index) const { return textOfRow(3, index); }

  const CPropertyArray& Array() const { return array_; }

 private:
  bool inRange(int32_t index) const { return index >= 0 && index < Count(); }
  std::string textOfRow(int32_t row, int32_t index) const;

  CPropertyArray array_;
};
