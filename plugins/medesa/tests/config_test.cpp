// The Medesa configuration record (defaults byte for byte, the round trip through PROG_KOM.CFG) and the device
// part of the "Konfiguracja" dialog, headless and as a form driven by a session.
#include "plugins/medesa/config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devbase/devbase.h"
#include "devbase/tests/serialfixture.h"
#include "platform/os/prompt.h"
#include "platform/ui/dialog.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/recordtext.h"
#include "plugins/skeleton/tests/recordbytes.h"

namespace plugmedesa {
namespace {

using dob::plugin::testing::littleEndian;
using dob::plugin::testing::recordText;

// Zero-filling first makes every byte predictable: "COM1" and 248 zeros cover the port and its two
// padding bytes, then come speed, scale number and type as little-endian 32-bit numbers, then the
// 16 address bytes.
TEST(MedesaRecord, DefaultsByteForByte) {
  SUConfig config;
  std::memset(&config, 0, sizeof config);
  setDefaultConfig(config);
  EXPECT_EQ(recordText(config), "COM1" + std::string(248, '\0') + littleEndian({2400, 1, 1}) + std::string(16, '\0'));

  std::memset(&config, 0x5a, sizeof config);  // the padding and the address keep what they hold
  setDefaultConfig(config);
  // The first 250 bytes are skipped because setDefaultConfig zeroes the port field.
  EXPECT_EQ(recordText(config).substr(250), std::string(2, '\x5a') + littleEndian({2400, 1, 1}) +
                                                std::string(16, '\x5a'));
}

TEST(MedesaRecord, RoundTripThroughTheConfigurationFile) {
  DataFolderScope folder;
  ClearError("");
  SUConfig saved{};
  setDefaultConfig(saved);
  // Every device field differs from the defaults, so a field lost on the way shows up as a
  // mismatch; the address uses all 15 characters.
  std::strcpy(saved.port, "COM12");
  saved.scaleNumber = 42;
  saved.connectionType = kConnectionEthernet;
  std::strcpy(saved.ipAddress, "192.168.100.200");
  ASSERT_EQ(dob::plugin::saveConfigBytes(dob::plugin::recordBytes(saved)), 0);
  // Four bytes precede the record's 280, the size asserted for SUConfig.
  EXPECT_EQ(folder.root().read("data/prog_kom.cfg").size(), 4 + 280u);
  SUConfig read{};
  ASSERT_EQ(dob::plugin::readConfigBytes(dob::plugin::recordBytes(read), false, [] { return 0; }), 0);
  EXPECT_EQ(recordText(read), recordText(saved));
}

class MedesaDialogTest : public ::testing::Test {
protected:
  // A fixed port list makes the port combo always show COM1 to COM3; TearDown clears the source
  // again.
  void SetUp() override {
    dob::plugin::setPortListSource([] { return std::vector<std::string>{"COM1", "COM2", "COM3"}; });
    setDefaultConfig(m_config);
  }
  void TearDown() override { dob::plugin::setPortListSource({}); }

  static std::vector<std::string> texts(const dob::plugin::ComboBox& combo) {
    std::vector<std::string> all;
    for (const auto& entry : combo.entries) all.push_back(entry.text);
    return all;
  }

  SUConfig m_config{};
};

// A stored Ethernet type is shown as RS-232 for an Eco LABEL, while the address is left in the
// record untouched.
TEST_F(MedesaDialogTest, AnEcoLabelIsReachedThroughRs232Only) {
  m_config.connectionType = kConnectionEthernet;  // stored earlier; the Eco LABEL has no network
  std::strcpy(m_config.ipAddress, "10.0.0.5");
  CMedesaConfigDlg dialog(m_config, kModelEcoLabel);
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(texts(dialog.connectionType), std::vector<std::string>{"RS-232"});
  EXPECT_EQ(dialog.connectionType.shownText(), "RS-232");
  EXPECT_EQ(texts(dialog.speed), std::vector<std::string>{"2400"});
  EXPECT_EQ(dialog.port.shownText(), "COM1");
  EXPECT_EQ(dialog.scaleNumber.text, "1");
  EXPECT_EQ(dialog.ipAddress.text, "10.0.0.5");
  EXPECT_TRUE(dialog.port.enabled);
  EXPECT_TRUE(dialog.speed.enabled);
  EXPECT_FALSE(dialog.ipAddress.enabled);
  EXPECT_FALSE(dialog.muxCheck.enabled);  // no multiplexer section
  EXPECT_TRUE(dialog.muxType.entries.empty());

  // Index 2 is COM3 in the list set in SetUp.
  dialog.port.select(2);
  dialog.scaleNumber.text = "7";
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(dob::plugin::fieldText(m_config.port), "COM3");
  EXPECT_EQ(m_config.speed, 2400u);
  EXPECT_EQ(m_config.scaleNumber, 7);
  EXPECT_EQ(m_config.connectionType, kConnectionRs232);
  EXPECT_EQ(dob::plugin::fieldText(m_config.ipAddress), "10.0.0.5");
}

TEST_F(MedesaDialogTest, TheProximaIsReachedThroughEthernetOnly) {
  CMedesaConfigDlg dialog(m_config, kModelProxima);  // the record says RS-232
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(texts(dialog.connectionType), std::vector<std::string>{"Ethernet"});
  EXPECT_EQ(dialog.connectionType.shownText(), "Ethernet");
  EXPECT_FALSE(dialog.port.enabled);
  EXPECT_FALSE(dialog.speed.enabled);
  EXPECT_TRUE(dialog.ipAddress.enabled);
  // Longer than 15 characters: only the first 15 and a terminating zero reach the 16-byte field.
  dialog.ipAddress.text = "192.168.100.200-and-more";
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(m_config.connectionType, kConnectionEthernet);
  EXPECT_EQ(std::string(m_config.ipAddress, sizeof m_config.ipAddress), std::string("192.168.100.200\0", 16));
}

TEST_F(MedesaDialogTest, TheScaleNumberRunsFrom1To99) {
  CMedesaConfigDlg dialog(m_config, kModelEcoLabel);
  ASSERT_TRUE(dialog.OnInitDialog());
  // Too low, too high and not a number each fail on control 1002 and leave the default 1 in the
  // record.
  for (const char* wrong : {"0", "100", "x"}) {
    dialog.scaleNumber.text = wrong;
    EXPECT_FALSE(dialog.OnOK()) << wrong;
    EXPECT_EQ(dialog.lastExchange().failedControl(), 1002) << wrong;
    EXPECT_EQ(m_config.scaleNumber, 1) << wrong;
  }
  dialog.scaleNumber.text = "99";
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(m_config.scaleNumber, 99);
}

TEST_F(MedesaDialogTest, AnotherModelOffersNoConnectionTypeAndKeepsTheStoredOne) {
  m_config.connectionType = kConnectionEthernet;
  // An id that is neither Eco LABEL nor Proxima: with no entries, OnOK keeps the stored Ethernet.
  CMedesaConfigDlg dialog(m_config, "devbase_DSP585");
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_TRUE(dialog.connectionType.entries.empty());
  EXPECT_FALSE(dialog.port.enabled);
  EXPECT_FALSE(dialog.ipAddress.enabled);
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(m_config.connectionType, kConnectionEthernet);
}

TEST_F(MedesaDialogTest, TheFormHasTheDevicePartWithoutMultiplexerAndTheAboutBox) {
  dob::os::PromptRecorder prompts;
  CMedesaConfigDlg dialog(m_config, kModelEcoLabel);
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(dialog.title(), "Konfiguracja wagi");
  std::vector<std::pair<int, std::string>> form;
  for (const auto& control : dialog.controls().controls()) form.emplace_back(control.id, control.caption);
  // The whole control table in order: the connection group, port and speed, the three device
  // controls, then About, OK and Cancel.
  EXPECT_EQ(form, (std::vector<std::pair<int, std::string>>{{dob::plugin::kIdConnectionGroup, "Parametry po\xb3\xb9" "czenia"},
                                                            {1001, "&Numer portu:"},
                                                            {1000, "&Pr\xea" "dko\x9c\xe6:"},
                                                            {1002, "N&umer wagi:"},
                                                            {1004, "&Typ:"},
                                                            {1005, "&Adres IP:"},
                                                            {dob::plugin::kIdAbout, "&About Driver..."},
                                                            {IDOK, "&OK"},
                                                            {IDCANCEL, "&Cancel"}}));
  std::vector<std::string> shown;
  // The runner replaces showing the About box: it records the box's title and first caption,
  // answers IDOK, and the previous runner is restored afterwards.
  const dob::ui::DialogRunner previous = dob::ui::setDialogRunner([&](dob::ui::DialogModel& box) {
    shown.push_back(box.title() + ": " + box.controls().controls().front().caption);
    return IDOK;
  });
  dob::ui::DialogSession session(dialog);
  EXPECT_TRUE(session.choose(1001, 2));
  EXPECT_FALSE(session.type(1005, "10.0.0.5"));  // RS-232: no address
  // Typing 100 is accepted; the range check happens only at OK.
  EXPECT_TRUE(session.type(1002, "100"));
  EXPECT_TRUE(session.press(dob::plugin::kIdAbout));
  dob::ui::setDialogRunner(previous);
  EXPECT_EQ(shown, std::vector<std::string>{"Program komunikacyjny: Sterownik wag Medesa"});
  EXPECT_TRUE(session.press(IDOK));  // out of range: said, and the dialog stays
  EXPECT_FALSE(session.ended());
  // A single prompt reports the bad number, and focus is requested for control 1002.
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(session.takeFocusRequest(), 1002);
  EXPECT_TRUE(session.type(1002, "7"));
  EXPECT_TRUE(session.press(IDOK));
  // The second OK passes with 7 and ends the session with the chosen port, number and type stored.
  EXPECT_EQ(session.result(), IDOK);
  EXPECT_EQ(dob::plugin::fieldText(m_config.port), "COM3");
  EXPECT_EQ(m_config.scaleNumber, 7);
  EXPECT_EQ(m_config.connectionType, kConnectionRs232);
}

TEST_F(MedesaDialogTest, TheProximasFormTakesTheAddress) {
  CMedesaConfigDlg dialog(m_config, kModelProxima);
  ASSERT_TRUE(dialog.OnInitDialog());
  dob::ui::DialogSession session(dialog);
  EXPECT_FALSE(session.choose(1001, 1));  // Ethernet: no serial port
  EXPECT_TRUE(session.type(1005, "192.168.1.30"));
  EXPECT_TRUE(session.press(IDOK));
  EXPECT_EQ(session.result(), IDOK);
  EXPECT_EQ(m_config.connectionType, kConnectionEthernet);
  EXPECT_EQ(dob::plugin::fieldText(m_config.ipAddress), "192.168.1.30");
}

}  // namespace
}  // namespace plugmedesa
