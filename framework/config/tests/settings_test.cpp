/*
 * Tests how SettingsRecord carries a host byte array (a 40-byte header, then an optional record)
 * through Parse, the prog_kom.cfg file in a data folder, and back into the array through
 * ResetHeader or ReadProgKomCfg. Each case gets its own temporary folder and a fresh record. The
 * helpers build headers whose first four bytes hold the size, the next four the tail length, and
 * the remaining 32 a fill byte. The tables pin which headers count as damaged (wrapping or
 * overlong lengths), the 7000-byte cap on a record, and when the file is written, left alone or
 * removed: plain, without the file, deferred, or behind a symbolic link.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "framework/config/propertyarray.h"
#include "framework/config/settings.h"
#include "framework/config/tests/hosttables.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A fresh folder for one test, removed afterwards.
class TempFolder {
 public:
  // mkdtemp creates the folder and rewrites the trailing XXXXXX inside the buffer it is given, so
  // the pattern has to be a writable string passed through data().
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dobcfgXXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  // remove_all deletes whatever a case left in the folder; for a symbolic link it removes the
  // link, not its target.
  ~TempFolder() { std::filesystem::remove_all(path_); }
  // The record is given the folder with a trailing separator appended.
  std::string folder() const { return path_.string() + "/"; }
  std::filesystem::path file() const { return path_ / "prog_kom.cfg"; }

 private:
  std::filesystem::path path_;
};

// Returns nullopt when the file cannot be opened, so "no file" compares unequal to an empty file
// in the expectations.
std::optional<Bytes> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// trunc makes a shorter content fully replace a longer one.
void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// memcpy copies in host byte order. For example, header(40, 10) gives 28 00 00 00 0A 00 00 00
// followed by 32 bytes of 0x11.
Bytes header(uint32_t size, uint32_t tail, uint8_t fill = 0x11) {
  Bytes bytes(40, fill);
  std::memcpy(bytes.data(), &size, 4);
  std::memcpy(bytes.data() + 4, &tail, 4);
  return bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The cast wraps each value modulo 256, so run(9000, 0) repeats 0..255.
Bytes run(size_t count, uint8_t first) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

constexpr DATE kNow = 46000.5;
constexpr uint16_t kIdent = 0x0401;  // goods by PLU code, packaging by name

// The array the cases expect when Parse has to create a header, that is, when the host supplies
// fewer than 40 bytes.
Bytes defaults(uint32_t tail = 0) {
  CCzConfigDataUni header;
  header.tailLength = tail;
  header.goodsIdent = 1;
  header.packagingIdent = 4;
  header.created1 = header.created2 = kNow;
  Bytes bytes(40);
  header.ToBytes(bytes.data());
  return bytes;
}

TEST(CCzConfigDataUni, DefaultsAreLaidOutLittleEndian) {
  const Bytes bytes = defaults();
  // Bytes 24..31 are not compared; the date at offset 32 is read separately below.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 24),
            (Bytes{40, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 4, 0, 0, 0, 0, 0, 0}));
  DATE date = 0;
  std::memcpy(&date, bytes.data() + 32, 8);
  EXPECT_EQ(date, kNow);
  // Reading the bytes back recovers the 4 that sits at offset 17.
  EXPECT_EQ(CCzConfigDataUni::FromBytes(bytes.data()).packagingIdent, 4);
}

// The host's array goes through the parse, the device program leaves prog_kom.cfg as it is (or replaces it),
// and the write-back rebuilds the array from the header and the file.
TEST(SettingsRecord, ArrayTable) {
  struct Case {
    const char* what;
    Bytes host;
    // This field and fileAfterParse use nullopt for "no file", since readFile returns nullopt
    // then.
    std::optional<Bytes> fileAfterRun;  // what the device program leaves; nothing: as the parse left it
    bool parses;
    bool created;
    std::optional<Bytes> fileAfterParse;
    Bytes writtenBack;
  };
  const Bytes record = run(10, 0xA0);
  const Bytes bigFile = run(9000, 0);
  // In 32 bits, 0xFFFFFFF8 + 10 wraps to 2 and 40 + 0xFFFFFFF0 wraps to 24. Both must be taken as
  // damaged and rebuilt as header(40, 0), not read as short lengths. The 0x11 fill in writtenBack
  // shows bytes 8..39 survive.
  const Case cases[] = {
      {"empty", {}, std::nullopt, true, true, std::nullopt, defaults()},
      {"39 bytes", run(39, 1), std::nullopt, true, true, std::nullopt, defaults()},
      {"exactly 40", header(40, 0), std::nullopt, true, false, std::nullopt, header(40, 0)},
      {"40 with a stale tail length", header(40, 7), std::nullopt, true, false, std::nullopt, header(40, 0)},
      {"header and record", header(40, 10) + record, std::nullopt, true, false, record, header(40, 10) + record},
      {"record changed by the program", header(40, 10) + record, run(3, 0x50), true, false, record,
       header(40, 3) + run(3, 0x50)},
      {"tail longer than the array", header(40, 100) + record, std::nullopt, true, false, std::nullopt, header(40, 0)},
      {"header size wraps", header(0xFFFFFFF8u, 10) + record, std::nullopt, true, false, std::nullopt,
       header(40, 0)},
      {"tail length wraps", header(40, 0xFFFFFFF0u) + record, std::nullopt, true, false, std::nullopt,
       header(40, 0)},
      {"shorter tail than the array", header(40, 4) + record, std::nullopt, true, false, run(4, 0xA0),
       header(40, 4) + run(4, 0xA0)},
      {"9000-byte file", header(40, 10) + record, bigFile, true, false, record,
       header(40, 7000) + Bytes(bigFile.begin(), bigFile.begin() + 7000)},
  };
  // Each case has its own folder and record, so no file carries over from one case to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Damaged headers raise warnings. The capture holds them, as AnOversizedTailIsReported shows
    // by counting them.
    dob::config::testing::WarningCapture quiet;
    TempFolder folder;
    SettingsRecord settings;
    settings.SetDataFolder(folder.folder());
    settings.Bytes() = c.host;
    bool created = false;
    EXPECT_EQ(settings.Parse(kIdent, kNow, created), c.parses);
    EXPECT_EQ(created, c.created);
    EXPECT_EQ(readFile(folder.file()), c.fileAfterParse);
    // Stands for the device program changing or replacing the file between the parse and the
    // write-back.
    if (c.fileAfterRun) writeFile(folder.file(), *c.fileAfterRun);
    ASSERT_TRUE(settings.ResetHeader());
    EXPECT_EQ(settings.Bytes(), c.writtenBack);
    // The announced tail length must equal the number of bytes actually following the 40-byte
    // header.
    EXPECT_EQ(settings.Header().tailLength, c.writtenBack.size() - 40);
    // The file is gone afterwards in every case, including those where the parse wrote none.
    settings.DeleteProgKomCfg();
    EXPECT_FALSE(std::filesystem::exists(folder.file()));
  }
}

// A record that does not use the file (a configuration without the device) leaves prog_kom.cfg, whoever's it is,
// alone, and keeps in its array the record that its header announces, as writing the file and reading it back
// would have kept it.
TEST(SettingsRecord, WithoutTheFileTheArrayKeepsTheRecordItsHeaderAnnounces) {
  struct Case {
    const char* what;
    Bytes host;
    Bytes writtenBack;
  };
  const Bytes record = run(10, 0xA0);
  const Bytes big = run(8000, 0);
  const Case cases[] = {
      {"empty", {}, defaults()},
      {"exactly 40", header(40, 0), header(40, 0)},
      {"40 with a stale tail length", header(40, 7), header(40, 0)},
      {"header and record", header(40, 10) + record, header(40, 10) + record},
      {"tail longer than the array", header(40, 100) + record, header(40, 0)},
      {"header size wraps", header(0xFFFFFFF8u, 10) + record, header(40, 0)},
      {"shorter tail than the array", header(40, 4) + record, header(40, 4) + run(4, 0xA0)},
      {"a record longer than the file's limit", header(40, 8000) + big,
       header(40, 7000) + Bytes(big.begin(), big.begin() + 7000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dob::config::testing::WarningCapture quiet;
    TempFolder folder;
    // Someone else's file. The last check requires it to be byte-for-byte unchanged after parse,
    // write, take and delete.
    writeFile(folder.file(), run(4, 9));  // a running operation's file
    SettingsRecord settings;
    settings.UseFile(false);
    settings.SetDataFolder(folder.folder());
    settings.Bytes() = c.host;
    bool created = false;
    EXPECT_TRUE(settings.Parse(kIdent, kNow, created));
    // The write may report failure only when the array has no bytes after the header.
    EXPECT_TRUE(settings.WriteProgKomCfg() || c.host.size() <= 40);
    ASSERT_TRUE(settings.ResetHeader());
    EXPECT_EQ(settings.Bytes(), c.writtenBack);
    EXPECT_EQ(settings.Header().tailLength, c.writtenBack.size() - 40);
    // With the file unused, reading keeps the array exactly as the write-back left it.
    ASSERT_TRUE(settings.ReadProgKomCfg());
    EXPECT_EQ(settings.Bytes(), c.writtenBack);
    std::error_code error;
    EXPECT_TRUE(settings.DeleteLeftoverProgKomCfg(error));
    EXPECT_TRUE(settings.TakeFile());
    settings.DeleteProgKomCfg();
    EXPECT_EQ(readFile(folder.file()), run(4, 9));
  }
}

TEST(SettingsRecord, AnOversizedTailIsReported) {
  dob::config::testing::WarningCapture capture;
  TempFolder folder;
  SettingsRecord settings;
  settings.SetDataFolder(folder.folder());
  // An 11-byte tail is announced but only 10 bytes follow: Parse still succeeds and exactly one
  // warning is raised.
  settings.Bytes() = header(40, 11) + run(10, 0);
  bool created = false;
  EXPECT_TRUE(settings.Parse(kIdent, kNow, created));
  EXPECT_EQ(capture.warnings.size(), 1u);
}

TEST(SettingsRecord, WriteRefusesAnArrayWithoutTail) {
  TempFolder folder;
  SettingsRecord settings;
  settings.SetDataFolder(folder.folder());
  settings.Bytes() = header(40, 10);
  // The header announces 10 record bytes that the 40-byte array lacks, so the write refuses and
  // creates nothing.
  settings.Header().tailLength = 10;
  EXPECT_FALSE(settings.WriteProgKomCfg());
  EXPECT_FALSE(std::filesystem::exists(folder.file()));
}

TEST(SettingsRecord, ReadKeepsBytesEightToThirtyNine) {
  TempFolder folder;
  writeFile(folder.file(), run(5, 1));
  SettingsRecord settings;
  settings.SetDataFolder(folder.folder());
  // The file's 5 bytes replace the 20-byte tail and set the tail length to 5, while the size field
  // and the 0x77 fill stay as they were.
  settings.Bytes() = header(40, 0, 0x77) + run(20, 0);
  ASSERT_TRUE(settings.ReadProgKomCfg());
  EXPECT_EQ(settings.Bytes(), header(40, 5, 0x77) + run(5, 1));
}

TEST(SettingsRecord, ASymbolicLinkIsNeitherFollowedNorWrittenThrough) {
  TempFolder folder;
  TempFolder elsewhere;
  const auto target = elsewhere.file();
  writeFile(target, run(4, 9));
  // The link sits where prog_kom.cfg would be, pointing into another folder.
  std::filesystem::create_symlink(target, folder.file());
  SettingsRecord settings;
  settings.SetDataFolder(folder.folder());
  settings.Bytes() = header(40, 3) + run(3, 0x30);
  bool created = false;
  EXPECT_TRUE(settings.Parse(kIdent, kNow, created));
  // Parsing a 3-byte record must not write through the link.
  EXPECT_EQ(readFile(target), run(4, 9));
  ASSERT_TRUE(settings.ReadProgKomCfg());
  // Reading does not take the link target's 4 bytes, so the tail length is 0.
  EXPECT_EQ(settings.Header().tailLength, 0u);
}

// A deferred record: parsing writes no file, the operation takes it (its record written, a leftover removed), and
// only a record that took the file removes it.
TEST(SettingsRecord, ADeferredRecordWritesAndRemovesOnlyTheFileItTook) {
  TempFolder folder;
  writeFile(folder.file(), run(4, 9));  // the running operation's file
  SettingsRecord reading;
  reading.DeferFile();
  reading.SetDataFolder(folder.folder());
  reading.Bytes() = header(40, 3) + run(3, 0x30);
  bool created = false;
  EXPECT_TRUE(reading.Parse(kIdent, kNow, created));
  EXPECT_EQ(readFile(folder.file()), run(4, 9));
  // Before TakeFile, deleting removes nothing, so the other operation's file survives.
  reading.DeleteProgKomCfg();  // a configuration no operation took
  EXPECT_EQ(readFile(folder.file()), run(4, 9));

  // Taking the file overwrites the existing file with this record's 3 bytes.
  EXPECT_TRUE(reading.TakeFile());
  EXPECT_EQ(readFile(folder.file()), run(3, 0x30));
  reading.DeleteProgKomCfg();
  EXPECT_FALSE(std::filesystem::exists(folder.file()));

  SettingsRecord withoutRecord;
  withoutRecord.DeferFile();
  withoutRecord.SetDataFolder(folder.folder());
  withoutRecord.Bytes() = header(40, 0);
  writeFile(folder.file(), run(4, 9));  // left by an interrupted run
  // With no record to write, taking the file removes the leftover.
  EXPECT_TRUE(withoutRecord.TakeFile());
  EXPECT_FALSE(std::filesystem::exists(folder.file()));
}

}  // namespace
