// The operations of the Posnet Mobile plug-in on the register's link (protocol.h): sending goods and
// packaging with the register's sales counters read back first, price changes by rebuilding the record,
// deletions, the browse import, reading and clearing the sales counters, the connection test. They read
// the data file through devbase's sterUni and write results and messages through progKom and raport.
//
// Every operation returns GetErrorNum(). Inside, steps return a status: 0, an error number that is set,
// or kErrDevice when the register refused (its code waits in the link until it is reported or cleared).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "devbase/records.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/skeleton/skippedgoods.h"

#include "plugins/posnetmobile/protocol.h"

class CTowar;

namespace plugposnetmobile {

class PosnetMobileOperations {
public:
  // `reopen` closes the port and opens it again (a new link to ask the register after a lost answer); may be empty.
  explicit PosnetMobileOperations(PosnetMobileLink& link, std::function<int()> reopen = {})
      : m_link(link), m_reopen(std::move(reopen)) {}

  int sprawdzeniePolaczenia();
  int przesylanieTowarow();
  int zmianaCenTowarow();
  int usuwanieTowarow();
  int usuwanieWszystkichTowarow();
  int importTowarow();
  int odbiorSprzedazy();
  int usuwanieSprzedazy();

private:
  // What clearing the sales counters left in the register.

  int readBackCounters(char type);
  int sendPosnetMobileRecords(char type);
  int findFreeRecords();
  int deletePosnetMobileRecords(char type);
  int endSession();
  int importRecords(bool sales, bool all);
  int importPackaging(bool sales, bool all);
  int importGoods(bool sales, bool all);
  int clearPosnetMobileSales(char type);
  // Clears the goods counters, then the packaging counters; `refused` when the register refused (its
  // error is then in the report).
  int readSales(std::vector<CTowar>& lines);
  void clearSales(dob::plugin::SalesHandover& handover);
  // A register refusal that ends an operation: its error in the report, and the error number 1010.
  int failOnDeviceError(uint32_t goodsId);
  // Why the operation failed: the register's text when it refused, else the error's text.
  std::string failureText() const;

  PosnetMobileLink& m_link;
  std::set<const CTowar*> m_freeRecords;  // deletion: records the register does not hold
  // Deletion: the goods and packages the register does not hold, named once the deletion ends.
  dob::plugin::GoodsNotHeld m_goodsNotHeld{dob::plugin::kGoodsNotHeldText};
  dob::plugin::GoodsNotHeld m_packagesNotHeld{dob::plugin::kPackageNotHeldText};
  // Deletion: the goods the register answered "no such goods" of, once, after it said it held them.
  static constexpr const char* kVanished =
      "Kasa odpowiedzia\xb3" "a, \xbf" "e nie ma towaru, kt\xf3ry chwil\xea wcze\x9cniej podawa\xb3" "a jako "
      "zaprogramowany - usuni\xea" "cie nie zosta\xb3o potwierdzone, sprawd\x9f towar w kasie";
  dob::plugin::SkippedGoods m_vanished{kVanished};
  std::string m_refusal;                   // the register's text when it refused
  std::vector<CTowar> m_salesLines;         // the sales lines of an import with the Sales flag
  std::function<int()> m_reopen;
};

// The record kind of the protocol: 0 for packaging (type 'O'), 5 for goods.
int recordKind(char type);
// Host texts without the bytes the protocol frames with: control bytes and 0xFE become spaces.
std::string withoutFrameBytes(std::string text);
// Appends the parameters of a goods or packaging record as "#p" sends it (`today`: the record's date).
void appendRecord(CBufor& frame, const CTowar& towar, const CDateTime& today);

}  // namespace plugposnetmobile
