// One operation of a driver as the host runs it: the host objects for one device configuration are made,
// advised on the driver's connection points (every point the driver offers), the driver's method is called,
// the sinks are unadvised, and what the operation delivered (imported goods, sales) is written to files.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/configuration.h"
#include "host/document.h"
#include "host/goodsexport.h"
#include "host/goodsimport.h"
#include "host/sales.h"
#include "host/status.h"
#include "platform/com/comptr.h"
#include "platform/com/connpt_interfaces.h"

namespace dob::host {

enum class Operation {
  SendGoods,        // DobKFDrvPLU::PrzeslijTowary
  DeleteGoods,      // UsunTowary
  ChangePrices,     // ZmienTowary
  CheckGoods,       // SprawdzTowary(argument: 1 PLU codes, 255 everything)
  ImportGoods,      // ImportujTowary
  ReceiveSales,     // DobKFDrvSprzedaz::OdbierzSprzedaz
  TestConnection,   // DobKFDrvFunSpec::TestujPolaczenie
  ReadParameters,   // OdczytajParam
  AutoConfigure,    // Autokonfiguracja
  SpecialFunction,  // FunkcjaSpecjalna(argument)
  PrintDocument,    // DobDFDrvSprzedaz::DrukujFiskalnieDokument (fiscal-printer drivers)
  FiscalReport,     // DobDFDrvRaport::RaportFiskalny (fiscal-printer drivers)
};

// The outcome of an operation.
struct OperationResult {
  HRESULT callResult = S_OK;  // what the driver's method returned
  bool ended = false;         // the driver sent a final status
  RTCD type = 0;              // the final status type (128 when the call failed without one)
  std::string text;           // the final status text (code page 1250)
  // 0 for a final status that is not an error or abort, 1 otherwise.
  int exitStatus() const;
};

class DriverSession {
 public:
  DriverSession(StoreFile& store, int32_t deviceId, OperationView& view);
  ~DriverSession();
  DriverSession(const DriverSession&) = delete;
  DriverSession& operator=(const DriverSession&) = delete;

  // The goods to send, delete, re-price or check. False with `error` when the file is unusable.
  bool useGoodsFile(const std::filesystem::path& file, std::string& error, FileEncoding encoding = FileEncoding::Utf8);
  void useGoods(std::vector<GoodsRecord> goods);
  // Whether the goods list gives the driver the host's VAT rate ids (a driver that maps them itself) rather than
  // the device's positions from the VAT map (the default).
  void giveHostVatIds(bool host) { exportData_->hostVatIds = host; }
  // Where imported goods go (read first when it exists, so that an update finds the host's goods), and how; the
  // file is read and written back in `encoding`.
  bool importInto(const std::filesystem::path& file, const ImportSettings& settings, std::string& error,
                  FileEncoding encoding = FileEncoding::Utf8);
  // The host's goods, whose VAT rates give the net and VAT of the sales lines (optional).
  bool salesGoods(const std::filesystem::path& file, std::string& error, FileEncoding encoding = FileEncoding::Utf8);
  // Where received sales go. False with `error` when the folder could not take them (salesfolder.h).
  bool salesInto(const std::filesystem::path& folder, std::string& error);

  // The fiscal document to print (DobDokument over a document file). False with `error` when it is unusable.
  bool usePrintDocument(const std::filesystem::path& file, std::string& error,
                        FileEncoding encoding = FileEncoding::Utf8);

  // Advises the sinks on `driver`, calls the operation and unadvises. A driver without connection points,
  // or whose points refuse the host's sinks, fails with that HRESULT before anything is called.
  OperationResult run(IUnknown* driver, Operation operation, int32_t argument = 0);

  // A fiscal-printer driver: the host's objects travel in a link object with the call, which returns as soon as
  // the driver has queued the request (its HRESULT is returned). The work has ended when the caller has released
  // the driver, which waits for it; `outcome` then tells how it ended.
  HRESULT request(IUnknown* driver, Operation operation, int32_t argument = 0);
  OperationResult outcome(HRESULT callResult);
  // The driver's process ended under the call before it sent a final status.
  static bool driverDied(const OperationResult& result);
  // Whether the printer driver told the host that the document was registered, and how often it told.
  bool documentRegistered() const;
  int documentRegistrations() const;
  // Why the last answer could not be stored in the ledger (empty when it was, or when none came).
  std::string documentStoreError() const;
  // The document to print as read (set by usePrintDocument; null before).
  const PrinterDocument* printDocument() const { return document_.get(); }
  // Where the document's answer is stored, and under which device and number (set by usePrintDocument).
  const OutcomeLedger& documentLedger() const { return documentOutcome_->ledger; }
  // Writes the imported goods and the received sales to their files. False with `error`.
  bool saveResults(std::string& error);

  HostStatus& status() { return *status_; }
  HostProgress& progress() { return *progress_; }
  const ImportState& imported() const { return *import_; }
  const SalesState& sales() const { return *sales_; }
  HostConfiguration& configuration() { return *configuration_; }

 private:
  struct Advice {
    dob::com::ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
  };
  HRESULT advise(IUnknown* driver);
  void unadvise();
  std::string goodsName(int32_t id);
  HRESULT call(IUnknown* driver, Operation operation, int32_t argument);

  StoreFile& store_;
  LockedView view_;
  dob::com::ComPtr<HostConfiguration> configuration_;
  dob::com::ComPtr<HostStatus> status_;
  dob::com::ComPtr<HostProgress> progress_;
  dob::com::ComPtr<HostDialog> dialog_;
  std::shared_ptr<ExportData> exportData_;
  std::shared_ptr<ImportState> import_;
  std::shared_ptr<SalesState> sales_;
  std::shared_ptr<const PrinterDocument> document_;
  std::shared_ptr<DocumentOutcome> documentOutcome_;
  std::filesystem::path importFile_, salesFolder_;
  FileEncoding importEncoding_ = FileEncoding::Utf8;
  std::vector<Advice> advised_;
  // Where each goods of the lists lies, by host id, for the messages' names: built at the first message, sorted by
  // id; a few bytes a goods, no copy of a name.
  struct GoodsPlace {
    int32_t id;
    bool imported;   // in the import's list, else in the list handed over
    uint32_t place;  // its place in that list (the lists only grow while an operation runs)
  };
  std::vector<GoodsPlace> goodsPlaces_;
};

}  // namespace dob::host
