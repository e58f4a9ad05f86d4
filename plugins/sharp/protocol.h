// The Sharp ER-A227P line protocol, computer side. A transfer is one command byte framed as STX, command,
// check, ETX, answered by ACK; then either the computer sends data lines (content, check, CR), each answered
// by ACK or NAK, and ends them with the check of all their contents and SUB, or the register sends lines the
// computer acknowledges, until SUB. A check is the byte sum modulo 256, negated, in two upper-case
// hexadecimal digits. The operations (operations.h) speak to the register only through SharpLink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "devbase/bufor.h"
#include "devbase/convert.h"

class CRS232;

namespace plugsharp {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kAck = 0x06;
inline constexpr char kCr = 0x0D;
inline constexpr char kNak = 0x15;
inline constexpr char kSub = 0x1A;

// Commands.
inline constexpr char kCmdConnectionTest = '|';
inline constexpr char kCmdClearSales = 'P';
inline constexpr char kCmdReadDepartments = 'q';
inline constexpr char kCmdWriteGoods = 'Q';
inline constexpr char kCmdWritePackaging = '\\';
inline constexpr char kCmdReadGoods = 'S';
inline constexpr char kCmdReadPackaging = '[';
inline constexpr char kCmdReadGoodsSales = 'T';
inline constexpr char kCmdReadPackagingSales = ']';

// Buffer capacities: command frames; lines (content, check and CR).
inline constexpr uint32_t kCommandFrame = 16;
inline constexpr uint32_t kLineBuffer = 256;
// Lines taken in one transfer from the register at the most; a register that goes on is not answered.
inline constexpr size_t kMaxLinesPerTransfer = 100000;

// Error numbers of devbase's table that the protocol gives.
inline constexpr int kErrBadAnswer = 1007;
inline constexpr int kErrRefused = 1008;

// The register's letters: the eighteen Polish letters as 0xC3 to 0xD4.
const CEncoding& sharpEncoding();

// A frame or line being built: every byte put through Put is added to the running sum.
class SharpFrame : public CBufor {
public:
  explicit SharpFrame(uint32_t capacity) : CBufor(capacity) {}

  void Clear() override {
    CBufor::Clear();
    m_sum = 0;
  }
  void Put(uint8_t byte) override {
    CBufor::Put(byte);
    m_sum = static_cast<uint8_t>(m_sum + byte);
  }
  uint8_t Sum() const { return m_sum; }
  // Stores a byte that the sum does not cover (check digits, CR).
  void PutUnsummed(uint8_t byte) { CBufor::Put(byte); }

private:
  uint8_t m_sum = 0;
};

// The two check digits of a sum: (256 - sum) modulo 256 in upper-case hexadecimal, high digit first.
std::string sharpCheck(uint8_t sum);
// Appends the check of `sum` to the frame, outside its running sum.
void appendSharpChecksum(SharpFrame& frame, uint8_t sum);

class SharpLink {
public:
  explicit SharpLink(CRS232& port) : m_port(port) {}

  // Drops what came in and waits on the line (never what this side wrote), sends the command frame and reads the
  // answer: 0 after ACK, 1008 after NAK, 1007 after any other byte (both set with an empty detail), or the port's
  // error. Starts a transfer.
  int sendCommand(char command);
  // Sends a data line (the content, its check, CR). 0 after ACK; kErrRefused after NAK, NOT set, since what a
  // refusal means depends on the operation; 1007 (set) after another byte; or the port's error.
  int sendLine(const std::string& content);
  // Ends the computer's lines: the check of every content sent in the transfer, then SUB. With `awaitAnswer`
  // the answer is read as a command's; without it 0 once written.
  int endData(bool awaitAnswer);
  // Takes the register's lines up to SUB, answering each with ACK after `onLine` accepted its content (the line
  // without its two check characters and CR; the check is not verified). SUB is answered with ACK and ends the
  // transfer with 0. A result of `onLine` other than 0 ends the transfer unanswered and is returned. A line
  // longer than the line buffer, one shorter than its check, or more than kMaxLinesPerTransfer lines give 1007.
  int receiveLines(const std::function<int(const std::string& content)>& onLine);

private:
  void dropIncoming();
  // Reads one answer byte: 0 for ACK, the error (set) for anything else.
  int readAnswer();

  CRS232& m_port;
  uint8_t m_total = 0;  // sums of the contents sent in this transfer
};

}  // namespace plugsharp
