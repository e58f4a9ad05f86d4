// A dialog's form as data: one entry per control of its template (the id, the kind, the fixed caption, the
// group box that holds it) bound to the control state the dialog logic keeps, with the handler that runs
// when the user changes the control. The graphical layer builds its widgets from the table; a session
// (dialog.h) applies user actions to it in the same way for tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace dob::ui {

enum class ControlKind {
  Group,   // a group box: its caption, or `state` (StaticText) for a title the dialog sets
  Label,   // a fixed static text of the template
  Text,    // a static text the dialog sets (StaticText), with `caption` as its label
  Edit,    // EditBox, `caption` its label
  Combo,   // ComboBox, `caption` its label
  Check,   // CheckBox with `caption`
  Radio,   // one button of a RadioGroup: `option` is its position in the group
  Date,    // DatePicker, `caption` its label
  List,    // CheckList
  Button,  // Button with `caption`; IDOK and IDCANCEL are the dialog's closing buttons
  Tabs,    // TabSet
};

struct Control {
  int id = 0;  // the template's control id; 0 for a label without one
  ControlKind kind = ControlKind::Label;
  std::string caption;  // code page 1250; '&' marks the access key
  int group = 0;        // the id of the group box that holds it; 0: the dialog itself
  ControlState* state = nullptr;
  int option = 0;  // Radio only
  // Runs after the user changed the control (typed, chose, clicked, moved to a page) or pressed the button.
  std::function<void()> onChange;

  template <class State>
  State& as() const {
    return *static_cast<State*>(state);
  }
};

class ControlTable {
public:
  Control& group(int id, std::string caption, int in = 0);
  Control& group(int id, StaticText& title, int in = 0);
  Control& label(std::string text, int in = 0);
  Control& text(int id, std::string label, StaticText& value, int in = 0);
  Control& edit(int id, std::string label, EditBox& edit, int in = 0);
  Control& combo(int id, std::string label, ComboBox& combo, int in = 0);
  Control& check(int id, std::string caption, CheckBox& box, int in = 0);
  Control& radio(int id, std::string caption, RadioGroup& group, int option, int in = 0);
  Control& date(int id, std::string label, DatePicker& picker, int in = 0);
  Control& list(int id, CheckList& list, int in = 0);
  Control& button(int id, std::string caption, Button& button, int in = 0);
  Control& tabs(int id, TabSet& tabs);

  // Each adder returns the new entry, valid until the next one is added (set its onChange at once).
  const std::vector<Control>& controls() const { return m_controls; }
  std::vector<Control>& controls() { return m_controls; }
  // The control with an id (not 0), searched through the pages of tab sets too (the current page before the
  // others, as pages may share ids); nullptr when absent.
  Control* find(int id);
  bool empty() const { return m_controls.empty(); }

private:
  Control& add(Control control);

  std::vector<Control> m_controls;
};

}  // namespace dob::ui
