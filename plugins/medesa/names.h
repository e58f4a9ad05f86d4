// Goods names in the characters of the Medesa scales. Both conversions keep the length: one byte for each
// character of the code page 1250 name.
#pragma once

#include <string>
#include <string_view>

#include "plugins/skeleton/changedname.h"

class CEncoding;

namespace plugmedesa {

// Eco LABEL: capital letters (B, C, F and O on codes of their own), the digits, the space and the signs
// " $ % & ' ( ) * + , - . / : ; @ [ \ ] ^ _ ` unchanged, each Polish letter on the scale's code, the vertical bar
// as 0x21, and '?' for every other byte.
std::string toEcoLabelText(std::string_view name);
// How a character of a name lands on an Eco LABEL: one its table sends as '?' (a sign it cannot show) is held as
// '?'; every other one as the scale's own letter for it.
dob::plugin::Landing ecoLabelLanding(unsigned char byte);

// Proxima: the name in capital letters (Polish letters too), each Polish letter on the scale's code, every other
// byte unchanged.
std::string toProximaText(std::string_view name);

// The Proxima's codes of the eighteen Polish letters.
const CEncoding& proximaEncoding();

}  // namespace plugmedesa
