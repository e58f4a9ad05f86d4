// The operations of the Elcom Euro plug-in on the register's link (protocol.h): the connection test,
// sending goods and the packaging table, price changes, deletions, importing goods and packaging, reading
// and clearing the sales. They read the data file through devbase's sterUni and write results and
// messages through progKom and raport.
//
// Every operation returns GetErrorNum(). Inside, steps return 0 or the error number that stands (a port
// error, 1007 for a frame the plug-in cannot read, or the register's status written as an "E" message).
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/elcom/protocol.h"
#include "plugins/elcom/records.h"

namespace plugelcom {

class ElcomOperations {
public:
  // `highestPlu`: the configured highest PLU code of the register.
  ElcomOperations(ElcomLink& link, int32_t highestPlu) : m_link(link), m_model(link.model()), m_highestPlu(highestPlu) {}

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
  int importGoods();
  int readGoods(uint32_t firstPlu, uint32_t count);
  int readPackaging();
  int writePackagingTable();
  void confirmPackaging(bool deletion);
  int readSoldCount();
  int readGoodsSales();
  int readPackagingSales();
  bool readAndClearSales();
  int clearSales(bool packagingNote);

  ElcomLink& m_link;
  const ElcomModel& m_model;
  int32_t m_highestPlu;
  uint16_t m_soldCount = 0;
  uint32_t m_packagingTurnovers = 0;
};

// Operation names of the data file as the plug-in tells them apart.
bool isPriceChangeOperation();
bool isDeletionOperation();  // UsuwanieTowarów or UsuwanieWszystkichTowarów
bool isDeleteAllOperation();
bool isImportOperation();

}  // namespace plugelcom
