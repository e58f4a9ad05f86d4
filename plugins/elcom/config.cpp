/*
 * Fills the Elcom configuration record with defaults and connects its device fields to the dialog.
 * LoadDevice copies the record's highest PLU, register number and binary-dump flag into the
 * dialog's members. ExchangeDevice moves them between the controls and those members, and
 * StoreDevice writes them back into the record, which is held by reference. AddDeviceControls sets
 * up the two digits-only edit boxes and the binary-dump box.
 */
#include "plugins/elcom/config.h"

#include <climits>
#include <cstring>

#include "devbase/errors.h"
#include "plugins/elcom/models.h"
#include "plugins/skeleton/devicedialogs.h"
#include "plugins/skeleton/muxtypes.h"

namespace plugelcom {

// The port field is zeroed before the copy, so any byte the copy leaves is zero in the stored
// record. The highest PLU follows the loaded model's capacity: for example 10000 for a Euro500T10,
// and 0 when no model is known.
int setDefaultConfig(SUConfig& c) {
  std::memset(c.port, 0, sizeof c.port);
  copyBounded(c.port, sizeof c.port, "COM1");
  c.speed = 9600;
  c.muxEnabled = 0;
  c.muxType = 1;
  c.muxChannel = 1;
  c.highestPlu = static_cast<int32_t>(currentElcomModel().capacity);
  c.registerNumber = 1;
  c.binaryDump = 0;
  return 0;
}

CElcomConfigDlg::CElcomConfigDlg(SUConfig& config)
    : CPluginConfigDlg(dob::plugin::ConfigFields{config.port, &config.speed, &config.muxEnabled, &config.muxType,
                                                 &config.muxChannel},
                       Layout{{9600, 38400}, dob::plugin::kMuxOfferSerial, 1004, 1003, 1002, nullptr, nullptr, kTitle,
                              "Sterownik urz\xb9" "dze\xf1 Elcom"}),
      m_record(config) {}

void CElcomConfigDlg::ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) {
  if (bind) return;  // the controls are members
  // The highest PLU is exchanged with bounds of 0 to INT32_MAX, and the register number with
  // bounds of 1 to 99.
  dx.number(kIdHighestPlu, highestPlu, m_highestPlu, 0, INT32_MAX);
  dx.number(kIdRegisterNumber, registerNumber, m_registerNumber, 1, 99);
  exchangeBinaryDump(dx);
}

void CElcomConfigDlg::AddDeviceControls(dob::plugin::ControlTable& table) {
  highestPlu.digitsOnly = true;
  registerNumber.digitsOnly = true;
  table.edit(kIdHighestPlu, "&Maksymalny kod PLU:", highestPlu, dob::plugin::kIdConnectionGroup);
  table.edit(kIdRegisterNumber, "&Numer kasy:", registerNumber, dob::plugin::kIdConnectionGroup);
  addBinaryDump(table, 1006);
}

void CElcomConfigDlg::LoadDevice() {
  m_highestPlu = m_record.highestPlu;
  m_registerNumber = m_record.registerNumber;
  loadBinaryDump(m_record.binaryDump);
}

void CElcomConfigDlg::StoreDevice() {
  m_record.highestPlu = m_highestPlu;
  m_record.registerNumber = m_registerNumber;
  storeBinaryDump(m_record.binaryDump);
}

}  // namespace plugelcom
