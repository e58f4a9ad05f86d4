// The configuration file (written "prog_kom.cfg" by the driver, found without regard to case): the check value and the table of files a plug-in may find.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "devbase/errors.h"
#include "devbase/tests/serialfixture.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/suconfig.h"
#include "plugins/skeleton/tests/recordbytes.h"

namespace {

using dob::plugin::configChecksum;
using dob::plugin::readConfigBytes;
using dob::plugin::recordBytes;
using dob::plugin::saveConfigBytes;
using dob::plugin::testing::littleEndian;
using dob::plugin::testing::recordText;

// Copies each character as one byte, so "\xff" becomes the single byte 0xFF. The string itself
// stops at the first NUL of a literal it is built from.
std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// These values pin the checksum, so any change to how it is computed fails here. Empty input gives
// 0.
TEST(ConfigChecksum, KnownValues) {
  EXPECT_EQ(configChecksum(bytes("\xff")), 0x80000000u);
  EXPECT_EQ(configChecksum(bytes("\x80")), 0x80000000u);
  EXPECT_EQ(configChecksum(bytes("abc")), 0x00000252u);
  EXPECT_EQ(configChecksum({}), 0u);
}

// Builds a file in the layout the reader expects: the body's checksum as four little-endian bytes,
// then the body.
std::string withCheck(const std::string& body) { return littleEndian({configChecksum(bytes(body))}) + body; }

class ConfigFileTest : public ::testing::Test {
protected:
  // The saved record differs from the defaults in port, speed and dump, so a read that fell back
  // to defaults cannot pass as a read of the file.
  void SetUp() override {
    ClearError("");
    std::memset(&record, 0, sizeof record);
    plugnovitus::setDefaultConfig(saved);
    std::strcpy(saved.port, "/dev/ttyUSB3");
    saved.speed = 57600;
    saved.binaryDump = 1;
  }
  void TearDown() override { ClearError(""); }

  // useDefaults decides whether a missing file is filled through setDefaultConfig or reported as
  // error 2.
  int read(bool useDefaults) {
    return readConfigBytes(recordBytes(record), useDefaults, [this] { return plugnovitus::setDefaultConfig(record); });
  }
  void writeFile(const std::string& content) { folder.root().write("data/prog_kom.cfg", content); }
  std::string file() { return folder.root().read("data/prog_kom.cfg"); }

  DataFolderScope folder;
  plugnovitus::SUConfig record{};
  plugnovitus::SUConfig saved{};
};

// A save writes the check and the record, 4 + 276 bytes, and the file gets mode 0600.
TEST_F(ConfigFileTest, SavedRecordReadsBackEqual) {
  ASSERT_EQ(saveConfigBytes(recordBytes(saved)), 0);
  EXPECT_EQ(file().size(), 4 + sizeof saved);
  EXPECT_EQ(read(false), 0);
  EXPECT_EQ(recordText(record), recordText(saved));
  struct stat info {};
  ASSERT_EQ(::stat((folder.data() / "prog_kom.cfg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The check must match the whole body. A longer body is read and its excess ignored. A shorter
// body fills the start of the record and leaves the rest zero. Any mismatch, an extra byte, an
// empty file or one shorter than the check gives error 3 and a zero record.
TEST_F(ConfigFileTest, TableOfFiles) {
  const std::string exact = withCheck(recordText(saved));
  std::string changed = exact;
  // File offset 100 is body byte 96, inside the port field; only its lowest bit is flipped.
  changed[100] ^= 0x01;
  std::string checkChanged = exact;
  // Byte 0 is the low byte of the little-endian check.
  checkChanged[0] ^= 0x01;
  const std::string longer = withCheck(recordText(saved) + std::string(24, '\x7f'));
  const std::string shorter = withCheck(recordText(saved).substr(0, 200));
  struct Case {
    const char* what;
    std::string content;
    int error;
    std::string expected;  // the record afterwards
  };
  const std::string zero(sizeof record, '\0');
  const std::vector<Case> cases = {
      {"exact", exact, 0, recordText(saved)},
      {"long with matching check", longer, 0, recordText(saved)},
      {"short with matching check", shorter, 0, recordText(saved).substr(0, 200) + zero.substr(200)},
      {"one byte changed", changed, 3, zero},
      {"check changed", checkChanged, 3, zero},
      {"one byte appended", exact + "x", 3, zero},
      {"empty", "", 3, zero},
      {"three bytes", std::string("\0\0\0", 3), 3, zero},
      {"only the check", withCheck(""), 0, zero},
  };
  for (const Case& c : cases) {
    ClearError("");
    std::memset(&record, 0, sizeof record);
    writeFile(c.content);
    EXPECT_EQ(read(false), c.error) << c.what;
    EXPECT_EQ(recordText(record), c.expected) << c.what;
    if (c.error != 0) {
      // The error text is err2msg's message for the code followed by " PROG_KOM.CFG".
      EXPECT_EQ(GetErrorMsg(), std::string(err2msg(c.error)) + " PROG_KOM.CFG") << c.what;
    }
  }
}

// Reading defaults never creates the file: even after read(true) succeeds, prog_kom.cfg does not
// exist.
TEST_F(ConfigFileTest, MissingFileGivesDefaultsOnlyWhenAsked) {
  EXPECT_EQ(read(false), 2);
  EXPECT_EQ(GetErrorMsg(), std::string(err2msg(2)) + " PROG_KOM.CFG");
  ClearError("");
  EXPECT_EQ(read(true), 0);
  plugnovitus::SUConfig defaults{};
  plugnovitus::setDefaultConfig(defaults);
  EXPECT_EQ(recordText(record), recordText(defaults));
  EXPECT_FALSE(std::filesystem::exists(folder.data() / "prog_kom.cfg"));
}

// The save replaces the whole file, so the 324 trailing bytes of the longer record do not survive
// behind the new one.
TEST_F(ConfigFileTest, SaveReplacesALongerFileWhole) {
  writeFile(withCheck(recordText(saved) + std::string(324, 'E')));  // left by a plug-in with a larger record
  saved.speed = 1200;
  ASSERT_EQ(saveConfigBytes(recordBytes(saved)), 0);
  EXPECT_EQ(file(), withCheck(recordText(saved)));
  EXPECT_EQ(read(false), 0);
  EXPECT_EQ(record.speed, 1200u);
}

// A symlink at the configuration path is refused: read gives 5 even with useDefaults, save returns
// 1, and the link's target keeps its content.
TEST_F(ConfigFileTest, LinkedFileIsNeitherReadNorWritten) {
  folder.root().write("elsewhere", withCheck(recordText(saved)));
  std::filesystem::create_symlink(folder.root().path() / "elsewhere", folder.data() / "prog_kom.cfg");
  EXPECT_EQ(read(true), 5);
  ClearError("");
  EXPECT_EQ(saveConfigBytes(recordBytes(saved)), 1);
  EXPECT_EQ(folder.root().read("elsewhere"), withCheck(recordText(saved)));
}

// The record is filled with 0xAB first so any byte left untouched stays visible. port[249] being 0
// shows the field's last byte is zeroed even though the text is short.
TEST(SUConfigDefaults, ThePluginsDefaults) {
  plugelzab::SUConfig elzab;
  std::memset(&elzab, 0xAB, sizeof elzab);
  plugelzab::setDefaultConfig(elzab);
  EXPECT_STREQ(elzab.port, "COM1");
  EXPECT_EQ(elzab.port[249], 0);
  EXPECT_EQ(elzab.padding0[0], 0xAB);  // padding keeps what it held
  EXPECT_EQ(elzab.speed, 9600u);
  EXPECT_EQ(elzab.timeout, 3);
  EXPECT_EQ(elzab.reserved, 1);
  EXPECT_EQ(elzab.timeout1, 60);
  EXPECT_EQ(elzab.timeout2, 40);
  EXPECT_EQ(elzab.repeatCount, 4);
  EXPECT_EQ(elzab.connectorGroup, 1);
  EXPECT_EQ(elzab.modemPassword[0], 0);

  plugposnet::SUConfig posnet{};
  plugposnet::setDefaultConfig(posnet);
  EXPECT_EQ(posnet.parity, 'N');
  EXPECT_EQ(posnet.dataBits, 8);
  EXPECT_EQ(posnet.stopBits, 1);
  EXPECT_EQ(posnet.connectionType, 1);
  EXPECT_STREQ(posnet.ipAddress, "10.0.0.1");

  plugnovitus::SUConfig novitus{};
  plugnovitus::setDefaultConfig(novitus);
  EXPECT_EQ(novitus.speed, 19200u);
  EXPECT_EQ(novitus.muxType, 1);
  EXPECT_EQ(novitus.muxChannel, 1u);
  EXPECT_EQ(novitus.binaryDump, 0);
}

}  // namespace
