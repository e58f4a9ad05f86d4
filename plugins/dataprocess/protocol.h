// The Dataprocess text protocol, computer side, shared by the DSP-585/Alexia scales and the DSA 100S register.
//
// A message is a frame: STX, a two-digit sequence number, 'V', the device's own address part (the scale number for
// the scales, nothing for the register), a command with its data, two check digits and ETX. The check is the
// running sum of the bytes after STX (16-bit, unsigned bytes) modulo 100 in two decimal digits; the check digits do
// not enter it. The device answers a frame with ACK and then sends a reply frame of the same shape, which the
// computer acknowledges with ACK. Frames are never repeated. The operations speak to the device only through
// DataprocessLink.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "devbase/bufor.h"
#include "devbase/convert.h"
#include "plugins/skeleton/hosttext.h"

class CRS232;

namespace plugdataprocess {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kAck = 0x06;
inline constexpr char kCr = 0x0D;
inline constexpr char kRecordEnd = 0x13;  // ends the description of a scale's goods record
inline constexpr char kAddressLetter = 'V';

// Error numbers of devbase's table that the protocol gives.
inline constexpr int kErrBadAnswer = 1007;
inline constexpr int kErrTimedOut = 1004;

// The frame buffer: every byte put through Put after the last STX enters the 16-bit running sum.
class DataprocessFrame : public CBufor {
public:
  explicit DataprocessFrame(uint32_t capacity) : CBufor(capacity) {}

  void Clear() override {
    CBufor::Clear();
    m_sum = 0;
  }
  void Put(uint8_t byte) override {
    CBufor::Put(byte);
    m_sum = byte == static_cast<uint8_t>(kStx) ? 0 : static_cast<uint16_t>(m_sum + byte);
  }
  uint16_t Sum() const { return m_sum; }
  // Stores a byte that the sum does not cover (the check digits).
  void PutUnsummed(uint8_t byte) { CBufor::Put(byte); }

private:
  uint16_t m_sum = 0;
};

// The two check digits of a running sum: the sum modulo 100.
std::string dataprocessCheck(uint16_t sum);
// Whether a received frame is STX, the bytes its check covers, the right two check digits and ETX.
bool hasRightCheck(const DataprocessFrame& reply);

// Whether the check digits of replies are verified. The register's are: it clears its sales on what the computer
// acknowledged, so a sales line changed on the line must never be taken. The scales' are not: scales compute them
// in more than one way, and a scale whose replies were refused would fail every operation; their replies are
// still read by their layout.
enum class ReplyCheck { verified, notVerified };

// The sequence number of the frames of one load. The first frame starts from the low 8 bits of the seed
// (by default the current time in seconds); each frame advances the number by one modulo 100 before using it.
// The register skips 0 (1 to 99); the scales use 0 to 99.
class SequenceNumber {
public:
  enum class Range { zeroTo99, oneTo99 };
  using Seed = std::function<uint32_t()>;

  explicit SequenceNumber(Range range, Seed seed = {});
  unsigned next();

private:
  Range m_range;
  Seed m_seed;
  std::optional<unsigned> m_last;
};

// The longest frame a sender builds: the scales' 1024 bytes, the register's 128.
inline constexpr uint32_t kScaleFrame = 1024;
inline constexpr uint32_t kRegisterFrame = 128;

class DataprocessLink {
public:
  DataprocessLink(CRS232& port, SequenceNumber sequence, uint32_t frameCapacity, ReplyCheck replyCheck)
      : m_port(port), m_sequence(std::move(sequence)), m_frameCapacity(frameCapacity), m_replyCheck(replyCheck) {}

  // Drops what waits on the line, sends STX, the sequence number, `body` ('V', the address part, the command and
  // its data), the check and ETX, and reads one byte. After ACK, and after a port error, the result is the current
  // error number (an error set earlier still stands); any other byte gives 1007. A body that does not fit the frame
  // gives 1007 with nothing sent.
  int sendFrame(const std::string& body);
  // Reads the reply into `reply` (cleared first) up to ETX and answers it with ACK. A port error ends it with that
  // error; a reply longer than the buffer gives 1007 and is not answered, and so does, when replies are verified, one
  // that is not STX ... check digits ETX with the right check.
  int receiveReply(DataprocessFrame& reply);

  CRS232& port() { return m_port; }

private:
  CRS232& m_port;
  SequenceNumber m_sequence;
  uint32_t m_frameCapacity;
  ReplyCheck m_replyCheck;
};

// Reads the fields of a reply from its read position. Every take past the end marks the reply malformed and
// yields what there was.
class ReplyReader {
public:
  explicit ReplyReader(DataprocessFrame& reply) : m_reply(reply) {}

  std::string take(uint32_t count);
  void skip(uint32_t count) { take(count); }
  // The next bytes (fewer at the end), not taken.
  std::string peek(uint32_t count) const { return std::string(m_reply.GetData(), std::min(count, m_reply.Unread())); }
  // True when the next bytes are `expected` (they are taken either way).
  bool expect(const std::string& expected) { return take(static_cast<uint32_t>(expected.size())) == expected; }
  // The bytes before `end`, taking `end` too; malformed when it does not come.
  std::string takeUntil(char end);
  // STX and the sequence number, with which every reply starts.
  bool readFrameHead();
  // The check digits and ETX, ending a reply: true when nothing follows them.
  bool readFrameTail();
  uint32_t remaining() const { return m_reply.Unread(); }
  bool malformed() const { return m_malformed; }

private:
  DataprocessFrame& m_reply;
  bool m_malformed = false;
};

// A malformed reply: error 1007 with an empty detail.
int badReply();
bool allDigits(const std::string& text);

// Host texts lose what frames a message: every byte below 0x20 becomes a blank.
using dob::plugin::withoutControlBytes;
// Trailing blanks removed; with `leading`, leading ones too.
std::string trimmed(std::string text, bool leading);
// An own field "as a number": optional blanks and sign, then the leading digits; 0 without any.
int32_t ownFieldNumber(const std::string& text);

// The scales' letters: the nine Polish letters, small and capital alike, as @ [ \ ] ^ _ { } |; read back they
// are small letters.
const CEncoding& scaleEncoding();
// The register's character table: codes 0x40 to 0x90 hold @, the Polish capitals in alphabetical order, Q, V,
// the six signs [ \ ] ^ _ `, the small letters likewise, q, v and { | } ~.
const CEncoding& registerEncoding();

}  // namespace plugdataprocess
