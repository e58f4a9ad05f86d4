#include "directprinter/thermalprotocol.h"

#include <algorithm>
#include <ctime>

#include "configlibs/directprinterconfig/configthermal.h"
#include "directprinter/commands.h"
#include "directprinter/context.h"
#include "directprinter/transmissiondump.h"
#include "framework/engine/ufstatus.h"
#include "framework/util/msgbox.h"
#include "platform/os/clock.h"
#include "platform/os/resources.h"

namespace {

constexpr unsigned kStrPrinterErrors = 1000;
constexpr unsigned kStrCancelledByPrinter = 1203;
constexpr unsigned kStrUnknownError = 1300;
constexpr unsigned kStrNoConfirmation = 1200;
constexpr unsigned kStrNoPaper = 1204;
constexpr unsigned kStrMechanism = 1205;
constexpr unsigned kStrPaperPrompt = 1220;
constexpr unsigned kStrMechanismPrompt = 1221;
constexpr int32_t kPortOpenFailure = prtclCode(0x80000022u);

constexpr uint8_t kMechanismPaperOut = 0x02;
constexpr uint8_t kMechanismError = 0x01;

bool isMechanismStatus(uint16_t answer) { return answer >= 0x70 && answer <= 0x77; }

// Enquiries askStatus makes at most before it gives up on a status byte that one enquiry brings at once.
constexpr int kStatusRounds = 3;

}  // namespace

thermal::CConfigThermal& currentThermalConfig() {
  thermal::CConfigThermal* current = thermal::getCurrentConfig();
  if (current == nullptr) throw CPrtclException(kPortNotOpened);
  return *current;
}

std::string CThermalProtocol::buildDumpFileName() const {
  thermal::CConfigThermal& settings = currentThermalConfig();
  if (!settings.CzyBinarnyZapisTransmisji()) return {};
  return deviceDumpFileName(settings.KatalogDanych(), settings.Nazwa(), std::time(nullptr));
}

bool CThermalProtocol::openPort() {
  thermal::CConfigThermal& settings = currentThermalConfig();
  const std::string dump = buildDumpFileName();
  if (!dump.empty()) m_port->setDumpFile(dump);
  CSerialPort::Settings& port = m_port->settings;
  port.portName = settings.Medium();
  port.speed = static_cast<uint32_t>(settings.Predkosc());
  port.dataBits = 8;
  port.stopBits = 0;
  port.parity = 0;
  port.readTimeout = kPrinterByteTimeoutMs;
  port.writeTimeout = kPrinterByteTimeoutMs;
  if (settings.KodModelu() == thermal::kModelTemo) {
    port.rtsControl = 1;
    port.dtrControl = 1;
  }
  port.xonXoffOutput = 1;
  confirmationExpected = 0;
  m_port->openSerialPort();
  if (m_port->failed()) {
    setResult(kPortOpenFailure);
    // Why it did not open, for the job's end: the error's name, and for a port another program holds that program
    // where it can be found.
    raise(kPortNotOpened, m_port->openFailure());
  }
  return true;
}

uint32_t CThermalProtocol::confirmationLimit() {
  const int32_t minutes = std::max(0, currentThermalConfig().CzasPotwierdzenia());
  return CPrtcl::timeoutLimitFor(static_cast<uint32_t>(minutes), m_port->settings.readTimeout);
}

uint8_t CThermalProtocol::enquire() {
  m_timeoutLimit = confirmationLimit();
  m_secondAnswerMissing = false;
  CJednobajtowe enquiry(kEnq);
  CJednobajtowe statusByte(0);
  try {
    sendReceive(enquiry, statusByte);
  } catch (...) {
    m_timeoutLimit = 0;
    // Given up after a silence: a request went unanswered for good. A give-up on line noise alone had its answer.
    if (counters().timeouts > 0) m_requestUnanswered = m_silentWatched = true;
    throw;
  }
  m_timeoutLimit = 0;
  if (counters().timeouts > 0) m_silentWatched = true;
  return static_cast<uint8_t>(statusByte.value());
}

void CThermalProtocol::checkAfterFailure(CPrtclPart& part) {
  m_timeoutLimit = 0;
  sendOnly(part);
  uint8_t status = enquire();
  m_port->purgeAll();
  if ((status & kStatusTransaction) == 0 && receiptOpen == 1) {
    // One byte is all the printer said: before its receipt is taken for cancelled it is asked once more (an answer
    // that came late leaves the next request's answer to a byte meant for another).
    if (const std::optional<uint8_t> again = askStatus()) status = *again;
  }
  lastStatus = status;
  if (carriedOut(status)) return;
  raiseRefusal(status);
}

bool CThermalProtocol::carriedOut(uint8_t status) const {
  return (status & kStatusDone) != 0 && ((status & kStatusTransaction) != 0 || receiptOpen == 0);
}

void CThermalProtocol::raiseRefusal(uint8_t status) {
  const bool transaction = (status & kStatusTransaction) != 0;
  int32_t error = 0;
  if (!transaction && receiptOpen == 1) {
    error = kReceiptCancelledByPrinter;
  } else {
    m_timeoutLimit = 0;
    CErrorRequestCommand request;
    CStatusReply reply;
    sendReceive(request, reply);
    error = reply.m_error;
  }
  if (!transaction) receiptOpen = 0;
  const bool described = (error >= 1 && error <= 98) || error == kReceiptCancelledByPrinter;
  const unsigned text = described ? kStrPrinterErrors + static_cast<unsigned>(error) : kStrUnknownError;
  describeAndRaise(text, prtclCode(0x800003E8u + static_cast<uint32_t>(error)));
}

std::optional<uint8_t> CThermalProtocol::askStatus() {
  std::optional<uint8_t> status;
  for (int round = 0; round < kStatusRounds && !status; ++round) {
    m_port->forgetWaitingBytes();
    uint8_t answer = 0;
    bool answered = true;
    try {
      answer = enquire();
    } catch (const CPrtclException&) {
      answered = false;
    }
    if (!answered) break;
    // An enquiry that had to be repeated may have taken a late answer, or the answer to the mechanism request, for
    // its own: only a byte that one enquiry brought at once is the printer's status.
    if (counters() == Counters{}) status = answer;
  }
  m_port->purgeAll();
  if (status) lastStatus = *status;
  return status;
}

void CThermalProtocol::takeSecondAnswer() {
  // Once a second answer did not come, the retries around this one (a request repeated while the line was cut)
  // have none to wait for either: their requests stay unanswered too.
  if (!m_secondAnswerMissing) {
    uint8_t byte = 0;
    if (prtclFailed(m_port->readByte(byte))) m_secondAnswerMissing = true;
  }
  if (m_secondAnswerMissing) m_requestUnanswered = true;
  m_port->setResult(kPrtclOk);
}

bool CThermalProtocol::retrySendReceive(CPrtclPart& s, CPrtclPart& r) {
  if (!portTimeout()) return CPrtcl::retrySendReceive(s, r);
  if (dlePolling == 1) {
    CJednobajtowe dle(kDle);
    CJednobajtowe mechanism(0);
    sendReceive(dle, mechanism);
    const uint16_t answer = mechanism.value();
    if (isMechanismStatus(answer)) {
      if ((answer & kMechanismPaperOut) != 0) {
        if (paperPromptShown == 0) {
          paperPromptShown = 1;
          paperOutPending = 1;
          prompt(kStrPaperPrompt);
        }
      } else {
        paperPromptShown = 0;
        paperOutPending = 0;
      }
      if ((answer & kMechanismError) != 0) {
        if (mechanismPromptShown == 0) {
          mechanismPromptShown = 1;
          mechanismErrorPending = 1;
          prompt(kStrMechanismPrompt);
        }
      } else {
        mechanismPromptShown = 0;
        mechanismErrorPending = 0;
      }
    }
  }
  sendReceive(s, r);
  takeSecondAnswer();
  return true;
}

void CThermalProtocol::onGiveUpTimeout() {
  const bool readTimeout = m_port->getResult() == kPrtclReadTimeout;
  if (paperPromptShown == 1 && readTimeout && paperOutPending == 1) {
    paperOutPending = 0;
    describeAndRaise(kStrNoPaper, kPrinterNoPaper);
  }
  if (mechanismPromptShown == 1 && readTimeout && mechanismErrorPending == 1) {
    mechanismErrorPending = 0;
    describeAndRaise(kStrMechanism, kPrinterMechanism);
  }
  if (confirmationExpected == 1 && readTimeout) describeAndRaise(kStrNoConfirmation, kPrinterNoConfirmation);
}

void CThermalProtocol::describeAndRaise(unsigned stringId, int32_t code) {
  if (CUfStatusBase* status = getCurrentStatus()) status->Opis(static_cast<int>(stringId), code, 0, -1, 0);
  raise(code);
}

void CThermalProtocol::prompt(unsigned stringId) {
  dob::os::Clock& clock = dob::os::processClock();
  const auto shown = clock.now();
  messageBoxText(dob::os::resourceString(stringId), MB_OK | MB_ICONINFORMATION);
  if (m_promptObserver) {
    m_promptObserver(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - shown));
  }
}
