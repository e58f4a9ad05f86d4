// Control tables (see controltable.h).
#include "platform/ui/controltable.h"

namespace dob::ui {

// The returned reference points into m_controls, so the next push_back can reallocate the vector
// and invalidate it.
Control& ControlTable::add(Control control) {
  m_controls.push_back(std::move(control));
  return m_controls.back();
}

Control& ControlTable::group(int id, std::string caption, int in) {
  // Each adder fills the aggregate in member order: id, kind, caption, group, state, option,
  // onChange. A group box with a fixed caption has no state.
  return add({id, ControlKind::Group, std::move(caption), in, nullptr, 0, {}});
}

// A group with a title the dialog sets keeps an empty caption and points `state` at the StaticText
// instead.
Control& ControlTable::group(int id, StaticText& title, int in) {
  return add({id, ControlKind::Group, {}, in, &title, 0, {}});
}

Control& ControlTable::label(std::string text, int in) {
  // Labels get id 0, which find refuses, so a label can only be reached through controls().
  return add({0, ControlKind::Label, std::move(text), in, nullptr, 0, {}});
}

Control& ControlTable::text(int id, std::string label, StaticText& value, int in) {
  return add({id, ControlKind::Text, std::move(label), in, &value, 0, {}});
}

Control& ControlTable::edit(int id, std::string label, EditBox& edit, int in) {
  return add({id, ControlKind::Edit, std::move(label), in, &edit, 0, {}});
}

Control& ControlTable::combo(int id, std::string label, ComboBox& combo, int in) {
  return add({id, ControlKind::Combo, std::move(label), in, &combo, 0, {}});
}

Control& ControlTable::check(int id, std::string caption, CheckBox& box, int in) {
  return add({id, ControlKind::Check, std::move(caption), in, &box, 0, {}});
}

Control& ControlTable::radio(int id, std::string caption, RadioGroup& group, int option, int in) {
  return add({id, ControlKind::Radio, std::move(caption), in, &group, option, {}});
}

Control& ControlTable::date(int id, std::string label, DatePicker& picker, int in) {
  return add({id, ControlKind::Date, std::move(label), in, &picker, 0, {}});
}

Control& ControlTable::list(int id, CheckList& list, int in) {
  return add({id, ControlKind::List, {}, in, &list, 0, {}});
}

Control& ControlTable::button(int id, std::string caption, Button& button, int in) {
  return add({id, ControlKind::Button, std::move(caption), in, &button, 0, {}});
}

// A tab set is always placed at the dialog level, in group 0.
Control& ControlTable::tabs(int id, TabSet& tabs) { return add({id, ControlKind::Tabs, {}, 0, &tabs, 0, {}}); }

Control* ControlTable::find(int id) {
  // Id 0 is refused because every label carries it.
  if (id == 0) return nullptr;
  // This table's own controls come before any page, so a page control never shadows a control with
  // the same id at this level.
  for (Control& control : m_controls) {
    if (control.id == id) return &control;
  }
  // Pages may use the same ids (two mapping pages of one template): the page shown, the one the user
  // works on, comes first.
  for (Control& control : m_controls) {
    if (control.kind != ControlKind::Tabs) continue;
    TabSet& tabs = control.as<TabSet>();
    if (tabs.current >= 0 && tabs.current < static_cast<int>(tabs.pages.size())) {
      // The recursive find also searches tab sets nested inside the shown page.
      if (ControlTable* shown = tabs.pages[static_cast<std::size_t>(tabs.current)].controls) {
        if (Control* found = shown->find(id)) return found;
      }
    }
    // The shown page is searched a second time here, and another tab set further on is reached
    // only when every page of this one misses.
    for (TabSet::Page& page : tabs.pages) {
      if (page.controls == nullptr) continue;
      if (Control* found = page.controls->find(id)) return found;
    }
  }
  return nullptr;
}

}  // namespace dob::ui
