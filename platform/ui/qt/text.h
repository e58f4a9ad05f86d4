// Code page 1250 at the edge of the graphical layer: every text crosses here between the dialogs (code page
// 1250 bytes) and the widgets (QString). A text the user enters must fit the code page: a character outside
// it is refused, never replaced.
#pragma once

#include <QString>
#include <QValidator>

#include <optional>
#include <utility>
#include <string>

namespace dob::ui::qt {

QString fromCp1250(const std::string& text);
// The code page 1250 bytes of a text; nothing when a character has none.
std::optional<std::string> toCp1250(const QString& text);
// The first character of a text that code page 1250 lacks; an empty text when every one fits.
QString firstCharacterOutsideCp1250(const QString& text);

// Accepts only texts that fit code page 1250 (and, for a digits-only edit, only digits).
class Cp1250Validator final : public QValidator {
public:
  Cp1250Validator(bool digitsOnly, QObject* parent) : QValidator(parent), m_digitsOnly(digitsOnly) {}
  State validate(QString& input, int& position) const override;
  // The character of the last text refused for the code page (empty when the last refusal had another cause),
  // taken once.
  QString takeRefusedCharacter() { return std::exchange(m_refused, QString()); }

private:
  bool m_digitsOnly;
  mutable QString m_refused;
};

// The message shown when the user's text holds a character outside code page 1250, naming it by its code
// point since the message itself is code page 1250.
std::string outsideCodePageMessage(const QString& character);

}  // namespace dob::ui::qt
