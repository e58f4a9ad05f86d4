// The wire format: round trips of every kind of value and refusal of malformed bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/com/remote/wire.h"

namespace dob::com::remote {
namespace {

// Null equals only null, so null and empty stay distinct. Otherwise byte lengths and bytes are
// compared, so odd byte lengths count.
bool sameBstr(BSTR a, BSTR b) {
  if (a == nullptr || b == nullptr) return a == b;
  return SysStringByteLen(a) == SysStringByteLen(b) && std::memcmp(a, b, SysStringByteLen(a)) == 0;
}

// Declared ahead because sameArray and sameVariant call each other for arrays of variants.
bool sameVariant(const VARIANT& a, const VARIANT& b);

// Shape is checked first: dimensions, element type, element size, and each bound's count and lower
// bound. Elements are then walked as one flat block.
bool sameArray(SAFEARRAY* a, SAFEARRAY* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->cDims != b->cDims || a->vt != b->vt || a->cbElements != b->cbElements) return false;
  std::size_t count = 1;
  for (USHORT d = 0; d < a->cDims; ++d) {
    if (a->rgsabound[d].cElements != b->rgsabound[d].cElements || a->rgsabound[d].lLbound != b->rgsabound[d].lLbound)
      return false;
    // The element count is the product of the dimension counts, so 2x3 gives 6 and 2x0 gives 0,
    // which skips the walk.
    count *= a->rgsabound[d].cElements;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const auto* x = static_cast<const std::uint8_t*>(a->pvData) + i * a->cbElements;
    const auto* y = static_cast<const std::uint8_t*>(b->pvData) + i * b->cbElements;
    // BSTR and VARIANT elements hold pointers, so they are compared by content; every other kind
    // is compared by raw bytes.
    if (a->vt == VT_BSTR) {
      if (!sameBstr(*reinterpret_cast<const BSTR*>(x), *reinterpret_cast<const BSTR*>(y))) return false;
    } else if (a->vt == VT_VARIANT) {
      if (!sameVariant(*reinterpret_cast<const VARIANT*>(x), *reinterpret_cast<const VARIANT*>(y))) return false;
    } else if (std::memcmp(x, y, a->cbElements) != 0) {
      return false;
    }
  }
  return true;
}

bool sameVariant(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  // The array flag is tested before the switch, because a value such as VT_ARRAY|VT_I4 matches no
  // case label.
  if ((a.vt & VT_ARRAY) != 0) return sameArray(a.parray, b.parray);
  switch (a.vt) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_BSTR: return sameBstr(a.bstrVal, b.bstrVal);
    case VT_I1: case VT_UI1: return a.bVal == b.bVal;
    case VT_I2: case VT_UI2: case VT_BOOL: return a.iVal == b.iVal;
    // Floats are compared by bits, so NaN equals itself and -0 differs from +0.
    case VT_R4: return std::memcmp(&a.fltVal, &b.fltVal, 4) == 0;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: return a.lVal == b.lVal;
    // Covers the 8-byte kinds (R8, CY, DATE, I8) by comparing the whole 64-bit member.
    default: return a.llVal == b.llVal;
  }
}

Variant scalar(VARTYPE vt, LONGLONG bits) {
  Variant v;
  v->vt = vt;
  // Stores raw bits through llVal, and smaller kinds read its low bytes. The callers cast to
  // unsigned so the upper bytes stay zero: -12345 as i2 is stored as 0xCFC7.
  v->llVal = bits;
  return v;
}

Variant text(BSTR value) {
  Variant v;
  v->vt = VT_BSTR;
  v->bstrVal = value;
  return v;
}

Variant array(VARTYPE vt, std::vector<SAFEARRAYBOUND> bounds, const std::function<void(SAFEARRAY*)>& fill = {}) {
  Variant v;
  // Only a created array is filled. A failed SafeArrayCreate still leaves the array type set, with
  // parray null.
  SAFEARRAY* a = SafeArrayCreate(vt, static_cast<UINT>(bounds.size()), bounds.data());
  if (a != nullptr && fill) fill(a);
  v->vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  v->parray = a;
  return v;
}

Variant doubleValue(double d) {
  Variant v;
  v->vt = VT_R8;
  // Doubles need their own helper, because scalar takes integer bits.
  v->dblVal = d;
  return v;
}

struct VariantCase {
  const char* name;
  std::function<Variant()> make;
};

std::vector<VariantCase> variantCases() {
  return {
      {"empty", [] { return Variant(); }},
      {"null", [] { return scalar(VT_NULL, 0); }},
      {"i2", [] { return scalar(VT_I2, static_cast<std::uint16_t>(-12345)); }},
      {"i4 min", [] { return scalar(VT_I4, static_cast<std::uint32_t>(INT32_MIN)); }},
      {"r8", [] { return doubleValue(-1.25e-300); }},
      {"cy", [] { return scalar(VT_CY, -922337203685477LL); }},
      {"date", [] { return doubleValue(45000.75); }},
      {"bool", [] { return scalar(VT_BOOL, static_cast<std::uint16_t>(VARIANT_TRUE)); }},
      {"error", [] { return scalar(VT_ERROR, static_cast<std::uint32_t>(DISP_E_PARAMNOTFOUND)); }},
      {"ui1", [] { return scalar(VT_UI1, 0xFF); }},
      {"i8", [] { return scalar(VT_I8, INT64_MIN); }},
      {"null bstr", [] { return text(nullptr); }},
      {"empty bstr", [] { return text(SysAllocString(u"")); }},
      {"odd byte length", [] { return text(SysAllocStringByteLen("\xA5\xB9\x9C", 3)); }},
      {"utf16 text", [] { return text(SysAllocString(u"Zażółć")); }},
      {"vector with bounds", [] {
         // One dimension of three elements starting at index -2, filled with -2000, -1000 and 0.
         return array(VT_I4, {{3, -2}}, [](SAFEARRAY* a) {
           for (LONG i = -2; i <= 0; ++i) {
             LONG value = i * 1000;
             SafeArrayPutElement(a, &i, &value);
           }
         });
       }},
      {"2x0 variant array", [] { return array(VT_VARIANT, {{2, 0}, {0, 0}}); }},
      {"2x3 bstr array", [] {
         // Only element {2,1} gets "x"; the rest stay null BSTRs. SafeArrayPutElement copies the
         // string, so the local one is freed.
         return array(VT_BSTR, {{2, 1}, {3, 0}}, [](SAFEARRAY* a) {
           LONG index[2] = {2, 1};
           BSTR value = SysAllocStringByteLen("x", 1);
           SafeArrayPutElement(a, index, value);
           SysFreeString(value);
         });
       }},
      {"variants with a nested array", [] {
         return array(VT_VARIANT, {{2, 0}}, [](SAFEARRAY* a) {
           LONG first = 0;
           Variant inner = array(VT_UI1, {{4, 0}}, [](SAFEARRAY* bytes) {
             std::memcpy(bytes->pvData, "\x01\x02\x03\x04", 4);
           });
           // SafeArrayPutElement copies each variant, so inner and name still free their own
           // values.
           SafeArrayPutElement(a, &first, inner.get());
           LONG second = 1;
           Variant name = text(SysAllocString(u"name"));
           SafeArrayPutElement(a, &second, name.get());
         });
       }},
      {"null array", [] {
         Variant v;
         // The array type is set with no array, so a null array must round-trip as null.
         v->vt = VT_ARRAY | VT_I4;
         v->parray = nullptr;
         return v;
       }},
  };
}

TEST(Wire, EveryVariantKindRoundTrips) {
  for (const auto& c : variantCases()) {
    SCOPED_TRACE(c.name);
    Variant original = c.make();
    WireWriter out;
    ASSERT_EQ(out.variant(*original.get()), S_OK);
    WireReader in(out.bytes());
    Variant copy;
    ASSERT_EQ(in.variant(copy.put()), S_OK);
    EXPECT_TRUE(in.complete());
    // complete() checks that the reader consumed every byte the writer produced.
    EXPECT_TRUE(sameVariant(*original.get(), *copy.get()));
  }
}

TEST(Wire, ScalarsAreLittleEndianAndRoundTrip) {
  WireWriter out;
  out.i32(-2);
  out.i16(0x1234);
  out.u8(0xAB);
  out.boolean(VARIANT_TRUE);
  out.currency(CY{123456789012345LL});
  out.date(-1.25);
  out.guid(IID_IClassFactory);
  const std::vector<std::uint8_t> head(out.bytes().begin(), out.bytes().begin() + 7);
  // -2 as 32 little-endian bits is FE FF FF FF, then 0x1234 is 34 12, then AB: 7 bytes.
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0xAB}));
  WireReader in(out.bytes());
  EXPECT_EQ(in.i32(), -2);
  EXPECT_EQ(in.i16(), 0x1234);
  EXPECT_EQ(in.u8(), 0xAB);
  EXPECT_EQ(in.boolean(), VARIANT_TRUE);
  EXPECT_EQ(in.currency().int64, 123456789012345LL);
  EXPECT_EQ(in.date(), -1.25);
  EXPECT_TRUE(IsEqualGUID(in.guid(), IID_IClassFactory));
  EXPECT_TRUE(in.complete());
}

TEST(Wire, NullBstrStaysDistinctFromEmpty) {
  WireWriter out;
  out.bstr(nullptr);
  Bstr empty = Bstr::fromUtf16(u"");
  out.bstr(empty.get());
  WireReader in(out.bytes());
  // Starts as a non-null sentinel, so the test proves the reader writes null rather than leaving
  // the value as it was.
  BSTR first = reinterpret_cast<BSTR>(1);
  BSTR second = nullptr;
  ASSERT_EQ(in.bstr(&first), S_OK);
  ASSERT_EQ(in.bstr(&second), S_OK);
  EXPECT_EQ(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(SysStringByteLen(second), 0u);
  SysFreeString(second);
}

// Every truncation of a valid message fails cleanly: no value, nothing allocated left behind (ASan checks).
TEST(Wire, EveryTruncationIsRefused) {
  for (const auto& c : variantCases()) {
    SCOPED_TRACE(c.name);
    Variant original = c.make();
    WireWriter out;
    ASSERT_EQ(out.variant(*original.get()), S_OK);
    // Every prefix from empty to one byte short is tried, so cuts inside headers and inside data
    // are both covered.
    for (std::size_t size = 0; size < out.bytes().size(); ++size) {
      WireReader in(std::span(out.bytes().data(), size));
      Variant copy;
      EXPECT_EQ(in.variant(copy.put()), RPC_E_INVALID_DATA) << size;
      EXPECT_EQ(copy->vt, VT_EMPTY);
      EXPECT_FALSE(in.ok());
    }
  }
}

struct MalformedCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

TEST(Wire, MalformedValuesAreRefused) {
  const std::vector<MalformedCase> cases = {
      {"unknown variant type", {0x40, 0x00}},
      {"by-reference variant", {0x03, 0x40, 0, 0, 0, 0}},
      {"variant holding a variant", {0x0C, 0x00, 0x00, 0x00}},
      {"array of an unknown type", {0x24, 0x20, 0x01, 0x24, 0x00, 0x01, 0x00}},
      {"array with three dimensions", {0x03, 0x20, 0x01, 0x03, 0x00, 0x03, 0x00}},
      {"array presence byte out of range", {0x03, 0x20, 0x07}},
      {"array announcing more elements than bytes",
       {0x03, 0x20, 0x01, 0x03, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"array element type differs from the variant's",
       {0x03, 0x20, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00}},
      {"bounds overflow",
       {0x11, 0x20, 0x01, 0x11, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x02}},
      {"bstr longer than the message", {0x08, 0x00, 0x10, 0x00, 0x00, 0x00, 'a', 'b'}},
  };
  // Each hand-built message must fail, leave the value empty and leave the reader not ok.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WireReader in(c.bytes);
    Variant value;
    EXPECT_TRUE(FAILED(in.variant(value.put())));
    EXPECT_EQ(value->vt, VT_EMPTY);
    EXPECT_FALSE(in.ok());
  }
}

TEST(Wire, NestingBeyondTheLimitIsRefused) {
  // VT_ARRAY|VT_VARIANT vectors of one element, nested deeper than allowed.
  std::vector<std::uint8_t> bytes;
  // The loop runs from 0 through kMaxVariantDepth + 1, giving kMaxVariantDepth + 2 nested headers,
  // one level more than the limit allows.
  for (int level = 0; level <= kMaxVariantDepth + 1; ++level) {
    const std::uint8_t header[] = {0x0C, 0x20, 0x01, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    bytes.insert(bytes.end(), std::begin(header), std::end(header));
  }
  bytes.insert(bytes.end(), {0x00, 0x00});
  WireReader in(bytes);
  Variant value;
  EXPECT_EQ(in.variant(value.put()), RPC_E_INVALID_DATA);
  EXPECT_EQ(value->vt, VT_EMPTY);
}

TEST(Wire, ObjectsNeedAConnection) {
  WireWriter out;
  EXPECT_EQ(out.object(nullptr, IID_IUnknown), S_OK);
  WireReader in(out.bytes());
  // Starts as a non-null sentinel, so the read must overwrite it with null.
  IUnknown* object = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(in.object(IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_EQ(object, nullptr);
  const std::uint8_t reference[] = {0x01, 1, 0, 0, 0, 0, 0, 0, 0};
  // Without a connection a reference to a real object is refused, and object is reset to null.
  WireReader refused(reference);
  EXPECT_EQ(refused.object(IID_IUnknown, reinterpret_cast<void**>(&object)), RPC_E_INVALID_DATA);
  EXPECT_EQ(object, nullptr);
}

TEST(Wire, UnsupportedVariantsAreNotWritten) {
  Variant byReference;
  LONG target = 5;
  byReference->vt = VT_BYREF | VT_I4;
  byReference->plVal = &target;
  WireWriter out;
  EXPECT_EQ(out.variant(*byReference.get()), DISP_E_BADVARTYPE);
  // Reset so the Variant's cleanup sees an empty value instead of a pointer to the local target.
  byReference->vt = VT_EMPTY;
}

}  // namespace
}  // namespace dob::com::remote
