// Defaults of the configuration records (see suconfig.h).
#include "plugins/skeleton/suconfig.h"

#include "plugins/skeleton/recordtext.h"

using dob::plugin::storeText;

namespace plugelzab {

// Sets all fifteen named fields and never touches padding0, so its two bytes keep whatever the
// caller left there. The defaults test fills the record with 0xAB first and checks this. Always
// returns 0.
int setDefaultConfig(SUConfig& c) {
  storeText(c.port, "COM1");
  c.speed = 9600;
  c.timeout = 3;
  c.muxEnabled = 0;
  c.muxType = 1;
  c.muxChannel = 1;
  c.reserved = 1;
  c.registerNumber = 1;
  storeText(c.phoneNumber, "");
  storeText(c.modemPassword, "");
  c.timeout1 = 60;
  c.timeout2 = 40;
  c.repeatCount = 4;
  c.modemEnabled = 0;
  c.connectorGroup = 1;
  return 0;
}

}  // namespace plugelzab

namespace plugposnet {

// Sets every field except padding0 and padding1. The connection starts as kConnectionRs232, so the
// ipAddress preset is only used once the dialog switches the type to kConnectionEthernet. Always
// returns 0.
int setDefaultConfig(SUConfig& c) {
  storeText(c.port, "COM1");
  c.speed = 9600;
  c.dataBits = 8;
  c.parity = 'N';
  c.stopBits = 1;
  c.muxEnabled = 0;
  c.muxType = 1;
  c.muxChannel = 1;
  c.connectionType = kConnectionRs232;
  storeText(c.ipAddress, "10.0.0.1");
  c.transmissionLog = 0;
  return 0;
}

}  // namespace plugposnet

namespace plugnovitus {

// The speed preset is 19200, not the 9600 of the other two records. Multiplexer use is off, but
// type 1 and channel 1 are stored anyway.
int setDefaultConfig(SUConfig& c) {
  storeText(c.port, "COM1");
  c.speed = 19200;
  c.muxEnabled = 0;
  c.muxType = 1;
  c.muxChannel = 1;
  c.fastSalesRead = 0;
  c.binaryDump = 0;
  return 0;
}

}  // namespace plugnovitus
