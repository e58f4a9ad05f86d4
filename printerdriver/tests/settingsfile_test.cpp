// The device's settings file (prog_kom.cfg) of jobs queued behind each other on one driver object: every job's
// device program finds the device's own record, as the host holds it when the job starts, and no job writes over
// or removes the file of another.
#include "printerdriver/tests/driverfixture.h"
#include "printerdriver/tests/hold.h"

namespace pdtest {
namespace {

using ::testing::_;
using ::testing::ElementsAre;

// The settings array the host holds after a successful "Konfiguracja" that left `record`: the header marked
// configured, then the record.
std::vector<uint8_t> configuredWith(const std::string& record) {
  std::vector<uint8_t> bytes = settingsWith(record);
  bytes[20] = 1;
  return bytes;
}

TEST_F(DriverTest, RequestsQueuedBehindARunningJobEachRunWithTheDevicesRecord) {
  writeDeviceFile("prog_kom.cfg", "left=by a killed run\n");
  document_.list = {Position{}};
  create();
  Hold hold(deviceFolder());
  test();
  ASSERT_TRUE(hold.waitUntilRunning());  // the dispatcher reads the next requests while this job runs
  print();
  report();
  special(38);
  test();
  hold.letGo();
  release();
  EXPECT_THAT(runs(), ElementsAre("SprawdzeniePo\xB3\xB9" "czenia", "WydrukFiskalny", "RaportFiskalny",
                                  "OtwieranieSzuflady", "SprawdzeniePo\xB3\xB9" "czenia"));
  EXPECT_THAT(records(), ElementsAre("connection=1;", "connection=1;", "connection=1;", "connection=1;",
                                     "connection=1;"));
  EXPECT_EQ(document_.registered, 1);
  EXPECT_FALSE(std::filesystem::exists(deviceFolder() / "prog_kom.cfg"));
}

TEST_F(DriverTest, ARequestDroppedWhileAJobRunsLeavesThatJobsFileAlone) {
  document_.list = {Position{}};
  ON_CALL(document_.document, get_NumerPelny(_)).WillByDefault([](BSTR*) { return E_ACCESSDENIED; });
  create();
  Hold hold(deviceFolder());
  test();
  ASSERT_TRUE(hold.waitUntilRunning());
  print();  // its header cannot be read: the request ends while the test's program still runs
  EXPECT_TRUE(eventually([this] { return status_.finals() == 1; }));
  hold.letGo();
  release();
  EXPECT_THAT(records(), ElementsAre("connection=1;"));
  EXPECT_EQ(document_.registered, 0);
}

TEST_F(DriverTest, AJobRunsWithTheRecordAnEarlierQueuedJobWroteBack) {
  writeDeviceFile("fake.cfg", "newrecord=port=COM2;speed=9600\n");
  create();
  special(35);
  test();
  special(35);
  release();
  EXPECT_THAT(records(), ElementsAre("connection=1;", "port=COM2;speed=9600;", "port=COM2;speed=9600;"));
  EXPECT_EQ(settings(), configuredWith("port=COM2\nspeed=9600\n"));
}

TEST_F(DriverTest, ADeviceWithoutARecordRunsWithoutAFileEvenWhenAnEarlierRunLeftOne) {
  setSettings(settingsWith(""));
  writeDeviceFile("prog_kom.cfg", "left=by a killed run\n");
  create();
  test();
  release();
  EXPECT_THAT(records(), ElementsAre("(none)"));
}

// A configuration the dispatcher could not read (here: its model is not installed; so too a device another
// operation holds) ends its job with the reason, before anything in the data folder is touched, and says nothing of
// the document's registration.
TEST_F(DriverTest, AConfigurationThatCannotBeReadLeavesTheDataFolderAlone) {
  model_ = "Nieznana|Nikt";
  document_.list = {Position{}};
  writeDeviceFile("raport.xml", "another operation's report");
  writeDeviceFile("prog_kom.cfg", "another operation's record");
  create();
  test();
  print();
  release();
  EXPECT_EQ(deviceFile("raport.xml"), "another operation's report");
  EXPECT_EQ(deviceFile("prog_kom.cfg"), "another operation's record");
  EXPECT_TRUE(runs().empty());
  EXPECT_EQ(document_.registered, -100);
  EXPECT_TRUE(status_.has("KodKoniec(128," + std::to_string(0x80000033u) + ")"));
  bool reason = false;
  for (const std::string& line : status_.lines()) reason = reason || line.find("Nieznana") != std::string::npos;
  EXPECT_TRUE(reason);
}

// The real device program and the test plug-in, which reads its settings from prog_kom.cfg.
class QueuedRealProgramTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    useRealProgram();
    ::setenv("DOB_SLEEP_SCALE", "0.01", 0);
  }
};

TEST_F(QueuedRealProgramTest, TwoQueuedConnectionTestsBothFindADeviceThatDoesNotAnswer) {
  setSettings(settingsWith("connection=0\n"));
  create();
  test();
  test();
  release();
  const std::string none = "KodKoniec(128," + std::to_string(0x80000033u) + ")";
  std::vector<std::string> finals;
  for (const std::string& line : status_.lines())
    if (line.rfind("KodKoniec(", 0) == 0) finals.push_back(line);
  EXPECT_THAT(finals, ElementsAre(none, none));
}

TEST_F(QueuedRealProgramTest, ATestAPrintAndTheConfigurationFunctionEachRunWithTheDevicesRecord) {
  const std::string record = "connection=0\nprint=0\n";
  setSettings(settingsWith(record));
  document_.list = {Position{}};
  create();
  test();
  print();
  special(35);
  release();
  EXPECT_EQ(status_.finals(), 3);
  EXPECT_TRUE(status_.has("KodKoniec(128," + std::to_string(0x80000033u) + ")"));
  EXPECT_EQ(document_.registered, 0);  // the device refuses to print: its record says so
  EXPECT_EQ(settings(), configuredWith(record));  // the whole record written back, not the header alone
  EXPECT_FALSE(std::filesystem::exists(deviceFolder() / "prog_kom.cfg"));
}

TEST_F(QueuedRealProgramTest, ThreeConnectionTestsInARowOnAnAnsweringDevice) {
  create();
  test();
  test();
  test();
  release();
  std::vector<std::string> finals;
  for (const std::string& line : status_.lines())
    if (line.rfind("KodKoniec(", 0) == 0) finals.push_back(line);
  EXPECT_THAT(finals, ElementsAre("KodKoniec(0,50)", "KodKoniec(0,50)", "KodKoniec(0,50)"));
}

}  // namespace
}  // namespace pdtest
