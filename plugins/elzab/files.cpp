// The exchange files of the Elzab plug-in (see files.h).
#include "plugins/elzab/files.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>

#include "platform/serial/portname.h"
#include "platform/text/codepage.h"
#include "platform/text/format.h"
#include "plugins/skeleton/muxtypes.h"
#include "plugins/skeleton/recordtext.h"
#include "plugins/skeleton/hosttext.h"

namespace plugelzab {

using dob::plugin::withoutControlBytes;

namespace {

using dob::text::format;

// Texts handed to SetError by configurationFault and the reader; kBadChannel and kSyntaxError are
// format patterns.
constexpr const char* kBadRegisterNumber =
    "Nieprawid\xb3owy numer kasy. Dopuszczalne warto\x9c" "ci to 1-99.";
constexpr const char* kBadPort =
    "Nieprawid\xb3owa nazwa portu szeregowego. Dopuszczalne warto\x9c" "ci to COM1-COM4.";
constexpr const char* kBadSpeed =
    "Nieprawid\xb3owa pr\xea" "dko\x9c\xe6 transmisji. Dopuszczalne warto\x9c" "ci to 9600, 19200 lub 28800.";
// The %d receives the channel count of the configured multiplexer type.
constexpr const char* kBadChannel =
    "Nieprawid\xb3owy numer kana\xb3u multipleksera. Dopuszczalne warto\x9c" "ci to 1-%d.";
constexpr const char* kNoPhoneNumber = "Brak numeru telefonu dla po\xb3\xb9" "czenia modemowego.";
constexpr const char* kSyntaxError = "Nieprawid\xb3owa sk\xb3" "adnia pliku '%s' w linii %u.";

// Written to MODKONF.TXT only with the modem enabled and no readable file there, so an existing
// file is kept as it is.
constexpr const char* kModemLines[] = {
    ";Configuration file for modems: PROLINK & ActionTec",
    ";",
    ";load factory default configuration",
    "$AT&F0",
    ";set no auto answer",
    "$ATS0=0",
    ";set escape character guard time ",
    "$ATS12=0",
    ";set volume speaker level",
    "$ATL1",
    ";set automatic rate negotiation",
    "$ATN1",
    ";set speaker on until carrier detected",
    "$ATM1",
    ";result message all responses + dial tone + busy signal detection",
    "$ATX4",
    ";set V.42 data link",
    "$AT&Q5",
    ";force CTS on",
    "$AT&R1",
    ";set DSR always on",
    "$AT&S0",
    ";result codes enable",
    "$ATQ0",
    ";command echo enable",
    "$ATE1",
    ";set text responses",
    "$ATV1",
    ";enable RTS/CTS hardware flow control",
    "$AT&K3",
    ";DTR signal ignored",
    "$AT&D0",
    ";turn on Carrier Detect (CD) when remote carrier is present",
    "$AT&C1",
};

// Every written line ends with an explicit CR LF, so the output does not rely on text-mode
// translation.
constexpr const char* kEndOfLine = "\r\n";

// Only the space character is stripped, not TAB; an all-space text gives the empty text. Example:
// "  ab " gives first 2, last 3, substr(2, 2) = "ab".
std::string trimmedOfSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Keys follow the position: position 0 gives 0, so the first byte is unchanged; position 1 gives
// 254; position 2 gives 508 & 0xFF = 252.
uint8_t passwordKey(size_t position) { return static_cast<uint8_t>((position * kPasswordMultiplier) & 0xFF); }

// The key depends only on the position, so applying this twice restores the text; scrambling and
// unscrambling share it.
std::string xorWithPositions(std::string text) {
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(static_cast<uint8_t>(text[i]) ^ passwordKey(i));
  return text;
}

// The name is matched case-insensitively in the current folder; the opened handle is not kept,
// only whether opening succeeded.
bool readableFile(const char* name) {
  const auto found = dob::os::findFileNoCase(".", name);
  if (!found) return false;
  std::error_code error;
  return static_cast<bool>(dob::os::openUniqueFile(*found, dob::os::OpenMode::Read, error));
}

// A failed create returns the error state at once; otherwise close reports any earlier failed
// write.
int writeWholeTextFile(const char* name, const std::string& text) {
  ElzabFileWriter file;
  if (file.create(name) != 0) return GetErrorNum();
  file.write(text);
  return file.close();
}

// The configuration check that fails first: its text, or nothing.
std::optional<std::string> configurationFault(const SUConfig& config) {
  // Checks run in order (register number, port, speed, channel), and the first one that fails
  // decides the text.
  if (config.registerNumber < 1 || config.registerNumber > 99) return kBadRegisterNumber;
  const std::optional<unsigned> port = dob::serial::comPortNumber(dob::plugin::fieldText(config.port));
  // Only COM1 to COM4 pass; a port from which no number is read fails too.
  if (!port || *port > 4) return kBadPort;
  if (config.speed != 9600 && config.speed != 19200 && config.speed != 28800) return kBadSpeed;
  // The channel is checked only with the multiplexer on; if the type had 8 channels, channel 9
  // would fail with the text "1-8".
  const uint32_t channels = dob::plugin::muxChannelCount(config.muxType);
  if (config.muxEnabled != 0 && (config.muxChannel < 1 || config.muxChannel > channels)) {
    return format(kBadChannel, static_cast<int>(channels));
  }
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Texts

std::string deviceText(const std::string& text, size_t width) {
  // Control bytes are replaced before the code page conversion and the cut comes after it, so
  // `width` counts converted characters.
  return dob::text::cp1250ToCp852(withoutControlBytes(text)).substr(0, width);
}

std::optional<dob::plugin::NameChange> nameChange(const std::string& name) {
  using dob::plugin::Landing;
  // Each byte is converted on its own: a control byte lands as a space, a byte the conversion
  // reports as lossy lands as '?', and firstNameChange reports the first byte that does not land
  // as given.
  return dob::plugin::firstNameChange(name, [](unsigned char byte) {
    if (byte < 0x20) return Landing::as(' ');
    bool lossy = false;
    dob::text::cp1250ToCp852(std::string(1, static_cast<char>(byte)), '?', &lossy);
    return lossy ? Landing::as('?') : Landing::given();
  });
}

// Converts text read back from the register's files.
std::string internalText(const std::string& text) { return dob::text::cp852ToCp1250(text); }

// ---------------------------------------------------------------------------------------------
// Configuration files

MuxSetting muxSetting(const SUConfig& config) {
  // Without the multiplexer the setting keeps code 0 and channel 1; types 1, 8 and 16 map to codes
  // 1, 4 and 3, and other types keep the default.
  MuxSetting setting;
  if (config.muxEnabled != 0) {
    switch (config.muxType) {
      case 1: setting = {1, config.muxChannel}; break;
      case 8: setting = {4, config.muxChannel}; break;
      case 16: setting = {3, config.muxChannel}; break;
      default: break;  // Falwi and MPX4s are switched before the library runs
    }
  }
  // The modem replaces the multiplexer code with 2; connector group 5 moves the channel up by 4,
  // e.g. the default channel 1 becomes 5.
  if (config.modemEnabled != 0) {
    setting.code = 2;
    if (config.connectorGroup == 5) setting.channel += 4;
  }
  return setting;
}

// The input is cut to 49 bytes; the dialog has already cut it to the record field size minus one.
std::string scramblePassword(const std::string& text) { return xorWithPositions(text.substr(0, 49)); }

// The stored bytes are taken as they are, with no length cut.
std::string unscramblePassword(const std::string& stored) { return xorWithPositions(stored); }

std::string modemPassword(const SUConfig& config) {
  return unscramblePassword(dob::plugin::storedBytes(config.modemPassword));
}

namespace {

std::string phoneNumber(const SUConfig& config) {
  // Spaces are trimmed before control bytes are handled, so a number of spaces alone counts as
  // empty.
  return withoutControlBytes(trimmedOfSpaces(dob::plugin::fieldText(config.phoneNumber)));
}

// "$n<TAB>COMp:speed:MUXc:ch<TAB>timeout"
std::string konfigBase(const SUConfig& config) {
  const MuxSetting mux = muxSetting(config);
  // A port without a number gives COM0 here; writeElzabConfigFiles refuses such a port first,
  // while konfigLine does no checks.
  const unsigned port = dob::serial::comPortNumber(dob::plugin::fieldText(config.port)).value_or(0);
  // Example: register 3, COM2, 19200, multiplexer and modem off, timeout 30 give
  // "$3\tCOM2:19200:MUX0:1\t30".
  return format("$%0d\tCOM%d:%d:MUX%d:%d\t%d", config.registerNumber, static_cast<int>(port),
                static_cast<int>(config.speed), mux.code, static_cast<int>(mux.channel), config.timeout);
}

// "<TAB>ELZAB<TAB>Tphone:password:t1:t2:n"
std::string konfigModemPart(const SUConfig& config) {
  // The password is unscrambled from the record and stripped of control bytes; the fields are
  // joined with ':'.
  return format("\t%s\t%c%s:%s:%d:%d:%d", "ELZAB", 'T', phoneNumber(config).c_str(),
                withoutControlBytes(modemPassword(config)).c_str(), config.timeout1, config.timeout2,
                config.repeatCount);
}

}  // namespace

std::string konfigLine(const SUConfig& config) {
  // Builds the same text that writeElzabConfigFiles puts in KONFIG.TXT, but without its checks.
  return konfigBase(config) + (config.modemEnabled != 0 ? konfigModemPart(config) : std::string());
}

int writeElzabConfigFiles(const SUConfig& config) {
  ElzabFileWriter konfig;
  // KONFIG.TXT is created, and so emptied, before the checks, so a refused configuration leaves it
  // without its line.
  if (konfig.create(kConfigFile) != 0) return GetErrorNum();
  if (const std::optional<std::string> fault = configurationFault(config)) {
    konfig.close();
    return SetError(*fault);
  }
  konfig.write(konfigBase(config));
  if (config.modemEnabled != 0) {
    // An empty phone number is refused only with the modem; the base part is already written and
    // stays in the file.
    if (phoneNumber(config).empty()) {
      konfig.close();
      return SetError(kNoPhoneNumber);
    }
    konfig.write(konfigModemPart(config));
  }
  // SKONFIG.TXT and MODKONF.TXT are written only after KONFIG.TXT has closed without error.
  if (konfig.close() != 0) return GetErrorNum();

  // SKONFIG.TXT holds a line-end line, one line per exchanged file name, a "$0:0" line and seven
  // fixed value lines.
  std::string system = std::string("$0DH:0AH") + kEndOfLine;
  for (const char* name : {kConfigFile, "RAPORT.TXT", "KOMENT.TXT", kModemConfigFile, "ECRTBUF.TXT"}) {
    system += format("$%s", name) + kEndOfLine;
  }
  system += format("$%ld:%ld", int32_t{0}, int32_t{0}) + kEndOfLine;
  for (const char* value : {"$0", "$0", "$1", "$0", "$0", "$0", "$1"}) system += std::string(value) + kEndOfLine;
  if (writeWholeTextFile(kSystemConfigFile, system) != 0) return GetErrorNum();

  // An existing readable MODKONF.TXT is never overwritten; the default is written only when none
  // can be opened.
  if (config.modemEnabled != 0 && !readableFile(kModemConfigFile)) {
    std::string modem;
    for (const char* modemLine : kModemLines) modem += std::string(modemLine) + kEndOfLine;
    return writeWholeTextFile(kModemConfigFile, modem);
  }
  // Returns the error state left by the earlier steps when no modem file was written.
  return GetErrorNum();
}

// ---------------------------------------------------------------------------------------------
// EZB_IN.TXT

int openElzabInput(int32_t registerNumber, std::string_view data) {
  // The header is "#n" and two lines holding only '#'; `data` follows unchanged and must carry its
  // own line ends.
  return writeWholeTextFile(kInputFile,
                            format("#%d", registerNumber) + kEndOfLine + "#" + kEndOfLine + "#" + kEndOfLine +
                                std::string(data));
}

std::string goodsLine(const CTowar& towar) {
  const std::string name = deviceText(towar.Na(), kNameWidth);
  const std::string barcode = withoutControlBytes(towar.KK());
  // The name is cut to kNameWidth and padded to 19 columns; the group falls back to 1 when the
  // record has none, and the last field is 1 only for type 'O'.
  return format("$%u\t%-19s\t%d\t%d\t%d\t%d\t%d\t%013s\t%s\t%d", towar.KP(), name.c_str(), towar.Va(),
                towar.Jest(CTowar::pGr) ? towar.Gr() : 1, 3, towar.JM(), 0, barcode.c_str(),
                towar.Ce(0).GetString(2).c_str(), towar.Ty() == 'O' ? 1 : 0) +
         kEndOfLine;
}

std::string pluLine(uint32_t plu) { return format("$%u", plu) + kEndOfLine; }

std::string extraBarcodeLines(const CTowar& towar) {
  std::string lines;
  // Stops at the first code that is empty after control bytes are stripped; each line repeats the
  // goods' PLU.
  for (uint32_t i = 0;; ++i) {
    const std::string code = withoutControlBytes(towar.GetDK(i));
    if (code.empty()) return lines;
    lines += format("$%u\t%013s", towar.KP(), code.c_str()) + kEndOfLine;
  }
}

std::string linkLine(uint32_t plu, uint32_t packagePlu) { return format("$%u\t%u", plu, packagePlu) + kEndOfLine; }

std::string salesFilesLine() {
  // Unlike the other line builders, this one adds no line end.
  return format("$%s\t%s\t%s", kSalesFiles[0], kSalesFiles[1], kSalesFiles[2]);
}

// ---------------------------------------------------------------------------------------------
// Writing

int ElzabFileWriter::create(const char* name) {
  // Resetting the state lets one writer be reused for another file; the name is kept for the error
  // text.
  m_name = name;
  m_failed = false;
  std::error_code error;
  m_file = dob::os::openUniqueFile(name, dob::os::OpenMode::CreateTruncate, error);
  if (!m_file) return SetError(1, name);
  return 0;
}

void ElzabFileWriter::write(std::string_view text) {
  // After the first short write, later writes are skipped, so the failure surfaces once, at close.
  if (!m_file || m_failed) return;
  if (std::fwrite(text.data(), 1, text.size(), m_file.get()) != text.size()) m_failed = true;
}

int ElzabFileWriter::close() {
  if (!m_file) return GetErrorNum();
  // Ownership is released before closing so the handle cannot be closed a second time; flushing
  // first makes a buffered write failure visible.
  std::FILE* file = m_file.release();
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  const bool closed = std::fclose(file) == 0;
  // A failed write, flush or close all report error 4 with the file name.
  if (m_failed || !flushed || !closed) return SetError(4, m_name);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Reading

int CElzabTextFile::Open(const char* fileName, const char* mode, size_t bufferSize) {
  m_fileName = fileName;
  m_state = kNoHeader;
  m_lineNumber = 0;
  // Only "r" is accepted; a buffer below 8 is refused because fgets gets three bytes less than its
  // size.
  if (std::strcmp(mode, "r") != 0 || bufferSize < 8) return SetError(5, fileName);
  try {
    m_buffer.assign(bufferSize, '\0');
  } catch (const std::bad_alloc&) {
    return SetError(7, "");
  }
  const auto found = dob::os::findFileNoCase(".", fileName);
  std::error_code error;
  // When no file matches, m_file stays empty and error 6 follows.
  if (found) m_file = dob::os::openUniqueFile(*found, dob::os::OpenMode::Read, error);
  if (!m_file) return SetError(6, fileName);
  // The header is read at once, so a bad header is already in the returned error state.
  readHeader();
  return GetErrorNum();
}

bool CElzabTextFile::readLine() {
  if (m_state == kEnd || !m_file) return false;
  // At most bufferSize - 4 characters: a longer line continues as the next one.
  if (std::fgets(m_buffer.data(), static_cast<int>(m_buffer.size() - 3), m_file.get()) == nullptr) {
    m_line.clear();
    m_state = kEnd;
    // Reaching the end without a stream error sets no error; only a read error sets error 5.
    if (std::ferror(m_file.get())) SetError(5, m_fileName);
    return false;
  }
  // Trailing CR and LF go before the spaces are trimmed; each fgets call counts as a line, so a
  // split long line counts twice.
  std::string line(m_buffer.data());
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  m_line = trimmedOfSpaces(line);
  ++m_lineNumber;
  return true;
}

void CElzabTextFile::syntaxError() {
  SetError(format(kSyntaxError, m_fileName.c_str(), m_lineNumber));
  // Moving to kEnd stops all further reading.
  m_state = kEnd;
}

void CElzabTextFile::readHeader() {
  while (readLine()) {
    if (m_line.empty() || m_line[0] == ';') continue;
    if (m_line[0] != '#') return syntaxError();
    m_header[m_state++] = m_line;
    if (m_state == kHeaderComplete) return;
  }
  m_state = kEnd;  // the file ended before its header did: no data, no error
}

// A '$' line before the header is complete is a syntax error. Until the first '$' line the state
// stays kHeaderComplete, and NextDataLine calls again, so other lines there are skipped; in the
// data, blank and ';' lines are skipped and other lines are returned as data.
void CElzabTextFile::nextLine() {
  do {
    if (!readLine()) return;
    if (!m_line.empty() && m_line[0] == '$') {
      if (m_state < kHeaderComplete) return syntaxError();
      m_state = kData;
    }
  } while (m_state == kData && (m_line.empty() || m_line[0] == ';'));
}

bool CElzabTextFile::NextDataLine() {
  // Succeeds only on reaching kData, and resets the field position to the line's start.
  while (m_state == kHeaderComplete || m_state == kData) {
    nextLine();
    if (m_state == kData) {
      m_position = 0;
      return true;
    }
  }
  return false;
}

// Runs of leading delimiters are skipped, so two TABs in a row give no empty field: in "$1\t\tx"
// the field after "1" is "x".
std::string CElzabTextFile::takeField(const char* leadingDelimiters, const char* delimiters) {
  while (m_position < m_line.size() && std::strchr(leadingDelimiters, m_line[m_position]) != nullptr) ++m_position;
  const size_t start = m_position;
  while (m_position < m_line.size() && std::strchr(delimiters, m_line[m_position]) == nullptr) ++m_position;
  std::string field = m_line.substr(start, m_position - start);
  // Steps past the delimiter so the next call starts after it; trailing spaces are then dropped
  // from the field.
  if (m_position < m_line.size()) ++m_position;  // past the delimiter
  while (!field.empty() && field.back() == ' ') field.pop_back();
  return field;
}

std::string CElzabTextFile::FirstField() {
  // '$' counts as a delimiter here, so "$12\tab" gives "12" first and "ab" next.
  m_position = 0;
  return takeField("$\t", "$\t");
}

std::string CElzabTextFile::NextField() { return takeField("\t", "\t"); }

}  // namespace plugelzab
