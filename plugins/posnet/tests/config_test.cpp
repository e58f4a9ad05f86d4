// The configuration record of the POSNET plug-in: its default bytes and its round trip through PROG_KOM.CFG.
#include <gtest/gtest.h>

#include <cstring>

#include "devbase/errors.h"
#include "devbase/tests/serialfixture.h"
#include "plugins/posnet/protocol.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/suconfig.h"

namespace plugposnet {
namespace {

std::string recordText(const SUConfig& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

std::string littleEndian(uint32_t value) {
  std::string bytes(4, '\0');
  for (int k = 0; k < 4; ++k) bytes[static_cast<size_t>(k)] = static_cast<char>(value >> (8 * k));
  return bytes;
}

TEST(PosnetConfig, DefaultRecordByteForByte) {
  SUConfig record;
  std::memset(&record, 0, sizeof record);
  EXPECT_EQ(setDefaultConfig(record), 0);
  const std::string expected = std::string("COM1") + std::string(248, '\0') + littleEndian(9600) + littleEndian(8) +
                               std::string("N\0\0\0", 4) + littleEndian(1) + littleEndian(0) + littleEndian(1) +
                               littleEndian(1) + littleEndian(1) + std::string("10.0.0.1") + std::string(8, '\0') +
                               littleEndian(0);
  EXPECT_EQ(recordText(record), expected);
  EXPECT_EQ(comSettings(record), "COM1,9600,8,N,1,H");
}

TEST(PosnetConfig, RoundTripThroughTheFile) {
  DataFolderScope folder;
  ClearError("");
  SUConfig saved{};
  setDefaultConfig(saved);
  std::strcpy(saved.port, "/dev/ttyUSB1");
  saved.speed = 19200;
  saved.dataBits = 7;
  saved.parity = 'E';
  saved.stopBits = 2;
  saved.muxEnabled = 1;
  saved.muxType = 4;
  saved.muxChannel = 7;
  saved.connectionType = kConnectionEthernet;
  std::strcpy(saved.ipAddress, "192.168.100.200");
  saved.transmissionLog = 1;
  ASSERT_EQ(dob::plugin::saveConfigBytes(dob::plugin::recordBytes(saved)), 0);
  EXPECT_EQ(folder.root().read("data/prog_kom.cfg").size(), 4u + 304u);

  SUConfig read{};
  EXPECT_EQ(dob::plugin::readConfigBytes(dob::plugin::recordBytes(read), false, [&read] { return setDefaultConfig(read); }),
            0);
  EXPECT_EQ(recordText(read), recordText(saved));
  EXPECT_EQ(comSettings(read), "/dev/ttyUSB1,19200,7,E,2,H");
}

}  // namespace
}  // namespace plugposnet
