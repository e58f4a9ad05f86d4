// The limit a refusal of a value too long or too large for the device states after its own words, so that the user
// knows what the device takes: " (limit znaków: N)", N being the most characters (or digits) the device's field
// takes, or, for a number, " (najwyższa wartość: X)" or, where the field's lowest value is not zero,
// " (zakres wartości: L - H)". Every plug-in's refusal of such a value states it this way.
#pragma once

#include <cstddef>
#include <string>

#include "platform/text/format.h"

namespace dob::plugin {

inline std::string limitText(size_t longest) {
  return dob::text::format(" (limit znak\xf3w: %u)", static_cast<unsigned>(longest));
}

inline std::string highestText(const std::string& highest) {
  return dob::text::format(" (najwy\xbfsza warto\x9c\xe6: %s)", highest.c_str());
}

inline std::string rangeText(const std::string& lowest, const std::string& highest) {
  return dob::text::format(" (zakres warto\x9c" "ci: %s - %s)", lowest.c_str(), highest.c_str());
}

// A refusal's own text followed by the limit.
inline std::string withLimit(const std::string& refusal, size_t longest) { return refusal + limitText(longest); }

}  // namespace dob::plugin
