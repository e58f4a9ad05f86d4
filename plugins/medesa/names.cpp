#include "plugins/medesa/names.h"

#include <array>
#include <utility>

#include "devbase/convert.h"
#include "platform/text/casefold.h"

namespace plugmedesa {

namespace {

std::array<char, 256> ecoLabelTable() {
  std::array<char, 256> table{};
  table.fill('?');
  for (char c : std::string_view(" 0123456789\"$%&'()*+,-./:;@[\\]^_`")) table[static_cast<unsigned char>(c)] = c;
  for (char c = 'A'; c <= 'Z'; ++c) {
    table[static_cast<unsigned char>(c)] = c;
    table[static_cast<unsigned char>(c - 'A' + 'a')] = c;
  }
  // Each pair: the capital and the small letter of code page 1250, then the scale's code for both.
  const std::pair<std::string_view, char> moved[] = {
      {"Bb", '\x43'},         {"Cc", '\x83'},         {"Ff", '\x85'},         {"Oo", '\x8b'},
      {"\xa5\xb9", '\x42'},  // Ą ą
      {"\xc6\xe6", '\x84'},  // Ć ć
      {"\xca\xea", '\x46'},  // Ę ę
      {"\xa3\xb3", '\x89'},  // Ł ł
      {"\xd1\xf1", '\x4f'},  // Ń ń
      {"\xd3\xf3", '\x8c'},  // Ó ó
      {"\x8c\x9c", '\x8d'},  // Ś ś
      {"\x8f\x9f", '\x92'},  // Ź ź
      {"\xaf\xbf", '\x91'},  // Ż ż
      {"|", '\x21'},
  };
  for (const auto& [letters, code] : moved) {
    for (char c : letters) table[static_cast<unsigned char>(c)] = code;
  }
  return table;
}

const std::array<char, 256>& ecoLabelCodes() {
  static const std::array<char, 256> table = ecoLabelTable();
  return table;
}

}  // namespace

std::string toEcoLabelText(std::string_view name) {
  std::string text(name);
  for (char& c : text) c = ecoLabelCodes()[static_cast<unsigned char>(c)];
  return text;
}

dob::plugin::Landing ecoLabelLanding(unsigned char byte) {
  const bool question = ecoLabelCodes()[byte] == '?' && byte != '?';
  return question ? dob::plugin::Landing::as('?') : dob::plugin::Landing::given();
}

const CEncoding& proximaEncoding() {
  // In the order of the internal letters "ąćęłńóśźżĄĆĘŁŃÓŚŹŻ".
  static const CEncoding encoding("\xc8\xc9\xc7\xca\xce\xc6\xcb\xcc\xcd\xb8\xb9\x7d\xba\xc0\xb6\xbb\xbc\xbf", "", "");
  return encoding;
}

std::string toProximaText(std::string_view name) {
  return internal2dev(dob::text::upper1250(name), proximaEncoding(), std::string::npos);
}

}  // namespace plugmedesa
