// The mapping pages: one row per device position (a price level, a VAT rate, a department), each assigned one
// item of the host's set of that kind or none. The list shows the device name, the host item's name and a check
// mark for an assigned row; the in-place combo chooses the host item of the selected row. Unticking a row
// unassigns it; ticking one opens the combo, and the choice made there sets the mark.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/universal/sheetpage.h"
#include "framework/config/positions.h"

namespace dob::dialogs {

inline constexpr int kTemplateMapList = 2421;
inline constexpr int kTemplateMapDefault = 2424;

inline constexpr int kIdMapFrame = 3677;
inline constexpr int kIdMapList = 3673;
inline constexpr int kIdMapCombo = 3687;
inline constexpr int kIdDefaultLabel = 3693;
inline constexpr int kIdDefaultCombo = 3694;
inline constexpr int kIdMapCombo2 = 3679;
inline constexpr int kIdReadButton = 3664;
inline constexpr int kIdWriteButton = 3665;
inline constexpr int kIdModeDevice = 3688;   // mode 3
inline constexpr int kIdModeProgram = 3689;  // mode 2
inline constexpr unsigned kStrChangeMode = 621;

inline constexpr unsigned kStrNothingMapped = 619;
inline constexpr unsigned kStrDuplicateMapping = 622;
inline constexpr unsigned kStrInProgram = 611;

// The caption of the device column for a device kind: "W kasie", "W drukarce", "W wadze", "W urządzeniu".
unsigned deviceCaptionId(int32_t deviceKind);

struct CMapPageSetup {
  int32_t deviceKind = 1;
  bool checkAny = true;  // on save at least one row must be assigned
  bool unique = true;    // one host item for one row only
  int mode = 1;
  unsigned programNoneText = 0;  // 700, 701 or 702
  std::string captionDevice;
  std::string captionProgram;
};

class CMapBasePP : public CSheetPage {
public:
  CMapBasePP();

  dob::ui::ControlTable& controls() override { return m_controls; }
  void onInit() override;
  bool exchange(bool save) override;

  // Opens the combo on the selected row, preselecting the row's host item by its id.
  void beginEdit();
  // The combo's choice for the selected row; a host item another row holds is refused with 622 (unique pages).
  bool commitEdit();
  void cancelEdit() { combo.visible = false; }

  CMapPageSetup setup;
  int helpId = 0;
  std::string title;
  std::string frameCaption;
  // The page's copy of the map: device positions and, for each, the host item (id -1: none).
  CListaPozycji device;
  CListaPozycji program;
  const CPozycjeBase* hostSet = nullptr;

  dob::ui::StaticText frame;
  dob::ui::CheckList list;
  dob::ui::ComboBox combo;

protected:
  std::string noneText() const;
  // The rows from the map copy.
  void fill();
  void refreshProgramColumn();
  bool anyMapped() const;

  dob::ui::ControlTable m_controls;

private:
  bool checkChanged(int row, bool checked);
  void fillCombo();
};

// A list page with a default device position (departments, units).
class CMapDefBasePP : public CMapBasePP {
public:
  CMapDefBasePP();
  void onInit() override;

  std::string defaultLabel;
  dob::ui::StaticText defaultText;
  dob::ui::ComboBox defaultCombo;
};

// A list page with read and write buttons; their commands go to the sheet.
class CMapRWBasePP : public CMapBasePP {
public:
  CMapRWBasePP(int readCommand = kIdReadButton, int writeCommand = kIdWriteButton);
  void onInit() override;
  void setCommandSink(CommandSink sink) { m_sink = std::move(sink); }

  bool readAllowed = false;
  bool writeAllowed = true;
  dob::ui::Button read;
  dob::ui::Button write;

private:
  CommandSink m_sink;
};

// The two-level page: each device position gets an item of the first host set (column 1) and, in mode 2, one
// of the second (column 2). Mode 3 maps positions to the first set only; mode 1 (nothing chosen) stores the
// column-1 choice in the second list.
class CMap2BasePP : public CSheetPage {
public:
  CMap2BasePP(std::string modeDeviceCaption, std::string modeProgramCaption);

  dob::ui::ControlTable& controls() override { return m_controls; }
  void onInit() override;
  bool exchange(bool save) override;

  // Opens the combo of a column (1 or 2) on the selected row, preselected by the row's id.
  void beginEdit(int column);
  // The choice of the combo of a column for the selected row; false (nothing changed) when refused.
  bool commitEdit(int column);

  CMapPageSetup setup;
  unsigned secondNoneText = 0;
  std::string captionSecond;
  int helpId = 0;
  CListaPozycji device;
  CListaPozycji first;
  CListaPozycji second;
  const CPozycjeBase* firstSet = nullptr;
  const CPozycjeBase* secondSet = nullptr;
  bool kindMayChange = true;
  bool keyEditPending = false;

  dob::ui::RadioGroup modeRadio;  // 0: 3688 (mode 3), 1: 3689 (mode 2), -1: none (mode 1)
  dob::ui::CheckList list;
  dob::ui::ComboBox combo1;
  dob::ui::ComboBox combo2;

private:
  void normaliseNames();
  void layoutColumns();
  void refreshColumns();
  void modeChosen();
  bool checkChanged(int row, bool checked);

  int m_radioShown = -1;
  dob::ui::ControlTable m_controls;
};

}  // namespace dob::dialogs
