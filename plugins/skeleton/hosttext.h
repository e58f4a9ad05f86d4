// Host texts on their way to a device: the bytes a protocol frames with are taken out.
#pragma once

#include <string>

namespace dob::plugin {

// The text with every control byte (below 0x20) and, when given, the protocol's own delimiter as a space.
inline std::string withoutControlBytes(std::string text, char delimiter = '\0') {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || (delimiter != '\0' && c == delimiter)) c = ' ';
  }
  return text;
}

}  // namespace dob::plugin
