// Library entry, operation dispatch and the plug-in road.
#include <new>

#include "devbase/devbase.h"
#include "devbase/operations.h"
#include "devbase/salesjournal.h"
#include "platform/os/dynlib.h"
#include "platform/os/faultpoint.h"

CRaportXml* raport = nullptr;
CSterUniXml* sterUni = nullptr;
CProgKomXml* progKom = nullptr;

namespace {

using Export = int (*)();
using Detach = void (*)();

const char* emptyListText(EmptyListCheck check) {
  switch (check) {
    case EmptyListCheck::Towary: return "Brak towar\xf3w do przes\xb3" "ania";
    case EmptyListCheck::Usuwanie: return "Brak towar\xf3w do usuni\xea" "cia";
    case EmptyListCheck::Fiskalizacja: return "Brak danych do fiskalizacji";
    default: return nullptr;
  }
}

// The first row naming the data file's operation whose export the plug-in has.
const OperationRow* chooseRow(const dob::os::DynamicLibrary& plugin, const std::string& operacja, Export* call) {
  const OperationRow* rows = operationTable();
  for (int i = 0; i < kOperationCount; ++i) {
    if (operacja != rows[i].name) continue;
    *call = plugin.function<Export>(rows[i].symbol);
    if (*call != nullptr) return &rows[i];
  }
  return nullptr;
}

int runOperation(const dob::os::DynamicLibrary& plugin) {
  const auto init = plugin.function<Export>(kOpDriverInit);
  const auto free = plugin.function<Export>(kOpDriverFree);
  sterUni->TwIterReset();
  raport->UstawStatus("OK", "");

  Export operation = nullptr;
  const OperationRow* row = chooseRow(plugin, sterUni->GetOperacja(), &operation);
  if (row == nullptr) {
    raport->UstawStatus("E", "Nieznana operacja");
    SetError(8, sterUni->GetOperacja());
    sterUni->TwIterDelete();
    return GetErrorNum();
  }
  if (const char* text = emptyListText(row->check); text != nullptr && sterUni->TwIterEmpty()) {
    raport->DodajKomunikat("W", text, 0, true);
    sterUni->TwIterDelete();
    return GetErrorNum();
  }
  if (init != nullptr && init() != 0) return GetErrorNum();
  if (row->check == EmptyListCheck::Polaczenie) {
    raport->UstawStatus("OK", "Po\xb3\xb9" "czenie jest prawid\xb3owe.");
    const int result = operation();
    if (free != nullptr) free();
    if (result != 0) raport->UstawStatus("E", "Brak po\xb3\xb9" "czenia");
  } else {
    operation();
    if (free != nullptr) free();
  }
  sterUni->TwIterDelete();
  return GetErrorNum();
}

// The results are on disk: from here on the report follows every change on disk, so that what the run does
// after its results were written (a device's sales cleared or kept) survives its death.
void resultsClosed() {
  if (raport != nullptr) raport->FollowOnDisk();
  dob::os::faultPoint("devbase:results-closed");
}

// A sales read journals what the register may clear; it and a clearing alone settle what an earlier read left.
void openSalesJournal() {
  const OperationRow* row = findOperation(sterUni->GetOperacja());
  const std::string symbol = row != nullptr ? row->symbol : "";
  if (symbol != "opOdbiorSprzedazy" && symbol != "opUsuwanieSprzedazy") return;
  salesJournal = new SalesClearingJournal(symbol == "opOdbiorSprzedazy");
  salesJournal->load();
  if (salesJournal->reads()) progKom->SetJournal(salesJournal);
}

void resetErrorState() {
  ErrorSetRaport(nullptr);
  ClearError("");
}

}  // namespace

void releaseGlobals() {
  if (progKom != nullptr) {
    progKom->Close();
    delete progKom;
    progKom = nullptr;
  }
  std::string statusType;
  if (raport != nullptr) {
    statusType = raport->GetStatusTyp();
    delete raport;
    raport = nullptr;
    ErrorSetRaport(nullptr);
  }
  delete sterUni;
  sterUni = nullptr;
  // A read whose report ended with an outcome that hands its sales over has its results whole: the journal has
  // served (the driver deletes it too when it takes them, should this run end before here).
  if (salesJournal != nullptr && (statusType == "OK" || statusType == "I" || statusType == "W")) {
    salesJournal->handedOver();
  }
  delete salesJournal;
  salesJournal = nullptr;
}

bool devbase_attach() {
  releaseGlobals();
  resetErrorState();
  try {
    raport = new CRaportXml();
    ErrorSetRaport(raport);
    sterUni = new CSterUniXml();
    if (sterUni->readHeader() != 0) {
      releaseGlobals();
      return false;
    }
    progKom = new CProgKomXml(sterUni->GetOperacja());
    progKom->SetClosedHook(resultsClosed);
    openSalesJournal();
    dob::os::faultPoint("devbase:loaded");
    return true;
  } catch (const std::bad_alloc&) {
    SetError(7, "");
    releaseGlobals();
    return false;
  }
}

void devbase_detach() { releaseGlobals(); }

void devbase_run(const std::string& name) {
  if (sterUni == nullptr || raport == nullptr) return;
  if (name.empty()) {
    SetError(21, sterUni->GetIdModelu());
    return;
  }
  const std::string fileName = "lib" + name + ".so";
  dob::os::DynamicLibrary plugin;
  const bool loaded = dob::os::loadLibraryFromFolder(sterUni->GetExePath(), name, plugin);
  const auto attach = loaded ? plugin.function<Export>(kPluginAttach) : nullptr;
  if (!loaded || (attach != nullptr && attach() == 0)) {
    if (GetErrorNum() == 0) SetError(22, fileName);
    return;
  }
  runOperation(plugin);
  // The run's results and its status are on disk before the plug-in closes its device, which may take a while
  // (a serial port's settling pause): a run killed then is no unknown run.
  if (progKom != nullptr) progKom->Close();
  raport->Commit();
  dob::os::faultPoint("devbase:operation-ended");
  if (const auto detach = plugin.function<Detach>(kPluginDetach)) detach();
  plugin.close();
}
