// The configuration dialog set by name (see formsettings.h).
#include "plugins/skeleton/formsettings.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "devbase/datafiles.h"
#include "devbase/devbase.h"
#include "devbase/errors.h"
#include "platform/os/faultpoint.h"
#include "platform/os/files.h"
#include "platform/text/casefold.h"

namespace dob::plugin {

namespace {

using dob::ui::Control;
using dob::ui::ControlKind;

// The value a masked edit with text is listed with, so a field listing or report line does not
// carry its text.
constexpr const char* kSecretShown = "*****";

// The caption as a name: no access key, no colon and blanks at the end.
std::string captionName(const std::string& caption) {
  std::string name;
  for (size_t i = 0; i < caption.size(); ++i) {
    // An & is dropped when a character other than & follows it: "&Port:" gives "Port", and "a&&b"
    // gives "a&b", because the first & of the pair is kept and the second, followed by b, is
    // dropped.
    if (caption[i] == '&' && i + 1 < caption.size() && caption[i + 1] != '&') continue;
    name += caption[i];
  }
  while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  return name;
}

// What two names are compared by: lower case, the Polish letters as their plain Latin ones, blanks single.
std::string nameKey(const std::string& name) {
  static const std::map<unsigned char, char> kPlain = {
      {0xB9, 'a'}, {0xE6, 'c'}, {0xEA, 'e'}, {0xB3, 'l'}, {0xF1, 'n'}, {0xF3, 'o'}, {0x9C, 's'}, {0x9F, 'z'},
      {0xBF, 'z'}, {0xA5, 'a'}, {0xC6, 'c'}, {0xCA, 'e'}, {0xA3, 'l'}, {0xD1, 'n'}, {0xD3, 'o'}, {0x8C, 's'},
      {0x8F, 'z'}, {0xAF, 'z'}};
  std::string key;
  for (const char c : dob::text::lower1250(captionName(name))) {
    const auto plain = kPlain.find(static_cast<unsigned char>(c));
    // The table is looked up after lower1250, and any byte not in the table passes through
    // unchanged.
    const char folded = plain != kPlain.end() ? plain->second : c;
    // Leading blanks and runs of blanks collapse into one: "Port   kasy" gives "port kasy";
    // captionName has already cut trailing blanks.
    if (folded == ' ' && (key.empty() || key.back() == ' ')) continue;
    key += folded;
  }
  return key;
}

// The connection fields every form has, by the names a script uses.
std::string aliasOf(const CPluginConfigDlg& dialog, const dob::ui::ControlState* state) {
  // Matched by the state's address, so only these common controls get an alias; device controls
  // have none.
  if (state == &dialog.port) return "port";
  if (state == &dialog.speed) return "speed";
  if (state == &dialog.muxCheck) return "mux";
  if (state == &dialog.muxType) return "muxType";
  if (state == &dialog.muxChannelEdit) return "muxChannel";
  return {};
}

// The buttons of one radio group, in form order.
std::vector<const Control*> radiosOf(const std::vector<Control>& controls, const dob::ui::ControlState* group) {
  std::vector<const Control*> radios;
  for (const Control& control : controls) {
    // The buttons of a group share one state object, and that pointer is what groups them.
    if (control.kind == ControlKind::Radio && control.state == group) radios.push_back(&control);
  }
  return radios;
}

FormField radioField(const std::vector<Control>& controls, const Control& first,
                     const std::map<int, std::string>& groupCaptions) {
  FormField field;
  field.id = first.id;
  const auto box = groupCaptions.find(first.group);
  // A group takes the caption of the group box named by its first button's group; group 0, or a
  // group with no Group control, uses the first button's caption.
  field.name = box != groupCaptions.end() && first.group != 0 ? box->second : captionName(first.caption);
  const int selected = first.as<dob::ui::RadioGroup>().selected;
  for (const Control* radio : radiosOf(controls, first.state)) {
    field.choices.push_back(captionName(radio->caption));
    // The value is the caption of the button whose option equals the group's selection; when none
    // matches, the value stays empty.
    if (radio->option == selected) field.value = captionName(radio->caption);
  }
  field.enabled = first.state->enabled;
  return field;
}

std::optional<FormField> valueField(const Control& control) {
  FormField field;
  field.id = control.id;
  field.name = captionName(control.caption);
  field.enabled = control.state->enabled;
  switch (control.kind) {
    case ControlKind::Edit: {
      const auto& edit = control.as<dob::ui::EditBox>();
      field.value = edit.masked && !edit.text.empty() ? kSecretShown : edit.text;
      // A read-only edit is listed as disabled, so setField refuses it before typing.
      field.enabled = field.enabled && !edit.readOnly;
      return field;
    }
    case ControlKind::Combo: {
      const auto& combo = control.as<dob::ui::ComboBox>();
      field.value = combo.shownText();
      for (const auto& entry : combo.entries) field.choices.push_back(entry.text);
      return field;
    }
    case ControlKind::Check:
      // A check box reads as "1" or "0", which parseSwitch accepts back.
      field.value = control.as<dob::ui::CheckBox>().checked ? "1" : "0";
      return field;
    default:
      return std::nullopt;
  }
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  // The separator goes only between items: {"a", "b"} with ", " gives "a, b".
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

std::optional<bool> parseSwitch(const std::string& value) {
  // Compared through nameKey, so "TAK", " On " and "1:" count like "tak", "on" and "1".
  const std::string key = nameKey(value);
  for (const char* yes : {"1", "tak", "yes", "on", "true"})
    if (key == yes) return true;
  for (const char* no : {"0", "nie", "no", "off", "false"})
    if (key == no) return false;
  return std::nullopt;
}

// The entry a value chooses: the same text, else the one entry that begins with it (letter case aside).
std::optional<int> entryFor(const dob::ui::ComboBox& combo, const std::string& value) {
  // An exact key match wins at once; otherwise a prefix counts only when one entry alone has it.
  // Among the speeds, "96" picks 9600, while "1" matches 1200, 19200 and 115200 and so gives
  // nothing.
  const std::string wanted = nameKey(value);
  std::vector<int> prefixed;
  for (size_t i = 0; i < combo.entries.size(); ++i) {
    const std::string entry = nameKey(combo.entries[i].text);
    if (entry == wanted) return static_cast<int>(i);
    if (!wanted.empty() && entry.rfind(wanted, 0) == 0) prefixed.push_back(static_cast<int>(i));
  }
  if (prefixed.size() == 1) return prefixed.front();
  return std::nullopt;
}

// The fields a name stands for.
std::vector<FormField> fieldsNamed(CPluginConfigDlg& dialog, const std::string& name) {
  std::vector<FormField> found;
  // The field list is rebuilt on each call, so enabled states and choices reflect the settings
  // applied before this one.
  const std::string key = nameKey(name);
  for (FormField& field : formFields(dialog)) {
    // A name of digits also matches the field with that id, which is how a name shared by several
    // fields is resolved.
    const bool byId = name == std::to_string(field.id);
    // Names and aliases compare by nameKey, so "PORT" finds the port field through its alias.
    if (byId || nameKey(field.name) == key || (!field.alias.empty() && nameKey(field.alias) == key))
      found.push_back(std::move(field));
  }
  return found;
}

std::string fieldNames(CPluginConfigDlg& dialog) {
  std::vector<std::string> names;
  for (const FormField& field : formFields(dialog)) names.push_back(field.name);
  return joined(names, ", ");
}

// Sets one field through the session; false with the reason.
bool setField(CPluginConfigDlg& dialog, dob::ui::DialogSession& session, const FormField& field,
              const std::string& value, std::string& why) {
  Control* control = dialog.controls().find(field.id);
  // The comma operator sets the reason and yields false in one return.
  if (control == nullptr) return why = "brak pola", false;
  if (!field.enabled) {
    why = "pole jest teraz niedost\xea" "pne (najpierw ustaw pole, kt\xf3re je w\xb3\xb9" "cza)";
    return false;
  }
  switch (control->kind) {
    case ControlKind::Edit:
      // The || sets a reason only when typing is refused, and leaves why untouched on success.
      return session.type(field.id, value) || (why = "pola nie mo\xbfna zmieni\xe6", false);
    case ControlKind::Combo: {
      const auto& combo = control->as<dob::ui::ComboBox>();
      // An editable combo takes the text as typed, without matching an entry; if this is refused,
      // why stays empty and the caller builds its own message quoting the value.
      if (combo.editable) return session.type(field.id, value);
      const std::optional<int> entry = entryFor(combo, value);
      if (!entry) return why = "'" + value + "' nie jest jedn\xb9 z warto\x9c" "ci: " + joined(field.choices, ", "), false;
      return session.choose(field.id, *entry);
    }
    case ControlKind::Check: {
      const std::optional<bool> checked = parseSwitch(value);
      if (!checked) return why = "'" + value + "' nie jest warto\x9c" "ci\xb9 1 ani 0", false;
      return session.setCheck(field.id, *checked);
    }
    case ControlKind::Radio:
      for (const Control* radio : radiosOf(dialog.controls().controls(), control->state)) {
        // The value is matched against each button's caption, and clicking the matching button
        // selects it.
        if (nameKey(radio->caption) == nameKey(value)) return session.click(radio->id);
      }
      return why = "'" + value + "' nie jest jedn\xb9 z warto\x9c" "ci: " + joined(field.choices, ", "), false;
    default:
      return why = "pole nie ma warto\x9c" "ci", false;
  }
}

std::string fieldLine(const FormField& field) {
  std::string line = field.name + " = " + field.value + " (" + std::to_string(field.id);
  if (!field.alias.empty()) line += ", " + field.alias;
  if (!field.choices.empty()) line += "; " + joined(field.choices, " | ");
  if (!field.enabled) line += "; niedost\xea" "pne";
  return line + ")";
}

void report(const char* type, const std::string& text) {
  if (raport != nullptr) raport->DodajKomunikat(type, text.c_str(), 0, false);
}

// Reads the settings file and removes it; nothing when it cannot be read (the error is set). The removal is on the
// disk before the settings are used: a file a power cut brought back would set them again at a later configuration.
std::optional<std::string> takeSettingsFile() {
  const std::filesystem::path path = exchangeFilePath({}, kSettingsFileName);
  std::error_code error;
  const std::optional<std::string> text = dob::os::readWholeFile(path, error);
  std::error_code removal;
  // The removal runs whether or not the read succeeded, and its error is not checked, so a file
  // that cannot be read is still taken away.
  dob::os::removeFileDurably(path, removal);
  dob::os::faultPoint("plugin:settings-taken");
  // Error 5 with the settings file's name as the detail; configureFromSettings returns it through
  // GetErrorNum.
  if (!text) SetError(5, kSettingsFileName);
  return text;
}

}  // namespace

std::vector<FormField> formFields(CPluginConfigDlg& dialog) {
  const std::vector<Control>& controls = dialog.controls().controls();
  std::map<int, std::string> groupCaptions;
  for (const Control& control : controls) {
    // Group box captions are gathered first, so radioField can name a group by its box wherever
    // the box stands in the table.
    if (control.kind == ControlKind::Group) groupCaptions[control.id] = captionName(control.caption);
  }
  std::vector<FormField> fields;
  std::vector<const dob::ui::ControlState*> radioGroupsDone;
  std::string lastCaption;
  // Counts the unnamed fields after the last named one, numbering them from 2: a label followed by
  // two unnamed combos gives "<label>", "<label> 2", "<label> 3".
  int followers = 0;
  for (const Control& control : controls) {
    // Controls without a state object carry no value and are skipped.
    if (control.state == nullptr) continue;
    if (control.kind == ControlKind::Radio) {
      // Each radio group becomes one field at its first button; its later buttons are skipped.
      if (std::find(radioGroupsDone.begin(), radioGroupsDone.end(), control.state) != radioGroupsDone.end()) continue;
      radioGroupsDone.push_back(control.state);
      fields.push_back(radioField(controls, control, groupCaptions));
      continue;
    }
    std::optional<FormField> field = valueField(control);
    if (!field) continue;
    if (field->name.empty() && !lastCaption.empty()) {
      field->name = lastCaption + " " + std::to_string(++followers + 1);
    } else if (!field->name.empty()) {
      lastCaption = field->name;
      followers = 0;
    }
    // An unnamed field with no labelled field before it is named by its id.
    if (field->name.empty()) field->name = std::to_string(field->id);
    field->alias = aliasOf(dialog, control.state);
    fields.push_back(std::move(*field));
  }
  return fields;
}

bool applyFieldSettings(CPluginConfigDlg& dialog, const std::vector<FieldSetting>& settings, std::string& error) {
  // One session serves all the settings, so each acts on the form as the ones before it left it: a
  // field that another one enables must be set after it.
  dob::ui::DialogSession session(dialog);
  for (const auto& [name, value] : settings) {
    const std::vector<FormField> fields = fieldsNamed(dialog, name);
    if (fields.empty()) {
      error = "Konfiguracja: nie ma pola '" + name + "'; pola: " + fieldNames(dialog);
      return false;
    }
    // A name that matches several fields is refused rather than guessed, and the message lists
    // their ids to use instead.
    if (fields.size() > 1) {
      std::vector<std::string> ids;
      for (const FormField& field : fields) ids.push_back(std::to_string(field.id));
      error = "Konfiguracja: '" + name + "' to " + std::to_string(fields.size()) + " pola (" + joined(ids, ", ") +
              "); wska\xbf je numerem";
      return false;
    }
    std::string why;
    if (!setField(dialog, session, fields.front(), value, why)) {
      error = "Konfiguracja: " + fields.front().name + ": " + (why.empty() ? "nie przyj\xea" "to '" + value + "'" : why);
      return false;
    }
  }
  // After all the fields are set, OnOK validates and stores as the OK button would; on a failure,
  // the failed control's id is mapped back to its field name, or "?" when no field has it.
  if (dialog.OnOK()) return true;
  const dob::ui::DataExchange& exchange = dialog.lastExchange();
  std::string field = "?";
  for (const FormField& candidate : formFields(dialog)) {
    if (exchange.failedControl() && candidate.id == *exchange.failedControl()) field = candidate.name;
  }
  error = "Konfiguracja: " + field + ": " + exchange.message();
  return false;
}

bool parseFieldSettings(const std::string& text, std::vector<FieldSetting>& settings, std::string& error) {
  size_t start = 0;
  // Lines are counted from 1 for the messages; a last line without a newline is still read, and a
  // final newline adds no empty line.
  for (int line = 1; start < text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    start = end + 1;
    // CR LF endings are accepted by dropping the CR.
    if (!item.empty() && item.back() == '\r') item.pop_back();
    if (item.find_first_not_of(' ') == std::string::npos) continue;
    const size_t equals = item.find('=');
    // A line needs an = after at least one character; the value is everything after the first =,
    // so "a=b=c" sets a to "b=c", and both parts keep their blanks.
    if (equals == std::string::npos || equals == 0) {
      error = std::string(kSettingsFileName) + ": wiersz " + std::to_string(line) + ": oczekiwano nazwa=warto\x9c\xe6";
      return false;
    }
    settings.emplace_back(item.substr(0, equals), item.substr(equals + 1));
  }
  return true;
}

bool settingsRequested() {
  std::error_code error;
  // Any kind of entry with that name counts as a request, as in configFileExists.
  return std::filesystem::symlink_status(exchangeFilePath({}, kSettingsFileName), error).type() !=
         std::filesystem::file_type::not_found;
}

int configureFromSettings(CPluginConfigDlg& dialog, const std::function<int()>& save) {
  // The file is taken, read and removed, before anything else, so a failing setting does not leave
  // it to be applied again later.
  const std::optional<std::string> text = takeSettingsFile();
  if (!text) return GetErrorNum();
  std::vector<FieldSetting> settings;
  std::string error;
  // The controls are filled from the record before the settings change them; the result is not
  // checked.
  dialog.OnInitDialog();
  if (!parseFieldSettings(*text, settings, error) || !applyFieldSettings(dialog, settings, error)) {
    return SetError(error);
  }
  // A nonzero result from save leaves its error in place and skips the report.
  if (save() != 0) return GetErrorNum();
  // Each field of the final form goes to the report as an information line in the form "name =
  // value (id, alias; choices)".
  for (const FormField& field : formFields(dialog)) report("I", fieldLine(field));
  return GetErrorNum();
}

}  // namespace dob::plugin
