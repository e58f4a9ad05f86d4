// The configuration record: its defaults byte for byte, the default password's setting, the round trip through
// PROG_KOM.CFG, and the device part of the dialog.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devbase/errors.h"
#include "devbase/tests/serialfixture.h"
#include "platform/os/prompt.h"
#include "platform/os/registry.h"
#include "platform/ui/dialog.h"
#include "plugins/elemis/config.h"
#include "plugins/elemis/configdlg.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/tests/recordbytes.h"

namespace plugelemis {
namespace {

using dob::plugin::testing::recordText;

// The record's bytes from a list of (offset, bytes) over zeros.
std::string expectedRecord(std::initializer_list<std::pair<size_t, std::string>> fields) {
  // Starts from sizeof(SUConfig) zero bytes, so any byte no pair names is expected to be zero;
  // each pair overwrites its value's length at its offset, e.g. {252, le32(9600)} sets bytes 252
  // to 255.
  std::string bytes(sizeof(SUConfig), '\0');
  for (const auto& [offset, value] : fields) bytes.replace(offset, value.size(), value);
  return bytes;
}

std::string le32(uint32_t value) {
  std::string bytes;
  // Little-endian, lowest byte first: 9600 is 0x2580, giving the bytes 0x80, 0x25, 0x00, 0x00.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  return bytes;
}

// Writes the password setting as a REG_SZ whose size counts the terminating zero; an ASSERT
// failure here returns from this helper only, and the calling test goes on.
void setPasswordSetting(const char* value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPasswordRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, kPasswordValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>(std::strlen(value) + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(ElemisConfig, DefaultsByteForByte) {
  DataFolderScope folder;  // a registry of its own, without the password setting
  SUConfig config;
  // Zeroing first means padding and unset fields must come out zero from setDefaultConfig itself,
  // not from the test's initialisation.
  std::memset(&config, 0, sizeof config);
  ASSERT_EQ(setDefaultConfig(config), 0);
  EXPECT_EQ(recordText(config), expectedRecord({{0, "COM1"},
                                                {252, le32(9600)},
                                                {256, le32(8)},
                                                {260, "N"},
                                                {264, le32(1)},
                                                {272, le32(1)},
                                                {276, le32(1)},
                                                {280, le32(1)},
                                                {288, "000"},
                                                {292, "1"},
                                                {344, le32(1)}}));
}

TEST(ElemisConfig, TheDefaultPasswordComesFromItsSetting) {
  DataFolderScope folder;
  // DataFolderScope gives a registry without the setting, so the built-in password is the default
  // until the setting is written.
  EXPECT_EQ(defaultCashierPassword(), kBuiltInPassword);
  // The setting holds four digits but only the first three reach config.password.
  setPasswordSetting("4721");
  SUConfig config{};
  setDefaultConfig(config);
  EXPECT_EQ(std::string(config.password), "472");
}

TEST(ElemisConfig, TheRecordSurvivesPROG_KOM_CFG) {
  DataFolderScope folder;
  ClearError("");
  SUConfig saved{};
  setDefaultConfig(saved);
  // Non-default values in several fields, so the comparison after the round trip shows they were
  // written and read back rather than defaulted again.
  std::strcpy(saved.port, "/dev/ttyUSB1");
  saved.parity = 'E';
  std::strcpy(saved.footer, "Dzi\xea" "kujemy za zakupy");
  saved.packagingClearing = kClearNever;
  ASSERT_EQ(dob::plugin::saveConfigBytes(dob::plugin::recordBytes(saved)), 0);
  // The file holds four bytes ahead of the record's bytes.
  EXPECT_EQ(folder.root().read("data/prog_kom.cfg").size(), 4u + 352u);
  SUConfig read{};
  ASSERT_EQ(dob::plugin::readConfigBytes(dob::plugin::recordBytes(read), false, [] { return 0; }), 0);
  EXPECT_EQ(recordText(read), recordText(saved));
}

class ElemisDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The mux memory is reset on both sides of each test, and the port list is fixed to two names
    // so that select(1) below yields COM5.
    dob::plugin::muxMemory() = {};
    dob::plugin::setPortListSource([] { return std::vector<std::string>{"COM1", "COM5"}; });
    setDefaultConfig(config);
  }
  void TearDown() override {
    dob::plugin::setPortListSource({});
    dob::plugin::muxMemory() = {};
  }

  DataFolderScope folder;
  SUConfig config{};
};

TEST_F(ElemisDialogTest, OpeningShowsTheRecord) {
  config.parity = 'O';
  config.stopBits = 2;
  config.footer[0] = 'X';
  config.packagingClearing = kClearAlways;
  config.certification2007 = 1;
  // The non-default values set above must show in the controls after OnInitDialog; the password
  // and cashier shown come from setDefaultConfig.
  CElemisConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_STREQ(CElemisConfigDlg::kTitle, "Konfiguracja drukarki");
  EXPECT_EQ(dialog.speed.entries.size(), 5u);
  EXPECT_EQ(dialog.speed.shownText(), "9600");
  EXPECT_EQ(dialog.muxType.entries.size(), 3u);
  EXPECT_EQ(dialog.dataBits.shownText(), "8");
  EXPECT_EQ(dialog.parity.shownText(), "O");
  EXPECT_EQ(dialog.stopBits.shownText(), "2");
  EXPECT_EQ(dialog.password.text, "000");
  EXPECT_EQ(dialog.cashierId.text, "1");
  EXPECT_EQ(dialog.footer.text, "X");
  EXPECT_TRUE(dialog.systemNumber.checked);
  EXPECT_FALSE(dialog.binaryDump.checked);
  EXPECT_TRUE(dialog.certification2007.checked);
  EXPECT_EQ(dialog.packagingClearing.selected, kClearAlways);
}

TEST_F(ElemisDialogTest, OkStoresWithinTheFieldsLimits) {
  const std::string unchanged = recordText(config);
  {
    CElemisConfigDlg dialog(config);
    ASSERT_TRUE(dialog.OnInitDialog());
    ASSERT_TRUE(dialog.OnOK());
    // OK on an untouched dialog must give the record back byte for byte.
    EXPECT_EQ(recordText(config), unchanged);
  }
  CElemisConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.port.select(1);
  dialog.dataBits.select(0);
  dialog.parity.select(2);
  dialog.password.text = "98765";
  dialog.cashierId.text = "";
  dialog.footer.text = std::string(40, 'S');
  dialog.systemNumber.checked = false;
  dialog.packagingClearing.selected = kClearNever;
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_STREQ(config.port, "COM5");
  EXPECT_EQ(config.dataBits, 7);
  EXPECT_EQ(config.parity, 'E');
  // Four bytes are compared so the terminating zero after the three kept digits is checked too;
  // the footer is likewise cut from 40 characters to 32, and an empty cashier field stores a zero
  // byte.
  EXPECT_EQ(std::string(config.password, 4), std::string("987\0", 4));
  EXPECT_EQ(config.cashierId, '\0');
  EXPECT_EQ(std::string(config.footer), std::string(32, 'S'));
  EXPECT_EQ(config.systemNumber, 0);
  EXPECT_EQ(config.packagingClearing, kClearNever);
}

TEST_F(ElemisDialogTest, TheBinaryDumpBoxShowsItsNotice) {
  dob::os::PromptRecorder prompts;
  CElemisConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  // Unchecking shows nothing; checking shows exactly one notice, and the box stays checked through
  // OK.
  dialog.OnBinaryDumpClicked(false);
  EXPECT_TRUE(prompts.prompts().empty());
  dialog.OnBinaryDumpClicked(true);
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].caption, "devbase");
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(config.binaryDump, 1);
}

TEST_F(ElemisDialogTest, TheFormHasTheDevicePartAndTheAboutBox) {
  CElemisConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(dialog.title(), "Konfiguracja drukarki");
  std::vector<std::string> shown;
  // The runner stands in for nested dialogs: it records each box's title and first control's
  // caption and answers IDOK; the previous runner is restored before the checks.
  const dob::ui::DialogRunner previous = dob::ui::setDialogRunner([&](dob::ui::DialogModel& box) {
    shown.push_back(box.title() + ": " + box.controls().controls().front().caption);
    return IDOK;
  });
  dob::ui::DialogSession session(dialog);
  // The clicks and typing go through the session by control id, and press(IDOK) at the end stores
  // them in the record that the expectations below read.
  EXPECT_TRUE(session.click(1021));
  EXPECT_TRUE(session.type(1016, "7"));
  EXPECT_TRUE(session.type(1017, "Dziekujemy"));
  EXPECT_TRUE(session.type(1015, "531"));
  EXPECT_TRUE(dialog.password.masked);  // the form never shows the password
  EXPECT_TRUE(session.click(1012));
  EXPECT_TRUE(session.press(dob::plugin::kIdAbout));
  dob::ui::setDialogRunner(previous);
  // Only the about box was opened during the session.
  EXPECT_EQ(shown, std::vector<std::string>{"Program komunikacyjny: Sterownik urz\xb9" "dze\xf1 Elemis"});
  EXPECT_TRUE(session.press(IDOK));
  EXPECT_EQ(session.result(), IDOK);
  EXPECT_EQ(config.packagingClearing, kClearNever);
  EXPECT_EQ(config.cashierId, '7');
  EXPECT_STREQ(config.footer, "Dziekujemy");
  EXPECT_STREQ(config.password, "531");
  EXPECT_EQ(config.certification2007, 1);
}

}  // namespace
}  // namespace plugelemis
