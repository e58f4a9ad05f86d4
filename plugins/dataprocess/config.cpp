// The configuration records' defaults, the port opening and the device parts of the dialogs (see config.h).
#include "plugins/dataprocess/config.h"

#include <cstring>
#include <vector>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "platform/os/prompt.h"
#include "plugins/skeleton/devicedialogs.h"
#include "plugins/skeleton/muxtypes.h"
#include "plugins/skeleton/serialplugin.h"
#include "plugins/skeleton/skeleton.h"

namespace plugdataprocess {

namespace {

// The scale port uses 8000 ms for both read and write; the register port reads with 5000 ms and
// writes with 2000 ms.
constexpr uint32_t kScaleTimeoutMs = 8000;
constexpr uint32_t kRegisterReadTimeoutMs = 5000;
constexpr uint32_t kRegisterWriteTimeoutMs = 2000;

// The speeds each dialog offers; the dsp585 dialog chooses between the first two lists by its
// `alexia` flag.
const std::vector<uint32_t> kDspSpeeds = {1200, 2400, 4800, 9600};
const std::vector<uint32_t> kAlexiaSpeeds = {2400, 4800, 9600, 19200, 38400};
const std::vector<uint32_t> kDsaSpeeds = {1200, 2400, 4800, 9600, 19200};

void setLineDefaults(LineRecord& line, int32_t dataBits, char parity) {
  // Zero-fills the whole buffer before the name is copied, so every byte after the name is zero.
  std::memset(line.port, 0, sizeof line.port);
  copyBounded(line.port, sizeof line.port, "COM1");
  line.speed = 9600;
  line.dataBits = dataBits;
  line.parity = parity;
  line.stopBits = 1;
  // The multiplexer starts switched off, but with type and channel 1 ready for when it is switched
  // on. Data bits and parity come from the caller: 8 and 'N' for dsp585, 8 and 'O' for dsa100.
  line.muxEnabled = 0;
  line.muxType = 1;
  line.muxChannel = 1;
}

dob::plugin::ConfigFields fieldsOf(LineRecord& line) {
  // The base dialog gets pointers into the record, so it edits the record's fields directly and
  // the record must outlive the dialog.
  return {line.port, &line.speed, &line.muxEnabled, &line.muxType, &line.muxChannel};
}

// The multiplexer section of both dialogs: check box 1008, type 1007, channel 1005; Elzab 4x, Falwi, MPX4s.
dob::plugin::CPluginConfigDlg::Layout layoutWith(std::vector<uint32_t> speeds, const char* title) {
  return {std::move(speeds), dob::plugin::kMuxOfferSerial, 1008, 1007, 1005, nullptr, nullptr, title,
          "Sterownik urz\xb9" "dze\xf1 DATAPROCESS"};
}

}  // namespace

int openLinePort(CRS232& port, const LineRecord& line, bool binaryDump, uint32_t readTimeoutMs,
                 uint32_t writeTimeoutMs) {
  // The framing and timeouts are applied before the port is opened.
  dob::plugin::applyFraming(port, dob::plugin::recordFraming(line.dataBits, line.parity, line.stopBits,
                                                             readTimeoutMs, writeTimeoutMs));
  // Returns the result of the open; zero means success, as `openRegisterPort` relies on.
  return dob::plugin::openConfiguredPort(
      port, dob::plugin::serialPortConfig(line.port, line.speed, line.muxEnabled, line.muxType, line.muxChannel,
                                          binaryDump));
}

int openScalePort(CRS232& port, const dsp585::SUConfig& config) {
  return openLinePort(port, config.line, config.binaryDump != 0, kScaleTimeoutMs, kScaleTimeoutMs);
}

int openRegisterPort(CRS232& port, const dsa100::SUConfig& config) {
  if (const int error = openLinePort(port, config.line, config.binaryDump != 0, kRegisterReadTimeoutMs,
                                     kRegisterWriteTimeoutMs)) {
    return error;
  }
  // DTR and RTS are raised only after a successful open.
  port.SetDTR();
  port.SetRTS();
  return 0;
}

// When `sterUni` is null this is false, so the dsp585 defaults take the non-alexia branch.
bool isAlexia() { return sterUni != nullptr && sterUni->GetIdModelu() == kModelAlexia; }

CLineConfigDlg::CLineConfigDlg(LineRecord& line, int32_t& binaryDump, std::vector<uint32_t> speeds, const char* title)
    : CPluginConfigDlg(fieldsOf(line), layoutWith(std::move(speeds), title)), m_line(line), m_recordDump(binaryDump) {}

void CLineConfigDlg::addLineControls(dob::plugin::ControlTable& table) {
  dob::plugin::addFramingControls(table, dataBits, parity, stopBits);
  table.check(1010, "B&inarny zapis transmisji", binaryDump, dob::plugin::kIdConnectionGroup);
}

// Copies from the record into the controls and members. `storeLine` does the reverse, so a dialog
// runs load, then exchange, then store.
void CLineConfigDlg::loadLine() {
  dob::plugin::loadFramingCombos(dataBits, parity, stopBits, m_line.dataBits, m_line.parity, m_line.stopBits);
  // The dump flag is kept in the record as an int32 and in the dialog as a separate member.
  m_binaryDump = m_recordDump;
}

void CLineConfigDlg::exchangeLine(dob::plugin::DataExchange& dx) { dx.check(binaryDump, m_binaryDump); }

void CLineConfigDlg::storeLine() {
  dob::plugin::storeFramingCombos(dataBits, parity, stopBits, m_line.dataBits, m_line.parity, m_line.stopBits);
  m_recordDump = m_binaryDump;
}

// --- DSP-585 and Alexia ------------------------------------------------------------------------------

namespace dsp585 {

int setDefaultConfig(SUConfig& config) { return setDefaultConfig(config, isAlexia()); }

int setDefaultConfig(SUConfig& config, bool alexia) {
  setLineDefaults(config.line, 8, 'N');
  config.scaleNumber = 1;
  // Keeping PLU 1 and 2 is on by default except for alexia.
  config.keepPlu1And2 = alexia ? 0 : 1;
  config.binaryDump = 0;
  return 0;
}

CDspConfigDlg::CDspConfigDlg(SUConfig& config, bool alexia)
    : CLineConfigDlg(config.line, config.binaryDump, alexia ? kAlexiaSpeeds : kDspSpeeds, kTitle),
      m_record(config),
      m_alexia(alexia) {}

void CDspConfigDlg::AddDeviceControls(dob::plugin::ControlTable& table) {
  scaleNumber.digitsOnly = true;
  table.edit(1011, "&Numer wagi:", scaleNumber, dob::plugin::kIdConnectionGroup);
  table.check(1006, "Nie &zmieniaj towar\xf3w o PLU 1 i 2", keepPlu1And2, dob::plugin::kIdConnectionGroup);
  addLineControls(table);
}

void CDspConfigDlg::LoadDevice() {
  loadLine();
  m_scaleNumber = m_record.scaleNumber;
  m_keepPlu1And2 = m_record.keepPlu1And2;
  // For alexia the check box is disabled but still shows the stored value.
  keepPlu1And2.enabled = !m_alexia;
  keepPlu1And2.checked = m_keepPlu1And2 != 0;
}

void CDspConfigDlg::ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) {
  // With `bind` set nothing is exchanged.
  if (bind) return;  // the controls are members
  // The scale number is limited to the range 1 to 99.
  dx.number(1011, scaleNumber, m_scaleNumber, 1, 99);
  // Alexia skips the check box, so `m_keepPlu1And2` keeps the loaded value and `StoreDevice`
  // writes it back unchanged.
  if (!m_alexia) dx.check(keepPlu1And2, m_keepPlu1And2);
  exchangeLine(dx);
}

void CDspConfigDlg::StoreDevice() {
  storeLine();
  m_record.scaleNumber = m_scaleNumber;
  m_record.keepPlu1And2 = m_keepPlu1And2;
}

}  // namespace dsp585

// --- DSA 100S ------------------------------------------------------------------------------------------

namespace dsa100 {

// Shown when the returnable-packages check box is turned on.
const char* const kReturnablePackagesNotice =
    "Producent kasy fiskalnej nie przewidzia\xb3 mo\xbfliwo\x9c" "ci obs\xb3ugi opakowa\xf1 zwrotnych z komputera. "
    "Dla kasy przed fiskalizacj\xb9 mo\xbfliwe jest jedynie zaprogramowanie opakowania, natomiast na kasie "
    "zafiskalizowanej niemo\xbfliwe jest wykonanie \xbf" "adnej operacji.\r\n\r\n"
    "Zaleca si\xea wy\xb3\xb9" "czy\xe6 t\xea opcj\xea i nie u\xbfywa\xe6 opakowa\xf1 zwrotnych na kasie.";

int setDefaultConfig(SUConfig& config) {
  // Odd parity and a PLU limit of 9999 by default, with returnable packages off.
  setLineDefaults(config.line, 8, 'O');
  config.maxPlu = 9999;
  config.returnablePackages = 0;
  config.binaryDump = 0;
  return 0;
}

CDsaConfigDlg::CDsaConfigDlg(SUConfig& config)
    : CLineConfigDlg(config.line, config.binaryDump, kDsaSpeeds, kTitle), m_record(config) {}

void CDsaConfigDlg::AddDeviceControls(dob::plugin::ControlTable& table) {
  maxPlu.digitsOnly = true;
  table.edit(1011, "&Maksymalny kod PLU:", maxPlu, dob::plugin::kIdConnectionGroup);
  // The handler captures `this`, so the dialog must outlive any use of the table's controls.
  table.check(1006, "Obs\xb3uga opakowa\xf1 &zwrotnych", returnablePackages, dob::plugin::kIdConnectionGroup).onChange =
      [this] { OnReturnablePackagesClicked(returnablePackages.checked); };
  addLineControls(table);
}

void CDsaConfigDlg::OnReturnablePackagesClicked(bool checked) {
  returnablePackages.checked = checked;
  // Only switching the option on shows the notice; switching it off is silent.
  if (checked) dob::os::showPrompt(kReturnablePackagesNotice, "devbase", MB_OK | MB_ICONINFORMATION);
}

void CDsaConfigDlg::LoadDevice() {
  loadLine();
  m_maxPlu = m_record.maxPlu;
  m_returnablePackages = m_record.returnablePackages;
}

void CDsaConfigDlg::ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) {
  if (bind) return;  // the controls are members
  // The maximum PLU code is limited to the range 1 to 9999.
  dx.number(1011, maxPlu, m_maxPlu, 1, 9999);
  dx.check(returnablePackages, m_returnablePackages);
  exchangeLine(dx);
}

void CDsaConfigDlg::StoreDevice() {
  storeLine();
  m_record.maxPlu = m_maxPlu;
  m_record.returnablePackages = m_returnablePackages;
}

}  // namespace dsa100

}  // namespace plugdataprocess
