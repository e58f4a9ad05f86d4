// The pieces the device parts of the plug-ins' configuration dialogs share, and the Novitus device part (the
// skeleton's own sample record, suconfig.h).
#pragma once

#include <string>

#include "plugins/skeleton/configdlg.h"
#include "plugins/skeleton/suconfig.h"

namespace dob::plugin {

// Shows an information box when a diagnostic switch becomes checked (caption "devbase").
void showDiagnosticSwitchNotice(const char* firstLine);
// The same box for the binary transmission dump ("Włączono binarny zapis transmisji.").
void showBinaryDumpNotice();

// The binary transmission dump's check box of a device part ("B&inarny zapis transmisji"): a dialog derives it
// beside CPluginConfigDlg, adds the box with its template's id and exchanges, loads and stores it with its other
// device values.
class BinaryDumpBox {
public:
  CheckBox binaryDump;

  // The box clicked: a notice when it becomes checked.
  void OnBinaryDumpClicked(bool checked);

protected:
  void addBinaryDump(ControlTable& table, int id);
  void exchangeBinaryDump(DataExchange& dx) { dx.check(binaryDump, m_binaryDump); }
  void loadBinaryDump(int32_t field) { m_binaryDump = field; }
  void storeBinaryDump(int32_t& field) const { field = m_binaryDump; }

private:
  int32_t m_binaryDump = 0;
};

// The serial framing combos: data bits ("7", "8"), parity ("N", "O", "E") and stop bits ("1", "2"), filled and
// selected from a record's values (the first entry for a value not offered), and read back.
void loadFramingCombos(ComboBox& dataBits, ComboBox& parity, ComboBox& stopBits, int32_t bits, char parityLetter,
                       int32_t stops);
void storeFramingCombos(const ComboBox& dataBits, const ComboBox& parity, const ComboBox& stopBits, int32_t& bits,
                        char& parityLetter, int32_t& stops);
// The three combos on the form (1002 to 1004, "&Bity danych, parzystości i stopu:").
void addFramingControls(ControlTable& table, ComboBox& dataBits, ComboBox& parity, ComboBox& stopBits);

// The speeds 1200 to 115200.
extern const std::vector<uint32_t> kSerialSpeeds;

// Novitus: speeds 1200 to 115200, multiplexers Elzab/Falwi/MPX4s, fast sales reading, binary dump.
// The binary-dump box is 1007.
class CNovitusConfigDlg : public CPluginConfigDlg, public BinaryDumpBox {
public:
  explicit CNovitusConfigDlg(plugnovitus::SUConfig& config);

  CheckBox fastSalesRead;  // 1003 "&Szybki odbiór sprzedaży"

protected:
  void ExchangeDevice(DataExchange& dx, bool bind) override;
  void StoreDevice() override;
  void LoadDevice() override;
  void AddDeviceControls(ControlTable& table) override;

private:
  plugnovitus::SUConfig& m_record;
  int32_t m_fastSalesRead = 0;
};

}  // namespace dob::plugin
