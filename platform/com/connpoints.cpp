/*
 * Implements connection points that each hold at most one sink and are owned by a container base
 * of a COM object. Every point shares the container's mutex and reference count, so a point handed
 * to a client keeps the whole object alive. Advise stores the sink's own pointer for the point's
 * IID, with the reference that QueryInterface gave. Unadvise, clear and the container's destructor
 * give that reference back outside the lock. Enumerators are snapshots of the points or sinks
 * present at the time of the call.
 */
#include "platform/com/connpoints.h"

#include <utility>

#include "platform/com/enumerator.h"

namespace dob::com {

namespace {
using ConnectionsEnumerator = SnapshotEnumerator<IEnumConnections, CONNECTDATA>;
using PointsEnumerator = SnapshotEnumerator<IEnumConnectionPoints, IConnectionPoint*>;
}  // namespace

// ---- SingleSinkConnectionPoint ------------------------------------------------------------------------------

SingleSinkConnectionPoint::SingleSinkConnectionPoint(IConnectionPointContainer& container, std::mutex& lock,
                                                     const IID& iid, DWORD cookie)
    : container_(container), lock_(lock), iid_(iid), cookie_(cookie) {}

// Destroying a point releases a sink it still holds, so a client that never called Unadvise does
// not keep its sink referenced.
SingleSinkConnectionPoint::~SingleSinkConnectionPoint() { clear(); }

HRESULT SingleSinkConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// Reference counts go to the owning object; a point is freed only with the container's points_
// vector, never by its own Release.
ULONG SingleSinkConnectionPoint::AddRef() { return container_.AddRef(); }

ULONG SingleSinkConnectionPoint::Release() { return container_.Release(); }

HRESULT SingleSinkConnectionPoint::GetConnectionInterface(IID* pIID) {
  if (pIID == nullptr) return E_POINTER;
  *pIID = iid_;
  return S_OK;
}

HRESULT SingleSinkConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (ppCPC == nullptr) return E_POINTER;
  container_.AddRef();
  *ppCPC = &container_;
  return S_OK;
}

HRESULT SingleSinkConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  // Cleared first so that every failure path leaves a supplied cookie at zero.
  if (pdwCookie != nullptr) *pdwCookie = 0;
  if (pUnkSink == nullptr || pdwCookie == nullptr) return E_POINTER;
  IUnknown* queried = nullptr;
  const HRESULT hr = pUnkSink->QueryInterface(iid_, reinterpret_cast<void**>(&queried));
  if (hr == E_NOINTERFACE) return CONNECT_E_CANNOTCONNECT;
  if (FAILED(hr)) return hr;
  if (queried == nullptr) return CONNECT_E_CANNOTCONNECT;
  {
    std::lock_guard guard(lock_);
    if (sink_ == nullptr) {
      sink_ = queried;
      *pdwCookie = cookie_;
      return S_OK;
    }
  }
  // Releasing outside the lock keeps a sink's Release from running while the non-recursive mutex
  // is held.
  queried->Release();
  return CONNECT_E_ADVISELIMIT;
}

HRESULT SingleSinkConnectionPoint::Unadvise(DWORD dwCookie) {
  IUnknown* released = nullptr;
  {
    std::lock_guard guard(lock_);
    // A wrong cookie and an empty slot both answer CONNECT_E_NOCONNECTION and change nothing.
    if (dwCookie != cookie_ || sink_ == nullptr) return CONNECT_E_NOCONNECTION;
    released = std::exchange(sink_, nullptr);
  }
  released->Release();
  return S_OK;
}

HRESULT SingleSinkConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  std::vector<CONNECTDATA> items;
  ComPtr<IUnknown> held = sink();
  // The CONNECTDATA copies only the pointer; the enumerator adds its own reference, and held drops
  // this one on return.
  if (held) items.push_back(CONNECTDATA{held.get(), cookie_});
  return createObject<ConnectionsEnumerator>(ppEnum, std::move(items));
}

ComPtr<IUnknown> SingleSinkConnectionPoint::sink() const {
  std::lock_guard guard(lock_);
  return ComPtr<IUnknown>(sink_);
}

void SingleSinkConnectionPoint::clear() {
  IUnknown* released = nullptr;
  {
    std::lock_guard guard(lock_);
    released = std::exchange(sink_, nullptr);
  }
  if (released != nullptr) released->Release();
}

// ---- ConnectionPointContainerImpl ---------------------------------------------------------------------------

ConnectionPointContainerImpl::~ConnectionPointContainerImpl() { releaseAllSinks(); }

void ConnectionPointContainerImpl::addConnectionPoint(const IID& iid) {
  // Cookies follow the count before the push: the first point gets 1 and the second gets 2, its
  // 0-based index plus one.
  const auto cookie = static_cast<DWORD>(points_.size() + 1);
  points_.push_back(std::make_unique<SingleSinkConnectionPoint>(*this, lock_, iid, cookie));
}

void ConnectionPointContainerImpl::releaseAllSinks() {
  for (auto it = points_.rbegin(); it != points_.rend(); ++it) (*it)->clear();
}

SingleSinkConnectionPoint* ConnectionPointContainerImpl::connectionPoint(std::size_t index) const noexcept {
  return index < points_.size() ? points_[index].get() : nullptr;
}

SingleSinkConnectionPoint* ConnectionPointContainerImpl::connectionPoint(const IID& iid) const noexcept {
  for (const auto& point : points_)
    if (IsEqualIID(point->iid(), iid)) return point.get();
  return nullptr;
}

HRESULT ConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  std::vector<IConnectionPoint*> items;
  // Raw points go in; the enumerator's AddRef on each of them lands on this container.
  for (const auto& point : points_) items.push_back(point.get());
  return createObject<PointsEnumerator>(ppEnum, std::move(items));
}

HRESULT ConnectionPointContainerImpl::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (ppCP == nullptr) return E_POINTER;
  *ppCP = connectionPoint(riid);
  if (*ppCP == nullptr) return CONNECT_E_NOCONNECTION;
  (*ppCP)->AddRef();
  return S_OK;
}

}  // namespace dob::com
