// Jobs of the in-process printer drivers: what the dispatcher builds from a request and the job thread runs.
// Every job owns the status and progress proxies over the host's sinks of its request and the device
// configuration read for it, and has a complete event that the dispatcher sets once it has handed over
// everything the job needs (for jobs without items right after queuing). The job thread waits for it before it
// ends the job.
//
// Destruction releases, in this order: what a subclass holds (document object, host document, link, queued
// goods records), the configuration (closed, then deleted), the progress proxy and the status proxy (each
// flushes a last time on the destroying thread and releases its host sink).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "framework/engine/seams.h"
#include "framework/engine/ufprogress.h"
#include "framework/engine/ufstatus.h"
#include "framework/printjobs/itemqueue.h"
#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"
#include "platform/os/sync.h"

class CZadanieDF {
 public:
  CZadanieDF(int32_t kod, std::unique_ptr<CUfStatusProxy> status, std::unique_ptr<CUfPasekPostepuProxy> progress,
             std::unique_ptr<dob::engine::EngineConfiguration> configuration);
  CZadanieDF(const CZadanieDF&) = delete;
  CZadanieDF& operator=(const CZadanieDF&) = delete;
  virtual ~CZadanieDF();

  int32_t Kod() const { return kod_; }
  CUfStatusProxy& Status() { return *status_; }
  CUfPasekPostepuProxy& Postep() { return *progress_; }
  dob::engine::EngineConfiguration& Konfiguracja() { return *configuration_; }
  // Set by the dispatcher when it has handed over everything; never reset.
  dob::os::ManualResetEvent& Kompletne() { return complete_; }

 private:
  int32_t kod_;
  std::unique_ptr<CUfStatusProxy> status_;
  std::unique_ptr<CUfPasekPostepuProxy> progress_;
  std::unique_ptr<dob::engine::EngineConfiguration> configuration_;
  dob::os::ManualResetEvent complete_;
};

// A job that keeps its request's link: fiscal reports and connection tests.
class CZadanieLinkDF : public CZadanieDF {
 public:
  CZadanieLinkDF(int32_t kod, std::unique_ptr<CUfStatusProxy> status, std::unique_ptr<CUfPasekPostepuProxy> progress,
                 std::unique_ptr<dob::engine::EngineConfiguration> configuration, DobUFLink* link)
      : CZadanieDF(kod, std::move(status), std::move(progress), std::move(configuration)), link_(link) {}
  DobUFLink* Link() const { return link_.get(); }

 private:
  dob::com::ComPtr<DobUFLink> link_;
};

// A special function, with its number.
class CZadanieFunkcjiDF final : public CZadanieLinkDF {
 public:
  CZadanieFunkcjiDF(int32_t kod, std::unique_ptr<CUfStatusProxy> status,
                    std::unique_ptr<CUfPasekPostepuProxy> progress,
                    std::unique_ptr<dob::engine::EngineConfiguration> configuration, DobUFLink* link, int32_t nr)
      : CZadanieLinkDF(kod, std::move(status), std::move(progress), std::move(configuration), link), nr_(nr) {}
  int32_t Nr() const { return nr_; }

 private:
  int32_t nr_;
};

// A goods check: the goods records the dispatcher reads from the host flow through the job's item queue.
template <class Record>
class CZadanieSprawdzeniaDF final : public CZadanieDF {
 public:
  CZadanieSprawdzeniaDF(int32_t kod, std::unique_ptr<CUfStatusProxy> status,
                        std::unique_ptr<CUfPasekPostepuProxy> progress,
                        std::unique_ptr<dob::engine::EngineConfiguration> configuration,
                        DobDFLinkTowarySprawdz* link)
      : CZadanieDF(kod, std::move(status), std::move(progress), std::move(configuration)), link_(link) {}
  ~CZadanieSprawdzeniaDF() override { towary_.Oproznij(); }

  CKolejkaPozycjiDF<Record>& Towary() { return towary_; }
  DobDFLinkTowarySprawdz* Link() const { return link_.get(); }

 private:
  CKolejkaPozycjiDF<Record> towary_;
  dob::com::ComPtr<DobDFLinkTowarySprawdz> link_;
};

// A fiscal document: the host's document, the driver's copy of it (whose positions the dispatcher may still be
// reading) and the link.
template <class Document>
class CZadanieDokumentuDF final : public CZadanieDF {
 public:
  CZadanieDokumentuDF(int32_t kod, std::unique_ptr<CUfStatusProxy> status,
                      std::unique_ptr<CUfPasekPostepuProxy> progress,
                      std::unique_ptr<dob::engine::EngineConfiguration> configuration, DobDokument* hostDocument,
                      std::unique_ptr<Document> document, DobDFLinkDrukujFiskDok* link)
      : CZadanieDF(kod, std::move(status), std::move(progress), std::move(configuration)),
        hostDocument_(hostDocument),
        document_(std::move(document)),
        link_(link) {}
  ~CZadanieDokumentuDF() override { document_.reset(); }

  DobDokument* DokumentHosta() const { return hostDocument_.get(); }
  Document& Dokument() { return *document_; }
  DobDFLinkDrukujFiskDok* Link() const { return link_.get(); }

 private:
  dob::com::ComPtr<DobDokument> hostDocument_;
  std::unique_ptr<Document> document_;
  dob::com::ComPtr<DobDFLinkDrukujFiskDok> link_;
};

// The job queue of the job thread: first in, first out, with a ready event that is set while a job waits.
class CKolejkaZadanDF {
 public:
  CKolejkaZadanDF() = default;
  CKolejkaZadanDF(const CKolejkaZadanDF&) = delete;
  CKolejkaZadanDF& operator=(const CKolejkaZadanDF&) = delete;
  // Jobs still queued are deleted unrun.
  ~CKolejkaZadanDF();

  // Appends the job and sets ready; the queue keeps it until the job thread takes it.
  void Dodaj(std::unique_ptr<CZadanieDF> job) { Przyjmij(job); }
  // The same for a caller that must still reach the job when queuing it fails: the queue takes the job only once
  // it has room for it, so a failure (memory) leaves it with the caller.
  void Przyjmij(std::unique_ptr<CZadanieDF>& job);
  std::size_t Ilosc() const;
  // Takes the oldest job out of the queue (null when none); ready is reset when the queue is then empty.
  std::unique_ptr<CZadanieDF> Pobierz();

  dob::os::ManualResetEvent& Gotowe() { return ready_; }

 private:
  mutable dob::os::CriticalSection lock_;
  std::deque<std::unique_ptr<CZadanieDF>> jobs_;
  dob::os::ManualResetEvent ready_;
};
