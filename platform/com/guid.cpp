/*
 * Parses and prints GUIDs in the 38-character braced form under the COM function names. Parsing
 * accepts only ASCII text of exactly 38 characters that opens with a brace, then
 * dob::com::parseGuid checks the rest. Printing goes through guidToString and widens its
 * characters.
 */
#include "platform/com/guid.h"

#include <cstdio>

#include "platform/com/activation.h"

namespace {

// OLECHAR text to 8-bit, refusing anything outside ASCII and anything longer than a braced GUID.
std::optional<std::string> asciiOf(LPCOLESTR text) {
  std::string out;
  for (; *text != 0; ++text) {
    // The length check stops copying after 39 characters, so a long input is rejected without
    // being read to its end.
    if (*text > 0x7F || out.size() > 38) return std::nullopt;
    out.push_back(static_cast<char>(*text));
  }
  return out;
}

HRESULT parseBraced(LPCOLESTR text, GUID* out, HRESULT malformed) {
  // A null output slot gives E_POINTER; null or malformed text gets the caller's own error code,
  // CO_E_CLASSSTRING or CO_E_IIDSTRING.
  if (out == nullptr) return E_POINTER;
  if (text == nullptr) return malformed;
  auto ascii = asciiOf(text);
  if (!ascii || ascii->size() != 38 || ascii->front() != '{') return malformed;
  auto parsed = dob::com::parseGuid(*ascii);
  if (!parsed) return malformed;
  *out = *parsed;
  return S_OK;
}

}  // namespace

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) { return parseBraced(text, clsid, CO_E_CLASSSTRING); }

HRESULT IIDFromString(LPCOLESTR text, LPIID iid) { return parseBraced(text, iid, CO_E_IIDSTRING); }

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax) {
  const std::string text = dob::com::guidToString(guid);
  const int needed = static_cast<int>(text.size()) + 1;
  if (buffer == nullptr || cchMax < needed) return 0;
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<OLECHAR>(text[i]);
  buffer[text.size()] = 0;
  // The count includes the terminator, 39 for the braced form; a null or short buffer gets 0 and
  // is left untouched.
  return needed;
}

namespace {

HRESULT allocatedText(REFGUID guid, LPOLESTR* text) {
  if (text == nullptr) return E_INVALIDARG;
  *text = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
  if (*text == nullptr) return E_OUTOFMEMORY;
  StringFromGUID2(guid, *text, 39);
  return S_OK;
}

}  // namespace

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) { return allocatedText(clsid, text); }

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return allocatedText(iid, text); }

namespace dob::com {

std::string guidToString(REFGUID g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

}  // namespace dob::com
