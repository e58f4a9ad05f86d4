// Requests of the in-process printer drivers: what a COM method of the driver makes of a host call (a code, the
// host's link object and, for a special function, its number), and the locked queue that carries the requests
// from the host's threads to the driver's dispatcher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"
#include "platform/os/sync.h"

// One request: its code and the link it carries (one reference held for the request's life).
class CZlecenieDF {
 public:
  CZlecenieDF(int32_t kod, int32_t nr) : kod_(kod), nr_(nr) {}
  CZlecenieDF(const CZlecenieDF&) = delete;
  CZlecenieDF& operator=(const CZlecenieDF&) = delete;
  virtual ~CZlecenieDF() = default;

  int32_t Kod() const { return kod_; }
  // The special-function number (0 for other requests).
  int32_t Nr() const { return nr_; }
  // The link as its base interface.
  virtual DobUFLink* Link() const = 0;

 private:
  int32_t kod_;
  int32_t nr_;
};

// A request whose link has the type the method received (DobUFLink, DobDFLinkDrukujFiskDok or
// DobDFLinkTowarySprawdz).
template <class LinkType>
class CZlecenieLinkDF final : public CZlecenieDF {
 public:
  CZlecenieLinkDF(int32_t kod, LinkType* link, int32_t nr = 0) : CZlecenieDF(kod, nr), link_(link) {}
  DobUFLink* Link() const override { return link_.get(); }
  LinkType* LinkTyped() const { return link_.get(); }

 private:
  dob::com::ComPtr<LinkType> link_;
};

// The request queue: first in, first out, with an event that is set while a request waits.
class CKolejkaZlecenDF {
 public:
  CKolejkaZlecenDF() = default;
  CKolejkaZlecenDF(const CKolejkaZlecenDF&) = delete;
  CKolejkaZlecenDF& operator=(const CKolejkaZlecenDF&) = delete;

  // Appends at the back and sets the event.
  void Dodaj(std::unique_ptr<CZlecenieDF> request);
  // The oldest request, which stays queued (null when none).
  CZlecenieDF* Pierwszy() const;
  // Removes the oldest request and hands it over; the event is reset when none is left.
  std::unique_ptr<CZlecenieDF> UsunPierwszy();
  std::size_t Ilosc() const;
  // Removes and deletes every request (their links are released).
  void Oproznij();

  dob::os::ManualResetEvent& Oczekujace() { return pending_; }

 private:
  mutable dob::os::CriticalSection lock_;
  std::deque<std::unique_ptr<CZlecenieDF>> requests_;
  dob::os::ManualResetEvent pending_;
};

// Queues what a driver's COM method makes of a host call and answers the call: S_OK when queued, E_POINTER for no
// link; a request that cannot be queued is shown and its error returned (nothing is left half-queued).
HRESULT ZakolejkujZlecenie(CKolejkaZlecenDF& queue, const std::function<std::unique_ptr<CZlecenieDF>()>& make);

template <class LinkType>
HRESULT ZakolejkujZlecenie(CKolejkaZlecenDF& queue, int32_t kod, LinkType* link, int32_t nr = 0) {
  if (link == nullptr) return E_POINTER;
  return ZakolejkujZlecenie(queue, [&] { return std::make_unique<CZlecenieLinkDF<LinkType>>(kod, link, nr); });
}
