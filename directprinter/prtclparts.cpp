/*
 * Runs the three kinds of part over the buffered port. A one-byte record is written or read with
 * an optional prefix byte. A framed command is built in steps and written whole. A framed reply is
 * read byte by byte. Reads set the port's mark first, then commit on success or roll back when the
 * bytes do not fit, so those bytes stay for the next read. Each method returns the code it also
 * stores as its result.
 */
#include "directprinter/prtclparts.h"

#include "directprinter/serialport.h"

// ---- CJednobajtowe ------------------------------------------------------------------------------------------

int32_t CJednobajtowe::send(CBufferedSerialPort& port) {
  // The port's result is reset here so that the port.failed() check below reflects only the writes
  // of this send.
  port.setResult(kPrtclOk);
  // After a failed prefix the code is not sent: the printer would take it alone.
  if (prefix() == 0 || !prtclFailed(port.writeByte(prefix()))) port.writeByte(static_cast<uint8_t>(m_value));
  return setResult(port.failed() ? kPrtclFailed : kPrtclOk);
}

// With a value of 0x1006, a byte of 0x10 announces a second byte, while 0x06 is a whole answer.
bool CJednobajtowe::isSingleByte(uint8_t byte) const { return prefix() == 0 || byte != prefix(); }

int32_t CJednobajtowe::receive(CBufferedSerialPort& port) {
  setResult(kPrtclOk);
  port.setResult(kPrtclOk);
  port.mark();
  uint8_t first = 0;
  if (prtclFailed(port.readByte(first))) return setResult(kPrtclFailed);
  uint16_t received = first;
  if (!isSingleByte(first)) {
    uint8_t second = 0;
    if (prtclFailed(port.readByte(second))) {
      port.rollback();
      return setResult(kPrtclFailed);
    }
    // The first byte becomes the high half: reading 0x10 and then 0x06 gives 0x1006, which can be
    // compared with a prefixed value.
    received = static_cast<uint16_t>(first << 8 | second);
  }
  // An expected ACK (0x06) that reads 0x15 puts the byte back, so the transaction layer can read
  // it again as the answer.
  if (m_value != 0 && m_value != received) {
    port.rollback();
    return setResult(kPrtclFailed);
  }
  // A record created with 0 keeps what it read, so later compares see the actual answer.
  m_value = received;
  port.commit();
  return setResult(kPrtclOk);
}

// ---- Streams ------------------------------------------------------------------------------------------------

void resetPartStream(std::stringstream& stream) {
  // str() empties the text; clear() drops the end-of-stream and fail flags left by an earlier use.
  stream.str(std::string());
  stream.clear();
  stream.flags(std::ios_base::left | std::ios_base::dec | std::ios_base::fixed);
  stream.width(0);
  stream.fill(' ');
  stream.precision(0);
}

int32_t CPrtclSendStream::clearStream() {
  resetPartStream(m_stream);
  return kPrtclOk;
}

int32_t CPrtclSendStream::build() {
  // The steps run in this order, and the first failing step stops the build; its code is stored
  // and returned.
  for (int32_t (CPrtclSendStream::*step)() : {&CPrtclSendStream::clearStream, &CPrtclSendStream::writeFrameStart,
                                              &CPrtclSendStream::writeParameters, &CPrtclSendStream::writeBody,
                                              &CPrtclSendStream::writeFrameEnd}) {
    if (prtclFailed(setResult((this->*step)()))) return getResult();
  }
  return getResult();
}

int32_t CPrtclSendStream::send(CBufferedSerialPort& port) {
  // With the default flags, attempt 0 builds a new text and a retry (attempts above 0) sends the
  // same text again.
  const bool rebuild = !m_built || (m_rebuildOnFirstAttempt && m_sendAttempts <= 0) ||
                       (m_rebuildOnRetry && m_sendAttempts > 0);
  if (rebuild) {
    if (prtclFailed(build())) return getResult();
    // This is set only after a full build, so a failed build is tried again on the next send.
    m_built = true;
  }
  // The flags left by the previous write's read are cleared, and the stream is rewound, so the
  // whole text goes out again.
  m_stream.clear();
  m_stream.seekg(0);
  return setResult(port.writeStream(m_stream));
}

int32_t CPrtclReceiveStream::begin() {
  resetPartStream(m_stream);
  m_count = 0;
  m_last = 0;
  return kPrtclOk;
}

void CPrtclReceiveStream::putByte(uint8_t byte) {
  m_stream.put(static_cast<char>(byte));
  ++m_count;
  m_last = byte;
}

int32_t CPrtclReceiveStream::receive(CBufferedSerialPort& port) {
  port.mark();
  if (prtclFailed(setResult(begin()))) return getResult();
  uint8_t byte = 0;
  if (prtclFailed(port.readByte(byte))) return setResult(port.getResult());
  putByte(byte);
  // The first byte is stored before the check, so a refused reply still counts it.
  if (!isFrameStart(byte)) {
    port.rollback();
    return setResult(kPrtclOpenFailed);
  }
  while (!isComplete()) {
    if (m_count >= kLongestReply) {  // no end in sight: refused like a byte that does not fit
      port.rollback();
      return setResult(kPrtclReadFailed);
    }
    if (prtclFailed(port.readByte(byte))) return setResult(port.getResult());
    putByte(byte);
    if (!acceptByte(byte)) {
      port.rollback();
      return setResult(kPrtclReadFailed);
    }
  }
  // The bytes are kept only once end() succeeds; a parse step that fails afterwards does not put
  // them back.
  if (prtclFailed(setResult(end()))) return getResult();
  port.commit();
  for (int32_t (CPrtclReceiveStream::*step)() :
       {&CPrtclReceiveStream::parseHeader, &CPrtclReceiveStream::parseContent, &CPrtclReceiveStream::parseTail}) {
    if (prtclFailed(setResult((this->*step)()))) return getResult();
  }
  return getResult();
}
