// The configuration record (byte layout, defaults, PROG_KOM.CFG round trip) and the device part of the
// configuration dialog, without a display.
#include "plugins/posnetmobile/config.h"

#include <gtest/gtest.h>

#include <cstring>

#include "devbase/errors.h"
#include "devbase/tests/serialfixture.h"
#include "platform/os/prompt.h"
#include "platform/ui/dialog.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/muxtypes.h"
#include "plugins/skeleton/tests/recordbytes.h"

namespace plugposnetmobile {
namespace {

using dob::plugin::testing::littleEndian;
using dob::plugin::testing::recordText;

// The record is zeroed first, so bytes that setDefaultConfig leaves alone compare as zeros.
// Expected: "COM1" padded with zeros to 252 bytes, then five 4-byte little-endian integers 19200,
// 0, 1, 1, 0, which is 272 bytes in all.
TEST(PosnetMobileConfig, DefaultRecordByteForByte) {
  SUConfig record;
  std::memset(&record, 0, sizeof record);
  EXPECT_EQ(setDefaultConfig(record), 0);
  const std::string expected = std::string("COM1") + std::string(248, '\0') + littleEndian(19200) + littleEndian(0) +
                               littleEndian(1) + littleEndian(1) + littleEndian(0);
  EXPECT_EQ(recordText(record), expected);
}

TEST(PosnetMobileConfig, RoundTripThroughTheFile) {
  DataFolderScope folder;
  ClearError("");
  // Every field is changed away from its default, so any field that the file does not carry would
  // show as a difference after reading back.
  SUConfig saved{};
  setDefaultConfig(saved);
  std::strcpy(saved.port, "/dev/ttyUSB1");
  saved.speed = 9600;
  saved.muxEnabled = 1;
  saved.muxType = 4;
  saved.muxChannel = 7;
  saved.binaryDump = 1;
  ASSERT_EQ(dob::plugin::saveConfigBytes(dob::plugin::recordBytes(saved)), 0);
  // The file holds 4 bytes before the 272-byte record, 276 in all.
  EXPECT_EQ(folder.root().read("data/prog_kom.cfg").size(), 4u + 272u);

  SUConfig read{};
  // The lambda is passed so that readConfigBytes can fill the record with defaults.
  EXPECT_EQ(dob::plugin::readConfigBytes(dob::plugin::recordBytes(read), false, [&read] { return setDefaultConfig(read); }),
            0);
  EXPECT_EQ(recordText(read), recordText(saved));
}

class PosnetMobileDialogTest : public ::testing::Test {
protected:
  // The multiplexer memory is emptied and the port list is fixed to COM1 and COM2, so the dialog
  // does not depend on the machine or on an earlier test. TearDown undoes both.
  void SetUp() override {
    dob::plugin::muxMemory() = {};
    dob::plugin::setPortListSource([] { return std::vector<std::string>{"COM1", "COM2"}; });
    setDefaultConfig(config);
  }
  void TearDown() override {
    dob::plugin::setPortListSource({});
    dob::plugin::muxMemory() = {};
  }

  SUConfig config{};
};

// Starting from muxType 4 and channel 8, the dialog shows MPX4s with a spin limit of 8. Choosing
// the list entry 1 raises the limit to 15, so channel 16 fails OnOK on control 1005 and nothing
// reaches the record.
TEST_F(PosnetMobileDialogTest, ListsOfTheDevice) {
  config.speed = 4800;
  config.muxEnabled = 1;
  config.muxType = 4;
  config.muxChannel = 8;
  CPosnetMobileConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  std::vector<std::string> speeds;
  for (const auto& entry : dialog.speed.entries) speeds.push_back(entry.text);
  EXPECT_EQ(speeds, (std::vector<std::string>{"2400", "4800", "9600", "19200"}));
  EXPECT_EQ(dialog.speed.shownText(), "4800");
  std::vector<std::string> types;
  for (const auto& entry : dialog.muxType.entries) types.push_back(entry.text);
  EXPECT_EQ(types, (std::vector<std::string>{"Elzab 4x", "Falwi", "MPX4s"}));
  EXPECT_EQ(dialog.muxType.shownText(), "MPX4s");
  EXPECT_EQ(dialog.muxChannelSpin.upper, 8);
  EXPECT_FALSE(dialog.binaryDump.checked);

  dialog.OnMuxTypeSelected(1);
  EXPECT_EQ(dialog.muxChannelSpin.upper, 15);
  dialog.muxChannelEdit.text = "16";
  EXPECT_FALSE(dialog.OnOK());
  EXPECT_EQ(dialog.lastExchange().failedControl(), 1005);
  EXPECT_EQ(config.muxType, 4);  // nothing stored
}

// An OK with nothing changed must leave the record byte for byte as it was, including fields the
// dialog does not show.
TEST_F(PosnetMobileDialogTest, OkWithUnchangedValuesKeepsTheRecord) {
  const std::string before = recordText(config);
  CPosnetMobileConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(recordText(config), before);
}

// Switching on, off and on again shows the notice only when the box is switched on, twice in all.
// rfind(text, 0) == 0 checks that the notice starts with the expected text.
TEST_F(PosnetMobileDialogTest, TheBinaryDumpBoxShowsItsNoticeAndIsStored) {
  dob::os::PromptRecorder prompts;
  CPosnetMobileConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.OnBinaryDumpClicked(true);
  dialog.OnBinaryDumpClicked(false);
  dialog.OnBinaryDumpClicked(true);
  ASSERT_EQ(prompts.prompts().size(), 2u);
  EXPECT_EQ(prompts.prompts()[0].caption, "devbase");
  EXPECT_EQ(prompts.prompts()[0].text.rfind("W\xb3\xb9" "czono binarny zapis transmisji.\r\n", 0), 0u);
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(config.binaryDump, 1);
}

// A dialog runner is swapped in so the about box is recorded and closed with OK instead of shown.
// Clicking control 1010 switches the dump on, which shows one notice. The earlier runner is
// restored before the checks.
TEST_F(PosnetMobileDialogTest, TheFormHasTheDumpBoxAndTheAboutBox) {
  dob::os::PromptRecorder prompts;
  CPosnetMobileConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  std::vector<std::string> shown;
  const dob::ui::DialogRunner previous = dob::ui::setDialogRunner([&](dob::ui::DialogModel& box) {
    dob::ui::DialogSession session(box);
    shown.push_back(box.title() + ": " + box.controls().controls().front().caption);
    session.press(IDOK);
    return session.result();
  });
  dob::ui::DialogSession session(dialog);
  EXPECT_TRUE(session.click(1010));
  EXPECT_TRUE(session.press(dob::plugin::kIdAbout));
  dob::ui::setDialogRunner(previous);
  EXPECT_EQ(shown, std::vector<std::string>{"Program komunikacyjny: Sterownik kas Posnet"});
  EXPECT_EQ(prompts.prompts().size(), 1u);  // the dump's notice
  EXPECT_TRUE(session.press(IDOK));
  EXPECT_EQ(session.result(), IDOK);
  EXPECT_EQ(config.binaryDump, 1);
}

}  // namespace
}  // namespace plugposnetmobile
