// VARIANT lifetime, copy and the coercions between the scalar types.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <variant>

#include "platform/com/numparse.h"
#include "platform/com/oleauto.h"

namespace {

using dob::com::detail::DecimalNumber;

bool isArray(VARTYPE vt) { return (vt & VT_ARRAY) != 0; }
bool isByRef(VARTYPE vt) { return (vt & VT_BYREF) != 0; }

// Only the listed base types count as scalars; any other, VT_VARIANT alone included, is rejected
// here.
bool knownScalar(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BSTR: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_I1: case VT_UI1: case VT_UI2:
    case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

// A by-reference type passes whatever it points to, since a reference is neither freed nor
// deep-copied. An array needs a known scalar element or VT_VARIANT elements. A plain type must be
// a known scalar. VariantClear, VariantCopy and VariantChangeTypeEx refuse anything else with
// DISP_E_BADVARTYPE.
bool validType(VARTYPE vt) {
  if (isByRef(vt)) return true;
  if (isArray(vt)) return knownScalar(vt & VT_TYPEMASK) || (vt & VT_TYPEMASK) == VT_VARIANT;
  return knownScalar(vt);
}

// ---- coercion -------------------------------------------------------------------------------------------
// The value of a source VARIANT: an exact decimal (integers, CY, BOOL, numeric text) or a double.
using Number = std::variant<DecimalNumber, double>;

// Sign and magnitude are split, and the magnitude is negated in unsigned arithmetic so that the
// most negative long long does not overflow. For example, decimalOf(-12345, -4) gives digits
// "12345", exponent -4 and negative set, which is -1.2345. A zero keeps exponent 0, so zero has
// one form.
DecimalNumber decimalOf(long long value, int exponent = 0) {
  DecimalNumber number;
  number.negative = value < 0;
  const unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  number.digits = std::to_string(magnitude);
  number.exponent = magnitude == 0 ? 0 : exponent;
  return number;
}

// Used for VT_UI8, whose values above the long long range decimalOf could not take; it sets the
// digits only.
DecimalNumber decimalOfUnsigned(unsigned long long value) {
  DecimalNumber number;
  number.digits = std::to_string(value);
  return number;
}

// Compares ASCII letters without regard to case, and any code unit above 0x7F fails. A null text
// equals only the empty word. The loop stops at the word's end, so the last check requires the
// text to end there too: "TRUE" matches "true", but "trueish" does not.
bool equalsNoCaseAscii(const OLECHAR* text, const char* word) {
  if (text == nullptr) return *word == 0;
  for (; *word != 0; ++text, ++word) {
    if (*text > 0x7F) return false;
    char c = static_cast<char>(*text);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    char w = *word;
    if (w >= 'A' && w <= 'Z') w = static_cast<char>(w - 'A' + 'a');
    if (c != w) return false;
  }
  return *text == 0;
}

// Reads the source as an exact decimal wherever it is exact: integers, BOOL as -1 or 0, and CY as
// its 64-bit count with exponent -4, so 12.5 in currency is 125000 × 10^-4. R4, R8 and DATE are
// read as a double. Text is first tried as "true" or "false" in any case, then parsed as a
// decimal. Any other type, VT_NULL included, is a type mismatch.
HRESULT numberOf(const VARIANT& source, Number* out) {
  switch (source.vt) {
    case VT_EMPTY: *out = decimalOf(0); return S_OK;
    case VT_I1: *out = decimalOf(source.cVal); return S_OK;
    case VT_UI1: *out = decimalOf(source.bVal); return S_OK;
    case VT_I2: *out = decimalOf(source.iVal); return S_OK;
    case VT_UI2: *out = decimalOf(source.uiVal); return S_OK;
    case VT_I4: *out = decimalOf(source.lVal); return S_OK;
    case VT_INT: *out = decimalOf(source.intVal); return S_OK;
    case VT_UI4: *out = decimalOf(source.ulVal); return S_OK;
    case VT_UINT: *out = decimalOf(source.uintVal); return S_OK;
    case VT_I8: *out = decimalOf(source.llVal); return S_OK;
    case VT_UI8: *out = decimalOfUnsigned(source.ullVal); return S_OK;
    case VT_BOOL: *out = decimalOf(source.boolVal != 0 ? -1 : 0); return S_OK;
    case VT_CY: *out = decimalOf(source.cyVal.int64, -4); return S_OK;
    case VT_R4: *out = static_cast<double>(source.fltVal); return S_OK;
    case VT_R8: *out = source.dblVal; return S_OK;
    case VT_DATE: *out = source.date; return S_OK;
    case VT_BSTR: {
      if (equalsNoCaseAscii(source.bstrVal, "true")) { *out = decimalOf(-1); return S_OK; }
      if (equalsNoCaseAscii(source.bstrVal, "false")) { *out = decimalOf(0); return S_OK; }
      // A null BSTR stands for the empty string, so the parser gets an empty text instead of a
      // null pointer.
      static const OLECHAR kEmpty[] = {0};
      auto parsed = dob::com::detail::parseDecimal(source.bstrVal == nullptr ? kEmpty : source.bstrVal);
      if (!parsed) return DISP_E_TYPEMISMATCH;
      *out = *parsed;
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// The number as an integer scaled by 10^scale, rounded half to even.
HRESULT scaledOf(const Number& number, int scale, std::int64_t* out) {
  // An exact decimal is scaled by the decimal helper, and any failure of it is reported as
  // overflow.
  if (const auto* exact = std::get_if<DecimalNumber>(&number)) {
    auto scaled = dob::com::detail::scaledInteger(*exact, scale);
    if (!scaled) return DISP_E_OVERFLOW;
    *out = *scaled;
    return S_OK;
  }
  // A double is multiplied by 10^scale and rounded with nearbyint, which rounds half to even in
  // the default rounding mode, so 2.5 at scale 0 gives 2. The range check is written negated so
  // that a NaN fails it too. The upper bound is 2^63, exclusive.
  const double value = std::nearbyint(std::get<double>(number) * std::pow(10.0, scale));
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return DISP_E_OVERFLOW;
  *out = static_cast<std::int64_t>(value);
  return S_OK;
}

double doubleOf(const Number& number) {
  if (const auto* exact = std::get_if<DecimalNumber>(&number)) return dob::com::detail::toDouble(*exact);
  return std::get<double>(number);
}

// Rounds to an integer at scale 0, then checks the target's range. The upper bound is compared in
// unsigned so that T = unsigned long long works, whose maximum does not fit a long long. For
// example, 300 into VT_UI1 is above 255 and -1 is below 0, and both give DISP_E_OVERFLOW.
template <class T>
HRESULT integerInto(const Number& number, T* target) {
  std::int64_t value = 0;
  const HRESULT hr = scaledOf(number, 0, &value);
  if (FAILED(hr)) return hr;
  if (value < static_cast<long long>(std::numeric_limits<T>::min()) ||
      (value > 0 && static_cast<unsigned long long>(value) > static_cast<unsigned long long>(std::numeric_limits<T>::max())))
    return DISP_E_OVERFLOW;
  *target = static_cast<T>(value);
  return S_OK;
}

// Widens each byte to one UTF-16 code unit; the texts given to it here are ASCII.
BSTR bstrOfAscii(const std::string& text) {
  std::u16string wide(text.begin(), text.end());
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// Writes the decimal in plain notation. A positive exponent appends zeros: "12" with exponent 2
// gives "1200". A negative exponent first pads with zeros until a digit stands before the point,
// then inserts the point and trims trailing zeros and a bare point. For example, "5" with exponent
// -3 becomes "0005", then "0.005". "125000" with exponent -4 becomes "12.5000", then "12.5", and
// "10000" with exponent -4 ends as "1".
std::string textOf(const DecimalNumber& number) {
  std::string text = number.digits;
  if (number.exponent > 0) {
    text.append(static_cast<std::size_t>(number.exponent), '0');
  } else if (number.exponent < 0) {
    const std::size_t decimals = static_cast<std::size_t>(-number.exponent);
    if (text.size() <= decimals) text.insert(0, decimals - text.size() + 1, '0');
    text.insert(text.size() - decimals, ".");
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return (number.negative ? "-" : "") + text;
}

// A DATE is refused as a type mismatch. A BOOL gives "True" or "False" only with
// VARIANT_ALPHABOOL; without it the -1 from numberOf is written, so VARIANT_TRUE becomes "-1". A
// double is printed with 15 significant digits in %G form, so 1e20 gives "1E+20". A null from the
// allocator is reported as E_OUTOFMEMORY.
HRESULT textInto(const VARIANT& source, const Number& number, USHORT flags, BSTR* target) {
  std::string text;
  if (source.vt == VT_DATE) return DISP_E_TYPEMISMATCH;
  if (source.vt == VT_BOOL && (flags & VARIANT_ALPHABOOL) != 0) {
    text = source.boolVal != 0 ? "True" : "False";
  } else if (const auto* exact = std::get_if<DecimalNumber>(&number)) {
    text = textOf(*exact);
  } else {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15G", std::get<double>(number));
    text = buffer;
  }
  *target = bstrOfAscii(text);
  return *target == nullptr ? E_OUTOFMEMORY : S_OK;
}

// Converts one plain source to one plain target type through a Number: numberOf reads the source
// once, and the target's case writes it. result->vt is set first and reset to VT_EMPTY when a
// conversion fails. A target of VT_EMPTY succeeds without reading the source, and BSTR to BSTR is
// a copy. An IUnknown or a NULL on either side is a type mismatch.
HRESULT coerce(const VARIANT& source, USHORT flags, VARTYPE vt, VARIANT* result) {
  result->vt = vt;
  if (vt == VT_EMPTY) return S_OK;
  if (vt == VT_BSTR && source.vt == VT_BSTR) return VariantCopy(result, &source);
  if (vt == VT_UNKNOWN || source.vt == VT_UNKNOWN || source.vt == VT_NULL || vt == VT_NULL) {
    result->vt = VT_EMPTY;
    return DISP_E_TYPEMISMATCH;
  }
  Number number;
  HRESULT hr = numberOf(source, &number);
  if (FAILED(hr)) {
    result->vt = VT_EMPTY;
    return hr;
  }
  switch (vt) {
    case VT_I1: hr = integerInto(number, &result->cVal); break;
    case VT_UI1: hr = integerInto(number, &result->bVal); break;
    case VT_I2: hr = integerInto(number, &result->iVal); break;
    case VT_UI2: hr = integerInto(number, &result->uiVal); break;
    case VT_I4: hr = integerInto(number, &result->lVal); break;
    case VT_INT: hr = integerInto(number, &result->intVal); break;
    case VT_UI4: hr = integerInto(number, &result->ulVal); break;
    case VT_UINT: hr = integerInto(number, &result->uintVal); break;
    case VT_I8: hr = integerInto(number, &result->llVal); break;
    case VT_UI8: hr = integerInto(number, &result->ullVal); break;
    case VT_CY: hr = scaledOf(number, 4, &result->cyVal.int64); break;
    case VT_R8: result->dblVal = doubleOf(number); break;
    case VT_DATE:
      // Text is not read as a date, so a BSTR source is refused. Any other number becomes the
      // date's double value unchanged.
      if (source.vt == VT_BSTR) hr = DISP_E_TYPEMISMATCH;
      result->date = doubleOf(number);
      break;
    case VT_R4: {
      const double value = doubleOf(number);
      // Only a finite value beyond the range of float is an overflow, so 1e39 fails. Infinities
      // and NaN convert as they are, and the cast rounds away any precision that float lacks.
      if (std::fabs(value) > std::numeric_limits<float>::max() && std::isfinite(value)) hr = DISP_E_OVERFLOW;
      result->fltVal = static_cast<float>(value);
      break;
    }
    case VT_BOOL: {
      // Zero in either form is false and anything else is true, so 0.5 gives VARIANT_TRUE. An
      // exact number is tested by comparing its digit string with "0", the form decimalOf writes
      // for zero.
      const bool isZero = std::visit(
          [](const auto& n) {
            if constexpr (std::is_same_v<std::decay_t<decltype(n)>, double>) return n == 0.0;
            else return n.digits == "0";
          },
          number);
      result->boolVal = isZero ? VARIANT_FALSE : VARIANT_TRUE;
      break;
    }
    case VT_BSTR: hr = textInto(source, number, flags, &result->bstrVal); break;
    // A target type with no case here, such as VT_ERROR, is reported as a bad variant type even
    // though validType accepts it.
    default: hr = DISP_E_BADVARTYPE; break;
  }
  if (FAILED(hr)) result->vt = VT_EMPTY;
  return hr;
}

}  // namespace

// Zeroes every byte, so pointer members read as null and a later VariantClear has nothing to free.
// A null argument is ignored.
void VariantInit(VARIANT* v) {
  if (v == nullptr) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

// Frees what the variant owns by its type (an array, a BSTR, or one reference on an interface),
// then zeroes it to VT_EMPTY. An invalid type is left untouched with DISP_E_BADVARTYPE. A failing
// SafeArrayDestroy also leaves the variant as it was, so the array is not lost.
HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  if (!validType(v->vt)) return DISP_E_BADVARTYPE;
  if (isByRef(v->vt)) {
    // A reference owns nothing.
  } else if (isArray(v->vt)) {
    const HRESULT hr = SafeArrayDestroy(v->parray);
    if (FAILED(hr)) return hr;
  } else if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if (v->vt == VT_UNKNOWN) {
    if (v->punkVal != nullptr) v->punkVal->Release();
  }
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
  return S_OK;
}

// Builds the whole copy in a local and clears the destination only once that has succeeded, so a
// failed copy leaves the destination unchanged. Copying a variant onto itself does nothing;
// clearing first would destroy the value being copied.
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (destination == source) return S_OK;
  if (!validType(source->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy;
  std::memcpy(&copy, source, sizeof copy);
  if (isByRef(source->vt)) {
    // A reference is copied as the reference.
  } else if (isArray(source->vt)) {
    const HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
    if (FAILED(hr)) return hr;
  } else if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
    // The BSTR is duplicated by its byte length, so embedded nulls and an odd byte count survive
    // the copy. A null BSTR stays null.
    copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal), SysStringByteLen(source->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if (source->vt == VT_UNKNOWN && source->punkVal != nullptr) {
    // An interface is shared, not duplicated: the copy holds one more reference on it.
    source->punkVal->AddRef();
  }
  const HRESULT hr = VariantClear(destination);
  if (FAILED(hr)) {
    // When the destination cannot be cleared, the resources the copy just took are freed again.
    VariantClear(&copy);
    return hr;
  }
  std::memcpy(destination, &copy, sizeof copy);
  return S_OK;
}

// The locale is not used. A source already of the target type is copied, and arrays and references
// convert only to their own type. The source is read fully into the local result before the
// destination is cleared, which matters when both are the same variant.
HRESULT VariantChangeTypeEx(VARIANT* destination, const VARIANT* source, LCID /*lcid*/, USHORT flags, VARTYPE vt) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (!validType(source->vt) || !validType(vt)) return DISP_E_BADVARTYPE;
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = S_OK;
  if (source->vt == vt) {
    hr = VariantCopy(&result, source);
  } else if (isArray(vt) || isArray(source->vt) || isByRef(vt) || isByRef(source->vt)) {
    hr = DISP_E_TYPEMISMATCH;
  } else {
    hr = coerce(*source, flags, vt, &result);
  }
  if (FAILED(hr)) return hr;
  hr = VariantClear(destination);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  std::memcpy(destination, &result, sizeof result);
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE vt) {
  // 1033 is passed as the locale, which VariantChangeTypeEx does not read.
  return VariantChangeTypeEx(destination, source, 1033, flags, vt);
}
