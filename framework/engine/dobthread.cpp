/*
 * Starts Run on the object's own thread, waits for it on destruction, and sequences the worker's
 * hooks.
 */
#include "framework/engine/dobthread.h"

CDobThread::~CDobThread() { WaitForExit(); }

bool CDobThread::CreateThread() {
  return thread_.start([this] { return Run(); });
}

void CDobThread::WaitForExit() { thread_.join(); }

DWORD CDobWorkerThread::Run() {
  if (!OnStart()) {
    OnEnd();
    return 0;
  }
  if (CanWork()) DoWork();
  OnEnd();
  return 1;
}
