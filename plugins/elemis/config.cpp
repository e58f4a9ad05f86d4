/*
 * Fills the configuration record with its defaults; the cashier password comes from the machine's
 * registry setting when that setting holds a value.
 */
#include "plugins/elemis/config.h"

#include "platform/os/registry.h"
#include "plugins/skeleton/recordtext.h"

namespace plugelemis {

using dob::plugin::storeText;

std::string defaultCashierPassword() {
  const std::optional<std::string> configured =
      dob::os::readStringValue(HKEY_LOCAL_MACHINE, kPasswordRegistryKey, kPasswordValueName, 64);
  // A registry value longer than kPasswordLength keeps only its first three characters, so "12345"
  // gives "123". When the read yields no value, kBuiltInPassword is used.
  return configured ? configured->substr(0, kPasswordLength) : std::string(kBuiltInPassword);
}

int setDefaultConfig(SUConfig& c) {
  storeText(c.port, "COM1");
  c.speed = 9600;
  c.dataBits = 8;
  c.parity = 'N';
  c.stopBits = 1;
  c.muxEnabled = 0;
  c.muxType = 1;
  c.muxChannel = 1;
  c.systemNumber = 1;
  c.binaryDump = 0;
  storeText(c.password, defaultCashierPassword());
  c.cashierId = '1';
  storeText(c.footer, "");
  c.packagingClearing = kClearOnConflict;
  c.certification2007 = 0;
  return 0;
}

}  // namespace plugelemis
