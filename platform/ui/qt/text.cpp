// Code page 1250 at the widgets (see text.h).
#include "platform/ui/qt/text.h"

#include "platform/text/codepage.h"

namespace dob::ui::qt {

QString fromCp1250(const std::string& text) {
  // The bytes go through UTF-16, which QString takes without a further conversion.
  const std::u16string utf16 = dob::text::cp1250ToUtf16(text);
  return QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size()));
}

std::optional<std::string> toCp1250(const QString& text) {
  bool lossy = false;
  std::string bytes = dob::text::utf16ToCp1250(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())), '?',
      &lossy);
  // Any character without a byte makes the whole text fail instead of the replaced bytes being
  // returned, so a text is refused, never silently altered.
  if (lossy) return std::nullopt;
  return bytes;
}

QString firstCharacterOutsideCp1250(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // A surrogate pair is returned whole so the message can name the full code point; a lone
    // surrogate, having no byte, is returned alone.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) return text.mid(i, 2);
    if (c.isSurrogate() || dob::text::unicodeToCp1250(c.unicode()) < 0) return text.mid(i, 1);
  }
  return {};
}

QValidator::State Cp1250Validator::validate(QString& input, int&) const {
  // The refused character is set again on every validation, so a later refusal for non-digits
  // leaves it empty.
  m_refused = firstCharacterOutsideCp1250(input);
  if (!m_refused.isEmpty()) return Invalid;
  if (m_digitsOnly) {
    for (const QChar c : input) {
      if (c < u'0' || c > u'9') return Invalid;
    }
  }
  return Acceptable;
}

std::string outsideCodePageMessage(const QString& character) {
  // toUcs4 joins a surrogate pair into one code point; "Ж" gives 0x0416 and the message names
  // U+0416, as the test expects; an empty character gives U+0000.
  const char32_t code = character.isEmpty() ? 0 : character.toUcs4().value(0);
  const QString text = QString::asprintf("Znak U+%04X spoza strony kodowej 1250 nie może być użyty.",
                                         static_cast<unsigned>(code));
  // The message is formatted in UTF-8 and converted, since prompts take code page 1250 text.
  return dob::text::utf8ToCp1250(text.toStdString());
}

}  // namespace dob::ui::qt
