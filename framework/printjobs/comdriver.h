// The COM class of an in-process printer driver, the same for each driver: an in-process, free-threaded object
// with the four interfaces of a fiscal-printer driver. It does no device work inside a COM call: each method turns
// the call into a request with the driver's code for it, queues it and returns at once (ZakolejkujZlecenie); the
// dispatcher the object owns, with its job thread and status pump, does the work and reports through the sinks of
// the link object that travels with each call. Releasing the object waits until every queued request has been
// handled and every queued job has run.
//
// The threads live in the dispatcher the object owns (not in the object itself), so that a host may let go of the
// driver on any thread, also inside one of its callbacks (on the dispatcher, the job thread or the pump): the
// release then returns at once and the module's ending thread waits for the work still queued and the threads
// (dispatcher.h, ZwolnijDyspozytora).
//
// A driver's class derives from it with its own dispatcher and request codes, and adds what is its own (whether it
// may be aggregated, what its constructor prepares).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "framework/printjobs/dispatcher.h"
#include "framework/printjobs/requests.h"
#include "interfaces/idobuf.h"
#include "platform/com/activation.h"
#include "platform/com/object.h"

// The request code each method of a driver queues.
struct KodyZlecenDF {
  int32_t sprawdzenieTowarow;
  int32_t wydrukFiskalny;
  int32_t raportFiskalny;
  int32_t testPolaczenia;
  int32_t funkcjaSpecjalna;
};

// `Dispatcher`: a CDyspozytorDF of the driver, owned by the object from its construction.
template <class Derived, class Dispatcher, KodyZlecenDF kKody>
class CComDriverBaseDF
    : public dob::com::ComObject<Derived, DobDFDrvPLU, DobDFDrvSprzedaz, DobDFDrvRaport, DobDFDrvFunSpec> {
 public:
  // Starts the dispatcher; E_FAIL when its thread cannot be started (the creation then fails).
  HRESULT FinalConstruct() { return dispatcher_->CreateThread() ? S_OK : E_FAIL; }
  // Stops the dispatcher, which first handles every queued request and then stops the job thread (after its queued
  // jobs) and the pump. On a thread of the driver's own the wait is left to the module's ending thread.
  void FinalRelease() { ZwolnijDyspozytora(std::move(dispatcher_)); }

  // The dispatcher with the request queue, the job thread and the pump.
  Dispatcher& Dyspozytor() { return *dispatcher_; }
  CKolejkaZlecenDF& Zlecenia() { return dispatcher_->Zlecenia(); }

  // DobDFDrvPLU
  HRESULT TowarySprawdz(DobDFLinkTowarySprawdz* link) override {
    return ZakolejkujZlecenie(Zlecenia(), kKody.sprawdzenieTowarow, link);
  }
  // DobDFDrvSprzedaz
  HRESULT DrukujFiskalnieDokument(DobDFLinkDrukujFiskDok* link) override {
    return ZakolejkujZlecenie(Zlecenia(), kKody.wydrukFiskalny, link);
  }
  // DobDFDrvRaport
  HRESULT RaportFiskalny(DobUFLink* link) override {
    return ZakolejkujZlecenie(Zlecenia(), kKody.raportFiskalny, link);
  }
  // DobDFDrvFunSpec
  HRESULT TestujPolaczenie(DobUFLink* link) override {
    return ZakolejkujZlecenie(Zlecenia(), kKody.testPolaczenia, link);
  }
  // Reads nothing: S_FALSE, nothing queued.
  HRESULT OdczytajParam(DobUFLink*) override { return S_FALSE; }
  HRESULT FunkcjaSpecjalna(DobUFLink* link, int32_t nr) override {
    return ZakolejkujZlecenie(Zlecenia(), kKody.funkcjaSpecjalna, link, nr);
  }

 protected:
  // A live object keeps the server process it lives in running (when it lives in one).
  explicit CComDriverBaseDF(std::unique_ptr<Dispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {
    CoAddRefServerProcess();
  }
  ~CComDriverBaseDF() override {
    CoReleaseServerProcess();
    ZwolnijDyspozytora(std::move(dispatcher_));
  }

 private:
  std::unique_ptr<Dispatcher> dispatcher_;
};
