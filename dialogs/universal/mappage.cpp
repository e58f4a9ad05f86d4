// The mapping page framework (see mappage.h).
#include "dialogs/universal/mappage.h"

#include "platform/os/prompt.h"
#include "platform/os/resources.h"
#include "platform/text/format.h"

namespace dob::dialogs {

// Kinds 1, 2 and 8 each have their own caption; every other kind shares the last one.
unsigned deviceCaptionId(int32_t deviceKind) {
  switch (deviceKind) {
    case 1: return 610;
    case 2: return 612;
    case 8: return 627;
    default: return 638;
  }
}

namespace {

// Every item of a set, then the none entry.
void fillFrom(dob::ui::ComboBox& combo, const CPozycjeBase* set, const std::string& none) {
  // The combo is cleared first, so refilling does not duplicate entries. A null set leaves only
  // the none entry, and each item's id becomes its entry's data.
  combo.clear();
  if (set != nullptr) {
    for (int32_t i = 0; i < set->Count(); ++i) {
      const CPozycjaListy item = set->Item(i);
      combo.add(item.name, item.id);
    }
  }
  // The none entry must stay last: selectByData falls back to the last entry.
  combo.add(none, -1);
}

void selectByData(dob::ui::ComboBox& combo, int32_t id) {
  // When no entry carries the id, the last entry is chosen, which is the none entry after
  // fillFrom. For example, id 7 missing from the set selects none. An empty combo selects -1.
  int chosen = static_cast<int>(combo.entries.size()) - 1;
  for (std::size_t i = 0; i < combo.entries.size(); ++i) {
    if (combo.entries[i].data == id) {
      chosen = static_cast<int>(i);
      break;
    }
  }
  combo.select(chosen);
}

// Rows are zero-based here and shown one-based: rows 2 and 0 appear as 3 and 1.
void reportDuplicate(int row, const std::string& name, int other) {
  sheetMessage(dob::text::format(dob::os::resourceString(kStrDuplicateMapping).c_str(), static_cast<long>(row + 1),
                                 name.c_str(), static_cast<long>(other + 1)),
               MB_OK | MB_ICONWARNING);
}

}  // namespace

// --- CMapBasePP -------------------------------------------------------------------------------------------

CMapBasePP::CMapBasePP() {
  // These captions use the default device kind; the pages in mappages.cpp set their own before the
  // base onInit.
  setup.captionDevice = dob::os::resourceString(deviceCaptionId(setup.deviceKind));
  setup.captionProgram = dob::os::resourceString(kStrInProgram);
  list.minColumnWidth = 60;
  list.maxColumnPercent = 90;
  list.evenColumns = true;
  // The answer says whether the tick change takes effect. Ticking opens the combo and answers
  // false, so the mark appears only after a choice is committed.
  list.canCheck = [this](int row, bool checked) { return checkChanged(row, checked); };
  list.onActivate = [this](int) { beginEdit(); };
  combo.visible = false;
  m_controls.group(kIdMapFrame, frame);
  m_controls.list(kIdMapList, list, kIdMapFrame);
  // The combo hides after every change, even when commitEdit refused the choice and left the map
  // as it was.
  m_controls.combo(kIdMapCombo, "", combo, kIdMapFrame).onChange = [this] {
    commitEdit();
    combo.visible = false;
  };
}

std::string CMapBasePP::noneText() const { return unassignedText(setup.programNoneText); }

void CMapBasePP::onInit() {
  // The load exchange runs before the rows are rebuilt; it sets the frame text from frameCaption,
  // which the derived pages fill before calling this.
  exchange(false);
  list.columns = {setup.captionDevice, setup.captionProgram};
  fill();
  // The first row is selected, or none (-1) when there are no device positions.
  list.current = list.rows.empty() ? -1 : 0;
  fillCombo();
  // Cleared last, so filling the page counts as no change.
  modified = false;
}

// There is one row per device position. The host item is read at the same index, and the row is
// ticked when that item's id is not -1.
void CMapBasePP::fill() {
  list.rows.clear();
  for (int32_t i = 0; i < device.Count(); ++i) {
    const CPozycjaListy item = program.Item(i);
    list.rows.push_back({item.id != -1, {device.Item(i).name, item.name}});
  }
}

void CMapBasePP::refreshProgramColumn() {
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    const CPozycjaListy item = program.Item(static_cast<int32_t>(i));
    list.rows[i].checked = item.id != -1;
    // Rows with fewer than two texts are widened before the program column is written.
    if (list.rows[i].texts.size() < 2) list.rows[i].texts.resize(2);
    list.rows[i].texts[1] = item.name;
  }
}

// Every host item in set order with its id, then the none entry (-1).
void CMapBasePP::fillCombo() { fillFrom(combo, hostSet, noneText()); }

// By the host id, never by the name: "VAT 2" must not open on "VAT 23".
void CMapBasePP::beginEdit() {
  const int row = list.current;
  // With no valid selected row the combo is hidden instead of opened.
  if (row < 0 || row >= static_cast<int>(list.rows.size())) {
    combo.visible = false;
    return;
  }
  selectByData(combo, program.Item(row).id);
  combo.visible = true;
}

// The item is the chosen entry's own (its id), so entries the set could not give do not shift the choice.
bool CMapBasePP::commitEdit() {
  const int row = list.current;
  const std::optional<int32_t> id = combo.selectedData();
  // Nothing selected in the combo, or a row outside the map, changes nothing and answers false.
  if (row < 0 || row >= program.Count() || !id) return false;
  // The none choice is stored with the page's none text, not the combo entry's text.
  CPozycjaListy item{-1, noneText()};
  if (*id != -1) item = {*id, combo.entries[static_cast<std::size_t>(combo.selected)].text};
  // Only real ids must be unique; any number of rows may be none. For example, choosing id 5 on
  // row 2 while row 0 holds 5 reports rows 3 and 1 and leaves the map unchanged.
  if (setup.unique && item.id != -1) {
    for (int32_t other = 0; other < program.Count(); ++other) {
      if (other == row || program.Item(other).id != item.id) continue;
      reportDuplicate(row, item.name, other);
      return false;
    }
  }
  program.SetItem(row, item);
  refreshProgramColumn();
  modified = true;
  return true;
}

bool CMapBasePP::checkChanged(int row, bool checked) {
  // The clicked row becomes current, so beginEdit and a later commitEdit act on it.
  list.current = row;
  if (checked) {
    beginEdit();
    return false;
  }
  // Unticking sets the row to none at once, with no combo step.
  program.SetItem(row, {-1, noneText()});
  refreshProgramColumn();
  modified = true;
  return true;
}

bool CMapBasePP::anyMapped() const {
  for (int32_t i = 0; i < program.Count(); ++i) {
    if (program.Item(i).id != -1) return true;
  }
  return false;
}

// Loading sets the frame text and redraws the program column. Saving passes at once when checkAny
// is off; otherwise it hides the combo, dropping any uncommitted choice, and refuses when no row
// is assigned.
bool CMapBasePP::exchange(bool save) {
  if (!save) {
    frame.text = frameCaption;
    refreshProgramColumn();
    return true;
  }
  if (!setup.checkAny) return true;
  combo.visible = false;
  if (!anyMapped()) return refuseWith(kStrNothingMapped, kIdMapList);
  return true;
}

// --- CMapDefBasePP ----------------------------------------------------------------------------------------

CMapDefBasePP::CMapDefBasePP() {
  defaultText.accessKey = true;  // "Grupa &domyślna:" labels the default combo
  m_controls.text(kIdDefaultLabel, "", defaultText);
  m_controls.combo(kIdDefaultCombo, "", defaultCombo).onChange = [this] {
    // The chosen entry's data, a device position id or -1 for none, becomes the map's default
    // position.
    if (const std::optional<int32_t> id = defaultCombo.selectedData()) device.DefaultPosition() = *id;
    modified = true;
  };
}

void CMapDefBasePP::onInit() {
  CMapBasePP::onInit();
  defaultText.text = defaultLabel;
  // The default combo lists the device positions themselves plus none. A default position that is
  // not in the list shows as none.
  fillFrom(defaultCombo, &device, noneText());
  selectByData(defaultCombo, device.DefaultPosition());
  modified = false;
}


// --- CMapRWBasePP -----------------------------------------------------------------------------------------

CMapRWBasePP::CMapRWBasePP(int readCommand, int writeCommand) {
  // Both buttons start hidden and disabled; onInit shows them according to readAllowed and
  // writeAllowed.
  read.visible = read.enabled = false;
  write.visible = write.enabled = false;
  // The button's command id goes to the sink; without a sink the press is ignored.
  m_controls.button(readCommand, "Od&czytaj", read).onChange = [this, readCommand] {
    if (m_sink) m_sink(readCommand);
  };
  m_controls.button(writeCommand, "&Zapisz", write).onChange = [this, writeCommand] {
    if (m_sink) m_sink(writeCommand);
  };
}

void CMapRWBasePP::onInit() {
  // The buttons are set before the base onInit, which clears modified last.
  read.visible = read.enabled = readAllowed;
  write.visible = write.enabled = writeAllowed;
  CMapBasePP::onInit();
}

// --- CMap2BasePP ------------------------------------------------------------------------------------------

CMap2BasePP::CMap2BasePP(std::string modeDeviceCaption, std::string modeProgramCaption) {
  list.minColumnWidth = 60;
  list.maxColumnPercent = 90;
  list.evenColumns = true;
  list.canCheck = [this](int row, bool checked) { return checkChanged(row, checked); };
  // Activating a row clears keyEditPending, so it edits column 1 only.
  list.onActivate = [this](int) {
    keyEditPending = false;
    beginEdit(1);
  };
  combo1.visible = combo2.visible = false;
  m_controls.radio(kIdModeDevice, std::move(modeDeviceCaption), modeRadio, 0).onChange = [this] { modeChosen(); };
  m_controls.radio(kIdModeProgram, std::move(modeProgramCaption), modeRadio, 1).onChange = [this] { modeChosen(); };
  m_controls.list(kIdMapList, list);
  m_controls.combo(kIdMapCombo, "", combo1).onChange = [this] {
    combo1.visible = false;
    // In mode 2, with a key edit pending, a committed column-1 choice goes straight on to column
    // 2. A refused choice stops the chain.
    if (commitEdit(1) && keyEditPending && setup.mode == 2) {
      keyEditPending = false;
      beginEdit(2);
    }
  };
  m_controls.combo(kIdMapCombo2, "", combo2).onChange = [this] {
    combo2.visible = false;
    commitEdit(2);
  };
}

// Column-1 names are rebuilt from firstSet by id; when several items match, the last one wins. An
// unassigned id, or one not found, gets the none text. In the second list only unassigned rows are
// renamed.
void CMap2BasePP::normaliseNames() {
  const std::string none1 = unassignedText(setup.programNoneText);
  const std::string none2 = unassignedText(secondNoneText);
  for (int32_t i = 0; i < first.Count(); ++i) {
    CPozycjaListy item = first.Item(i);
    item.name = none1;
    if (item.id != -1 && firstSet != nullptr) {
      for (int32_t k = 0; k < firstSet->Count(); ++k) {
        if (firstSet->Item(k).id == item.id) item.name = firstSet->Item(k).name;
      }
    }
    first.SetItem(i, item);
  }
  for (int32_t i = 0; i < second.Count(); ++i) {
    if (second.Item(i).id == -1) second.SetItem(i, {-1, none2});
  }
}

// The third column exists only in mode 2. Rows are rebuilt from the device names, and the other
// texts are filled by refreshColumns.
void CMap2BasePP::layoutColumns() {
  list.columns = {setup.captionDevice, setup.captionProgram};
  if (setup.mode == 2) list.columns.push_back(captionSecond);
  list.rows.clear();
  for (int32_t i = 0; i < device.Count(); ++i) list.rows.push_back({false, {device.Item(i).name}});
  refreshColumns();
}

void CMap2BasePP::refreshColumns() {
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    const CPozycjaListy one = first.Item(static_cast<int32_t>(i));
    const CPozycjaListy two = second.Item(static_cast<int32_t>(i));
    auto& row = list.rows[i];
    // Resizing to 2 or 3 texts drops or adds column 2 when the mode changes.
    row.texts.resize(setup.mode == 2 ? 3 : 2);
    row.texts[1] = one.name;
    if (setup.mode == 2) row.texts[2] = two.name;
    row.checked = one.id != -1 || (setup.mode == 2 && two.id != -1);
  }
}

void CMap2BasePP::onInit() {
  normaliseNames();
  layoutColumns();
  list.current = list.rows.empty() ? -1 : 0;
  fillFrom(combo1, firstSet, unassignedText(setup.programNoneText));
  fillFrom(combo2, secondSet, unassignedText(secondNoneText));
  // Mode 3 selects the first radio and mode 2 the second, locking kindMayChange. Mode 1 leaves the
  // radio as it is.
  if (setup.mode == 3) modeRadio.selected = 0;
  if (setup.mode == 2) {
    modeRadio.selected = 1;
    kindMayChange = false;
  }
  // The shown radio is remembered so a declined change can be undone.
  m_radioShown = modeRadio.selected;
  modified = false;
}

void CMap2BasePP::modeChosen() {
  if (modeRadio.selected == m_radioShown) return;
  // The default button is No; any answer but Yes restores the radio that was shown.
  if (sheetMessage(dob::os::resourceString(kStrChangeMode), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
    modeRadio.selected = m_radioShown;
    return;
  }
  m_radioShown = modeRadio.selected;
  // Radio 0 means mode 3, where the kind may change; radio 1 means mode 2. Both lists get their
  // none texts back and the columns are rebuilt.
  setup.mode = modeRadio.selected == 0 ? 3 : 2;
  kindMayChange = setup.mode == 3;
  first.ResetNamesTo(setup.programNoneText);
  second.ResetNamesTo(secondNoneText);
  layoutColumns();
  modified = true;
}

void CMap2BasePP::beginEdit(int column) {
  const int row = list.current;
  dob::ui::ComboBox& combo = column == 2 ? combo2 : combo1;
  // Column 2 opens only in mode 2 and on a valid row.
  if (row < 0 || row >= static_cast<int>(list.rows.size()) || (column == 2 && setup.mode != 2)) {
    combo.visible = false;
    return;
  }
  selectByData(combo, (column == 2 ? second : first).Item(row).id);
  combo.visible = true;
}

bool CMap2BasePP::commitEdit(int column) {
  const int row = list.current;
  const dob::ui::ComboBox& combo = column == 2 ? combo2 : combo1;
  const std::optional<int32_t> id = combo.selectedData();
  if (row < 0 || row >= device.Count() || !id) return false;
  // Unlike CMapBasePP, a none choice keeps the combo entry's own text.
  const CPozycjaListy item{*id, combo.entries[static_cast<std::size_t>(combo.selected)].text};
  if (item.id != -1) {
    const auto refuseIn = [&](const CListaPozycji& positions) {
      for (int32_t other = 0; other < positions.Count(); ++other) {
        if (other != row && positions.Item(other).id == item.id) {
          reportDuplicate(row, item.name, other);
          return true;
        }
      }
      return false;
    };
    // Unique pages check the second list when editing column 2, or in mode 1, where column 1 is
    // stored there. Otherwise, while the kind may change, column 1 in modes 2 and 3 checks the
    // first list.
    if (setup.unique && (column == 2 || setup.mode == 1)) {
      if (refuseIn(second)) return false;
    } else if (kindMayChange && column == 1 && (setup.mode == 2 || setup.mode == 3)) {
      if (refuseIn(first)) return false;
    }
  }
  // Outside mode 2 a column-2 choice is dropped, but the columns still refresh and the page counts
  // as modified.
  if (column == 2) {
    if (setup.mode == 2) second.SetItem(row, item);
  } else if (setup.mode == 1) {
    second.SetItem(row, item);
  } else {
    first.SetItem(row, item);
  }
  refreshColumns();
  modified = true;
  return true;
}

bool CMap2BasePP::checkChanged(int row, bool checked) {
  list.current = row;
  if (checked) {
    beginEdit(1);
    return false;
  }
  // Unticking clears column 1, and in mode 2 column 2 as well.
  first.SetItem(row, {-1, unassignedText(setup.programNoneText)});
  if (setup.mode == 2) second.SetItem(row, {-1, unassignedText(secondNoneText)});
  refreshColumns();
  modified = true;
  return true;
}

bool CMap2BasePP::exchange(bool save) {
  if (!save) {
    refreshColumns();
    return true;
  }
  if (!setup.checkAny) return true;
  combo1.visible = combo2.visible = false;
  // Each mode has its own rule. Mode 1 needs a second-list id, mode 3 a first-list id, and mode 2
  // both on the same row. For example, in mode 2 with row 0 having only first and row 1 only
  // second, saving is refused.
  for (int32_t i = 0; i < device.Count(); ++i) {
    const bool one = first.Item(i).id != -1;
    const bool two = second.Item(i).id != -1;
    if ((setup.mode == 1 && two) || (setup.mode == 3 && one) || (setup.mode == 2 && one && two)) return true;
  }
  return refuseWith(kStrNothingMapped, kIdMapList);
}

}  // namespace dob::dialogs
