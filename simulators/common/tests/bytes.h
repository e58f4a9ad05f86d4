// The bytes of a text, as the simulators' tests write them to a line and expect them back.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace dob::sim {

inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace dob::sim
