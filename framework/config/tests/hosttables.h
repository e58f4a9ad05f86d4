// Building host tables (2-D VARIANT SAFEARRAYs indexed (row, item)) for tests, the way a host fills them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "framework/config/propertyarray.h"
#include "platform/com/bstr.h"
#include "platform/com/oleauto.h"

namespace dob::config::testing {

struct Empty {};
struct Money {
  int64_t raw;
};
// One element: a long (VT_I4), an 8-bit text (VT_BSTR), an amount (VT_CY), a double (VT_R8, a wrong type for
// every reader) or nothing.
using Cell = std::variant<int32_t, std::string, Money, double, Empty>;

// Columns are items: table[item][row].
inline VARIANT makeTable(int32_t rows, const std::vector<std::vector<Cell>>& items) {
  SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows), 0}, {static_cast<ULONG>(items.size()), 0}};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
  for (size_t item = 0; item < items.size(); ++item) {
    for (size_t row = 0; row < items[item].size() && row < static_cast<size_t>(rows); ++row) {
      VARIANT element;
      VariantInit(&element);
      const Cell& cell = items[item][row];
      if (auto* number = std::get_if<int32_t>(&cell)) {
        element.vt = VT_I4;
        element.lVal = *number;
      } else if (auto* text = std::get_if<std::string>(&cell)) {
        element.vt = VT_BSTR;
        element.bstrVal = dob::com::bstrFromBytes(*text);
      } else if (auto* money = std::get_if<Money>(&cell)) {
        element.vt = VT_CY;
        element.cyVal.int64 = money->raw;
      } else if (auto* real = std::get_if<double>(&cell)) {
        element.vt = VT_R8;
        element.dblVal = *real;
      }
      LONG indices[2] = {static_cast<LONG>(row), static_cast<LONG>(item)};
      SafeArrayPutElement(array, indices, &element);
      VariantClear(&element);
    }
  }
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_ARRAY | VT_VARIANT;
  value.parray = array;
  return value;
}

inline VARIANT makeBytes(const std::vector<uint8_t>& bytes) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_ARRAY | VT_UI1;
  value.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) static_cast<uint8_t*>(value.parray->pvData)[i] = bytes[i];
  return value;
}

// Reads a built table back: (row, item) longs of a 2-D VARIANT array.
inline std::vector<std::vector<int32_t>> readLongTable(const VARIANT& value) {
  std::vector<std::vector<int32_t>> items;
  if (value.vt != (VT_ARRAY | VT_VARIANT) || value.parray == nullptr) return items;
  LONG rows = 0;
  LONG count = 0;
  SafeArrayGetUBound(value.parray, 1, &rows);
  SafeArrayGetUBound(value.parray, 2, &count);
  for (LONG item = 0; item <= count; ++item) {
    std::vector<int32_t> column;
    for (LONG row = 0; row <= rows; ++row) {
      LONG indices[2] = {row, item};
      VARIANT element;
      SafeArrayGetElement(value.parray, indices, &element);
      column.push_back(element.vt == VT_I4 ? element.lVal : INT32_MIN);
      VariantClear(&element);
    }
    items.push_back(column);
  }
  return items;
}

// Captures host-data warnings for the life of the object.
class WarningCapture {
 public:
  WarningCapture() {
    previous_ = setHostDataWarningSink([this](const std::string& text) { warnings.push_back(text); });
  }
  ~WarningCapture() { setHostDataWarningSink(std::move(previous_)); }
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;
  std::vector<std::string> warnings;

 private:
  HostDataWarningSink previous_;
};

}  // namespace dob::config::testing
