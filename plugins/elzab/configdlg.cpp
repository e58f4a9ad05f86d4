// The device part of the Elzab dialog (see configdlg.h).
#include "plugins/elzab/configdlg.h"

#include "plugins/skeleton/muxtypes.h"
#include "plugins/skeleton/recordtext.h"

namespace plugelzab {

namespace {

constexpr size_t kPhoneNumberLength = 249;

}  // namespace

// The ConfigFields hand the record's port, speed and multiplexer fields to the base dialog, which
// handles them, while this class handles the device fields. The Layout offers 9600, 19200 and
// 28800, the same speeds configurationFault in files.cpp accepts. The two codecs are kept for
// converting the password when loading and storing.
CElzabConfigDlg::CElzabConfigDlg(SUConfig& config, PasswordCodec scramble, PasswordCodec unscramble)
    : CPluginConfigDlg(dob::plugin::ConfigFields{config.port, &config.speed, &config.muxEnabled, &config.muxType,
                                                 &config.muxChannel},
                       Layout{{9600, 19200, 28800}, dob::plugin::kMuxOfferAll, 1005, 1004, 1002, nullptr, nullptr,
                              kTitle, "Sterownik urz\xb9" "dze\xf1 Elzab"}),
      m_record(config),
      m_scramble(scramble),
      m_unscramble(unscramble) {}

// Copies the record into the members that ExchangeDevice pairs with the controls; the password is
// unscrambled here so the edit box holds plain text.
void CElzabConfigDlg::LoadDevice() {
  m_timeout = m_record.timeout;
  m_phoneNumber = dob::plugin::fieldText(m_record.phoneNumber);
  m_password = m_unscramble(dob::plugin::storedBytes(m_record.modemPassword));
  m_timeout1 = m_record.timeout1;
  m_timeout2 = m_record.timeout2;
  m_repeatCount = m_record.repeatCount;
  m_registerNumber = m_record.registerNumber;
  m_modemEnabled = m_record.modemEnabled;
  // Clearing first keeps a repeated load from adding the two entries twice.
  connectorGroup.clear();
  connectorGroup.add("1 - 4", 1);
  connectorGroup.add("5 - 8", 5);
  // Index 1 is the "5 - 8" entry with data 5; any other stored value, zero included, selects the
  // first entry.
  connectorGroup.select(m_record.connectorGroup == 5 ? 1 : 0);
}

void CElzabConfigDlg::AddDeviceControls(dob::plugin::ControlTable& table) {
  // Only digits can be typed here; the allowed ranges are passed later in ExchangeDevice.
  for (dob::plugin::EditBox* number : {&timeout, &registerNumber, &timeout1, &timeout2, &repeatCount})
    number->digitsOnly = true;
  table.edit(1008, "T&imeout:", timeout, dob::plugin::kIdConnectionGroup);
  table.edit(1007, "N&umer kasy:", registerNumber, dob::plugin::kIdConnectionGroup);
  // Toggling the check box at once enables or disables the modem-dependent controls through
  // OnModemClicked.
  table
      .check(1009,
             "Po\xb3\xb9"
             "czenie przez mo&dem",
             modemEnabled, dob::plugin::kIdConnectionGroup)
      .onChange = [this] { OnModemClicked(modemEnabled.checked); };
  table.edit(1010, "N&r telefonu:", phoneNumber, dob::plugin::kIdConnectionGroup);
  // Masked so the plain password is not shown as typed.
  modemPassword.masked = true;
  table.edit(1011, "&Has\xb3o:", modemPassword, dob::plugin::kIdConnectionGroup);
  table.edit(1012, "Timeout &1:", timeout1, dob::plugin::kIdConnectionGroup);
  table.edit(1013, "Timeout &2:", timeout2, dob::plugin::kIdConnectionGroup);
  table.edit(1014, "&Ilo\x9c\xe6 powt\xf3rze\xf1:", repeatCount, dob::plugin::kIdConnectionGroup);
  // The combo has no entries until LoadDevice fills it.
  table.combo(1003,
              "Numer &z\xb3\xb9"
              "cza:",
              connectorGroup, dob::plugin::kIdConnectionGroup);
}

// Nothing is exchanged in the bind pass; otherwise each numeric control is paired with its member
// and the bounds given for it, e.g. 1 to 99 for the register number.
void CElzabConfigDlg::ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) {
  if (bind) return;
  dx.number(1008, timeout, m_timeout, 0, 180);
  dx.number(1007, registerNumber, m_registerNumber, 1, 99);
  dx.check(modemEnabled, m_modemEnabled);
  dx.text(phoneNumber, m_phoneNumber);
  dx.text(modemPassword, m_password);
  dx.number(1012, timeout1, m_timeout1, 0, 180);
  dx.number(1013, timeout2, m_timeout2, 0, 180);
  dx.number(1014, repeatCount, m_repeatCount, 0, 50);
  // When values have just gone to the controls, the modem controls are brought in line with the
  // check box that was just set.
  if (!dx.fromControls()) updateModemControls();
}

// The password is cut to one byte less than the record field before scrambling, and the same count
// is passed as the storing limit.
void CElzabConfigDlg::StoreDevice() {
  m_record.timeout = m_timeout;
  m_record.registerNumber = m_registerNumber;
  m_record.modemEnabled = m_modemEnabled;
  dob::plugin::storeText(m_record.phoneNumber, m_phoneNumber, kPhoneNumberLength);
  dob::plugin::storeText(m_record.modemPassword, m_scramble(m_password.substr(0, sizeof m_record.modemPassword - 1)),
                         sizeof m_record.modemPassword - 1);
  m_record.timeout1 = m_timeout1;
  m_record.timeout2 = m_timeout2;
  m_record.repeatCount = m_repeatCount;
  // With no selection the group falls back to 1, the data of the first entry.
  m_record.connectorGroup = connectorGroup.selectedData().value_or(1);
}

void CElzabConfigDlg::OnModemClicked(bool checked) {
  // The state is written into the check box first because updateModemControls reads it from there.
  modemEnabled.checked = checked;
  updateModemControls();
}

// Only the modem settings depend on the check box; the timeout and the register number stay
// enabled.
void CElzabConfigDlg::updateModemControls() {
  const bool modem = modemEnabled.checked;
  for (dob::plugin::EditBox* edit : {&phoneNumber, &modemPassword, &timeout1, &timeout2, &repeatCount})
    edit->enabled = modem;
  connectorGroup.enabled = modem;
}

}  // namespace plugelzab
