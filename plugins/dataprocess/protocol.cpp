#include "plugins/dataprocess/protocol.h"

#include <algorithm>
#include <climits>
#include <ctime>

#include "devbase/devbase.h"
#include "devbase/rs232.h"

namespace plugdataprocess {

std::string dataprocessCheck(uint16_t sum) {
  const unsigned check = sum % 100u;
  return {static_cast<char>('0' + check / 10), static_cast<char>('0' + check % 10)};
}

SequenceNumber::SequenceNumber(Range range, Seed seed) : m_range(range), m_seed(std::move(seed)) {
  if (!m_seed) m_seed = [] { return static_cast<uint32_t>(std::time(nullptr)); };
}

unsigned SequenceNumber::next() {
  unsigned number = m_last ? *m_last : (m_seed() & 0xFFu);
  number = (number + 1) % 100;
  if (number == 0 && m_range == Range::oneTo99) number = 1;
  m_last = number;
  return number;
}

int DataprocessLink::sendFrame(const std::string& body) {
  DataprocessFrame frame(m_frameCapacity);
  frame.Put(static_cast<uint8_t>(kStx));
  const unsigned sequence = m_sequence.next();
  frame.Put(static_cast<uint8_t>('0' + sequence / 10));
  frame.Put(static_cast<uint8_t>('0' + sequence % 10));
  frame.Append(body.data(), static_cast<uint32_t>(body.size()));
  for (char digit : dataprocessCheck(frame.Sum())) frame.PutUnsummed(static_cast<uint8_t>(digit));
  frame.PutUnsummed(static_cast<uint8_t>(kEtx));
  if (frame.Overflowed()) return SetError(kErrBadAnswer, "");  // a frame the device could not take whole
  m_port.Purge();
  if (const int error = m_port.Write(frame)) return error;
  char answer = 0;
  if (const int error = m_port.Read(answer)) return error;
  if (answer != kAck) return SetError(kErrBadAnswer, "");
  return GetErrorNum();
}

bool hasRightCheck(const DataprocessFrame& reply) {
  const std::string bytes(reply.GetData(), reply.Unread());
  // STX, what the check covers, the two check digits, ETX.
  if (bytes.size() < 4 || bytes.front() != kStx || bytes.back() != kEtx) return false;
  DataprocessFrame covered(static_cast<uint32_t>(bytes.size()));
  covered.Append(bytes.data() + 1, static_cast<uint32_t>(bytes.size() - 4));
  return dataprocessCheck(covered.Sum()) == bytes.substr(bytes.size() - 3, 2);
}

int DataprocessLink::receiveReply(DataprocessFrame& reply) {
  reply.Clear();
  for (;;) {
    char byte = 0;
    if (const int error = m_port.Read(byte)) return error;
    reply.Put(static_cast<uint8_t>(byte));
    if (reply.Overflowed()) return SetError(kErrBadAnswer, "");
    if (byte != kEtx) continue;
    // A verified reply changed on the line is a fault of the line, never data: it is not taken, nor acknowledged.
    if (m_replyCheck == ReplyCheck::verified && !hasRightCheck(reply)) return SetError(kErrBadAnswer, "");
    return m_port.Write(kAck);
  }
}

std::string ReplyReader::take(uint32_t count) {
  if (count > m_reply.Unread()) m_malformed = true;
  return m_reply.Get(count);
}

std::string ReplyReader::takeUntil(char end) {
  const std::string rest(m_reply.GetData(), m_reply.Unread());
  const size_t at = rest.find(end);
  if (at == std::string::npos) {
    m_malformed = true;
    return take(m_reply.Unread());
  }
  std::string field = take(static_cast<uint32_t>(at));
  skip(1);
  return field;
}

bool ReplyReader::readFrameHead() {
  const bool stx = expect(std::string(1, kStx));
  skip(2);
  return stx && !m_malformed;
}

bool ReplyReader::readFrameTail() {
  skip(2);
  return expect(std::string(1, kEtx)) && !m_malformed && remaining() == 0;
}

int badReply() { return SetError(kErrBadAnswer, ""); }

bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string trimmed(std::string text, bool leading) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (leading) text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
  return text;
}

int32_t ownFieldNumber(const std::string& text) {
  size_t at = text.find_first_not_of(" \t");
  if (at == std::string::npos) return 0;
  bool negative = false;
  if (text[at] == '-' || text[at] == '+') negative = text[at++] == '-';
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    if (value > INT32_MAX) return negative ? INT32_MIN : INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

const CEncoding& scaleEncoding() {
  static const CEncoding encoding("@[\\]^_{}|@[\\]^_{}|", "", "");
  return encoding;
}

const CEncoding& registerEncoding() {
  // In the internal order of the letters: ą ć ę ł ń ó ś ź ż Ą Ć Ę Ł Ń Ó Ś Ź Ż.
  static const CEncoding encoding(
      "\x6b\x6e\x71\x79\x7c\x7e\x82\x8a\x89\x42\x45\x48\x50\x53\x55\x59\x61\x60",
      // The device codes of the internal characters below, position by position.
      "\x40\x41\x43\x44\x46\x47\x49\x4a\x4b\x4c\x4d\x4e\x4f\x51\x52\x54\x56\x57\x58\x5a\x5b"
      "\x5c\x5d\x5e\x5f\x62\x63\x64\x65\x66\x67\x68\x69\x6a\x6c\x6d\x6f\x70\x72\x73\x74\x75"
      "\x76\x77\x78\x7a\x7b\x7d\x7f\x80\x81\x83\x84\x85\x86\x87\x88\x8b\x8c\x8d\x8e\x8f\x90",
      // @, A to P, R to U, W to Z, Q, V, [ \ ] ^ _ `, a to p, r to u, w to z, q, v, { | } ~.
      "@ABCDEFGHIJKLMNOPRSTUWXYZQV[\\]^_`abcdefghijklmnoprstuwxyzqv{|}~");
  return encoding;
}

}  // namespace plugdataprocess
