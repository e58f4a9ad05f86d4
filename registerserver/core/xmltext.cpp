/*
 * Turns money amounts, dates and free text into escaped XML text and collects elements into one
 * string, m_tekst. FormatujKwote works on the raw count of ten-thousandths, and tekstDaty goes
 * through VariantTimeToSystemTime. CZapisXml writes every start or empty-element tag through
 * startTag. It tracks OtworzElement names on the m_otwarte stack and closes them only
 * innermost-first. m_atrybuty is one shared attribute list: DodajAtrybut builds it, and
 * ElementZAtrybutem and ElementZAtrybutami write it.
 */
#include "registerserver/core/xmltext.h"

#include <algorithm>
#include <cstdio>

#include "platform/text/devicexml.h"

namespace dob::unicore {

namespace {

uint64_t powerOfTen(int exponent) {
  uint64_t value = 1;
  // The callers here pass exponents 0 to 4 only, so the product stays small.
  for (int i = 0; i < exponent; ++i) value *= 10;
  return value;
}

std::string digits(uint64_t value, int width) {
  char buffer[32];
  // The '*' takes the width from the argument and '0' pads with leading zeros, e.g. value 5, width
  // 4 gives "0005".
  std::snprintf(buffer, sizeof buffer, "%0*llu", width, static_cast<unsigned long long>(value));
  return buffer;
}

}  // namespace

std::string tekstXml(std::string_view text) { return dob::text::deviceXmlText(text); }

std::string FormatujKwote(const CUfCurrency& money, int decimals) {
  decimals = std::clamp(decimals, 0, 30);
  const int64_t raw = money.GetRaw();
  // The magnitude is negated in unsigned arithmetic, so even the most negative raw value gives a
  // correct magnitude without signed overflow.
  const uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  uint64_t units = magnitude / 10000;
  std::string fraction;
  if (decimals >= 4) {
    // With four or more decimals no rounding is needed, e.g. raw 12345, decimals 6 gives fraction
    // "2345" plus "00", text "1.234500".
    fraction = digits(magnitude % 10000, 4) + std::string(static_cast<size_t>(decimals - 4), '0');
  } else {
    const uint64_t step = powerOfTen(4 - decimals);
    uint64_t scaled = magnitude / step;
    // Half rounds up on the magnitude: decimals 2, step 100, magnitude 1250 gives scaled 12,
    // remainder 50, and 50*2 >= 100 makes it 13, so the text is "0.13".
    if ((magnitude % step) * 2 >= step) ++scaled;
    const uint64_t perUnit = powerOfTen(decimals);
    units = scaled / perUnit;
    if (decimals > 0) fraction = digits(scaled % perUnit, decimals);
  }
  // The sign is written only when the rounded text is not all zeros: raw -40 with 2 decimals
  // rounds to "0.00", not "-0.00".
  const bool negative = raw < 0 && (units != 0 || fraction.find_first_not_of('0') != std::string::npos);
  std::string text = (negative ? "-" : "") + std::to_string(units);
  if (decimals > 0) text.append(".").append(fraction);
  return text;
}

std::optional<std::string> tekstDaty(DATE date) {
  SYSTEMTIME time{};
  // A zero return means the conversion refused the value, and the caller gets no text.
  if (VariantTimeToSystemTime(date, &time) == 0) return std::nullopt;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", static_cast<unsigned>(time.wYear),
                static_cast<unsigned>(time.wMonth), static_cast<unsigned>(time.wDay));
  return std::string(buffer);
}

// Attribute values are escaped through tekstXml, while element and attribute names are written as
// given.
void CZapisXml::startTag(std::string_view name, const AtrybutyXml* attributes, bool empty) {
  m_tekst.append("<").append(name);
  if (attributes != nullptr) {
    for (const auto& [attributeName, value] : *attributes) {
      m_tekst.append(" ").append(attributeName).append("=\"").append(tekstXml(value)).append("\"");
    }
  }
  m_tekst.append(empty ? "/>" : ">");
}

void CZapisXml::Element(std::string_view name, const std::string* text, const AtrybutyXml* attributes) {
  // A null or empty text both give an empty-element tag, so the two cases cannot be told apart in
  // the output.
  if (text == nullptr || text->empty()) {
    startTag(name, attributes, true);
    return;
  }
  startTag(name, attributes, false);
  m_tekst.append(tekstXml(*text)).append("</").append(name).append(">");
}

void CZapisXml::OtworzElement(std::string_view name, const AtrybutyXml* attributes) {
  startTag(name, attributes, false);
  m_otwarte.emplace_back(name);
}

bool CZapisXml::ZamknijElement(std::string_view name) {
  // On a mismatch nothing is written and the open-element stack is left as it was.
  if (m_otwarte.empty() || m_otwarte.back() != name) return false;
  m_tekst.append("</").append(name).append(">");
  m_otwarte.pop_back();
  return true;
}

void CZapisXml::DodajAtrybut(std::string_view name, std::string_view value, bool clearFirst) {
  if (clearFirst) m_atrybuty.clear();
  m_atrybuty.emplace_back(std::string(name), std::string(value));
}

void CZapisXml::ElementZAtrybutem(std::string_view name, const std::string* text, std::string_view attributeName,
                                  std::string_view attributeValue) {
  // This empties the shared list first, so attributes added earlier are dropped. The single
  // attribute then stays in the list for a later ElementZAtrybutami.
  DodajAtrybut(attributeName, attributeValue, true);
  Element(name, text, &m_atrybuty);
}

void CZapisXml::ElementZAtrybutami(std::string_view name, const std::string* text) {
  Element(name, text, &m_atrybuty);
}

void CZapisXml::ElementKwota(std::string_view name, const CUfCurrency& money, int decimals,
                             const AtrybutyXml* attributes) {
  const std::string text = FormatujKwote(money, decimals);
  Element(name, &text, attributes);
}

bool CZapisXml::ElementData(std::string_view name, DATE date, bool valid, const AtrybutyXml* attributes) {
  if (!valid) return false;
  const std::optional<std::string> text = tekstDaty(date);
  if (!text) return false;
  Element(name, &*text, attributes);
  return true;
}

void CZapisXml::Wyczysc() {
  m_tekst.clear();
  m_atrybuty.clear();
  m_otwarte.clear();
}

}  // namespace dob::unicore
