// The transmission dump of the device program: every byte a serial port sends and receives, recorded in a file
// of the data folder (the current folder) for later analysis, in the format of platform/serial/dumpfile.h.
// The name given is a plain file name (path separators become '_'), so a dump never lands outside the folder.
#pragma once

#include <cstdint>
#include <string>

#include "platform/serial/dumpfile.h"

// "%y%m%d%H%M%S_" of the local time, then the name, then ".dmp". Code page 1250 text.
std::string GetDumpFileName(const std::string& name);

// The shared file format, cipher and key (platform/serial/dumpfile.h).
using dob::serial::dumpKey;
using dob::serial::kDefaultDumpFileName;
using dob::serial::kDumpKeyRegistryKey;
using dob::serial::kDumpKeyValueName;
using dob::serial::kLongestNote;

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
  // A note of the port (tag 8): why its open failed.
  bool Note(const std::string& text);

  bool IsOpen() const { return m_writer.isOpen(); }
  bool Good() const { return m_writer.good(); }

private:
  std::string m_fileName;
  dob::serial::DumpFileWriter m_writer;
};
