// The configuration dialog set by name, for a user without a display.
//
// A host that cannot show the dialog asks for "Konfiguracja" with a settings file in the data folder
// (kSettingsFileName: code page 1250 lines "name=value", in the order a user would set them). The plug-in then
// builds its own dialog on its record, sets each named field as a user would on the form (through the dialog's
// own handlers, so a field that another one disables is refused until that one allows it), confirms with OK (the
// dialog's own validation), saves the record, and lists every field of the form with its value in the report.
// The settings file is taken away when it is read, so it is applied once. An empty file lists the fields and
// keeps the record as it is.
//
// A field is named by its caption without the access key and the colon ("Numer portu", "Prędkość"; letter case
// and Polish letters aside: "predkosc"), by its control id ("1001"), or, for the connection every form has, by
// "port", "speed", "mux", "muxType" and "muxChannel". A field without a caption of its own (the parity and stop
// bits beside the data bits) takes the caption before it with " 2", " 3". Radio buttons form one field, named
// by their group box, whose value is the caption of the button to check. Values: an edit's text, a list entry's
// text (letter case aside), 1/0 (tak/nie, yes/no) for a check box.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/skeleton/configdlg.h"

namespace dob::plugin {

inline constexpr const char* kSettingsFileName = "konfiguracja.txt";

using FieldSetting = std::pair<std::string, std::string>;  // name, value (code page 1250)

// One field of a form as the report lists it.
struct FormField {
  int id = 0;
  std::string name;                  // as the user names it
  std::string alias;                 // "port", "speed", ... or empty
  std::string value;                 // what the form shows ("*****" for a secret)
  std::vector<std::string> choices;  // the entries of a list, the buttons of a radio group
  bool enabled = true;
};

// The fields of a configuration dialog's form, in form order.
std::vector<FormField> formFields(CPluginConfigDlg& dialog);

// Sets the fields as a user would and confirms with OK. False with `error` naming the field and why (the
// record is then unchanged).
bool applyFieldSettings(CPluginConfigDlg& dialog, const std::vector<FieldSetting>& settings, std::string& error);

// The settings of a settings file's text; false with `error` for a line that is not "name=value".
bool parseFieldSettings(const std::string& text, std::vector<FieldSetting>& settings, std::string& error);

// True when the data folder holds a settings file.
bool settingsRequested();

// "Konfiguracja" from the settings file: reads and removes it, applies it to `dialog`, saves through `save`
// and lists the fields in the report. Returns GetErrorNum().
int configureFromSettings(CPluginConfigDlg& dialog, const std::function<int()>& save);

}  // namespace dob::plugin
