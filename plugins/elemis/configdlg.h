// The device part of the Elemis Giga configuration dialog ("Konfiguracja drukarki"): the serial framing, the
// cashier's identifier and password, the receipt footer, the system number, the binary dump, the packaging
// memory clearing and the 2007 certification.
#pragma once

#include <string>

#include "plugins/elemis/config.h"
#include "plugins/skeleton/configdlg.h"
#include "plugins/skeleton/devicedialogs.h"

namespace plugelemis {

// The binary-dump box is 1010.
class CElemisConfigDlg : public dob::plugin::CPluginConfigDlg, public dob::plugin::BinaryDumpBox {
public:
  explicit CElemisConfigDlg(SUConfig& config);

  static constexpr const char* kTitle = "Konfiguracja drukarki";

  dob::plugin::ComboBox dataBits;            // 1002 "7", "8"
  dob::plugin::ComboBox parity;              // 1003 "N", "O", "E"
  dob::plugin::ComboBox stopBits;            // 1004 "1", "2"
  dob::plugin::CheckBox systemNumber;        // 1011 "Drukuj numer &systemowy"
  dob::plugin::CheckBox certification2007;   // 1012 "Drukarka w wersji z &homologacją 2007"
  dob::plugin::EditBox password;             // 1015 "Hasło:", at most 3 characters
  dob::plugin::EditBox cashierId;            // 1016 "Identyfikator:", at most 1 character
  dob::plugin::EditBox footer;               // 1017 "&Stopka paragonu:", at most 32 characters
  // Radio buttons 1019 "Zawsze", 1020 "W razie konfliktu cen", 1021 "Nigdy": the selected one is the record's
  // kClearAlways, kClearOnConflict or kClearNever.
  dob::ui::RadioGroup packagingClearing;

protected:
  void ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) override;
  void StoreDevice() override;
  void LoadDevice() override;
  void AddDeviceControls(dob::plugin::ControlTable& table) override;

private:
  SUConfig& m_record;
  int32_t m_systemNumber = 1;
  int32_t m_certification2007 = 0;
  std::string m_password;
  std::string m_cashierId;
  std::string m_footer;
};

}  // namespace plugelemis
