// HRESULT and the status codes of COM and OLE Automation, with their Windows values.
#pragma once

#include <cstdint>

#include "platform/os/wintypes.h"

using HRESULT = std::int32_t;
using SCODE = std::int32_t;

// Goes through uint32_t so that a hexadecimal literal above INT32_MAX, such as 0x80004005, becomes
// the negative HRESULT with the same 32 bits; every constant below with bit 31 set is therefore
// negative and FAILED.
#define DOB_HR(value) (static_cast<HRESULT>(static_cast<std::uint32_t>(value)))

// Only the sign decides: S_FALSE (1) and the MK_S_ codes succeed although they are not S_OK, so
// code that must tell a yes from a no compares with S_OK instead of using SUCCEEDED.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// The same test as FAILED, made on the top (severity) bit of the unsigned value.
constexpr bool IS_ERROR(HRESULT hr) { return static_cast<std::uint32_t>(hr) >> 31 == 1; }
constexpr unsigned HRESULT_CODE(HRESULT hr) { return static_cast<std::uint32_t>(hr) & 0xFFFFu; }
// Bits 16 to 28: 0x80070057 shifts down to 0x8007 and masks to 7, FACILITY_WIN32; HRESULT_CODE of
// the same value keeps the low 16 bits, 0x57, and HRESULT_SEVERITY gives 1.
constexpr unsigned HRESULT_FACILITY(HRESULT hr) { return (static_cast<std::uint32_t>(hr) >> 16) & 0x1FFFu; }
constexpr unsigned HRESULT_SEVERITY(HRESULT hr) { return (static_cast<std::uint32_t>(hr) >> 31) & 1u; }
// Nothing is masked, so severity must be 0 or 1, facility must fit 13 bits and code 16 bits, or
// the fields run into each other; MAKE_HRESULT(1, FACILITY_WIN32, 5) gives 0x80070005, the value
// of E_ACCESSDENIED.
constexpr HRESULT MAKE_HRESULT(unsigned severity, unsigned facility, unsigned code) {
  return static_cast<HRESULT>((std::uint32_t{severity} << 31) | (std::uint32_t{facility} << 16) | code);
}

inline constexpr unsigned FACILITY_NULL = 0;
inline constexpr unsigned FACILITY_RPC = 1;
inline constexpr unsigned FACILITY_DISPATCH = 2;
inline constexpr unsigned FACILITY_ITF = 4;
inline constexpr unsigned FACILITY_WIN32 = 7;

// A value that is zero or negative as int32 passes through unchanged, so 0 stays S_OK and a value
// that is already a failure HRESULT is not wrapped twice; any other keeps only its low 16 bits
// under facility 7 with bit 31 set, so 5 and 0x10005 both become 0x80070005.
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t error) {
  return static_cast<HRESULT>(error) <= 0 ? static_cast<HRESULT>(error)
                                          : static_cast<HRESULT>((error & 0xFFFFu) | (FACILITY_WIN32 << 16) |
                                                                 0x80000000u);
}

// S_OK and NOERROR are one value; S_FALSE is the success code for a negative answer, the way the
// monikers' IsRunning and IsEqual use it.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT NOERROR = 0;

// Severity 1, facility 0, code 0xFFFF when read back through the helpers above.
inline constexpr HRESULT E_UNEXPECTED = DOB_HR(0x8000FFFF);
inline constexpr HRESULT E_NOTIMPL = DOB_HR(0x80004001);
inline constexpr HRESULT E_OUTOFMEMORY = DOB_HR(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = DOB_HR(0x80070057);
inline constexpr HRESULT E_NOINTERFACE = DOB_HR(0x80004002);
inline constexpr HRESULT E_POINTER = DOB_HR(0x80004003);
inline constexpr HRESULT E_HANDLE = DOB_HR(0x80070006);
inline constexpr HRESULT E_ABORT = DOB_HR(0x80004004);
inline constexpr HRESULT E_FAIL = DOB_HR(0x80004005);
inline constexpr HRESULT E_ACCESSDENIED = DOB_HR(0x80070005);
inline constexpr HRESULT E_PENDING = DOB_HR(0x8000000A);

// From here the CO_E_, REGDB_E_, CLASS_E_ and MK_E_ codes are facility 4, the RPC_E_ codes
// facility 1 and CO_E_SERVER_EXEC_FAILURE facility 8.
inline constexpr HRESULT CO_E_NOTINITIALIZED = DOB_HR(0x800401F0);
inline constexpr HRESULT CO_E_ALREADYINITIALIZED = DOB_HR(0x800401F1);
inline constexpr HRESULT CO_E_CLASSSTRING = DOB_HR(0x800401F3);
inline constexpr HRESULT CO_E_IIDSTRING = DOB_HR(0x800401F4);
inline constexpr HRESULT CO_E_DLLNOTFOUND = DOB_HR(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = DOB_HR(0x800401F9);
inline constexpr HRESULT CO_E_APPNOTFOUND = DOB_HR(0x800401F5);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = DOB_HR(0x80080005);
inline constexpr HRESULT CO_E_SERVER_STOPPING = DOB_HR(0x80004028);
inline constexpr HRESULT RPC_E_CHANGED_MODE = DOB_HR(0x80010106);
inline constexpr HRESULT RPC_E_WRONG_THREAD = DOB_HR(0x8001010E);
inline constexpr HRESULT RPC_E_DISCONNECTED = DOB_HR(0x80010108);
inline constexpr HRESULT RPC_E_SERVER_DIED = DOB_HR(0x80010007);
inline constexpr HRESULT RPC_E_CLIENT_CANTMARSHAL_DATA = DOB_HR(0x8001000B);
inline constexpr HRESULT RPC_E_INVALID_DATA = DOB_HR(0x8001000F);
inline constexpr HRESULT RPC_E_SERVERFAULT = DOB_HR(0x80010105);
inline constexpr HRESULT RPC_E_ACCESS_DENIED = DOB_HR(0x8001011B);
inline constexpr HRESULT RPC_E_TIMEOUT = DOB_HR(0x8001011F);
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = DOB_HR(0x800401FD);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = DOB_HR(0x80040154);
inline constexpr HRESULT REGDB_E_READREGDB = DOB_HR(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = DOB_HR(0x80040151);
inline constexpr HRESULT REGDB_E_KEYMISSING = DOB_HR(0x80040152);
inline constexpr HRESULT REGDB_E_INVALIDVALUE = DOB_HR(0x80040153);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = DOB_HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = DOB_HR(0x80040111);
// SELFREG_E_TYPELIB and SELFREG_E_CLASS carry the same values as CONNECT_E_NOCONNECTION and
// CONNECT_E_ADVISELIMIT, so one switch cannot list both names and the code alone does not tell the
// two families apart.
inline constexpr HRESULT SELFREG_E_TYPELIB = DOB_HR(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = DOB_HR(0x80040201);

inline constexpr HRESULT CONNECT_E_NOCONNECTION = DOB_HR(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = DOB_HR(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = DOB_HR(0x80040202);
inline constexpr HRESULT CONNECT_E_OVERRIDDEN = DOB_HR(0x80040203);

inline constexpr HRESULT MK_E_CONNECTMANUALLY = DOB_HR(0x800401E0);
inline constexpr HRESULT MK_E_EXCEEDEDDEADLINE = DOB_HR(0x800401E1);
inline constexpr HRESULT MK_E_NEEDGENERIC = DOB_HR(0x800401E2);
inline constexpr HRESULT MK_E_UNAVAILABLE = DOB_HR(0x800401E3);
inline constexpr HRESULT MK_E_SYNTAX = DOB_HR(0x800401E4);
inline constexpr HRESULT MK_E_NOOBJECT = DOB_HR(0x800401E5);
inline constexpr HRESULT MK_E_INVALIDEXTENSION = DOB_HR(0x800401E6);
inline constexpr HRESULT MK_E_INTERMEDIATEINTERFACENOTSUPPORTED = DOB_HR(0x800401E7);
inline constexpr HRESULT MK_E_NOTBINDABLE = DOB_HR(0x800401E8);
inline constexpr HRESULT MK_E_NOTBOUND = DOB_HR(0x800401E9);
inline constexpr HRESULT MK_E_CANTOPENFILE = DOB_HR(0x800401EA);
inline constexpr HRESULT MK_E_MUSTBOTHERUSER = DOB_HR(0x800401EB);
inline constexpr HRESULT MK_E_NOINVERSE = DOB_HR(0x800401EC);
inline constexpr HRESULT MK_E_NOSTORAGE = DOB_HR(0x800401ED);
inline constexpr HRESULT MK_E_NOPREFIX = DOB_HR(0x800401EE);
// Severity 0 and facility 4: these succeed, and MonikerCommonPrefixWith answers MK_S_US, MK_S_ME
// or MK_S_HIM with its result filled in.
inline constexpr HRESULT MK_S_REDUCED_TO_SELF = DOB_HR(0x000401E2);
inline constexpr HRESULT MK_S_ME = DOB_HR(0x000401E4);
inline constexpr HRESULT MK_S_HIM = DOB_HR(0x000401E5);
inline constexpr HRESULT MK_S_US = DOB_HR(0x000401E6);

// Facility 2 for all the DISP_E_ and TYPE_E_ codes; they differ only in their low 16 bits.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = DOB_HR(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = DOB_HR(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = DOB_HR(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = DOB_HR(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = DOB_HR(0x80020006);
inline constexpr HRESULT DISP_E_BADVARTYPE = DOB_HR(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = DOB_HR(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = DOB_HR(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = DOB_HR(0x8002000B);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = DOB_HR(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = DOB_HR(0x8002000E);
inline constexpr HRESULT DISP_E_DIVBYZERO = DOB_HR(0x80020012);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = DOB_HR(0x8002802B);
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = DOB_HR(0x8002801C);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = DOB_HR(0x8002801D);
