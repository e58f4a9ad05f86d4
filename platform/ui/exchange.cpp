// Data exchange (see exchange.h).
#include "platform/ui/exchange.h"

#include <charconv>

#include "platform/text/format.h"

namespace dob::ui {

namespace {

// Both bounds are printed in the fixed message; the number exchanges below pass their own lower
// and upper bounds here, widened to long long, so both signed and unsigned ranges fit.
std::string rangeMessage(long long lower, long long upper) {
  return dob::text::format("Wprowad\x9f liczb\xea ca\xb3kowit\xb9 z zakresu od %I64d do %I64d.", lower, upper);
}

// Only spaces are trimmed, so "  42 " parses as 42. An empty or all-blank text fails because of
// the first != last test. "12abc" fails because from_chars stops before last. A value outside
// Number fails with result_out_of_range.
template <class Number>
bool parseWholeNumber(const std::string& text, Number& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  while (first < last && *first == ' ') ++first;
  while (last > first && last[-1] == ' ') --last;
  const auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc() && end == last && first != last;
}

template <class Number>
bool exchangeNumber(DataExchange& dx, int control, EditBox& edit, Number& value, Number lower, Number upper) {
  // Writing to the controls always succeeds and does no range check: the field's current value is
  // shown as it is.
  if (!dx.fromControls()) {
    edit.text = std::to_string(value);
    return true;
  }
  // The text is parsed into a local so the field keeps its old value when the text fails. For
  // example, "12abc" stores 12 in parsed but is rejected.
  Number parsed = 0;
  if (!parseWholeNumber(edit.text, parsed) || parsed < lower || parsed > upper) {
    // Only the first failure of an exchange is kept by fail. The false result lets the caller stop
    // exchanging further fields.
    dx.fail(control, rangeMessage(lower, upper));
    return false;
  }
  value = parsed;
  return true;
}

}  // namespace

bool parseNumber(const std::string& text, int32_t& value) { return parseWholeNumber(text, value); }
bool parseNumber(const std::string& text, uint32_t& value) { return parseWholeNumber(text, value); }

void DataExchange::fail(int control, std::string message) {
  if (m_failedControl) return;  // the first failure keeps the focus
  m_failedControl = control;
  m_message = std::move(message);
}

bool DataExchange::number(int control, EditBox& edit, int32_t& value, int32_t lower, int32_t upper) {
  return exchangeNumber(*this, control, edit, value, lower, upper);
}

bool DataExchange::number(int control, EditBox& edit, uint32_t& value, uint32_t lower, uint32_t upper) {
  return exchangeNumber(*this, control, edit, value, lower, upper);
}

void DataExchange::text(EditBox& edit, std::string& value) {
  if (m_fromControls) {
    value = edit.text;
  } else {
    edit.text = value;
  }
}

// Reading gives 0 or 1. Writing treats any nonzero value as checked.
void DataExchange::check(CheckBox& box, int32_t& value) {
  if (m_fromControls) {
    value = box.checked ? 1 : 0;
  } else {
    box.checked = value != 0;
  }
}

}  // namespace dob::ui
