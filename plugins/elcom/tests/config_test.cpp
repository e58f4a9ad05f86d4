// The configuration record (defaults per model, PROG_KOM.CFG) and the device part of the dialog.
#include "plugins/elcom/config.h"

#include <gtest/gtest.h>

#include <cstring>

#include "devbase/devbase.h"
#include "devbase/tests/serialfixture.h"
#include "platform/os/prompt.h"
#include "platform/ui/dialog.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/tests/recordbytes.h"

namespace plugelcom {
namespace {

using dob::plugin::testing::littleEndian;
using dob::plugin::testing::recordText;

// The data file of a model read into a data-file reader that stands as devbase's sterUni.
class ModelScope {
public:
  // Writes a minimal data file naming the model into a temporary folder, reads its header, and
  // points the global sterUni at this reader, so setDefaultConfig sees the model under test.
  explicit ModelScope(const std::string& idModelu) {
    m_folder.write("ster_uni.xml", "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n"
                                   "<Dane xmlns=\"http://www.dobmar.pl/UF/Dane.xsd\" operacja=\"Konfiguracja\" "
                                   "idModelu=\"" + idModelu + "\"/>\r\n");
    EXPECT_EQ(m_reader.readHeader(m_folder.path()), 0);
    sterUni = &m_reader;
  }
  // Resets the global so no later test reads through a reader that is about to be destroyed.
  ~ModelScope() { sterUni = nullptr; }

private:
  // Declared before m_reader, so the reader is destroyed first and the folder it read from
  // outlives it.
  TestFolder m_folder;
  CSterUniXml m_reader;
};

// Builds the expected record byte for byte: the port text padded with zero bytes, two zero bytes,
// then little-endian integers. Only the highest PLU changes with the model, for example 10000 for
// a T10 and 0 for an unknown model.
TEST(ElcomConfig, DefaultRecordsAreByteExactForEveryModel) {
  struct Case {
    const char* id;
    uint32_t highestPlu;
  };
  const Case cases[] = {
      {"devbase_Elcom_Euro500T2", 2000},    {"devbase_Elcom_Euro500T10", 10000}, {"devbase_Elcom_Euro500TX2", 2000},
      {"devbase_Elcom_Euro500TX10", 10000}, {"devbase_Elcom_EuroSmart", 2000},   {"devbase_Elcom_Euro2100TX8", 8000},
      {"devbase_Elcom_Euro2100TX27", 27000}, {"devbase_Elcom_Unknown", 0},
  };
  for (const Case& c : cases) {
    ModelScope model(c.id);
    SUConfig record{};
    EXPECT_EQ(setDefaultConfig(record), 0);
    // The model's highest PLU is the fifth integer after the port field.
    const std::string expected = "COM1" + std::string(246, '\0') + std::string(2, '\0') + littleEndian(9600) +
                                 littleEndian(0) + littleEndian(1) + littleEndian(1) + littleEndian(c.highestPlu) +
                                 littleEndian(1) + littleEndian(0);
    EXPECT_EQ(recordText(record), expected) << c.id;
  }
}

// Saves a record with every edited field changed, checks the file is a 4-byte prefix plus the raw
// record, and reads it back into a zeroed record with defaults as the fallback.
TEST(ElcomConfig, TheRecordRoundTripsThroughTheConfigurationFile) {
  DataFolderScope folder;
  ClearError("");
  SUConfig saved{};
  setDefaultConfig(saved);
  std::strcpy(saved.port, "/dev/ttyS7");
  saved.speed = 38400;
  saved.highestPlu = 12345;
  saved.registerNumber = 42;
  saved.binaryDump = 1;
  ASSERT_EQ(dob::plugin::saveConfigBytes(dob::plugin::recordBytes(saved)), 0);
  EXPECT_EQ(folder.root().read("data/prog_kom.cfg").size(), 4 + sizeof(SUConfig));
  SUConfig read{};
  ASSERT_EQ(dob::plugin::readConfigBytes(dob::plugin::recordBytes(read), false, [&] { return setDefaultConfig(read); }),
            0);
  EXPECT_EQ(recordText(read), recordText(saved));
}

class ElcomDialogTest : public ::testing::Test {
protected:
  // Resets the multiplexer memory and injects a fixed port list so each dialog test starts from
  // the same state; highest PLU 27000 stands apart from the model defaults.
  void SetUp() override {
    dob::plugin::muxMemory() = {};
    dob::plugin::setPortListSource([] { return std::vector<std::string>{"COM1", "COM4"}; });
    setDefaultConfig(config);
    config.highestPlu = 27000;
  }
  // Clears the injected port list so later tests do not see the fake ports.
  void TearDown() override { dob::plugin::setPortListSource({}); }

  SUConfig config{};
};

TEST_F(ElcomDialogTest, OpeningShowsTheRecord) {
  config.speed = 38400;
  config.registerNumber = 7;
  CElcomConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  // Two speeds are offered and 9600 comes first; the shown text follows the record's 38400, not
  // the first entry.
  ASSERT_EQ(dialog.speed.entries.size(), 2u);
  EXPECT_EQ(dialog.speed.entries[0].text, "9600");
  EXPECT_EQ(dialog.speed.shownText(), "38400");
  ASSERT_EQ(dialog.muxType.entries.size(), 3u);
  EXPECT_EQ(dialog.muxType.entries[0].text, "Elzab 4x");
  EXPECT_EQ(dialog.muxType.entries[2].text, "MPX4s");
  // The multiplexer type list is disabled with the fixture's default record.
  EXPECT_FALSE(dialog.muxType.enabled);
  EXPECT_EQ(dialog.highestPlu.text, "27000");
  EXPECT_EQ(dialog.registerNumber.text, "7");
  EXPECT_FALSE(dialog.binaryDump.checked);
}

// With no edits, OnOK writes back every field unchanged, so the record's bytes stay identical.
TEST_F(ElcomDialogTest, OkWithUnchangedValuesKeepsTheRecord) {
  const std::string before = recordText(config);
  CElcomConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(recordText(config), before);
}

TEST_F(ElcomDialogTest, FieldsAreValidatedBeforeTheRecordChanges) {
  struct Case {
    const char* highestPlu;
    const char* registerNumber;
    int failedControl;  // 0: accepted
  };
  // A bad register number (0, 100, "x") fails on control 1008 and a bad highest PLU ("abc", empty)
  // on 1007; "90000" with "99" is accepted.
  const Case cases[] = {
      {"27000", "0", 1008}, {"27000", "100", 1008}, {"27000", "x", 1008}, {"abc", "1", 1007},
      {"", "1", 1007},      {"27000", "1", 0},      {"90000", "99", 0},
  };
  for (const Case& c : cases) {
    SUConfig record = config;
    const std::string before = recordText(record);
    CElcomConfigDlg dialog(record);
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.highestPlu.text = c.highestPlu;
    dialog.registerNumber.text = c.registerNumber;
    EXPECT_EQ(dialog.OnOK(), c.failedControl == 0) << c.highestPlu << " " << c.registerNumber;
    if (c.failedControl != 0) {
      EXPECT_EQ(dialog.lastExchange().failedControl(), c.failedControl);
      // On failure the record keeps all its bytes, so validation runs before any field is written.
      EXPECT_EQ(recordText(record), before);
    } else {
      EXPECT_EQ(record.highestPlu, std::stoi(c.highestPlu));
      EXPECT_EQ(record.registerNumber, std::stoi(c.registerNumber));
    }
  }
}

TEST_F(ElcomDialogTest, TheMultiplexerChannelIsCheckedAgainstItsType) {
  config.muxEnabled = 1;
  CElcomConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  // Selecting list index 0 limits the channel to 4 and stores type 1 (index + 1), as the final
  // asserts show.
  dialog.OnMuxTypeSelected(0);  // Elzab 4x: 4 channels
  dialog.muxChannelEdit.text = "5";
  EXPECT_FALSE(dialog.OnOK());
  // Channel 5 is refused on the channel control, and the same dialog then accepts 4 without being
  // reopened.
  EXPECT_EQ(dialog.lastExchange().failedControl(), 1002);
  dialog.muxChannelEdit.text = "4";
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(config.muxType, 1);
  EXPECT_EQ(config.muxChannel, 4u);
}

TEST_F(ElcomDialogTest, BinaryDumpBoxShowsTheNoticeWhenChecked) {
  dob::os::PromptRecorder prompts;
  CElcomConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  // Checking the box shows exactly one notice; the prefix test (rfind at position 0) ignores the
  // rest of its text.
  dialog.OnBinaryDumpClicked(true);
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].caption, "devbase");
  EXPECT_EQ(prompts.prompts()[0].text.rfind("W\xb3\xb9" "czono binarny zapis transmisji.", 0), 0u);
  ASSERT_TRUE(dialog.OnOK());
  EXPECT_EQ(config.binaryDump, 1);
}

TEST_F(ElcomDialogTest, TheFormHasTheDevicePartAndTheAboutBox) {
  dob::os::PromptRecorder prompts;
  CElcomConfigDlg dialog(config);
  ASSERT_TRUE(dialog.OnInitDialog());
  std::vector<std::string> shown;
  // Replaces the dialog runner so the About box is recorded as title and first caption and
  // answered IDOK without showing; the previous runner is restored before the assertions.
  const dob::ui::DialogRunner previous = dob::ui::setDialogRunner([&](dob::ui::DialogModel& box) {
    shown.push_back(box.title() + ": " + box.controls().controls().front().caption);
    return IDOK;
  });
  dob::ui::DialogSession session(dialog);
  EXPECT_TRUE(session.type(CElcomConfigDlg::kIdHighestPlu, "30000"));
  EXPECT_TRUE(session.type(CElcomConfigDlg::kIdRegisterNumber, "12"));
  // Control 1006 toggles the binary dump: the single notice and binaryDump 1 at the end show it.
  EXPECT_TRUE(session.click(1006));
  EXPECT_TRUE(session.press(dob::plugin::kIdAbout));
  dob::ui::setDialogRunner(previous);
  EXPECT_EQ(shown, std::vector<std::string>{"Program komunikacyjny: Sterownik urz\xb9" "dze\xf1 Elcom"});
  EXPECT_EQ(prompts.prompts().size(), 1u);  // the dump's notice
  // Pressing IDOK through the session commits the typed values into the record, as the last three
  // asserts check.
  EXPECT_TRUE(session.press(IDOK));
  EXPECT_EQ(session.result(), IDOK);
  EXPECT_EQ(config.highestPlu, 30000);
  EXPECT_EQ(config.registerNumber, 12);
  EXPECT_EQ(config.binaryDump, 1);
}

}  // namespace
}  // namespace plugelcom
