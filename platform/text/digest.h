// SHA-256 of a byte string, as 64 lower-case hexadecimal digits: a name for a text too long to be kept whole that
// still tells it from any other.
#pragma once

#include <string>
#include <string_view>

namespace dob::text {

std::string sha256Hex(std::string_view bytes);

}  // namespace dob::text
