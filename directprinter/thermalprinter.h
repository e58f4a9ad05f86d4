// The printer object: the operations of the printer thread's jobs on POSNET THERMAL 2001, INNOVA PROFIT,
// INNOVA MARKET and POSNET temo printers. Each operation builds its commands (commands.h), sends them through
// the protocol (thermalprotocol.h) and turns a failure into the job's result type (128; 2 for a warning); the
// texts that describe a failure have already gone to the thread's status proxy when the operation sees it.
//
// What an operation needs comes from the thread's context (context.h): the status proxy, the character table
// and the configuration, read at the moment a setting is needed. The printer thread gives the object the job's
// result fields once (setJobResult), and per job the task type and, for a fiscal document, the document.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "directprinter/commands.h"
#include "directprinter/prtclparts.h"
#include "directprinter/receiptjournal.h"
#include "directprinter/thermalprotocol.h"

class CDokumentThermal;
struct CPozycjaDokumentu;
struct CRekordTowaruDF;

// What a job ends with: the result type (0 success, 2 warning, 4 cancelled, 128 error), a status code, a text,
// and whether the printer registered the fiscal receipt.
struct CPrinterJobResult {
  uint8_t type = 0;
  int32_t code = 0;
  std::string text;
  uint8_t registered = 0;
};

// Result types.
inline constexpr uint8_t kResultSuccess = 0;
inline constexpr uint8_t kResultWarning = 2;
inline constexpr uint8_t kResultCancelled = 4;
inline constexpr uint8_t kResultError = 128;

// A goods record whose VAT id the configuration does not map to a printer rate: described with this code and not
// sent.
inline constexpr int32_t kGoodsRateNotMapped = prtclCode(0x800004B9u);
// Descriptions of what became of a receipt.
inline constexpr int32_t kReceiptCancelledInPrinter = prtclCode(0x400004BBu);  // the driver cancelled it
inline constexpr int32_t kReceiptFoundNotRegistered = prtclCode(0x400004BDu);  // an earlier one, in doubt
inline constexpr int32_t kReceiptOutcomeUnknown = prtclCode(0x800004BEu);      // the printer could not be asked
inline constexpr int32_t kReceiptAlreadyRegistered = prtclCode(0x400004BFu);   // not printed again
inline constexpr int32_t kReceiptEndNotTaken = prtclCode(0x800004C0u);         // the receipt stayed open
inline constexpr int32_t kReceiptJournalNotWritten = prtclCode(0x800004C1u);   // not started, or not ended
inline constexpr int32_t kReceiptUndetermined = prtclCode(0x800004C2u);        // the printer cannot tell
inline constexpr int32_t kReceiptNumberTaken = prtclCode(0x800004C3u);         // another document under its number
// A report or the drawer the printer did not confirm: whether it carried the command out cannot be told.
inline constexpr int32_t kReportOutcomeUnknown = prtclCode(0x800004C8u);
inline constexpr int32_t kDrawerOutcomeUnknown = prtclCode(0x800004C9u);
inline constexpr int32_t kReceiptOtherIssueDate = prtclCode(0x800004C4u);      // the same contents, another day

// What became of the receipt of a job's document, as the device's receipt journal holds it.
enum class ReceiptOutcome {
  none,           // the journal does not hold the document (refused before its receipt started, or not a document)
  notRegistered,  // started, and the printer did not register it
  registered,     // the printer registered it (in this job or an earlier one)
  unknown,        // its end went out and the printer could not be asked what became of it, or cannot tell; or the
                  // printer registered the same contents under its number on another day (the user's word decides)
  withheld,       // not printed: the journal holds another document under its number, registered or left to the user
};

// Whether the host is told what became of the job's document: not when the printer could not tell. A document
// refused for another one under its number is told "not registered" (nothing of it was printed); that answer is the
// host's of this document alone and confirms nothing of the journal (receiptToldToHost).
inline bool outcomeAnswered(ReceiptOutcome outcome) { return outcome != ReceiptOutcome::unknown; }

// Whether the printer's status byte, asked for after a receipt's end, says that the printer registered the receipt:
// its last command (the end) carried out and no receipt open. The byte says so only when it answered the whole end at
// once: a printer switched off and on has lost the receipt it held open and says the same (see endReceipt).
inline bool endRegistered(uint8_t status) {
  return (status & kStatusDone) != 0 && (status & kStatusTransaction) == 0;
}

// The printer's clock is checked against the computer's to the minute: the difference in minutes, positive when
// the computer is ahead, after half a second has been added, truncated toward zero.
int64_t clockDifferenceMinutes(std::chrono::system_clock::time_point now, const std::tm& printerLocalTime);

// The transaction number of an INNOVA receipt start: from the end of the document number, every character but
// letters, and the last three letters; at most 16 characters.
std::string innovaTransactionNumber(const std::string& documentNumber);
// The transaction number of an early THERMAL (firmware 1.1 and older): from the end of the document number,
// every digit, no separators (\ / . , - " blank _), and the last three other characters.
std::string earlyThermalTransactionNumber(const std::string& documentNumber);

class CThermalPrinter : public CPrtclResult {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  CThermalPrinter();
  ~CThermalPrinter() override;
  CThermalPrinter(const CThermalPrinter&) = delete;
  CThermalPrinter& operator=(const CThermalPrinter&) = delete;

  // ---- Life and connection --------------------------------------------------------------------------------
  // Creates the protocol and its port; false (and nothing made) when the port cannot be made.
  virtual bool initPrinter();
  virtual void releasePrinter();
  // Opens the port for a job (CPrtclException on failure: 0x80000011 when the port does not open).
  virtual bool connect();
  virtual void disconnect();
  CThermalProtocol* protocol() const { return m_protocol.get(); }

  // ---- What the printer thread hands over ----------------------------------------------------------------
  void setJobResult(CPrinterJobResult* result) { m_result = result; }
  // A job's start: its task type; no receipt outcome yet.
  void setTaskType(int32_t type) {
    m_taskType = type;
    m_receiptIdentity.clear();
    m_receiptNumber.clear();
    m_outcome = ReceiptOutcome::none;
  }
  int32_t taskType() const { return m_taskType; }
  // The document of a fiscal-document job (null between them). A document starts the job's receipt outcome anew.
  void setDocument(CDokumentThermal* document);
  CDokumentThermal* document() const { return m_document; }
  // The computer's clock (the system clock unless a test gives another).
  void setClock(Clock clock) { m_now = std::move(clock); }

  // ---- Operations of the jobs -----------------------------------------------------------------------------
  virtual bool identifyPrinterModel();
  virtual bool prepareMode() { return true; }
  virtual bool testConnection();
  virtual bool beginReceipt();
  virtual bool endPositions() { return true; }
  virtual bool onReceiptTimeout();
  virtual bool addReceiptLine(CPozycjaDokumentu& position);
  virtual bool beginPackages();
  virtual bool endReceipt();
  virtual bool onPackagesTimeout() { return false; }
  virtual bool addPackageLine(CPozycjaDokumentu& position);
  virtual bool beginGoodsCheck();
  virtual bool onGoodsCheckTimeout();
  virtual bool endGoodsCheck();
  virtual bool checkGoodsItem(CRekordTowaruDF& record);
  virtual bool printDailyReport();

  // A receipt the host aborted while its lines were printed: cancelled in the printer when it is open there.
  bool onReceiptAborted();
  // Cancels the receipt in the printer; the host is told when it was cancelled.
  void cancelReceipt();
  // The job's document needs no receipt, as the device's journal tells: the printer registered it in an earlier job
  // that could not tell the host (answered registered with a warning, not printed again), or an earlier receipt's
  // outcome is still unknown (refused: the printer's word on that one must not be lost), or the printer could not
  // tell whether it registered this document (refused with no answer until the user's verdict), or the journal holds
  // another document under its number that the printer registered or could not tell of (refused with no answer), or
  // the printer registered its contents under its number with another issue date without the host's answer (refused
  // with no answer: it may be the same sale printed again on another day, or another one; the user's word decides).
  // The journal knows a document by its contents (documentContentIdentity); a record that names a document by its
  // number alone, as earlier builds kept them, stands for every document of that number. A document without a number
  // is never answered from the journal. False: print it.
  bool answerFromJournal();
  // The host has stored what it was told of the job's receipt: a settled outcome is confirmed in the journal.
  void receiptToldToHost();
  ReceiptOutcome receiptOutcome() const { return m_outcome; }
  directprinter::ReceiptJournal& receiptJournal() { return m_journal; }
  // Throws CPrtclException (0x800003ED for an unreadable clock, 0x800004B1 beyond 15 minutes of difference).
  void checkPrinterClock();
  bool verifyPrinterClock();
  bool openDrawer();
  bool printPeriodicReportFull();
  bool printPeriodicReportShort();
  bool synchronizeClock();

  const std::string& firmwareVersion() const { return m_firmwareVersion; }
  int32_t packageCounter() const { return m_packageCounter; }

 private:
  using PackageEntry = CReceiptEndThermalCommand::Package;

  CThermalProtocol& prtcl();
  // Sends the command and waits for its confirmation.
  void send(CPrtclPart& command);
  // Sends a command of which the printer's status byte is its only word (a report, the drawer). It stands confirmed
  // when the printer answered at once, or answered every request of the exchange (kept while busy, or late) and,
  // asked afresh, says it carried the command out. A printer's refusal given with every request answered is thrown
  // as its error. Anything else (a request left unanswered, a transmission given up) leaves the printer's word unable
  // to tell: `doubtText` is described and CPrtclException `doubtCode` thrown.
  void sendConfirmed(CPrtclPart& command, unsigned doubtText, int32_t doubtCode);
  void fail(uint8_t type = kResultError);
  // Runs the step. When it throws, the job's result type becomes 128, after `onPrinterError` for a printer error,
  // no paper or a mechanism error (the receipt or the goods check is ended first); false then.
  bool attempt(const std::function<void()>& step, const std::function<void()>& onPrinterError = {});
  // A step of an open receipt. When it fails, a receipt the printer still holds open is cancelled: at once for a
  // printer's error, no paper or a mechanism error; after asking the printer for a transmission that failed (a
  // printer that does not answer is asked again by the next job). Result 128 then, and false.
  bool attemptInReceipt(const std::function<void()>& step);
  // Asks the printer whether a receipt is open and cancels it then.
  void closeReceiptLeftOpen();
  // A job's start, before any command: the journal's last document, when its end may have gone to the printer, is
  // settled by the printer's status byte (asked afresh; `status` becomes it). False when it cannot be (the printer
  // does not answer, the journal cannot be written): nothing may then be sent that would change the printer's word.
  bool settleEarlierReceipt(uint8_t& status);
  // The printer has closed the receipt of `identity` without telling in the same exchange that it took the end: it may
  // have been switched off and on. Recorded as left to the user's verdict and described; false when the journal
  // cannot take it (described).
  bool leaveToTheUser(const std::string& identity);
  // A job's start: a receipt the printer holds open is cancelled.
  void cancelReceiptLeftOpen(uint8_t status);
  // Writes the frame of a receipt's end (its confirmation is asked for apart).
  void sendEnd(CPrtclPart& end);
  // Records in the journal whether the printer registered the job's receipt; false (the reason in `error`) when the
  // journal cannot take it.
  bool settleEnd(bool registered, std::error_code& error);
  // Records a state of a named document; false (described) when the journal cannot take it.
  bool record(const std::string& identity, const char* state);
  // The journal's record of the job's document: the one of its contents, or one that names it by its number alone.
  std::optional<directprinter::ReceiptDocument> journalledDocument() const;
  // Refuses the job's document, with no answer, when the journal holds another document under its number that the
  // printer registered (its answer not stored yet) or could not tell of; false: there is none.
  bool refusedForAnotherUnderItsNumber();
  // Refuses the job's document, with no answer, when the journal's record `known` of its contents, registered without
  // the host's answer, was handed over with another issue date; false: the same date, or a date not recorded (a record
  // of an earlier build, a host that could not give it).
  bool refusedForItsIssueDate(const directprinter::ReceiptDocument& known);
  // Records beside the job's document what the host handed over of it, where it is known.
  bool recordHandedOver(std::error_code& error);
  // The host's number of a document of the journal (for a record that names it by its number: that number).
  std::string journalNumber(const std::string& identity) const;
  void describe(unsigned stringId, int32_t code, const std::string& number = {});
  // Describes a journal that cannot be written (the file and the reason in the user's terms).
  void describeJournalFailure(unsigned stringId, const std::error_code& error);
  void clearPrompts();
  // The printer's clock against the computer's (the clock reply read first); throws for an invalid one.
  int64_t clockDifference();
  // Describes and throws a difference beyond `limit` minutes.
  void checkDifference(int64_t minutes, int64_t limit);
  bool printPeriodicReport(int32_t mode);
  void sendReceiptEnd();
  void openDrawerAfterReceipt();
  // The job's document queues get the time the user spent at a prompt added to their waits.
  void extendDocumentWaits(std::chrono::milliseconds waited);

  std::unique_ptr<CThermalProtocol> m_protocol;
  int32_t m_taskType = 0;
  CPrinterJobResult* m_result = nullptr;
  CPrinterJobResult m_ownResult;  // until the thread gives its own
  CDokumentThermal* m_document = nullptr;
  CJednobajtowe m_answerRecord{0};
  int32_t m_packageCounter = 0;
  std::vector<PackageEntry> m_issuedPackages;
  std::vector<PackageEntry> m_returnedPackages;
  std::string m_firmwareVersion;
  Clock m_now;
  // The device's receipt journal for the job (read afresh at each use), and why its folder could not be made.
  directprinter::ReceiptJournal m_journal;
  std::error_code m_journalError;
  // The job's document as the journal names it (its content identity; empty for a document without a number), its
  // number as the journal keeps it beside that, and what became of its receipt.
  std::string m_receiptIdentity;
  std::string m_receiptNumber;
  ReceiptOutcome m_outcome = ReceiptOutcome::none;
  // The document the job (since connect) found left to the user, as the journal names it: said once per job.
  std::string m_leftToTheUser;
};

// The special function `number` of a job: its description, the thread's identify-and-prepare step `prepare`,
// and when that succeeded the operation (38 drawer, 39 clock check, 40 clock setting, 59 and 60 periodic
// reports). Any other number does nothing.
void runSpecialFunction(CThermalPrinter& printer, int32_t number, const std::function<bool()>& prepare);
