/*
 * Wraps one host VARIANT, owned for the object's lifetime and cleared on destruction or
 * replacement. Every change of the value ends in record(), which caches the number of dimensions
 * and the element size. Element reads go through element(), which checks layout and bounds, and
 * the typed readers then check the element's type, each failure going to the warning sink. The
 * sink is process-wide and guarded by a mutex. CPropertySet reads item ids, names and amounts from
 * rows 0, 1 and 2 of such an array.
 */
#include "framework/config/propertyarray.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/com/bstr.h"
#include "platform/text/format.h"

namespace {

// Function-local statics are built on first use, so the lock and the sink exist whenever another
// translation unit first reports.
std::mutex& sinkLock() {
  static std::mutex lock;
  return lock;
}

HostDataWarningSink& currentSink() {
  static HostDataWarningSink sink;
  return sink;
}

// Formats the position for warnings, for example row 0, item 3 gives "(0, 3)".
std::string describe(int32_t row, int32_t item) { return dob::text::format("(%d, %d)", row, item); }

bool isTwoDimensionalVariantArray(const VARIANT& value) {
  // The type must be exactly VT_ARRAY | VT_VARIANT, so a by-reference array or an array of any
  // other element type is rejected here.
  if (value.vt != (VT_ARRAY | VT_VARIANT) || value.parray == nullptr) return false;
  VARTYPE elementType = VT_EMPTY;
  return SafeArrayGetDim(value.parray) == 2 && SUCCEEDED(SafeArrayGetVartype(value.parray, &elementType)) &&
         elementType == VT_VARIANT;
}

bool withinBounds(SAFEARRAY* array, UINT dimension, int32_t index) {
  LONG lower = 0;
  LONG upper = -1;
  // Dimensions are numbered from 1 here; a failed bounds query counts as out of bounds rather than
  // guessing a range.
  if (FAILED(SafeArrayGetLBound(array, dimension, &lower)) || FAILED(SafeArrayGetUBound(array, dimension, &upper))) {
    return false;
  }
  return index >= lower && index <= upper;
}

}  // namespace

HostDataWarningSink setHostDataWarningSink(HostDataWarningSink sink) {
  std::lock_guard guard(sinkLock());
  // Swapped under the lock so a concurrent report sees either the old sink or the new one, never a
  // half-assigned function.
  return std::exchange(currentSink(), std::move(sink));
}

void reportHostDataProblem(const std::string& text) {
  // The sink is copied under the lock and called after it is released, so a slow sink does not
  // block others and a sink may itself install another sink without deadlocking.
  HostDataWarningSink sink;
  {
    std::lock_guard guard(sinkLock());
    sink = currentSink();
  }
  if (sink) {
    sink(text);
  } else {
    // With no sink installed, the text goes to standard error with a "host data:" prefix.
    std::fprintf(stderr, "host data: %s\n", text.c_str());
  }
}

// ---- CPropertyArray -----------------------------------------------------------------------------------------

CPropertyArray::CPropertyArray() { VariantInit(&value_); }

// Delegating first leaves value_ VT_EMPTY, a valid target for VariantCopy; a failed copy is only
// reported, and record() then caches whatever value_ holds.
CPropertyArray::CPropertyArray(const CPropertyArray& other) : CPropertyArray() {
  if (FAILED(VariantCopy(&value_, &other.value_))) reportHostDataProblem("an array could not be copied");
  record();
}

CPropertyArray& CPropertyArray::operator=(const CPropertyArray& other) {
  if (this != &other) {
    // Copy-and-swap: the copy is made before anything changes, and the old value leaves with the
    // temporary and is cleared by its destructor.
    CPropertyArray copy(other);
    std::swap(value_, copy.value_);
    record();
  }
  return *this;
}

CPropertyArray::~CPropertyArray() { VariantClear(&value_); }

void CPropertyArray::Attach(VARIANT& value) {
  VariantClear(&value_);
  // This is a plain bitwise takeover; re-initialising the caller's VARIANT keeps the same array
  // from being cleared twice.
  value_ = value;
  VariantInit(&value);
  record();
}

void CPropertyArray::Clear() {
  VariantClear(&value_);
  record();
}

bool CPropertyArray::CopyTo(VARIANT& destination) const {
  // The destination's previous contents are freed even when the copy then fails.
  VariantClear(&destination);
  return SUCCEEDED(VariantCopy(&destination, &value_));
}

SAFEARRAY* CPropertyArray::Array() const {
  // A by-reference array counts as no array, so GetCount gives 0 and record() caches 0 and 0 for
  // it.
  return (value_.vt & VT_ARRAY) != 0 && (value_.vt & VT_BYREF) == 0 ? value_.parray : nullptr;
}

bool CPropertyArray::IsTable() const { return isTwoDimensionalVariantArray(value_); }

void CPropertyArray::record() {
  // Must follow every change of value_, because GetCount trusts dimensions_ to reject a dimension
  // that does not exist.
  SAFEARRAY* array = Array();
  dimensions_ = array == nullptr ? 0 : SafeArrayGetDim(array);
  elementSize_ = array == nullptr ? 0 : SafeArrayGetElemsize(array);
}

int32_t CPropertyArray::GetCount(UINT dimension) const {
  SAFEARRAY* array = Array();
  if (array == nullptr || dimension < 1 || dimension > dimensions_) return 0;
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(array, dimension, &lower)) || FAILED(SafeArrayGetUBound(array, dimension, &upper))) {
    return 0;
  }
  // The count is worked out in 64 bits so extreme bounds cannot overflow: lower 0 and upper 4 give
  // 5, upper -1 gives 0, and anything larger than INT32_MAX is clamped.
  const int64_t count = static_cast<int64_t>(upper) - lower + 1;
  return count <= 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

const VARIANT* CPropertyArray::element(int32_t row, int32_t item) const {
  if (!isTwoDimensionalVariantArray(value_)) {
    // A layout or bounds failure is reported here; a failure of SafeArrayPtrOfIndex itself below
    // yields nullptr without a warning.
    reportHostDataProblem(dob::text::format("element %s read from a value that is not a two-dimensional array "
                                            "of VARIANT (type 0x%04X)",
                                            describe(row, item).c_str(), static_cast<unsigned>(value_.vt)));
    return nullptr;
  }
  if (!withinBounds(value_.parray, 1, row) || !withinBounds(value_.parray, 2, item)) {
    reportHostDataProblem("element " + describe(row, item) + " lies outside the host's array");
    return nullptr;
  }
  LONG indices[2] = {row, item};
  void* address = nullptr;
  if (FAILED(SafeArrayPtrOfIndex(value_.parray, indices, &address)) || address == nullptr) return nullptr;
  return static_cast<const VARIANT*>(address);
}

std::optional<int32_t> CPropertyArray::TryGetLong(int32_t row, int32_t item) const {
  const VARIANT* value = element(row, item);
  if (value == nullptr) return std::nullopt;
  // Only these integer types are widened to 32 bits (VT_UI1 gives 0 to 255); any other type,
  // VT_EMPTY included, warns and gives nothing.
  switch (value->vt) {
    case VT_I4: return value->lVal;
    case VT_INT: return value->intVal;
    case VT_I2: return value->iVal;
    case VT_UI1: return value->bVal;
    default:
      reportHostDataProblem(dob::text::format("element %s has type 0x%04X where a number was expected",
                                              describe(row, item).c_str(), static_cast<unsigned>(value->vt)));
      return std::nullopt;
  }
}

std::optional<std::string> CPropertyArray::TryGetString(int32_t row, int32_t item) const {
  const VARIANT* value = element(row, item);
  if (value == nullptr) return std::nullopt;
  if (value->vt == VT_BSTR) return dob::com::eightBitTextOf(value->bstrVal);
  // Unlike the number reader, an empty or null element is accepted as an empty text without a
  // warning.
  if (value->vt == VT_EMPTY || value->vt == VT_NULL) return std::string();
  reportHostDataProblem(dob::text::format("element %s has type 0x%04X where a text was expected",
                                          describe(row, item).c_str(), static_cast<unsigned>(value->vt)));
  return std::nullopt;
}

std::optional<int64_t> CPropertyArray::TryGetValue8(int32_t row, int32_t item) const {
  const VARIANT* value = element(row, item);
  if (value == nullptr) return std::nullopt;
  // The raw 64-bit CURRENCY value is returned unscaled, so an amount of 23 arrives as 230000.
  if (value->vt == VT_CY) return value->cyVal.int64;
  reportHostDataProblem(dob::text::format("element %s has type 0x%04X where an amount was expected",
                                          describe(row, item).c_str(), static_cast<unsigned>(value->vt)));
  return std::nullopt;
}

bool CPropertyArray::PutLong(int32_t row, int32_t item, int32_t value) {
  // Unlike the readers, a write outside the array or into a wrong layout fails silently, with no
  // warning.
  if (!isTwoDimensionalVariantArray(value_) || !withinBounds(value_.parray, 1, row) ||
      !withinBounds(value_.parray, 2, item)) {
    return false;
  }
  VARIANT element;
  VariantInit(&element);
  element.vt = VT_I4;
  element.lVal = value;
  LONG indices[2] = {row, item};
  return SUCCEEDED(SafeArrayPutElement(value_.parray, indices, &element));
}

bool CPropertyArray::Create(int32_t rows, int32_t items) {
  if (rows < 0 || items < 0) return false;
  // Both lower bounds are 0; zero rows or items are allowed and make an empty array.
  SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows), 0}, {static_cast<ULONG>(items), 0}};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
  if (array == nullptr) return false;
  // The old value is cleared only after the new array exists, so a failed creation leaves the
  // object as it was.
  VariantClear(&value_);
  value_.vt = VT_ARRAY | VT_VARIANT;
  value_.parray = array;
  record();
  return true;
}

std::optional<std::vector<uint8_t>> CPropertyArray::TryGetBytes() const {
  // An empty value means no settings yet: no bytes, no warning.
  if (value_.vt == VT_EMPTY) return std::vector<uint8_t>();
  SAFEARRAY* array = Array();
  VARTYPE elementType = VT_EMPTY;
  // The vt, the dimension count, the element size and the array's own element type must all agree
  // on one-byte elements before the data is copied.
  const bool byteArray = array != nullptr && (value_.vt == (VT_ARRAY | VT_UI1) || value_.vt == (VT_ARRAY | VT_I1)) &&
                         SafeArrayGetDim(array) == 1 && SafeArrayGetElemsize(array) == 1 &&
                         SUCCEEDED(SafeArrayGetVartype(array, &elementType)) &&
                         (elementType == VT_UI1 || elementType == VT_I1);
  if (!byteArray) {
    reportHostDataProblem(dob::text::format("the settings array has type 0x%04X, not a one-dimensional byte array",
                                            static_cast<unsigned>(value_.vt)));
    return std::nullopt;
  }
  const int32_t count = GetCount(1);
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  void* data = nullptr;
  // An empty array skips the data access, so zero bytes never call SafeArrayAccessData.
  if (count > 0) {
    // A failed access gives nothing without a warning.
    if (FAILED(SafeArrayAccessData(array, &data)) || data == nullptr) return std::nullopt;
    std::memcpy(bytes.data(), data, bytes.size());
    SafeArrayUnaccessData(array);
  }
  return bytes;
}

bool CPropertyArray::PutBytes(const std::vector<uint8_t>& bytes) {
  // The new array is filled completely before the old value is cleared, so any failure keeps the
  // previous value.
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (array == nullptr) return false;
  if (!bytes.empty()) {
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data)) || data == nullptr) {
      SafeArrayDestroy(array);
      return false;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
  }
  VariantClear(&value_);
  value_.vt = VT_ARRAY | VT_UI1;
  value_.parray = array;
  record();
  return true;
}

// ---- CPropertySet -------------------------------------------------------------------------------------------

CPozycjaListy CPropertySet::Item(int32_t index) const {
  // A missing or non-numeric id reads as -1 and a bad name as empty; the array reports each bad
  // element.
  if (!inRange(index)) return {-1, {}};
  return {array_.TryGetLong(0, index).value_or(-1), array_.GetString(1, index)};
}

CUfCurrency CPropertySet::Value(int32_t index) const {
  if (!inRange(index)) return CUfCurrency();
  // A missing or non-CURRENCY element reads as a raw 0.
  return CUfCurrency::FromRaw(array_.GetValue8(2, index));
}

std::string CPropertySet::textOfRow(int32_t row, int32_t index) const {
  // An index beyond the items gives empty without touching the array; a missing row 2 or 3 reads
  // as empty after the array's warning.
  if (!inRange(index)) return {};
  return array_.GetString(row, index);
}
