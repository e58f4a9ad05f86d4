#pragma once
// The thread classes every worker of the framework is built on. A thread object is a member of its owner,
// started again for every operation: idle -> running -> ended -> (WaitForExit) idle.

#include <cstdint>
#include <optional>

#include "platform/os/thread.h"

class CDobThread {
 public:
  CDobThread() = default;
  CDobThread(const CDobThread&) = delete;
  CDobThread& operator=(const CDobThread&) = delete;
  // Waits for a thread still running. A derived class whose Run uses its own members must call
  // WaitForExit in its own destructor.
  virtual ~CDobThread();

  // Starts Run on a new thread. False when a thread is already started and not yet waited for, or the system
  // refused one.
  bool CreateThread();
  // Zero-wait test: a thread was started and has not ended.
  bool IsRunning() const { return thread_.isRunning(); }
  // Blocks until the started thread has ended and releases it, so that the object can be started again.
  // Returns at once when no thread was started.
  virtual void WaitForExit();
  // The exit code: STILL_ACTIVE while running, Run's result once ended, nothing when never started.
  std::optional<DWORD> ExitCode() const { return thread_.exitCode(); }
  // True when called on this object's own thread (while it runs).
  bool IsCurrentThread() const { return thread_.isCurrent(); }
  // Signalled while no thread of this object is running (for waits on several objects).
  dob::os::Waitable& EndSignal() { return thread_; }

 protected:
  // Runs on the new thread; its result becomes the exit code.
  virtual DWORD Run() = 0;

 private:
  dob::os::Thread thread_;
};

// OnStart -> (CanWork -> DoWork) -> OnEnd, exit code 1; when OnStart fails: OnEnd, exit code 0.
class CDobWorkerThread : public CDobThread {
 public:
  virtual bool OnStart() { return true; }
  virtual bool OnEnd() { return true; }
  virtual bool CanWork() { return true; }
  virtual bool DoWork() { return false; }

 protected:
  DWORD Run() override;
};
