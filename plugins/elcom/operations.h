// The operations of the Elcom Euro plug-in on the register's link (protocol.h): the connection test,
// sending goods and the packaging table, price changes, deletions, importing goods and packaging, reading
// and clearing the sales. They read the data file through devbase's sterUni and write results and
// messages through progKom and raport.
//
// Every operation returns GetErrorNum(). Inside, steps return 0 or the error number that stands (a port
// error, 1007 for a frame the plug-in cannot read, or the register's status written as an "E" message).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plugins/elcom/protocol.h"
#include "plugins/elcom/records.h"
#include "plugins/skeleton/saleshandover.h"

namespace plugelcom {

class ElcomOperations {
public:
  // `highestPlu`: the configured highest PLU code of the register. `reopen` closes the port and opens it again
  // (a new link to ask the register after a lost answer); may be empty.
  ElcomOperations(ElcomLink& link, int32_t highestPlu, std::function<int()> reopen = {})
      : m_link(link), m_model(link.model()), m_highestPlu(highestPlu), m_reopen(std::move(reopen)) {}

  int sprawdzeniePolaczenia();
  int przesylanieTowarow();
  int zmianaCenTowarow();
  int usuwanieTowarow();
  int usuwanieWszystkichTowarow();
  int importTowarow();
  int odbiorSprzedazy();
  int usuwanieSprzedazy();

private:
  int sendGoods();
  int sendGoodsRecords(const std::vector<CTowar*>& records, uint32_t lowestPlu);
  int selectGoodsToSend(std::vector<CTowar*>& records, uint32_t& lowestPlu);
  void warnIfBeyondImport(const CTowar& towar) const;
  int importGoods();
  int readGoods(uint32_t firstPlu, uint32_t count);
  int readPackaging();
  int writePackagingTable();
  void confirmPackaging(bool deletion);
  int readSoldCount();
  int readGoodsSales(std::vector<CTowar>& lines);
  int readPackagingSales(std::vector<CTowar>& lines);
  int readGoodsCounters(std::vector<CTowar>& lines);
  int readSalesCounters(std::vector<CTowar>& lines);
  // What a clearing came to: the register's word that it cleared, or no word (lost), with the goods counters read
  // again after it when they could be read; neither: refused.
  using Clearing = dob::plugin::ClearingStep;
  // `alone`: a clearing without a read before it.
  Clearing clearSales(dob::plugin::SalesHandover& handover, bool alone);
  std::string registerIdentity() const;

  ElcomLink& m_link;
  const ElcomModel& m_model;
  int32_t m_highestPlu;
  std::function<int()> m_reopen;
  uint16_t m_soldCount = 0;
  uint32_t m_highestSoldPlu = 0;
};

// Operation names of the data file as the plug-in tells them apart.
bool isPriceChangeOperation();
bool isDeletionOperation();  // UsuwanieTowarów or UsuwanieWszystkichTowarów
bool isDeleteAllOperation();
bool isImportOperation();

}  // namespace plugelcom
