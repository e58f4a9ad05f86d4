// Encoding and decoding of the values of cross-process calls.
#include "platform/com/remote/wire.h"

#include <cstring>
#include <limits>

#include "platform/com/hresult.h"

namespace dob::com::remote {

namespace {

// Written in place of the byte length to mark a null BSTR; the reader checks for it before taking
// any bytes, so a null string and an empty one come back distinct.
constexpr std::uint32_t kNullBstr = 0xFFFFFFFFu;
// Elements of one array dimension that a message may announce.
constexpr std::uint32_t kMaxDimensionElements = 1u << 24;

// Element types that both the writer and the reader handle in a SAFEARRAY; each case here needs a
// matching case in both element functions, which otherwise reject the value.
bool isArrayElementType(VARTYPE vt) {
  switch (vt) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR: case VT_ERROR:
    case VT_BOOL: case VT_VARIANT: case VT_UNKNOWN: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

// The plain (non-array) types a VARIANT may carry across.
bool isVariantScalarType(VARTYPE vt) {
  // VT_VARIANT is left out so a scalar VARIANT never holds another by value; nesting only comes
  // through arrays of VT_VARIANT.
  return vt == VT_EMPTY || vt == VT_NULL || (vt != VT_VARIANT && isArrayElementType(vt));
}

// load and store copy through memcpy, so unaligned positions in an array's data and the change of
// type stay defined.
template <class T>
T load(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <class T>
void store(void* p, T value) {
  std::memcpy(p, &value, sizeof value);
}

// The count of elements of an array, or nothing when it overflows.
std::optional<std::uint64_t> elementCount(const SAFEARRAY& array) {
  // The product is checked after every dimension, so the 64-bit count cannot overflow before the
  // check. For example, 65536 x 65536 reaches 2^32, which is over the uint32 limit, so the result
  // is nothing and safeArrayAt returns E_INVALIDARG.
  std::uint64_t count = 1;
  for (USHORT d = 0; d < array.cDims; ++d) {
    count *= array.rgsabound[d].cElements;
    if (count > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return count;
}

}  // namespace

// ---- writer ------------------------------------------------------------------------------------------------

template <class T>
void WireWriter::little(T v) {
  // Byte i is v >> 8i, so the order is little-endian on any host: the u16 0x1234 goes out as 0x34,
  // then 0x12.
  std::uint8_t bytes[sizeof v];
  for (std::size_t i = 0; i < sizeof v; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
  raw(bytes, sizeof bytes);
}

void WireWriter::u16(std::uint16_t v) { little(v); }

void WireWriter::u32(std::uint32_t v) { little(v); }

void WireWriter::u64(std::uint64_t v) { little(v); }

// The float goes as its bit pattern, so f32 on the reader gets back exactly the same value, NaNs
// included.
void WireWriter::f32(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  u32(bits);
}

void WireWriter::f64(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  u64(bits);
}

// Data1 to Data3 go little-endian and Data4 as its raw bytes; WireReader::guid reads the same
// layout.
void WireWriter::guid(const GUID& v) {
  u32(v.Data1);
  u16(v.Data2);
  u16(v.Data3);
  raw(v.Data4, sizeof v.Data4);
}

void WireWriter::raw(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}

// The byte length covers the contents without the terminator; the reader rebuilds the string with
// SysAllocStringByteLen of that same length.
void WireWriter::bstr(BSTR v) {
  if (v == nullptr) {
    u32(kNullBstr);
    return;
  }
  const UINT length = SysStringByteLen(v);
  u32(length);
  raw(v, length);
}

// A null object is tag 0 and needs no codec. A non-null object without a codec fails before
// anything is written.
HRESULT WireWriter::object(IUnknown* object, REFIID iid) {
  if (object == nullptr) {
    u8(0);
    return S_OK;
  }
  if (codec_ == nullptr) return RPC_E_CLIENT_CANTMARSHAL_DATA;
  return codec_->writeObject(*this, object, iid);
}

// Widths follow the type: VT_BOOL takes 2 bytes and VT_CY 8, copied as plain integers. VT_VARIANT
// recurses with depth + 1.
HRESULT WireWriter::element(VARTYPE vt, const void* p, int depth) {
  switch (vt) {
    case VT_I1: case VT_UI1: u8(load<std::uint8_t>(p)); return S_OK;
    case VT_I2: case VT_UI2: case VT_BOOL: u16(load<std::uint16_t>(p)); return S_OK;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: u32(load<std::uint32_t>(p)); return S_OK;
    case VT_R4: f32(load<float>(p)); return S_OK;
    case VT_R8: case VT_DATE: f64(load<double>(p)); return S_OK;
    case VT_I8: case VT_UI8: case VT_CY: u64(load<std::uint64_t>(p)); return S_OK;
    case VT_BSTR: bstr(load<BSTR>(p)); return S_OK;
    case VT_UNKNOWN: return object(load<IUnknown*>(p), IID_IUnknown);
    case VT_VARIANT: return variantAt(*static_cast<const VARIANT*>(p), depth + 1);
    default: return DISP_E_BADVARTYPE;
  }
}

HRESULT WireWriter::variantAt(const VARIANT& v, int depth) {
  // The depth limit stops arrays of variants that hold arrays from recursing without bound.
  if (depth > kMaxVariantDepth) return DISP_E_BADVARTYPE;
  if ((v.vt & VT_ARRAY) != 0) {
    // Rejects every flag besides VT_ARRAY (VT_BYREF, for example), and any array whose own vt
    // disagrees with the variant's.
    if ((v.vt & ~(VT_ARRAY | VT_TYPEMASK)) != 0 || !isArrayElementType(v.vt & VT_TYPEMASK)) return DISP_E_BADVARTYPE;
    if (v.parray != nullptr && v.parray->vt != (v.vt & VT_TYPEMASK)) return DISP_E_BADVARTYPE;
    u16(v.vt);
    return safeArrayAt(v.parray, depth);
  }
  if (!isVariantScalarType(v.vt)) return DISP_E_BADVARTYPE;
  u16(v.vt);
  if (v.vt == VT_EMPTY || v.vt == VT_NULL) return S_OK;
  // Every scalar member shares the union's start with llVal, so element reads the width that vt
  // names from there.
  return element(v.vt, &v.llVal, depth);
}

HRESULT WireWriter::safeArrayAt(SAFEARRAY* array, int depth) {
  if (array == nullptr) {
    u8(0);
    return S_OK;
  }
  // Everything is checked before u8(1), so a rejected array adds no bytes. The layout is: a tag,
  // the vt, the dims, a count and lower bound per dimension, then the elements in memory order.
  if (array->cDims == 0 || array->cDims > SAFEARRAY_MAX_DIMS || !isArrayElementType(array->vt))
    return DISP_E_BADVARTYPE;
  const auto count = elementCount(*array);
  if (!count) return E_INVALIDARG;
  u8(1);
  u16(array->vt);
  u16(array->cDims);
  for (USHORT d = 0; d < array->cDims; ++d) {
    u32(array->rgsabound[d].cElements);
    i32(array->rgsabound[d].lLbound);
  }
  const auto* data = static_cast<const std::uint8_t*>(array->pvData);
  // A 2x3 array writes 6 elements, each cbElements apart. A failing element returns with the
  // earlier elements already written.
  for (std::uint64_t i = 0; i < *count; ++i) {
    const HRESULT hr = element(array->vt, data + i * array->cbElements, depth);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// ---- reader ------------------------------------------------------------------------------------------------

HRESULT WireReader::fail() noexcept {
  // Failure sticks: position_ moves to the end, so remaining() is 0 and every later take fails.
  ok_ = false;
  position_ = bytes_.size();
  return RPC_E_INVALID_DATA;
}

// Returns a pointer into bytes_ and advances past it; null after an earlier failure or when too
// few bytes are left.
const std::uint8_t* WireReader::take(std::size_t size) {
  if (!ok_ || size > remaining()) {
    fail();
    return nullptr;
  }
  const std::uint8_t* p = bytes_.data() + position_;
  position_ += size;
  return p;
}

std::uint8_t WireReader::u8() {
  const std::uint8_t* p = take(1);
  // On short input the numeric readers return 0; callers look at ok_ to tell that apart from a
  // real 0.
  return p == nullptr ? 0 : p[0];
}

std::uint16_t WireReader::u16() {
  const std::uint8_t* p = take(2);
  // Little-endian assembly: the bytes 0x34 0x12 give 0x1234.
  return p == nullptr ? 0 : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t WireReader::u32() {
  const std::uint8_t* p = take(4);
  if (p == nullptr) return 0;
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::uint64_t WireReader::u64() {
  const std::uint8_t* p = take(8);
  if (p == nullptr) return 0;
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

float WireReader::f32() {
  const std::uint32_t bits = u32();
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

double WireReader::f64() {
  const std::uint64_t bits = u64();
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

GUID WireReader::guid() {
  GUID g{};
  g.Data1 = u32();
  g.Data2 = u16();
  g.Data3 = u16();
  // If Data4 is cut short, the partly filled GUID is dropped and a zero GUID is returned with ok_
  // false.
  if (!raw(g.Data4, sizeof g.Data4)) return GUID{};
  return g;
}

bool WireReader::raw(void* data, std::size_t size) {
  const std::uint8_t* p = take(size);
  if (p == nullptr) return false;
  // Skips memcpy for size 0, where data may be null.
  if (size != 0) std::memcpy(data, p, size);
  return true;
}

HRESULT WireReader::bstr(BSTR* out) {
  *out = nullptr;
  const std::uint32_t length = u32();
  if (!ok_) return RPC_E_INVALID_DATA;
  if (length == kNullBstr) return S_OK;
  // take bounds the announced length by the bytes left before anything is allocated, so a length
  // beyond the message fails instead of allocating.
  const std::uint8_t* p = take(length);
  if (p == nullptr) return RPC_E_INVALID_DATA;
  *out = SysAllocStringByteLen(reinterpret_cast<const char*>(p), length);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT WireReader::object(REFIID iid, void** ppv) {
  *ppv = nullptr;
  // Tag 0 is null; any other tag is the codec's. If the codec fails, ppv is cleared and the reader
  // fails too, so nothing further is read.
  const std::uint8_t tag = u8();
  if (!ok_) return RPC_E_INVALID_DATA;
  if (tag == 0) return S_OK;
  if (codec_ == nullptr) return fail();
  const HRESULT hr = codec_->readObject(*this, tag, iid, ppv);
  if (FAILED(hr)) {
    *ppv = nullptr;
    if (ok_) fail();
  }
  return hr;
}

HRESULT WireReader::element(VARTYPE vt, void* p, int depth) {
  switch (vt) {
    case VT_I1: case VT_UI1: store(p, u8()); break;
    case VT_I2: case VT_UI2: case VT_BOOL: store(p, u16()); break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: store(p, u32()); break;
    case VT_R4: store(p, f32()); break;
    case VT_R8: case VT_DATE: store(p, f64()); break;
    case VT_I8: case VT_UI8: case VT_CY: store(p, u64()); break;
    case VT_BSTR: return bstr(static_cast<BSTR*>(p));
    case VT_UNKNOWN: return object(IID_IUnknown, static_cast<void**>(p));
    case VT_VARIANT: return variantAt(static_cast<VARIANT*>(p), depth + 1);
    default: return fail();
  }
  // Numeric cases learn of failure only through ok_, because short reads return 0.
  return ok_ ? S_OK : RPC_E_INVALID_DATA;
}

HRESULT WireReader::variantAt(VARIANT* out, int depth) {
  VariantInit(out);
  // out is already VT_EMPTY, so even an early return leaves it safe to clear.
  if (depth > kMaxVariantDepth) return fail();
  const VARTYPE vt = u16();
  if (!ok_) return RPC_E_INVALID_DATA;
  if ((vt & VT_ARRAY) != 0) {
    if ((vt & ~(VT_ARRAY | VT_TYPEMASK)) != 0 || !isArrayElementType(vt & VT_TYPEMASK)) return fail();
    SAFEARRAY* array = nullptr;
    const HRESULT hr = safeArrayAt(&array, depth);
    if (FAILED(hr)) return hr;
    // The array's element type must match the variant's, the same rule the writer applies;
    // otherwise the array is destroyed.
    if (array != nullptr && array->vt != (vt & VT_TYPEMASK)) {
      SafeArrayDestroy(array);
      return fail();
    }
    out->vt = vt;
    out->parray = array;
    return S_OK;
  }
  if (!isVariantScalarType(vt)) return fail();
  // The value is decoded into a local copy and reaches out only on success, so a failed element
  // leaves out as VT_EMPTY.
  VARIANT value;
  VariantInit(&value);
  if (vt != VT_EMPTY && vt != VT_NULL) {
    const HRESULT hr = element(vt, &value.llVal, depth);
    if (FAILED(hr)) return hr;
  }
  value.vt = vt;
  *out = value;
  return S_OK;
}

HRESULT WireReader::safeArrayAt(SAFEARRAY** out, int depth) {
  *out = nullptr;
  const std::uint8_t present = u8();
  if (!ok_) return RPC_E_INVALID_DATA;
  if (present == 0) return S_OK;
  if (present != 1) return fail();
  const VARTYPE vt = u16();
  const std::uint16_t dims = u16();
  if (!ok_ || !isArrayElementType(vt) || dims == 0 || dims > SAFEARRAY_MAX_DIMS) return fail();
  SAFEARRAYBOUND bounds[SAFEARRAY_MAX_DIMS] = {};
  std::uint64_t count = 1;
  for (std::uint16_t d = 0; d < dims; ++d) {
    bounds[d].cElements = u32();
    bounds[d].lLbound = i32();
    // Caps each dimension. The next line requires the last index, lLbound + cElements - 1 computed
    // in 64 bits, to fit in a LONG: a lower bound at the LONG maximum with 2 elements is rejected.
    if (bounds[d].cElements > kMaxDimensionElements) return fail();
    if (std::int64_t{bounds[d].lLbound} + bounds[d].cElements - 1 > std::numeric_limits<LONG>::max()) return fail();
    count *= bounds[d].cElements;
  }
  // Every element takes at least one byte: a count beyond the bytes left is malformed, whatever it announces.
  if (!ok_ || count > remaining()) return fail();
  // count has already been bounded by the bytes left, so the allocation stays proportional to the
  // message.
  SAFEARRAY* array = SafeArrayCreate(vt, dims, bounds);
  if (array == nullptr) return E_OUTOFMEMORY;
  auto* data = static_cast<std::uint8_t*>(array->pvData);
  for (std::uint64_t i = 0; i < count; ++i) {
    const HRESULT hr = element(vt, data + i * array->cbElements, depth);
    if (FAILED(hr)) {
      // Destroying the array releases any strings or objects already read; the elements not yet
      // read are still zeroed by SafeArrayCreate.
      SafeArrayDestroy(array);
      return hr;
    }
  }
  *out = array;
  return S_OK;
}

}  // namespace dob::com::remote
