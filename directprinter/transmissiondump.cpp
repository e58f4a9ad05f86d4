/*
 * Builds a device's dump file name from a data folder, its sanitized device name and a local time
 * stamp, and wraps a writer that opens, closes and records blocks to that file. open closes any
 * writer still open before reopening and falls back to the default dump name when none is set.
 */
#include "directprinter/transmissiondump.h"

#include <cstring>

#include "framework/util/textpath.h"

namespace {

bool isLetter1250(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  static constexpr unsigned char kPolish[] = {0xA5, 0xC6, 0xCA, 0xA3, 0xD1, 0xD3, 0x8C, 0xAF, 0x8F,
                                              0xB9, 0xE6, 0xEA, 0xB3, 0xF1, 0xF3, 0x9C, 0xBF, 0x9F};
  return std::memchr(kPolish, c, sizeof kPolish) != nullptr;
}

bool isSafeNameByte(unsigned char c) {
  // The c != '\0' test matters because strchr would match the string's terminator, which would
  // count a NUL byte as safe.
  return isLetter1250(c) || (c >= '0' && c <= '9') || (c != '\0' && std::strchr(" -_.()", c) != nullptr);
}

}  // namespace

bool CTransmissionDumpFile::open() {
  // If closing the open writer fails, open returns false without reopening.
  if (m_writer.isOpen() && !m_writer.close()) return false;
  const std::string name = m_fileName.empty() ? std::string(dob::serial::kDefaultDumpFileName) : m_fileName;
  return m_writer.open(dob::util::toFileSystemPath(name));
}

bool CTransmissionDumpFile::close() { return m_writer.close(); }

bool CTransmissionDumpFile::recordBlock(const void* data, uint32_t length) {
  // Null or zero-length blocks are refused with false.
  if (data == nullptr || length == 0) return false;
  return m_writer.recordBlock(data, length);
}

bool CTransmissionDumpFile::recordText(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  return recordBlock(text, static_cast<uint32_t>(std::strlen(text)));
}

std::string deviceFileName(const std::string& dataFolder, const std::string& deviceName) {
  std::string name = dataFolder;
  addBackslash(name);
  // Each byte that fails isSafeNameByte becomes '_', so "A/B:1" is appended as "A_B_1".
  for (char c : deviceName) name += isSafeNameByte(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

std::string deviceDumpFileName(const std::string& dataFolder, const std::string& deviceName, std::time_t when) {
  const std::string name = deviceFileName(dataFolder, deviceName);
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[16];
  // The format gives twelve digits (two each for year, month, day, hour, minute, second). They fit
  // in 16 bytes, and the returned length bounds the copied stamp.
  const size_t length = std::strftime(stamp, sizeof stamp, "%y%m%d%H%M%S", &local);
  return name + " - " + std::string(stamp, length) + ".dmp";
}
