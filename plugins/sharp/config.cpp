// The configuration record's defaults and the device part of the dialog (see config.h).
#include "plugins/sharp/config.h"

#include <cstring>

#include "devbase/errors.h"
#include "plugins/skeleton/devicedialogs.h"
#include "plugins/skeleton/muxtypes.h"

namespace plugsharp {

namespace {

// The speeds offered by the dialog's speed list; the default 19200 is among them.
const std::vector<uint32_t> kSpeeds = {2400, 4800, 9600, 19200};

}  // namespace

// The port is zeroed before "COM1" is copied, so every byte after the name is 0 and the stored
// record does not depend on earlier contents. The defaults frame the line as 19200, 8 data bits,
// odd parity, 1 stop bit.
int setDefaultConfig(SUConfig& c) {
  std::memset(c.port, 0, sizeof c.port);
  copyBounded(c.port, sizeof c.port, "COM1");
  c.speed = 19200;
  c.dataBits = 8;
  c.parity = 'O';
  c.stopBits = 1;
  c.muxEnabled = 0;
  c.muxType = 1;
  c.muxChannel = 1;
  c.packaging = 1;
  c.binaryDump = 0;
  return 0;
}

// The port, speed and multiplexer fields go to the shared dialog through pointers into the record;
// the record is also kept by reference, so it must outlive the dialog.
CSharpConfigDlg::CSharpConfigDlg(SUConfig& config)
    : CPluginConfigDlg(dob::plugin::ConfigFields{config.port, &config.speed, &config.muxEnabled, &config.muxType,
                                                 &config.muxChannel},
                       Layout{kSpeeds, dob::plugin::kMuxOfferSerial, 1005, 1006, 1007, "Elzab",
                              dob::plugin::muxChannelCountBasic, kTitle, "Sterownik urz\xb9" "dze\xf1 Sharp", 1000,
                              1001, "&Cancel"}),
      m_record(config) {}

// The packaging box joins the connection group; the binary-dump box is added last.
void CSharpConfigDlg::AddDeviceControls(dob::plugin::ControlTable& table) {
  dob::plugin::addFramingControls(table, dataBits, parity, stopBits);
  table.check(1009, "Obs\xb3uga opakowa\xf1 &zwrotnych", packaging, dob::plugin::kIdConnectionGroup);
  addBinaryDump(table, 1010);
}

void CSharpConfigDlg::LoadDevice() {
  dob::plugin::loadFramingCombos(dataBits, parity, stopBits, m_record.dataBits, m_record.parity, m_record.stopBits);
  m_packaging = m_record.packaging;
  loadBinaryDump(m_record.binaryDump);
}

// With bind the controls need no binding because they are members; otherwise only the packaging
// box is exchanged with m_packaging.
void CSharpConfigDlg::ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) {
  if (bind) return;  // the controls are members
  dx.check(packaging, m_packaging);
  exchangeBinaryDump(dx);
}

// Mirrors LoadDevice: the combos and m_packaging go back into the record, which LoadDevice filled
// them from.
void CSharpConfigDlg::StoreDevice() {
  dob::plugin::storeFramingCombos(dataBits, parity, stopBits, m_record.dataBits, m_record.parity, m_record.stopBits);
  m_record.packaging = m_packaging;
  storeBinaryDump(m_record.binaryDump);
}

}  // namespace plugsharp
