// The driver's settings in the host's Konfiguracja byte array: a 40-byte header (CCzConfigDataUni) followed by
// the device program's record, whose layout belongs to the plug-in. Before the device program runs the record
// goes to the file prog_kom.cfg in the configuration's data folder; after the run the array is rebuilt from the
// header and that file (at most 7000 bytes of it).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/oleauto.h"

static_assert(std::endian::native == std::endian::little, "the settings header is stored little-endian");

// The 40-byte settings header, byte for byte as the host stores it.
struct CCzConfigDataUni {
  uint32_t headerSize = 40;     // @0: always 40
  uint32_t tailLength = 0;      // @4: bytes of the device program's record after the header
  int32_t groupDefault = -1;    // @8: default position of the department/group map, -1 for none
  int32_t unitDefault = -1;     // @12: default position of the unit map, -1 for none
  uint8_t goodsIdent = 0;       // @16: identification of goods (1 PLU code, 2 bar code, 4 name)
  uint8_t packagingIdent = 0;   // @17: identification of packaging
  uint16_t zero = 0;            // @18: cleared whenever an identification is set
  int32_t configured = 0;       // @20: 1 once the device's "Konfiguracja" function succeeded
  DATE created1 = 0;            // @24: time the header was made
  DATE created2 = 0;            // @32: the same time

  static constexpr size_t kSize = 40;

  static CCzConfigDataUni FromBytes(const uint8_t* bytes);
  void ToBytes(uint8_t* out) const;
  bool operator==(const CCzConfigDataUni&) const = default;
};
static_assert(sizeof(CCzConfigDataUni) == CCzConfigDataUni::kSize);
static_assert(offsetof(CCzConfigDataUni, configured) == 20 && offsetof(CCzConfigDataUni, created2) == 32);

// The current local time as an OLE DATE.
DATE currentOleDate();

// The settings array and its header, and the prog_kom.cfg transport in the data folder.
class SettingsRecord {
 public:
  static constexpr size_t kMaxTail = 7000;
  static constexpr const char* kFileName = "prog_kom.cfg";

  std::vector<uint8_t>& Bytes() { return bytes_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  CCzConfigDataUni& Header() { return header_; }
  const CCzConfigDataUni& Header() const { return header_; }

  // The data folder (ending in '/') where prog_kom.cfg lives; empty: no file is read or written.
  void SetDataFolder(std::string folder) { dataFolder_ = std::move(folder); }
  std::filesystem::path FilePath() const;

  // The header's defaults: 40, 0, -1, -1, the identification word (goods in its low byte, packaging in its
  // high byte), 0, 0 and `now` twice.
  bool SetDefaultHeader(uint16_t identification, DATE now);

  // The header from the array: exactly 40 bytes are copied; a shorter array gives the defaults and sets
  // `created`; a longer one gives its first 40 bytes and, when the tail length is not 0, writes the tail to
  // prog_kom.cfg. False when writing the file fails.
  bool Parse(uint16_t identification, DATE now, bool& created);

  // Writes the tail after the header to prog_kom.cfg when the array holds more than 40 bytes, the tail length
  // is not 0 and 40 + tail length (and header size + tail length) bytes are present. True when written, when
  // the tail does not fit the array (nothing written) or when the file cannot be opened (nothing written);
  // false for an array of 40 bytes or less and for a failed write.
  bool WriteProgKomCfg();
  // Rebuilds the array's first 8 bytes and its tail from prog_kom.cfg (at most 7000 bytes; none when the file
  // is missing); bytes 8 to 39 keep what they held. False on a read error, with array and header unchanged.
  bool ReadProgKomCfg();
  // Cuts the array back to the header (size 40, tail 0), copies the header into it, then ReadProgKomCfg.
  bool ResetHeader();
  // Removes prog_kom.cfg from the data folder (a deferred record: only when it took the file).
  void DeleteProgKomCfg();
  // Removes a prog_kom.cfg that an interrupted operation left, so that the device program never reads an
  // earlier record; a missing file is no error.
  bool DeleteLeftoverProgKomCfg(std::error_code& error);
  // Why the last WriteProgKomCfg could not open or write the file (clear when it wrote it or had nothing to
  // write).
  const std::error_code& FileError() const { return fileError_; }

  // For a driver that reads a configuration ahead of the operation that uses it (operations queued behind a
  // running one): parsing the header writes no file; the operation takes the file when it starts (TakeFile) and
  // only then is the file removed at its end. Another operation's file is never written over or removed.
  void DeferFile() { deferred_ = true; }
  // Whether prog_kom.cfg is this record's at all. A configuration that does not take the device (the dialogs')
  // leaves it alone, since it may be the record of an operation that runs meanwhile: nothing writes, reads or
  // removes it, and the array keeps the device program's record as the host handed it (ResetHeader keeps the
  // record the header announces, as writing and reading it back would).
  void UseFile(bool use) { usesFile_ = use; }
  bool UsesFile() const { return usesFile_; }
  // The operation takes prog_kom.cfg: a file an earlier run left is removed and the record (when the array
  // holds one) written. False when the file cannot be removed or written.
  bool TakeFile();
  bool Deferred() const { return deferred_; }

 private:
  // The record as the array holds it: the header, then the bytes of the record the header announces.
  bool keepRecordInArray();

  bool deferred_ = false;
  bool taken_ = false;
  bool usesFile_ = true;
  std::error_code fileError_;
  std::vector<uint8_t> bytes_;
  CCzConfigDataUni header_;
  std::string dataFolder_;
};
