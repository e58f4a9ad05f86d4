// The text files the Elzab plug-in exchanges with the WinIP library in the data folder: the configuration
// files written at load (KONFIG.TXT, SKONFIG.TXT, MODKONF.TXT), the input file EZB_IN.TXT written before every
// call, and the reader of the output files (EZB_OUT.TXT, EZB_SPR2.TXT, EZB_SPR3.TXT).
//
// Every file is code page 852 text with CR LF line ends: three header lines starting with '#', then data
// lines starting with '$' whose fields are separated by one TAB; lines starting with ';' are comments.
// Files are created mode 0600 without following a symbolic link. Write failures are errors 1 (cannot
// create) and 4 (write error), read failures 6 (missing) and 5 (read error), each with the file name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "devbase/devbase.h"
#include "platform/os/files.h"
#include "plugins/skeleton/changedname.h"
#include "plugins/skeleton/suconfig.h"

namespace plugelzab {

inline constexpr const char* kInputFile = "EZB_IN.TXT";
inline constexpr const char* kOutputFile = "EZB_OUT.TXT";
inline constexpr const char* kConfigFile = "KONFIG.TXT";
inline constexpr const char* kSystemConfigFile = "SKONFIG.TXT";
inline constexpr const char* kModemConfigFile = "MODKONF.TXT";
inline constexpr const char* kSalesFiles[3] = {"EZB_SPR1.TXT", "EZB_SPR2.TXT", "EZB_SPR3.TXT"};

inline constexpr size_t kNameWidth = 19;
inline constexpr size_t kBarcodeWidth = 13;

// Host texts in the register's letters (code page 852), cut to `width` characters; control bytes (TAB, CR,
// LF among them) become spaces first, so that a name never ends its field or its line.
std::string deviceText(const std::string& text, size_t width);
// The first character of a goods name the register holds otherwise: a control byte goes as a space, a character
// code page 852 lacks as '?'. Nothing when the name lands as given.
std::optional<dob::plugin::NameChange> nameChange(const std::string& name);
// The register's text in code page 1250.
std::string internalText(const std::string& text);

// The multiplexer code and channel of the configuration's KONFIG.TXT line.
struct MuxSetting {
  int code = 0;
  uint32_t channel = 1;
};
MuxSetting muxSetting(const SUConfig& config);

// The modem password as the dialog and KONFIG.TXT take it: the stored field unscrambled, and back. Each byte
// of the text is XOR-ed with the low byte of its position times kPasswordMultiplier.
inline constexpr uint32_t kPasswordMultiplier = 254;
std::string scramblePassword(const std::string& text);
std::string unscramblePassword(const std::string& stored);
// The stored password of the record in plain text.
std::string modemPassword(const SUConfig& config);

// Checks the configuration (register number, port, speed, multiplexer channel, phone number with the modem)
// and writes KONFIG.TXT, SKONFIG.TXT and, with the modem and no readable one yet, MODKONF.TXT. KONFIG.TXT is
// created before the checks: a failed check leaves it without its line. Returns GetErrorNum() (-1 with the
// check's text for a refused configuration).
int writeElzabConfigFiles(const SUConfig& config);

// The one line of KONFIG.TXT (no line end).
std::string konfigLine(const SUConfig& config);

// EZB_IN.TXT: the header of the register number, then `data` as it stands. Returns GetErrorNum().
int openElzabInput(int32_t registerNumber, std::string_view data = {});

// Data lines of EZB_IN.TXT.
std::string goodsLine(const CTowar& towar);
std::string pluLine(uint32_t plu);
// One line per extra bar code of the record, up to the first empty one.
std::string extraBarcodeLines(const CTowar& towar);
std::string linkLine(uint32_t plu, uint32_t packagePlu);
std::string salesFilesLine();

// A text file of the data folder created anew (mode 0600, never through a symbolic link); CR LF is written
// explicitly. Errors go to devbase's error state with the file name.
class ElzabFileWriter {
public:
  // Creates the file; error 1 when it cannot.
  int create(const char* name);
  // Writes the text as it stands (nothing after an error).
  void write(std::string_view text);
  // Closes the file; error 4 when a write or the close failed.
  int close();

private:
  std::string m_name;
  dob::os::UniqueFile m_file;
  bool m_failed = false;
};

// Reads an output file of the library: the three header lines, then one data line at a time.
class CElzabTextFile {
public:
  enum State { kNoHeader = 0, kHeaderComplete = 3, kData = 4, kEnd = 5 };

  CElzabTextFile() = default;
  CElzabTextFile(const CElzabTextFile&) = delete;
  CElzabTextFile& operator=(const CElzabTextFile&) = delete;

  // Opens the file ("r" only) with a line buffer of `bufferSize` bytes and reads its header. Error 6 when the
  // file is missing, 7 without memory, a syntax error for a bad header. Returns GetErrorNum().
  int Open(const char* fileName, const char* mode = "r", size_t bufferSize = 1024);
  // Moves to the next data line; false at the end of the file or after an error.
  bool NextDataLine();
  // The first field of the current line, then the following ones; the empty text beyond the line's end.
  std::string FirstField();
  std::string NextField();

  int State() const { return m_state; }
  unsigned LineNumber() const { return m_lineNumber; }
  const std::string& Header(int index) const { return m_header[index]; }
  const std::string& Line() const { return m_line; }

private:
  // Reads one line and classifies it; false at the end of the file or after an error.
  bool readLine();
  void readHeader();
  // The next line that counts: in the data, the next one that is neither empty nor a comment.
  void nextLine();
  void syntaxError();
  std::string takeField(const char* leadingDelimiters, const char* delimiters);

  std::string m_fileName;
  std::string m_header[3];
  std::string m_line;
  unsigned m_lineNumber = 0;
  size_t m_position = 0;
  int m_state = kNoHeader;
  dob::os::UniqueFile m_file;
  std::string m_buffer;
};

}  // namespace plugelzab
