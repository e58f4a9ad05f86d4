// The configuration record of the Sharp ER-A227P plug-in (stored byte for byte in PROG_KOM.CFG after the
// check value) and the device part of its "Konfiguracja" dialog.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugins/skeleton/configdlg.h"
#include "plugins/skeleton/devicedialogs.h"

namespace plugsharp {

struct SUConfig {
  char port[250];
  uint8_t padding0[2];
  uint32_t speed;
  int32_t dataBits;  // 7 or 8
  char parity;       // 'N', 'O', 'E'
  uint8_t padding1[3];
  int32_t stopBits;  // 1 or 2
  int32_t muxEnabled;
  int32_t muxType;
  uint32_t muxChannel;
  int32_t packaging;  // returnable packaging handled
  int32_t binaryDump;
};
static_assert(sizeof(SUConfig) == 288);
static_assert(offsetof(SUConfig, dataBits) == 256 && offsetof(SUConfig, parity) == 260);
static_assert(offsetof(SUConfig, stopBits) == 264 && offsetof(SUConfig, muxEnabled) == 268);
static_assert(offsetof(SUConfig, packaging) == 280 && offsetof(SUConfig, binaryDump) == 284);

// The defaults of the fields; padding keeps what it holds. Returns 0.
int setDefaultConfig(SUConfig& config);

// The device part: data bits, parity and stop bits, returnable packaging, the binary transmission dump.
// The binary-dump box is 1010.
class CSharpConfigDlg : public dob::plugin::CPluginConfigDlg, public dob::plugin::BinaryDumpBox {
public:
  explicit CSharpConfigDlg(SUConfig& config);

  dob::plugin::ComboBox dataBits;   // 1002 "7", "8"
  dob::plugin::ComboBox parity;     // 1003 "N", "O", "E"
  dob::plugin::ComboBox stopBits;   // 1004 "1", "2"
  dob::plugin::CheckBox packaging;  // 1009 "Obsługa opakowań &zwrotnych"

protected:
  void ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) override;
  void StoreDevice() override;
  void LoadDevice() override;
  void AddDeviceControls(dob::plugin::ControlTable& table) override;

private:
  SUConfig& m_record;
  int32_t m_packaging = 0;
};

}  // namespace plugsharp
