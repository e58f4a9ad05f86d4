/*
 * Fills a configuration record with defaults and binds the dialog to it. The base dialog edits the
 * port, speed and multiplexer fields through pointers into the record. The device hooks add, load
 * and store the binary-dump box against the same record, which must outlive the dialog.
 */
#include "plugins/posnetmobile/config.h"

#include <cstring>

#include "devbase/errors.h"
#include "plugins/skeleton/devicedialogs.h"
#include "plugins/skeleton/muxtypes.h"

namespace plugposnetmobile {

int setDefaultConfig(SUConfig& config) {
  // Zeroing the whole buffer first leaves no old bytes after "COM1" in the record stored byte for
  // byte.
  std::memset(config.port, 0, sizeof config.port);
  copyBounded(config.port, sizeof config.port, "COM1");
  config.speed = 19200;
  config.muxEnabled = 0;
  config.muxType = 1;
  config.muxChannel = 1;
  config.binaryDump = 0;
  return 0;
}

CPosnetMobileConfigDlg::CPosnetMobileConfigDlg(SUConfig& config)
    : CPluginConfigDlg(dob::plugin::ConfigFields{config.port, &config.speed, &config.muxEnabled, &config.muxType,
                                                 &config.muxChannel},
                       Layout{{2400, 4800, 9600, 19200}, dob::plugin::kMuxOfferSerial, 1008, 1007, 1005, nullptr,
                              nullptr, kTitle, "Sterownik kas Posnet"}),
      m_record(config) {}

void CPosnetMobileConfigDlg::ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) {
  // The box is exchanged only on the pass that does not bind.
  if (bind) return;  // the control is a member
  exchangeBinaryDump(dx);
}

void CPosnetMobileConfigDlg::AddDeviceControls(dob::plugin::ControlTable& table) {
  addBinaryDump(table, 1010);
}

// Loading copies binaryDump into the box, and storing writes the box back into the record.
void CPosnetMobileConfigDlg::LoadDevice() { loadBinaryDump(m_record.binaryDump); }

void CPosnetMobileConfigDlg::StoreDevice() { storeBinaryDump(m_record.binaryDump); }

}  // namespace plugposnetmobile
