// Test helpers: code page 1250 bytes from UTF-8 source text; the namespace of the test schemas.
#pragma once

#include "platform/text/codepage.h"

#include <string>
#include <string_view>

namespace dob::xml::test {

inline std::string cp(std::string_view utf8) { return dob::text::utf8ToCp1250(utf8); }

inline const std::string kNs = "http://www.dobmar.pl/UF/Test.xsd";

}  // namespace dob::xml::test
