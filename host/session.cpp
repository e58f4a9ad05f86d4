/*
 * Builds, for one device, the host-side COM objects a driver talks to, and runs one driver
 * operation through them. The constructor copies the store's VAT, group and price lists and the
 * matching device's maps into state objects that are shared between the session and the sinks it
 * later advises. Callers first set the inputs (goods file, import target, sales folder, print
 * document). Then `run` (advise, call, unadvise) or `request` (a link object passed with the
 * call), and `outcome` turns the status sink's final status into an OperationResult. `saveResults`
 * comes last and writes what the sinks collected.
 */
#include "host/session.h"

#include <algorithm>

#include "host/comhelpers.h"
#include "host/links.h"
#include "host/messages.h"
#include "host/money.h"
#include "host/salesfolder.h"
#include "platform/os/files.h"

namespace dob::host {

namespace {

// Code page 1250 bytes, the encoding OperationResult::text holds. The literals are split so that a
// hex escape cannot absorb a following hex letter, as `\xB9d` would. `outcome` appends this text
// when `driverDied` holds.
constexpr const char* kDriverDiedText =
    "proces sterownika zako\xF1" "czy\xB3 si\xEA w trakcie operacji, nie wiadomo, co urz\xB9" "dzenie zd\xB9\xBFy\xB3" "o "
    "wykona\xE6. Powt\xF3rz operacj\xEA";
// What the repeat of a sales read does after such an end.
constexpr const char* kSalesRepeatText =
    ": sprzeda\xBF odczytana z urz\xB9" "dzenia zostanie wtedy przekazana, a dokument zapisany wcze\x9Cniej nie "
    "zostanie zapisany drugi raz";

}  // namespace

int OperationResult::exitStatus() const { return isFailureType(type) ? 1 : 0; }

// The state objects are made before any sink exists, so every sink created in `advise` or
// `request` gets the same instances. The session reads those instances back afterwards through
// `imported()`, `sales()` and `saveResults`.
DriverSession::DriverSession(StoreFile& store, int32_t deviceId, OperationView& view)
    : store_(store), view_(view), exportData_(std::make_shared<ExportData>()),
      import_(std::make_shared<ImportState>()), sales_(std::make_shared<SalesState>()),
      documentOutcome_(std::make_shared<DocumentOutcome>()) {
  configuration_ = makeObject<HostConfiguration, DobUFKonfiguracja>(store, deviceId);
  configuration_->answerStoreFailuresItself();  // said after the operation (sayLostSettings)
  status_ = makeObject<HostStatus, DobUFStatus2>(view_);
  // The lambda captures `this`, so a name is looked up in the goods lists as they stand when a
  // status message arrives.
  status_->setGoodsNames([this](int32_t id) { return goodsName(id); });
  progress_ = makeObject<HostProgress, DobUFPasekPostepu>(view_);
  dialog_ = makeObject<HostDialog, DobUFDialog>(view_);
  const HostStore& lists = store.store();
  // VAT is copied separately into the export, import and sales states because each sink reads only
  // its own state.
  exportData_->vat = lists.vat;
  exportData_->groups = lists.groups;
  import_->vat = lists.vat;
  sales_->vat = lists.vat;
  import_->prices = lists.prices;
  import_->groups = lists.groups;
  // The loop does not break. With two device entries of the same id, the last one's maps win. With
  // none, the maps keep their default contents.
  for (const DeviceConfiguration& device : lists.devices) {
    if (device.id != deviceId) continue;
    exportData_->vatMap = import_->vatMap = device.vatMap;
    exportData_->groupMap = import_->groupMap = device.groupMap;
    exportData_->priceMap = device.priceMap;
  }
}

// After `run` this does nothing, because `run` has already emptied `advised_`.
DriverSession::~DriverSession() { unadvise(); }

// Loads into a local vector first, so a file that fails to load leaves the goods already in use
// untouched.
bool DriverSession::useGoodsFile(const std::filesystem::path& file, std::string& error, FileEncoding encoding) {
  std::vector<GoodsRecord> goods;
  if (!loadGoodsFile(file, exportData_->vat, goods, error, encoding)) return false;
  useGoods(std::move(goods));
  return true;
}

void DriverSession::useGoods(std::vector<GoodsRecord> goods) {
  exportData_->goods = std::move(goods);
  // The places point into the list just replaced, so they are dropped; the next `goodsName` call
  // rebuilds them.
  goodsPlaces_.clear();
}

std::string DriverSession::goodsName(int32_t id) {
  // While both lists are empty the index stays empty, and it is rebuilt on every call; each of
  // those calls returns an empty name.
  if (goodsPlaces_.empty()) {
    // Built at the first message: the goods the operation sends, else those an import read.
    for (const bool imported : {false, true}) {
      const std::vector<GoodsRecord>& list = imported ? import_->goods : exportData_->goods;
      for (size_t i = 0; i < list.size(); ++i) goodsPlaces_.push_back({list[i].id, imported, static_cast<uint32_t>(i)});
    }
    // The sort is stable and exported goods are pushed first. So when an id is in both lists,
    // `lower_bound` lands on the exported entry. Example: id 7 in both lists gives the exported
    // list's name.
    std::stable_sort(goodsPlaces_.begin(), goodsPlaces_.end(),
                     [](const GoodsPlace& a, const GoodsPlace& b) { return a.id < b.id; });
  }
  const auto found = std::lower_bound(goodsPlaces_.begin(), goodsPlaces_.end(), id,
                                      [](const GoodsPlace& place, int32_t wanted) { return place.id < wanted; });
  if (found == goodsPlaces_.end() || found->id != id) return std::string();
  const std::vector<GoodsRecord>& list = found->imported ? import_->goods : exportData_->goods;
  // The stored position is checked against the list's current size and id. If it no longer
  // matches, an empty name is returned instead of another goods' name.
  const bool there = found->place < list.size() && list[found->place].id == id;
  return there ? list[found->place].name : std::string();
}

// The settings, file and encoding are kept even when the file does not exist yet; `saveResults`
// writes to that file later. If `exists` reports an error, it counts as no file, and the import
// starts from an empty list.
bool DriverSession::importInto(const std::filesystem::path& file, const ImportSettings& settings, std::string& error,
                               FileEncoding encoding) {
  import_->settings = settings;
  importFile_ = file;
  importEncoding_ = encoding;
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) return loadGoodsFile(file, import_->vat, import_->goods, error, encoding);
  return true;
}

bool DriverSession::salesGoods(const std::filesystem::path& file, std::string& error, FileEncoding encoding) {
  // `goodsGiven` records whether the load succeeded, so the sales sinks can tell whether host VAT
  // rates are available.
  sales_->goodsGiven = loadGoodsFile(file, sales_->vat, sales_->goods, error, encoding);
  return sales_->goodsGiven;
}

bool DriverSession::salesInto(const std::filesystem::path& folder, std::string& error) {
  salesFolder_ = folder;
  // Every document is stored as the driver saves it, before the save is answered; numbers go on from the last
  // one the folder has used. A folder that could not take them is refused before the driver runs.
  sales_->folder = folder;
  // Fills `sales_->lastNumber`, so the sales sinks number documents on from the last number the
  // folder has used.
  return checkSalesFolder(folder, sales_->lastNumber, error);
}

// The sink objects made here are locals. Each connection point takes its own reference when
// `Advise` succeeds, as COM requires.
HRESULT DriverSession::advise(IUnknown* driver) {
  dob::com::ComPtr<IConnectionPointContainer> container;
  HRESULT hr = driver->QueryInterface(dob::com::iidOf<IConnectionPointContainer>(), container.putVoid());
  if (FAILED(hr)) return hr;
  const auto exported = makeExportObjects(exportData_);
  struct Sink {
    IID iid;
    IUnknown* object;
  };
  const auto goodsImport = makeObject<GoodsImport, DobUFPLUImport2>(import_);
  const auto priceImport = makeObject<PriceImport, DobUFCenaImport>(import_);
  const auto documents = makeObject<FiscalDocumentSink, DobKFDokumentFiskalny>(sales_);
  const auto turnover = makeObject<TurnoverSink, DobKFObrot>(sales_);
  // Where an object implements several interfaces, the static_cast picks the base that matches the
  // IID the sink is advised under.
  const Sink sinks[] = {
      {dob::com::iidOf<DobUFStatus>(), static_cast<DobUFStatus2*>(status_.get())},
      {dob::com::iidOf<DobUFPasekPostepu>(), progress_.get()},
      {dob::com::iidOf<DobUFKonfiguracja>(), static_cast<DobUFKonfiguracja*>(configuration_.get())},
      {dob::com::iidOf<DobUFPLUExport>(), static_cast<DobUFPLUExport3*>(exported.list.get())},
      {dob::com::iidOf<DobUFCenaExport>(), exported.prices.get()},
      {dob::com::iidOf<DobUFPLUImport>(), static_cast<DobUFPLUImport2*>(goodsImport.get())},
      {dob::com::iidOf<DobUFCenaImport>(), priceImport.get()},
      {dob::com::iidOf<DobUFDzialGrupa>(), exported.groups.get()},
      {dob::com::iidOf<DobKFDokumentFiskalny>(), documents.get()},
      {dob::com::iidOf<DobKFObrot>(), turnover.get()},
      {dob::com::iidOf<DobUFDialog>(), dialog_.get()},
  };
  for (const Sink& sink : sinks) {
    Advice advice;
    if (FAILED(container->FindConnectionPoint(sink.iid, advice.point.put()))) continue;  // a point this driver lacks
    hr = advice.point->Advise(sink.object, &advice.cookie);
    // This returns at the first refusal. The sinks already advised stay in `advised_`, so `run`'s
    // `unadvise` detaches them.
    if (FAILED(hr)) return hr;
    advised_.push_back(std::move(advice));
  }
  return S_OK;
}

void DriverSession::unadvise() {
  for (auto& advice : advised_) advice.point->Unadvise(advice.cookie);
  advised_.clear();
}

namespace {

// A driver that lacks `Interface` returns the QueryInterface HRESULT, and nothing is called on it.
template <class Interface, class Call>
HRESULT callOn(IUnknown* driver, Call call) {
  dob::com::ComPtr<Interface> target;
  const HRESULT hr = driver->QueryInterface(dob::com::iidOf<Interface>(), target.putVoid());
  if (FAILED(hr)) return hr;
  return call(*target);
}

}  // namespace

// Only CheckGoods and SpecialFunction use `argument`.
HRESULT DriverSession::call(IUnknown* driver, Operation operation, int32_t argument) {
  switch (operation) {
    case Operation::SendGoods: return callOn<DobKFDrvPLU>(driver, [](DobKFDrvPLU& d) { return d.PrzeslijTowary(); });
    case Operation::DeleteGoods: return callOn<DobKFDrvPLU>(driver, [](DobKFDrvPLU& d) { return d.UsunTowary(); });
    case Operation::ChangePrices: return callOn<DobKFDrvPLU>(driver, [](DobKFDrvPLU& d) { return d.ZmienTowary(); });
    case Operation::CheckGoods:
      return callOn<DobKFDrvPLU>(driver, [argument](DobKFDrvPLU& d) {
        return d.SprawdzTowary(static_cast<PARAM_SPRAWDZ_PLU>(argument));
      });
    case Operation::ImportGoods: return callOn<DobKFDrvPLU>(driver, [](DobKFDrvPLU& d) { return d.ImportujTowary(); });
    case Operation::ReceiveSales:
      return callOn<DobKFDrvSprzedaz>(driver, [](DobKFDrvSprzedaz& d) { return d.OdbierzSprzedaz(); });
    case Operation::TestConnection:
      return callOn<DobKFDrvFunSpec>(driver, [](DobKFDrvFunSpec& d) { return d.TestujPolaczenie(); });
    case Operation::ReadParameters:
      return callOn<DobKFDrvFunSpec>(driver, [](DobKFDrvFunSpec& d) { return d.OdczytajParam(); });
    case Operation::AutoConfigure:
      return callOn<DobKFDrvFunSpec>(driver, [](DobKFDrvFunSpec& d) { return d.Autokonfiguracja(); });
    case Operation::SpecialFunction:
      return callOn<DobKFDrvFunSpec>(driver, [argument](DobKFDrvFunSpec& d) { return d.FunkcjaSpecjalna(argument); });
    case Operation::PrintDocument:
    case Operation::FiscalReport:
      return E_NOTIMPL;  // the fiscal-printer drivers' operations (request)
  }
  // Reached only by a value outside the enumerators.
  return E_INVALIDARG;
}

OperationResult DriverSession::run(IUnknown* driver, Operation operation, int32_t argument) {
  // A null driver still goes through `outcome`. No final status has arrived, so the result is the
  // code-128 error with E_POINTER.
  HRESULT callResult = E_POINTER;
  if (driver != nullptr) {
    callResult = advise(driver);
    if (SUCCEEDED(callResult)) callResult = call(driver, operation, argument);
    // Unadvised before the outcome is read, so the driver can no longer send status to the sinks.
    unadvise();
  }
  OperationResult result = outcome(callResult);
  // The repeat hint applies only to a sales read, and only after the driver's process died.
  if (operation == Operation::ReceiveSales && driverDied(result)) result.text += kSalesRepeatText;
  return result;
}

bool DriverSession::usePrintDocument(const std::filesystem::path& file, std::string& error, FileEncoding encoding) {
  auto document = std::make_shared<PrinterDocument>();
  // Uses the store's VAT rates. If the load fails, the previously set document and ledger are
  // kept.
  if (!loadDocumentFile(file, store_.store().vat, *document, error, encoding)) return false;
  documentOutcome_->ledger =
      documentAnswer(outcomeLedgerBeside(store_.file()), configuration_->current().id, file, *document);
  document_ = std::move(document);
  return true;
}

bool DriverSession::documentRegistered() const {
  // `documentOutcome_` is shared with the HostDocument sink, which records answers while the
  // driver is still working after `request` has returned. The mutex guards those fields.
  const std::lock_guard<std::mutex> guard(documentOutcome_->mutex);
  return documentOutcome_->registered;
}

int DriverSession::documentRegistrations() const {
  const std::lock_guard<std::mutex> guard(documentOutcome_->mutex);
  return documentOutcome_->registrations;
}

std::string DriverSession::documentStoreError() const {
  const std::lock_guard<std::mutex> guard(documentOutcome_->mutex);
  return documentOutcome_->storeError;
}

// Unlike `run`, nothing is advised here: the host's objects reach the driver inside the link
// object passed with the call.
HRESULT DriverSession::request(IUnknown* driver, Operation operation, int32_t argument) {
  if (driver == nullptr) return E_POINTER;
  status_->setOperationTextBase(kPrinterOperationTextBase);
  const LinkSinks sinks{static_cast<DobUFStatus2*>(status_.get()), progress_.get(),
                        static_cast<DobUFKonfiguracja*>(configuration_.get())};
  const auto link = makeObject<HostLink, DobUFLink>(sinks);
  switch (operation) {
    case Operation::PrintDocument: {
      // Printing needs `usePrintDocument` to have succeeded first.
      if (!document_) return E_INVALIDARG;
      const auto document = makeObject<HostDocument, DobDokument>(document_, documentOutcome_);
      const auto printLink = makeObject<HostPrintLink, DobDFLinkDrukujFiskDok>(sinks, document.get());
      return callOn<DobDFDrvSprzedaz>(driver, [&](DobDFDrvSprzedaz& d) {
        return d.DrukujFiskalnieDokument(printLink.get());
      });
    }
    case Operation::CheckGoods: {
      const auto exported = makeExportObjects(exportData_);
      const auto goodsLink = makeObject<HostGoodsCheckLink, DobDFLinkTowarySprawdz>(
          sinks, static_cast<DobUFPLUExport3*>(exported.list.get()));
      return callOn<DobDFDrvPLU>(driver, [&](DobDFDrvPLU& d) { return d.TowarySprawdz(goodsLink.get()); });
    }
    case Operation::FiscalReport:
      return callOn<DobDFDrvRaport>(driver, [&](DobDFDrvRaport& d) { return d.RaportFiskalny(link.get()); });
    case Operation::TestConnection:
      return callOn<DobDFDrvFunSpec>(driver, [&](DobDFDrvFunSpec& d) { return d.TestujPolaczenie(link.get()); });
    case Operation::ReadParameters:
      return callOn<DobDFDrvFunSpec>(driver, [&](DobDFDrvFunSpec& d) { return d.OdczytajParam(link.get()); });
    case Operation::SpecialFunction:
      return callOn<DobDFDrvFunSpec>(driver, [&](DobDFDrvFunSpec& d) {
        return d.FunkcjaSpecjalna(link.get(), argument);
      });
    default:
      return E_NOTIMPL;
  }
}

OperationResult DriverSession::outcome(HRESULT callResult) {
  OperationResult result;
  result.callResult = callResult;
  result.ended = status_->ended();
  result.type = status_->finalType();
  result.text = status_->finalText();
  // A driver that did send a final status keeps its own type and text even when its call failed.
  // Without one, the HRESULT is written as 8 hex digits; for example 0x80010007 gives "80010007".
  if (FAILED(result.callResult) && !result.ended) {
    char text[64];
    std::snprintf(text, sizeof text, "B\xB3\xB9" "d %08X", static_cast<unsigned>(result.callResult));
    result.type = 128;
    result.text = text;
    // The driver's process ended under the call (killed, crashed): say so in the user's terms.
    if (driverDied(result)) result.text += std::string(": ") + kDriverDiedText;
  }
  return result;
}

bool DriverSession::driverDied(const OperationResult& result) {
  // Both conditions are needed: an RPC disconnection code after a final status has arrived means
  // the work had already ended.
  return !result.ended && (result.callResult == RPC_E_DISCONNECTED || result.callResult == RPC_E_SERVER_DIED);
}

bool DriverSession::saveResults(std::string& error) {
  // The goods file is rewritten only when the import added or updated something, so an import that
  // found nothing new leaves the file untouched.
  if (!importFile_.empty() && (import_->added != 0 || import_->updated != 0)) {
    if (!saveGoodsFile(importFile_, import_->goods, error, importEncoding_)) return false;
  }
  // The sales were stored as they were saved; a save that could not be stored was refused to the driver.
  if (sales_->alreadyStored > 0) {
    view_.status("Dokument tego odbioru sprzeda\xBFy zapisa\xB3 ju\xBF wcze\x9Cniejszy, przerwany odbi\xF3r: nie "
                 "zapisano go drugi raz.");
  }
  // A store error fails the save, and the caller gets the error text explaining how the driver
  // hands the sales over again.
  if (!sales_->storeError.empty()) {
    error = "the received sales could not be stored: " + sales_->storeError +
            ". Nothing of them was stored; the driver keeps them in the device's data folder and hands them over "
            "again at the next 'sales' (once the folder can be written). The data folder holds sales and journals "
            "not yet handed over: keep it, and should it move, move it whole and give the device its new place "
            "(configure --data); a new, empty folder in its place loses them.";
    return false;
  }
  return true;
}

}  // namespace dob::host
