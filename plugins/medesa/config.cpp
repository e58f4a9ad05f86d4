/*
 * Sets the record's defaults and runs the device part of the configuration dialog. LoadDevice
 * copies the record into working values and the connection-type list. The exchange checks those
 * values and keeps the enabled controls in step with the chosen type. StoreDevice writes the scale
 * number, type and address back into the caller's record.
 */
#include "plugins/medesa/config.h"

#include <cstring>

#include "plugins/skeleton/recordtext.h"

namespace plugmedesa {

namespace {

constexpr int kIdScaleNumber = 1002;
constexpr size_t kIpAddressLength = 15;

// The Eco LABEL models carry "Eco" at positions 15 to 17 of their id ("devbase_Medesa_EcoLabel").
bool offersRs232(const std::string& modelId) { return modelId.size() >= 18 && modelId.compare(15, 3, "Eco") == 0; }

}  // namespace

int setDefaultConfig(SUConfig& config) {
  // Zeroing the whole port field first means the saved bytes after "COM1" are zero whatever the
  // field held before.
  std::memset(config.port, 0, sizeof config.port);
  std::strcpy(config.port, "COM1");
  config.speed = 2400;
  config.scaleNumber = 1;
  config.connectionType = kConnectionRs232;
  return 0;
}

CMedesaConfigDlg::CMedesaConfigDlg(SUConfig& config, std::string modelId)
    : CPluginConfigDlg(dob::plugin::ConfigFields{config.port, &config.speed, nullptr, nullptr, nullptr},
                       Layout{.speeds = {2400},
                              .muxOffer = 0,
                              .title = kTitle,
                              .aboutLine = kAboutDeviceLine,
                              .cancelCaption = "&Cancel"}),
      m_record(config),
      m_modelId(std::move(modelId)) {}

void CMedesaConfigDlg::LoadDevice() {
  m_scaleNumber = m_record.scaleNumber;
  connectionType.clear();
  // Entries come only from the model id: RS-232 for an Eco LABEL, Ethernet for the Proxima, none
  // for any other model.
  if (offersRs232(m_modelId)) {
    const int entry = connectionType.add("RS-232", kConnectionRs232);
    if (m_record.connectionType == kConnectionRs232) connectionType.select(entry);
  }
  if (m_modelId == kModelProxima) {
    const int entry = connectionType.add("Ethernet", kConnectionEthernet);
    if (m_record.connectionType == kConnectionEthernet) connectionType.select(entry);
  }
  // A stored type the model does not offer gives way to the first entry, so a Proxima record
  // saying RS-232 opens on Ethernet.
  if (connectionType.selected < 0) connectionType.select(0);
  m_ipAddress = dob::plugin::fieldText(m_record.ipAddress);
}

void CMedesaConfigDlg::AddDeviceControls(dob::plugin::ControlTable& table) {
  scaleNumber.digitsOnly = true;
  table.edit(kIdScaleNumber, "N&umer wagi:", scaleNumber, dob::plugin::kIdConnectionGroup);
  table.combo(1004, "&Typ:", connectionType, dob::plugin::kIdConnectionGroup).onChange = [this] {
    OnConnectionTypeSelected(connectionType.selected);
  };
  ipAddress.maxLength = kIpAddressLength;
  table.edit(1005, "&Adres IP:", ipAddress, dob::plugin::kIdConnectionGroup);
}

void CMedesaConfigDlg::ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) {
  if (bind) return;  // the controls are members
  // A value outside 1 to 99 fails the exchange on control 1002, and the record keeps its old
  // number.
  dx.number(kIdScaleNumber, scaleNumber, m_scaleNumber, 1, 99);
  dx.text(ipAddress, m_ipAddress);
  if (!dx.fromControls()) updateConnectionControls();
}

void CMedesaConfigDlg::StoreDevice() {
  m_record.scaleNumber = m_scaleNumber;
  // With no entry selected, as for a model that offers none, the type already stored is kept.
  m_record.connectionType = connectionType.selectedData().value_or(m_record.connectionType);
  // An address typed longer than 15 characters keeps its first 15 and a terminating zero.
  dob::plugin::storeText(m_record.ipAddress, m_ipAddress, kIpAddressLength);
}

void CMedesaConfigDlg::OnConnectionTypeSelected(int index) {
  connectionType.select(index);
  updateConnectionControls();
}

void CMedesaConfigDlg::updateConnectionControls() {
  const std::optional<int32_t> type = connectionType.selectedData();
  // With no selection the empty optional equals neither type, so port, speed and address are all
  // disabled.
  port.enabled = type == kConnectionRs232;
  speed.enabled = type == kConnectionRs232;
  ipAddress.enabled = type == kConnectionEthernet;
}

}  // namespace plugmedesa
