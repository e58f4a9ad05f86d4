/*
 * Builds the prefix of goods messages from a record and a set of field flags, and tests texts for
 * digits only. fieldTexts gathers one "label 'value', " piece for each flag in the set. OpisTowaru
 * puts the kind word in front and wraps the pieces in parentheses.
 */
#include "registerserver/core/opistowaru.h"

#include <algorithm>

#include "registerserver/core/xmltext.h"

namespace {

// An unknown kind gives an empty word, so the description then starts directly with the blank or
// the parenthesis.
std::string kindWord(unsigned char kind) {
  switch (kind) {
    case rodzajTowar: return "Towar";
    case rodzajUsluga: return "Us\xb3uga";
    case rodzajOpakowanie: return "Opakowanie";
    case rodzajKomplet: return "Komplet";
    default: return {};
  }
}

std::string quoted(const char* label, const std::string& value) { return std::string(label) + " '" + value + "', "; }

// Pieces follow the order of this if chain, not the bit order of the flags. Each piece ends in ",
// ", which OpisTowaru trims once.
std::string fieldTexts(const CTowarUni& towar, uint32_t fieldSet) {
  std::string text;
  auto has = [fieldSet](uint32_t flag) { return (fieldSet & flag) != 0; };
  if (has(poleSymbol)) text += quoted("symbol", towar.m_symbol);
  if (has(poleKodPLU)) text += quoted("kod PLU", towar.m_kodPLU);
  if (has(poleKodOpakowania)) text += quoted("kod opakowania", towar.m_kodOpakowania);
  if (has(poleKodKreskowy)) text += quoted("kod kreskowy", towar.m_kodKreskowy);
  if (has(poleNazwa)) text += quoted("nazwa", towar.m_nazwa);
  if (has(poleCena)) text += "cena " + dob::unicore::FormatujKwote(towar.Cena(0), 2) + ", ";
  // The literal is split after the escape because a hex escape would otherwise take the following
  // 'd' as one more hex digit.
  if (has(poleVAT)) text += "kod VAT w urz\xb9" "dzeniu " + std::to_string(towar.m_vat) + ", ";
  if (has(poleGrupa)) text += "dzia\xb3 w urz\xb9" "dzeniu " + std::to_string(towar.m_grupa) + ", ";
  return text;
}

}  // namespace

std::string OpisTowaru(const CTowarUni& towar, uint32_t fieldSet) {
  const std::string fields = fieldTexts(towar, fieldSet);
  // The last ", " becomes ") ".
  const std::string described = fields.empty() ? " " : " (" + fields.substr(0, fields.size() - 2) + ") ";
  return kindWord(towar.m_typ) + described;
}

bool CzyCyfry(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
