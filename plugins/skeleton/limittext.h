// The limit a refusal of a value too long for the device states after its own words, so that the user knows how far
// to shorten it: " (limit znaków: N)", N being the most characters (or digits) the device's field takes. Every
// plug-in's refusal of a too-long code or text states it this way.
#pragma once

#include <cstddef>
#include <string>

#include "platform/text/format.h"

namespace dob::plugin {

inline std::string limitText(size_t longest) {
  return dob::text::format(" (limit znak\xf3w: %u)", static_cast<unsigned>(longest));
}

// A refusal's own text followed by the limit.
inline std::string withLimit(const std::string& refusal, size_t longest) { return refusal + limitText(longest); }

}  // namespace dob::plugin
