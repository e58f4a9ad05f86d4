/*
 * Builds the protocol's frames and runs its transactions over the serial port. Outgoing frames are
 * assembled in ElcomFrame, whose running sum covers only the data bytes. Replies are read byte by
 * byte into a frame whose read position lands on the data, and FrameData decodes them. transact
 * sends the open frame until the register answers status 0, then sends the command frame.
 * sendData, receiveRecords, closeSingleReply and exchangeEndFrame carry the data and the ending.
 * reportError turns register statuses into messages and remembers the text, so errorText can
 * return it while that error still stands.
 */
#include "plugins/elcom/protocol.h"

#include <cstring>
#include <map>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "platform/os/clock.h"
#include "platform/text/format.h"

namespace plugelcom {

namespace {

// The line break before a transaction of the Euro 2100 models and the pause after it.
constexpr uint32_t kBreakMs = 15;
constexpr uint32_t kBreakPauseMs = 20;
// Between the accepted open frame and the command frame, and before the open frame is sent again.
constexpr uint32_t kCommandWaitMs = 20;
constexpr uint32_t kReopenWaitMs = 1000;

// The 0xFE byte, the type byte and the two length bytes that come before the data of every frame.
constexpr uint32_t kHeaderBytes = 4;

// Compared with the port read's error; transact adds the register-number message only for this
// error when nothing at all arrived.
constexpr int kErrReadTimeout = 1004;
// The register answers an open frame only when it carries its own number: one of another number meets silence, as
// a register switched off or not on the line does.
constexpr const char* kNoAnswerToTheNumber =
    "Kasa nie odpowiada na numer kasy %d. Kasa odpowiada tylko na numer w niej ustawiony: sprawd\x9f, czy \"Numer "
    "kasy\" w konfiguracji jest numerem ustawionym w kasie (kasa wymieniona na inn\xb9 ma zwykle inny numer), oraz "
    "czy kasa jest w\xb3\xb9" "czona i pod\xb3\xb9" "czona do tego portu.";

}  // namespace

const char* elcomErrorText(int code) {
  static const std::map<int, const char*> kTexts = {
      {1, "B\xb3\xb9" "d komunikacji"},
      {2, "Pr\xf3" "ba wykonania zmiany stawki VAT"},
      {3, "Otwarty paragon uniemo\xbfliwia po\xb3\xb9" "czenie z kas\xb9"},
      {4, "Pr\xf3" "ba zaprogramowania towaru z niezdefiniowan\xb9 stawk\xb9 VAT"},
      {5, "Pr\xf3" "ba zaprogramowania towaru z niezdefiniowan\xb9 grup\xb9 towarow\xb9"},
      {6, "Pr\xf3" "ba zaprogramowania towaru z niezdefiniowan\xb9 jednostk\xb9 miary"},
      {7, "Ilo\x9c\xe6 poza zakresem"},
      {8, "Nieprawid\xb3owa cena"},
      {9, "Online sale not allowed in current ECR mode!"},
      {10, "Polecenie jest nieprawid\xb3owe lub niedozwolone w obecnym trybie pracy kasy fiskalnej"},
      {11, "Nieprawid\xb3owy kod PLU"},
      {12, "Not right hexadecimal sign code (name of PLU or number of credit card)."},
      {13, "Payment not allowed!"},
      {14, "Payment type not allowed!"},
      {15, "Currency payment is out of range or not allowed type of currency because ECR is in wrong Euro phase"},
      {16, "Not started sale! Command not allowed!!"},
      {17, "Link out"},
      {18, "Zdublowana nazwa towaru"},
      {19, "Nie mo\xbfna zrealizowa\xe6 polecenia, nale\xbfy wykona\xe6 raport dobowy"},
      {26, "Nieprawid\xb3owy kod kreskowy"},
  };
  const auto it = kTexts.find(code);
  // A code missing from the table still gets a text, so callers never receive a null pointer.
  return it == kTexts.end() ? "Nieznany b\xb3\xb9" "d" : it->second;
}

std::string elcomErrorMessage(int code) {
  return std::string(elcomErrorText(code)) + dob::text::format(" (b\xb3\xb9" "d nr %d)", code);
}

const CEncoding& elcomEncoding() {
  // In the internal order of the letters: ą ć ę ł ń ó ś ź ż Ą Ć Ę Ł Ń Ó Ś Ź Ż.
  static const CEncoding encoding("\x7c\x7e\x80\x82\x84\x86\x88\x8a\x8c\x7b\x7d\x7f\x81\x83\x85\x87\x89\x8b", "", "");
  // A static local built on the first call; every call returns that same object.
  return encoding;
}

// ---------------------------------------------------------------------------------------------
// Frames

void beginFrame(ElcomFrame& frame, uint8_t type, uint16_t length) {
  frame.Clear();
  frame.Put(kFrameStart);
  frame.Put(type);
  // The length counts data bytes only; for the command frame it is 6: model code 1, operation 1,
  // two parameters of 2 each.
  putU16(frame, length);
}

void endFrame(ElcomFrame& frame) {
  // The sum starts after the four header bytes, so it covers exactly the data put since
  // beginFrame; it is written low byte first.
  const uint16_t sum = frame.Sum();
  frame.Put(static_cast<uint8_t>(sum & 0xFF));
  frame.Put(static_cast<uint8_t>(sum >> 8));
}

void putU16(CBufor& frame, uint16_t value) {
  frame.Put(static_cast<uint8_t>(value & 0xFF));
  frame.Put(static_cast<uint8_t>(value >> 8));
}

void putU32(CBufor& frame, uint32_t value) {
  // Low byte first: 0x01020304 goes out as 04 03 02 01.
  for (int shift = 0; shift < 32; shift += 8) frame.Put(static_cast<uint8_t>((value >> shift) & 0xFF));
}

void buildOneByteFrame(ElcomFrame& frame, uint8_t type, uint8_t byte) {
  beginFrame(frame, type, 1);
  frame.Put(byte);
  // Seven bytes in all (4 header, 1 data, 2 sum), which matches kFixedFrameBytes.
  endFrame(frame);
}

std::string FrameData::bytes(uint32_t count) {
  std::string taken = m_frame.Get(count);
  // Padding with zeros keeps the result at `count` bytes, so callers decode every field and check
  // isShort once at the end.
  if (taken.size() < count) {
    m_short = true;
    taken.resize(count, '\0');
  }
  return taken;
}

uint64_t FrameData::littleEndian(uint32_t count) {
  const std::string taken = bytes(count);
  uint64_t value = 0;
  // Walks from the last byte down, so the bytes 34 12 give 0x1234.
  for (uint32_t i = count; i-- > 0;) value = (value << 8) | static_cast<uint8_t>(taken[i]);
  return value;
}

uint8_t FrameData::u8() { return static_cast<uint8_t>(littleEndian(1)); }
uint16_t FrameData::u16() { return static_cast<uint16_t>(littleEndian(2)); }
uint32_t FrameData::u32() { return static_cast<uint32_t>(littleEndian(4)); }

double FrameData::f64() {
  const uint64_t bits = littleEndian(8);
  double value = 0;
  // The eight bytes are copied unchanged into the double's storage.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// ---------------------------------------------------------------------------------------------
// Link

ElcomLink::ElcomLink(CRS232& port, const ElcomModel& model, uint8_t registerNumber)
    : m_port(port), m_model(model), m_registerNumber(registerNumber) {
  // Built once and reused by every transaction; only the open frame carries the register number.
  buildOneByteFrame(m_open, kOpenFrame, registerNumber);
  buildOneByteFrame(m_acknowledge, kStatusFrame, 0);
  buildOneByteFrame(m_end, kEndFrame, 0);
}

int ElcomLink::write(const CBufor& frame) { return m_port.Write(frame); }

int ElcomLink::readReply(ElcomFrame& frame, uint8_t expectedType, uint8_t* type) {
  frame.Clear();
  char byte = 0;
  if (const int error = m_port.Read(byte)) return error;
  // A first byte other than 0xFE refuses the reply without hunting further for a frame start.
  if (static_cast<uint8_t>(byte) != kFrameStart) return SetError(kErrBadAnswer, "");
  frame.Put(static_cast<uint8_t>(byte));
  for (uint32_t i = 1; i < kHeaderBytes; ++i) {
    if (const int error = m_port.Read(byte)) return error;
    frame.Put(static_cast<uint8_t>(byte));
    // Checked as soon as the type byte arrives, before the length and data are read.
    if (i == 1 && expectedType != kAnyFrame && static_cast<uint8_t>(byte) != expectedType) {
      return SetError(kErrBadAnswer, "");
    }
  }
  const uint32_t length = frame.At(2) | (static_cast<uint32_t>(frame.At(3)) << 8);
  // Refused before any data is read, so an announced length never writes past the buffer.
  if (kHeaderBytes + length > frame.Capacity()) return SetError(kErrBadAnswer, "");
  for (uint32_t i = 0; i < length; ++i) {
    if (const int error = m_port.Read(byte)) return error;
    frame.Put(static_cast<uint8_t>(byte));
  }
  if (type != nullptr) *type = frame.At(1);
  // Moves the read position past the header, so FrameData sees only the data.
  frame.Skip(kHeaderBytes);
  // The two sum bytes are taken off the line to keep it aligned, and are not compared.
  for (int i = 0; i < 2; ++i) {
    if (const int error = m_port.Read(byte)) return error;
  }
  return 0;
}

int ElcomLink::readStatus(int& status) {
  ElcomFrame reply(kShortReplyBytes);
  if (const int error = readReply(reply, kStatusFrame)) return error;
  FrameData data(reply);
  status = data.u8();
  // An empty status frame leaves the reader short and is refused as 1007.
  return data.isShort() ? SetError(kErrBadAnswer, "") : 0;
}

int ElcomLink::transact(uint8_t operation, uint16_t parameter1, uint16_t parameter2, bool reopen) {
  ElcomFrame command(kCommandFrameBytes);
  beginFrame(command, kCommandFrame, 6);
  command.Put(m_model.code);
  command.Put(operation);
  putU16(command, parameter1);
  putU16(command, parameter2);
  endFrame(command);

  // The line break is sent once, before the first attempt only.
  if (m_model.breakBeforeTransaction()) m_port.CommBreak(kBreakMs, kBreakPauseMs);
  for (int attempt = 1;; ++attempt) {
    // What waits on the line (an answer that came too late for an earlier run) is no answer to this frame.
    m_port.Purge();
    if (const int error = write(m_open)) return error;
    ElcomFrame reply(dataReplyBytes());
    uint8_t type = 0;
    if (const int error = readReply(reply, kAnyFrame, &type)) {
      // readReply clears the frame first, so a length of 0 means not a byte came; a reply broken
      // off midway gets no such message.
      if (error == kErrReadTimeout && reply.Length() == 0) sayNoAnswerToTheNumber();
      return error;
    }
    if (type != kStatusFrame) {
      // A register still in a transaction that an earlier run broke off takes the open frame as the go of it and
      // answers with its data; the open frame sent again starts a new transaction.
      if (attempt == kOpenAttempts) return SetError(kErrBadAnswer, "");
      continue;
    }
    FrameData data(reply);
    const int status = data.u8();
    if (data.isShort()) return SetError(kErrBadAnswer, "");
    // Any status other than 0 waits and tries again; the wait comes even after the fifth refusal,
    // before that status is reported.
    if (status == 0) break;
    dob::os::sleepMs(kOpenRetryWaitMs);
    if (attempt == kOpenAttempts) return reportError(status, 0, "E");
  }
  dob::os::sleepMs(kCommandWaitMs);
  if (const int error = write(command)) return error;
  int status = 0;
  if (const int error = readStatus(status)) return error;
  // The register's refusal of the command itself is reported with the status it sent.
  if (status != 0) return reportError(status, 0, "E");
  if (!reopen) return 0;
  dob::os::sleepMs(kReopenWaitMs);
  // The second open frame is written with no read; its answer, the register's data, is left on the
  // line for the caller to read.
  return write(m_open);
}

int ElcomLink::sendData(const ElcomFrame& frame, int& status, bool repeat) {
  for (int writes = 1;; ++writes) {
    if (const int error = write(frame)) return error;
    if (const int error = readStatus(status)) return error;
    // Returns 0 even when the status is not 0, leaving the decision to the caller: status 1 on all
    // four writes ends with 0 and a status of 1.
    if (!repeat || status != kStatusCommunication || writes == kMaxDataWrites) return 0;
    dob::os::sleepMs(kDataRetryWaitMs);
  }
}

int ElcomLink::exchangeEndFrame() {
  if (const int error = write(m_end)) return error;
  ElcomFrame reply(kShortReplyBytes);
  // The register's end frame is read into a throwaway buffer; only the read's error counts.
  return readReply(reply, kEndFrame);
}

int ElcomLink::writeAcknowledge() { return write(m_acknowledge); }
int ElcomLink::writeEndFrame() { return write(m_end); }

int ElcomLink::closeSingleReply() {
  if (const int error = writeAcknowledge()) return error;
  ElcomFrame reply(kShortReplyBytes);
  if (const int error = readReply(reply, kEndFrame)) return error;
  return writeEndFrame();
}

int ElcomLink::receiveRecords(uint32_t leadingBytes, uint32_t recordBytes,
                              const std::function<int(FrameData&)>& record) {
  ElcomFrame frame(dataReplyBytes());
  for (uint32_t frames = 0; frames < kMaxDataFrames; ++frames) {
    uint8_t type = 0;
    if (const int error = readReply(frame, kAnyFrame, &type)) return error;
    // The register's end frame ends the transfer; it is answered with the end frame and gives 0.
    if (type == kEndFrame) return writeEndFrame();
    if (type != kDataFrame) return SetError(kErrBadAnswer, "");
    FrameData data(frame);
    data.skip(leadingBytes);
    // With leadingBytes 2 and recordBytes 10, 22 data bytes give two records, while 25 are
    // refused.
    if (data.isShort() || data.remaining() % recordBytes != 0) return SetError(kErrBadAnswer, "");
    while (data.remaining() > 0) {
      if (const int error = record(data)) return error;
    }
    // The acknowledge goes only after every record of the frame is handled; an error from `record`
    // stops the transfer without one.
    if (const int error = writeAcknowledge()) return error;
  }
  return SetError(kErrBadAnswer, "");
}

// ---------------------------------------------------------------------------------------------
// Register errors

// Says what to check when not a byte answered the open frame: the register number first, since a register answers
// no other. The port's time-out stays the error.
void ElcomLink::sayNoAnswerToTheNumber() const {
  // With no report object nothing is written, and the caller still returns the port's error.
  if (raport == nullptr) return;
  const std::string text = dob::text::format(kNoAnswerToTheNumber, static_cast<int>(m_registerNumber));
  raport->DodajKomunikat("E", text.c_str(), 0, true);
}

int ElcomLink::reportError(int code, uint32_t goodsId, const char* type, const std::string& addition) {
  // Code 0 changes nothing and passes on the error that already stands.
  if (code == 0) return GetErrorNum();
  const std::string text = elcomErrorMessage(code) + addition;
  CKomunikat message(type, text.c_str(), 0, true);
  if (goodsId != 0) message.DodajTowar(goodsId);
  if (raport != nullptr) raport->DodajKomunikat(message);
  SetErrorNum(code);
  // A "W" is written as a message, but the error number goes back to 0 and the stored fields stay
  // as they were.
  if (std::strcmp(type, "W") == 0) return SetErrorNum(0);
  m_reportedError = code;
  m_reportedText = text;
  // The error text at this moment is kept, so errorText can tell whether a later error with the
  // same number replaced it.
  m_errorMessageAtReport = GetErrorMsg();
  return code;
}

std::string ElcomLink::errorText() const {
  // All three must hold: after reportError(19), any later error with another number or text makes
  // devbase's text the answer.
  const bool registerErrorStands =
      m_reportedError != 0 && GetErrorNum() == m_reportedError && m_errorMessageAtReport == GetErrorMsg();
  return registerErrorStands ? m_reportedText : std::string(GetErrorMsg());
}

}  // namespace plugelcom
