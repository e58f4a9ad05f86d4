#pragma once
// The frame every operation of a universal driver runs in, apart from COM: the three proxies, the
// configuration object, the operation's steps and its thread. On the COM thread: StartOperation binds the
// host's sinks and loads the configuration; SetOperation stores what to do; RunOperation starts the operation
// thread and replays the workers' status, progress and dialog calls to the host until it has ended, then
// FinishOperation sends the final status and releases the configuration. CComDriverBaseKF (comdriverbase.h)
// adds the COM object with its connection points.

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/engine/hostsinks.h"
#include "framework/engine/operationsteps.h"
#include "framework/engine/seams.h"
#include "framework/engine/ufprogress.h"
#include "framework/engine/ufstatus.h"

namespace dob::engine {

// The host's sinks of one operation (a missing one is null).
struct OperationSinks {
  std::shared_ptr<StatusSink> status;
  std::shared_ptr<ProgressSink> progress;
  std::shared_ptr<DialogSink> dialog;
};

}  // namespace dob::engine

class CDriverEngine {
 public:
  // Every wait of the replay loop lasts at most this long (through the process clock).
  static constexpr uint32_t replayPeriodMs = 500;

  CDriverEngine(std::unique_ptr<COperationSteps> steps, std::unique_ptr<dob::engine::EngineConfiguration> config);
  CDriverEngine(const CDriverEngine&) = delete;
  CDriverEngine& operator=(const CDriverEngine&) = delete;
  virtual ~CDriverEngine();

  CUfStatusProxy& StatusProxy() { return status_; }
  CUfPasekPostepuProxy& ProgressProxy() { return progress_; }
  CUfDialogProxy& DialogProxy() { return dialog_; }
  COperationSteps& Steps() { return *steps_; }
  dob::engine::EngineConfiguration& Configuration() { return *config_; }

  // Start of an operation, on the COM thread: the operation context is set, the sinks are bound (the status
  // sink is required: without it E_POINTER is raised), the previous operation's state is forgotten and the
  // configuration is loaded by `attachConfiguration`. When that fails the host receives the configuration's
  // last error (when it has a text) and Koniec(128, "Błąd konfiguracji"), the configuration is released, the
  // context cleared, and the result is false. When anything raises, the configuration is released and the
  // context cleared before the exception propagates.
  bool StartOperation(const dob::engine::OperationSinks& sinks, const std::function<bool()>& attachConfiguration);
  // What the operation does (between StartOperation and the start of the thread).
  void SetOperation(int32_t operationCode, int32_t specialFunction = -1);

  // Starts the operation thread; false (and result 128) when it could not be started.
  bool StartOperationThread();

  // The operation thread for the length of a scope: the constructor starts it (StartOperationThread), the destructor
  // stops it when it still runs (StopOperationThread), as it does when an exception leaves the scope. Declared after
  // the objects the thread reads (the goods records it takes point at the export's configuration), it ends the
  // thread before they are destroyed, whatever way the scope is left.
  class OperationThreadScope {
   public:
    explicit OperationThreadScope(CDriverEngine& engine) : engine_(engine) { engine_.StartOperationThread(); }
    ~OperationThreadScope() { engine_.StopOperationThread(); }
    OperationThreadScope(const OperationThreadScope&) = delete;
    OperationThreadScope& operator=(const OperationThreadScope&) = delete;

   private:
    CDriverEngine& engine_;
  };
  // When the operation thread still runs: the workers are told to abort and released from their waits
  // (releaseWorkerWaits), and the thread is waited for. Nothing else of the operation changes.
  void StopOperationThread() noexcept;
  // The operation thread has been started and has not ended.
  bool IsOperationRunning() const { return thread_.IsRunning(); }
  // Waits until the operation thread has ended and releases it.
  void WaitForOperationThread() { thread_.WaitForExit(); }
  // Signalled when the operation thread has ended (for waits on several objects).
  dob::os::Waitable& OperationEndSignal() { return thread_.EndSignal(); }
  // Keeps replaying while the operation thread runs (waits of at most replayPeriodMs; `eachPass`, when given,
  // after every replay), replays once more after it ended and releases it.
  void ReplayUntilOperationEnds(const std::function<void()>& eachPass = {});
  // Runs the progress proxy's replay when its "changed" event is set (consuming it); true when it ran.
  bool FlushProgress();
  // Runs the dialog proxy's replay when its "request" event is set (consuming it); true when it ran.
  bool FlushDialog();
  // The status proxy's replay, then FlushProgress and FlushDialog; true when any of them replayed something.
  bool FlushAll();

  // The whole run after SetOperation: starts the thread, ReplayUntilOperationEnds, FinishOperation. When anything raises, the operation is abandoned (AbandonOperation) and the
  // exception propagates without a final status.
  void RunOperation(const std::function<void()>& eachPass = {});

  // End of an operation, on the COM thread after the thread has ended: the final status (unless the steps
  // already sent one), Dopelnij, the replays, the configuration written back and released, the context
  // cleared (also when something raises).
  virtual bool FinishOperation();

  // After a failure on the COM thread: the workers are told to abort and released from every wait on the
  // proxies, the operation thread is waited for, the configuration released and the context cleared.
  void AbandonOperation();

 protected:
  // Lets a derived driver release its own workers' waits (its queues) when an operation is abandoned.
  virtual void ReleaseWorkers() {}

 private:
  void setContext();
  void reportConfigurationFailure();
  void releaseConfigurationQuietly();
  // The workers are told to abort and released from every wait on the proxies and (ReleaseWorkers) the driver's
  // own queues. Fault point "driver:operation-abandoned" once they are told, before their queues are released.
  void releaseWorkerWaits() noexcept;

  CUfStatusProxy status_;
  CUfPasekPostepuProxy progress_;
  CUfDialogProxy dialog_;
  std::unique_ptr<dob::engine::EngineConfiguration> config_;
  std::unique_ptr<COperationSteps> steps_;
  COperationThread thread_;
};

// Clears the operation context (the three proxies and the configuration).
void clearOperationContext();
