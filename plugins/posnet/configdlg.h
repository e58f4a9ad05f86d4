// The device part of the POSNET plug-in's "Konfiguracja" dialog.
#pragma once

#include <string>

#include "plugins/skeleton/configdlg.h"
#include "plugins/skeleton/suconfig.h"

namespace plugposnet {

// POSNET: serial framing combos, RS-232 or Ethernet, detailed transmission log.
class CPosnetConfigDlg : public dob::plugin::CPluginConfigDlg {
 public:
  explicit CPosnetConfigDlg(SUConfig& config);

  dob::plugin::ComboBox dataBits;         // 1002 "7", "8"
  dob::plugin::ComboBox parity;           // 1003 "N", "O", "E"
  dob::plugin::ComboBox stopBits;         // 1004 "1", "2"
  dob::plugin::ComboBox connectionType;   // 1010 "RS-232" (1), "Ethernet" (3)
  dob::plugin::EditBox ipAddress;         // 1011
  dob::plugin::CheckBox transmissionLog;  // 1009

  void OnConnectionTypeSelected(int index);
  void OnTransmissionLogClicked(bool checked);

 protected:
  void ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) override;
  void StoreDevice() override;
  void LoadDevice() override;
  void AddDeviceControls(dob::plugin::ControlTable& table) override;

 private:
  void updateConnectionControls();

  SUConfig& m_record;
  int32_t m_transmissionLog = 0;
  std::string m_ipAddress;
};

}  // namespace plugposnet
