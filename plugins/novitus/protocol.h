// The Novitus PS3000 serial protocol, computer side: the ENQ/ACK/EOT handshake, STX ... ETX/ETB frames
// with their 16-bit check in four hexadecimal digits, busy TABs, NAK repeats and the register's '@'
// error reports. The operations (operations.h) speak to the register only through NovitusLink.
#pragma once

#include <cstdint>
#include <string>

#include "devbase/bufor.h"
#include "devbase/convert.h"

class CRS232;

namespace plugnovitus {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kEot = 0x04;
inline constexpr char kEnq = 0x05;
inline constexpr char kAck = 0x06;
inline constexpr char kTab = 0x09;
inline constexpr char kNak = 0x15;
inline constexpr char kEtb = 0x17;
inline constexpr char kDeviceErrorMark = '@';

// Frame capacities: commands, error frames and the VAT-rate reply; data records.
inline constexpr uint32_t kShortFrame = 64;
inline constexpr uint32_t kRecordFrame = 256;

// Busy TABs tolerated after the first one.
inline constexpr int kMaxBusyTabs = 239;
// A frame with a wrong check is asked for again (NAK) at most this many times.
inline constexpr int kMaxFrameRepeats = 8;

// Error numbers of devbase's table that the protocol gives.
inline constexpr int kErrBadAnswer = 1007;
inline constexpr int kErrRefused = 1008;
inline constexpr int kErrCheck = 1009;
inline constexpr int kErrDevice = 1010;  // returned only: the register's own error is pending
inline constexpr int kErrBusy = 1014;

// Transmission kinds of a command.
inline constexpr char kRegisterSends = '0';
inline constexpr char kComputerSends = '1';
inline constexpr char kRegisterSendsAndClears = '2';

// The register's text for its error code; empty for a code it has no text for.
const char* novitusErrorText(int code);
// The register's letters: the eighteen Polish letters in code page 852.
const CEncoding& novitusEncoding();

// A frame whose last byte is EOT: the register has no (more) data.
bool isEotFrame(const CBufor& frame);
// Starts a data frame: clears it and puts STX.
void beginFrame(CNovitusFrame& frame);
// Ends a frame: ETX and the four check digits.
void endFrame(CNovitusFrame& frame);

class NovitusLink {
public:
  explicit NovitusLink(CRS232& port) : m_port(port) {}

  // ENQ, the command frame (argument right-aligned in 18 characters, twice; none: 36 spaces) and the
  // register's answer. For kinds '0' and '2' it also hands the line to the register (EOT, ENQ).
  // 0, the error number, or kErrDevice (not set) after an '@'.
  int sendCommand(const char* command, char kind, const std::string* argument = nullptr);
  // ACK, then one frame from STX to ETX or ETB with a good check, or EOT alone (isEotFrame).
  int readFrame(CNovitusFrame& frame);
  // Reads one more frame and drops it (acknowledges a record and takes the register's EOT).
  int discardFrame();
  // Sends a built frame and reads the register's answer (ACK, '@').
  int sendDataFrame(const CNovitusFrame& frame);
  // EOT; unless `sendOnly`, the register's EOT must follow.
  int endTransmission(bool sendOnly);
  // ENQ answered by ACK, then EOT.
  int testConnection();

  // Writes a pending register error to the report (type "E", its text and code, the goods id when
  // not 0) and forgets it. Returns GetErrorNum(), which the register's error leaves as it is.
  int reportDeviceError(uint32_t goodsId);
  int pendingDeviceError() const { return m_pendingDeviceError; }
  void clearPendingDeviceError() { m_pendingDeviceError = 0; }

private:
  int writeByte(char byte);
  // Reads a byte; busy TABs are skipped and the first other byte takes their place.
  int readAnswer(char& byte);
  int skipBusyTabs(char& byte);
  int checkFrameChecksum(uint16_t expected);
  int readDeviceError();
  // The error for a handshake byte that is not the one expected: 1008 after NAK, else 1007.
  int wrongAnswer(char byte);

  CRS232& m_port;
  int m_pendingDeviceError = 0;
};

}  // namespace plugnovitus
