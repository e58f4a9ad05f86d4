/*
 * Converts between 8-bit text and BSTR: code page 1250 text goes through UTF-16 in both
 * directions, while raw bytes are packed into, and read back from, a BSTR's byte length unchanged.
 */
#include <cstring>

#include "platform/com/bstr.h"
#include "platform/text/codepage.h"

namespace dob::com {

BSTR bstrFromCp1250(std::string_view text) {
  const std::u16string wide = dob::text::cp1250ToUtf16(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string cp1250FromBstr(BSTR text, bool* lossy) {
  if (lossy != nullptr) *lossy = false;
  if (text == nullptr) return {};
  // Characters with no code page 1250 form become '?'; *lossy was cleared first, so it stays false
  // for null input.
  return dob::text::utf16ToCp1250(std::u16string_view(text, SysStringLen(text)), '?', lossy);
}

BSTR bstrFromBytes(std::string_view bytes) {
  return SysAllocStringByteLen(bytes.data(), static_cast<UINT>(bytes.size()));
}

std::string eightBitTextOf(BSTR bytes) {
  if (bytes == nullptr) return {};
  const auto* data = reinterpret_cast<const char*>(bytes);
  const std::size_t size = SysStringByteLen(bytes);
  const void* nul = std::memchr(data, '\0', size);
  // Stops at the first zero byte; when there is none, all SysStringByteLen bytes are kept.
  return std::string(data, nul == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nul) - data));
}

}  // namespace dob::com
