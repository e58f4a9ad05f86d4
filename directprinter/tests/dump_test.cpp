// The transmission dump of the printer's port: its file, its records, its name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "directprinter/serialport.h"
#include "directprinter/tests/portfixture.h"
#include "directprinter/transmissiondump.h"

namespace {

using namespace directprintertest;

// Each test gets a port on a fake line with a manual clock, and its dump file goes into the test's
// own private folder.
class PortDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useFakeLine(port, clock, line);
    file = folder.path() / "dump.dmp";
    // The dump file is set before any open, so the tests' first open already writes to it.
    port.setDumpFile(file.string());
  }

  PrivateFolder folder;
  dob::os::ManualClock clock;
  CBufferedSerialPort port;
  dob::serial::FakeLine* line = nullptr;
  std::filesystem::path file;
};

TEST_F(PortDumpTest, AnOpenAndCloseWithoutTrafficLeaveTheFourByteHeader) {
  ASSERT_TRUE(port.resetBuffers());
  ASSERT_EQ(port.openSerialPort(), kPrtclOk);
  port.closeSerialPort();
  EXPECT_EQ(readFile(file), bytesOf(std::string("DMP\x01", 4)));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Only the owner may read and write the dump.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PortDumpTest, TrafficDeciphersWithRc4InTheOrderItPassed) {
  ASSERT_TRUE(port.resetBuffers());
  ASSERT_EQ(port.openSerialPort(), kPrtclOk);
  line->queueIncoming(std::string("\x06\x41", 2));
  line->queueSilence();
  uint8_t byte = 0;
  EXPECT_EQ(port.writeByte(0x05), kPrtclOk);
  // The mark and rollback make the two incoming bytes readable twice, while the dump holds them
  // once.
  port.mark();
  EXPECT_EQ(port.readByte(byte), kPrtclOk);
  EXPECT_EQ(port.readByte(byte), kPrtclOk);
  port.rollback();
  EXPECT_EQ(port.readByte(byte), kPrtclOk);  // again from the re-read buffer: no record
  EXPECT_EQ(port.readByte(byte), kPrtclOk);
  EXPECT_EQ(port.readByte(byte), kPrtclReadTimeout);  // nothing read, nothing recorded
  EXPECT_EQ(port.writeByte(0x1B), kPrtclOk);
  port.closeSerialPort();
  // The records come back deciphered as a tag and a byte: 2 before each written byte and 1 before
  // each read byte, in the order of the calls; the rolled-back reads and the timeout add nothing.
  EXPECT_EQ(dumpRecords(file), (Bytes{2, 0x05, 1, 0x06, 1, 0x41, 2, 0x1B}));
}

TEST_F(PortDumpTest, EveryOpenStartsTheFileAndTheKeystreamAfresh) {
  ASSERT_TRUE(port.resetBuffers());
  ASSERT_EQ(port.openSerialPort(), kPrtclOk);
  port.writeByte('a');
  port.writeByte('b');
  port.closeSerialPort();
  ASSERT_EQ(port.openSerialPort(), kPrtclOk);
  port.writeByte('c');
  port.closeSerialPort();
  // The second open starts the file over, so 'a' and 'b' are gone and only 'c' is left.
  EXPECT_EQ(dumpRecords(file), (Bytes{2, 'c'}));
}

TEST(TransmissionDump, BlocksTextsAndEmptyRecords) {
  PrivateFolder folder;
  CTransmissionDumpFile dump;
  dump.setFileName((folder.path() / "blocks.dmp").string());
  ASSERT_TRUE(dump.open());
  // Zero lengths, null pointers and empty texts are all refused with false.
  EXPECT_FALSE(dump.recordBlock("xyz", 0));  // nothing written, no keystream used
  EXPECT_FALSE(dump.recordBlock(nullptr, 3));
  EXPECT_FALSE(dump.recordText(""));
  EXPECT_FALSE(dump.recordText(nullptr));
  EXPECT_TRUE(dump.recordText("AB"));
  EXPECT_TRUE(dump.recordRead(0x06));
  EXPECT_TRUE(dump.close());
  // The text record is tag 4, a four-byte length with its low byte first (2, 0, 0, 0), then "AB";
  // the read record follows as 1, 0x06.
  EXPECT_EQ(dumpRecords(folder.path() / "blocks.dmp"), bytesOf(std::string("\x04\x02\0\0\0AB\x01\x06", 9)));
}

TEST(TransmissionDump, AFileThatCannotBeMadeOnlyStopsTheRecords) {
  PrivateFolder folder;
  std::filesystem::create_directory(folder.path() / "target");
  std::filesystem::create_symlink(folder.path() / "target" / "kept.dmp", folder.path() / "link.dmp");
  CTransmissionDumpFile dump;
  dump.setFileName((folder.path() / "link.dmp").string());
  // The open fails on the symbolic link and creates nothing at its target, and later records
  // return false.
  EXPECT_FALSE(dump.open());  // never through a symbolic link
  EXPECT_FALSE(dump.recordWrite(1));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "target" / "kept.dmp"));
  // A folder that does not exist also makes open return false.
  dump.setFileName((folder.path() / "missing" / "x.dmp").string());
  EXPECT_FALSE(dump.open());
}

TEST(TransmissionDump, FileNameOfADevice) {
  const std::time_t when = localTime(2024, 3, 5, 14, 7, 9);
  // The time goes into the name as year, month, day, hour, minute and second, two digits each:
  // 2024-03-05 14:07:09 gives 240305140709.
  EXPECT_EQ(deviceDumpFileName("/dane", "Drukarka", when), "/dane/Drukarka - 240305140709.dmp");
  // A trailing slash on the folder is not doubled, and an empty folder leaves just the bare name.
  EXPECT_EQ(deviceDumpFileName("/dane/", "Drukarka", when), "/dane/Drukarka - 240305140709.dmp");
  EXPECT_EQ(deviceDumpFileName("", "Drukarka", when), "Drukarka - 240305140709.dmp");
  // Bytes above 0x7F, spaces and parentheses pass through unchanged.
  EXPECT_EQ(deviceDumpFileName("/dane", "Kasa \xA3\xF3" "d\x9F (1)", when),
            "/dane/Kasa \xA3\xF3" "d\x9F (1) - 240305140709.dmp");
  // Each slash, backslash, newline and asterisk becomes '_', while the dots are kept, so
  // "../../etc/x\y\n*" turns into ".._.._etc_x_y__".
  EXPECT_EQ(deviceDumpFileName("/dane", "../../etc/x\\y\n*", when), "/dane/.._.._etc_x_y__ - 240305140709.dmp");
  // A NUL byte is a byte like any other a file name cannot hold: the name goes on past it.
  EXPECT_EQ(deviceDumpFileName("/dane", std::string("Kasa\0 1", 7), when), "/dane/Kasa_ 1 - 240305140709.dmp");
}

TEST(TransmissionDump, ADeviceNameWithParentFoldersStaysInTheFolder) {
  PrivateFolder folder;
  const std::filesystem::path data = folder.path() / "data";
  std::filesystem::create_directory(data);
  CTransmissionDumpFile dump;
  // The "../" in the device name is replaced, so the file is created inside data.
  dump.setFileName(deviceDumpFileName(data.string(), "../escape", std::time(nullptr)));
  ASSERT_TRUE(dump.open());
  dump.close();
  int inFolder = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    inFolder += entry.path().extension() == ".dmp" ? 1 : 0;
  }
  EXPECT_EQ(inFolder, 1);
  // The parent folder must hold no .dmp file.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_NE(entry.path().extension(), ".dmp") << entry.path();
  }
}

}  // namespace
