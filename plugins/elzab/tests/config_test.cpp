// The configuration record (defaults byte for byte, the round trip through PROG_KOM.CFG), the password
// scrambling and the device part of the "Konfiguracja" dialog with the plug-in's own password codec.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devbase/errors.h"
#include "devbase/tests/serialfixture.h"
#include "platform/os/prompt.h"
#include "platform/ui/dialog.h"
#include "plugins/elzab/files.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/elzab/configdlg.h"
#include "plugins/skeleton/recordtext.h"

namespace plugelzab {
namespace {

// Copies the record's raw bytes, padding included, so comparing two records compares every byte
// and padding must be zero on both sides.
std::string recordText(const SUConfig& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// Pushes the lowest byte first: for example, 9600 = 0x2580 becomes 0x80, 0x25, 0x00, 0x00.
void appendLittleEndian(std::string& bytes, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(value >> (8 * k)));
}

TEST(ElzabRecord, DefaultsByteForByte) {
  SUConfig record;
  // The record is zeroed before the defaults are set, so any bytes setDefaultConfig leaves
  // untouched are known to be zero in the byte comparison.
  std::memset(&record, 0, sizeof record);
  setDefaultConfig(record);
  // "COM1" plus 246 zeros fills 250 bytes, and two more zero bytes bring the offset to 252, a
  // multiple of four, before the first 32-bit value.
  std::string expected = "COM1" + std::string(246, '\0') + std::string(2, '\0');
  // speed, timeout, multiplexer on, type, channel, reserved, register number
  for (uint32_t value : {9600u, 3u, 0u, 1u, 1u, 1u, 1u}) appendLittleEndian(expected, value);
  // The seven values end at offset 280, and the 300 bytes of text that follow end at 580, again a
  // multiple of four.
  expected += std::string(250, '\0') + std::string(50, '\0');  // phone number, password
  for (uint32_t value : {60u, 40u, 4u, 0u, 1u}) appendLittleEndian(expected, value);  // to the connector group
  EXPECT_EQ(recordText(record), expected);
}

TEST(ElzabRecord, RoundTripThroughTheConfigurationFile) {
  DataFolderScope folder;
  ClearError("");
  // Value-initialisation with {} zeroes every byte, padding included, which the whole-record
  // comparison at the end relies on.
  SUConfig saved{};
  setDefaultConfig(saved);
  std::strcpy(saved.port, "COM3");
  saved.modemEnabled = 1;
  std::strcpy(saved.phoneNumber, "0221234567");
  // 49 matches the length scramblePassword cuts its output to, as the 60-character case below
  // shows.
  dob::plugin::storeText(saved.modemPassword, scramblePassword("Tajne"), 49);
  ASSERT_EQ(dob::plugin::saveConfigBytes(dob::plugin::recordBytes(saved)), 0);
  SUConfig read{};
  ASSERT_EQ(dob::plugin::readConfigBytes(dob::plugin::recordBytes(read), false, [&read] { return setDefaultConfig(read); }),
            0);
  EXPECT_EQ(recordText(read), recordText(saved));
  EXPECT_EQ(modemPassword(read), "Tajne");
}

TEST(ElzabPassword, ScrambledByPositionAndBack) {
  const std::string scrambled = scramblePassword("abc");
  // Each byte is XORed with a mask that depends on its position: for example, 'b' (0x62) ^ 0xFE
  // gives 0x9C, and 'c' (0x63) ^ 0xFC gives 0x9F.
  EXPECT_EQ(scrambled, std::string("a") + char('b' ^ 0xFE) + char('c' ^ 0xFC));  // position 0 stays as it is
  EXPECT_EQ(unscramblePassword(scrambled), "abc");
  // Sixty characters in give 49 bytes out.
  EXPECT_EQ(scramblePassword(std::string(60, 'x')).size(), 49u);

  // Every ASCII text comes back, and so does a letter whose scrambled byte is zero inside the text.
  std::string ascii;
  // Starts at the space (0x20) and stops after 49 characters, so the last one is 'P' (0x50), short
  // of the 0x7F bound.
  for (char c = ' '; c < '\x7f' && ascii.size() < 49; ++c) ascii.push_back(c);
  // 0xFE ^ 0xFE is zero, so modemPassword must read past a zero byte inside the field to give back
  // "bc".
  const char zeroAtOne = static_cast<char>(0xFE);  // scrambles to zero at position 1
  for (const std::string& text : {ascii, std::string("a") + zeroAtOne + "bc"}) {
    SUConfig config{};
    dob::plugin::storeText(config.modemPassword, scramblePassword(text), 49);
    EXPECT_EQ(modemPassword(config), text);
  }
}

class ElzabDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Cleared so the dialog sees no multiplexer state left by an earlier test.
    dob::plugin::muxMemory() = {};
    // Gives the dialog a fixed list of two ports, whatever the machine has; TearDown clears it
    // again.
    dob::plugin::setPortListSource([] { return std::vector<std::string>{"COM1", "COM2"}; });
  }
  void TearDown() override { dob::plugin::setPortListSource({}); }
};

TEST_F(ElzabDialogTest, ThePasswordIsShownPlainAndStoredScrambled) {
  SUConfig config{};
  setDefaultConfig(config);
  config.modemEnabled = 1;
  dob::plugin::storeText(config.modemPassword, scramblePassword("stare"), 49);
  // The dialog gets the codec, so it shows the unscrambled text and stores the scrambled one.
  plugelzab::CElzabConfigDlg dialog(config, scramblePassword, unscramblePassword);
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(dialog.modemPassword.text, "stare");
  EXPECT_TRUE(dialog.modemPassword.enabled);
  EXPECT_EQ(dialog.speed.entries.size(), 3u);  // 9600, 19200, 28800

  dialog.modemPassword.text = "nowe\xb9has\xb3o";
  dialog.phoneNumber.text = "0221234567";
  ASSERT_TRUE(dialog.OnOK());
  // Position 0 is stored as it is, so the first four bytes differ from "nowe" only through
  // positions 1 to 3.
  EXPECT_EQ(std::string(config.modemPassword, 4) == "nowe", false);  // not stored in plain text
  EXPECT_EQ(modemPassword(config), "nowe\xb9has\xb3o");
  EXPECT_STREQ(config.phoneNumber, "0221234567");
}

TEST_F(ElzabDialogTest, TheFormHasTheDevicePartAndTheAboutBox) {
  dob::os::PromptRecorder prompts;
  SUConfig config{};
  setDefaultConfig(config);
  plugelzab::CElzabConfigDlg dialog(config, scramblePassword, unscramblePassword);
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(dialog.title(), "Konfiguracja kasy");
  std::vector<std::string> shown;
  // Records the title and first caption of each box opened, such as the about box, and answers
  // IDOK without showing it; the previous runner is restored afterwards.
  const dob::ui::DialogRunner previous = dob::ui::setDialogRunner([&](dob::ui::DialogModel& box) {
    shown.push_back(box.title() + ": " + box.controls().controls().front().caption);
    return IDOK;
  });
  dob::ui::DialogSession session(dialog);
  // Typing fails until 1009, the modem box, is clicked.
  EXPECT_FALSE(session.type(1010, "0221234567"));  // the modem fields follow the modem box
  EXPECT_TRUE(session.click(1009));
  EXPECT_TRUE(session.type(1010, "0221234567"));
  EXPECT_TRUE(session.type(1011, "Tajne"));
  EXPECT_TRUE(dialog.modemPassword.masked);
  EXPECT_TRUE(session.type(1007, "12"));
  // Entry 1 of this list is stored as connector group 5, as checked below.
  EXPECT_TRUE(session.choose(1003, 1));  // connectors 5 - 8
  // 181 is one past the 0 to 180 range, so the first OK below is refused.
  EXPECT_TRUE(session.type(1008, "181"));
  EXPECT_TRUE(session.press(dob::plugin::kIdAbout));
  dob::ui::setDialogRunner(previous);
  EXPECT_EQ(shown, std::vector<std::string>{"Program komunikacyjny: Sterownik urz\xb9" "dze\xf1 Elzab"});

  EXPECT_TRUE(session.press(IDOK));  // the timeout is out of range: said, and the dialog stays
  EXPECT_FALSE(session.ended());
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].text, "Wprowad\x9f liczb\xea ca\xb3kowit\xb9 z zakresu od 0 do 180.");
  EXPECT_EQ(session.takeFocusRequest(), 1008);
  // A refused OK writes nothing into config: the modem box ticked in the dialog is not yet stored.
  EXPECT_EQ(config.modemEnabled, 0);
  EXPECT_TRUE(session.type(1008, "180"));
  EXPECT_TRUE(session.press(IDOK));
  EXPECT_EQ(session.result(), IDOK);
  EXPECT_EQ(config.timeout, 180);
  EXPECT_EQ(config.registerNumber, 12);
  EXPECT_EQ(config.modemEnabled, 1);
  EXPECT_EQ(config.connectorGroup, 5);
  EXPECT_STREQ(config.phoneNumber, "0221234567");
  EXPECT_EQ(modemPassword(config), "Tajne");
}

}  // namespace
}  // namespace plugelzab
