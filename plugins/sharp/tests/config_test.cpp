// The configuration record (defaults byte for byte, the round trip through PROG_KOM.CFG) and the device part
// of the "Konfiguracja" dialog, headless.
#include "plugins/sharp/config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devbase/errors.h"
#include "devbase/tests/serialfixture.h"
#include "platform/os/prompt.h"
#include "platform/ui/dialog.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/configdlg.h"

namespace plugsharp {
namespace {

// The record's raw bytes, padding included, so that comparisons cover every byte the configuration
// file would hold.
std::string recordText(const SUConfig& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// Low byte first: 19200 (0x4B00) becomes 00 4B 00 00.
void appendLittleEndian(std::string& bytes, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(value >> (8 * k)));
}

// The memset zeroes the padding before the defaults go in, so the expected text can spell it out.
// The expected layout is "COM1" plus 246 zeros, two more zero bytes, the speed, the data bits, 'O'
// with three zero bytes, then six 32-bit fields.
TEST(SharpRecord, DefaultsByteForByte) {
  SUConfig record;
  std::memset(&record, 0, sizeof record);
  setDefaultConfig(record);
  std::string expected = "COM1" + std::string(246, '\0') + std::string(2, '\0');
  appendLittleEndian(expected, 19200);
  appendLittleEndian(expected, 8);
  expected += "O" + std::string(3, '\0');
  for (uint32_t value : {1u, 0u, 1u, 1u, 1u, 0u}) appendLittleEndian(expected, value);  // stop bits to dump
  EXPECT_EQ(recordText(record), expected);
}

// The file holds four bytes more than the record. Reading back must give every byte that was
// saved, including the port path and the changed parity, packaging and dump fields.
TEST(SharpRecord, RoundTripThroughTheConfigurationFile) {
  DataFolderScope folder;
  ClearError("");
  SUConfig saved{};
  setDefaultConfig(saved);
  std::strcpy(saved.port, "/dev/ttyUSB1");
  saved.parity = 'E';
  saved.packaging = 0;
  saved.binaryDump = 1;
  ASSERT_EQ(dob::plugin::saveConfigBytes(dob::plugin::recordBytes(saved)), 0);
  EXPECT_EQ(folder.root().read("data/prog_kom.cfg").size(), 4 + sizeof(SUConfig));
  SUConfig read{};
  ASSERT_EQ(dob::plugin::readConfigBytes(dob::plugin::recordBytes(read), false, [&read] { return setDefaultConfig(read); }),
            0);
  EXPECT_EQ(recordText(read), recordText(saved));
}

// Mux memory is reset both ways so that no test sees another's choice. The port list is fixed to
// three names so that combo indexes are predictable.
class SharpDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    dob::plugin::muxMemory() = {};
    dob::plugin::setPortListSource([] { return std::vector<std::string>{"COM1", "COM2", "COM3"}; });
    setDefaultConfig(config);
  }
  void TearDown() override {
    dob::plugin::setPortListSource({});
    dob::plugin::muxMemory() = {};
  }

  SUConfig config{};
};

// The mux type list stays disabled until the mux box is checked. Each type then sets the channel
// spin's upper bound: Elzab 4, Falwi 15, MPX4s 8.
TEST_F(SharpDialogTest, OpensWithTheRecordsValuesAndTheRegistersLists) {
  CSharpConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  std::vector<std::string> speeds;
  for (const auto& entry : dialog.speed.entries) speeds.push_back(entry.text);
  EXPECT_EQ(speeds, (std::vector<std::string>{"2400", "4800", "9600", "19200"}));
  EXPECT_EQ(dialog.speed.shownText(), "19200");
  EXPECT_EQ(dialog.dataBits.shownText(), "8");
  EXPECT_EQ(dialog.parity.shownText(), "O");
  EXPECT_EQ(dialog.stopBits.shownText(), "1");
  EXPECT_TRUE(dialog.packaging.checked);
  EXPECT_FALSE(dialog.binaryDump.checked);
  EXPECT_FALSE(dialog.muxType.enabled);
  ASSERT_EQ(dialog.muxType.entries.size(), 3u);
  EXPECT_EQ(dialog.muxType.entries[0].text, "Elzab");
  EXPECT_EQ(dialog.muxType.entries[1].text, "Falwi");
  EXPECT_EQ(dialog.muxType.entries[2].text, "MPX4s");
  dialog.OnMuxCheckClicked(true);
  for (const auto& [index, channels] : {std::pair{0, 4}, std::pair{1, 15}, std::pair{2, 8}}) {
    dialog.OnMuxTypeSelected(index);
    EXPECT_EQ(dialog.muxChannelSpin.upper, channels) << index;
  }
}

// OK on untouched controls writes the shown values back, and they must equal the record byte for
// byte.
TEST_F(SharpDialogTest, OkWithUnchangedValuesKeepsTheRecord) {
  const std::string before = recordText(config);
  CSharpConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(recordText(config), before);
}

// Selections go by list index: speed 1 gives 4800, data bits 0 gives 7, parity 2 gives 'E' and
// stop bits 1 gives 2. Mux type index 1 (Falwi) is stored as 2. Channel 16 exceeds Falwi's 15, so
// OK fails on the control numbered 1007 and the record is left for the second OK.
TEST_F(SharpDialogTest, ChangedFieldsReachTheRecord) {
  CSharpConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.speed.select(1);
  dialog.dataBits.select(0);
  dialog.parity.select(2);
  dialog.stopBits.select(1);
  dialog.packaging.checked = false;
  dob::os::PromptRecorder prompts;
  dialog.OnBinaryDumpClicked(true);
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].text.rfind("W\xb3\xb9" "czono binarny zapis transmisji.", 0), 0u);
  dialog.OnMuxCheckClicked(true);
  dialog.OnMuxTypeSelected(1);
  dialog.muxChannelEdit.text = "16";  // Falwi has 15 channels
  EXPECT_FALSE(dialog.OnOK());
  EXPECT_EQ(dialog.lastExchange().failedControl(), 1007);
  dialog.muxChannelEdit.text = "15";
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(config.speed, 4800u);
  EXPECT_EQ(config.dataBits, 7);
  EXPECT_EQ(config.parity, 'E');
  EXPECT_EQ(config.stopBits, 2);
  EXPECT_EQ(config.packaging, 0);
  EXPECT_EQ(config.binaryDump, 1);
  EXPECT_EQ(config.muxEnabled, 1);
  EXPECT_EQ(config.muxType, 2);
  EXPECT_EQ(config.muxChannel, 15u);
}

// The dialog runner is replaced so that the about box is recorded and answered with IDOK without
// being shown; the previous runner is restored before the checks. Controls are driven by id: 1000
// index 2 is COM3, 1001 index 0 is 2400, 1003 index 2 is 'E'. The clicks on 1009 and 1010 clear
// packaging and set the dump, which raises the one prompt counted below.
TEST_F(SharpDialogTest, TheFormNamesTheControlsAsTheTemplateDoesAndHasTheAboutBox) {
  dob::os::PromptRecorder prompts;
  CSharpConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  std::vector<std::string> shown;
  const dob::ui::DialogRunner previous = dob::ui::setDialogRunner([&](dob::ui::DialogModel& box) {
    shown.push_back(box.title() + ": " + box.controls().controls().front().caption);
    return IDOK;
  });
  dob::ui::DialogSession session(dialog);
  EXPECT_TRUE(session.choose(1000, 2));  // the port combo
  EXPECT_TRUE(session.choose(1001, 0));  // the speed combo
  EXPECT_TRUE(session.choose(1003, 2));  // parity "E"
  EXPECT_TRUE(session.click(1009));
  EXPECT_TRUE(session.click(1010));
  EXPECT_TRUE(session.press(dob::plugin::kIdAbout));
  dob::ui::setDialogRunner(previous);
  EXPECT_EQ(shown, std::vector<std::string>{"Program komunikacyjny: Sterownik urz\xb9" "dze\xf1 Sharp"});
  EXPECT_EQ(prompts.prompts().size(), 1u);  // the dump's notice
  EXPECT_EQ(dialog.controls().find(IDCANCEL)->caption, "&Cancel");
  EXPECT_TRUE(session.press(IDOK));
  EXPECT_EQ(session.result(), IDOK);
  EXPECT_STREQ(config.port, "COM3");
  EXPECT_EQ(config.speed, 2400u);
  EXPECT_EQ(config.parity, 'E');
  EXPECT_EQ(config.packaging, 0);
  EXPECT_EQ(config.binaryDump, 1);
}

}  // namespace
}  // namespace plugsharp
