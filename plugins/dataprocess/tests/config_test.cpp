// The configuration records (defaults byte for byte, the round trip through PROG_KOM.CFG), the ports as each
// plug-in opens them (on a fake line: framing, time-outs, the register's DTR and RTS) and the device parts of the
// "Konfiguracja" dialogs, headless.
#include "plugins/dataprocess/config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "devbase/tests/serialfixture.h"
#include "platform/os/prompt.h"
#include "platform/ui/dialog.h"
#include "platform/serial/fakeline.h"
#include "plugins/dataprocess/tests/fixture.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/tests/recordbytes.h"

namespace plugdataprocess {
namespace {

using dob::plugin::testing::littleEndian;
using dob::plugin::testing::recordText;

// The port, the speed and the framing as every record begins, then the multiplexer (off, type 1, channel 1).
std::string lineBytes(uint32_t speed, uint32_t dataBits, char parity) {
  // Gives 280 bytes: a 250-byte port field, two zero bytes, speed and data bits as 4-byte words,
  // the parity byte, three padding bytes and four words. The scale record's three further words
  // make 292.
  return "COM1" + std::string(246, '\0') + std::string(2, '\0') + littleEndian({speed, dataBits}) + parity +
         std::string(3, '\0') + littleEndian({1, 0, 1, 1});
}

// The record is zeroed first because recordText compares every byte, padding included. The two
// models' defaults differ only in the scale's second trailing word.
TEST(DataprocessRecords, DefaultsByteForByte) {
  dsp585::SUConfig scale;
  std::memset(&scale, 0, sizeof scale);
  dsp585::setDefaultConfig(scale, false);
  EXPECT_EQ(recordText(scale), lineBytes(9600, 8, 'N') + littleEndian({1, 1, 0}));  // scale 1, PLU 1 and 2 kept
  dsp585::setDefaultConfig(scale, true);
  EXPECT_EQ(recordText(scale), lineBytes(9600, 8, 'N') + littleEndian({1, 0, 0}));  // the Alexia keeps none

  dsa100::SUConfig cashRegister;
  std::memset(&cashRegister, 0, sizeof cashRegister);
  dsa100::setDefaultConfig(cashRegister);
  // Eight data bits: the register's codes reach 0x90.
  EXPECT_EQ(recordText(cashRegister), lineBytes(9600, 8, 'O') + littleEndian({9999, 0, 0}));
}

// Every field is set away from its default, so a field the file loses or shifts shows in the
// comparison. The file holds 4 bytes before the 292-byte record.
TEST(DataprocessRecords, RoundTripThroughTheConfigurationFile) {
  DataFolderScope folder;
  ClearError("");
  dsp585::SUConfig saved{};
  dsp585::setDefaultConfig(saved, false);
  std::strcpy(saved.line.port, "/dev/ttyUSB1");
  saved.line.parity = 'E';
  saved.scaleNumber = 42;
  saved.keepPlu1And2 = 0;
  saved.binaryDump = 1;
  ASSERT_EQ(dob::plugin::saveConfigBytes(dob::plugin::recordBytes(saved)), 0);
  EXPECT_EQ(folder.root().read("data/prog_kom.cfg").size(), 4 + 292u);
  dsp585::SUConfig read{};
  ASSERT_EQ(dob::plugin::readConfigBytes(dob::plugin::recordBytes(read), false, [] { return 0; }), 0);
  EXPECT_EQ(recordText(read), recordText(saved));

  // The register's record takes the same path, with its own fields changed.
  dsa100::SUConfig register1{};
  dsa100::setDefaultConfig(register1);
  register1.maxPlu = 120;
  register1.returnablePackages = 1;
  ASSERT_EQ(dob::plugin::saveConfigBytes(dob::plugin::recordBytes(register1)), 0);
  dsa100::SUConfig register2{};
  ASSERT_EQ(dob::plugin::readConfigBytes(dob::plugin::recordBytes(register2), false, [] { return 0; }), 0);
  EXPECT_EQ(recordText(register2), recordText(register1));
}

// The defaults follow the data file's model.
class ScaleDefaultsTest : public tests::InProcessRun {};

// The one-argument setDefaultConfig takes the model from the attached data file, and any model but
// the Alexia's keeps PLU 1 and 2. Each pass detaches so that the next attach reads a new data
// file.
TEST_F(ScaleDefaultsTest, TheAlexiaKeepsNoGoodsAndTheDsp585KeepsPlu1And2) {
  for (const auto& [model, kept] : {std::pair{kModelAlexia, 0}, std::pair{kModelDsp585, 1}, std::pair{"other", 1}}) {
    ASSERT_TRUE(attach("Konfiguracja", "", model));
    dsp585::SUConfig config{};
    dsp585::setDefaultConfig(config);
    EXPECT_EQ(config.keepPlu1And2, kept) << model;
    detach();
  }
}

// ---------------------------------------------------------------------------------------------
// The ports

class PortTest : public ::testing::Test {
protected:
  // raport is pointed at the capture so the code under test reports into m_report. The opener
  // records the settings the port asks for and keeps a pointer to the fake line, which the port
  // owns.
  void SetUp() override {
    raport = &m_report.raport();
    m_port.SetLineOpener([this](const std::string&, const dob::serial::LineSettings& settings, std::error_code&) {
      m_settings = settings;
      auto line = std::make_unique<dob::serial::FakeLine>();
      m_line = line.get();
      return std::unique_ptr<dob::serial::ISerialLine>(std::move(line));
    });
  }
  // raport is cleared before m_report is destroyed, so it never points at a dead capture.
  void TearDown() override { raport = nullptr; }

  ReportCapture m_report;
  CRS232 m_port;
  dob::serial::FakeLine* m_line = nullptr;
  dob::serial::LineSettings m_settings;  // as the port opened its line
};

// The register's defaults give 8 data bits, odd parity, one stop bit, read and write time-outs of
// 5000 and 2000, and both DTR and RTS raised.
TEST_F(PortTest, TheRegistersPortRaisesDtrAndRtsOnceOpen) {
  dsa100::SUConfig config{};
  dsa100::setDefaultConfig(config);
  ASSERT_EQ(openRegisterPort(m_port, config), 0);
  EXPECT_TRUE(m_line->dtr());
  EXPECT_TRUE(m_line->rts());
  EXPECT_EQ(m_settings.dataBits, 8);
  EXPECT_EQ(m_settings.parity, dob::serial::Parity::odd);
  EXPECT_EQ(m_settings.stopBits, dob::serial::StopBits::one);
  EXPECT_EQ(m_port.GetTimeoutRead(), 5000u);
  EXPECT_EQ(m_port.GetTimeoutWrite(), 2000u);
}

// The line is opened (m_line is set) yet DTR and RTS stay low. The multiplexer channel is checked
// after the opening and before the lines are raised, and channel 9 on a four-channel type fails
// with 1012.
TEST_F(PortTest, AChannelTheMultiplexerLacksEndsTheOpeningBeforeDtrAndRts) {
  dsa100::SUConfig config{};
  dsa100::setDefaultConfig(config);
  config.line.muxEnabled = 1;
  config.line.muxType = 1;  // Elzab 4x: channels 1 to 4
  config.line.muxChannel = 9;
  EXPECT_EQ(openRegisterPort(m_port, config), 1012);
  EXPECT_FALSE(m_line->dtr());
  EXPECT_FALSE(m_line->rts());
}

// Unlike the register's port, the scale's port keeps DTR low and uses 8000 for both time-outs.
TEST_F(PortTest, TheScalesPortTakesTheRecordsFraming) {
  dsp585::SUConfig config{};
  dsp585::setDefaultConfig(config, false);
  config.line.dataBits = 7;
  config.line.parity = 'E';
  config.line.stopBits = 2;
  ASSERT_EQ(openScalePort(m_port, config), 0);
  EXPECT_EQ(m_settings.dataBits, 7);
  EXPECT_EQ(m_settings.parity, dob::serial::Parity::even);
  EXPECT_EQ(m_settings.stopBits, dob::serial::StopBits::two);
  EXPECT_EQ(m_port.GetTimeoutRead(), 8000u);
  EXPECT_EQ(m_port.GetTimeoutWrite(), 8000u);
  EXPECT_FALSE(m_line->dtr());
  // Closing lets the next Open run the opener again, so m_settings shows the second framing.
  m_port.Close();

  config.line.dataBits = 6;  // anything but 7 is 8, anything but N and E odd, anything but 2 one stop bit
  config.line.parity = 'X';
  config.line.stopBits = 3;
  ASSERT_EQ(openScalePort(m_port, config), 0);
  EXPECT_EQ(m_settings.dataBits, 8);
  EXPECT_EQ(m_settings.parity, dob::serial::Parity::odd);
  EXPECT_EQ(m_settings.stopBits, dob::serial::StopBits::one);
}

// ---------------------------------------------------------------------------------------------
// The dialogs

class DialogTest : public ::testing::Test {
protected:
  // Each test starts with no remembered multiplexer state and a port list of two names. It leaves
  // the list source empty at the end.
  void SetUp() override {
    dob::plugin::muxMemory() = {};
    dob::plugin::setPortListSource([] { return std::vector<std::string>{"COM1", "COM2"}; });
  }
  void TearDown() override {
    dob::plugin::setPortListSource({});
    dob::plugin::muxMemory() = {};
  }
};

// Gives the entry texts of a combo box in their order, so whole lists can be compared.
std::vector<std::string> texts(const dob::plugin::ComboBox& combo) {
  std::vector<std::string> all;
  for (const auto& entry : combo.entries) all.push_back(entry.text);
  return all;
}

// The DSP-585 dialog refuses scale numbers 0 and 100 at control 1011 and takes 99. The first
// data-bits entry is 7.
TEST_F(DialogTest, TheScaleDialogFollowsTheModel) {
  dsp585::SUConfig config{};
  dsp585::setDefaultConfig(config, false);
  dsp585::CDspConfigDlg dsp(config, false);
  ASSERT_TRUE(dsp.OnInitDialog());
  EXPECT_EQ(texts(dsp.speed), (std::vector<std::string>{"1200", "2400", "4800", "9600"}));
  EXPECT_EQ(dsp.speed.shownText(), "9600");
  EXPECT_EQ(texts(dsp.muxType), (std::vector<std::string>{"Elzab 4x", "Falwi", "MPX4s"}));
  EXPECT_EQ(dsp.scaleNumber.text, "1");
  EXPECT_TRUE(dsp.keepPlu1And2.enabled);
  EXPECT_TRUE(dsp.keepPlu1And2.checked);
  dsp.keepPlu1And2.checked = false;
  dsp.scaleNumber.text = "0";
  EXPECT_FALSE(dsp.OnOK());
  EXPECT_EQ(dsp.lastExchange().failedControl(), 1011);
  dsp.scaleNumber.text = "100";
  EXPECT_FALSE(dsp.OnOK());
  dsp.scaleNumber.text = "99";
  dsp.dataBits.select(0);
  dsp.binaryDump.checked = true;
  ASSERT_TRUE(dsp.OnOK());
  EXPECT_EQ(config.scaleNumber, 99u);
  EXPECT_EQ(config.keepPlu1And2, 0);
  EXPECT_EQ(config.line.dataBits, 7);
  EXPECT_EQ(config.binaryDump, 1);

  dsp585::SUConfig alexiaConfig{};
  dsp585::setDefaultConfig(alexiaConfig, true);
  alexiaConfig.keepPlu1And2 = 1;  // stored earlier; the Alexia's dialog keeps it
  dsp585::CDspConfigDlg alexia(alexiaConfig, true);
  ASSERT_TRUE(alexia.OnInitDialog());
  EXPECT_EQ(texts(alexia.speed), (std::vector<std::string>{"2400", "4800", "9600", "19200", "38400"}));
  // The Alexia's PLU box is disabled, and OnOK leaves the stored value alone though the box was
  // unchecked.
  EXPECT_FALSE(alexia.keepPlu1And2.enabled);
  alexia.keepPlu1And2.checked = false;
  ASSERT_TRUE(alexia.OnOK());
  EXPECT_EQ(alexiaConfig.keepPlu1And2, 1);
  EXPECT_STREQ(dsp585::CDspConfigDlg::kTitle, "Konfiguracja wagi");
}

// Checking returnable packages prompts once with the notice; unchecking prompts nothing. A maxPlu
// of 10000 fails at control 1011 and 250 is taken.
TEST_F(DialogTest, TheRegisterDialogWarnsAboutReturnablePackages) {
  dsa100::SUConfig config{};
  dsa100::setDefaultConfig(config);
  dsa100::CDsaConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(texts(dialog.speed), (std::vector<std::string>{"1200", "2400", "4800", "9600", "19200"}));
  EXPECT_EQ(dialog.dataBits.shownText(), "8");
  EXPECT_EQ(dialog.parity.shownText(), "O");
  EXPECT_EQ(dialog.maxPlu.text, "9999");
  EXPECT_FALSE(dialog.returnablePackages.checked);

  dob::os::PromptRecorder prompts;
  dialog.OnReturnablePackagesClicked(true);
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].text, dsa100::kReturnablePackagesNotice);
  EXPECT_EQ(prompts.prompts()[0].caption, "devbase");
  EXPECT_EQ(prompts.prompts()[0].style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
  EXPECT_TRUE(dialog.returnablePackages.checked);
  dialog.OnReturnablePackagesClicked(false);
  EXPECT_EQ(prompts.prompts().size(), 1u);  // unchecking says nothing
  dialog.returnablePackages.checked = true;

  dialog.maxPlu.text = "10000";
  EXPECT_FALSE(dialog.OnOK());
  EXPECT_EQ(dialog.lastExchange().failedControl(), 1011);
  dialog.maxPlu.text = "250";
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(config.maxPlu, 250u);
  EXPECT_EQ(config.returnablePackages, 1);
}

// Both dialogs are driven by control id through DialogSession. In the scale's dialog, 1011 takes
// the number, 1006 clears the kept-PLU box (set by default), choice 2 of 1003 gives parity E, and
// kIdAbout opens the about box. In the register's dialog, 1006 checks returnable packages and 1010
// checks the binary dump.
TEST(DataprocessForms, BothDialogsHaveTheirDevicePartsTitlesAndAboutBox) {
  dsp585::SUConfig scale{};
  dsp585::setDefaultConfig(scale, false);
  dsp585::CDspConfigDlg dsp(scale, false);
  ASSERT_TRUE(dsp.OnInitDialog());
  dsa100::SUConfig register_{};
  dsa100::setDefaultConfig(register_);
  dsa100::CDsaConfigDlg dsa(register_);
  ASSERT_TRUE(dsa.OnInitDialog());
  EXPECT_EQ(dsp.title(), "Konfiguracja wagi");
  EXPECT_EQ(dsa.title(), "Konfiguracja kasy");

  dob::os::PromptRecorder prompts;
  std::vector<std::string> shown;
  // The runner stands in for showing a modal box: it records the first control's caption and
  // answers IDOK. The previous runner is put back afterwards.
  const dob::ui::DialogRunner previous = dob::ui::setDialogRunner([&](dob::ui::DialogModel& box) {
    shown.push_back(box.controls().controls().front().caption);
    return IDOK;
  });
  dob::ui::DialogSession scaleSession(dsp);
  EXPECT_TRUE(scaleSession.type(1011, "42"));
  EXPECT_TRUE(scaleSession.click(1006));
  EXPECT_TRUE(scaleSession.choose(1003, 2));
  EXPECT_TRUE(scaleSession.press(dob::plugin::kIdAbout));
  EXPECT_TRUE(scaleSession.press(IDOK));
  dob::ui::DialogSession registerSession(dsa);
  EXPECT_TRUE(registerSession.click(1006));  // the register's limits are told
  EXPECT_TRUE(registerSession.click(1010));
  EXPECT_TRUE(registerSession.press(IDOK));
  dob::ui::setDialogRunner(previous);
  // Only the about box went through the runner, and only the register's notice through the
  // prompts.
  EXPECT_EQ(shown, std::vector<std::string>{"Sterownik urz\xb9" "dze\xf1 DATAPROCESS"});
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].text, dsa100::kReturnablePackagesNotice);
  EXPECT_EQ(scale.scaleNumber, 42u);
  EXPECT_EQ(scale.keepPlu1And2, 0);
  EXPECT_EQ(scale.line.parity, 'E');
  EXPECT_EQ(register_.returnablePackages, 1);
  EXPECT_EQ(register_.binaryDump, 1);
}

}  // namespace
}  // namespace plugdataprocess
