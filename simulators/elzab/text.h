// Small text helpers of the WinIP stand-in: the TAB-separated lines of its files and state.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace dob::sim::elzab {

// The lines of a text, without their line ends (LF or CR LF); a last line without an end counts.
std::vector<std::string> splitLines(const std::string& text);
// The fields of a line split at every TAB (empty fields kept).
std::vector<std::string> splitFields(const std::string& line);
std::string joinFields(std::initializer_list<std::string> fields);
std::string withoutTrailingSpaces(std::string text);
// A decimal number of at most 18 digits, with an optional '-'; nothing for anything else.
std::optional<int64_t> wholeNumber(const std::string& text);

}  // namespace dob::sim::elzab
