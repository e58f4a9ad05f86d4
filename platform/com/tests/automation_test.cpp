// VARIANT and SAFEARRAY.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/com.h"
#include "platform/com/tests/counted_unknown.h"

namespace {

// Builds a BSTR holding the raw bytes with their exact length, which may be odd. The bytes are not
// converted to UTF-16.
BSTR bytes(const std::string& text) { return SysAllocStringByteLen(text.data(), static_cast<UINT>(text.size())); }

// Reads SysStringByteLen bytes, so embedded zeros and odd lengths survive the round trip.
std::string bytesOf(BSTR b) { return std::string(reinterpret_cast<const char*>(b), SysStringByteLen(b)); }

// A rows x items VT_VARIANT array, element (r, i) = VT_I4 r * 100 + i.
SAFEARRAY* numberedArray(ULONG rows, ULONG items) {
  // Each bound is {count, lower bound}. Dimension 1 is rows and dimension 2 is items, matching
  // index {r, i}. For example, numberedArray(2, 3) has element (1, 2) = 102.
  SAFEARRAYBOUND bounds[2] = {{rows, 0}, {items, 0}};
  SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 2, bounds);
  for (LONG r = 0; r < static_cast<LONG>(rows); ++r) {
    for (LONG i = 0; i < static_cast<LONG>(items); ++i) {
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_I4;
      v.lVal = r * 100 + i;
      LONG index[2] = {r, i};
      // PutElement stores its own copy of v. A VT_I4 owns nothing, so v needs no clearing.
      EXPECT_EQ(S_OK, SafeArrayPutElement(psa, index, &v));
    }
  }
  // The caller owns the array and frees it with SafeArrayDestroy, or with VariantClear when a
  // VARIANT holds it.
  return psa;
}

// ---- VARIANT ----

TEST(Variant, CopyOfBstrKeepsOddByteLength) {
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_BSTR;
  source.bstrVal = bytes("Pi\xB3ka");  // 5 bytes, code page 1250
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(S_OK, VariantCopy(&copy, &source));
  // The copy gets a new allocation, and its 5-byte length is kept rather than rounded to whole
  // UTF-16 units.
  EXPECT_NE(source.bstrVal, copy.bstrVal);
  EXPECT_EQ("Pi\xB3ka", bytesOf(copy.bstrVal));
  EXPECT_EQ(S_OK, VariantClear(&source));
  EXPECT_EQ(S_OK, VariantClear(&copy));
  // Clearing resets the type to VT_EMPTY.
  EXPECT_EQ(VT_EMPTY, copy.vt);
}

// object starts at 1 reference; AddRef for a makes 2, and the copy adds one to make 3. Each clear
// releases one, leaving 1.
TEST(Variant, UnknownIsReferencedByCopyAndReleasedByClear) {
  CountedUnknown object;
  VARIANT a;
  VariantInit(&a);
  a.vt = VT_UNKNOWN;
  a.punkVal = &object;
  object.AddRef();
  VARIANT b;
  VariantInit(&b);
  ASSERT_EQ(S_OK, VariantCopy(&b, &a));
  EXPECT_EQ(3u, object.refs);
  VariantClear(&a);
  VariantClear(&b);
  EXPECT_EQ(1u, object.refs);
}

// VariantCopy clears the destination first, so the old interface is released without any explicit
// clear.
TEST(Variant, CopyOverAFilledVariantReleasesTheOldValue) {
  CountedUnknown object;
  VARIANT target;
  VariantInit(&target);
  target.vt = VT_UNKNOWN;
  target.punkVal = &object;
  object.AddRef();
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 7;
  ASSERT_EQ(S_OK, VariantCopy(&target, &number));
  EXPECT_EQ(1u, object.refs);
  EXPECT_EQ(VT_I4, target.vt);
  EXPECT_EQ(7, target.lVal);
}

// The array is duplicated rather than shared, so b's element (1, 2) still reads 102 after a's
// array is destroyed.
TEST(Variant, ArrayIsCopiedDeeply) {
  VARIANT a;
  VariantInit(&a);
  a.vt = VT_ARRAY | VT_VARIANT;
  a.parray = numberedArray(2, 3);
  VARIANT b;
  VariantInit(&b);
  ASSERT_EQ(S_OK, VariantCopy(&b, &a));
  ASSERT_NE(a.parray, b.parray);
  VariantClear(&a);
  LONG index[2] = {1, 2};
  VARIANT element;
  // The element is a VT_I4, so it needs no clearing.
  ASSERT_EQ(S_OK, SafeArrayGetElement(b.parray, index, &element));
  EXPECT_EQ(102, element.lVal);
  VariantClear(&b);
}

// A vt outside the known types is refused by both clear and copy with DISP_E_BADVARTYPE.
TEST(Variant, UnknownTypeIsRefused) {
  VARIANT v;
  VariantInit(&v);
  v.vt = 0x0FF0;
  EXPECT_EQ(DISP_E_BADVARTYPE, VariantClear(&v));
  VARIANT copy;
  VariantInit(&copy);
  EXPECT_EQ(DISP_E_BADVARTYPE, VariantCopy(&copy, &v));
}

// One conversion row. expectedText set means the result is compared as a string; otherwise
// expected is compared through valueOf.
struct Coercion {
  VARTYPE from;
  long long fromValue;  // integers, BOOL, CY raw
  const char16_t* fromText;
  VARTYPE to;
  HRESULT hr;
  long long expected;  // integers, BOOL, CY raw
  const char16_t* expectedText;
};

// For VT_R8, fromValue counts quarters, so 10 gives exactly 2.5. For VT_CY it is the raw int64 in
// ten-thousandths, so 25000 is 2.5.
VARIANT make(const Coercion& c) {
  VARIANT v;
  VariantInit(&v);
  v.vt = c.from;
  switch (c.from) {
    case VT_I2: v.iVal = static_cast<SHORT>(c.fromValue); break;
    case VT_I4: v.lVal = static_cast<LONG>(c.fromValue); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(c.fromValue); break;
    case VT_BOOL: v.boolVal = static_cast<VARIANT_BOOL>(c.fromValue); break;
    case VT_CY: v.cyVal.int64 = c.fromValue; break;
    case VT_R8: v.dblVal = static_cast<double>(c.fromValue) / 4.0; break;
    case VT_BSTR: v.bstrVal = SysAllocString(c.fromText); break;
    default: break;
  }
  return v;
}

// Reads the member that matches vt, so VARIANT_TRUE comes back as -1. Types without a member here,
// such as VT_EMPTY, read as 0.
long long valueOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_UI1: return v.bVal;
    case VT_BOOL: return v.boolVal;
    case VT_CY: return v.cyVal.int64;
    default: return 0;
  }
}

// Worked values: I4 12 to CY is 12 × 10000 = 120000. CY 12345000 is 1234.5 and prints without
// trailing zeros. CY -25001 is -2.5001 and rounds to -3. The text "1234.5678" becomes CY 12345678.
// VT_EMPTY converts to 0 and to "0".
TEST(Variant, ChangeTypeTable) {
  const Coercion cases[] = {
      {VT_I4, 300, nullptr, VT_I2, S_OK, 300, nullptr},
      {VT_I4, 70000, nullptr, VT_I2, DISP_E_OVERFLOW, 0, nullptr},
      {VT_I4, 255, nullptr, VT_UI1, S_OK, 255, nullptr},
      {VT_I4, 256, nullptr, VT_UI1, DISP_E_OVERFLOW, 0, nullptr},
      {VT_I4, -1, nullptr, VT_UI1, DISP_E_OVERFLOW, 0, nullptr},
      {VT_I4, 5, nullptr, VT_BOOL, S_OK, VARIANT_TRUE, nullptr},
      {VT_I4, 0, nullptr, VT_BOOL, S_OK, VARIANT_FALSE, nullptr},
      {VT_BOOL, VARIANT_TRUE, nullptr, VT_I4, S_OK, -1, nullptr},
      {VT_I4, 12, nullptr, VT_CY, S_OK, 120000, nullptr},
      {VT_CY, 25000, nullptr, VT_I4, S_OK, 2, nullptr},   // 2.5 to even
      {VT_CY, 35000, nullptr, VT_I4, S_OK, 4, nullptr},   // 3.5 to even
      {VT_CY, -25001, nullptr, VT_I4, S_OK, -3, nullptr},
      {VT_R8, 10, nullptr, VT_I4, S_OK, 2, nullptr},      // 2.5 to even
      {VT_R8, 6, nullptr, VT_CY, S_OK, 15000, nullptr},   // 1.5
      {VT_BSTR, 0, u"1234.5678", VT_CY, S_OK, 12345678, nullptr},
      {VT_BSTR, 0, u"42", VT_I4, S_OK, 42, nullptr},
      {VT_BSTR, 0, u"True", VT_BOOL, S_OK, VARIANT_TRUE, nullptr},
      {VT_BSTR, 0, u"x", VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {VT_I4, -17, nullptr, VT_BSTR, S_OK, 0, u"-17"},
      {VT_CY, 12345000, nullptr, VT_BSTR, S_OK, 0, u"1234.5"},
      {VT_BOOL, VARIANT_TRUE, nullptr, VT_BSTR, S_OK, 0, u"-1"},
      {VT_EMPTY, 0, nullptr, VT_I4, S_OK, 0, nullptr},
      {VT_EMPTY, 0, nullptr, VT_BSTR, S_OK, 0, u"0"},
  };
  for (const Coercion& c : cases) {
    VARIANT source = make(c);
    VARIANT target;
    VariantInit(&target);
    const HRESULT hr = VariantChangeType(&target, &source, 0, c.to);
    EXPECT_EQ(c.hr, hr) << "from " << c.from << " value " << c.fromValue << " to " << c.to;
    // On failure the target, which started empty, must still be VT_EMPTY.
    if (hr == S_OK) {
      EXPECT_EQ(c.to, target.vt);
      if (c.expectedText != nullptr) {
        EXPECT_EQ(std::u16string(c.expectedText), std::u16string(target.bstrVal));
      } else {
        EXPECT_EQ(c.expected, valueOf(target)) << "from " << c.from << " value " << c.fromValue << " to " << c.to;
      }
    } else {
      EXPECT_EQ(VT_EMPTY, target.vt);
    }
    // Both are cleared each time round the loop, freeing any BSTR made by make or by the
    // conversion.
    VariantClear(&source);
    VariantClear(&target);
  }
}

// Source and destination are the same VARIANT, and the BSTR value is replaced by VT_I4 15.
TEST(Variant, ChangeTypeInPlace) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"15");
  ASSERT_EQ(S_OK, VariantChangeType(&v, &v, 0, VT_I4));
  EXPECT_EQ(VT_I4, v.vt);
  EXPECT_EQ(15, v.lVal);
}

// With VARIANT_ALPHABOOL, false becomes the word "False"; without the flag, true became "-1" in
// the table.
TEST(Variant, AlphaBoolGivesWords) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = VARIANT_FALSE;
  VARIANT text;
  VariantInit(&text);
  ASSERT_EQ(S_OK, VariantChangeType(&text, &v, VARIANT_ALPHABOOL, VT_BSTR));
  EXPECT_EQ(u"False", std::u16string(text.bstrVal));
  VariantClear(&text);
}

// ---- SAFEARRAY ----

TEST(SafeArray, TwoByZeroHasRowsAndNoItems) {
  // With an item count of 0, the upper bound is -1, so any index, even {0, 0}, is out of range.
  // Both row counts behave the same.
  for (ULONG rows : {2u, 3u}) {
    SAFEARRAYBOUND bounds[2] = {{rows, 0}, {0, 0}};
    SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 2, bounds);
    ASSERT_NE(nullptr, psa);
    EXPECT_EQ(2u, SafeArrayGetDim(psa));
    LONG lower = -1;
    LONG upper = -1;
    ASSERT_EQ(S_OK, SafeArrayGetLBound(psa, 1, &lower));
    ASSERT_EQ(S_OK, SafeArrayGetUBound(psa, 1, &upper));
    EXPECT_EQ(0, lower);
    EXPECT_EQ(static_cast<LONG>(rows) - 1, upper);
    ASSERT_EQ(S_OK, SafeArrayGetUBound(psa, 2, &upper));
    EXPECT_EQ(-1, upper);  // count = ub - lb + 1 = 0
    LONG index[2] = {0, 0};
    VARIANT v;
    EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetElement(psa, index, &v));
    EXPECT_EQ(S_OK, SafeArrayDestroy(psa));
  }
}

// For numberedArray(3, 4), the upper bounds are 2 for rows and 3 for items.
TEST(SafeArray, IndexOrderIsRowThenItem) {
  SAFEARRAY* psa = numberedArray(3, 4);
  ASSERT_NE(nullptr, psa);
  LONG upper = 0;
  ASSERT_EQ(S_OK, SafeArrayGetUBound(psa, 1, &upper));
  EXPECT_EQ(2, upper);  // dimension 1: rows
  ASSERT_EQ(S_OK, SafeArrayGetUBound(psa, 2, &upper));
  EXPECT_EQ(3, upper);  // dimension 2: items
  for (LONG r = 0; r < 3; ++r) {
    for (LONG i = 0; i < 4; ++i) {
      LONG index[2] = {r, i};
      VARIANT v;
      ASSERT_EQ(S_OK, SafeArrayGetElement(psa, index, &v));
      EXPECT_EQ(VT_I4, v.vt);
      EXPECT_EQ(r * 100 + i, v.lVal);
    }
  }
  // Stored row after row: the item index changes fastest.
  VARIANT* data = nullptr;
  ASSERT_EQ(S_OK, SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)));
  // In the raw data, element 1 is (0, 1) = 1, and element 4 is (1, 0) = 100, because each row
  // holds 4 items.
  EXPECT_EQ(1, data[1].lVal);
  EXPECT_EQ(100, data[4].lVal);
  // Destroy is refused while data access holds the array locked.
  EXPECT_EQ(DISP_E_ARRAYISLOCKED, SafeArrayDestroy(psa));
  ASSERT_EQ(S_OK, SafeArrayUnaccessData(psa));
  // Row 3 is one past the last row, and item -1 is below the lower bound; both are refused.
  LONG outside[2] = {3, 0};
  VARIANT v;
  EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetElement(psa, outside, &v));
  LONG negative[2] = {0, -1};
  EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetElement(psa, negative, &v));
  EXPECT_EQ(S_OK, SafeArrayDestroy(psa));
}

// PutElement copies the BSTR, so the original can be freed at once. GetElement hands out a fresh
// copy that the caller frees. Element 0 was never set and reads as null.
TEST(SafeArray, BstrElementsAreCopiedWithTheirBytes) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
  BSTR text = bytes("\xA5\xC6\xCA");  // odd byte length, 8-bit
  LONG index = 1;
  ASSERT_EQ(S_OK, SafeArrayPutElement(psa, &index, text));
  SysFreeString(text);
  BSTR out = nullptr;
  ASSERT_EQ(S_OK, SafeArrayGetElement(psa, &index, &out));
  EXPECT_EQ("\xA5\xC6\xCA", bytesOf(out));
  SysFreeString(out);
  index = 0;
  ASSERT_EQ(S_OK, SafeArrayGetElement(psa, &index, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(S_OK, SafeArrayDestroy(psa));
}

// A VARIANT stored in a 2 × 1 array keeps its 8-bit text intact.
TEST(SafeArray, VariantElementsWithTextInsideArrays) {
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {1, 0}};
  SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 2, bounds);
  VARIANT name;
  VariantInit(&name);
  name.vt = VT_BSTR;
  name.bstrVal = bytes("Magazyn g\xB3\xF3wny");
  LONG index[2] = {1, 0};
  ASSERT_EQ(S_OK, SafeArrayPutElement(psa, index, &name));
  VariantClear(&name);
  // Read in place from the element's string pointer, as the framework reads host texts.
  VARIANT* element = nullptr;
  // Returns a pointer into the array's own storage, not a copy, so the element is neither cleared
  // nor freed here.
  ASSERT_EQ(S_OK, SafeArrayPtrOfIndex(psa, index, reinterpret_cast<void**>(&element)));
  // Compared as a C string, so this relies on a zero terminator following the stored bytes.
  EXPECT_STREQ("Magazyn g\xB3\xF3wny", reinterpret_cast<const char*>(element->bstrVal));
  EXPECT_EQ(S_OK, SafeArrayDestroy(psa));
}

// Storing the element adds a reference (2), copying the array adds another (3), and destroying
// both arrays releases them, leaving 1.
TEST(SafeArray, UnknownElementsHoldReferences) {
  CountedUnknown object;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
  LONG index = 0;
  ASSERT_EQ(S_OK, SafeArrayPutElement(psa, &index, static_cast<IUnknown*>(&object)));
  EXPECT_EQ(2u, object.refs);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(S_OK, SafeArrayCopy(psa, &copy));
  EXPECT_EQ(3u, object.refs);
  SafeArrayDestroy(psa);
  SafeArrayDestroy(copy);
  EXPECT_EQ(1u, object.refs);
}

// The cases grow, shrink, grow by one, grow from empty, shrink to empty, and keep the size. Old
// bytes hold i*7+1, which wraps past 255 as a BYTE, and every byte beyond the old count must read
// 0. For example, in 39->40 the byte at index 39 is 0.
TEST(SafeArray, RedimOfByteArrayKeepsItsBytes) {
  struct Case {
    ULONG from, to;
  };
  const Case cases[] = {{40, 7040}, {7040, 40}, {39, 40}, {0, 10}, {10, 0}, {5, 5}};
  for (const Case& c : cases) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, c.from);
    ASSERT_NE(nullptr, psa);
    BYTE* data = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)));
    for (ULONG i = 0; i < c.from; ++i) data[i] = static_cast<BYTE>(i * 7 + 1);
    SafeArrayUnaccessData(psa);
    SAFEARRAYBOUND bound{c.to, 0};
    ASSERT_EQ(S_OK, SafeArrayRedim(psa, &bound));
    LONG upper = 0;
    ASSERT_EQ(S_OK, SafeArrayGetUBound(psa, 1, &upper));
    EXPECT_EQ(static_cast<LONG>(c.to) - 1, upper);
    ASSERT_EQ(S_OK, SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)));
    for (ULONG i = 0; i < c.to; ++i)
      EXPECT_EQ(i < c.from ? static_cast<BYTE>(i * 7 + 1) : 0, data[i]) << c.from << "->" << c.to << " at " << i;
    SafeArrayUnaccessData(psa);
    SafeArrayDestroy(psa);
  }
}

// Each lock must be matched by one unlock. Redim is refused while the array is locked, and an
// unlock without a lock gives E_UNEXPECTED.
TEST(SafeArray, RedimOfLockedArrayIsRefused) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 4);
  ASSERT_EQ(S_OK, SafeArrayLock(psa));
  SAFEARRAYBOUND bound{8, 0};
  EXPECT_EQ(DISP_E_ARRAYISLOCKED, SafeArrayRedim(psa, &bound));
  ASSERT_EQ(S_OK, SafeArrayUnlock(psa));
  EXPECT_EQ(E_UNEXPECTED, SafeArrayUnlock(psa));
  SafeArrayDestroy(psa);
}

// Shrinking from 3 to 1 frees the two dropped strings and keeps element 0.
TEST(SafeArray, ShrinkingReleasesDroppedElements) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 3);
  for (LONG i = 0; i < 3; ++i) {
    BSTR text = SysAllocString(u"element");
    ASSERT_EQ(S_OK, SafeArrayPutElement(psa, &i, text));
    SysFreeString(text);
  }
  SAFEARRAYBOUND bound{1, 0};
  ASSERT_EQ(S_OK, SafeArrayRedim(psa, &bound));  // leak checkers see the two dropped texts freed
  LONG index = 0;
  BSTR kept = nullptr;
  ASSERT_EQ(S_OK, SafeArrayGetElement(psa, &index, &kept));
  EXPECT_EQ(u"element", std::u16string(kept));
  SysFreeString(kept);
  SafeArrayDestroy(psa);
}

// A lower bound of 5 with 2 elements makes 5 and 6 the only valid indices.
TEST(SafeArray, NonZeroLowerBound) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 5, 2);
  LONG index = 6;
  LONG value = 9;
  ASSERT_EQ(S_OK, SafeArrayPutElement(psa, &index, &value));
  index = 4;
  EXPECT_EQ(DISP_E_BADINDEX, SafeArrayPutElement(psa, &index, &value));
  index = 7;
  EXPECT_EQ(DISP_E_BADINDEX, SafeArrayPutElement(psa, &index, &value));
  SafeArrayDestroy(psa);
}

// Three dimensions, zero dimensions and an unknown vt each give null. So does a 2-dimensional
// shape whose element count cannot fit in 32 bits. Destroying null succeeds.
TEST(SafeArray, CreationLimits) {
  SAFEARRAYBOUND three[3] = {{1, 0}, {1, 0}, {1, 0}};
  EXPECT_EQ(nullptr, SafeArrayCreate(VT_I4, 3, three));
  EXPECT_EQ(nullptr, SafeArrayCreate(VT_I4, 0, three));
  EXPECT_EQ(nullptr, SafeArrayCreate(0x0FF0, 1, three));
  SAFEARRAYBOUND huge[2] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
  EXPECT_EQ(nullptr, SafeArrayCreate(VT_VARIANT, 2, huge));
  EXPECT_EQ(S_OK, SafeArrayDestroy(nullptr));
}

}  // namespace

namespace {

// ---- text in BSTRs and the owning wrappers ----

TEST(BstrText, Cp1250RoundTripThroughUtf16) {
  // Covers every byte value from 1 to 255, and each byte becomes one UTF-16 unit, so the lengths
  // match. Converting back reproduces the bytes exactly and reports no loss.
  std::string all;
  for (int b = 1; b <= 0xFF; ++b) all.push_back(static_cast<char>(b));
  dob::com::Bstr text = dob::com::Bstr::fromCp1250(all);
  EXPECT_EQ(all.size(), text.length());
  EXPECT_EQ(u'\u0105', text.get()[0xB9 - 1]);  // byte 0xB9 is a with ogonek
  bool lossy = true;
  EXPECT_EQ(all, text.toCp1250(&lossy));
  EXPECT_FALSE(lossy);
}

// The euro sign has a code-page byte, 0x80, but the last character has none and becomes '?', which
// sets lossy. A null BSTR gives empty text.
TEST(BstrText, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  dob::com::Bstr text = dob::com::Bstr::fromUtf16(u"a\u20ACb\u4E2D");
  bool lossy = false;
  EXPECT_EQ("a\x80" "b?", text.toCp1250(&lossy));
  EXPECT_TRUE(lossy);
  EXPECT_EQ("", dob::com::cp1250FromBstr(nullptr));
}

// fromBytes keeps all 9 bytes, including the NUL, but eightBitTextOf stops at the first NUL. A
// null BSTR gives empty text.
TEST(BstrText, EightBitTextStopsAtItsNulAndItsLength) {
  dob::com::Bstr bytes = dob::com::Bstr::fromBytes(std::string("Kasa\0rest", 9));
  EXPECT_EQ(9u, bytes.byteLength());
  EXPECT_EQ("Kasa", dob::com::eightBitTextOf(bytes.get()));
  dob::com::Bstr odd = dob::com::Bstr::fromBytes("\xA3\xF3" "d\xBF");
  EXPECT_EQ("\xA3\xF3" "d\xBF", dob::com::eightBitTextOf(odd.get()));
  EXPECT_EQ("", dob::com::eightBitTextOf(nullptr));
}

// Copying makes a new allocation with the same byte length. put() frees the current text and hands
// back an empty slot. detach() gives up ownership and leaves the wrapper null.
TEST(BstrText, WrapperCopiesKeepBytesAndPutFreesTheOldText) {
  dob::com::Bstr first = dob::com::Bstr::fromBytes("abc");
  dob::com::Bstr copy = first;
  EXPECT_NE(first.get(), copy.get());
  EXPECT_EQ(3u, copy.byteLength());
  BSTR* slot = copy.put();
  EXPECT_EQ(nullptr, *slot);
  *slot = SysAllocString(u"new");
  EXPECT_EQ(u"new", copy.toUtf16());
  BSTR raw = copy.detach();
  EXPECT_EQ(nullptr, copy.get());
  SysFreeString(raw);
}

// The copy adds a reference (3), and the move transfers the value without one, leaving b empty.
// detach() empties c, so clearing raw gives 2, and a's destructor brings object back to 1.
TEST(VariantWrapper, CopiesDeeplyAndClearsOnDestruction) {
  CountedUnknown object;
  {
    dob::com::Variant a;
    a->vt = VT_UNKNOWN;
    a->punkVal = &object;
    object.AddRef();
    dob::com::Variant b = a;
    EXPECT_EQ(3u, object.refs);
    dob::com::Variant c = std::move(b);
    EXPECT_EQ(VT_EMPTY, b->vt);
    EXPECT_EQ(3u, object.refs);
    VARIANT raw = c.detach();
    EXPECT_EQ(VT_EMPTY, c->vt);
    VariantClear(&raw);
    EXPECT_EQ(2u, object.refs);
  }
  EXPECT_EQ(1u, object.refs);
}

}  // namespace

namespace {

// A failed conversion leaves the destination untouched, including its old BSTR, which is cleared
// afterwards.
TEST(Variant, FailedChangeLeavesTheDestinationAsItWas) {
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_I4;
  source.lVal = 100000;
  VARIANT target;
  VariantInit(&target);
  target.vt = VT_BSTR;
  target.bstrVal = SysAllocString(u"kept");
  EXPECT_EQ(DISP_E_OVERFLOW, VariantChangeType(&target, &source, 0, VT_I2));
  ASSERT_EQ(VT_BSTR, target.vt);
  EXPECT_EQ(u"kept", std::u16string(target.bstrVal));
  VariantClear(&target);
}

// Copying a 3 × 0 array keeps both bounds: upper bounds of 2 and -1.
TEST(Variant, EmptyTwoDimensionalArrayCopies) {
  SAFEARRAYBOUND bounds[2] = {{3, 0}, {0, 0}};
  VARIANT a;
  VariantInit(&a);
  a.vt = VT_ARRAY | VT_VARIANT;
  a.parray = SafeArrayCreate(VT_VARIANT, 2, bounds);
  VARIANT b;
  VariantInit(&b);
  ASSERT_EQ(S_OK, VariantCopy(&b, &a));
  LONG upper = 0;
  ASSERT_EQ(S_OK, SafeArrayGetUBound(b.parray, 1, &upper));
  EXPECT_EQ(2, upper);
  ASSERT_EQ(S_OK, SafeArrayGetUBound(b.parray, 2, &upper));
  EXPECT_EQ(-1, upper);
  VariantClear(&a);
  VariantClear(&b);
}

}  // namespace
