// Escaping of texts for the XML exchange files between the drivers and the device program. Besides the five
// markup characters, every byte that is neither ASCII nor one of the eighteen Polish letters of code page 1250
// becomes '_', and so does every control byte that XML cannot carry (tab, line feed and carriage return stay).
#pragma once

#include <string>
#include <string_view>

namespace dob::text {

// The eighteen Polish letters in code page 1250: "ąćęłńóśźżĄĆĘŁŃÓŚŹŻ".
inline constexpr std::string_view kPolishLetters1250 =
    "\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf";

bool isPolishLetter1250(unsigned char c);
// A byte above 0x7F that is not a Polish letter: the exchange files carry it as '_'.
bool isNonPolishHighByte1250(unsigned char c);
// A byte the exchange files carry as '_': one above 0x7F that is not a Polish letter, or a control byte XML cannot
// carry (every one below 0x20 but tab, line feed and carriage return).
bool isWrittenAsUnderscore(unsigned char c);

// Appends the text escaped for an exchange file.
void appendDeviceXmlText(std::string& out, std::string_view text);
std::string deviceXmlText(std::string_view text);

}  // namespace dob::text
