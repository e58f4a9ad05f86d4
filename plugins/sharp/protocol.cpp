#include "plugins/sharp/protocol.h"

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "platform/serial/line.h"

namespace plugsharp {

const CEncoding& sharpEncoding() {
  // In the internal order of the letters: ą ć ę ł ń ó ś ź ż Ą Ć Ę Ł Ń Ó Ś Ź Ż.
  static const CEncoding encoding(
      "\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xcb\xcc\xcd\xce\xcf\xd0\xd1\xd2\xd3\xd4", "", "");
  return encoding;
}

std::string sharpCheck(uint8_t sum) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto check = static_cast<uint8_t>(0x100 - sum);
  return {kDigits[check >> 4], kDigits[check & 0x0F]};
}

void appendSharpChecksum(SharpFrame& frame, uint8_t sum) {
  for (char digit : sharpCheck(sum)) frame.PutUnsummed(static_cast<uint8_t>(digit));
}

int SharpLink::readAnswer() {
  char answer = 0;
  if (const int error = m_port.Read(answer)) return error;
  if (answer == kAck) return 0;
  return SetError(answer == kNak ? kErrRefused : kErrBadAnswer, "");
}

// Bytes the register sent after the end of a transfer (or an answer nobody waited for) are dropped before a
// command, so that none is taken as its answer. Only what came in is dropped: what this side wrote, the ACK that
// ends the register's transfer above all, may not have been read yet, and a register waiting for it would miss the
// command.
void SharpLink::dropIncoming() {
  if (dob::serial::ISerialLine* line = m_port.Line()) line->purge(dob::serial::PurgeScope::input);
}

int SharpLink::sendCommand(char command) {
  dropIncoming();
  m_total = 0;
  SharpFrame frame(kCommandFrame);
  frame.Put(static_cast<uint8_t>(kStx));
  frame.Put(static_cast<uint8_t>(command));
  appendSharpChecksum(frame, frame.Sum());
  frame.Put(static_cast<uint8_t>(kEtx));
  if (const int error = m_port.Write(frame)) return error;
  return readAnswer();
}

int SharpLink::sendLine(const std::string& content) {
  SharpFrame line(kLineBuffer);
  line.Append(content.data(), static_cast<uint32_t>(content.size()));
  appendSharpChecksum(line, line.Sum());
  line.PutUnsummed(static_cast<uint8_t>(kCr));
  if (line.Overflowed()) return SetError(kErrBadAnswer, "");  // a line the register could not take whole
  m_total = static_cast<uint8_t>(m_total + line.Sum());
  if (const int error = m_port.Write(line)) return error;
  char answer = 0;
  if (const int error = m_port.Read(answer)) return error;
  if (answer == kAck) return 0;
  if (answer == kNak) return kErrRefused;
  return SetError(kErrBadAnswer, "");
}

int SharpLink::endData(bool awaitAnswer) {
  SharpFrame end(kCommandFrame);
  appendSharpChecksum(end, m_total);
  end.PutUnsummed(static_cast<uint8_t>(kSub));
  if (const int error = m_port.Write(end)) return error;
  return awaitAnswer ? readAnswer() : 0;
}

int SharpLink::receiveLines(const std::function<int(const std::string& content)>& onLine) {
  SharpFrame line(kLineBuffer);
  for (size_t lines = 0;;) {
    char byte = 0;
    if (const int error = m_port.Read(byte)) return error;
    if (byte == kSub) return m_port.Write(kAck);  // what came since the last CR is not a line
    line.Put(static_cast<uint8_t>(byte));
    if (line.Overflowed()) return SetError(kErrBadAnswer, "");
    if (byte != kCr) continue;
    const auto length = static_cast<size_t>(line.Length());
    if (length < 3 || ++lines > kMaxLinesPerTransfer) return SetError(kErrBadAnswer, "");
    if (const int status = onLine(std::string(line.GetData(), length - 3))) return status;
    if (const int error = m_port.Write(kAck)) return error;
    line.Clear();
  }
}

}  // namespace plugsharp
