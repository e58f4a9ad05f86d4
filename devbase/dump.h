// The transmission dump: every byte a serial port sends and receives, recorded enciphered in a file of
// the data folder (the current folder) for later analysis.
//
// File: "DMP", the version byte 0x01, then records enciphered with one continuous RC4 keystream:
//   1, byte                 one byte received
//   2, byte                 one byte sent
//   4, length (LE32), bytes a block sent (empty blocks are not recorded)
// The cipher key is the setting "DumpKey" (REG_SZ) of HKEY_LOCAL_MACHINE\Software\Dobmar\Uni, taken with its
// terminating zero byte; without the setting, the built-in default key. Files are created mode 0600,
// never through a symbolic link, and always inside the data folder: the name given is a plain file name
// (path separators become '_').
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// "%y%m%d%H%M%S_" of the local time, then the name, then ".dmp". Code page 1250 text.
std::string GetDumpFileName(const std::string& name);

// The default file name of a dump without a name.
extern const char* const kDefaultDumpFileName;

// The cipher of the dump (standard RC4).
class CDumpCipher {
public:
  void Key(const uint8_t* key, size_t length);
  uint8_t Next(uint8_t byte);
  void Wipe();

private:
  std::array<uint8_t, 256> m_s{};
  uint8_t m_i = 0;
  uint8_t m_j = 0;
};

// The dump key: the configured one, else the default (both with the terminating zero byte).
std::vector<uint8_t> dumpKey();
// The registry value that overrides the default key.
inline constexpr const char* kDumpKeyRegistryKey = "Software\\Dobmar\\Uni";
inline constexpr const char* kDumpKeyValueName = "DumpKey";

class CDumpSComm {
public:
  CDumpSComm() = default;
  virtual ~CDumpSComm();
  CDumpSComm(const CDumpSComm&) = delete;
  CDumpSComm& operator=(const CDumpSComm&) = delete;

  // The file name (code page 1250), relative to the data folder; empty: the default name.
  void SetFileName(const std::string& name) { m_fileName = name; }
  const std::string& GetFileName() const { return m_fileName; }
  // The path of the file as it is created (UTF-8, inside the current folder).
  std::string FilePath() const;

  // Keys the cipher, creates (or replaces) the file and writes the header; whether the stream is good.
  virtual bool Open();
  virtual void Close();
  virtual bool Read(uint8_t byte);                    // tag 1
  virtual bool Write(const void* bytes, uint32_t length);  // tag 4
  virtual bool Write(const char* text);                // tag 4, without the terminator
  virtual bool Write(uint8_t byte);                    // tag 2

  bool IsOpen() const { return m_file != nullptr; }
  bool Good() const { return m_file != nullptr && !m_bad; }

private:
  bool Record(uint8_t tag, uint8_t byte);
  bool Emit(const uint8_t* bytes, size_t length);

  std::string m_fileName;
  std::FILE* m_file = nullptr;
  bool m_bad = false;
  CDumpCipher m_cipher;
  std::vector<uint8_t> m_scratch;
};
