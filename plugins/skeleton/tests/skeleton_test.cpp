// The skeleton's life: attach by operation, the device hook, "Konfiguracja" with and without a dialog.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devbase/tests/serialfixture.h"
#include "plugins/skeleton/tests/datafile.h"
#include "platform/os/prompt.h"
#include "platform/serial/fakeline.h"
#include "plugins/skeleton/devicedialogs.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/skeleton/skeleton.h"

namespace {

using dob::plugin::PluginSkeleton;
using dob::plugin::recordBytes;

// Counts each hook call and lets a test choose the outcome of binding libraries and opening the
// device; m_record is the same record the base fills.
class TestSkeleton final : public PluginSkeleton {
public:
  // The base gets recordBytes(record) and a defaults filler bound to the same record by reference,
  // so `record` must outlive the skeleton.
  explicit TestSkeleton(plugnovitus::SUConfig& record)
      : PluginSkeleton(recordBytes(record), [&record] { return plugnovitus::setDefaultConfig(record); }),
        m_record(record) {}

  int openResult = 0;
  int opened = 0;
  int closed = 0;
  bool bindResult = true;
  int bound = 0;
  int released = 0;

protected:
  bool bindLibraries() override {
    ++bound;
    // When bindResult is false, error 22 is set naming the library, and the result is whether
    // SetError returned 0.
    return bindResult || SetError(22, "libmaker.so") == 0;
  }
  void releaseLibraries() override { ++released; }
  int openDevice() override {
    ++opened;
    // A nonzero openResult becomes the error number, with the configured port as its text;
    // SetError's return is passed back.
    return openResult == 0 ? 0 : SetError(openResult, m_record.port);
  }
  void closeDevice() override { ++closed; }
  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
    return std::make_unique<dob::plugin::CNovitusConfigDlg>(m_record);
  }

private:
  plugnovitus::SUConfig& m_record;
};

// Lays out a config file: the record's 4-byte checksum, least significant byte first, then the
// record bytes. For example, checksum 0x11223344 is written 44 33 22 11.
std::string withCheck(const plugnovitus::SUConfig& record) {
  const auto body = recordBytes(record);
  const uint32_t check = dob::plugin::configChecksum(body);
  std::string file(4, '\0');
  for (int k = 0; k < 4; ++k) file[static_cast<size_t>(k)] = static_cast<char>(check >> (8 * k));
  return file + std::string(body.begin(), body.end());
}

class SkeletonTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Clears any dialog runner so no test inherits one set by another.
    dob::plugin::setConfigDialogRunner({});
    // raport and sterUni are globals the plug-in reads; TearDown nulls them so neither points into
    // a destroyed fixture.
    raport = &report.raport();
  }
  void TearDown() override {
    sterUni = nullptr;
    raport = nullptr;
    dob::plugin::setConfigDialogRunner({});
  }

  // Parses a data file of the operation and makes it the run's.
  void operation(const std::string& name) {
    // Writes a data file naming only the operation, parses its header and makes it the run's
    // through sterUni.
    folder.root().write("data/STER_UNI.XML", skeletontest::emptyDataFile(name));
    ASSERT_EQ(data.readHeader(folder.data()), 0) << GetErrorMsg();
    sterUni = &data;
  }
  void writeConfig(const plugnovitus::SUConfig& record) { folder.root().write("data/prog_kom.cfg", withCheck(record)); }
  std::string configFile() { return folder.root().read("data/prog_kom.cfg"); }

  DataFolderScope folder;
  ReportCapture report;
  CSterUniXml data;
  plugnovitus::SUConfig config{};
  // Declared after config, and members are built in declaration order, so the record exists when
  // the skeleton binds to it.
  TestSkeleton skeleton{config};
};

TEST_F(SkeletonTest, KonfiguracjaWithoutAFileStartsFromTheDefaultsAndOpensNoDevice) {
  operation("Konfiguracja");
  // Filling the record with 0x55 shows that attach rewrites all of it: defaults set and padding
  // back to zero.
  std::memset(&config, 0x55, sizeof config);
  ASSERT_TRUE(skeleton.attach());
  EXPECT_EQ(skeleton.opened, 0);
  EXPECT_STREQ(config.port, "COM1");
  EXPECT_EQ(config.speed, 19200u);
  EXPECT_EQ(config.padding0[0], 0);  // the record was zero-filled at attach
}

TEST_F(SkeletonTest, OtherOperationWithoutAFileWorksWithTheDefaultsKeepsThemAndSaysSo) {
  operation("Przesy\xb3" "anieTowar\xf3w");
  ASSERT_TRUE(skeleton.attach()) << GetErrorMsg();
  EXPECT_EQ(GetErrorNum(), 0);
  EXPECT_EQ(skeleton.opened, 1);
  EXPECT_STREQ(config.port, "COM1");
  plugnovitus::SUConfig defaults{};
  plugnovitus::setDefaultConfig(defaults);
  EXPECT_EQ(configFile(), withCheck(defaults));  // kept: the next run reads it
  skeleton.detach();
  const auto messages = report.messages();
  // The missing file produces exactly one report message.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Brak pliku konfiguracji PROG_KOM.CFG: przyj\xeato domy\x9clne ustawienia urz\xb9" "dzenia. "
                         "Zmienia je funkcja specjalna Konfiguracja.");
}

TEST_F(SkeletonTest, OtherOperationReadsTheFileThenOpensTheDevice) {
  plugnovitus::SUConfig stored{};
  plugnovitus::setDefaultConfig(stored);
  std::strcpy(stored.port, "/dev/ttyS4");
  writeConfig(stored);
  operation("SprawdzeniePo\xb3\xb9" "czenia");
  ASSERT_TRUE(skeleton.attach());
  EXPECT_EQ(skeleton.opened, 1);
  EXPECT_STREQ(config.port, "/dev/ttyS4");
  skeleton.detach();
  EXPECT_EQ(skeleton.closed, 1);
}

TEST_F(SkeletonTest, DeviceFailureRefusesTheLoad) {
  plugnovitus::SUConfig stored{};
  plugnovitus::setDefaultConfig(stored);
  writeConfig(stored);
  operation("SprawdzeniePo\xb3\xb9" "czenia");
  skeleton.openResult = 1002;
  EXPECT_FALSE(skeleton.attach());
  EXPECT_EQ(GetErrorNum(), 1002);
}

// A sales read whose register cannot be reached leaves the sales there and says so, as every sales read does.
TEST_F(SkeletonTest, ASalesReadThatCannotOpenItsDeviceSaysTheSalesStay) {
  plugnovitus::SUConfig stored{};
  plugnovitus::setDefaultConfig(stored);
  writeConfig(stored);
  operation("Odbi\xf3rSprzeda\xbfy");
  skeleton.openResult = 1002;
  EXPECT_FALSE(skeleton.attach());
  raport = nullptr;
  const std::string file = report.file();
  // Only the text from <Status> on is inspected, so the type and text found belong to the status.
  const std::string status = file.substr(file.find("<Status>"));
  EXPECT_EQ(elementTexts(status, "Typ"), std::vector<std::string>{"E"});
  const std::vector<std::string> text = elementTexts(status, "Tre\x9c\xe6");
  ASSERT_EQ(text.size(), 1u);
  EXPECT_NE(text[0].find(dob::plugin::kSalesKeptText), std::string::npos) << text[0];
}

// A maker's library is bound for every operation before the record is read, and released whenever the
// load ends: at detach, or at once when the load is refused after binding.
TEST_F(SkeletonTest, LibrariesAreBoundFirstAndAlwaysReleased) {
  operation("Konfiguracja");
  ASSERT_TRUE(skeleton.attach());
  EXPECT_EQ(skeleton.bound, 1);
  skeleton.detach();
  EXPECT_EQ(skeleton.released, 1);

  // Binding fails, so the load stops with error 22 and nothing new is released; the count stays at
  // 1.
  skeleton.bindResult = false;
  EXPECT_FALSE(skeleton.attach());
  EXPECT_EQ(GetErrorNum(), 22);
  EXPECT_EQ(skeleton.released, 1);  // nothing was bound

  // Clears error 22 so the next check sees only the new attach's error.
  ClearError("");
  skeleton.bindResult = true;
  folder.root().write("data/prog_kom.cfg", "\x01\x02");  // a damaged record: refused after binding
  operation("Przesy\xb3" "anieTowar\xf3w");
  EXPECT_FALSE(skeleton.attach());
  // A two-byte file is refused with error 3 after binding, and that attach's libraries are
  // released at once, bringing the count to 2.
  EXPECT_EQ(GetErrorNum(), 3);
  EXPECT_EQ(skeleton.released, 2);
}

TEST_F(SkeletonTest, DamagedFileRefusesKonfiguracjaToo) {
  folder.root().write("data/prog_kom.cfg", "\x01\x02");
  operation("Konfiguracja");
  EXPECT_FALSE(skeleton.attach());
  EXPECT_EQ(GetErrorNum(), 3);
}

TEST_F(SkeletonTest, KonfiguracjaWithoutADisplayKeepsAndSavesTheRecordAndSaysSo) {
  operation("Konfiguracja");
  ASSERT_TRUE(skeleton.attach());
  EXPECT_EQ(skeleton.konfiguracja(), 0);
  plugnovitus::SUConfig defaults{};
  plugnovitus::setDefaultConfig(defaults);
  EXPECT_EQ(configFile(), withCheck(defaults));
  const auto messages = report.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], dob::plugin::kHeadlessConfigurationText);
}

TEST_F(SkeletonTest, KonfiguracjaOkSavesAndCancelLeavesTheFile) {
  plugnovitus::SUConfig stored{};
  plugnovitus::setDefaultConfig(stored);
  writeConfig(stored);
  const std::string before = configFile();
  operation("Konfiguracja");
  ASSERT_TRUE(skeleton.attach());

  // Cancel must leave the file byte for byte as written.
  dob::plugin::setConfigDialogRunner([](dob::plugin::CPluginConfigDlg&) { return IDCANCEL; });
  EXPECT_EQ(skeleton.konfiguracja(), 0);
  EXPECT_EQ(configFile(), before);

  dob::plugin::setConfigDialogRunner([](dob::plugin::CPluginConfigDlg& dialog) {
    dialog.speed.select(7);  // 115200
    return dialog.OnOK() ? IDOK : IDCANCEL;
  });
  EXPECT_EQ(skeleton.konfiguracja(), 0);
  stored.speed = 115200;
  // Only the speed differs from the stored record, so the saved file is the stored record with
  // speed 115200 under a fresh checksum.
  EXPECT_EQ(configFile(), withCheck(stored));
}

}  // namespace

namespace {

TEST(OpenConfiguredPort, OpensThenSelectsTheMultiplexerChannel) {
  ClearError("");
  dob::os::ManualClock clock;
  CRS232 port;
  dob::serial::FakeLine* line = nullptr;
  std::string opened;
  // Records the name and speed the port was opened with and keeps the fake line so its written
  // bytes can be checked.
  port.SetLineOpener([&](const std::string& name, const dob::serial::LineSettings& settings, std::error_code&) {
    opened = name + "@" + std::to_string(settings.speed);
    auto fake = std::make_unique<dob::serial::FakeLine>(&clock);
    line = fake.get();
    return fake;
  });
  char field[250] = "COM3";
  ASSERT_EQ(dob::plugin::openConfiguredPort(port, dob::plugin::serialPortConfig(field, 38400, 1, kMuxMpx4s, 6, false)),
            0);
  EXPECT_EQ(opened, "COM3@38400");
  ASSERT_NE(line, nullptr);
  // After opening, the port has written three '$' bytes followed by the channel number 6 from the
  // config.
  EXPECT_EQ(line->written(), (std::vector<uint8_t>{'$', '$', '$', 6}));

  CRS232 other;
  other.SetLineOpener([&](const std::string&, const dob::serial::LineSettings&, std::error_code&) {
    return std::make_unique<dob::serial::FakeLine>(&clock);
  });
  EXPECT_EQ(dob::plugin::openConfiguredPort(other, dob::plugin::serialPortConfig(field, 9600, 1, kMuxMpx4s, 9, false)),
            1012);
  // Leaves no error behind for later tests.
  ClearError("");
}

// A failure kept in the report's status reads as one sentence before the kept-sales text, whatever it ends with.
TEST(SalesKeptStatus, FailureIsOneSentenceBeforeTheKeptText) {
  // Trailing periods and whitespace are trimmed before a single ". " is added. A failure that is
  // empty or only periods leaves the kept text alone.
  const std::string kept = dob::plugin::kSalesKeptText;
  const struct {
    const char* failure;
    std::string status;
  } cases[] = {{"", kept},
               {"Brak odpowiedzi", "Brak odpowiedzi. " + kept},
               {"Brak odpowiedzi.", "Brak odpowiedzi. " + kept},
               {"Brak odpowiedzi. \t", "Brak odpowiedzi. " + kept},
               {"...", kept}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    ReportCapture report;
    // Each case gets a fresh capture, and raport is cleared right after, so each file holds only
    // that case's status.
    raport = &report.raport();
    dob::plugin::SalesHandover().failed(std::string(c.failure));
    raport = nullptr;
    EXPECT_EQ(elementTexts(report.file(), "Tre\x9c\xe6"), std::vector<std::string>{c.status});
  }
}

}  // namespace
