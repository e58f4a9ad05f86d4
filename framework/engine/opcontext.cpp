/*
 * Keeps the operation context. Each proxy sits in its own per-thread slot with fallback; the three
 * slots share the Operation tag but are kept apart by their type. The configuration is one atomic
 * pointer, stored with release and read with acquire.
 */
#include "framework/engine/opcontext.h"

#include <atomic>

#include "framework/engine/contextslot.h"

namespace {

// Only a tag; it is never defined.
struct Operation;
auto& statusSlot() { return contextSlot<CUfStatusBase, Operation>(); }
auto& progressSlot() { return contextSlot<CUfPasekPostepuBase, Operation>(); }
auto& dialogSlot() { return contextSlot<CUfDialogBase, Operation>(); }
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
