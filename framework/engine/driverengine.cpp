/*
 * Drives one operation on the COM thread around a worker thread built on the steps. StartOperation
 * publishes the proxies and configuration as the operation context and binds the host's sinks.
 * RunOperation replays what workers stored in the proxies until the thread ends, then
 * FinishOperation sends the final status. Every exit clears the context and releases the
 * configuration, quietly when an exception is already propagating.
 */
#include "framework/engine/driverengine.h"

#include "framework/engine/opcontext.h"
#include "framework/engine/statuscodes.h"
#include "framework/util/devicefiles.h"
#include "platform/os/faultpoint.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"

using dob::status::rtcdError;

namespace {

// "Błąd konfiguracji" in code page 1250.
const char* const bladKonfiguracji = "B\xB3\xB9" "d konfiguracji";
const char* const urzadzenieZajete = "Urz\xB9" "dzenie zaj\xEAte";
const char* const bladKataloguDanych = "B\xB3\xB9" "d katalogu danych";

// Clears the operation context when it leaves its scope, whatever way it leaves.
struct ContextClearer {
  ~ContextClearer() { clearOperationContext(); }
};

}  // namespace

void clearOperationContext() {
  setStatusProxy(nullptr);
  setProgressProxy(nullptr);
  setDialogProxy(nullptr);
  setCurrentConfig(nullptr);
}

CDriverEngine::CDriverEngine(std::unique_ptr<COperationSteps> steps,
                             std::unique_ptr<dob::engine::EngineConfiguration> config)
    : config_(std::move(config)), steps_(std::move(steps)), thread_(*steps_) {
  steps_->SetConfiguration(config_.get());
}

CDriverEngine::~CDriverEngine() {
  if (thread_.IsRunning()) {
    // Nobody will replay any more: release a worker that waits for an answer.
    status_.Abandon();
    dialog_.Abandon();
  }
  thread_.WaitForExit();
}

void CDriverEngine::setContext() {
  setStatusProxy(&status_);
  setProgressProxy(&progress_);
  setDialogProxy(&dialog_);
  setCurrentConfig(config_->ConfigUF());
}

bool CDriverEngine::StartOperation(const dob::engine::OperationSinks& sinks,
                                   const std::function<bool()>& attachConfiguration) {
  dob::os::setCurrentThreadPriority(dob::os::ThreadPriority::Highest);
  // Set before the try so that the catch below can clear it again.
  setContext();
  try {
    steps_->ResetForOperation();
    status_.Bind(sinks.status);
    status_.BeginOperation();
    progress_.SetSink(sinks.progress);
    progress_.Reset();
    dialog_.SetSink(sinks.dialog);
    dialog_.Reset();
    // A missing callback counts as a failed load.
    if (attachConfiguration && attachConfiguration()) return true;
    reportConfigurationFailure();
  } catch (...) {
    // Declared first, the clearer is destroyed last: the configuration is released while the
    // context still points at it, then the context is cleared as the exception leaves.
    ContextClearer clearer;
    releaseConfigurationQuietly();
    throw;
  }
  // Same order on the failure path; the context is cleared even if Zwolnij raises.
  ContextClearer clearer;
  config_->Zwolnij();
  return false;
}

void CDriverEngine::reportConfigurationFailure() {
  const std::string text = config_->OstatniBlad();
  if (!text.empty()) status_.Opis(text, config_->KodOstatniegoBledu(), 0, -1, 0);
  // A device that another operation holds, or whose data folder cannot take the operation's files, is no fault of
  // the configuration.
  const uint32_t code = static_cast<uint32_t>(config_->KodOstatniegoBledu());
  const char* ending = code == kKodUrzadzenieZajete    ? urzadzenieZajete
                       : code == kKodBlokadaUrzadzenia ? bladKataloguDanych
                                                       : bladKonfiguracji;
  status_.Koniec(rtcdError, std::string(ending));
  // Sent at once, since no replay loop runs after a failed start.
  status_.Flush();
}

void CDriverEngine::releaseConfigurationQuietly() {
  try {
    config_->Zwolnij();
  } catch (...) {
    // The first failure is the one that propagates.
  }
}

void CDriverEngine::SetOperation(int32_t operationCode, int32_t specialFunction) {
  steps_->operationCode = operationCode;
  steps_->specialFunction = specialFunction;
}

bool CDriverEngine::StartOperationThread() {
  if (thread_.CreateThread()) return true;
  // Recorded so that the final status reports the failure.
  steps_->result = rtcdError;
  return false;
}

bool CDriverEngine::FlushProgress() {
  if (!progress_.TestChanged()) return false;
  progress_.Flush();
  return true;
}

bool CDriverEngine::FlushDialog() {
  if (!dialog_.TestRequest()) return false;
  dialog_.Flush();
  return true;
}

bool CDriverEngine::FlushAll() {
  bool replayed = status_.Flush();
  // The flush is called before ||, so every proxy is replayed even when an earlier one already
  // replayed.
  replayed = FlushProgress() || replayed;
  replayed = FlushDialog() || replayed;
  return replayed;
}

void CDriverEngine::ReplayUntilOperationEnds(const std::function<void()>& eachPass) {
  while (IsOperationRunning()) {
    FlushAll();
    if (eachPass) eachPass();
    // Wakes early when the thread ends, so the last flush does not wait out a full period.
    dob::os::waitFor(thread_.EndSignal(), replayPeriodMs);
  }
  // Catches what workers stored between the last pass and their end.
  FlushAll();
  if (eachPass) eachPass();
  thread_.WaitForExit();
}

void CDriverEngine::RunOperation(const std::function<void()>& eachPass) {
  try {
    // Its result is not checked: a thread that did not start makes the loop skip straight to the
    // final flush, and FinishOperation reports the stored error result.
    StartOperationThread();
    ReplayUntilOperationEnds(eachPass);
    FinishOperation();
  } catch (...) {
    AbandonOperation();
    throw;
  }
}

bool CDriverEngine::FinishOperation() {
  ContextClearer clearer;
  try {
    // A nonzero final code is sent instead of the final text.
    if (steps_->finalCode != 0)
      status_.KodKoniec(steps_->result, steps_->finalCode);
    else
      status_.Koniec(steps_->result, steps_->finalText);
    progress_.Dopelnij();
    FlushAll();
    config_->ZapiszDoHosta();
  } catch (...) {
    releaseConfigurationQuietly();
    throw;
  }
  // Outside the try, so a failing release is not followed by a second one.
  config_->Zwolnij();
  return true;
}

void CDriverEngine::releaseWorkerWaits() noexcept {
  status_.Abandon();
  dialog_.Abandon();
  dob::os::faultPoint("driver:operation-abandoned");
  try {
    ReleaseWorkers();
  } catch (...) {
    // A release that fails leaves the wait to the thread's own end.
  }
}

void CDriverEngine::StopOperationThread() noexcept {
  // A thread that is not running cannot be blocked, so only the join is needed.
  if (thread_.IsRunning()) releaseWorkerWaits();
  thread_.WaitForExit();
}

void CDriverEngine::AbandonOperation() {
  ContextClearer clearer;
  // Workers are unblocked before the join; otherwise a worker waiting for a replay that will never
  // come would keep the join waiting.
  releaseWorkerWaits();
  thread_.WaitForExit();
  releaseConfigurationQuietly();
}
