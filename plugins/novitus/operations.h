// The operations of the Novitus PS3000 plug-in on the register's link (protocol.h): sending goods with
// their linked bar codes, price changes, deletions, importing the goods database, reading and clearing
// the sales counters, the connection test. They read the data file through devbase's sterUni and write
// results and messages through progKom and raport.
//
// Every operation returns GetErrorNum(). Inside, steps return a status: 0, an error number that is set,
// or kErrDevice when the register refused (its error waits in the link until it is reported).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devbase/records.h"
#include "plugins/novitus/protocol.h"
#include "plugins/skeleton/saleshandover.h"

namespace plugnovitus {

class NovitusOperations {
public:
  // `reopen` closes the port and opens it again (a new link to ask the register after a lost answer); may be empty.
  NovitusOperations(NovitusLink& link, bool fastSalesRead, std::function<int()> reopen = {})
      : m_link(link), m_fastSalesRead(fastSalesRead), m_reopen(std::move(reopen)) {}

  int sprawdzeniePolaczenia();
  int przesylanieTowarow();
  int zmianaCenTowarow();
  int usuwanieTowarow();
  int usuwanieWszystkichTowarow();
  int importTowarow();
  int odbiorSprzedazy();
  int usuwanieSprzedazy();

  // The position (1 to 7) of the exempt VAT rate, 255 until the rates are read.
  int exemptRateIndex() const { return m_exemptRateIndex; }

private:
  int sendGoods();
  int sendLinkedCodes(bool sendingGoods);
  int deleteGoods();
  int importGoods();
  int readVatRates();
  int readGoodsRecords();
  int readLinkedCodes();
  // Called for each sales record the register sends (its code and lines), before its acknowledgement goes out; a
  // non-zero result ends the run without it.
  using RecordHook = std::function<int(const std::string& code, const std::vector<CTowar>& record)>;
  // The records of a run that clears as they are acknowledged: each journaled before its acknowledgement and once it
  // went (the register went on to the next one, or ended the run).
  struct ClearingRun {
    std::vector<std::string> sent;   // the codes of the records the register sent, in order
    std::vector<CTowar> cleared;     // the lines of the records acknowledged
    std::vector<CTowar> waiting;     // the lines of the record sent last, not yet acknowledged
    RecordHook hook();
    void finished();
    void acknowledged();
  };
  int readSales(char kind, std::vector<CTowar>& lines, const RecordHook& hook = {});
  int readSalesRun(const char* command, char kind, std::vector<CTowar>& lines, const RecordHook& hook);
  int settleEarlierRead();
  int fastSalesRead(dob::plugin::SalesHandover& handover);
  // One clearing step (goods "U", packages "d"); true when the register cleared them all.
  bool clearSalesGroup(const char* command, char kind, dob::plugin::SalesHandover& handover, ClearingRun& clearing);
  void settleClearing(dob::plugin::SalesHandover& handover);
  std::string failureOf(int status);
  int changePrice(const CTowar& towar, const std::string& key, bool& programmed);

  NovitusLink& m_link;
  bool m_fastSalesRead;
  std::function<int()> m_reopen;
  int m_exemptRateIndex = 255;
};

// Operation names of the data file as the plug-in tells them apart.
bool isDeleteAllOperation();
bool isImportOperation();

// The 18-character goods key: the bar code right-aligned, or 13 spaces and the PLU number in 5 digits.
std::string goodsKey(const CTowar& towar, bool byBarcode);
// Whether goods (type 'T') or packages (type 'O') are identified by bar code in the data file.
bool identifiedByBarcode(const CTowar& towar);
// A trimmed bar code shorter than 6 characters that begins with '0'.
bool hasInsignificantZeros(const std::string& code);

}  // namespace plugnovitus
