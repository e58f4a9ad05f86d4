// The operations of the Elzab plug-in. Each writes EZB_IN.TXT, calls WinIP functions through the link
// (protocol.h) and reads the output files (files.h); goods come from devbase's sterUni, results and
// messages go to progKom and raport. Every operation returns GetErrorNum().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devbase/records.h"
#include "plugins/elzab/protocol.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/skeleton/suconfig.h"

namespace plugelzab {

// What one load of the plug-in learns about the register: whether its program has the extra bar code and
// link functions (cleared when it answers 24 or 25 to deleting them), and the open modem session.
struct ElzabSession {
  bool extraCodesSupported = true;
  bool linksSupported = true;
  bool modemSessionOpen = false;
};

class ElzabOperations {
public:
  ElzabOperations(ElzabLink& link, ElzabSession& session, const SUConfig& config)
      : m_link(link), m_session(session), m_config(config) {}

  int driverInit();
  int driverFree();
  int sprawdzeniePolaczenia();
  int przesylanieTowarow();
  int zmianaCenTowarow();
  int usuwanieTowarow();
  int usuwanieWszystkichTowarow();
  int importTowarow();
  int odbiorSprzedazy();
  // The register clears its sales only by closing the period after they were read: "UsuwanieSprzedaży" is the read.
  int usuwanieSprzedazy() { return odbiorSprzedazy(); }

private:
  // Writes EZB_IN.TXT with `data` and calls the function; false (nothing called) when the file could not be
  // written.
  bool callWith(const char* function, std::string_view data, const CTowar* towar, bool report2425);
  // The same for a goods function, repeated while the register answers NAK.
  bool callRepeatingNak(const char* function, std::string_view data, const CTowar& towar, uint8_t handledStatus = 0);
  void deleteExtraCodes(const CTowar& towar);
  void sendExtraCodes(const CTowar& towar);
  void deleteLinks(const CTowar& towar);
  void sendLink(const CTowar& towar);
  int importGoods(bool merge);
  int readGoods(bool merge);
  int readLinks();
  int readExtraCodes();
  int readSales(std::vector<CTowar>& lines);
  int readPackagingSales(std::vector<CTowar>& lines);
  int readGoodsSales(std::vector<CTowar>& lines);
  void closePeriod(dob::plugin::SalesHandover& handover);
  // The text of the failure that ended a sales read.
  std::string failureText() const;

  ElzabLink& m_link;
  ElzabSession& m_session;
  const SUConfig& m_config;
};

}  // namespace plugelzab
