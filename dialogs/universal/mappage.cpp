// The mapping page framework (see mappage.h).
#include "dialogs/universal/mappage.h"

#include "platform/os/prompt.h"
#include "platform/os/resources.h"
#include "platform/text/format.h"

namespace dob::dialogs {

unsigned deviceCaptionId(int32_t deviceKind) {
  switch (deviceKind) {
    case 1: return 610;
    case 2: return 612;
    case 8: return 627;
    default: return 638;
  }
}

// --- CMapBasePP -------------------------------------------------------------------------------------------

CMapBasePP::CMapBasePP() {
  setup.captionDevice = dob::os::resourceString(deviceCaptionId(setup.deviceKind));
  setup.captionProgram = dob::os::resourceString(kStrInProgram);
  list.minColumnWidth = 60;
  list.maxColumnPercent = 90;
  list.canCheck = [this](int row, bool checked) { return checkChanged(row, checked); };
  list.onActivate = [this](int) { beginEdit(); };
  combo.visible = false;
  m_controls.group(kIdMapFrame, frame);
  m_controls.list(kIdMapList, list, kIdMapFrame);
  m_controls.combo(kIdMapCombo, "", combo, kIdMapFrame).onChange = [this] {
    commitEdit();
    combo.visible = false;
  };
}

std::string CMapBasePP::noneText() const { return unassignedText(setup.programNoneText); }

void CMapBasePP::onInit() {
  exchange(false);
  list.columns = {setup.captionDevice, setup.captionProgram};
  fill();
  list.current = list.rows.empty() ? -1 : 0;
  fillCombo();
  modified = false;
}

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
    if (list.rows[i].texts.size() < 2) list.rows[i].texts.resize(2);
    list.rows[i].texts[1] = item.name;
  }
}

// Every host item in set order with its id, then the none entry (-1).
void CMapBasePP::fillCombo() {
  combo.clear();
  if (hostSet != nullptr) {
    for (int32_t i = 0; i < hostSet->Count(); ++i) {
      const CPozycjaListy item = hostSet->Item(i);
      combo.add(item.name, item.id);
    }
  }
  combo.add(noneText(), -1);
}

// By the host id, never by the name: "VAT 2" must not open on "VAT 23".
void CMapBasePP::beginEdit() {
  const int row = list.current;
  if (row < 0 || row >= static_cast<int>(list.rows.size())) {
    combo.visible = false;
    return;
  }
  const int32_t id = program.Item(row).id;
  int chosen = static_cast<int>(combo.entries.size()) - 1;
  for (std::size_t i = 0; i < combo.entries.size(); ++i) {
    if (combo.entries[i].data == id) {
      chosen = static_cast<int>(i);
      break;
    }
  }
  combo.select(chosen);
  combo.visible = true;
}

// The item is the chosen entry's own (its id), so entries the set could not give do not shift the choice.
bool CMapBasePP::commitEdit() {
  const int row = list.current;
  const std::optional<int32_t> id = combo.selectedData();
  if (row < 0 || row >= program.Count() || !id) return false;
  CPozycjaListy item{-1, noneText()};
  if (*id != -1) item = {*id, combo.entries[static_cast<std::size_t>(combo.selected)].text};
  if (setup.unique && item.id != -1) {
    for (int32_t other = 0; other < program.Count(); ++other) {
      if (other == row || program.Item(other).id != item.id) continue;
      const std::string message = dob::text::format(dob::os::resourceString(kStrDuplicateMapping).c_str(),
                                                    static_cast<long>(row + 1), item.name.c_str(),
                                                    static_cast<long>(other + 1));
      sheetMessage(message, MB_OK | MB_ICONWARNING);
      return false;
    }
  }
  program.SetItem(row, item);
  refreshProgramColumn();
  modified = true;
  return true;
}

bool CMapBasePP::checkChanged(int row, bool checked) {
  list.current = row;
  if (checked) {
    beginEdit();
    return false;
  }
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
  m_controls.text(kIdDefaultLabel, "", defaultText);
  m_controls.combo(kIdDefaultCombo, "", defaultCombo).onChange = [this] {
    if (const std::optional<int32_t> id = defaultCombo.selectedData()) device.DefaultPosition() = *id;
    modified = true;
  };
}

void CMapDefBasePP::onInit() {
  CMapBasePP::onInit();
  defaultText.text = defaultLabel;
  defaultCombo.clear();
  for (int32_t i = 0; i < device.Count(); ++i) {
    const CPozycjaListy item = device.Item(i);
    defaultCombo.add(item.name, item.id);
  }
  defaultCombo.add(noneText(), -1);
  int chosen = static_cast<int>(defaultCombo.entries.size()) - 1;
  for (std::size_t i = 0; i < defaultCombo.entries.size(); ++i) {
    if (defaultCombo.entries[i].data == device.DefaultPosition()) {
      chosen = static_cast<int>(i);
      break;
    }
  }
  defaultCombo.select(chosen);
  modified = false;
}

}  // namespace dob::dialogs
