#pragma once
#include <algorithm>
#include <cstdint>
#include <limits>

namespace dob::engine {

// Counters stored between two replays are summed in 32 bits like the host's; a sum that would leave the
// range stays at its end instead of overflowing.
inline int32_t addSaturated(int32_t sum, int32_t step) {
  const int64_t wide = int64_t{sum} + step;
  return static_cast<int32_t>(std::clamp<int64_t>(wide, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace dob::engine
