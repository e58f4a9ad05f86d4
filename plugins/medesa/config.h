// The Medesa plug-in's configuration record (stored byte for byte in PROG_KOM.CFG after the check value) and the
// device part of its "Konfiguracja" dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/skeleton/configdlg.h"

namespace plugmedesa {

struct SUConfig {
  char port[250];  // of the port only its fourth character counts: the port digit of the connection text
  uint8_t padding0[2];
  uint32_t speed;          // kept and shown; the component chooses the line's speed itself
  int32_t scaleNumber;     // 1 to 99
  int32_t connectionType;  // 1 RS-232, 3 Ethernet
  char ipAddress[16];
};
static_assert(sizeof(SUConfig) == 280);
static_assert(offsetof(SUConfig, speed) == 252 && offsetof(SUConfig, scaleNumber) == 256);
static_assert(offsetof(SUConfig, connectionType) == 260 && offsetof(SUConfig, ipAddress) == 264);

inline constexpr int32_t kConnectionRs232 = 1;
inline constexpr int32_t kConnectionEthernet = 3;

inline constexpr const char* kModelEcoLabel = "devbase_Medesa_EcoLabel";
inline constexpr const char* kModelProxima = "devbase_Medesa_Proxima";

// The defaults: "COM1", 2400 bit/s, scale 1, RS-232; the padding and the IP address keep what they hold (a record
// built at load is zero-filled, so its address is empty). Returns 0.
int setDefaultConfig(SUConfig& config);

// The device part: the scale number, the connection types the data file's model offers (an Eco LABEL RS-232, the
// Proxima Ethernet) and the IP address; the port and speed are enabled for RS-232, the address for Ethernet. There
// is no multiplexer section.
class CMedesaConfigDlg : public dob::plugin::CPluginConfigDlg {
public:
  CMedesaConfigDlg(SUConfig& config, std::string modelId);

  static constexpr const char* kTitle = "Konfiguracja wagi";
  static constexpr const char* kAboutCaption = "Program komunikacyjny";
  static constexpr const char* kAboutDeviceLine = "Sterownik wag Medesa";

  dob::plugin::EditBox scaleNumber;        // 1002 "N&umer wagi:", 1 to 99
  dob::plugin::ComboBox connectionType;    // 1004 "&Typ:"
  dob::plugin::EditBox ipAddress;          // 1005 "&Adres IP:"

  void OnConnectionTypeSelected(int index);

protected:
  void ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) override;
  void StoreDevice() override;
  void LoadDevice() override;
  void AddDeviceControls(dob::plugin::ControlTable& table) override;

private:
  void updateConnectionControls();

  SUConfig& m_record;
  std::string m_modelId;
  int32_t m_scaleNumber = 1;
  std::string m_ipAddress;
};

}  // namespace plugmedesa
