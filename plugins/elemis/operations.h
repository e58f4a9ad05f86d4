// The operations of the Elemis Giga printer on its link (protocol.h): preparing the printer at load (status
// query and cashier login), the abort sequence, the daily and periodic reports with the footer, the cash
// drawer, the clock check and setting, the connection test. The receipt is receipt.h.
//
// Every operation returns GetErrorNum(). Inside, steps return 0 or the error number that ended them; a
// printer code waits in the link until reportCode() writes it.
#pragma once

#include <functional>
#include <string>

#include "devbase/convert.h"
#include "plugins/elemis/config.h"
#include "plugins/elemis/protocol.h"
#include "plugins/elemis/receiptjournal.h"

namespace plugelemis {

// The wait before the abort of a printer without the 2007 certification.
inline constexpr uint32_t kAbortWaitMs = 5000;

// The settings the operations use, taken from the configuration record.
struct PrinterSettings {
  char cashierId = '1';
  std::string password;
  std::string footer;
  bool systemNumber = true;
  int32_t packagingClearing = kClearOnConflict;
  bool certification2007 = false;

  static PrinterSettings from(const SUConfig& config);
};

class ElemisOperations {
public:
  using Now = std::function<CDateTime()>;

  ElemisOperations(ElemisLink& link, PrinterSettings settings, Now now = getCurrentDate,
                   ReceiptJournal journal = ReceiptJournal())
      : m_link(link), m_settings(std::move(settings)), m_now(std::move(now)), m_journal(std::move(journal)) {}

  // At load: the status query (once more when the printer is busy) and the cashier's login; a login refused
  // because a document is open ends that document. The documents an interrupted run left unresolved in the
  // receipt journal are settled here, as far as the printer can tell: a receipt still open was not paid (it is
  // cancelled), one whose payment was never sent was not registered; one whose payment was sent and which is no
  // longer open stays unresolved (the printer keeps no word of it). 0, or the error that refuses the load.
  int prepare();

  int sprawdzeniePolaczenia();
  int raportFiskalny();
  int raportOkresowy(bool full);
  int otwieranieSzuflady();
  int sprawdzenieDatyICzasu();
  int synchronizacjaDatyICzasu();

  // Ends an open printer document without completing it (with the lines printed or before any). The document
  // started last, when the journal shows its receipt unresolved, is recorded cancelled once the printer took the
  // abort.
  int abortDocument(bool linesPrinted);
  // The footer after a report; nothing when it is blank.
  int sendFooter();

  ElemisLink& link() { return m_link; }
  const PrinterSettings& settings() const { return m_settings; }
  ReceiptJournal& journal() { return m_journal; }

private:
  int reportDone(int command, const std::string& data);
  int settleUnresolved();

  ElemisLink& m_link;
  PrinterSettings m_settings;
  Now m_now;
  ReceiptJournal m_journal;
};

// The printer's clock against the computer's: true when they differ by 60 minutes or more (another date
// always does; the printer's seconds take no part).
bool clockDiffers(const CDateTime& printer, const CDateTime& computer);

}  // namespace plugelemis
