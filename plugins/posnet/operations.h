// The operations of the POSNET plug-in on the register's libraries (protocol.h): sending goods and packages
// with their extra bar codes, price changes, deletions, deleting everything, importing the register's goods
// and packages, reading and clearing the sales statistics, the connection test, and the logout that the NEO
// registers need before and after their goods change. They read the data file through devbase's sterUni and
// write results and messages through progKom and raport.
//
// A refusal of one record is collected into a warning list or reported with its goods, and the operation goes
// on; every operation returns GetErrorNum() (the connection test: the register's status).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "devbase/records.h"
#include "plugins/posnet/protocol.h"
#include "plugins/skeleton/saleshandover.h"

namespace plugposnet {

// The model id of the registers that need the logout around goods changes.
inline constexpr const char* kNeoModel = "devbase_NEO";
// The largest number of records one reading takes before it counts the register as not ending it.
inline constexpr uint32_t kMostRecordsRead = 0x10000;
// Extra bar codes a goods is programmed with at most (ten codes with its own bar code).
inline constexpr uint32_t kMostExtraBarcodes = 9;
// Status reads while waiting for the register's user to be logged out, and the wait before each.
inline constexpr int kLogoutPolls = 30;
inline constexpr uint32_t kLogoutPollMs = 500;
// The multiplexer that a name holding this sequence would switch.
inline constexpr const char* kMpx4sSequence = "$$$";

class PosnetOperations {
public:
  explicit PosnetOperations(PosnetLink& link) : m_link(link) {}

  int sprawdzeniePolaczenia();
  int przesylanieTowarow();
  int zmianaCenTowarow();
  int usuwanieTowarow();
  int usuwanieWszystkichTowarow();
  int importTowarow();
  int odbiorSprzedazy();
  int usuwanieSprzedazy();

private:
  struct SendLists;

  int prepareNeoRegister();
  uint32_t readUserLoggedIn(bool& loggedIn);
  void sendRecord(const CTowar& towar, SendLists& lists);
  void sendBarcodes(const CTowar& towar);
  // Readings of the register's records: true when the register ended them and every record was taken.
  // The packages read go into `packages` (their PLU numbers), which the goods' linked packages are matched with.
  bool importPackages(std::set<uint32_t>& packages);
  bool importGoods(const std::set<uint32_t>& packages);
  bool readGoodsSales(std::vector<CTowar>& lines);
  bool readPackageSales(std::vector<CTowar>& lines);
  int readSales(std::vector<CTowar>& lines);
  void clearSales(dob::plugin::SalesHandover& handover);
  // The text of the failure that stands.
  std::string failureText() const;

  PosnetLink& m_link;
};

// Host texts for the library: control bytes become spaces; names are cut to the register's 40 characters.
std::string registerText(const std::string& text);
std::string registerName(const std::string& name);
// The list of bar codes POSS_BarcodeIns takes: the record's bar code, then LF and each extra code taken.
// `limit`: how many extra codes are taken at most (all when 0).
std::string barcodeList(const CTowar& towar, uint32_t limit);
// Whether a goods record holds more extra bar codes than a goods may be programmed with.
bool hasTooManyExtraBarcodes(const CTowar& towar);
// The register reads a goods' linked package back in one byte: the packages among `packages` whose PLU number that
// byte could stand for (the same low byte), in order. Empty for no linked package (0).
std::vector<uint32_t> packagesMatchingLinkByte(uint8_t link, const std::set<uint32_t>& packages);

}  // namespace plugposnet
