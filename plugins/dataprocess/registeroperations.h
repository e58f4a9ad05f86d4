// The operations of the DSA 100S plug-in on the register's link: programming goods and returnable packages,
// changing their prices, deleting them, deleting everything, importing goods and packages, reading and clearing
// the sales, the connection test. Every operation on goods or sales runs between a link opening, which switches
// the register into its communication mode, and a link closing, which switches it back; a transmission error
// ends the operation at once. The register answers a command with "V" and the command, or "VERR" when it
// refuses; refusals of single records are warnings and the operation goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devbase/records.h"
#include "plugins/dataprocess/protocol.h"
#include "plugins/skeleton/saleshandover.h"

namespace plugdataprocess {

// Reply buffers: goods and sales operations; link commands.
inline constexpr uint32_t kRegisterRecordReply = 64;
inline constexpr uint32_t kRegisterLinkReply = 16;
// Read time-out while the register sends its sales.
inline constexpr uint32_t kSalesReadTimeoutMs = 15000;
// The register asks at most this often for a receipt to be closed before the link opens, 1000 ms apart.
inline constexpr int kReceiptChecks = 10;
inline constexpr uint32_t kReceiptCheckWaitMs = 1000;
// Sales lines taken from one stream at the most (goods numbers have four digits).
inline constexpr int kMaxSalesLines = 10000;
inline constexpr uint32_t kHighestRegisterPlu = 9999;
inline constexpr uint32_t kHighestPackagePlu = 99;

struct RegisterSettings {
  uint32_t maxPlu = kHighestRegisterPlu;  // the highest goods PLU the register holds
  bool returnablePackages = false;
};

class RegisterOperations {
public:
  // `closeResults` closes the result file (progKom's Close unless a test gives another); sales are cleared, and
  // goods deleted in "UsuwanieWszystkichTowarów", only after it succeeded. `reopen` closes the port and opens it
  // again (a new link to ask the register after a lost answer); may be empty.
  RegisterOperations(DataprocessLink& link, RegisterSettings settings, std::function<int()> closeResults = {},
                     std::function<int()> reopen = {});

  int sprawdzeniePolaczenia();
  int przesylanieTowarow();
  int zmianaCenTowarow();
  int usuwanieTowarow();
  int usuwanieWszystkichTowarow();
  int importTowarow();
  int odbiorSprzedazy();
  int usuwanieSprzedazy();

private:
  enum class RecordCommand { program, priceChange, deletion };

  int exchange(const std::string& command, DataprocessFrame& reply);
  int exchange(const std::string& command);
  int openLink();
  void closeLink();
  int checkReceiptClosed();
  // Sends each record of the goods list with its command; `deleteAll`: deletions of "UsuwanieWszystkichTowarów"
  // (on the link that operation opened, nothing written to the result file, the link left open).
  int sendRecords(RecordCommand command, bool deleteAll);
  int sendRecord(const CTowar& towar, RecordCommand command, bool deleteAll);
  int importRecords(bool deleteAll);
  int importGoods(bool deleteAll);
  int importPackages(bool deleteAll);
  void keepImported(const CTowar& towar, bool deleteAll);
  int sales(bool read);
  // `clearing`: the lines of the clearing stream go to it as they come (a read's; none for a clearing alone).
  dob::plugin::ClearingStep clearSales(dob::plugin::SalesHandover& handover, dob::plugin::SalesSinceReadCheck* clearing);
  // Sends `command` and takes the register's sales frames "V" + command up to "9999", each line as a turnover
  // record handed to `line` (which ends the stream with its error, before the next frame is taken) when given.
  // With `refused`, a first reply "VERR" sets it (and gives 1007).
  int salesStream(const char* command, const std::function<int(const CTowar&)>& line, bool* refused);
  int readSales(std::vector<CTowar>& lines);

  DataprocessLink& m_link;
  RegisterSettings m_settings;
  std::function<int()> m_closeResults;
  std::function<int()> m_reopen;
};

// The data file's operation.
bool isDeleteAllOperation();
bool isSalesReadOperation();

}  // namespace plugdataprocess
