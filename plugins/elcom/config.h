// The configuration record of the Elcom Euro plug-in (stored byte for byte in PROG_KOM.CFG) and the device
// part of its "Konfiguracja" dialog.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugins/skeleton/configdlg.h"
#include "plugins/skeleton/devicedialogs.h"

namespace plugelcom {

struct SUConfig {
  char port[250];
  uint8_t padding0[2];
  uint32_t speed;
  int32_t muxEnabled;
  int32_t muxType;
  uint32_t muxChannel;
  int32_t highestPlu;      // highest PLU code of the register
  int32_t registerNumber;  // 1 to 99
  int32_t binaryDump;
};
static_assert(sizeof(SUConfig) == 280);
static_assert(offsetof(SUConfig, speed) == 252 && offsetof(SUConfig, muxEnabled) == 256);
static_assert(offsetof(SUConfig, highestPlu) == 268 && offsetof(SUConfig, binaryDump) == 276);

// The defaults; the highest PLU code is the capacity of the data file's model (0 for a model outside the
// table). Padding keeps what it holds. Returns 0.
int setDefaultConfig(SUConfig& config);

// Speeds 9600 and 38400, multiplexers Elzab 4x/Falwi/MPX4s, highest PLU code, register number, binary dump.
// The binary-dump box is 1006.
class CElcomConfigDlg : public dob::plugin::CPluginConfigDlg, public dob::plugin::BinaryDumpBox {
public:
  explicit CElcomConfigDlg(SUConfig& config);

  dob::plugin::EditBox highestPlu;      // 1007 "&Maksymalny kod PLU:"
  dob::plugin::EditBox registerNumber;  // 1008 "&Numer kasy:", 1 to 99

  static constexpr int kIdHighestPlu = 1007;
  static constexpr int kIdRegisterNumber = 1008;

protected:
  void ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) override;
  void StoreDevice() override;
  void LoadDevice() override;
  void AddDeviceControls(dob::plugin::ControlTable& table) override;

private:
  SUConfig& m_record;
  int32_t m_highestPlu = 0;
  int32_t m_registerNumber = 1;
};

}  // namespace plugelcom
