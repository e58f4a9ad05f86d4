// The configuration dialog's data: lists, the multiplexer section and the exchange with the record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devbase/tests/testfolder.h"
#include "platform/os/prompt.h"
#include "platform/os/registry.h"
#include "plugins/elzab/configdlg.h"
#include "plugins/posnet/configdlg.h"
#include "plugins/skeleton/devicedialogs.h"
#include "plugins/skeleton/muxtypes.h"
#include "platform/ui/dialog.h"

namespace {

using dob::plugin::CNovitusConfigDlg;

// Each test starts from the default record, a three-name port list and an empty muxMemory.
// muxMemory and the port list source are shared state, so TearDown resets both and no test leaks
// its choices into the next.
class NovitusDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    dob::plugin::muxMemory() = {};
    dob::plugin::setPortListSource([] { return std::vector<std::string>{"COM1:", "COM2", "/dev/ttyUSB0"}; });
    plugnovitus::setDefaultConfig(config);
  }
  void TearDown() override {
    dob::plugin::setPortListSource({});
    dob::plugin::muxMemory() = {};
  }
  // Holds the record's raw bytes, padding included, so a comparison catches any byte the dialog
  // writes.
  std::string recordText() const { return std::string(reinterpret_cast<const char*>(&config), sizeof config); }

  // Value-initialized so the padding is zero before setDefaultConfig runs, which keeps recordText
  // comparisons repeatable.
  plugnovitus::SUConfig config{};
};

// "com2" selects the entry "COM2" because matching ignores case. muxType 2 has 15 channels
// (muxChannelCount(2) == 15), which sets the spin's upper limit.
TEST_F(NovitusDialogTest, OpeningFillsTheListsFromTheRecord) {
  std::strcpy(config.port, "com2");
  config.speed = 57600;
  config.muxEnabled = 1;
  config.muxType = 2;
  config.muxChannel = 12;
  config.fastSalesRead = 1;
  CNovitusConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  ASSERT_EQ(dialog.port.entries.size(), 3u);
  EXPECT_EQ(dialog.port.entries[0].text, "COM1");  // trailing ':' removed
  EXPECT_EQ(dialog.port.shownText(), "COM2");       // the entry that begins with it, case-insensitive
  EXPECT_EQ(dialog.speed.entries.size(), 8u);
  EXPECT_EQ(dialog.speed.shownText(), "57600");
  ASSERT_EQ(dialog.muxType.entries.size(), 3u);
  EXPECT_EQ(dialog.muxType.entries[0].text, "Elzab");
  EXPECT_EQ(dialog.muxType.shownText(), "Falwi");
  EXPECT_EQ(dialog.muxChannelSpin.upper, 15);
  EXPECT_EQ(dialog.muxChannelEdit.text, "12");
  EXPECT_TRUE(dialog.muxCheck.checked);
  EXPECT_TRUE(dialog.muxType.enabled);
  EXPECT_TRUE(dialog.fastSalesRead.checked);
  EXPECT_FALSE(dialog.binaryDump.checked);
}

// OnInitDialog followed by OnOK with no edits must write back identical bytes, so every control's
// round trip through text keeps the stored value.
TEST_F(NovitusDialogTest, OkWithUnchangedValuesKeepsTheRecord) {
  const std::string before = recordText();
  CNovitusConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(recordText(), before);
}

// A port that is not in the list leaves no selection (-1), but its text is shown and kept. A speed
// that matches no entry falls back to the first entry, 1200, and OK then stores 1200.
TEST_F(NovitusDialogTest, UnknownStoredPortIsShownAndKept) {
  std::strcpy(config.port, "/dev/serial/by-id/usb-x");
  config.speed = 12345;  // no entry begins with it: the first speed
  CNovitusConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(dialog.port.selected, -1);
  EXPECT_EQ(dialog.port.shownText(), "/dev/serial/by-id/usb-x");
  EXPECT_EQ(dialog.speed.shownText(), "1200");
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_STREQ(config.port, "/dev/serial/by-id/usb-x");
  EXPECT_EQ(config.speed, 1200u);
}

// The port field is 250 bytes, so at most 249 characters fit before the terminator.
TEST_F(NovitusDialogTest, TypedPortIsStoredAsTypedAndCutTo249) {
  CNovitusConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.port.selected = -1;
  dialog.port.text = std::string(300, 'p');
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(std::string(config.port), std::string(249, 'p'));
}

TEST_F(NovitusDialogTest, ChannelOutOfRangeKeepsTheDialogOpenAndTheRecordUnchanged) {
  config.muxEnabled = 1;
  const std::string before = recordText();
  // List index 2 stores type 4, which has 8 channels, so "0" and "9" are out of the range 1..8 and
  // "x" and "" are not numbers. Each failure names control 1002, and the record keeps every byte,
  // even the changed fastSalesRead box, because nothing is written unless the whole exchange
  // passes.
  for (const char* text : {"0", "9", "x", ""}) {
    CNovitusConfigDlg dialog(config);
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.OnMuxTypeSelected(2);  // MPX4s: 8 channels
    dialog.muxChannelEdit.text = text;
    dialog.fastSalesRead.checked = true;
    EXPECT_FALSE(dialog.OnOK()) << text;
    EXPECT_EQ(dialog.lastExchange().failedControl(), 1002);
    EXPECT_EQ(recordText(), before);
  }
  CNovitusConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.OnMuxTypeSelected(2);
  dialog.muxChannelEdit.text = "8";
  ASSERT_TRUE(dialog.OnOK());
  // The list index is not the type number: entry 2 is stored as type 4.
  EXPECT_EQ(config.muxType, 4);
  EXPECT_EQ(config.muxChannel, 8u);
}

// Unchecking clears the type selection and the channel text but remembers them, and checking again
// restores them. OK with the box unchecked stores muxEnabled 0 and leaves type and channel as they
// were read.
TEST_F(NovitusDialogTest, UncheckingTheMultiplexerRemembersAndRestores) {
  config.muxEnabled = 1;
  config.muxType = 4;
  config.muxChannel = 6;
  CNovitusConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.OnMuxCheckClicked(false);
  EXPECT_FALSE(dialog.muxType.enabled);
  EXPECT_EQ(dialog.muxType.selected, -1);
  EXPECT_EQ(dialog.muxChannelEdit.text, "");
  dialog.OnMuxCheckClicked(true);
  EXPECT_EQ(dialog.muxType.shownText(), "MPX4s");
  EXPECT_EQ(dialog.muxChannelEdit.text, "6");
  dialog.OnMuxCheckClicked(false);
  ASSERT_TRUE(dialog.OnOK());  // unchecked: enabled 0, type and channel kept
  EXPECT_EQ(config.muxEnabled, 0);
  EXPECT_EQ(config.muxType, 4);
  EXPECT_EQ(config.muxChannel, 6u);
}

// PromptRecorder captures prompts instead of showing them. Checking the box produces the notice
// but unchecking does not, so two clicks give one prompt.
TEST_F(NovitusDialogTest, BinaryDumpBoxShowsTheNoticeWhenChecked) {
  dob::os::PromptRecorder prompts;
  CNovitusConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.OnBinaryDumpClicked(true);
  dialog.OnBinaryDumpClicked(false);
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].caption, "devbase");
  EXPECT_EQ(prompts.prompts()[0].text.rfind("W\xb3\xb9" "czono binarny zapis transmisji.\r\nS\xb3u\xbfy on", 0), 0u);
  dialog.OnBinaryDumpClicked(true);
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(config.binaryDump, 1);
}

// setDialogRunner replaces how nested boxes are shown: this runner records each title and answers
// IDOK, and the previous runner is put back afterwards. The session drives controls by id. choose
// on 1004 fails while box 1005 is unchecked, and "99" typed into 1002 is accepted by the edit but
// refused by OK.
TEST_F(NovitusDialogTest, TheFormsControlsRunTheHandlersAndOkShowsWhatIsWrong) {
  dob::os::PromptRecorder prompts;
  CNovitusConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  std::vector<std::string> shown;
  const dob::ui::DialogRunner previous = dob::ui::setDialogRunner([&](dob::ui::DialogModel& box) {
    shown.push_back(box.title());
    return IDOK;
  });
  dob::ui::DialogSession session(dialog);
  EXPECT_EQ(dialog.title(), "Konfiguracja kasy");
  EXPECT_FALSE(session.choose(1004, 1));  // the type follows the multiplexer box
  EXPECT_TRUE(session.click(1005));
  EXPECT_TRUE(session.choose(1004, 1));
  EXPECT_EQ(dialog.muxChannelSpin.upper, 15);
  EXPECT_TRUE(session.type(1002, "99"));
  EXPECT_TRUE(session.click(1007));  // the binary dump: its notice
  EXPECT_TRUE(session.press(dob::plugin::kIdAbout));
  EXPECT_EQ(shown, std::vector<std::string>{"Program komunikacyjny"});
  dob::ui::setDialogRunner(previous);

  // The first OK fails on the "99" typed earlier: a range prompt appears, focus is requested on
  // 1002, the session stays open and the record is untouched. After "12" is typed, OK ends the
  // session with IDOK and stores every value.
  EXPECT_TRUE(session.press(IDOK));
  EXPECT_FALSE(session.ended());
  ASSERT_EQ(prompts.prompts().size(), 2u);
  EXPECT_EQ(prompts.prompts()[1].text, "Wprowad\x9f liczb\xea ca\xb3kowit\xb9 z zakresu od 1 do 15.");
  EXPECT_EQ(prompts.prompts()[1].caption, "devbase");
  EXPECT_EQ(session.takeFocusRequest(), 1002);
  EXPECT_EQ(config.muxEnabled, 0);  // nothing stored yet
  EXPECT_TRUE(session.type(1002, "12"));
  EXPECT_TRUE(session.press(IDOK));
  EXPECT_EQ(session.result(), IDOK);
  EXPECT_EQ(config.muxEnabled, 1);
  EXPECT_EQ(config.muxType, 2);
  EXPECT_EQ(config.muxChannel, 12u);
  EXPECT_EQ(config.binaryDump, 1);
}

// With no port source and the registry pointed at an empty store in a fresh folder, portList falls
// back to COM1..COM4. The store is reset before and after the check so this path does not carry
// over.
TEST(PortList, DefaultIsTheFirstFourComNames) {
  dob::plugin::setPortListSource({});
  TestFolder folder;
  ::setenv("DOBMAR_REGISTRY", (folder / "registry.db").c_str(), 1);
  dob::os::resetRegistryStore();
  EXPECT_EQ(dob::plugin::portList(), (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4"}));
  dob::os::resetRegistryStore();
}

// Channel counts by type: 1 gives 4, 2 gives 15, 4, 8 and 16 give 8, and an unlisted 3 gives 1.
// muxChannelCountBasic differs for type 8, which gives 1 there, while type 2 still gives 15.
TEST(MuxTypes, ChannelCounts) {
  EXPECT_EQ(dob::plugin::muxChannelCount(1), 4u);
  EXPECT_EQ(dob::plugin::muxChannelCount(2), 15u);
  EXPECT_EQ(dob::plugin::muxChannelCount(4), 8u);
  EXPECT_EQ(dob::plugin::muxChannelCount(8), 8u);
  EXPECT_EQ(dob::plugin::muxChannelCount(16), 8u);
  EXPECT_EQ(dob::plugin::muxChannelCount(3), 1u);
  EXPECT_EQ(dob::plugin::muxChannelCountBasic(8), 1u);
  EXPECT_EQ(dob::plugin::muxChannelCountBasic(2), 15u);
}

}  // namespace

namespace {

using plugelzab::CElzabConfigDlg;
using dob::plugin::EditBox;
using plugposnet::CPosnetConfigDlg;

// Used for the other two dialogs: a two-port list and cleared muxMemory. TearDown resets only the
// port source.
class DeviceDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    dob::plugin::muxMemory() = {};
    dob::plugin::setPortListSource([] { return std::vector<std::string>{"COM1", "COM2"}; });
  }
  void TearDown() override { dob::plugin::setPortListSource({}); }
};

// Connection index 1 disables the port, framing and multiplexer controls and enables the IP edit.
// OK stores the IP cut to 15 characters (16 bytes with the terminator), stop bits index 1 as 2,
// parity index 1 as 'O', and leaves data bits at 7.
TEST_F(DeviceDialogTest, PosnetFramingConnectionAndLog) {
  plugposnet::SUConfig config{};
  plugposnet::setDefaultConfig(config);
  config.parity = 'E';
  config.dataBits = 7;
  CPosnetConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(dialog.parity.shownText(), "E");
  EXPECT_EQ(dialog.dataBits.shownText(), "7");
  EXPECT_EQ(dialog.stopBits.shownText(), "1");
  EXPECT_EQ(dialog.connectionType.shownText(), "RS-232");
  EXPECT_EQ(dialog.muxType.entries[0].text, "Elzab 4x");
  EXPECT_TRUE(dialog.port.enabled);
  EXPECT_FALSE(dialog.ipAddress.enabled);
  EXPECT_EQ(dialog.ipAddress.text, "10.0.0.1");

  dialog.OnConnectionTypeSelected(1);  // Ethernet
  EXPECT_FALSE(dialog.port.enabled);
  EXPECT_FALSE(dialog.parity.enabled);
  EXPECT_FALSE(dialog.muxCheck.enabled);
  EXPECT_TRUE(dialog.ipAddress.enabled);

  dob::os::PromptRecorder prompts;
  dialog.OnTransmissionLogClicked(true);
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].text.rfind("W\xb3\xb9" "czono szczeg\xf3\xb3owy zapis transmisji.\r\n", 0), 0u);

  dialog.ipAddress.text = "192.168.100.200-and-more";
  dialog.stopBits.select(1);
  dialog.parity.select(1);
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(config.connectionType, plugposnet::kConnectionEthernet);
  EXPECT_STREQ(config.ipAddress, "192.168.100.200");  // 15 characters
  EXPECT_EQ(config.transmissionLog, 1);
  EXPECT_EQ(config.stopBits, 2);
  EXPECT_EQ(config.parity, 'O');
  EXPECT_EQ(config.dataBits, 7);
}

// Flips bit 0x20 of every byte, which swaps the case of ASCII letters. Passed as both password
// transforms, it makes the stored password show in lower case and the edited text store in upper
// case.
std::string flipCase(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(c ^ 0x20);
  return out;
}

// connectorGroup 5 shows as "5 - 8". With the modem off the phone number edit is disabled;
// OnModemClicked enables it and the connector group. Each bad case makes OK fail on its own
// control id, and afterwards connector index 0 stores group 1.
TEST_F(DeviceDialogTest, ElzabRangesModemAndConnector) {
  plugelzab::SUConfig config{};
  plugelzab::setDefaultConfig(config);
  std::strcpy(config.modemPassword, "SECRET");  // stored scrambled ("secret" shown)
  config.connectorGroup = 5;
  CElzabConfigDlg dialog(config, flipCase, flipCase);
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(dialog.muxType.entries.size(), 5u);
  EXPECT_EQ(dialog.modemPassword.text, "secret");
  EXPECT_EQ(dialog.connectorGroup.shownText(), "5 - 8");
  EXPECT_EQ(dialog.timeout.text, "3");
  EXPECT_FALSE(dialog.phoneNumber.enabled);  // modem off
  EXPECT_TRUE(dialog.timeout.enabled);
  dialog.OnModemClicked(true);
  EXPECT_TRUE(dialog.phoneNumber.enabled);
  EXPECT_TRUE(dialog.connectorGroup.enabled);

  struct Case {
    // A pointer to member, so one loop can put bad text into a different edit box for each case.
    EditBox CElzabConfigDlg::*field;
    const char* text;
    int control;
  };
  for (const Case& c : {Case{&CElzabConfigDlg::timeout, "181", 1008}, Case{&CElzabConfigDlg::registerNumber, "0", 1007},
                        Case{&CElzabConfigDlg::repeatCount, "51", 1014}, Case{&CElzabConfigDlg::timeout2, "-1", 1013}}) {
    // A fresh dialog for each case, so each bad field is tested alone against the unchanged
    // record.
    CElzabConfigDlg bad(config, flipCase, flipCase);
    ASSERT_TRUE(bad.OnInitDialog());
    (bad.*c.field).text = c.text;
    EXPECT_FALSE(bad.OnOK()) << c.text;
    EXPECT_EQ(bad.lastExchange().failedControl(), c.control);
  }

  dialog.phoneNumber.text = "0221234567";
  dialog.modemPassword.text = "newpass";
  dialog.connectorGroup.select(0);
  dialog.registerNumber.text = "99";
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(config.modemEnabled, 1);
  EXPECT_STREQ(config.phoneNumber, "0221234567");
  EXPECT_STREQ(config.modemPassword, "NEWPASS");
  EXPECT_EQ(config.connectorGroup, 1);
  EXPECT_EQ(config.registerNumber, 99);
}

}  // namespace
