// The configuration record of the Posnet Mobile plug-in (stored byte for byte in PROG_KOM.CFG) and the
// device part of its configuration dialog.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugins/skeleton/configdlg.h"

namespace plugposnetmobile {

struct SUConfig {
  char port[250];
  uint8_t padding0[2];
  uint32_t speed;
  int32_t muxEnabled;
  int32_t muxType;
  uint32_t muxChannel;
  int32_t binaryDump;
};
static_assert(sizeof(SUConfig) == 272);
static_assert(offsetof(SUConfig, speed) == 252 && offsetof(SUConfig, muxEnabled) == 256);
static_assert(offsetof(SUConfig, muxChannel) == 264 && offsetof(SUConfig, binaryDump) == 268);

// The defaults of the fields ("COM1", 19200, no multiplexer, type 1 channel 1, no dump); padding keeps
// what it holds. Returns 0.
int setDefaultConfig(SUConfig& config);

// The dialog: speeds 2400 to 19200, the multiplexers Elzab 4x, Falwi and MPX4s, the binary dump.
class CPosnetMobileConfigDlg : public dob::plugin::CPluginConfigDlg {
public:
  explicit CPosnetMobileConfigDlg(SUConfig& config);

  dob::plugin::CheckBox binaryDump;  // 1010 "B&inarny zapis transmisji"

  // The binary-dump box clicked: a notice when it becomes checked.
  void OnBinaryDumpClicked(bool checked);

protected:
  void ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) override;
  void StoreDevice() override;
  void LoadDevice() override;
  void AddDeviceControls(dob::plugin::ControlTable& table) override;

private:
  SUConfig& m_record;
  int32_t m_binaryDump = 0;
};

}  // namespace plugposnetmobile
