// Device parts of the configuration dialogs (see devicedialogs.h).
#include "plugins/skeleton/devicedialogs.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/os/prompt.h"
#include "plugins/skeleton/muxtypes.h"
#include "plugins/skeleton/recordtext.h"

namespace dob::plugin {

namespace {

constexpr const char* kDiagnosticSecondLine =
    "S\xb3u\xbfy on do cel\xf3w diagnostycznych - po wykonaniu transmisji nale\xbfy go wy\xb3\xb9" "czy\xe6.";
constexpr const char* kBinaryDumpNotice = "W\xb3\xb9" "czono binarny zapis transmisji.";

const std::vector<uint32_t> kSerialSpeeds = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

}  // namespace

void showDiagnosticSwitchNotice(const char* firstLine) {
  dob::os::showPrompt(std::string(firstLine) + "\r\n" + kDiagnosticSecondLine, "devbase",
                      MB_OK | MB_ICONINFORMATION);
}

void showBinaryDumpNotice() { showDiagnosticSwitchNotice(kBinaryDumpNotice); }

CNovitusConfigDlg::CNovitusConfigDlg(plugnovitus::SUConfig& config)
    : CPluginConfigDlg(ConfigFields{config.port, &config.speed, &config.muxEnabled, &config.muxType,
                                    &config.muxChannel},
                       Layout{kSerialSpeeds, kMuxOfferSerial, 1005, 1004, 1002, "Elzab", muxChannelCountBasic, kTitle,
                              "Sterownik urz\xb9" "dze\xf1 NOVITUS"}),
      m_record(config) {}

void CNovitusConfigDlg::OnBinaryDumpClicked(bool checked) {
  binaryDump.checked = checked;
  if (checked) showBinaryDumpNotice();
}

void CNovitusConfigDlg::AddDeviceControls(ControlTable& table) {
  table.check(1003, "&Szybki odbi\xf3r sprzeda\xbfy", fastSalesRead, kIdConnectionGroup);
  table.check(1007, "B&inarny zapis transmisji", binaryDump, kIdConnectionGroup).onChange = [this] {
    OnBinaryDumpClicked(binaryDump.checked);
  };
}

void CNovitusConfigDlg::ExchangeDevice(DataExchange& dx, bool bind) {
  if (bind) return;  // the controls are members
  dx.check(fastSalesRead, m_fastSalesRead);
  dx.check(binaryDump, m_binaryDump);
}

void CNovitusConfigDlg::LoadDevice() {
  m_fastSalesRead = m_record.fastSalesRead;
  m_binaryDump = m_record.binaryDump;
}

void CNovitusConfigDlg::StoreDevice() {
  m_record.fastSalesRead = m_fastSalesRead;
  m_record.binaryDump = m_binaryDump;
}

}  // namespace dob::plugin

namespace dob::plugin {

namespace {

constexpr const char* kTransmissionLogNotice = "W\xb3\xb9" "czono szczeg\xf3\xb3owy zapis transmisji.";
constexpr size_t kIpAddressLength = 15;
constexpr size_t kPhoneNumberLength = 249;

void fillTexts(ComboBox& combo, std::initializer_list<const char*> texts) {
  combo.clear();
  for (const char* text : texts) combo.add(text);
}

}  // namespace

void loadFramingCombos(ComboBox& dataBits, ComboBox& parity, ComboBox& stopBits, int32_t bits, char parityLetter,
                       int32_t stops) {
  fillTexts(dataBits, {"7", "8"});
  if (dataBits.selectPrefix(std::to_string(bits)) < 0) dataBits.select(0);
  fillTexts(parity, {"N", "O", "E"});
  if (parity.selectPrefix(std::string(1, parityLetter)) < 0) parity.select(0);
  fillTexts(stopBits, {"1", "2"});
  if (stopBits.selectPrefix(std::to_string(stops)) < 0) stopBits.select(0);
}

void addFramingControls(ControlTable& table, ComboBox& dataBits, ComboBox& parity, ComboBox& stopBits) {
  table.combo(1002, "&Bity danych, parzysto\x9c\xe6 i stopu:", dataBits, kIdConnectionGroup);
  table.combo(1003, "", parity, kIdConnectionGroup);
  table.combo(1004, "", stopBits, kIdConnectionGroup);
}

void storeFramingCombos(const ComboBox& dataBits, const ComboBox& parity, const ComboBox& stopBits, int32_t& bits,
                        char& parityLetter, int32_t& stops) {
  bits = std::stoi(dataBits.shownText().empty() ? "8" : dataBits.shownText());
  const std::string parityText = parity.shownText();
  parityLetter = parityText.empty() ? 'N' : parityText[0];
  stops = std::stoi(stopBits.shownText().empty() ? "1" : stopBits.shownText());
}

// --- POSNET ---------------------------------------------------------------------------------------

CPosnetConfigDlg::CPosnetConfigDlg(plugposnet::SUConfig& config)
    : CPluginConfigDlg(ConfigFields{config.port, &config.speed, &config.muxEnabled, &config.muxType,
                                    &config.muxChannel},
                       Layout{kSerialSpeeds, kMuxOfferSerial, 1007, 1006, 1005, nullptr, nullptr, kTitle,
                              "Sterownik kas POSNET"}),
      m_record(config) {}

void CPosnetConfigDlg::LoadDevice() {
  loadFramingCombos(dataBits, parity, stopBits, m_record.dataBits, m_record.parity, m_record.stopBits);
  connectionType.clear();
  connectionType.add("RS-232", plugposnet::kConnectionRs232);
  connectionType.add("Ethernet", plugposnet::kConnectionEthernet);
  connectionType.select(m_record.connectionType == plugposnet::kConnectionEthernet ? 1 : 0);
  m_transmissionLog = m_record.transmissionLog;
  m_ipAddress = fieldText(m_record.ipAddress);
  updateConnectionControls();
}

void CPosnetConfigDlg::AddDeviceControls(ControlTable& table) {
  addFramingControls(table, dataBits, parity, stopBits);
  table.combo(1010, "&Typ:", connectionType, kIdConnectionGroup).onChange = [this] {
    OnConnectionTypeSelected(connectionType.selected);
  };
  ipAddress.maxLength = kIpAddressLength;
  table.edit(1011, "&Adres IP:", ipAddress, kIdConnectionGroup);
  table.check(1009, "S&zczeg\xf3\xb3owy zapis transmisji", transmissionLog, kIdConnectionGroup).onChange = [this] {
    OnTransmissionLogClicked(transmissionLog.checked);
  };
}

void CPosnetConfigDlg::ExchangeDevice(DataExchange& dx, bool bind) {
  if (bind) return;
  dx.check(transmissionLog, m_transmissionLog);
  dx.text(ipAddress, m_ipAddress);
}

void CPosnetConfigDlg::StoreDevice() {
  storeFramingCombos(dataBits, parity, stopBits, m_record.dataBits, m_record.parity, m_record.stopBits);
  m_record.transmissionLog = m_transmissionLog;
  m_record.connectionType = connectionType.selectedData().value_or(plugposnet::kConnectionRs232);
  storeText(m_record.ipAddress, m_ipAddress, kIpAddressLength);
}

void CPosnetConfigDlg::OnConnectionTypeSelected(int index) {
  connectionType.select(index);
  updateConnectionControls();
}

void CPosnetConfigDlg::updateConnectionControls() {
  const bool serial = connectionType.selectedData().value_or(plugposnet::kConnectionRs232) ==
                      plugposnet::kConnectionRs232;
  for (ComboBox* combo : {&port, &speed, &dataBits, &parity, &stopBits}) combo->enabled = serial;
  muxCheck.enabled = serial;
  ipAddress.enabled = !serial;
}

void CPosnetConfigDlg::OnTransmissionLogClicked(bool checked) {
  transmissionLog.checked = checked;
  if (checked) showDiagnosticSwitchNotice(kTransmissionLogNotice);
}

// --- Elzab ----------------------------------------------------------------------------------------

CElzabConfigDlg::CElzabConfigDlg(plugelzab::SUConfig& config, PasswordCodec scramble, PasswordCodec unscramble)
    : CPluginConfigDlg(ConfigFields{config.port, &config.speed, &config.muxEnabled, &config.muxType,
                                    &config.muxChannel},
                       Layout{{9600, 19200, 28800}, kMuxOfferAll, 1005, 1004, 1002, nullptr, nullptr, kTitle,
                              "Sterownik urz\xb9" "dze\xf1 Elzab"}),
      m_record(config),
      m_scramble(scramble),
      m_unscramble(unscramble) {}

void CElzabConfigDlg::LoadDevice() {
  m_timeout = m_record.timeout;
  m_phoneNumber = fieldText(m_record.phoneNumber);
  m_password = m_unscramble(storedBytes(m_record.modemPassword));
  m_timeout1 = m_record.timeout1;
  m_timeout2 = m_record.timeout2;
  m_repeatCount = m_record.repeatCount;
  m_registerNumber = m_record.registerNumber;
  m_modemEnabled = m_record.modemEnabled;
  connectorGroup.clear();
  connectorGroup.add("1 - 4", 1);
  connectorGroup.add("5 - 8", 5);
  connectorGroup.select(m_record.connectorGroup == 5 ? 1 : 0);
}

void CElzabConfigDlg::AddDeviceControls(ControlTable& table) {
  for (EditBox* number : {&timeout, &registerNumber, &timeout1, &timeout2, &repeatCount}) number->digitsOnly = true;
  table.edit(1008, "T&imeout:", timeout, kIdConnectionGroup);
  table.edit(1007, "N&umer kasy:", registerNumber, kIdConnectionGroup);
  table.check(1009, "Po\xb3\xb9" "czenie przez mo&dem", modemEnabled, kIdConnectionGroup).onChange = [this] { OnModemClicked(modemEnabled.checked); };
  table.edit(1010, "N&r telefonu:", phoneNumber, kIdConnectionGroup);
  modemPassword.masked = true;
  table.edit(1011, "&Has\xb3o:", modemPassword, kIdConnectionGroup);
  table.edit(1012, "Timeout &1:", timeout1, kIdConnectionGroup);
  table.edit(1013, "Timeout &2:", timeout2, kIdConnectionGroup);
  table.edit(1014, "&Ilo\x9c\xe6 powt\xf3rze\xf1:", repeatCount, kIdConnectionGroup);
  table.combo(1003, "Numer &z\xb3\xb9" "cza:", connectorGroup, kIdConnectionGroup);
}

void CElzabConfigDlg::ExchangeDevice(DataExchange& dx, bool bind) {
  if (bind) return;
  dx.number(1008, timeout, m_timeout, 0, 180);
  dx.number(1007, registerNumber, m_registerNumber, 1, 99);
  dx.check(modemEnabled, m_modemEnabled);
  dx.text(phoneNumber, m_phoneNumber);
  dx.text(modemPassword, m_password);
  dx.number(1012, timeout1, m_timeout1, 0, 180);
  dx.number(1013, timeout2, m_timeout2, 0, 180);
  dx.number(1014, repeatCount, m_repeatCount, 0, 50);
  if (!dx.fromControls()) updateModemControls();
}

void CElzabConfigDlg::StoreDevice() {
  m_record.timeout = m_timeout;
  m_record.registerNumber = m_registerNumber;
  m_record.modemEnabled = m_modemEnabled;
  storeText(m_record.phoneNumber, m_phoneNumber, kPhoneNumberLength);
  storeText(m_record.modemPassword, m_scramble(m_password.substr(0, sizeof m_record.modemPassword - 1)),
            sizeof m_record.modemPassword - 1);
  m_record.timeout1 = m_timeout1;
  m_record.timeout2 = m_timeout2;
  m_record.repeatCount = m_repeatCount;
  m_record.connectorGroup = connectorGroup.selectedData().value_or(1);
}

void CElzabConfigDlg::OnModemClicked(bool checked) {
  modemEnabled.checked = checked;
  updateModemControls();
}

void CElzabConfigDlg::updateModemControls() {
  const bool modem = modemEnabled.checked;
  for (EditBox* edit : {&phoneNumber, &modemPassword, &timeout1, &timeout2, &repeatCount}) edit->enabled = modem;
  connectorGroup.enabled = modem;
}

}  // namespace dob::plugin
