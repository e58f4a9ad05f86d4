#include "factory/kuznia/classfactory.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/moniker.h"

namespace kuznia {

using dob::com::ComPtr;
using dob::com::remote::CallerId;

namespace {

// Characters of a CLSID without braces at the start of an item name.
constexpr std::size_t kClsidLength = 36;

// One item of the cache: created once; everyone who asked while it was being created gets the outcome.
struct Item {
  bool done = false;
  HRESULT result = E_PENDING;
  ComPtr<IUnknown> object;  // the driver object, one reference held by the cache
};

using Released = std::vector<std::shared_ptr<Item>>;

// The driver class an item names: its first 36 characters between braces, as CLSIDFromString reads them.
HRESULT itemClass(const std::u16string& name, CLSID* clsid) {
  std::u16string braced = u"{" + name.substr(0, kClsidLength) + u"}";
  return CLSIDFromString(braced.c_str(), clsid);
}

HRESULT createDriver(const std::u16string& name, ComPtr<IUnknown>& object) {
  CLSID clsid{};
  const HRESULT hr = itemClass(name, &clsid);
  if (FAILED(hr)) return hr;
  if (!isDriverClass(clsid)) return E_ACCESSDENIED;
  return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, object.putVoid());
}

}  // namespace

bool isDriverClass(REFCLSID clsid) {
  for (const CLSID* driver : {&CLSID_VidUZ, &CLSID_DodAZ, &CLSID_ZovED, &CLSID_Thermal})
    if (IsEqualCLSID(clsid, *driver)) return true;
  return false;
}

// The cache and the opens, under one lock. Driver objects are created and released outside it.
struct CKuzniaClassFactory::State {
  std::mutex lock;
  std::condition_variable created;
  // Exact, case-sensitive names compared by code units (a shorter name first on a common prefix).
  std::map<std::u16string, std::shared_ptr<Item>> cache;
  std::map<CallerId, LONG> opens;
  LONG totalOpens = 0;

  // With the lock held: takes the created items out of the cache (items still being created stay).
  Released takeCreatedLocked() {
    Released taken;
    for (auto it = cache.begin(); it != cache.end();) {
      if (it->second->done) {
        taken.push_back(std::move(it->second));
        it = cache.erase(it);
      } else {
        ++it;
      }
    }
    return taken;
  }

  // A client's connection ended: its opens no longer count.
  void callerEnded(CallerId caller) {
    Released released;
    {
      std::lock_guard guard(lock);
      auto found = opens.find(caller);
      if (found == opens.end()) return;
      totalOpens -= found->second;
      opens.erase(found);
      if (totalOpens == 0) released = takeCreatedLocked();
    }
  }  // the driver objects go here, outside the lock
};

CKuzniaClassFactory::CKuzniaClassFactory(std::function<void()> onShutdown)
    : state_(std::make_shared<State>()), onShutdown_(std::move(onShutdown)) {}

HRESULT CKuzniaClassFactory::FinalConstruct() {
  endedHandler_ = dob::com::remote::addCallerEndedHandler(
      [state = state_](CallerId caller) { state->callerEnded(caller); });
  return S_OK;
}

void CKuzniaClassFactory::FinalRelease() {
  dob::com::remote::removeCallerEndedHandler(endedHandler_);
  Released released;
  std::lock_guard guard(state_->lock);
  released = state_->takeCreatedLocked();
}

HRESULT CKuzniaClassFactory::ParseDisplayName(IBindCtx*, LPOLESTR pszDisplayName, ULONG* pchEaten,
                                              IMoniker** ppmkOut) {
  if (pchEaten != nullptr) *pchEaten = 0;
  if (ppmkOut != nullptr) *ppmkOut = nullptr;
  if (pchEaten == nullptr || ppmkOut == nullptr || pszDisplayName == nullptr) return E_POINTER;
  const std::u16string_view name(pszDisplayName);
  if (name.size() < 2) return MK_E_SYNTAX;  // nothing would be left for the item
  const HRESULT hr = CreateItemMoniker(u"!", pszDisplayName + 1, ppmkOut);
  if (SUCCEEDED(hr)) *pchEaten = static_cast<ULONG>(name.size());
  return hr;
}

HRESULT CKuzniaClassFactory::EnumObjects(DWORD, IEnumUnknown** ppenum) {
  if (ppenum != nullptr) *ppenum = nullptr;
  return E_NOTIMPL;
}

HRESULT CKuzniaClassFactory::LockContainer(BOOL) { return E_NOTIMPL; }

HRESULT CKuzniaClassFactory::GetObject(LPOLESTR pszItem, DWORD, IBindCtx*, REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  if (IsEqualIID(riid, IID_DobKuznia)) return QueryInterface(riid, ppvObject);
  if (pszItem == nullptr) return E_INVALIDARG;
  const std::u16string name(pszItem);
  std::shared_ptr<Item> item;
  bool creates = false;
  {
    std::unique_lock guard(state_->lock);
    auto found = state_->cache.find(name);
    if (found != state_->cache.end()) {
      item = found->second;
    } else {
      item = std::make_shared<Item>();
      state_->cache.emplace(name, item);
      creates = true;
    }
    if (!creates) state_->created.wait(guard, [&] { return item->done; });
  }
  if (creates) {
    ComPtr<IUnknown> object;
    const HRESULT hr = createDriver(name, object);
    {
      std::lock_guard guard(state_->lock);
      item->object = std::move(object);
      item->result = hr;
      item->done = true;
      auto found = state_->cache.find(name);
      if (FAILED(hr) && found != state_->cache.end() && found->second == item) state_->cache.erase(found);
    }
    state_->created.notify_all();
  }
  // The item's object never changes once created; this thread's reference to the item keeps it.
  if (FAILED(item->result)) return item->result;
  return item->object->QueryInterface(riid, ppvObject);
}

HRESULT CKuzniaClassFactory::GetObjectStorage(LPOLESTR, IBindCtx*, REFIID, void** ppvStorage) {
  if (ppvStorage != nullptr) *ppvStorage = nullptr;
  return MK_E_NOSTORAGE;
}

HRESULT CKuzniaClassFactory::IsRunning(LPOLESTR pszItem) {
  if (pszItem == nullptr) return E_INVALIDARG;
  std::lock_guard guard(state_->lock);
  auto found = state_->cache.find(pszItem);
  return found != state_->cache.end() && found->second->done ? S_OK : S_FALSE;
}

HRESULT CKuzniaClassFactory::Open() {
  const CallerId caller = dob::com::remote::currentCaller();
  std::lock_guard guard(state_->lock);
  ++state_->opens[caller];
  ++state_->totalOpens;
  return S_OK;
}

HRESULT CKuzniaClassFactory::Close() {
  const CallerId caller = dob::com::remote::currentCaller();
  Released released;
  std::lock_guard guard(state_->lock);
  auto found = state_->opens.find(caller);
  if (found == state_->opens.end()) return E_UNEXPECTED;  // this client opened nothing: nothing changes
  if (--found->second == 0) state_->opens.erase(found);
  if (--state_->totalOpens == 0) released = state_->takeCreatedLocked();
  return S_OK;
}

DWORD CKuzniaClassFactory::AddConnection(DWORD extconn, DWORD) {
  if ((extconn & EXTCONN_STRONG) == 0) return 2;
  return CoAddRefServerProcess();
}

DWORD CKuzniaClassFactory::ReleaseConnection(DWORD extconn, DWORD, BOOL) {
  if ((extconn & EXTCONN_STRONG) == 0) return 1;
  const ULONG left = CoReleaseServerProcess();
  if (left == 0 && onShutdown_) onShutdown_();
  return left;
}

}  // namespace kuznia
