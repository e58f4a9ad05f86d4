// The device part of the Elzab plug-in's "Konfiguracja" dialog.
#pragma once

#include <string>

#include "plugins/skeleton/configdlg.h"
#include "plugins/skeleton/suconfig.h"

namespace plugelzab {

// Elzab: modem connection, timeouts, register number, connector group. The password scrambling belongs
// to the Elzab plug-in and is passed in.
class CElzabConfigDlg : public dob::plugin::CPluginConfigDlg {
 public:
  using PasswordCodec = std::string (*)(const std::string& text);
  CElzabConfigDlg(SUConfig& config, PasswordCodec scramble, PasswordCodec unscramble);

  dob::plugin::EditBox timeout;          // 1008, 0 to 180
  dob::plugin::EditBox registerNumber;   // 1007, 1 to 99
  dob::plugin::CheckBox modemEnabled;    // 1009
  dob::plugin::EditBox phoneNumber;      // 1010
  dob::plugin::EditBox modemPassword;    // 1011 (plain)
  dob::plugin::EditBox timeout1;         // 1012, 0 to 180
  dob::plugin::EditBox timeout2;         // 1013, 0 to 180
  dob::plugin::EditBox repeatCount;      // 1014, 0 to 50
  dob::plugin::ComboBox connectorGroup;  // 1003 "1 - 4" (1), "5 - 8" (5)

  void OnModemClicked(bool checked);

 protected:
  void ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) override;
  void StoreDevice() override;
  void LoadDevice() override;
  void AddDeviceControls(dob::plugin::ControlTable& table) override;

 private:
  void updateModemControls();

  SUConfig& m_record;
  PasswordCodec m_scramble;
  PasswordCodec m_unscramble;
  int32_t m_timeout = 0;
  int32_t m_registerNumber = 1;
  int32_t m_modemEnabled = 0;
  std::string m_phoneNumber;
  std::string m_password;
  int32_t m_timeout1 = 0;
  int32_t m_timeout2 = 0;
  int32_t m_repeatCount = 0;
};

}  // namespace plugelzab
