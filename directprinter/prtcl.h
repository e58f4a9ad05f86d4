// The transaction layer: every exchange with the printer is a transaction of one to three parts (prtclparts.h)
// run in order over the buffered serial port (serialport.h). When a part fails, the failure is classified and
// counted, and the transaction either recovers (a step that depends on the shape of the transaction and the
// kind of failure, normally the transaction again, nested in the failing one) or gives up: the failure is
// reported through the thread's status proxy (context.h) and CPrtclException is thrown. A transaction therefore
// either returns with every part successful or throws.
//
// Counters and the nesting depth belong to the outermost transaction: they are reset when one starts, so the
// failures of its retries and of nested transactions add up. The printer protocol (a derived class) supplies
// the printer's own steps: opening the port, the check after each command, the recovery of a send-receive
// transaction and the time-out give-up.
//
// Used by one thread (the printer thread); nothing is locked.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "directprinter/prtclparts.h"
#include "directprinter/prtclresult.h"
#include "directprinter/serialport.h"

// Codes of the protocol's own result and of the exceptions it throws.
inline constexpr int32_t kPrtclRsPortFailure = prtclCode(0x80000011u);  // also: the port could not be opened
inline constexpr int32_t kPrtclRsTimeout = prtclCode(0x80000010u);
inline constexpr int32_t kPrtclRsNak = prtclCode(0x80000002u);
inline constexpr int32_t kPrtclRsBs = prtclCode(0x80000004u);
inline constexpr int32_t kPrtclRsBel = prtclCode(0x80000008u);
inline constexpr int32_t kPrtclRsEot = prtclCode(0x80000014u);
inline constexpr int32_t kPrtclRsEnq = prtclCode(0x80000018u);
inline constexpr int32_t kPrtclRsUnknown = prtclCode(0x80000012u);
inline constexpr int32_t kPrtclRsReadFailure = prtclCode(0x80000021u);
// Status codes reported to the host (kind 8, string 5000 + n) and thrown.
inline constexpr int32_t kStatusRs232 = prtclCode(0x8000000Au);       // "Błąd komunikacji RS 232C."
inline constexpr int32_t kStatusNoise = prtclCode(0x8000000Bu);       // "Zakłócenia podczas transmisji."
inline constexpr int32_t kStatusBadData = prtclCode(0x8000000Cu);     // "Niepoprawnie przesyłane dane."
inline constexpr int32_t kStatusTooLong = prtclCode(0x8000000Du);     // "Za długo wykonanywana operacja."
inline constexpr int32_t kStatusConnectionLost = prtclCode(0x8000000Eu);  // "Połączenie ... zostało przerwane."
inline constexpr int32_t kStatusBel = prtclCode(0x8000000Fu);
inline constexpr int32_t kStatusEotEnq = prtclCode(0x80000010u);
// The result type a give-up reports after its status.
inline constexpr unsigned char kResultTypeError = 128;

// Control bytes.
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kBs = 0x08;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kEnq = 0x05;
inline constexpr uint8_t kBel = 0x07;
inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kCan = 0x18;

class CPrtclException : public std::exception {
 public:
  explicit CPrtclException(int32_t code, int32_t value1 = 0, int32_t value2 = 0, std::string text = {});
  const char* what() const noexcept override { return m_what.c_str(); }
  virtual const char* runtimeClassName() const noexcept { return "CPrtclException"; }

  int32_t m_code;
  int32_t m_value1;
  int32_t m_value2;
  std::string m_text;

 private:
  std::string m_what;
};

// A transmission cancelled; catch it before CPrtclException. The transaction layer never throws it.
class CCancelPrtclException : public CPrtclException {
 public:
  using CPrtclException::CPrtclException;
  const char* runtimeClassName() const noexcept override { return "CCancelPrtclException"; }
};

class CPrtcl : public CPrtclResult {
 public:
  CPrtcl();
  // Releases the port.
  ~CPrtcl() override;
  CPrtcl(const CPrtcl&) = delete;
  CPrtcl& operator=(const CPrtcl&) = delete;

  // ---- The port ---------------------------------------------------------------------------------------------
  // Creates the buffered port with empty ring buffers; false (and no port) when that fails.
  virtual bool createPort();
  // Frees the port's buffers (which closes it) and deletes it.
  virtual void releasePort();
  // Nothing in the base; the printer protocol applies the settings and opens the port.
  virtual bool openPort() { return true; }
  virtual void closePort();
  CBufferedSerialPort* port() const { return m_port.get(); }

  // ---- Transactions: the parts in the order they are exchanged; return only with every part successful ------
  // The check after a command; nothing in the base.
  virtual void checkAfterFailure(CPrtclPart& part) { (void)part; }
  virtual void receiveOnly(CPrtclPart& r);
  virtual void sendReceive(CPrtclPart& s, CPrtclPart& r);
  virtual void receiveSend(CPrtclPart& r, CPrtclPart& s);
  virtual void receiveSendReceive(CPrtclPart& r1, CPrtclPart& s, CPrtclPart& r2);
  virtual void sendReceiveSend(CPrtclPart& s1, CPrtclPart& r, CPrtclPart& s2);
  void sendOnly(CPrtclPart& s);

  // ---- Limits: how many failures of a kind are overcome (0: the first gives up) -----------------------------
  uint32_t m_timeoutLimit = 0;
  uint32_t m_writeNakLimit = 0;
  uint32_t m_bsLimit = 0;
  uint32_t m_enqLimit = 0;

  // The time-out limit that lets a confirmation take `minutes`: the read time-outs of that long, at least one
  // second each (a time-out below one second counts as one second).
  static uint32_t timeoutLimitFor(uint32_t minutes, uint32_t readTimeoutMs);

  // ---- State, for the derived protocol and for tests --------------------------------------------------------
  struct Counters {
    uint32_t timeouts = 0;
    uint32_t unknownAnswers = 0;
    uint32_t writeFailuresAndNaks = 0;
    uint32_t bsAnswers = 0;
    uint32_t belAnswers = 0;
    uint32_t enqAnswers = 0;
    uint32_t eotAnswers = 0;
    bool operator==(const Counters&) const = default;
  };
  const Counters& counters() const { return m_counters; }
  int32_t nestingDepth() const { return m_depth; }
  bool portFailure() const { return m_portFailure; }
  bool readFailureIsFinal() const { return m_readFailureIsFinal; }
  const CJednobajtowe& answer() const { return m_answer; }

 protected:
  // ---- Failure predicates -----------------------------------------------------------------------------------
  virtual bool receivePartWriteFailed() const;  // a current received part has 0x80000003
  virtual bool receivePartReadFailed() const;   // ... 0x80000002
  virtual bool receivePartNoStart() const;      // ... 0x80000001
  virtual bool portIoError() const;             // the port has 0x80000002 or 0x80000003
  virtual bool portTimeout() const;             // ... 0x80000004 or 0x80000005
  virtual bool portWriteTimeout() const;
  virtual bool portReadTimeout() const;
  virtual bool isUnknownAnswer() const;  // the answer is none of NAK, BS, BEL, ENQ
  virtual bool isNak() const { return m_answer.value() == m_nak.value(); }
  virtual bool isBs() const { return m_answer.value() == m_bs.value(); }
  virtual bool isBel() const { return m_answer.value() == m_bel.value(); }
  virtual bool isEot() const { return m_answer.value() == m_eot.value(); }
  virtual bool isEnq() const { return m_answer.value() == m_enq.value(); }

  // Counts the failure (noise reported for most kinds); looks at a pending answer byte when the port is fine.
  virtual bool classify();
  virtual bool mustGiveUp() const;

  // Recovery dispatchers: classify, then give up or run the shape's recovery step.
  virtual void recoverSendReceiveSend(CPrtclPart& s1, CPrtclPart& r, CPrtclPart& s2);
  virtual void recoverReceiveSendReceive(CPrtclPart& r1, CPrtclPart& s, CPrtclPart& r2);
  virtual void recoverSendReceive(CPrtclPart& s, CPrtclPart& r);
  virtual void recoverReceiveSend(CPrtclPart& r, CPrtclPart& s);
  virtual void recoverSend(CPrtclPart& s);
  virtual void recoverReceive(CPrtclPart& r);
  // Recovery steps: true when they did something; false leaves the failure for the next round.
  virtual bool retrySendReceiveSend(CPrtclPart& s1, CPrtclPart& r, CPrtclPart& s2);
  virtual bool retryReceiveSendReceive(CPrtclPart& r1, CPrtclPart& s, CPrtclPart& r2);
  virtual bool retrySendReceive(CPrtclPart& s, CPrtclPart& r);
  virtual bool retryReceiveSend(CPrtclPart& r, CPrtclPart& s);
  virtual bool retrySend(CPrtclPart& s);
  virtual bool retryReceive(CPrtclPart& r);

  // Reports and throws as the kind of failure says; never returns.
  [[noreturn]] virtual void giveUp();
  virtual bool hook1() { return true; }
  virtual bool hook2() { return true; }
  virtual void onGiveUpReadFailure() {}
  virtual void onGiveUpPortError() {}
  // The printer protocol names the cause of a time-out here (and throws); returning goes on with the report.
  virtual void onGiveUpTimeout() {}
  virtual void onGiveUpUnknownAnswer() {}
  // Sends EOT, then lets the answer record take one byte.
  virtual void onGiveUpNak();
  virtual void onGiveUpBs();
  virtual void onGiveUpBel() {}
  virtual void onGiveUpEot();
  virtual void onGiveUpEnq() {}

  // Depth 0, then throws CPrtclException with the code (the next transaction starts with a reset).
  [[noreturn]] void raise(int32_t code, std::string text = {});

  std::unique_ptr<CBufferedSerialPort> m_port;
  CJednobajtowe m_ack{kAck};
  CJednobajtowe m_nak{kNak};
  CJednobajtowe m_bs{kBs};
  CJednobajtowe m_eot{kEot};
  CJednobajtowe m_enq{kEnq};
  CJednobajtowe m_bel{kBel};
  CJednobajtowe m_answer{0};

 private:
  enum class Shape { receiveOnly, sendOnly, sendReceive, receiveSend, receiveSendReceive, sendReceiveSend };
  struct Step {
    CPrtclPart* part;
    bool sent;
  };
  void transact(Shape shape, std::initializer_list<Step> steps);
  void recover(Shape shape, const std::initializer_list<Step>& steps);
  void reset();
  void report(int32_t statusCode);
  bool receivedPartHas(int32_t code) const;

  // The parts of the failing transaction, while its recovery runs.
  CPrtclPart* m_sent1 = nullptr;
  CPrtclPart* m_sent2 = nullptr;
  CPrtclPart* m_received1 = nullptr;
  CPrtclPart* m_received2 = nullptr;
  bool m_portFailure = false;
  Counters m_counters;
  bool m_readFailureIsFinal = true;  // nothing in this driver clears it
  int32_t m_depth = 0;
};
