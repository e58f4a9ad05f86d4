// The parts of a transaction: what is sent to the printer or read from it in one step. A part is a one-byte
// control record (CJednobajtowe), a framed command (a CPrtclSendStream) or a framed reply (a
// CPrtclReceiveStream); the frame classes of the printer commands derive from the two stream parts.
//
// Each part leaves its outcome in its result (prtclresult.h) and returns it. The transaction layer (prtcl.h)
// counts the attempts of each part and decides about recovery.
#pragma once

#include <cstdint>
#include <sstream>

#include "directprinter/prtclresult.h"

class CBufferedSerialPort;

class CPrtclPart : public CPrtclResult {
 public:
  virtual int32_t send(CBufferedSerialPort& port) = 0;
  virtual int32_t receive(CBufferedSerialPort& port) = 0;

  // Times the part was sent or received again by a recovery of its transaction; both go back to 0 when the
  // outermost transaction ends.
  int32_t m_sendAttempts = 0;
  int32_t m_receiveAttempts = 0;
};

// One control byte, optionally after a prefix byte: value = prefix << 8 | code. Received, a value of 0 takes
// whatever comes and keeps it.
class CJednobajtowe : public CPrtclPart {
 public:
  explicit CJednobajtowe(uint16_t value = 0) : m_value(value) {}

  // The prefix (when not 0), then the code. 0, or 0x80000000 when a write fails (the detail stays in the port).
  int32_t send(CBufferedSerialPort& port) override;
  // Reads one byte, a second one after a prefix byte. A value other than the expected one (when one is
  // expected) is put back for the next read. 0, or 0x80000000 (the detail stays in the port).
  int32_t receive(CBufferedSerialPort& port) override;
  // True when the byte is a whole answer: it is not this record's prefix byte. Without a prefix every byte is.
  virtual bool isSingleByte(uint8_t byte) const;

  uint16_t value() const { return m_value; }
  void setValue(uint16_t value) { m_value = value; }
  uint8_t prefix() const { return static_cast<uint8_t>(m_value >> 8); }

 private:
  uint16_t m_value;
};

// A framed command. Its text is built by five steps: the stream cleared (here), then the frame class's start,
// parameters, body and end. It is built on the first attempt of a transaction and sent again unchanged on
// retries, unless the flags ask for a new build.
class CPrtclSendStream : public CPrtclPart {
 public:
  // Builds when not built yet, on a first attempt (when m_rebuildOnFirstAttempt) or on a retry (when
  // m_rebuildOnRetry); writes the text to the port. The result is the first failing build step's code or the
  // port's result.
  int32_t send(CBufferedSerialPort& port) override;
  // A command is not received: 0x80000000.
  int32_t receive(CBufferedSerialPort&) override { return setResult(kPrtclFailed); }

  std::string text() const { return m_stream.str(); }
  bool m_built = false;
  bool m_rebuildOnFirstAttempt = true;
  bool m_rebuildOnRetry = false;

 protected:
  // Build steps: each returns 0 or a failure code.
  virtual int32_t clearStream();
  virtual int32_t writeFrameStart() = 0;
  virtual int32_t writeParameters() { return kPrtclOk; }
  virtual int32_t writeBody() = 0;
  virtual int32_t writeFrameEnd() = 0;

  std::stringstream m_stream;

 private:
  int32_t build();
};

// A framed reply, read byte by byte: the first byte must start a frame, every further one must be acceptable,
// until the frame is complete; then three parse steps take it apart. A refused byte puts back every byte read
// for this reply, so the transaction layer can look at it.
class CPrtclReceiveStream : public CPrtclPart {
 public:
  // The longest reply taken: the port can put back at most this many bytes. A reply that is not complete by
  // then is refused without reading further.
  static constexpr uint32_t kLongestReply = 1024;

  // 0; 0x80000001 when the first byte starts no frame; 0x80000002 for a byte that is not acceptable, and for a
  // reply longer than kLongestReply; the port's code when a read fails; a failing begin, end or parse step's code.
  int32_t receive(CBufferedSerialPort& port) override;
  // A reply is not sent: 0x80000000, nothing changed.
  int32_t send(CBufferedSerialPort&) override { return kPrtclFailed; }

  std::string text() const { return m_stream.str(); }
  uint32_t byteCount() const { return m_count; }
  uint8_t lastByte() const { return m_last; }

 protected:
  // Clears the stream as CPrtclSendStream does; count and last byte 0.
  virtual int32_t begin();
  virtual void putByte(uint8_t byte);
  virtual bool isFrameStart(uint8_t byte) const = 0;
  virtual bool acceptByte(uint8_t byte) const = 0;
  virtual bool isComplete() const = 0;
  virtual int32_t end() { return kPrtclOk; }
  virtual int32_t parseHeader() { return kPrtclOk; }
  virtual int32_t parseContent() { return kPrtclOk; }
  virtual int32_t parseTail() { return kPrtclOk; }

  std::stringstream m_stream;
  uint32_t m_count = 0;
  uint8_t m_last = 0;
};

// Empties a part's text stream and sets it for building: fixed-point, decimal, left-adjusted, no white-space
// skipping, width 0, blank fill, precision 0.
void resetPartStream(std::stringstream& stream);
