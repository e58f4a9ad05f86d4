// The operations of the Sharp ER-A227P plug-in on the register's link (protocol.h): sending goods with their
// departments and returnable packaging, price changes, deletions, importing the goods and packaging, reading
// and clearing the sales counters, the connection test. They read the data file through devbase's sterUni
// and write results and messages through progKom and raport. Every operation returns GetErrorNum(), except
// that a goods line the register refuses ends it with 1008.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "devbase/records.h"
#include "plugins/skeleton/saleshandover.h"

#include "plugins/sharp/protocol.h"

namespace plugsharp {

class SharpOperations {
public:
  // `reopen` closes the port and opens it again (a new link to ask the register after a lost answer); may be empty.
  SharpOperations(SharpLink& link, bool packaging, std::function<int()> reopen = {})
      : m_link(link), m_packaging(packaging), m_reopen(std::move(reopen)) {}

  int sprawdzeniePolaczenia();
  int przesylanieTowarow();
  int zmianaCenTowarow();
  int usuwanieTowarow();
  int usuwanieWszystkichTowarow();
  int importTowarow();
  int odbiorSprzedazy();
  int usuwanieSprzedazy();

  // The department table as the register reported it (entry n nonzero: department n usable).
  const std::array<int, 10>& departments() const { return m_departments; }

private:
  enum class ImportMode { plain, priceChange, deleteAll };

  int sendGoods(bool priceChange);
  int sendPackagingRecords(bool priceChange);
  int sendGoodsRecords(bool priceChange);
  int deleteGoods(bool confirm, bool deleteAll);
  int deleteGoodsRecords(bool confirm, bool deleteAll);
  int deletePackagingRecords(bool confirm);
  int importGoods(ImportMode mode);
  int importGoodsRecords(ImportMode mode);
  int importPackagingRecords(ImportMode mode);
  int readDepartments();
  int readSalesCounters(std::vector<CTowar>& lines);
  int readGoodsSales(std::vector<CTowar>& lines);
  int readPackagingSales(std::vector<CTowar>& lines);
  // What the clearing came to (the goods counters asked again after an answer that did not come).
  dob::plugin::ClearingStep clearSales(dob::plugin::SalesHandover& handover);
  // A goods line the register refused: the operation's text as the error, the end of data unanswered.
  int goodsRefused(const char* text);
  bool departmentUsable(int32_t department) const;

  SharpLink& m_link;
  bool m_packaging;
  std::function<int()> m_reopen;
  std::array<int, 10> m_departments{};
  // Ids of the data file's records that the price change's import found in the register.
  std::set<uint32_t> m_knownToRegister;
};

// The operation mode of the data file's operation.
bool isPriceChangeOperation();
bool isDeleteAllOperation();

}  // namespace plugsharp
