// The serial port of the device program (see rs232.h).
#include "devbase/rs232.h"

#include <algorithm>
#include <string>

#include "devbase/errors.h"
#include "platform/os/clock.h"
#include "platform/os/prompt.h"
#include "platform/serial/multiplexer.h"
#include "platform/serial/portname.h"
#include "platform/serial/termiosline.h"
#include "platform/text/format.h"

using dob::serial::IoResult;
using dob::serial::IoStatus;
using dob::serial::OpenFailure;
using std::chrono::milliseconds;

namespace {

// Caps both time-outs: SetTimeoutRead and SetTimeoutWrite cut any larger value to it, so 90000
// becomes 60000. It is also their default.
constexpr uint32_t kLongestTimeout = 60000;
// Wait after mxElzab_set_channel sets the DTR and RTS pattern of a channel.
constexpr uint32_t kElzabSettleMs = 500;
// Passed as each of the first three fields of the FalwiTimings given to selectFalwiChannel.
constexpr uint32_t kFalwiStepMs = 3;
constexpr uint32_t kFalwiSettleMs = 20;
// Wait after the Mpx4s channel command is written.
constexpr uint32_t kMpx4sSettleMs = 100;
// Prompt text shown by Open when a dump exists.
constexpr const char* kDumpWarning = "UWAGA! To jest transmisja z zapisem binarnym.";
constexpr const char* kDumpWarningCaption = "devbase";

// The default LineOpener. Wrapping openPort lets it be kept in the std::function member and
// replaced through SetLineOpener.
std::unique_ptr<dob::serial::ISerialLine> openTerminal(const std::string& portName,
                                                       const dob::serial::LineSettings& settings,
                                                       std::error_code& error) {
  return dob::serial::openPort(portName, settings, error);
}

}  // namespace

// Starts closed with the _setDefaults settings; no line exists until Open.
CRS232::CRS232() : m_opener(openTerminal) { _setDefaults(); }

// Open at once, with no Open call. The settings keep the member initializers rather than
// _setDefaults, so the port name is empty and error messages carry an empty name.
CRS232::CRS232(int foreignDescriptor) : m_open(true), m_foreign(true), m_opener(openTerminal) {
  m_ownedLine = dob::serial::TermiosLine::adopt(foreignDescriptor);
  m_line = m_ownedLine.get();
}

// m_ownedLine stays null: the caller keeps the line, which must outlive this object.
CRS232::CRS232(dob::serial::ISerialLine& foreignLine)
    : m_open(true), m_foreign(true), m_line(&foreignLine), m_opener(openTerminal) {}

// Only the settings and the opener are copied. The open flag, the foreign flag, the lines and the
// dump keep their defaults, so the copy is closed.
CRS232::CRS232(const CRS232& other)
    : m_portName(other.m_portName),
      m_speed(other.m_speed),
      m_dataBits(other.m_dataBits),
      m_stopBits(other.m_stopBits),
      m_parity(other.m_parity),
      m_timeoutRead(other.m_timeoutRead),
      m_timeoutWrite(other.m_timeoutWrite),
      m_flowCts(other.m_flowCts),
      m_flowDsr(other.m_flowDsr),
      m_controlRts(other.m_controlRts),
      m_controlDtr(other.m_controlDtr),
      m_opener(other.m_opener) {}

// The dump is released after Close, because Close may still have to close the dump file.
CRS232::~CRS232() {
  if (m_line != nullptr) Close();
  DoneDumpSComm();
}

// Stop bits and parity are codes that LineSettings casts to enums, so 0 here means one stop bit
// and no parity.
void CRS232::_setDefaults() {
  m_portName = "COM1";
  m_speed = 9600;
  m_dataBits = 8;
  m_stopBits = 0;
  m_parity = 0;
  m_timeoutRead = kLongestTimeout;
  m_timeoutWrite = kLongestTimeout;
  m_flowCts = false;
  m_flowDsr = false;
  m_controlRts = 0;
  m_controlDtr = 0;
}

// For example, 120000 is stored as 60000. Each Read passes m_timeoutRead anew, so an open port
// follows the change at once.
int CRS232::SetTimeoutRead(uint32_t milliseconds) {
  m_timeoutRead = std::min(milliseconds, kLongestTimeout);
  return 0;  // every read takes the current value: nothing to apply
}

int CRS232::SetTimeoutWrite(uint32_t milliseconds) {
  m_timeoutWrite = std::min(milliseconds, kLongestTimeout);
  return 0;
}

// The codes are cast to the enums unchecked; Open refuses out-of-range codes before it calls this.
dob::serial::LineSettings CRS232::LineSettings() const {
  dob::serial::LineSettings s;
  s.speed = m_speed;
  s.dataBits = m_dataBits;
  s.parity = static_cast<dob::serial::Parity>(m_parity);
  s.stopBits = static_cast<dob::serial::StopBits>(m_stopBits);
  s.ctsOutputFlow = m_flowCts;
  s.dsrOutputFlow = m_flowDsr;
  s.dtr = static_cast<dob::serial::DtrControl>(m_controlDtr);
  s.rts = static_cast<dob::serial::RtsControl>(m_controlRts);
  return s;
}

// InitDumpSComm creates the dump only once, so a repeated call reuses it under the new file name.
void CRS232::SetBinDump(const std::string& name) {
  InitDumpSComm();
  m_dump->SetFileName(GetDumpFileName(name));
  m_dump->Open();
}

// An open port returns the current error number without reopening, so settings changed since then
// are not applied. A missing opener, or one that returns null without setting an error, is
// reported as io_error, so HandleErrorOpen always has a reason.
int CRS232::Open() {
  if (m_line != nullptr) return GetErrorNum();
  if (m_parity > 4 || m_stopBits > 2 || m_controlDtr > 2 || m_controlRts > 3) {
    return HandleErrorOpen(std::make_error_code(std::errc::invalid_argument));
  }
  std::error_code error;
  m_ownedLine = m_opener ? m_opener(m_portName, LineSettings(), error) : nullptr;
  if (!m_ownedLine) return HandleErrorOpen(error ? error : std::make_error_code(std::errc::io_error));
  m_line = m_ownedLine.get();
  m_line->purge(dob::serial::PurgeScope::both);  // what a cut-off earlier run left on the line is no answer of this one
  m_open = true;
  if (IsDumpSComm()) dob::os::showPrompt(kDumpWarning, kDumpWarningCaption, MB_OK | MB_ICONWARNING);
  return GetErrorNum();
}

// Maps the error's class to 1002, 1001 or 1000; the initial 1000 is overwritten in every branch.
// Only 1002 omits the reason from the message, while the dump note always keeps it.
int CRS232::HandleErrorOpen(std::error_code error) {
  const std::string reason = dob::serial::openFailureReason(m_portName, error);
  const std::string described = m_portName + " (" + reason + ")";
  int code = 1000;
  switch (dob::serial::classifyOpenError(error)) {
    case OpenFailure::notFound:
      code = SetError(1002, m_portName);  // the port's name says it all to the user; the dump keeps the reason
      break;
    case OpenFailure::accessDenied:
      code = SetError(1001, described);
      break;
    default:
      code = SetError(1000, described);
      break;
  }
  if (IsDumpSComm()) m_dump->Note(std::string(err2msg(code)) + " " + described);
  return code;
}

// A foreign line skips the settle wait and the dump close. Both kinds end with no line and m_open
// false, so Open may follow again.
int CRS232::Close() {
  if (m_line != nullptr && !m_foreign) {
    Wait(kCloseSettleMs);
    m_ownedLine.reset();  // puts back the settings saved at open, then closes
    if (IsDumpSComm()) m_dump->Close();
  }
  m_ownedLine.reset();
  m_line = nullptr;
  m_open = false;
  return GetErrorNum();
}

// On failure `byte` is left unchanged. Only received bytes reach the dump.
int CRS232::Read(char& byte) {
  if (m_line == nullptr) return SetError(1003, m_portName);
  uint8_t received = 0;
  const IoResult result = m_line->readByte(received, milliseconds(m_timeoutRead));
  if (result.ok()) {
    if (IsDumpSComm()) m_dump->Read(received);
    byte = static_cast<char>(received);
    return 0;
  }
  // takeLineErrors fetches the pending line errors, so a time-out that has them is reported as a
  // read failure.
  return HandleErrorReadFile(result, m_line->takeLineErrors());
}

// A time-out that comes with a parity error gives 1003, not 1004; 1004 is only a clean time-out.
int CRS232::HandleErrorReadFile(const IoResult& result, uint32_t lineErrors) {
  if (result.status == IoStatus::timeout && lineErrors == 0) return SetError(1004, m_portName);
  return SetError(1003, m_portName);
}

int CRS232::HandleErrorWriteFile(const IoResult& result) {
  if (result.status == IoStatus::timeout) return SetError(1006, m_portName);
  return SetError(1005, m_portName);
}

// Does not write to the dump: callers record bytes only after a successful write. After a failure
// the line errors are taken and dropped, so a later read does not see them.
int CRS232::WriteBytes(const uint8_t* bytes, uint32_t count) {
  if (m_line == nullptr) return SetError(1005, m_portName);
  const IoResult result = m_line->write(std::span<const uint8_t>(bytes, count), milliseconds(m_timeoutWrite));
  if (result.ok()) return 0;
  m_line->takeLineErrors();
  return HandleErrorWriteFile(result);
}

int CRS232::Write(char byte) {
  const auto sent = static_cast<uint8_t>(byte);
  const int result = WriteBytes(&sent, 1);
  if (result == 0 && IsDumpSComm()) m_dump->Write(sent);
  return result;
}

// The text must be NUL-terminated; the terminator is not sent.
int CRS232::Write(const char* text) { return Write(text, static_cast<uint32_t>(std::strlen(text))); }

int CRS232::Write(const char* bytes, uint32_t count) {
  const int result = WriteBytes(reinterpret_cast<const uint8_t*>(bytes), count);
  if (result == 0 && IsDumpSComm()) m_dump->Write(static_cast<const void*>(bytes), count);
  return result;
}

int CRS232::Write(const CBufor& buffer) {
  TraceBuffor(buffer);
  return Write(buffer.GetData(), buffer.Unread());
}

// The line gets the true bytes; only the dump copy is masked and keeps the same length. With
// length 10, offset 4 and count 20, hidden is min(20, 6) = 6, so bytes 4 to 9 become '*'. An
// offset of at least the length hides nothing.
int CRS232::WriteConcealed(const CBufor& buffer, uint32_t offset, uint32_t count) {
  TraceBuffor(buffer);
  const uint32_t length = buffer.Unread();
  const int result = WriteBytes(reinterpret_cast<const uint8_t*>(buffer.GetData()), length);
  if (result == 0 && IsDumpSComm()) {
    std::string recorded(buffer.GetData(), length);
    if (offset < length) {
      const uint32_t hidden = std::min(count, length - offset);
      recorded.replace(offset, hidden, hidden, '*');
    }
    m_dump->Write(static_cast<const void*>(recorded.data()), length);
  }
  return result;
}

void CRS232::Purge() {
  if (m_line != nullptr) m_line->purge(dob::serial::PurgeScope::both);
}

void CRS232::CommBreak(uint32_t breakMs, uint32_t pauseMs) {
  if (m_line != nullptr) m_line->sendBreak(milliseconds(breakMs), milliseconds(pauseMs));
}

void CRS232::SetDTR() {
  if (m_line != nullptr) m_line->setDtr(true);
}
void CRS232::ClrDTR() {
  if (m_line != nullptr) m_line->setDtr(false);
}
void CRS232::SetRTS() {
  if (m_line != nullptr) m_line->setRts(true);
}
void CRS232::ClrRTS() {
  if (m_line != nullptr) m_line->setRts(false);
}

// An unknown status yields 0, so GetCTS, GetDSR and GetDCD then report false.
uint8_t CRS232::GetMSR() {
  if (m_line == nullptr) return 0;
  return m_line->modemStatus().value_or(0);
}
bool CRS232::GetCTS() { return (GetMSR() & dob::serial::kModemCts) != 0; }
bool CRS232::GetDSR() { return (GetMSR() & dob::serial::kModemDsr) != 0; }
bool CRS232::GetDCD() { return (GetMSR() & dob::serial::kModemDcd) != 0; }

// With a line, the wait goes through the line's clock, so tests can scale it; without one, the
// process sleeps.
void CRS232::Wait(uint32_t milliseconds) {
  if (m_line != nullptr) {
    m_line->sleep(std::chrono::milliseconds(milliseconds));
  } else {
    dob::os::sleepMs(milliseconds);
  }
}

// Ranges: Elzab 4x 1–4, Falwi 1–15, Mpx4s 1–8. `type` must be exactly one code: 3, for example,
// falls to 1011.
int CRS232::SetMux(int type, uint32_t channel) {
  const auto refuseChannel = [channel] {
    return SetError(1012, dob::text::format(" (CH=%d)", static_cast<int>(channel)));
  };
  switch (type) {
    case kMuxElzab4x:
      return channel >= 1 && channel <= 4 ? mxElzab_set_channel(channel) : refuseChannel();
    case kMuxFalwi:
      return channel >= 1 && channel <= 15 ? mxFalwi_set_channel(static_cast<uint8_t>(channel)) : refuseChannel();
    case kMuxMpx4s:
      return channel >= 1 && channel <= 8 ? mxMpx4s_set_channel(channel) : refuseChannel();
    case kMuxElzab8x:
      return SetError("Brak obs\xb3ugi multipleksera Elzab 8x");
    default:
      return SetError(1011, dob::text::format(" (MX=%d)", type));
  }
}

// A channel the table does not know also gives 1012. Both lines are set before one shared settle
// wait.
int CRS232::mxElzab_set_channel(uint32_t channel) {
  const auto lines = dob::serial::elzabChannelLines(channel);
  if (!lines) return SetError(1012, dob::text::format(" (CH=%d)", static_cast<int>(channel)));
  lines->dtr ? SetDTR() : ClrDTR();
  lines->rts ? SetRTS() : ClrRTS();
  Wait(kElzabSettleMs);
  return 0;
}

// Fails with 1013 and an empty detail both when the port is closed and when the selection does not
// succeed.
int CRS232::mxFalwi_set_channel(uint8_t channel) {
  const dob::serial::FalwiTimings timings{milliseconds(kFalwiStepMs), milliseconds(kFalwiStepMs),
                                          milliseconds(kFalwiStepMs), milliseconds(kFalwiSettleMs)};
  if (m_line == nullptr || !dob::serial::selectFalwiChannel(*m_line, channel, timings)) return SetError(1013, "");
  return 0;
}

// Sends "$$$" and then the channel as a raw byte: channel 3 gives '$','$','$',0x03. The Write
// result is not checked here; GetErrorNum reports whatever the error state holds afterwards.
int CRS232::mxMpx4s_set_channel(uint32_t channel) {
  const char command[4] = {'$', '$', '$', static_cast<char>(channel)};
  Write(command, sizeof command);
  Wait(kMpx4sSettleMs);
  return GetErrorNum();
}

void CRS232::InitDumpSComm() {
  if (!m_dump) m_dump = std::make_unique<CDumpSComm>();
}

void CRS232::DoneDumpSComm() { m_dump.reset(); }
