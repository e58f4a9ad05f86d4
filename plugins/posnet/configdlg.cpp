// The device part of the POSNET dialog (see configdlg.h).
#include "plugins/posnet/configdlg.h"

#include "plugins/skeleton/devicedialogs.h"
#include "plugins/skeleton/muxtypes.h"
#include "plugins/skeleton/recordtext.h"

namespace plugposnet {

namespace {

constexpr const char* kTransmissionLogNotice = "W\xb3\xb9" "czono szczeg\xf3\xb3owy zapis transmisji.";
constexpr size_t kIpAddressLength = 15;

}  // namespace

// Keeps the config by reference; the record must outlive the dialog, because StoreDevice writes
// into it.
CPosnetConfigDlg::CPosnetConfigDlg(SUConfig& config)
    : CPluginConfigDlg(dob::plugin::ConfigFields{config.port, &config.speed, &config.muxEnabled, &config.muxType,
                                                 &config.muxChannel},
                       Layout{dob::plugin::kSerialSpeeds, dob::plugin::kMuxOfferSerial, 1007, 1006, 1005, nullptr,
                              nullptr, kTitle, "Sterownik kas POSNET"}),
      m_record(config) {}

void CPosnetConfigDlg::LoadDevice() {
  dob::plugin::loadFramingCombos(dataBits, parity, stopBits, m_record.dataBits, m_record.parity, m_record.stopBits);
  connectionType.clear();
  connectionType.add("RS-232", kConnectionRs232);
  connectionType.add("Ethernet", kConnectionEthernet);
  // Index 1 matches the order of the add calls above; any stored type other than Ethernet shows as
  // RS-232.
  connectionType.select(m_record.connectionType == kConnectionEthernet ? 1 : 0);
  m_transmissionLog = m_record.transmissionLog;
  m_ipAddress = dob::plugin::fieldText(m_record.ipAddress);
  // Runs after the selection is made, so the enabled controls match the loaded connection type.
  updateConnectionControls();
}

void CPosnetConfigDlg::AddDeviceControls(dob::plugin::ControlTable& table) {
  dob::plugin::addFramingControls(table, dataBits, parity, stopBits);
  // The change handler passes the current selection, which OnConnectionTypeSelected selects again
  // before it updates the enabled controls.
  table.combo(1010, "&Typ:", connectionType, dob::plugin::kIdConnectionGroup).onChange = [this] {
    OnConnectionTypeSelected(connectionType.selected);
  };
  ipAddress.maxLength = kIpAddressLength;
  table.edit(1011, "&Adres IP:", ipAddress, dob::plugin::kIdConnectionGroup);
  table.check(1009, "S&zczeg\xf3\xb3owy zapis transmisji", transmissionLog, dob::plugin::kIdConnectionGroup).onChange =
      [this] { OnTransmissionLogClicked(transmissionLog.checked); };
}

void CPosnetConfigDlg::ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) {
  // With bind set nothing is exchanged; otherwise the check box and the address pass through the
  // members that StoreDevice copies into the record.
  if (bind) return;
  dx.check(transmissionLog, m_transmissionLog);
  dx.text(ipAddress, m_ipAddress);
}

void CPosnetConfigDlg::StoreDevice() {
  dob::plugin::storeFramingCombos(dataBits, parity, stopBits, m_record.dataBits, m_record.parity, m_record.stopBits);
  m_record.transmissionLog = m_transmissionLog;
  // With nothing selected, RS-232 is stored.
  m_record.connectionType = connectionType.selectedData().value_or(kConnectionRs232);
  dob::plugin::storeText(m_record.ipAddress, m_ipAddress, kIpAddressLength);
}

void CPosnetConfigDlg::OnConnectionTypeSelected(int index) {
  connectionType.select(index);
  updateConnectionControls();
}

// With nothing selected, serial controls stay on; the framing values of a disabled control are
// still stored by StoreDevice.
void CPosnetConfigDlg::updateConnectionControls() {
  const bool serial = connectionType.selectedData().value_or(kConnectionRs232) == kConnectionRs232;
  for (dob::plugin::ComboBox* combo : {&port, &speed, &dataBits, &parity, &stopBits}) combo->enabled = serial;
  muxCheck.enabled = serial;
  ipAddress.enabled = !serial;
}

void CPosnetConfigDlg::OnTransmissionLogClicked(bool checked) {
  transmissionLog.checked = checked;
  // The notice appears only when logging is switched on, not when it is switched off.
  if (checked) dob::plugin::showDiagnosticSwitchNotice(kTransmissionLogNotice);
}

}  // namespace plugposnet
