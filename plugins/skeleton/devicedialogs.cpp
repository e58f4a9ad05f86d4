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

// The second line shared by every diagnostic-switch notice; showDiagnosticSwitchNotice puts it
// under the caller's first line.
constexpr const char* kDiagnosticSecondLine =
    "S\xb3u\xbfy on do cel\xf3w diagnostycznych - po wykonaniu transmisji nale\xbfy go wy\xb3\xb9" "czy\xe6.";
constexpr const char* kBinaryDumpNotice = "W\xb3\xb9" "czono binarny zapis transmisji.";

}  // namespace

// The speed list a serial device's Layout offers; CNovitusConfigDlg passes it as its speeds.
const std::vector<uint32_t> kSerialSpeeds = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

void showDiagnosticSwitchNotice(const char* firstLine) {
  // The two lines are joined with CR LF; the box has only an OK button, so its answer is ignored.
  dob::os::showPrompt(std::string(firstLine) + "\r\n" + kDiagnosticSecondLine, "devbase",
                      MB_OK | MB_ICONINFORMATION);
}

void showBinaryDumpNotice() { showDiagnosticSwitchNotice(kBinaryDumpNotice); }

void BinaryDumpBox::OnBinaryDumpClicked(bool checked) {
  // The state is stored first; only checking shows the notice, and unchecking is silent.
  binaryDump.checked = checked;
  if (checked) showBinaryDumpNotice();
}

void BinaryDumpBox::addBinaryDump(ControlTable& table, int id) {
  // The change handler reads the box's state after the form has updated it; the lambda captures
  // this, so it calls back into this dialog.
  table.check(id, "B&inarny zapis transmisji", binaryDump, kIdConnectionGroup).onChange = [this] {
    OnBinaryDumpClicked(binaryDump.checked);
  };
}

// The layout gives the serial speeds, the serial multiplexer offer, the multiplexer control ids
// 1005, 1004 and 1002, "Elzab" as the first type's text, the basic channel table, the common title
// and the about box's device line; m_record is what LoadDevice and StoreDevice read and write.
CNovitusConfigDlg::CNovitusConfigDlg(plugnovitus::SUConfig& config)
    : CPluginConfigDlg(ConfigFields{config.port, &config.speed, &config.muxEnabled, &config.muxType,
                                    &config.muxChannel},
                       Layout{kSerialSpeeds, kMuxOfferSerial, 1005, 1004, 1002, "Elzab", muxChannelCountBasic, kTitle,
                              "Sterownik urz\xb9" "dze\xf1 NOVITUS"}),
      m_record(config) {}

void CNovitusConfigDlg::AddDeviceControls(ControlTable& table) {
  table.check(1003, "&Szybki odbi\xf3r sprzeda\xbfy", fastSalesRead, kIdConnectionGroup);
  addBinaryDump(table, 1007);
}

void CNovitusConfigDlg::ExchangeDevice(DataExchange& dx, bool bind) {
  // Binding has nothing to do, because AddDeviceControls already put the member controls into the
  // table; only the value exchange remains.
  if (bind) return;  // the controls are members
  dx.check(fastSalesRead, m_fastSalesRead);
  exchangeBinaryDump(dx);
}

void CNovitusConfigDlg::LoadDevice() {
  m_fastSalesRead = m_record.fastSalesRead;
  loadBinaryDump(m_record.binaryDump);
}

void CNovitusConfigDlg::StoreDevice() {
  m_record.fastSalesRead = m_fastSalesRead;
  storeBinaryDump(m_record.binaryDump);
}

}  // namespace dob::plugin

namespace dob::plugin {

namespace {


// Clears the combo first, so a refill does not keep the entries of an earlier fill.
void fillTexts(ComboBox& combo, std::initializer_list<const char*> texts) {
  combo.clear();
  for (const char* text : texts) combo.add(text);
}

}  // namespace

void loadFramingCombos(ComboBox& dataBits, ComboBox& parity, ComboBox& stopBits, int32_t bits, char parityLetter,
                       int32_t stops) {
  fillTexts(dataBits, {"7", "8"});
  // A negative result means no entry matched, and the first entry is chosen instead: bits 9 shows
  // "7", and parity 'M' below shows "N".
  if (dataBits.selectPrefix(std::to_string(bits)) < 0) dataBits.select(0);
  fillTexts(parity, {"N", "O", "E"});
  if (parity.selectPrefix(std::string(1, parityLetter)) < 0) parity.select(0);
  fillTexts(stopBits, {"1", "2"});
  if (stopBits.selectPrefix(std::to_string(stops)) < 0) stopBits.select(0);
}

void addFramingControls(ControlTable& table, ComboBox& dataBits, ComboBox& parity, ComboBox& stopBits) {
  // Only the first combo carries the label; the parity and stop combos have empty captions, so
  // formFields names them "<label> 2" and "<label> 3".
  table.combo(1002, "&Bity danych, parzysto\x9c\xe6 i stopu:", dataBits, kIdConnectionGroup);
  table.combo(1003, "", parity, kIdConnectionGroup);
  table.combo(1004, "", stopBits, kIdConnectionGroup);
}

void storeFramingCombos(const ComboBox& dataBits, const ComboBox& parity, const ComboBox& stopBits, int32_t& bits,
                        char& parityLetter, int32_t& stops) {
  // An empty shown text falls back to 8 data bits, parity N and 1 stop bit; otherwise the text is
  // parsed as a number.
  bits = std::stoi(dataBits.shownText().empty() ? "8" : dataBits.shownText());
  const std::string parityText = parity.shownText();
  parityLetter = parityText.empty() ? 'N' : parityText[0];
  stops = std::stoi(stopBits.shownText().empty() ? "1" : stopBits.shownText());
}

}  // namespace dob::plugin
