// GUID, IID and CLSID under their Windows names, with compile-time parsing of the registry text form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"
#include "platform/os/wintypes.h"

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPIID = IID*;
using LPCLSID = CLSID*;

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
constexpr bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
constexpr bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;
inline constexpr CLSID CLSID_NULL = GUID_NULL;

// Text forms: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters, braces included).
// CLSIDFromString and IIDFromString accept exactly that form, hexadecimal digits in either case.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
HRESULT IIDFromString(LPCOLESTR text, LPIID iid);
// Writes the braced upper-case form with its terminating NUL; returns the characters written
// including the NUL (39), or 0 when cchMax is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax);
// The braced form in memory from CoTaskMemAlloc (the caller frees it with CoTaskMemFree).
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);

namespace dob::com {

namespace detail {
constexpr int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace detail

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces. Usable at compile time.
constexpr std::optional<GUID> parseGuid(std::string_view text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  int byte = 0;
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = detail::hexValue(text[i]);
    const int lo = detail::hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  GUID g{};
  g.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
            bytes[3];
  g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  return g;
}

// A GUID from a literal, checked while compiling: dob::com::guid("7A4870D0-D1E1-11D5-ACB2-0000E8ECB447").
consteval GUID guid(const char* text) {
  std::string_view view(text);
  auto parsed = parseGuid(view);
  if (!parsed) throw "malformed GUID literal";
  return *parsed;
}

// "{7A4870D0-D1E1-11D5-ACB2-0000E8ECB447}" as 8-bit text, the form kept in the registry.
std::string guidToString(REFGUID guid);

// The IID of an interface type. Each interface declares it once with DOB_DECLARE_IID (or a specialisation of
// InterfaceIid); ComPtr, QueryInterface helpers and __uuidof-style lookups use it.
template <class Interface>
struct InterfaceIid;

template <class Interface>
constexpr const IID& iidOf() {
  return InterfaceIid<Interface>::value;
}

}  // namespace dob::com

// Declares the IID of an interface at global scope: DOB_DECLARE_IID(IUnknown, "00000000-0000-...").
// Also defines the conventional IID_<Interface> constant.
#define DOB_DECLARE_IID(Interface, text)                              \
  inline constexpr IID IID_##Interface = ::dob::com::guid(text);      \
  template <>                                                         \
  struct dob::com::InterfaceIid<Interface> {                          \
    static constexpr const IID& value = IID_##Interface;              \
  }

// Same as DOB_DECLARE_IID for an interface whose IID constant is already defined elsewhere.
#define DOB_BIND_IID(Interface, iidConstant)              \
  template <>                                             \
  struct dob::com::InterfaceIid<Interface> {              \
    static constexpr const IID& value = iidConstant;      \
  }

// __uuidof(Interface): the IID bound to an interface type.
#define __uuidof(Interface) (::dob::com::iidOf<Interface>())
