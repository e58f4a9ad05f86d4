// The Posnet Mobile text protocol, computer side: frames ESC 'R' <command> <parameters> <check> ESC '\'
// with an 8-bit XOR check in two hexadecimal digits, replies "R$x" or "R#Z" with the register's error
// code, at most four sends of a frame whose reply does not come, and the register's error texts. The
// operations (operations.h) speak to the register only through PosnetMobileLink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "devbase/bufor.h"
#include "devbase/convert.h"

class CRS232;

namespace plugposnetmobile {

inline constexpr char kEsc = 0x1B;
inline constexpr char kFrameEnd = '\\';
inline constexpr char kFieldEnd = '\xfe';
inline constexpr char kTab = '\t';
inline constexpr char kLf = '\n';

// Buffer capacities: records, price changes, imports and the goods send; the connection test and
// deletions; clearing the sales.
inline constexpr uint32_t kRecordFrame = 256;
inline constexpr uint32_t kShortFrame = 64;
inline constexpr uint32_t kClearFrame = 16;

// A frame goes out at most this many times while its reply does not come.
inline constexpr int kMaxSends = 4;

// Error numbers of devbase's table that the protocol gives.
inline constexpr int kErrBadAnswer = 1007;
inline constexpr int kErrDevice = 1010;  // returned only: the register's code waits in the link

// The register's text for its error code; empty for a code it has no text for.
const char* posnetMobileErrorText(int code);
// The register's letters: the eighteen Polish letters in the Mazovia code page.
const CEncoding& posnetMobileEncoding();

// The frame and reply buffer: every byte stored through Put is XOR-ed into the check, which Clear sets
// to 0xFF; PutDirect stores a byte outside the check.
class PosnetMobileFrame : public CBufor {
public:
  explicit PosnetMobileFrame(uint32_t capacity) : CBufor(capacity) {}

  void Clear() override {
    CBufor::Clear();
    m_check = 0xFF;
  }
  void Put(uint8_t byte) override {
    const int32_t before = Length();
    CBufor::Put(byte);
    if (Length() != before) m_check = static_cast<uint8_t>(m_check ^ byte);
  }
  void PutDirect(uint8_t byte) { CBufor::Put(byte); }
  uint8_t Check() const { return m_check; }

private:
  uint8_t m_check = 0xFF;
};

// Clears the frame and starts it: ESC 'R' (outside the check), then the command.
void beginPosnetMobileFrame(PosnetMobileFrame& frame, const char* command);
// Ends the frame: the check in two upper-case hexadecimal digits, ESC '\'.
void endPosnetMobileFrame(PosnetMobileFrame& frame);

// Reads the fields of a reply from its read position on; the last two bytes (the register's check) are
// no field. A field whose terminator is missing marks the reply as malformed.
class ReplyFields {
public:
  explicit ReplyFields(const CBufor& reply);

  // The bytes up to the delimiter (consumed), or `maximum` bytes when they come first; a delimiter
  // right after those is skipped too.
  std::string readFieldUntil(char delimiter, size_t maximum = SIZE_MAX);
  // Appends the next field and the delimiter to the request.
  void copyFieldUntil(CBufor& request, char delimiter);
  // The bytes left before the check.
  std::string rest();
  bool malformed() const { return m_malformed; }

private:
  std::string m_fields;
  size_t m_position = 0;
  bool m_malformed = false;
};

class PosnetMobileLink {
public:
  explicit PosnetMobileLink(CRS232& port) : m_port(port) {}

  // One exchange: the command with the parameters of `buffer` (from its read position to its first zero
  // byte), the reply in `buffer` after its three reply characters. `expected` is the reply that means
  // success; empty for commands answered only by "R#Z". 0, the error number, or kErrDevice (not set)
  // when the register answered with its error code (pendingDeviceError).
  int posnetMobileTransact(const char* command, CBufor& buffer, const char* expected);

  // Whether the last exchange sent its frame more than once: the reply to an earlier send was lost, so the
  // register may have carried out the request before answering the repeat.
  bool lastExchangeRepeated() const { return m_lastRepeated; }

  int pendingDeviceError() const { return m_pendingDeviceError; }
  void clearPendingDeviceError() { m_pendingDeviceError = 0; }
  // Writes a pending register error to the report (type "E", its text and code, the goods id when not
  // 0) and forgets it. Returns GetErrorNum(), which the register's error leaves as it is.
  int reportPosnetMobileError(uint32_t goodsId);
  // The text of the register error reported last (empty before one).
  const std::string& lastReportedError() const { return m_lastReported; }

private:
  int readReply(CBufor& buffer, const char* expected);
  int checkPosnetMobileReply(CBufor& buffer, const char* expected);

  CRS232& m_port;
  int m_pendingDeviceError = 0;
  bool m_lastRepeated = false;
  std::string m_lastReported;
};

}  // namespace plugposnetmobile
