// The printer's protocol on the transaction layer: opening the port with the printer's settings (and naming the
// transmission dump), the status check after every command, the mechanism polling while an answer does not come
// (with the paper and mechanism prompts), and naming the cause when the layer gives up on a time-out.
//
// The printer answers ENQ with its status byte (0x04: the last command was carried out; 0x02: a receipt is open)
// and DLE with its mechanism status (0x70 to 0x77; 0x04 on line, 0x02 paper out, 0x01 mechanism error). A printer
// that is busy (out of paper, a failed mechanism, waiting for the operator's confirmation) keeps its answers to
// ENQ until it can go on and then gives one answer per ENQ received, in order.
//
// The time-out limit is 0 but while an enquiry waits for the status byte (up to the configured confirmation time), so
// any other request that is not answered gives up at its first time-out.
//
// Every failure ends in CPrtclException: 0x800003E8 + n for the printer's error n (its text described first),
// 0x800004B3 for a receipt the printer cancelled itself, 0x800004B4 (no paper), 0x800004B5 (mechanism) and
// 0x800004B0 (no confirmation) for a time-out in those states, 0x80000011 for a port that does not open, and the
// transaction layer's codes otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "directprinter/prtcl.h"

// Exception codes of the printer's conditions.
inline constexpr int32_t kPrinterErrorBase = prtclCode(0x800003E8u);
inline constexpr int32_t kPrinterNoConfirmation = prtclCode(0x800004B0u);
inline constexpr int32_t kPrinterClockDifference = prtclCode(0x800004B1u);
inline constexpr int32_t kPrinterOtherModel = prtclCode(0x400004B2u);
inline constexpr int32_t kPrinterCancelledReceipt = prtclCode(0x800004B3u);
inline constexpr int32_t kPrinterNoPaper = prtclCode(0x800004B4u);
inline constexpr int32_t kPrinterMechanism = prtclCode(0x800004B5u);
inline constexpr int32_t kPrinterOffline = prtclCode(0x800004B8u);
inline constexpr int32_t kPortNotOpened = prtclCode(0x80000011u);
// The error number of a receipt the printer cancelled itself.
inline constexpr int32_t kReceiptCancelledByPrinter = 203;
// Bits of the status byte.
inline constexpr uint8_t kStatusDone = 0x04;         // the last command was carried out
inline constexpr uint8_t kStatusTransaction = 0x02;  // a receipt is open

// A code raised for the printer's own refusal of a command: 0x800003E8 + the error number its error request gave.
inline bool isPrinterRefusal(int32_t code) {
  const auto value = static_cast<uint32_t>(code);
  return value >= 0x800003E8u && value < 0x800004B0u;
}

namespace thermal {
class CConfigThermal;
}
// The current thread's configuration (context.h); without one, CPrtclException 0x80000011: nothing can be opened.
thermal::CConfigThermal& currentThermalConfig();

// The port's per-byte time-outs with the printer.
inline constexpr uint32_t kPrinterByteTimeoutMs = 10000;

class CThermalProtocol : public CPrtcl {
 public:
  // Told how long a prompt kept the printer thread waiting, after the user closed it.
  using PromptObserver = std::function<void(std::chrono::milliseconds waited)>;

  // Names the dump (when the configuration asks for one), applies the printer's settings from the current
  // configuration and opens the port; the confirmation state is cleared. A port that does not open: result
  // 0x80000022 and CPrtclException 0x80000011, nothing described.
  bool openPort() override;
  // Sends the command, then asks for the status byte until the printer answers (for up to the configured
  // confirmation time); returns when the command was carried out, else describes the printer's error and throws.
  // The status byte stays in lastStatus.
  void checkAfterFailure(CPrtclPart& part) override;
  // Whether the status byte says that the last command was carried out: done, and a receipt open unless none was.
  bool carriedOut(uint8_t status) const;
  // Describes and throws what the printer says of a command its status byte did not confirm: a receipt it cancelled
  // itself (203), else the error number its error request gives.
  [[noreturn]] void raiseRefusal(uint8_t status);
  // Asks the printer for its status byte afresh (bytes still waiting are dropped first), for up to the configured
  // confirmation time. Only a byte that one enquiry brought without being repeated counts (a repeated enquiry may
  // take a late answer for its own); such an exchange is asked again, up to three times. Nothing when the printer
  // does not answer so (the transaction layer has reported why).
  std::optional<uint8_t> askStatus();
  // Watches the printer's answers from now on. A status or mechanism request is answered when its answer comes: at
  // once, late (within a read time-out of the request sent again after it), or kept while the printer was busy (no
  // paper, a failed mechanism, the operator's confirmation) and given once it went on. A printer switched off and on
  // loses the requests it was sent while off, and then says of its last command what it says of one carried out: its
  // word after a request it left unanswered cannot vouch for a command sent before.
  void watchAnswers() {
    m_requestUnanswered = false;
    m_silentWatched = false;
  }
  // Every request sent since watchAnswers() has been answered.
  bool everyRequestAnswered() const { return !m_requestUnanswered; }
  // A read time-out passed without a word since watchAnswers(): the answers did not all come at once.
  bool silentSinceWatch() const { return m_silentWatched; }
  // The dump file of a connection opened now, when the configuration asks for a dump; empty otherwise.
  std::string buildDumpFileName() const;

  void setPromptObserver(PromptObserver observer) { m_promptObserver = std::move(observer); }

  // The status byte that confirmed the last command (or answered askStatus).
  uint8_t lastStatus = 0;
  uint8_t confirmationExpected = 0;
  uint8_t receiptOpen = 0;
  uint8_t paperPromptShown = 0;
  uint8_t paperOutPending = 0;
  uint8_t mechanismPromptShown = 0;
  uint8_t mechanismErrorPending = 0;
  uint8_t dlePolling = 1;

 protected:
  // A read time-out asks DLE first (when polling), prompts for the state it shows (once per state), sends the
  // request again and takes one more answer after it when one comes within a read time-out (a busy printer gives
  // one answer per request once it can go on; a printer that had only lost an answer gives none more, and the
  // answer already read stands); other failures recover as the layer does.
  bool retrySendReceive(CPrtclPart& s, CPrtclPart& r) override;
  // A time-out in a paper-out, mechanism or confirmation state is described and thrown as that state.
  void onGiveUpTimeout() override;

 private:
  [[noreturn]] void describeAndRaise(unsigned stringId, int32_t code);
  // The time-out limit while the printer may take the configured confirmation time to answer an enquiry.
  uint32_t confirmationLimit();
  // One enquiry for the status byte, repeated on time-outs for up to the confirmation time; the transaction layer's
  // exception when no answer comes.
  uint8_t enquire();
  // One more byte, if one comes within a read time-out; dropped (a request without it stays unanswered). The port's
  // result is left a success.
  void takeSecondAnswer();
  void prompt(unsigned stringId);

  PromptObserver m_promptObserver;
  bool m_secondAnswerMissing = false;
  bool m_requestUnanswered = false;
  bool m_silentWatched = false;
};
