#include "framework/engine/opcontext.h"

#include <atomic>

#include "platform/os/thread.h"

namespace {

dob::os::ThreadLocalWithFallback<CUfStatusBase>& statusSlot() {
  static dob::os::ThreadLocalWithFallback<CUfStatusBase> slot;
  return slot;
}
dob::os::ThreadLocalWithFallback<CUfPasekPostepuBase>& progressSlot() {
  static dob::os::ThreadLocalWithFallback<CUfPasekPostepuBase> slot;
  return slot;
}
dob::os::ThreadLocalWithFallback<CUfDialogBase>& dialogSlot() {
  static dob::os::ThreadLocalWithFallback<CUfDialogBase> slot;
  return slot;
}
std::atomic<CConfigUF*> currentConfig{nullptr};

}  // namespace

CUfStatusBase* getStatusProxy() { return statusSlot().get(); }
CUfPasekPostepuBase* getProgressProxy() { return progressSlot().get(); }
CUfDialogBase* getDialogProxy() { return dialogSlot().get(); }
CConfigUF* getCurrentConfig() { return currentConfig.load(std::memory_order_acquire); }

void setStatusProxy(CUfStatusBase* proxy) { statusSlot().set(proxy); }
void setProgressProxy(CUfPasekPostepuBase* proxy) { progressSlot().set(proxy); }
void setDialogProxy(CUfDialogBase* proxy) { dialogSlot().set(proxy); }
void setCurrentConfig(CConfigUF* config) { currentConfig.store(config, std::memory_order_release); }
