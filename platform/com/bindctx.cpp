// The bind context: objects bound during a bind, bind options and named object parameters.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/moniker.h"
#include "platform/com/object.h"

namespace {

// Every member works under lock_; each method that drops a reference first moves it into a local
// declared before the guard, so that reference goes away only after the lock is released.
class BindContext final : public dob::com::ComObject<BindContext, IBindCtx> {
 public:
  BindContext() {
    options_.cbStruct = sizeof options_;
    // Stays the class context until SetBindOptions is given a structure long enough to cover it.
    options_.dwClassContext = CLSCTX_SERVER;
  }

  HRESULT RegisterObjectBound(IUnknown* object) override {
    if (object == nullptr) return E_INVALIDARG;
    std::lock_guard guard(lock_);
    // The same object may be registered more than once; each registration is its own entry.
    bound_.emplace_back(object);
    return S_OK;
  }
  HRESULT RevokeObjectBound(IUnknown* object) override {
    ComPtr<IUnknown> revoked;
    std::lock_guard guard(lock_);
    auto found = std::find(bound_.begin(), bound_.end(), ComPtr<IUnknown>(object));
    // Only the first matching entry is removed, so an object registered twice needs two revokes.
    if (found == bound_.end()) return MK_E_NOTBOUND;
    revoked = std::move(*found);
    bound_.erase(found);
    return S_OK;
  }
  HRESULT ReleaseBoundObjects() override {
    std::vector<ComPtr<IUnknown>> released;
    std::lock_guard guard(lock_);
    released.swap(bound_);
    return S_OK;
  }

  // Takes as much of the caller's structure as it holds (BIND_OPTS or BIND_OPTS2) and gives back the same.
  HRESULT SetBindOptions(BIND_OPTS* options) override {
    if (options == nullptr) return E_INVALIDARG;
    if (options->cbStruct < sizeof(BIND_OPTS)) return E_INVALIDARG;
    std::lock_guard guard(lock_);
    // A shorter caller structure fills only the leading part of the stored BIND_OPTS2 and the rest
    // keeps its earlier values; cbStruct is then reset so it always states the full stored size.
    std::memcpy(&options_, options, std::min<std::size_t>(options->cbStruct, sizeof options_));
    options_.cbStruct = sizeof options_;
    return S_OK;
  }
  HRESULT GetBindOptions(BIND_OPTS* options) override {
    if (options == nullptr) return E_INVALIDARG;
    if (options->cbStruct < sizeof(BIND_OPTS)) return E_INVALIDARG;
    // Copies the smaller of the caller's size and the stored size and reports that count in
    // cbStruct, so a caller passing a larger cbStruct learns the stored size.
    const DWORD size = std::min<DWORD>(options->cbStruct, sizeof options_);
    std::lock_guard guard(lock_);
    std::memcpy(options, &options_, size);
    options->cbStruct = size;
    return S_OK;
  }

  HRESULT GetRunningObjectTable(IRunningObjectTable** table) override {
    if (table == nullptr) return E_INVALIDARG;
    *table = nullptr;
    return E_NOTIMPL;  // there is no running object table
  }

  HRESULT RegisterObjectParam(LPOLESTR key, IUnknown* object) override {
    if (key == nullptr || object == nullptr) return E_INVALIDARG;
    ComPtr<IUnknown> replaced;
    std::lock_guard guard(lock_);
    // operator[] creates an empty slot for a new key; an existing object is moved into replaced
    // and released after the lock.
    auto& slot = parameters_[key];
    replaced = std::move(slot);
    slot = object;
    return S_OK;
  }
  HRESULT GetObjectParam(LPOLESTR key, IUnknown** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (key == nullptr) return E_INVALIDARG;
    std::lock_guard guard(lock_);
    auto found = parameters_.find(key);
    // An unknown key answers E_FAIL with *object left null.
    if (found == parameters_.end()) return E_FAIL;
    *object = ComPtr<IUnknown>(found->second).detach();
    return S_OK;
  }
  HRESULT EnumObjectParam(IEnumString** enumerator) override {
    if (enumerator == nullptr) return E_POINTER;
    *enumerator = nullptr;
    return E_NOTIMPL;
  }
  HRESULT RevokeObjectParam(LPOLESTR key) override {
    if (key == nullptr) return E_INVALIDARG;
    ComPtr<IUnknown> revoked;
    std::lock_guard guard(lock_);
    auto found = parameters_.find(key);
    if (found == parameters_.end()) return E_FAIL;
    revoked = std::move(found->second);
    parameters_.erase(found);
    return S_OK;
  }

 private:
  std::mutex lock_;
  std::vector<ComPtr<IUnknown>> bound_;
  BIND_OPTS2 options_{};
  std::map<std::u16string, ComPtr<IUnknown>> parameters_;
};

}  // namespace

HRESULT CreateBindCtx(DWORD reserved, IBindCtx** ppbc) {
  if (ppbc == nullptr) return E_INVALIDARG;
  *ppbc = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  return dob::com::createObject<BindContext>(ppbc);
}
