// The configuration record of the Posnet Mobile plug-in (stored byte for byte in PROG_KOM.CFG) and the
// device part of its configuration dialog.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugins/skeleton/configdlg.h"
#include "plugins/skeleton/devicedialogs.h"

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
// The binary-dump box is 1010.
class CPosnetMobileConfigDlg : public dob::plugin::CPluginConfigDlg, public dob::plugin::BinaryDumpBox {
public:
  explicit CPosnetMobileConfigDlg(SUConfig& config);


protected:
  void ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) override;
  void StoreDevice() override;
  void LoadDevice() override;
  void AddDeviceControls(dob::plugin::ControlTable& table) override;

private:
  SUConfig& m_record;
};

}  // namespace plugposnetmobile
