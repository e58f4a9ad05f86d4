// The transmission dump: file layout, cipher, names and the key setting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <algorithm>
#include <string>

#include "devbase/dump.h"
#include "devbase/tests/serialfixture.h"

namespace {

// Each test gets its own data folder, which is where dump files are written.
class DumpTest : public ::testing::Test {
protected:
  DataFolderScope folder;

  std::vector<uint8_t> fileBytes(const std::string& utf8Name) {
    return bytesOf(readFileBytes(folder.data() / utf8Name));
  }
  // The records of a dump file deciphered with an independent RC4.
  std::vector<uint8_t> records(const std::string& utf8Name, const std::vector<uint8_t>& key = defaultDumpKeyBytes()) {
    std::vector<uint8_t> bytes = fileBytes(utf8Name);
    // A dump file starts with the 4-byte header "DMP\x01"; everything after it is enciphered
    // records.
    EXPECT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("DMP\x01", 4));
    return rc4Decipher(key, std::vector<uint8_t>(bytes.begin() + 4, bytes.end()));
  }
};

// Opening and closing with nothing recorded writes the header and no records.
TEST_F(DumpTest, EmptyDumpIsTheFourByteHeader) {
  CDumpSComm dump;
  dump.SetFileName("empty.dmp");
  ASSERT_TRUE(dump.Open());
  dump.Close();
  EXPECT_EQ(fileBytes("empty.dmp"), bytesOf(std::string("DMP\x01", 4)));
}

// The known bytes are the header followed by two enciphered records: kind 2 with the sent byte and
// kind 1 with the received byte.
TEST_F(DumpTest, SentThenReceivedByteMatchesTheKnownFile) {
  CDumpSComm dump;
  dump.SetFileName("one.dmp");
  ASSERT_TRUE(dump.Open());
  dump.Write(uint8_t{0x05});
  dump.Read(0x06);
  dump.Close();
  EXPECT_EQ(fileBytes("one.dmp"), (std::vector<uint8_t>{0x44, 0x4D, 0x50, 0x01, 0xDD, 0x05, 0x0C, 0xB0}));
}

// A text or a block is kind 4 with a 4-byte little-endian length: 2 for "AB", and 0x012C = 300 for
// the block. An empty text or a zero-length block writes no record. All records share one
// keystream running across kinds.
TEST_F(DumpTest, BlocksTextsAndBytesShareOneKeystream) {
  CDumpSComm dump;
  dump.SetFileName("mixed.dmp");
  ASSERT_TRUE(dump.Open());
  dump.Write("AB");
  dump.Write("");                                  // nothing
  dump.Write(static_cast<const void*>("xyz"), 0);  // nothing
  dump.Read(0xFF);
  const std::string block(300, '\x5a');
  dump.Write(static_cast<const void*>(block.data()), static_cast<uint32_t>(block.size()));
  dump.Close();
  const std::string expected = std::string("\x04\x02\0\0\0" "AB" "\x01\xff" "\x04\x2c\x01\0\0", 14) + block;
  EXPECT_EQ(records("mixed.dmp"), bytesOf(expected));
}

// A note of the port: kind 8, its length and its text, cut to the longest note; an empty one is not recorded.
TEST_F(DumpTest, ANoteIsRecordedWithItsLengthAndCutToTheLongestNote) {
  // Note returns true even for an empty note, which writes nothing. A too long note is stored as
  // exactly kLongestNote bytes, and its length field matches.
  CDumpSComm dump;
  dump.SetFileName("note.dmp");
  ASSERT_TRUE(dump.Open());
  EXPECT_TRUE(dump.Note("EAGAIN"));
  EXPECT_TRUE(dump.Note(""));
  EXPECT_TRUE(dump.Note(std::string(kLongestNote + 10, 'x')));
  dump.Close();
  std::string expected = std::string("\x08\x06\0\0\0" "EAGAIN", 11);
  expected += std::string("\x08\0\x04\0\0", 5) + std::string(kLongestNote, 'x');
  EXPECT_EQ(records("note.dmp"), bytesOf(expected));
}

// A second Open starts the file over: only the records after it appear, and they decipher from the
// start of the keystream.
TEST_F(DumpTest, ReopeningStartsANewFileWithAFreshKeystream) {
  CDumpSComm dump;
  dump.SetFileName("again.dmp");
  ASSERT_TRUE(dump.Open());
  dump.Write("first block");
  ASSERT_TRUE(dump.Open());
  dump.Write(uint8_t{0x05});
  dump.Read(0x06);
  dump.Close();
  EXPECT_EQ(records("again.dmp"), (std::vector<uint8_t>{2, 5, 1, 6}));
}

// The dump is created with mode 0600. Open fails when the name is a symbolic link, and later Write
// calls return false while the link's target keeps its contents.
TEST_F(DumpTest, FileIsPrivateAndNoLinkIsFollowed) {
  CDumpSComm dump;
  dump.SetFileName("private.dmp");
  ASSERT_TRUE(dump.Open());
  dump.Close();
  struct stat info {};
  ASSERT_EQ(::stat((folder.data() / "private.dmp").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  folder.root().write("target", "keep");
  std::filesystem::create_symlink(folder.root().path() / "target", folder.data() / "link.dmp");
  CDumpSComm linked;
  linked.SetFileName("link.dmp");
  EXPECT_FALSE(linked.Open());
  EXPECT_FALSE(linked.Write(uint8_t{1}));  // recording goes on doing nothing
  EXPECT_EQ(folder.root().read("target"), "keep");
}

// SetFileName keeps only the last name part: FilePath holds no '/', and the one file lands in the
// data folder, not above it.
TEST_F(DumpTest, NameNeverLeavesTheDataFolder) {
  CDumpSComm dump;
  dump.SetFileName("../escape/../x.dmp");
  EXPECT_EQ(dump.FilePath().find('/'), std::string::npos);
  ASSERT_TRUE(dump.Open());
  dump.Close();
  EXPECT_EQ(folder.filesEndingWith("x.dmp").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder.root().path() / "x.dmp"));
}

// Without SetFileName, Open uses a default name, created here under its UTF-8 spelling.
TEST_F(DumpTest, DefaultNameIsThePolishTextInUtf8) {
  CDumpSComm dump;
  ASSERT_TRUE(dump.Open());
  dump.Close();
  EXPECT_TRUE(std::filesystem::exists(folder.data() / "Binarny zapis transmisji z urz\xc4\x85" "dzeniem.dmp"));
}

// The name is 12 digits, then '_', then the given name with ".dmp"; 13 counts the digits plus the
// underscore.
TEST_F(DumpTest, FileNameIsTheLocalTimeThenTheName) {
  const std::string name = GetDumpFileName("PrzesylanieTowarow");
  ASSERT_EQ(name.size(), 13u + std::strlen("PrzesylanieTowarow.dmp")) << name;
  EXPECT_TRUE(std::all_of(name.begin(), name.begin() + 12, [](char c) { return c >= '0' && c <= '9'; })) << name;
  EXPECT_EQ(name.substr(12), "_PrzesylanieTowarow.dmp");
}

// When the registry value is set, its bytes, terminating zero included, are the key, as the
// deciphering with all sizeof value bytes shows.
TEST_F(DumpTest, KeyComesFromTheSettingWhenSet) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDumpKeyRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const char value[] = "another key";
  ASSERT_EQ(RegSetValueExA(key, kDumpKeyValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value),
            ERROR_SUCCESS);
  RegCloseKey(key);

  CDumpSComm dump;
  dump.SetFileName("keyed.dmp");
  ASSERT_TRUE(dump.Open());
  dump.Write(uint8_t{0x41});
  dump.Close();
  std::vector<uint8_t> configured(value, value + sizeof value);  // with its terminating zero
  EXPECT_EQ(records("keyed.dmp", configured), (std::vector<uint8_t>{2, 0x41}));
}

}  // namespace
