// The Elcom Euro serial protocol, computer side. Every frame, in both directions, is 0xFE, a type byte, a
// 16-bit length n, n data bytes and the 16-bit sum of the data bytes (integers little-endian). A
// transaction is the open frame with the register number, a command frame (model code, operation code,
// two parameters), data frames one way or the other, and the end frame. The operations (operations.h)
// speak to the register only through ElcomLink.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "devbase/bufor.h"
#include "devbase/convert.h"
#include "plugins/elcom/models.h"

class CRS232;

namespace plugelcom {

inline constexpr uint8_t kFrameStart = 0xFE;
inline constexpr uint8_t kOpenFrame = 0;
inline constexpr uint8_t kCommandFrame = 1;
inline constexpr uint8_t kDataFrame = 2;
inline constexpr uint8_t kStatusFrame = 3;
inline constexpr uint8_t kEndFrame = 4;
inline constexpr uint8_t kAnyFrame = 0xFF;

// Frame capacities: the three fixed frames, command frames, short replies, data replies of the short and
// the long format. A frame the register announces longer than its buffer is refused (1007).
inline constexpr uint32_t kFixedFrameBytes = 7;
inline constexpr uint32_t kCommandFrameBytes = 12;
inline constexpr uint32_t kShortReplyBytes = 256;
inline constexpr uint32_t kShortDataBytes = 2000;
inline constexpr uint32_t kLongDataBytes = 4000;

// Operation codes of the command frame.
inline constexpr uint8_t kOpConnectionTest = 129;
inline constexpr uint8_t kOpConnectionTestLong = 255;
inline constexpr uint8_t kOpSoldCount = 152;
inline constexpr uint8_t kOpReadGoods = 157;
inline constexpr uint8_t kOpReadGoodsSales = 159;
inline constexpr uint8_t kOpReadPackaging = 166;
inline constexpr uint8_t kOpWriteGoods = 29;
inline constexpr uint8_t kOpWritePackagingTable = 38;
inline constexpr uint8_t kOpClearSales = 12;

// The open frame is tried this many times, with this wait after every refusal.
inline constexpr int kOpenAttempts = 5;
inline constexpr uint32_t kOpenRetryWaitMs = 500;
// A data frame answered with status 1 goes again after the wait, at most this many writes in all.
inline constexpr int kMaxDataWrites = 4;
inline constexpr uint32_t kDataRetryWaitMs = 1000;
// Data frames of one transfer; a register that never ends its transfer is cut off there.
inline constexpr uint32_t kMaxDataFrames = 65536;

inline constexpr int kErrBadAnswer = 1007;

// The register's status codes that the operations tell apart.
inline constexpr int kStatusCommunication = 1;
inline constexpr int kStatusVatChange = 2;
inline constexpr int kStatusDuplicateName = 18;
inline constexpr int kStatusDailyReportNeeded = 19;
inline constexpr int kStatusBadBarcode = 26;

// The register's text for a status code, "Nieznany błąd" for a code it has no text for.
const char* elcomErrorText(int code);
// The text followed by " (błąd nr <code>)".
std::string elcomErrorMessage(int code);
// The register's letters for the eighteen Polish letters.
const CEncoding& elcomEncoding();

// A frame: the buffer keeps the 16-bit sum of every byte from position 4 on (counted from the read
// position), so the sum covers the data bytes only.
class ElcomFrame : public CBufor {
public:
  explicit ElcomFrame(uint32_t capacity) : CBufor(capacity) {}
  void Clear() override {
    CBufor::Clear();
    m_sum = 0;
  }
  void Put(uint8_t byte) override {
    const auto position = static_cast<uint32_t>(Length() - ReadPosition());
    if (position == 0) m_sum = 0;
    if (position >= 4) m_sum = static_cast<uint16_t>(m_sum + byte);
    CBufor::Put(byte);
  }
  uint16_t Sum() const { return m_sum; }

private:
  uint16_t m_sum = 0;
};

// Starts a frame: clears it and puts 0xFE, the type and the data length.
void beginFrame(ElcomFrame& frame, uint8_t type, uint16_t length);
// Ends a frame with the sum of its data.
void endFrame(ElcomFrame& frame);
void putU16(CBufor& frame, uint16_t value);
void putU32(CBufor& frame, uint32_t value);
// A frame of type `type` with the one data byte `byte` (the open, acknowledge, end and clear frames).
void buildOneByteFrame(ElcomFrame& frame, uint8_t type, uint8_t byte);

// Reads the data of a received frame from its read position; reading past the end gives zeros and
// marks the reader short.
class FrameData {
public:
  explicit FrameData(CBufor& frame) : m_frame(frame) {}
  uint32_t remaining() const { return m_frame.Unread(); }
  std::string bytes(uint32_t count);
  void skip(uint32_t count) { bytes(count); }
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  double f64();
  bool isShort() const { return m_short; }

private:
  uint64_t littleEndian(uint32_t count);

  CBufor& m_frame;
  bool m_short = false;
};

class ElcomLink {
public:
  ElcomLink(CRS232& port, const ElcomModel& model, uint8_t registerNumber);

  const ElcomModel& model() const { return m_model; }
  uint8_t registerNumber() const { return m_registerNumber; }
  // Capacity of a data reply of the model's format.
  uint32_t dataReplyBytes() const { return m_model.longFormat ? kLongDataBytes : kShortDataBytes; }

  // Starts a transaction: the line break of the Euro 2100 models, the open frame (five attempts, 500 ms
  // after each refusal), 20 ms, the command frame; with `reopen`, 1000 ms and the open frame once more
  // (the register answers it with its data). A refusal is written as an "E" message.
  int transact(uint8_t operation, uint16_t parameter1, uint16_t parameter2, bool reopen);
  // One frame into `frame`, whose read position is then at the data; `type` gets its type. With an
  // expected type (not kAnyFrame) another type is 1007. The sum is read and not verified.
  int readReply(ElcomFrame& frame, uint8_t expectedType, uint8_t* type = nullptr);
  // Writes a data frame and reads the register's status; with `repeat`, status 1 sends it again after
  // 1000 ms, at most four writes in all.
  int sendData(const ElcomFrame& frame, int& status, bool repeat);
  // The end frame, answered by the register's end frame.
  int exchangeEndFrame();
  int writeAcknowledge();
  int writeEndFrame();
  // After a transfer of one data frame: the acknowledge frame, the register's end frame, the end frame.
  int closeSingleReply();
  // Data frames until the register's end frame (answered with the end frame). Each frame's data, after
  // `leadingBytes`, is cut into records of `recordBytes`, each handed to `record`; every frame is then
  // acknowledged. A frame of another type, or data that is not whole records, is 1007.
  int receiveRecords(uint32_t leadingBytes, uint32_t recordBytes, const std::function<int(FrameData&)>& record);

  // The sequence number of the next goods record frame (from 0 for every load).
  uint16_t nextSequence() { return m_sequence++; }

  // Writes a register status other than 0 as a message of `type` ("E" or "W") with its text, the goods id
  // when not 0 and the set-status flag, and makes it the error number; "W" sets the number back to 0. `addition`
  // follows the text (the limit of a value too long for the register). Returns GetErrorNum().
  int reportError(int code, uint32_t goodsId, const char* type, const std::string& addition = std::string());
  // The text of the error that stands: the register's status last written as "E" while it is still the
  // error number, otherwise devbase's error text.
  std::string errorText() const;

private:
  int write(const CBufor& frame);
  int readStatus(int& status);
  void sayNoAnswerToTheNumber() const;

  CRS232& m_port;
  const ElcomModel& m_model;
  uint8_t m_registerNumber;
  ElcomFrame m_open{kFixedFrameBytes};
  ElcomFrame m_acknowledge{kFixedFrameBytes};
  ElcomFrame m_end{kFixedFrameBytes};
  uint16_t m_sequence = 0;

  int m_reportedError = 0;
  std::string m_reportedText;
  std::string m_errorMessageAtReport;
};

}  // namespace plugelcom
