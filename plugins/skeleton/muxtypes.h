// Port multiplexer types as the configuration records and the dialog know them.
#pragma once

#include <cstdint>
#include <span>

namespace dob::plugin {

struct MuxTypeInfo {
  int32_t code;       // one bit
  const char* text;   // list text (code page 1250)
  uint32_t channels;  // channel count
};

// Elzab 4x, Falwi, MPX4s, Elzab 8x, Elzab 2MX, in code order.
std::span<const MuxTypeInfo> muxTypes();

// Channel count of a type: 4, 15, 8, 8, 8 for the codes 1, 2, 4, 8, 16; 1 for any other code.
uint32_t muxChannelCount(int32_t code);
// The same knowing only the codes 1, 2 and 4 (the Novitus plug-in's table).
uint32_t muxChannelCountBasic(int32_t code);

// Bit sets of offered types.
inline constexpr uint32_t kMuxOfferAll = 31;
inline constexpr uint32_t kMuxOfferSerial = 7;

}  // namespace dob::plugin
