// Port multiplexer types (see muxtypes.h).
#include "plugins/skeleton/muxtypes.h"

namespace dob::plugin {

namespace {

// Codes are single bits in code order, so the offer set 31 covers all five types and 7 covers the
// first three.
constexpr MuxTypeInfo kTypes[] = {
    {1, "Elzab 4x", 4}, {2, "Falwi", 15}, {4, "MPX4s", 8}, {8, "Elzab 8x", 8}, {16, "Elzab 2MX", 8},
};

}  // namespace

std::span<const MuxTypeInfo> muxTypes() { return kTypes; }

uint32_t muxChannelCount(int32_t code) {
  for (const MuxTypeInfo& type : kTypes) {
    if (type.code == code) return type.channels;
  }
  // Any code not in the table, such as 0 or 3, counts as one channel.
  return 1;
}

// Codes 8 and 16 yield 1 here, though the table gives them 8.
uint32_t muxChannelCountBasic(int32_t code) { return code == 1 || code == 2 || code == 4 ? muxChannelCount(code) : 1; }

}  // namespace dob::plugin
