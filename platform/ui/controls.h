// Control state of the dialogs as data: what each control shows and whether it can be used. Dialog logic
// reads and writes these; the graphical form (platform/ui/qt) mirrors them on its widgets after every user
// action, and tests drive them directly. Texts are code page 1250.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dob::ui {

class ControlTable;

// What every control has.
struct ControlState {
  bool enabled = true;
  bool visible = true;
};

// A drop-down list, or a drop-down combo with an edit field when `editable`.
struct ComboBox : ControlState {
  struct Entry {
    std::string text;
    int32_t data = 0;
  };
  std::vector<Entry> entries;
  int selected = -1;  // -1: none
  std::string text;   // an editable combo's text (the selected entry's text when one is selected)
  bool editable = false;
  // Runs when the user is about to open the list (it may fill the list first).
  std::function<void()> onDropDown;

  void clear();
  int add(std::string text, int32_t data = 0);
  // Selects the first entry that begins with `prefix` (case-insensitive); -1 when none does.
  int selectPrefix(const std::string& prefix);
  // Selects the first entry whose whole text equals `text` (case-insensitive); -1 when none does.
  int selectExact(const std::string& text);
  // Selects an entry; an index outside the entries selects none.
  void select(int index);
  // The text the combo shows: the selected entry's, else the edit text.
  std::string shownText() const;
  std::optional<int32_t> selectedData() const;
};

struct EditBox : ControlState {
  std::string text;
  bool readOnly = false;
  std::size_t maxLength = 0;  // characters; 0: no limit
  bool digitsOnly = false;
  bool rightAligned = false;
  bool masked = false;  // a secret (a password): the form shows placeholders, never its characters
};

struct CheckBox : ControlState {
  bool checked = false;
};

// The range of a spin control beside an edit.
struct SpinRange {
  int32_t lower = 1;
  int32_t upper = 1;
};

// A static text whose content the dialog sets (a label of the template has its text in the control table).
struct StaticText : ControlState {
  std::string text;
  // The text marks an access key with '&' ("&&" for an ampersand) and labels the control after it, as a caption.
  bool accessKey = false;
};

struct Button : ControlState {};

// The radio buttons of one group: which one is checked, by its position in the group (-1: none).
struct RadioGroup : ControlState {
  int selected = -1;
};

// A date picker: the date shown and the range it accepts, as a civil date; `format` is how it shows a date.
struct DatePicker : ControlState {
  std::chrono::year_month_day value{std::chrono::year{2000}, std::chrono::January, std::chrono::day{1}};
  std::chrono::year_month_day minimum{std::chrono::year{1601}, std::chrono::January, std::chrono::day{1}};
  std::chrono::year_month_day maximum{std::chrono::year{9999}, std::chrono::December, std::chrono::day{31}};
  std::string format = "yyyy-MM-dd";

  // Sets the date when it is a valid date inside the range; false (nothing changed) otherwise, as the
  // control refuses a date outside its range rather than moving it to the nearest end.
  bool set(std::chrono::year_month_day date);
  // Sets the range (first <= last, both valid); the value is left alone. False when refused.
  bool setRange(std::chrono::year_month_day first, std::chrono::year_month_day last);
};

// A list of rows with a check mark and column texts (a report view with check boxes, whole rows selected).
struct CheckList : ControlState {
  struct Row {
    bool checked = false;
    std::vector<std::string> texts;
  };
  std::vector<std::string> columns;  // column headers
  std::vector<Row> rows;
  int current = -1;  // the selected row; -1 none
  // Asked before a user's change of a row's check mark; false refuses it. Unset: every change is taken.
  std::function<bool(int row, bool checked)> canCheck;
  // Runs when the user opens a row (a double click, or a key that starts an edit of it).
  std::function<void(int row)> onActivate;
  // Limits of a column's width when the user drags a divider: pixels, and a share of the list's width in
  // percent; 0: no limit.
  int minColumnWidth = 0;
  int maxColumnPercent = 0;
  // The columns share the list's width evenly (two columns: half each) when it is laid out.
  bool evenColumns = false;

  // A width the user dragged a column to, within the limits, for a list `listWidth` pixels wide.
  int clampColumnWidth(int width, int listWidth) const;

  // Applies a user's change of a check mark through canCheck; false when refused or the row does not exist.
  bool toggle(int row, bool checked);
};

// Pages of a tab control: each page is a control table of its own.
struct TabSet : ControlState {
  struct Page {
    std::string title;
    ControlTable* controls = nullptr;
  };
  std::vector<Page> pages;
  int current = 0;
  // Asked before the current page is left (its index); false keeps it. Then `canEnter` for the new page.
  std::function<bool(int page)> canLeave;
  std::function<bool(int page)> canEnter;

  // Moves to a page through the two questions; false (page unchanged) when refused or out of range.
  bool select(int page);
  // The next or previous page, wrapping round at the ends.
  bool next();
  bool previous();
};

}  // namespace dob::ui
