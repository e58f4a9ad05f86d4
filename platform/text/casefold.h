// Upper and lower case of code page 1250 text, and case-insensitive comparison.
//
// Covers ASCII letters, the eighteen Polish letters (A/a with ogonek, C/c acute,
// E/e ogonek, L/l stroke, N/n acute, O/o acute, S/s acute, Z/z acute, Z/z dot above)
// and every other letter of code page 1250 that has a case pair in the code page.
// Letters without a pair in 1250 (sharp s 0xDF) and all other bytes stay unchanged.
// Independent of the process locale.
#pragma once

#include <string>
#include <string_view>

namespace dob::text {

char toUpper1250(char c);
char toLower1250(char c);

std::string upper1250(std::string_view text);
std::string lower1250(std::string_view text);

// Compares both texts after folding each byte to lower case (as _stricmp does), then
// by unsigned byte value. Returns <0, 0 or >0.
int compareNoCase1250(std::string_view a, std::string_view b);

bool equalsNoCase1250(std::string_view a, std::string_view b);

}  // namespace dob::text
