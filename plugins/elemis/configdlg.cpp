/*
 * Builds the Elemis device part of the skeleton's configuration dialog over one SUConfig held by
 * reference. The constructor gives the base the port, speed and multiplexer fields with their
 * layout, and AddDeviceControls declares the device controls and their groups. LoadDevice copies
 * the record into the controls and the member strings, ExchangeDevice moves the member values to
 * and from the controls, and StoreDevice writes them back into the record. The record changes only
 * in StoreDevice, and the clearing mode is clamped both on load and on store.
 */
#include "plugins/elemis/configdlg.h"

#include <algorithm>
#include <cstring>

#include "plugins/skeleton/devicedialogs.h"
#include "plugins/skeleton/muxtypes.h"
#include "plugins/skeleton/recordtext.h"

namespace plugelemis {

using dob::plugin::fieldText;
using dob::plugin::storeText;

namespace {

const std::vector<uint32_t> kSpeeds = {1200, 2400, 4800, 9600, 19200};

// Control ids of the multiplexer section.
constexpr int kIdMuxCheck = 1008;
constexpr int kIdMuxType = 1007;
constexpr int kIdMuxChannel = 1005;

}  // namespace

CElemisConfigDlg::CElemisConfigDlg(SUConfig& config)
    : CPluginConfigDlg(dob::plugin::ConfigFields{config.port, &config.speed, &config.muxEnabled, &config.muxType,
                                                 &config.muxChannel},
                       Layout{kSpeeds, dob::plugin::kMuxOfferSerial, kIdMuxCheck, kIdMuxType, kIdMuxChannel, nullptr,
                              nullptr, kTitle, "Sterownik urz\xb9" "dze\xf1 Elemis"}),
      m_record(config) {
  // The selection before LoadDevice runs is the same clearing mode that setDefaultConfig writes
  // into a fresh record.
  packagingClearing.selected = kClearOnConflict;
}

void CElemisConfigDlg::AddDeviceControls(dob::plugin::ControlTable& table) {
  // The two group ids are negative, apart from the positive control ids. A control joins a group
  // by naming it as its last argument; the footer edit names none.
  constexpr int kCashierGroup = -2;
  constexpr int kClearingGroup = -3;
  password.maxLength = kPasswordLength;
  password.masked = true;
  cashierId.maxLength = 1;
  // The edit takes 32 characters although the record holds 47, and ExchangeDevice repeats the cut
  // to 32 when it reads the controls.
  footer.maxLength = kFooterLength;
  dob::plugin::addFramingControls(table, dataBits, parity, stopBits);
  table.check(1011, "Drukuj numer &systemowy", systemNumber, dob::plugin::kIdConnectionGroup);
  addBinaryDump(table, 1010);
  table.check(1012, "Drukarka w wersji z &homologacj\xb9 2007", certification2007, dob::plugin::kIdConnectionGroup);
  table.group(kCashierGroup, "Opcje logowania kasjera");
  table.edit(1016, "Identyfikator:", cashierId, kCashierGroup);
  table.edit(1015, "Has\xb3o:", password, kCashierGroup);
  table.edit(1017, "&Stopka paragonu:", footer);
  table.group(kClearingGroup, "Czyszczenie pami\xea" "ci opakowa\xf1");
  table.radio(1019, "Zawsze", packagingClearing, kClearAlways, kClearingGroup);
  table.radio(1020, "W razie konfliktu cen", packagingClearing, kClearOnConflict, kClearingGroup);
  table.radio(1021, "Nigdy", packagingClearing, kClearNever, kClearingGroup);
}

void CElemisConfigDlg::LoadDevice() {
  dob::plugin::loadFramingCombos(dataBits, parity, stopBits, m_record.dataBits, m_record.parity, m_record.stopBits);
  m_systemNumber = m_record.systemNumber;
  loadBinaryDump(m_record.binaryDump);
  m_certification2007 = m_record.certification2007;
  m_password = fieldText(m_record.password);
  // A NUL identifier shows as an empty edit, and StoreDevice turns an empty edit back into NUL.
  m_cashierId = m_record.cashierId != '\0' ? std::string(1, m_record.cashierId) : std::string();
  m_footer = fieldText(m_record.footer);
  // A stored mode outside the three radio values is pulled into range: 5 becomes kClearNever and
  // -1 becomes kClearAlways.
  packagingClearing.selected = std::clamp(m_record.packagingClearing, kClearAlways, kClearNever);
}

void CElemisConfigDlg::ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) {
  if (bind) return;  // the controls are members
  dx.check(systemNumber, m_systemNumber);
  exchangeBinaryDump(dx);
  dx.check(certification2007, m_certification2007);
  dx.text(password, m_password);
  dx.text(cashierId, m_cashierId);
  dx.text(footer, m_footer);
  // Only when reading the controls: text over a limit is cut, so five password characters keep the
  // first three and a 40-character footer keeps 32.
  if (dx.fromControls()) {  // the edits' length limits
    m_password = m_password.substr(0, kPasswordLength);
    m_cashierId = m_cashierId.substr(0, 1);
    m_footer = m_footer.substr(0, kFooterLength);
  }
}

void CElemisConfigDlg::StoreDevice() {
  dob::plugin::storeFramingCombos(dataBits, parity, stopBits, m_record.dataBits, m_record.parity, m_record.stopBits);
  m_record.systemNumber = m_systemNumber;
  storeBinaryDump(m_record.binaryDump);
  m_record.certification2007 = m_certification2007;
  storeText(m_record.password, m_password, kPasswordLength);
  m_record.cashierId = m_cashierId.empty() ? '\0' : m_cashierId[0];
  // The record's own limit of 47 applies here; the dialog's 32-character cut has already happened
  // in ExchangeDevice.
  storeText(m_record.footer, m_footer, kStoredFooterLength);
  // Clamped again, so the record never receives a mode outside kClearAlways..kClearNever.
  m_record.packagingClearing = std::clamp(packagingClearing.selected, kClearAlways, kClearNever);
}

}  // namespace plugelemis
