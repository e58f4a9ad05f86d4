// Test helper: code page 1250 bytes from UTF-8 source text.
#pragma once

#include "platform/text/codepage.h"

#include <string>
#include <string_view>

namespace dob::xml::test {

inline std::string cp(std::string_view utf8) { return dob::text::utf8ToCp1250(utf8); }

}  // namespace dob::xml::test
