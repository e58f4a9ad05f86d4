// The bytes of a long list's records kept outside the process's memory: an unnamed temporary file in the data
// folder (gone with the process, never visible by name), each record appended with its length and read back by its
// offset through a read-ahead window, so that walking the records in order costs one read per window. When no such
// file can be made the bytes stay in memory, with the same answers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

class RecordFile {
public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  // The folder of the file, taken at the first append (the current folder when none is given).
  void setFolder(std::filesystem::path folder) { m_folder = std::move(folder); }
  // Appends one record; its offset.
  uint64_t append(std::string_view bytes);
  // The record at `offset` (as appended); valid until the next append or read.
  std::string_view read(uint64_t offset);
  // Drops every record and the file.
  void clear();

private:
  void open();
  void flush();
  std::string_view readFile(uint64_t offset);

  std::filesystem::path m_folder;
  int m_fd = -1;
  bool m_opened = false;
  bool m_writable = false;
  uint64_t m_inFile = 0;   // bytes written to the file; the rest are in m_pending
  std::string m_pending;   // appended after the file's bytes (all of them when there is no file)
  std::string m_window;    // a read-ahead copy of the file from m_windowAt
  uint64_t m_windowAt = 0;
};
