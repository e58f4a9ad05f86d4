/*
 * Builds the pieces a preparation uses: opening a request's host sinks with proxies over them,
 * choosing the job without items for a request, the guard that withdraws pump registrations and
 * completes the job, and the failure report sent through a request's status.
 */
#include "framework/printjobs/dispatcher.h"

#include <string>

#include "framework/engine/comsinks.h"
#include "framework/engine/statuscodes.h"

bool CSinkiZleceniaDF::Otworz(DobUFLink& link) {
  HRESULT hr = link.GetSinkBase(statusSink.put(), progressSink.put(), hostConfig.put());
  // A call that succeeds but yields no status sink still counts as a failure, since the status
  // sink is the only way back to the host.
  if (SUCCEEDED(hr) && !statusSink) hr = E_POINTER;
  if (FAILED(hr)) {
    ReportComError(_com_error(hr, IID_DobUFLink));
    return false;
  }
  status = std::make_unique<CUfStatusProxy>();
  status->Bind(dob::engine::makeStatusSink(statusSink.get()));
  return true;
}

void CSinkiZleceniaDF::OtworzPostep() {
  progress = std::make_unique<CUfPasekPostepuProxy>();
  progress->SetSink(dob::engine::makeProgressSink(progressSink.get()));
}

std::unique_ptr<CZadanieDF> ZadanieLinku(CZlecenieDF& request, bool funkcjaSpecjalna, CSinkiZleceniaDF& sinks,
                                          std::unique_ptr<dob::engine::EngineConfiguration> configuration) {
  // Either branch moves both proxies out of sinks, leaving sinks.status and sinks.progress null
  // afterwards.
  if (funkcjaSpecjalna)
    return std::make_unique<CZadanieFunkcjiDF>(request.Kod(), std::move(sinks.status), std::move(sinks.progress),
                                               std::move(configuration), request.Link(), request.Nr());
  return std::make_unique<CZadanieLinkDF>(request.Kod(), std::move(sinks.status), std::move(sinks.progress),
                                          std::move(configuration), request.Link());
}

CKoniecPrzygotowaniaDF::~CKoniecPrzygotowaniaDF() {
  if (status_ != nullptr) pump_.UsunStatus(status_);
  if (progress_ != nullptr) pump_.UsunPostep(progress_);
  if (job_ != nullptr) job_->Kompletne().set();
}

void CKoniecPrzygotowaniaDF::Zarejestruj(CUfStatusProxy* status, CUfPasekPostepuProxy* progress) {
  status_ = status;
  progress_ = progress;
  pump_.DodajStatus(status);
  pump_.DodajPostep(progress);
}

void ZglosBladOdczytu(CUfStatusBase& status, const std::exception_ptr& failure) {
  std::string text;
  // E_FAIL stays as the code for a std::exception; a _com_error brings its own code and anything
  // else gets E_UNEXPECTED.
  int32_t code = E_FAIL;
  try {
    std::rethrow_exception(failure);
  } catch (const _com_error& error) {
    text = comErrorReportText(error);
    code = error.Error();
  } catch (const std::exception& error) {
    text = error.what();
  } catch (...) {
    text = "Nieznany b\xB3\xB9" "d";
    code = E_UNEXPECTED;
  }
  status.Opis(text, code, 0, -1, 0);
  status.Koniec(dob::status::rtcdError, std::string());
}
