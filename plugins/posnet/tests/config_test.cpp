// The configuration record of the POSNET plug-in: its default bytes, its round trip through PROG_KOM.CFG and
// its dialog on the form.
#include <gtest/gtest.h>

#include <cstring>

#include "devbase/errors.h"
#include "devbase/tests/serialfixture.h"
#include "platform/os/prompt.h"
#include "platform/ui/dialog.h"
#include "plugins/posnet/protocol.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/posnet/configdlg.h"
#include "plugins/skeleton/suconfig.h"
#include "plugins/skeleton/tests/recordbytes.h"

namespace plugposnet {
namespace {

using dob::plugin::testing::littleEndian;
using dob::plugin::testing::recordText;

// Zeroing the record first keeps any byte setDefaultConfig leaves alone at zero, so the
// byte-for-byte comparison cannot depend on leftover memory.
TEST(PosnetConfig, DefaultRecordByteForByte) {
  SUConfig record;
  std::memset(&record, 0, sizeof record);
  EXPECT_EQ(setDefaultConfig(record), 0);
  // The port field takes 252 bytes ("COM1" and 248 zeros), each number is a 4-byte little-endian
  // value, the parity letter fills a 4-byte slot and the address takes 16 bytes; the total is 304
  // bytes.
  const std::string expected = std::string("COM1") + std::string(248, '\0') + littleEndian(9600) + littleEndian(8) +
                               std::string("N\0\0\0", 4) + littleEndian(1) + littleEndian(0) + littleEndian(1) +
                               littleEndian(1) + littleEndian(1) + std::string("10.0.0.1") + std::string(8, '\0') +
                               littleEndian(0);
  EXPECT_EQ(recordText(record), expected);
  // The library's settings string comes out of the same defaults as "port,speed,data bits,parity
  // letter,stop bits,H".
  EXPECT_EQ(comSettings(record), "COM1,9600,8,N,1,H");
}

// Every field is set away from its default, so a field lost on the way through the file would
// differ after reading.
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
  // The file holds 4 bytes ahead of the 304-byte record.
  EXPECT_EQ(folder.root().read("data/prog_kom.cfg").size(), 4u + 304u);

  SUConfig read{};
  EXPECT_EQ(dob::plugin::readConfigBytes(dob::plugin::recordBytes(read), false, [&read] { return setDefaultConfig(read); }),
            0);
  EXPECT_EQ(recordText(read), recordText(saved));
  // The read record gives the library 7 data bits, parity 'E' and 2 stop bits, as saved.
  EXPECT_EQ(comSettings(read), "/dev/ttyUSB1,19200,7,E,2,H");
}

TEST(PosnetDialog, TheFormHasTheDevicePartAndTheAboutBox) {
  // Clearing the multiplexer memory keeps a choice left by an earlier test out of this form.
  dob::plugin::muxMemory() = {};
  // The port list is fixed to COM1 and COM2, so the form does not depend on the machine's ports.
  dob::plugin::setPortListSource([] { return std::vector<std::string>{"COM1", "COM2"}; });
  dob::os::PromptRecorder prompts;
  SUConfig config{};
  setDefaultConfig(config);
  plugposnet::CPosnetConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(dialog.title(), "Konfiguracja kasy");
  std::vector<std::string> shown;
  // The about box is recorded instead of being shown, and is answered with IDOK.
  const dob::ui::DialogRunner previous = dob::ui::setDialogRunner([&](dob::ui::DialogModel& box) {
    shown.push_back(box.title() + ": " + box.controls().controls().front().caption);
    return IDOK;
  });
  dob::ui::DialogSession session(dialog);
  EXPECT_TRUE(session.choose(1002, 0));  // 7 data bits
  EXPECT_TRUE(session.choose(1003, 2));  // parity "E"
  EXPECT_TRUE(session.choose(1004, 1));  // 2 stop bits
  // While RS-232 is selected, the address field takes no typing.
  EXPECT_FALSE(session.type(1011, "192.168.1.20"));  // RS-232: no address
  EXPECT_TRUE(session.choose(1010, 1));              // Ethernet: the address, and no serial line
  EXPECT_TRUE(session.type(1011, "192.168.1.20"));
  // Once Ethernet is chosen, the serial controls refuse input.
  EXPECT_FALSE(session.choose(1002, 1));
  EXPECT_FALSE(session.click(1007));
  EXPECT_TRUE(session.click(1009));  // the detailed log: its notice
  EXPECT_TRUE(session.press(dob::plugin::kIdAbout));
  dob::ui::setDialogRunner(previous);
  EXPECT_EQ(shown, std::vector<std::string>{"Program komunikacyjny: Sterownik kas POSNET"});
  EXPECT_EQ(prompts.prompts().size(), 1u);
  EXPECT_TRUE(session.press(IDOK));
  EXPECT_EQ(session.result(), IDOK);
  // The real port list is restored so later tests see the machine's ports.
  dob::plugin::setPortListSource({});
  EXPECT_EQ(config.dataBits, 7);
  EXPECT_EQ(config.parity, 'E');
  EXPECT_EQ(config.stopBits, 2);
  EXPECT_EQ(config.connectionType, kConnectionEthernet);
  EXPECT_STREQ(config.ipAddress, "192.168.1.20");
  EXPECT_EQ(config.transmissionLog, 1);
  EXPECT_EQ(config.muxEnabled, 0);
}

}  // namespace
}  // namespace plugposnet
