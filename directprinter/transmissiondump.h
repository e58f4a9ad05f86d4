// The transmission dump of the printer's serial port: the port gives every byte it reads or writes to the dump,
// which records it in a file of the shared dump format (platform/serial/dumpfile.h): a plain "DMP" header and
// RC4-enciphered records, keyed with the dump key setting. The port opens the dump with its own open (which
// starts the file afresh) and closes it with its close.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/serial/dumpfile.h"

// The dump as the port uses it. Every operation answers whether the file is still good afterwards.
class CTransmissionDump {
 public:
  virtual ~CTransmissionDump() = default;
  virtual bool open() = 0;
  virtual bool close() = 0;
  virtual bool recordRead(uint8_t byte) = 0;
  // Nothing and false for missing data or a length of 0.
  virtual bool recordBlock(const void* data, uint32_t length) = 0;
  // Nothing and false for a missing or empty text; otherwise the text without its terminating zero as a block.
  virtual bool recordText(const char* text) = 0;
  virtual bool recordWrite(uint8_t byte) = 0;
  // A note of the port (why its open failed); nothing for an empty text.
  virtual bool recordNote(const std::string& text) = 0;
};

class CTransmissionDumpFile final : public CTransmissionDump {
 public:
  // The file name, code page 1250; empty: "Binarny zapis transmisji z urządzeniem.dmp" in the current folder.
  void setFileName(const std::string& name) { m_fileName = name; }
  const std::string& fileName() const { return m_fileName; }

  // Closes an open file first (when that close fails, nothing is opened and false is returned); re-keys the
  // cipher; creates or truncates the file (mode 0600, never through a symbolic link) and writes the header.
  bool open() override;
  bool close() override;
  bool recordRead(uint8_t byte) override { return m_writer.recordReceived(byte); }
  bool recordBlock(const void* data, uint32_t length) override;
  bool recordText(const char* text) override;
  bool recordWrite(uint8_t byte) override { return m_writer.recordSent(byte); }
  bool recordNote(const std::string& text) override { return m_writer.recordNote(text); }

 private:
  std::string m_fileName;
  dob::serial::DumpFileWriter m_writer;
};

// The dump file name of a device for an open at `when`: the data folder with '/' added when it does not end in
// one, the device name, " - ", the local time as yymmddHHMMSS and ".dmp" (code page 1250). The device name comes
// from the host, so it keeps only letters (the Polish ones too), digits, blanks and "-_.()"; every other byte
// becomes '_'. The name can thus never lead out of the folder, and every file ends in " - <time>.dmp".
std::string deviceDumpFileName(const std::string& dataFolder, const std::string& deviceName, std::time_t when);
// The start of every file of a device: the data folder with '/' added when it does not end in one and the device
// name with the bytes a dump name keeps.
std::string deviceFileName(const std::string& dataFolder, const std::string& deviceName);
