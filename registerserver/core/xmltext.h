// Writing the device program's data file: texts as the device program's XML files carry them, money and
// dates as text, and the element writer that collects the document in code page 1250.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/currency/currency.h"
#include "platform/com/oleauto.h"

namespace dob::unicore {

// A text escaped for the device program's XML files: '"', '&', '\'', '<' and '>' become entities; a byte
// of 0x80 or above that is not one of the eighteen Polish letters of code page 1250, and a control byte that
// XML does not allow (below 0x20 other than tab, line feed and carriage return), become '_'.
std::string tekstXml(std::string_view text);

// A money value as text with `decimals` digits after a point ("%.2f" style), rounded half away from zero
// on the exact count of ten-thousandths (no binary fractions: 0.125 gives "0.13", 1.005 gives "1.01").
// A negative number of decimals counts as 0; more than 30 are cut to 30.
std::string FormatujKwote(const CUfCurrency& money, int decimals);

// A date as "%Y-%m-%d"; nothing when the value is not a date the calendar conversion accepts.
std::optional<std::string> tekstDaty(DATE date);

using AtrybutyXml = std::vector<std::pair<std::string, std::string>>;

// Collects a document as one run of code page 1250 text without line breaks or indentation: start tags with
// their attributes in the order added, escaped text, end tags. An element without text is written as an
// empty-element tag.
class CZapisXml {
 public:
  // Element with a text (none: no content) and the attributes given (none: no attributes).
  void Element(std::string_view name, const std::string* text, const AtrybutyXml* attributes = nullptr);
  void OtworzElement(std::string_view name, const AtrybutyXml* attributes = nullptr);
  // Closes the innermost open element; false when none is open or it has another name.
  bool ZamknijElement(std::string_view name);
  // Adds one attribute to the attribute list (emptied first when asked).
  void DodajAtrybut(std::string_view name, std::string_view value, bool clearFirst = false);
  void ElementZAtrybutem(std::string_view name, const std::string* text, std::string_view attributeName,
                         std::string_view attributeValue);
  // Element with the attribute list built so far.
  void ElementZAtrybutami(std::string_view name, const std::string* text);
  void ElementKwota(std::string_view name, const CUfCurrency& money, int decimals,
                    const AtrybutyXml* attributes = nullptr);
  // Writes nothing and answers false for an invalid date.
  bool ElementData(std::string_view name, DATE date, bool valid, const AtrybutyXml* attributes = nullptr);

  const AtrybutyXml& Atrybuty() const { return m_atrybuty; }
  bool CzyOtwarte() const { return !m_otwarte.empty(); }
  const std::string& Tekst() const { return m_tekst; }
  // Forgets the text written so far (handed on by the caller), keeping the open elements and attributes.
  void WyczyscTekst() { m_tekst.clear(); }
  // Forgets the document, the attribute list and the open elements.
  void Wyczysc();

 private:
  void startTag(std::string_view name, const AtrybutyXml* attributes, bool empty);

  std::string m_tekst;
  AtrybutyXml m_atrybuty;
  std::vector<std::string> m_otwarte;
};

}  // namespace dob::unicore
