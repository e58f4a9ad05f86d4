// The exchange of values between a dialog's controls and its own fields, in one direction, with the first
// failure kept: an invalid field names its control and the message the user sees, and the dialog stays
// open with the focus there. Texts are code page 1250.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/controls.h"

namespace dob::ui {

// A whole number with nothing but blanks around it; false (value unchanged) otherwise or out of its type.
bool parseNumber(const std::string& text, int32_t& value);
bool parseNumber(const std::string& text, uint32_t& value);

class DataExchange {
public:
  explicit DataExchange(bool fromControls) : m_fromControls(fromControls) {}
  bool fromControls() const { return m_fromControls; }

  // Reports an invalid field: the dialog stays open with the focus on `control`. The first failure counts.
  void fail(int control, std::string message);
  bool failed() const { return m_failedControl.has_value(); }
  std::optional<int> failedControl() const { return m_failedControl; }
  const std::string& message() const { return m_message; }

  // Exchange of a number edit with a range check (when reading from the controls): a text that is not a
  // whole number in the range fails with "Wprowadź liczbę całkowitą z zakresu od %d do %d.".
  bool number(int control, EditBox& edit, int32_t& value, int32_t lower, int32_t upper);
  bool number(int control, EditBox& edit, uint32_t& value, uint32_t lower, uint32_t upper);
  // Text edit.
  void text(EditBox& edit, std::string& value);
  void check(CheckBox& box, int32_t& value);

private:
  bool m_fromControls;
  std::optional<int> m_failedControl;
  std::string m_message;
};

}  // namespace dob::ui
