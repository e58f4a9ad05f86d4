// A dialog with one control of each kind, for the tests of sessions and forms.
#pragma once

#include <string>
#include <vector>

#include "platform/os/prompt.h"
#include "platform/ui/dialog.h"

namespace dob::ui::test {

// A dialog model whose constructor registers every control in table, with ids the session tests
// use. onOk and onCancel give tests a refusal to trigger: an empty name and cancelAllowed set to
// false.
class SampleDialog final : public DialogModel {
public:
  SampleDialog() {
    port.editable = true;
    // Two plain entries in an editable combo, so typed text either selects a matching entry or
    // stands alone.
    port.add("COM1");
    port.add("COM2");
    speed.add("9600", 9600);
    speed.add("19200", 19200);
    // Each speed entry carries a data value that selectedData returns; the first entry is selected
    // from the start.
    speed.select(0);
    mode.selected = 0;
    rows.columns = {"Pozycja", "Nazwa"};
    rows.rows = {{false, {"1", "Cena A"}}, {true, {"2", "Cena B"}}};
    // Vetoes checking row 0 only; every other check or uncheck is allowed.
    rows.canCheck = [](int row, bool checked) { return !(row == 0 && checked); };
    tabs.pages = {{"Pierwsza", &firstPage}, {"Druga", &secondPage}};
    firstPage.edit(2001, "Na stronie:", onPage);
    secondPage.label("Druga strona");

    table.group(100, groupTitle);
    table.edit(1011, "&Nazwa:", name, 100);
    table.combo(1001, "&Port:", port, 100);
    table.combo(1000, "&Szybko\x9c\xe6:", speed, 100);
    // Keeps channel enabled exactly while mux is checked; channel starts disabled, to match the
    // unchecked box.
    table.check(1005, "&Multiplekser", mux, 100).onChange = [this] { channel.enabled = mux.checked; };
    table.edit(1002, "&Kana\xb3:", channel, 100);
    table.radio(1019, "Tryb &A", mode, 0);
    table.radio(1020, "Tryb &B", mode, 1);
    table.date(1030, "&Data:", day);
    table.list(1040, rows);
    table.tabs(1050, tabs);
    table.text(1060, "Stan:", state);
    table.button(1070, "&Wi\xeaksza", more).onChange = [this] { ++presses; };
    // Ends the dialog from inside a handler, with IDOK as its result.
    table.button(1071, "&Koniec", finish).onChange = [this] { endDialog(IDOK); };
    table.button(IDOK, "&OK", ok);
    table.button(IDCANCEL, "&Anuluj", cancel);
    channel.enabled = false;
    groupTitle.text = "Parametry";
  }

  std::string title() const override { return "Pr\xf3" "bka"; }
  ControlTable& controls() override { return table; }
  // Accepts only a non-empty name; otherwise it shows a warning prompt, asks for focus on 1011 and
  // returns false, which keeps the dialog open.
  bool onOk() override {
    if (!name.text.empty()) return true;
    dob::os::showPrompt("Brak nazwy", title(), MB_OK | MB_ICONEXCLAMATION);
    setFocusControl(1011);
    return false;
  }
  // Tests set cancelAllowed to false to have a cancel refused.
  bool onCancel() override { return cancelAllowed; }

  ControlTable table;
  ControlTable firstPage;
  ControlTable secondPage;
  StaticText groupTitle;
  EditBox name;
  ComboBox port;
  ComboBox speed;
  CheckBox mux;
  EditBox channel;
  RadioGroup mode;
  DatePicker day;
  CheckList rows;
  TabSet tabs;
  EditBox onPage;
  StaticText state;
  Button more;
  Button finish;
  Button ok;
  Button cancel;
  // Counted by the handler of button 1070.
  int presses = 0;
  bool cancelAllowed = true;
};

}  // namespace dob::ui::test
