// The transmission dump file: every byte a serial port sends and receives, recorded enciphered for later
// analysis. One format for every port of the system (the device program's and the direct printer's).
//
// File: "DMP", the version byte 0x01, then records enciphered with one continuous RC4 keystream that starts
// at the first record (the header consumes none):
//   1, byte                 one byte received
//   2, byte                 one byte sent
//   4, length (LE32), bytes a block sent (empty blocks are not recorded)
//   8, length (LE32), text   a note of the port itself, code page 1250: why an open of the port failed (the
//                            error's name, the process that held the port). A port that does not open sends and
//                            receives nothing, so a reader that knows only the kinds above finds the note last.
// The cipher key is the setting "DumpKey" (REG_SZ) of HKEY_LOCAL_MACHINE\Software\Dobmar\Uni, taken with its
// terminating zero byte; without the setting, the built-in default key. Files are created mode 0600 and never
// through a symbolic link; every record is flushed at once, so a crashed run keeps its dump.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

namespace dob::serial {

// The registry value that overrides the default key.
inline constexpr const char* kDumpKeyRegistryKey = "Software\\Dobmar\\Uni";
inline constexpr const char* kDumpKeyValueName = "DumpKey";

// The dump key: the configured text, else the default; both with the terminating zero byte.
std::vector<std::uint8_t> dumpKey();

// The longest note a dump records; a longer text is cut there.
inline constexpr std::size_t kLongestNote = 1024;

// The name of a dump without a name of its own (code page 1250).
extern const char* const kDefaultDumpFileName;

// Standard RC4.
class DumpCipher {
 public:
  void key(const std::uint8_t* key, std::size_t length);
  std::uint8_t next(std::uint8_t byte);
  void wipe();

 private:
  std::array<std::uint8_t, 256> s_{};
  std::uint8_t i_ = 0;
  std::uint8_t j_ = 0;
};

class DumpFileWriter {
 public:
  DumpFileWriter() = default;
  // Closes the file; wipes the cipher state and the block buffer.
  ~DumpFileWriter();
  DumpFileWriter(const DumpFileWriter&) = delete;
  DumpFileWriter& operator=(const DumpFileWriter&) = delete;

  // Closes an open file (its outcome aside), keys the cipher afresh, creates (or truncates) the file and writes
  // the header. Whether the file is good afterwards.
  bool open(const std::filesystem::path& path);
  // Closes the file if one is open; false when closing failed (the failure is also remembered by good()).
  bool close();

  bool recordReceived(std::uint8_t byte);                    // kind 1
  bool recordSent(std::uint8_t byte);                        // kind 2
  bool recordBlock(const void* bytes, std::uint32_t length);  // kind 4; nothing for length 0
  bool recordNote(std::string_view text);                     // kind 8; nothing for an empty text

  bool isOpen() const { return file_ != nullptr; }
  // An open file whose writes have all succeeded.
  bool good() const { return file_ != nullptr && !bad_; }

 private:
  bool record(std::uint8_t kind, std::uint8_t byte);
  bool recordWithLength(std::uint8_t kind, const void* bytes, std::uint32_t length);
  bool emit(const std::uint8_t* bytes, std::size_t length);

  std::FILE* file_ = nullptr;
  bool bad_ = false;
  DumpCipher cipher_;
  std::vector<std::uint8_t> block_;
};

}  // namespace dob::serial
