// BSTR allocation. Layout of one block: a 32-bit byte length, the text bytes, two zero bytes.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/oleauto.h"

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);
constexpr std::size_t kTerminator = sizeof(OLECHAR);
// Largest byte length accepted, as on Windows (the length must fit with its prefix in 32 bits).
constexpr std::size_t kMaxBytes = std::numeric_limits<std::uint32_t>::max() - kPrefix - kTerminator - 16;

std::uint32_t* prefixOf(BSTR bstr) { return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(bstr) - kPrefix); }

std::size_t lengthOf(const OLECHAR* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// A new BSTR of byteLength bytes, copied from source when it is not null, zero-filled otherwise.
BSTR allocateBytes(const void* source, std::size_t byteLength) {
  if (byteLength > kMaxBytes) return nullptr;
  // Rounded up so that a reader of whole OLECHARs never steps past the block.
  const std::size_t total = kPrefix + byteLength + kTerminator + (byteLength & 1);
  auto* block = static_cast<char*>(std::malloc(total));
  if (block == nullptr) return nullptr;
  const auto length32 = static_cast<std::uint32_t>(byteLength);
  std::memcpy(block, &length32, kPrefix);
  char* text = block + kPrefix;
  if (source != nullptr)
    std::memcpy(text, source, byteLength);
  else
    std::memset(text, 0, byteLength);
  std::memset(text + byteLength, 0, kTerminator + (byteLength & 1));
  return reinterpret_cast<BSTR>(text);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  return allocateBytes(text, lengthOf(text) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return allocateBytes(text, std::size_t{length} * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) { return allocateBytes(bytes, byteLength); }

INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length) {
  if (bstr == nullptr) return FALSE;
  BSTR fresh = SysAllocStringLen(text, length);
  if (fresh == nullptr) return FALSE;
  SysFreeString(*bstr);
  *bstr = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* bstr, const OLECHAR* text) {
  if (text == nullptr) return SysReAllocStringLen(bstr, nullptr, 0);
  return SysReAllocStringLen(bstr, text, static_cast<UINT>(lengthOf(text)));
}

void SysFreeString(BSTR bstr) {
  if (bstr != nullptr) std::free(prefixOf(bstr));
}

UINT SysStringByteLen(BSTR bstr) {
  if (bstr == nullptr) return 0;
  std::uint32_t length;
  std::memcpy(&length, prefixOf(bstr), sizeof length);
  return length;
}

UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }
