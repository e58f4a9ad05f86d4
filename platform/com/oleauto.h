// OLE Automation types and functions: BSTR, VARIANT, SAFEARRAY, CURRENCY, DATE, VARIANT_BOOL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/os/wintypes.h"

// ---- Scalars -----------------------------------------------------------------------------------------------
using BSTR = OLECHAR*;
using LPBSTR = BSTR*;
using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;
using DATE = double;
using LCID = DWORD;
using VARTYPE = std::uint16_t;
using CHAR = char;
using FLOAT = float;
using DOUBLE = double;
using SCODE = std::int32_t;

// A count of ten-thousandths, 64 bits.
struct CY {
  LONGLONG int64;
};
using CURRENCY = CY;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_INVARIANT = 0x007F;

// ---- BSTR --------------------------------------------------------------------------------------------------
// A BSTR points at its text; a 32-bit byte length stands just before it and two zero bytes follow the text,
// so a BSTR made from 8-bit bytes (SysAllocStringByteLen) also reads as a zero-terminated char string.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength);
INT SysReAllocString(BSTR* bstr, const OLECHAR* text);
INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);      // characters (byte length / 2, rounded down)
UINT SysStringByteLen(BSTR bstr);  // bytes

// ---- VARIANT -----------------------------------------------------------------------------------------------
enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct SAFEARRAY;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    SAFEARRAY* parray;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    VARIANT_BOOL* pboolVal;
    CY* pcyVal;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
  };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

#define V_VT(v) ((v)->vt)
#define V_I2(v) ((v)->iVal)
#define V_I4(v) ((v)->lVal)
#define V_UI1(v) ((v)->bVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_BSTR(v) ((v)->bstrVal)
#define V_CY(v) ((v)->cyVal)
#define V_DATE(v) ((v)->date)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_ARRAY(v) ((v)->parray)
#define V_R8(v) ((v)->dblVal)

// VariantClear releases what the value owns (BSTR, interface, array; a reference owns nothing) and leaves VT_EMPTY;
// DISP_E_BADVARTYPE for an unknown type, DISP_E_ARRAYISLOCKED for a locked array (the value stays).
// VariantCopy copies deeply (a BSTR keeps its byte length) and clears the destination only once the copy is made.
// VariantChangeType converts among the integer types, R4, R8, CY, BOOL and BSTR: text is read as a number under
// locale 1033 ("True"/"False" as booleans), integers are rounded half to even, a value out of range gives
// DISP_E_OVERFLOW; DATE converts as its number to and from the numeric types, never to or from text
// (DISP_E_TYPEMISMATCH); VT_NULL and VT_UNKNOWN convert to nothing but themselves. Source and destination may be
// the same VARIANT; on failure the destination is left as it was.
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
// Coercion flags accepted by VariantChangeType(Ex).
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* destination, const VARIANT* source, LCID lcid, USHORT flags, VARTYPE vt);

// ---- SAFEARRAY ---------------------------------------------------------------------------------------------
// Dimension 1 is rgsabound[0], dimension 2 is rgsabound[1]. Index arrays are given in dimension order:
// for a two-dimensional array rgIndices[0] is the row (dimension 1) and rgIndices[1] the item (dimension 2).
// Elements are stored row after row: the item index changes fastest.
struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};
using LPSAFEARRAYBOUND = SAFEARRAYBOUND*;

inline constexpr USHORT SAFEARRAY_MAX_DIMS = 2;

inline constexpr USHORT FADF_AUTO = 0x0001;
inline constexpr USHORT FADF_STATIC = 0x0002;
inline constexpr USHORT FADF_EMBEDDED = 0x0004;
inline constexpr USHORT FADF_FIXEDSIZE = 0x0010;
inline constexpr USHORT FADF_RECORD = 0x0020;
inline constexpr USHORT FADF_HAVEIID = 0x0040;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[SAFEARRAY_MAX_DIMS];
  VARTYPE vt;  // element type
};
using LPSAFEARRAY = SAFEARRAY*;

// Element types: VT_I2, VT_I4, VT_UI1, VT_I1, VT_UI2, VT_UI4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL, VT_BSTR,
// VT_UNKNOWN, VT_VARIANT, VT_ERROR, VT_I8, VT_UI8, VT_INT, VT_UINT. cDims is 1 or SAFEARRAY_MAX_DIMS.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
// GetElement copies out: a new BSTR (same byte length), a VariantCopy, an AddRef'd pointer; the caller frees
// it. pv is taken as uninitialised storage (a VARIANT there is not cleared first).
// PutElement copies in: pv is the BSTR or interface pointer itself for VT_BSTR and VT_UNKNOWN elements, and a
// pointer to the value for every other type; the element's old value is released.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// Changes dimension 1 (the only one of a vector, the rows of a two-dimensional array). Elements that stay
// within the new bounds keep their values and bytes; new elements are zero; dropped ones are released.
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);

// ---- CURRENCY and DATE -------------------------------------------------------------------------------------
inline constexpr ULONG LOCALE_NOUSEROVERRIDE = 0x80000000;
// Parses a decimal number under locale 1033 (or the invariant or default locale, which read the same):
// optional spaces, sign, digits with ',' group separators, '.' and decimals, rounded half to even to four
// decimals. DISP_E_TYPEMISMATCH for text that is not a number, DISP_E_OVERFLOW beyond the CURRENCY range.
HRESULT VarCyFromStr(const OLECHAR* strIn, LCID lcid, ULONG dwFlags, CY* pcyOut);
HRESULT VarBstrFromCy(CY cyIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarCyFromI4(LONG lIn, CY* pcyOut);
HRESULT VarCyFromR8(DOUBLE dblIn, CY* pcyOut);
HRESULT VarR8FromCy(CY cyIn, DOUBLE* pdblOut);

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

struct UDATE {
  SYSTEMTIME st;
  USHORT wDayOfYear;  // 1 = January 1st
};

// DATE: days since 30 December 1899; the fraction is the time of day, also for negative dates
// (-1.25 is 29 December 1899, 06:00). Years 100 to 9999.
INT SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime);
INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime);
HRESULT VarDateFromUdate(UDATE* pudateIn, ULONG dwFlags, DATE* pdateOut);
HRESULT VarUdateFromDate(DATE dateIn, ULONG dwFlags, UDATE* pudateOut);
