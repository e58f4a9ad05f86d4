// The configuration record (defaults byte for byte, the round trip through PROG_KOM.CFG), the password
// scrambling and the device part of the "Konfiguracja" dialog with the plug-in's own password codec.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devbase/errors.h"
#include "devbase/tests/serialfixture.h"
#include "plugins/elzab/files.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/devicedialogs.h"
#include "plugins/skeleton/recordtext.h"

namespace plugelzab {
namespace {

std::string recordText(const SUConfig& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

void appendLittleEndian(std::string& bytes, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(value >> (8 * k)));
}

TEST(ElzabRecord, DefaultsByteForByte) {
  SUConfig record;
  std::memset(&record, 0, sizeof record);
  setDefaultConfig(record);
  std::string expected = "COM1" + std::string(246, '\0') + std::string(2, '\0');
  // speed, timeout, multiplexer on, type, channel, reserved, register number
  for (uint32_t value : {9600u, 3u, 0u, 1u, 1u, 1u, 1u}) appendLittleEndian(expected, value);
  expected += std::string(250, '\0') + std::string(50, '\0');  // phone number, password
  for (uint32_t value : {60u, 40u, 4u, 0u, 1u}) appendLittleEndian(expected, value);  // to the connector group
  EXPECT_EQ(recordText(record), expected);
}

TEST(ElzabRecord, RoundTripThroughTheConfigurationFile) {
  DataFolderScope folder;
  ClearError("");
  SUConfig saved{};
  setDefaultConfig(saved);
  std::strcpy(saved.port, "COM3");
  saved.modemEnabled = 1;
  std::strcpy(saved.phoneNumber, "0221234567");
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
  EXPECT_EQ(scrambled, std::string("a") + char('b' ^ 0xFE) + char('c' ^ 0xFC));  // position 0 stays as it is
  EXPECT_EQ(unscramblePassword(scrambled), "abc");
  EXPECT_EQ(scramblePassword(std::string(60, 'x')).size(), 49u);

  // Every ASCII text comes back, and so does a letter whose scrambled byte is zero inside the text.
  std::string ascii;
  for (char c = ' '; c < '\x7f' && ascii.size() < 49; ++c) ascii.push_back(c);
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
    dob::plugin::muxMemory() = {};
    dob::plugin::setPortListSource([] { return std::vector<std::string>{"COM1", "COM2"}; });
  }
  void TearDown() override { dob::plugin::setPortListSource({}); }
};

TEST_F(ElzabDialogTest, ThePasswordIsShownPlainAndStoredScrambled) {
  SUConfig config{};
  setDefaultConfig(config);
  config.modemEnabled = 1;
  dob::plugin::storeText(config.modemPassword, scramblePassword("stare"), 49);
  dob::plugin::CElzabConfigDlg dialog(config, scramblePassword, unscramblePassword);
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(dialog.modemPassword.text, "stare");
  EXPECT_TRUE(dialog.modemPassword.enabled);
  EXPECT_EQ(dialog.speed.entries.size(), 3u);  // 9600, 19200, 28800

  dialog.modemPassword.text = "nowe\xb9has\xb3o";
  dialog.phoneNumber.text = "0221234567";
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(std::string(config.modemPassword, 4) == "nowe", false);  // not stored in plain text
  EXPECT_EQ(modemPassword(config), "nowe\xb9has\xb3o");
  EXPECT_STREQ(config.phoneNumber, "0221234567");
}

}  // namespace
}  // namespace plugelzab
