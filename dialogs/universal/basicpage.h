// The basic page of the configuration sheet: the device's name, its warehouse (cash registers), the computer
// it is attached to and whether it is shared over the network.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/universal/sheetpage.h"
#include "dialogs/universal/tabsheet.h"
#include "framework/config/positions.h"

namespace dob::dialogs {

inline constexpr int kTemplateBasicCashRegister = 2407;
inline constexpr int kTemplateBasicPrinter = 2408;
inline constexpr int kTemplateBasicOther = 2409;

inline constexpr int kIdWarehouse = 3625;
inline constexpr int kIdThisComputer = 3626;
inline constexpr int kIdOtherComputer = 3627;
inline constexpr int kIdComputer = 3628;
inline constexpr int kIdShared = 3630;
inline constexpr int kIdDeviceFrame = 3631;
inline constexpr int kIdDeviceName = 3632;
inline constexpr int kIdModelText = 3639;

inline constexpr std::size_t kDeviceNameMax = 50;

inline constexpr unsigned kStrNoDeviceName = 620;
inline constexpr unsigned kStrNoComputerName = 628;
inline constexpr unsigned kStrForbiddenCharacters = 637;
inline constexpr unsigned kStrNameTooLong = 663;
inline constexpr unsigned kStrDuplicateName = 646;

// Where computer names come from: this computer's and those of the network. Tests install their own.
struct ComputerNames {
  std::function<std::string()> local;
  // Fills the list; false (list untouched) when the network cannot be browsed.
  std::function<bool(std::vector<std::string>&)> network;
};
// Installs the source and returns the one it replaces; empty members restore the defaults (the host name,
// whole; the network: this computer alone).
ComputerNames setComputerNames(ComputerNames names);
// This computer's network name, whole; empty when it cannot be read.
std::string localComputerName();
bool browseNetworkComputers(std::vector<std::string>& computers);

class CPodstawowePP : public CSheetPage {
public:
  // 2407 cash register (with the warehouse), 2408 fiscal printer, 2409 any other device.
  explicit CPodstawowePP(int templateId);

  dob::ui::ControlTable& controls() override { return m_controls; }
  std::string caption() const override { return "Podstawowe"; }
  void onInit() override;
  bool exchange(bool save) override;

  // The computer the device is attached to: the one typed or chosen, or this computer.
  std::string effectiveComputer() const;
  int templateId() const { return m_template; }

  // The fields the page set fills and reads.
  std::string modelText;
  std::string deviceName;
  int attachment = 0;  // 0 this computer, 1 another computer
  std::string computerName;
  bool shared = false;
  const CPozycjeBase* warehouses = nullptr;
  int32_t warehouseId = -1;

  // The controls.
  dob::ui::StaticText model;
  dob::ui::EditBox name;
  dob::ui::ComboBox warehouse;
  dob::ui::RadioGroup attached;
  dob::ui::ComboBox computer;
  dob::ui::CheckBox share;

private:
  void build();
  void onThisComputer();
  void onOtherComputer();
  void onDropDown();
  // Selects the entry of exactly this name (case-insensitive), else adds it and selects it.
  void selectOrAdd(const std::string& text);
  void fillWarehouses();
  bool validate();

  int m_template;
  bool m_listed = false;
  dob::ui::ControlTable m_controls;
};

// A sheet's check of its basic page: the page's save exchange, then, while the sheet shows it, the host's word
// that no other device has the name (`nameIsFree`; a COM failure is reported). A refusal says why, selects the
// page and puts the focus on the name.
bool validateDeviceName(CDobTabCtrl& tabs, CPodstawowePP& basic, dob::ui::DialogModel& sheet,
                        const std::function<bool(const std::string&)>& nameIsFree);

}  // namespace dob::dialogs
