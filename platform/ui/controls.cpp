// Control state (see controls.h).
#include "platform/ui/controls.h"

#include "platform/text/casefold.h"

namespace dob::ui {

namespace {

// Checking the length first makes the substring exactly as long as the prefix, so only the leading
// bytes are compared, case-insensitively in code page 1250. An empty prefix matches any text.
bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  return dob::text::equalsNoCase1250(std::string_view(text).substr(0, prefix.size()), prefix);
}

}  // namespace

// --- ComboBox -------------------------------------------------------------------------------------------

void ComboBox::clear() {
  // Only the entries and the selection are dropped; an editable combo's `text` stays, so shownText
  // still returns it.
  entries.clear();
  selected = -1;
}

// Returns the new entry's index, its position in `entries`. The selection is left unchanged.
int ComboBox::add(std::string entryText, int32_t data) {
  entries.push_back({std::move(entryText), data});
  return static_cast<int>(entries.size()) - 1;
}

// The first entry in list order wins. Going through select also copies that entry's text into
// `text`, so shownText and the edit text agree.
int ComboBox::selectPrefix(const std::string& prefix) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (startsWithNoCase(entries[i].text, prefix)) {
      select(static_cast<int>(i));
      return selected;
    }
  }
  return -1;
}

int ComboBox::selectExact(const std::string& wanted) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (dob::text::equalsNoCase1250(entries[i].text, wanted)) {
      select(static_cast<int>(i));
      return selected;
    }
  }
  return -1;
}

// Any index outside the entries, -1 included, selects nothing and empties `text`, so select(-1)
// also clears an editable combo's edit text.
void ComboBox::select(int index) {
  selected = index >= 0 && index < static_cast<int>(entries.size()) ? index : -1;
  text = selected >= 0 ? entries[static_cast<std::size_t>(selected)].text : std::string();
}

std::string ComboBox::shownText() const {
  return selected >= 0 ? entries[static_cast<std::size_t>(selected)].text : text;
}

std::optional<int32_t> ComboBox::selectedData() const {
  if (selected < 0) return std::nullopt;
  return entries[static_cast<std::size_t>(selected)].data;
}

// --- DatePicker -----------------------------------------------------------------------------------------

bool DatePicker::set(std::chrono::year_month_day date) {
  // Both ends of the range are inclusive. An invalid date such as February 30 is refused, and a
  // refused date leaves `value` unchanged.
  if (!date.ok() || date < minimum || date > maximum) return false;
  value = date;
  return true;
}

bool DatePicker::setRange(std::chrono::year_month_day first, std::chrono::year_month_day last) {
  // The value is not moved, so it may lie outside the new range until set is called again.
  if (!first.ok() || !last.ok() || last < first) return false;
  minimum = first;
  maximum = last;
  return true;
}

// --- CheckList ------------------------------------------------------------------------------------------

bool CheckList::toggle(int row, bool checked) {
  if (row < 0 || row >= static_cast<int>(rows.size())) return false;
  Row& target = rows[static_cast<std::size_t>(row)];
  // An unchanged mark is accepted without asking canCheck.
  if (target.checked == checked) return true;
  if (canCheck && !canCheck(row, checked)) return false;
  target.checked = checked;
  return true;
}

// Example: with listWidth 400 and maxColumnPercent 25, the maximum is 100, so a dragged width of
// 150 becomes 100. The minimum is applied last, so it wins when the two limits conflict.
int CheckList::clampColumnWidth(int width, int listWidth) const {
  const int maximum = maxColumnPercent > 0 ? listWidth * maxColumnPercent / 100 : 0;
  if (maximum > 0 && width > maximum) width = maximum;
  if (width < minColumnWidth) width = minColumnWidth;
  return width;
}

// --- TabSet ---------------------------------------------------------------------------------------------

bool TabSet::select(int page) {
  if (page < 0 || page >= static_cast<int>(pages.size())) return false;
  // Selecting the current page succeeds without asking either question. canLeave is asked before
  // canEnter, so a refusal by canEnter leaves the page unchanged even after canLeave agreed.
  if (page == current) return true;
  if (canLeave && !canLeave(current)) return false;
  if (canEnter && !canEnter(page)) return false;
  current = page;
  return true;
}

bool TabSet::next() {
  if (pages.empty()) return false;
  // With 3 pages, current 2 goes to (2 + 1) % 3 = 0.
  return select((current + 1) % static_cast<int>(pages.size()));
}

bool TabSet::previous() {
  if (pages.empty()) return false;
  const int count = static_cast<int>(pages.size());
  // Adding count before subtracting keeps the value non-negative: current 0 of 3 gives (0 + 3 - 1)
  // % 3 = 2, not -1.
  return select((current + count - 1) % count);
}

}  // namespace dob::ui
