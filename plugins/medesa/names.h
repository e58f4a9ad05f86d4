// Goods names in the characters of the Medesa scales. Both conversions keep the length: one byte for each
// character of the code page 1250 name.
#pragma once

#include <string>
#include <string_view>

class CEncoding;

namespace plugmedesa {

// Eco LABEL: capital letters (B, C, F and O on codes of their own), the digits, the space and the signs
// " $ % & ' ( ) * + , - . / : ; @ [ \ ] ^ _ ` unchanged, each Polish letter on the scale's code, the vertical bar
// as 0x21, and '?' for every other byte.
std::string toEcoLabelText(std::string_view name);
// Whether the Eco LABEL shows every character of a name: none of them would become '?'.
bool ecoLabelShowsAll(std::string_view name);

// Proxima: the name in capital letters (Polish letters too), each Polish letter on the scale's code, every other
// byte unchanged.
std::string toProximaText(std::string_view name);

// The Proxima's codes of the eighteen Polish letters.
const CEncoding& proximaEncoding();

}  // namespace plugmedesa
