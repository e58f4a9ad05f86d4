/*
 * Implements the three port layers. CSerialPort keeps the open flag and the dump, and builds the
 * multiplexer channel selections on the virtual byte and modem-line operations. CWin32SerialPort
 * drives an ISerialLine that it gets from a replaceable opener, turns the line's IoResult failures
 * into result codes, and retries with default line settings when the device refuses the requested
 * ones. CBufferedSerialPort serves reads from a re-read ring before the line, and copies every
 * byte read into a recording ring between mark and commit or rollback. Derived opens do their line
 * work first and call the base open last, so the purge and the dump start only once a line exists.
 */
#include "directprinter/serialport.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/os/profile.h"
#include "platform/serial/multiplexer.h"
#include "platform/serial/portname.h"

using dob::serial::IoResult;
using dob::serial::IoStatus;
using std::chrono::milliseconds;

namespace {

// Pause that closeSerialPort takes before it releases the line; like every wait here it goes
// through sleep.
constexpr uint32_t kCloseSettleMs = 1000;
// Wait after each ELZAB or MPX channel switch, so 4 MPX groups take at least 200 ms.
constexpr uint32_t kMultiplexerSettleMs = 50;
// Highest number selectMpxChannel accepts; numbering starts at 1.
constexpr unsigned kMpxChannels = 8;
// Profile file and section that readSettings reads with GetPrivateProfileIntA for the four FALWI
// waits.
constexpr const char* kSettingsFile = "DobDrv.ini";
constexpr const char* kFalwiSection = "FALWI";

// Errors by which a line refuses settings rather than the device itself.
bool settingsRefused(std::error_code error) {
  // Only these two errors cause the retry with default settings in openSerialPort; any other error
  // fails the open outright.
  return error == std::errc::invalid_argument || error == std::errc::not_supported;
}

}  // namespace

// ---- CSerialPort --------------------------------------------------------------------------------------------

CSerialPort::~CSerialPort() = default;

// Derived opens call this last, once their line is open, so purgeAll reaches the new line. The
// dump's own outcome is not checked; the result the derived open left is returned.
int32_t CSerialPort::openSerialPort() {
  m_open = true;
  purgeAll();
  if (m_dump) m_dump->open();
  return getResult();
}

// Acts only once per open: a second close finds m_open false and leaves the dump alone.
int32_t CSerialPort::closeSerialPort() {
  if (m_open) {
    if (m_dump) m_dump->close();
    m_open = false;
  }
  return getResult();
}

// Base wait on the process clock; CWin32SerialPort replaces it with the line's or the port's
// clock.
void CSerialPort::sleep(uint32_t milliseconds) {
  dob::os::processClock().sleepFor(std::chrono::milliseconds(milliseconds));
}

bool CSerialPort::selectFalwiChannel(uint8_t channel) {
  // With CWin32SerialPort this rereads the four waits from the profile file at each selection, so
  // an edit to the file applies without reopening.
  readSettings();
  dob::serial::ISerialLine* open = line();
  // Without an open line, which is always the case in the base, no channel can be selected.
  if (open == nullptr) return false;
  const auto& waits = settings.falwiWaits;
  // Milliseconds in the order of Settings::falwiWaits: before the selection, before a look, a
  // pulse, after.
  const dob::serial::FalwiTimings timings{milliseconds(waits[0]), milliseconds(waits[1]), milliseconds(waits[2]),
                                          milliseconds(waits[3])};
  return dob::serial::selectFalwiChannel(*open, channel, timings, cancelCheck);
}

bool CSerialPort::selectElzabChannel(unsigned channel) {
  // Gives no value for a channel outside its range; then neither modem line is touched.
  const auto lines = dob::serial::elzabChannelLines(channel);
  if (!lines) return false;
  lines->dtr ? setDTR() : clrDTR();
  lines->rts ? setRTS() : clrRTS();
  sleep(kMultiplexerSettleMs);
  return true;
}

bool CSerialPort::selectMpxChannels(const std::string& command) {
  // The length is checked up front so that a malformed command writes nothing. A bad digit is
  // found only group by group: "$$$2$$$9" sends the first group and then returns false.
  if (command.size() % 4 != 0) return false;
  for (size_t group = 0; group < command.size(); group += 4) {
    const char digit = command[group + 3];
    if (digit < '1' || digit > '8') return false;
    for (size_t k = 0; k < 3; ++k) writeByte(static_cast<uint8_t>(command[group + k]));
    // The digit goes out as its value, not as its character: '3' becomes byte 3.
    writeByte(static_cast<uint8_t>(digit - '0'));
    sleep(kMultiplexerSettleMs);
  }
  return true;
}

bool CSerialPort::selectMpxChannel(unsigned channel) {
  // Channel 5 builds "$$$5", which selectMpxChannels sends as "$$$" followed by byte 5.
  if (channel < 1 || channel > kMpxChannels) return false;
  return selectMpxChannels(std::string("$$$") + static_cast<char>('0' + channel));
}

int32_t CSerialPort::writeBytes(std::span<const uint8_t> bytes) {
  // The result is reset first, so an empty span returns kPrtclOk. After a failed byte, the failure
  // writeByte left stays as the result.
  setResult(kPrtclOk);
  for (const uint8_t byte : bytes) {
    if (prtclFailed(writeByte(byte))) break;
  }
  return getResult();
}

int32_t CSerialPort::writeStream(std::istream& text) {
  setResult(kPrtclOk);
  std::streambuf* bytes = text.rdbuf();
  if (bytes == nullptr) return getResult();
  std::vector<uint8_t> frame;
  // Reads raw through the streambuf rather than by formatted extraction, so white space and every
  // byte value are kept whatever the stream's skipws flag says.
  for (int c = bytes->sbumpc(); c != std::char_traits<char>::eof(); c = bytes->sbumpc()) {
    frame.push_back(static_cast<uint8_t>(c));
  }
  // The collected bytes go to writeBytes as one frame; a derived writeBytes can then hand them to
  // the line in a single write.
  return writeBytes(frame);
}

void CSerialPort::noteInDump(const std::string& text) {
  if (!m_dump) return;
  // The dump is opened just for this note and closed again, because a failed open never reaches
  // CSerialPort::openSerialPort, which is what opens it.
  m_dump->open();
  m_dump->recordNote(text);
  m_dump->close();
}

void CSerialPort::setDumpFile(const std::string& name) {
  // Created on first naming; later calls only change the file name of the existing dump.
  if (!m_dump) m_dump = std::make_unique<CTransmissionDumpFile>();
  m_dump->setFileName(name);
}

// ---- CWin32SerialPort ---------------------------------------------------------------------------------------

CWin32SerialPort::CWin32SerialPort()
    : m_opener([this](const std::string& name, const dob::serial::LineSettings& lineSettings, std::error_code& error)
                   -> std::unique_ptr<dob::serial::ISerialLine> {
        // The lambda reads m_clock at each call, so a setClock made after construction still
        // applies to later opens.
        return dob::serial::openPort(name, lineSettings, error, dob::serial::OpenOptions{m_clock});
      }) {}

CWin32SerialPort::~CWin32SerialPort() {
  // Closes a line still open at destruction, with the pause and the restore of closeSerialPort.
  if (m_line) CWin32SerialPort::closeSerialPort();
}

dob::os::Clock& CWin32SerialPort::clock() const { return m_clock != nullptr ? *m_clock : dob::os::processClock(); }

dob::serial::LineSettings CWin32SerialPort::lineSettings() const {
  dob::serial::LineSettings line;
  line.speed = settings.speed;
  line.dataBits = settings.dataBits;
  // Parity, stop bits and the DTR and RTS controls are cast straight from the Settings codes, so
  // those codes are used as the enum values unchanged.
  line.parity = static_cast<dob::serial::Parity>(settings.parity);
  line.stopBits = static_cast<dob::serial::StopBits>(settings.stopBits);
  line.ctsOutputFlow = settings.ctsOutputFlow != 0;
  line.dsrOutputFlow = settings.dsrOutputFlow != 0;
  line.dtr = static_cast<dob::serial::DtrControl>(settings.dtrControl);
  line.rts = static_cast<dob::serial::RtsControl>(settings.rtsControl);
  line.xonXoffOutput = settings.xonXoffOutput != 0;
  line.xonXoffInput = settings.xonXoffInput != 0;
  line.xonChar = settings.xonChar;
  line.xoffChar = settings.xoffChar;
  return line;
}

int32_t CWin32SerialPort::openSerialPort() {
  setResult(kPrtclOk);
  // The port is open already: a second open is refused, the first stays as it is.
  if (m_line) return setResult(kPrtclOpenFailed);
  // The reason for a previous failure is dropped before this attempt.
  m_openFailure.clear();
  const dob::serial::LineSettings wanted = lineSettings();
  std::error_code error;
  // With an empty opener the open fails and error stays default, which settingsRefused rejects, so
  // the retry below is never reached without an opener.
  m_line = m_opener ? m_opener(settings.portName, wanted, error) : nullptr;
  if (!m_line && settingsRefused(error)) {
    // The device is there but refuses some settings: it runs with those it accepts.
    m_line = m_opener(settings.portName, dob::serial::LineSettings{}, error);
    // The outcome of configure is not checked, so the open succeeds with whatever subset of the
    // settings the line took.
    if (m_line) m_line->configure(wanted);
  }
  if (!m_line) {
    // The reason is recorded for openFailure and, when a dump is named, noted in it.
    keepOpenFailure(error);
    return setResult(kPrtclOpenFailed);
  }
  // Line errors pending from before this open are taken and discarded, so the first lineFailure
  // counts only errors of this connection.
  m_line->takeLineErrors();
  setTimeouts();
  return CSerialPort::openSerialPort();
}

void CWin32SerialPort::keepOpenFailure(std::error_code error) {
  m_openFailure = dob::serial::openFailureReason(settings.portName, error);
  // The reason is appended after a colon only when openFailureReason gave one.
  std::string note = "Nie mo\xBFna otworzy\xE6 portu szeregowego '" + settings.portName + "'";
  if (!m_openFailure.empty()) note += ": " + m_openFailure;
  noteInDump(note);
}

void CWin32SerialPort::readSettings() {
  static constexpr std::array<const char*, 4> kKeys = {"FALWIT1", "FALWIT2", "FALWIT3", "FALWIT4"};
  // Used for any key missing from the file; they equal the initial Settings::falwiWaits.
  static constexpr std::array<INT, 4> kDefaults = {3, 3, 3, 20};
  for (size_t k = 0; k < kKeys.size(); ++k) {
    settings.falwiWaits[k] = GetPrivateProfileIntA(kFalwiSection, kKeys[k], kDefaults[k], kSettingsFile);
  }
}

int32_t CWin32SerialPort::closeSerialPort() {
  setResult(kPrtclOk);
  if (!m_line) return getResult();
  sleep(kCloseSettleMs);
  m_line.reset();  // puts back what the device had before the open, then closes
  // Runs after the line is released, so the base close only deals with the dump and the open flag.
  return CSerialPort::closeSerialPort();
}

void CWin32SerialPort::sleep(uint32_t milliseconds) {
  const std::chrono::milliseconds duration(milliseconds);
  // The line's sleep while a line is open, otherwise the port's clock, so a test with a manual
  // clock sees every wait.
  if (m_line) {
    m_line->sleep(duration);
  } else {
    clock().sleepFor(duration);
  }
}

void CWin32SerialPort::purgeAll() {
  // Without a line every purge does nothing.
  if (m_line) m_line->purge(dob::serial::PurgeScope::both);
}

void CWin32SerialPort::purgeTx() {
  if (m_line) m_line->purge(dob::serial::PurgeScope::output);
}

void CWin32SerialPort::purgeRx() {
  if (m_line) m_line->purge(dob::serial::PurgeScope::input);
}

bool CWin32SerialPort::waitTxEmpty() {
  // False when there is no line, or when the output does not drain within one write time-out.
  return m_line && m_line->drainOutput(milliseconds(settings.writeTimeout)).ok();
}

int32_t CWin32SerialPort::lineFailure(const IoResult& result, int32_t timeoutCode, int32_t ioCode) {
  // Taking the line errors also clears them. A time-out counts as one only with no line errors: a
  // read that timed out with 0 errors gives kPrtclReadTimeout, and one that timed out with errors
  // pending gives kPrtclReadFailed.
  const uint32_t lineErrors = m_line ? m_line->takeLineErrors() : 0;
  return setResult(result.status == IoStatus::timeout && lineErrors == 0 ? timeoutCode : ioCode);
}

int32_t CWin32SerialPort::readByte(uint8_t& byte) {
  setResult(kPrtclOk);
  // Without a line the read fails and byte is left untouched.
  if (!m_line) return setResult(kPrtclReadFailed);
  uint8_t received = 0;
  const IoResult result = m_line->readByte(received, milliseconds(settings.readTimeout));
  if (!result.ok()) return lineFailure(result, kPrtclReadTimeout, kPrtclReadFailed);
  // byte is assigned only on success; a failed read leaves the caller's value as it was.
  byte = received;
  if (dump() != nullptr) dump()->recordRead(received);
  return getResult();
}

// Single bytes go through writeBytes, so they share its failure mapping and dump recording with
// whole frames.
int32_t CWin32SerialPort::writeByte(uint8_t byte) { return writeBytes(std::span<const uint8_t>(&byte, 1)); }

int32_t CWin32SerialPort::writeBytes(std::span<const uint8_t> bytes) {
  setResult(kPrtclOk);
  if (!m_line) return setResult(kPrtclWriteFailed);
  // An empty span succeeds without calling the line.
  if (bytes.empty()) return getResult();
  const IoResult result = m_line->write(bytes, milliseconds(settings.writeTimeout));
  // count is clamped, so a line reporting more than it was given cannot make the dump loop read
  // past the span.
  const size_t taken = std::min(result.count, bytes.size());
  if (dump() != nullptr) {
    for (size_t k = 0; k < taken; ++k) dump()->recordWrite(bytes[k]);
  }
  // A short write fails even with an ok status, and lineFailure then maps the non-timeout status
  // to the I/O code. For example, 3 of 5 bytes taken with an ok status gives kPrtclWriteFailed
  // after those 3 were recorded.
  if (!result.ok() || taken != bytes.size()) return lineFailure(result, kPrtclWriteTimeout, kPrtclWriteFailed);
  return getResult();
}

void CWin32SerialPort::setModemLine(bool dtr, bool on) {
  setResult(kPrtclOk);
  if (!m_line) return;
  // The dtr flag picks the modem line: true drives DTR, false drives RTS.
  dtr ? m_line->setDtr(on) : m_line->setRts(on);
}

void CWin32SerialPort::clrDTR() { setModemLine(true, false); }
void CWin32SerialPort::setDTR() { setModemLine(true, true); }
void CWin32SerialPort::clrRTS() { setModemLine(false, false); }
void CWin32SerialPort::setRTS() { setModemLine(false, true); }

// 0 both without a line and when the line cannot read the status, so getCTS, getDSR and getDCD
// then report false.
uint8_t CWin32SerialPort::getModemStatus() { return m_line ? m_line->modemStatus().value_or(0) : 0; }

bool CWin32SerialPort::getCTS() {
  setResult(kPrtclOk);
  return (getModemStatus() & dob::serial::kModemCts) != 0;
}

bool CWin32SerialPort::getDSR() {
  setResult(kPrtclOk);
  return (getModemStatus() & dob::serial::kModemDsr) != 0;
}

bool CWin32SerialPort::getDCD() {
  setResult(kPrtclOk);
  return (getModemStatus() & dob::serial::kModemDcd) != 0;
}

// ---- CBufferedSerialPort ------------------------------------------------------------------------------------

CBufferedSerialPort::~CBufferedSerialPort() {
  // The rings are freed first, so the close below runs without them.
  m_recorded.reset();
  m_reread.reset();
  closeSerialPort();
  // Closes the dump even when the port was not open, then releases it so that the base destructors
  // find none.
  if (dump() != nullptr) dump()->close();
  releaseDump();
}

int32_t CBufferedSerialPort::openSerialPort() {
  const int32_t result = CWin32SerialPort::openSerialPort();
  if (result == kPrtclOk) {
    // Bytes a former connection left unread are no answer on this one.
    m_recording = false;
    if (m_recorded) m_recorded->clear();
    if (m_reread) m_reread->clear();
  }
  return result;
}

int32_t CBufferedSerialPort::readByte(uint8_t& byte) {
  setResult(kPrtclOk);
  if (m_reread && !m_reread->empty()) {
    byte = m_reread->take();
  } else if (prtclFailed(CWin32SerialPort::readByte(byte))) {
    return getResult();
  }
  // Bytes taken from the re-read ring are recorded again too, so a later mark and rollback can put
  // them back once more. A recording longer than 1024 bytes keeps only the last 1024 because the
  // ring drops its oldest byte, and a rollback then puts back only those.
  if (m_recording && m_recorded) m_recorded->put(byte);
  return getResult();
}

void CBufferedSerialPort::forgetWaitingBytes() {
  purgeRx();  // what was written and has not gone out yet still goes
  m_recording = false;
  if (m_recorded) m_recorded->clear();
  if (m_reread) m_reread->clear();
}

bool CBufferedSerialPort::resetBuffers() {
  // New rings drop any bytes the old ones held. Until this runs, readByte and mark work without
  // rings: nothing is recorded and nothing is re-read.
  m_recorded = std::make_unique<CRingBuffer>();
  m_reread = std::make_unique<CRingBuffer>();
  return true;
}

void CBufferedSerialPort::freeBuffers() {
  // Closes before the rings are freed; it is the same close a caller would get from
  // closeSerialPort.
  closeSerialPort();
  m_recorded.reset();
  m_reread.reset();
}

void CBufferedSerialPort::mark() {
  // Starts a new recording; bytes recorded before are dropped, not kept for a rollback.
  m_recording = true;
  if (m_recorded) m_recorded->clear();
}

void CBufferedSerialPort::rollback() {
  m_recording = false;
  // Needs both rings. moveTo empties the recording, so a second rollback puts back nothing. If the
  // re-read ring holds "AB" and the recording holds "CD", the re-read ring becomes "ABCD".
  if (m_recorded && m_reread) m_recorded->moveTo(*m_reread);
}

void CBufferedSerialPort::commit() {
  m_recording = false;
  // The bytes read since mark are final; a rollback after this puts nothing back.
  if (m_recorded) m_recorded->clear();
}
