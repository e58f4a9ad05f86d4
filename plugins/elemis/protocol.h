// The Elemis Giga frame protocol, computer side. Every command is one frame:
//   0xC0, sequence number (1 to 99), 0xAA, 0x55, the command number in two digits, the data, check, 0xC0
// where the check is 0xFF minus the sum of the bytes between the opening 0xC0 and the check, modulo 256.
// Every reply is a frame of the same kind whose letter 'O', 'E' or 'P' gives the outcome and a code; a
// nonzero code waits in the link (pendingCode) until it is reported or the next command is sent.
//
// The frame has no escape for 0xC0, so:
//  - no data byte may be 0xC0: host texts lose it before they are formatted (withoutDelimiters), and the
//    link drops any that is left;
//  - a frame whose check would be 0xC0 is sent with the next sequence number instead (the printer does not
//    compare sequence numbers), so the printer never sees a check equal to the delimiter;
//  - in a reply, a 0xC0 at which the bytes since the opening 0xC0 sum to 0x3F is the check byte (0xFF minus
//    0x3F is 0xC0), not the end of the frame: the reader goes on to the closing delimiter.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "devbase/bufor.h"

class CRS232;

namespace plugelemis {

inline constexpr uint8_t kDelimiter = 0xC0;
inline constexpr uint8_t kMarker1 = 0xAA;
inline constexpr uint8_t kMarker2 = 0x55;

// Command numbers.
inline constexpr int kSetTime = 4;
inline constexpr int kDailyReport = 20;
inline constexpr int kPeriodicReport = 22;
inline constexpr int kGoodsLine = 30;
inline constexpr int kPayment = 33;
inline constexpr int kFooter = 34;
inline constexpr int kAbortEnd = 37;
inline constexpr int kAbortPrinted = 39;
inline constexpr int kReadClock = 41;
inline constexpr int kSetDate = 42;
inline constexpr int kStatus = 47;
inline constexpr int kAbort2007 = 81;
inline constexpr int kDrawer = 82;
inline constexpr int kIssuedPackaging = 84;
inline constexpr int kIssuedPackagingEnd = 85;
inline constexpr int kSystemNumber = 86;
inline constexpr int kClearPackaging = 89;
inline constexpr int kAbortUnprinted = 91;
inline constexpr int kReturnedPackaging = 96;
inline constexpr int kReturnedPackagingEnd = 97;
inline constexpr int kLogin = 99;

// The one-byte data of several commands.
inline const std::string kByte0(1, '\0');
inline const std::string kByte1(1, '\1');

// Printer codes the plug-in reacts to.
inline constexpr int kCodeWrongOrder = 5;
inline constexpr int kCodeNoSuchReports = 35;
inline constexpr int kCodeLoginRefused = 65;
inline constexpr int kCodePriceConflict = 78;
inline constexpr int kCodeStatusAA = 0xAA - 0x30 - 0x100;  // -134: the status byte 0xAA in an 'O' reply
// Codes of 'P' replies: the printer's state, 0x1000 with the reply's digit; digit 0 is "busy".
inline constexpr int kPrinterStateCode = 0x1000;
inline constexpr int kCodeBusy = kPrinterStateCode | 256;

// Error numbers of devbase's table that the protocol gives.
inline constexpr int kErrBadAnswer = 1007;
inline constexpr int kErrDevice = 1010;
inline constexpr int kErrBadErrorReply = 1015;

// Read time-outs of a reply: the first byte of the slow commands, every other byte.
inline constexpr uint32_t kSlowReplyTimeoutMs = 15000;
inline constexpr uint32_t kByteTimeoutMs = 4000;
inline constexpr uint32_t kWriteTimeoutMs = 2000;
// A reply is collected in a buffer of this size; a longer one is a bad answer.
inline constexpr uint32_t kReplyCapacity = 256;
// Command frames are built in a buffer of this size.
inline constexpr uint32_t kFrameCapacity = 256;

// The printer's text for a code; empty for a code it has no text for.
const char* elemisErrorText(int code);

// A host text without the delimiter byte.
std::string withoutDelimiters(std::string text);

// The frame buffer: every byte put after the opening 0xC0 enters the check; the next 0xC0 put closes the frame
// with the check in front of it.
class ElemisFrame : public CBufor {
public:
  explicit ElemisFrame(uint32_t capacity) : CBufor(capacity) {}
  void Clear() override;
  void Put(uint8_t byte) override;
  // The check byte of the bytes put so far: the complement of the low byte of their sum.
  uint8_t CheckByte() const { return static_cast<uint8_t>(~m_sum); }

private:
  uint16_t m_count = 0;
  uint16_t m_sum = 0;
};

// The reply state machine, fed with the bytes after the reply's opening 0xC0.
class ReplyParser {
public:
  enum class Step { more, done, malformed, badErrorReply };

  Step put(uint8_t byte);
  // The code so far ('P' codes as kPrinterStateCode with the digit, kCodeBusy for 0).
  int code() const;

private:
  enum class State { waitOpen, sequence, marker1, marker2, letter, zero, first, second, third, tail, skip };
  Step onByte(uint8_t byte, bool closing);

  State m_state = State::sequence;
  char m_letter = 0;
  int m_code = 0;
  uint8_t m_sum = 0;  // of the bytes since the frame's opening 0xC0
};

// The start of the sequence numbers of one load: 1 to 99.
using SequenceSource = std::function<int()>;
// rand() modulo 99, plus 1, with the generator seeded from the time.
int randomSequenceStart();

class ElemisLink {
public:
  ElemisLink(CRS232& port, int sequenceStart) : m_port(port), m_sequence(sequenceStart) {}

  // Sends one command with its data and reads the reply (kept in `reply` when given). 0, or the port's
  // error number, or 1007/1015 for a malformed reply. The reply's code waits in pendingCode().
  int transact(int command, const std::string& data = std::string(), std::string* reply = nullptr);
  // The same for data whose bytes from `secretFrom` on are secret: the transmission dump shows them, and the
  // frame's check, as '*'.
  int transactSecret(int command, const std::string& data, size_t secretFrom);

  int pendingCode() const { return m_pendingCode; }
  void setPendingCode(int code) { m_pendingCode = code; }
  // A pending code goes to the report as an error message (the printer's text, the code as its number, the
  // status set) and the error number becomes -1. Returns GetErrorNum() in any case.
  int reportCode();
  // The sequence number of the last frame sent.
  int sequence() const { return m_sequence; }

private:
  int exchange(int command, const std::string& data, size_t secretFrom, std::string* reply);
  int send(int command, const std::string& data, size_t secretFrom);
  int readReply(int command, std::string& reply);
  void advanceSequence() { m_sequence = m_sequence + 1 == 100 ? 1 : m_sequence + 1; }

  CRS232& m_port;
  int m_sequence;
  int m_pendingCode = 0;
};

}  // namespace plugelemis
