#include "framework/printjobs/jobs.h"

CZadanieDF::CZadanieDF(int32_t kod, std::unique_ptr<CUfStatusProxy> status,
                       std::unique_ptr<CUfPasekPostepuProxy> progress,
                       std::unique_ptr<dob::engine::EngineConfiguration> configuration)
    : kod_(kod), status_(std::move(status)), progress_(std::move(progress)), configuration_(std::move(configuration)) {}

CZadanieDF::~CZadanieDF() {
  if (configuration_) {
    try {
      configuration_->Zwolnij();
    } catch (...) {
      // The host may be gone; nothing can be reported from a destructor.
    }
  }
  configuration_.reset();
  progress_.reset();
  status_.reset();
}

CKolejkaZadanDF::~CKolejkaZadanDF() {
  // Deleted outside the lock: a job's destruction calls the host.
  std::deque<std::unique_ptr<CZadanieDF>> left;
  {
    dob::os::CriticalSectionLock guard(lock_);
    left.swap(jobs_);
  }
}

void CKolejkaZadanDF::Przyjmij(std::unique_ptr<CZadanieDF>& job) {
  dob::os::CriticalSectionLock guard(lock_);
  jobs_.emplace_back();  // may fail: the job is still the caller's
  jobs_.back() = std::move(job);
  ready_.set();
}

std::size_t CKolejkaZadanDF::Ilosc() const {
  dob::os::CriticalSectionLock guard(lock_);
  return jobs_.size();
}

std::unique_ptr<CZadanieDF> CKolejkaZadanDF::Pobierz() {
  dob::os::CriticalSectionLock guard(lock_);
  std::unique_ptr<CZadanieDF> job;
  if (!jobs_.empty()) {
    job = std::move(jobs_.front());
    jobs_.pop_front();
  }
  if (jobs_.empty()) ready_.reset();
  return job;
}
