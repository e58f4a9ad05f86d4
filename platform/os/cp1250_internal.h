// The code page 1250 services platform/os needs (case folding of names, UTF-8 at the terminal and in file
// names), over platform/text. Not part of the public interface.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dob::os::detail {

// The name with every letter in upper case: the key under which names compare without regard to case.
std::string foldName1250(std::string_view name);
bool equalsNoCase1250(std::string_view a, std::string_view b);

std::string cp1250ToUtf8(std::string_view text);
// UTF-8 to code page 1250; nothing when the text is not valid UTF-8 or holds a character 1250 lacks.
std::optional<std::string> utf8ToCp1250(std::string_view text);

}  // namespace dob::os::detail
