// The device parts of the configuration dialogs of the plug-ins whose records suconfig.h defines.
#pragma once

#include <string>

#include "plugins/skeleton/configdlg.h"
#include "plugins/skeleton/suconfig.h"

namespace dob::plugin {

// Shows an information box when a diagnostic switch becomes checked (caption "devbase").
void showDiagnosticSwitchNotice(const char* firstLine);
// The same box for the binary transmission dump ("Włączono binarny zapis transmisji.").
void showBinaryDumpNotice();

// The serial framing combos: data bits ("7", "8"), parity ("N", "O", "E") and stop bits ("1", "2"), filled and
// selected from a record's values (the first entry for a value not offered), and read back.
void loadFramingCombos(ComboBox& dataBits, ComboBox& parity, ComboBox& stopBits, int32_t bits, char parityLetter,
                       int32_t stops);
void storeFramingCombos(const ComboBox& dataBits, const ComboBox& parity, const ComboBox& stopBits, int32_t& bits,
                        char& parityLetter, int32_t& stops);
// The three combos on the form (1002 to 1004, "&Bity danych, parzystości i stopu:").
void addFramingControls(ControlTable& table, ComboBox& dataBits, ComboBox& parity, ComboBox& stopBits);

// Novitus: speeds 1200 to 115200, multiplexers Elzab/Falwi/MPX4s, fast sales reading, binary dump.
class CNovitusConfigDlg : public CPluginConfigDlg {
public:
  explicit CNovitusConfigDlg(plugnovitus::SUConfig& config);

  CheckBox fastSalesRead;  // 1003 "&Szybki odbiór sprzedaży"
  CheckBox binaryDump;     // 1007 "B&inarny zapis transmisji"

  // The binary-dump box clicked: a notice when it becomes checked.
  void OnBinaryDumpClicked(bool checked);

protected:
  void ExchangeDevice(DataExchange& dx, bool bind) override;
  void StoreDevice() override;
  void LoadDevice() override;
  void AddDeviceControls(ControlTable& table) override;

private:
  plugnovitus::SUConfig& m_record;
  int32_t m_fastSalesRead = 0;
  int32_t m_binaryDump = 0;
};

// POSNET: serial framing combos, RS-232 or Ethernet, detailed transmission log.
class CPosnetConfigDlg : public CPluginConfigDlg {
public:
  explicit CPosnetConfigDlg(plugposnet::SUConfig& config);

  ComboBox dataBits;        // 1002 "7", "8"
  ComboBox parity;          // 1003 "N", "O", "E"
  ComboBox stopBits;        // 1004 "1", "2"
  ComboBox connectionType;  // 1010 "RS-232" (1), "Ethernet" (3)
  EditBox ipAddress;        // 1011
  CheckBox transmissionLog; // 1009

  void OnConnectionTypeSelected(int index);
  void OnTransmissionLogClicked(bool checked);

protected:
  void ExchangeDevice(DataExchange& dx, bool bind) override;
  void StoreDevice() override;
  void LoadDevice() override;
  void AddDeviceControls(ControlTable& table) override;

private:
  void updateConnectionControls();

  plugposnet::SUConfig& m_record;
  int32_t m_transmissionLog = 0;
  std::string m_ipAddress;
};

// Elzab: modem connection, timeouts, register number, connector group. The password scrambling belongs
// to the Elzab plug-in and is passed in.
class CElzabConfigDlg : public CPluginConfigDlg {
public:
  using PasswordCodec = std::string (*)(const std::string& text);
  CElzabConfigDlg(plugelzab::SUConfig& config, PasswordCodec scramble, PasswordCodec unscramble);

  EditBox timeout;         // 1008, 0 to 180
  EditBox registerNumber;  // 1007, 1 to 99
  CheckBox modemEnabled;   // 1009
  EditBox phoneNumber;     // 1010
  EditBox modemPassword;   // 1011 (plain)
  EditBox timeout1;        // 1012, 0 to 180
  EditBox timeout2;        // 1013, 0 to 180
  EditBox repeatCount;     // 1014, 0 to 50
  ComboBox connectorGroup; // 1003 "1 - 4" (1), "5 - 8" (5)

  void OnModemClicked(bool checked);

protected:
  void ExchangeDevice(DataExchange& dx, bool bind) override;
  void StoreDevice() override;
  void LoadDevice() override;
  void AddDeviceControls(ControlTable& table) override;

private:
  void updateModemControls();

  plugelzab::SUConfig& m_record;
  PasswordCodec m_scramble;
  PasswordCodec m_unscramble;
  int32_t m_timeout = 0;
  int32_t m_registerNumber = 1;
  int32_t m_modemEnabled = 0;
  std::string m_phoneNumber;
  std::string m_password;
  int32_t m_timeout1 = 0;
  int32_t m_timeout2 = 0;
  int32_t m_repeatCount = 0;
};

}  // namespace dob::plugin
