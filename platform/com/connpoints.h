// Connection points that hold one sink each, and the container that owns them in a fixed order.
//
//   class Driver final : public dob::com::ComObject<Driver, IDriver, dob::com::ConnectionPointContainerImpl> {
//    public:
//     Driver() { addConnectionPoint(IID_DobUFKonfiguracja); addConnectionPoint(IID_DobUFStatus); }
//     ... ComPtr<DobUFStatus> status = sinkAs<DobUFStatus>(1);
//   };
//
// Advise asks the sink for the point's interface: E_NOINTERFACE becomes CONNECT_E_CANNOTCONNECT, any other
// failure is returned as it is. A point that already holds a sink answers CONNECT_E_ADVISELIMIT (the extra
// reference is released). The cookie is the point's position in the container, counted from 1. Slots are read
// and written under the container's lock; sinks are released outside it.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/connpt_interfaces.h"

namespace dob::com {

class ConnectionPointContainerImpl;

// One point with one slot. Its AddRef and Release are the container's.
class SingleSinkConnectionPoint final : public IConnectionPoint {
 public:
  SingleSinkConnectionPoint(IConnectionPointContainer& container, std::mutex& lock, const IID& iid, DWORD cookie);
  ~SingleSinkConnectionPoint();
  SingleSinkConnectionPoint(const SingleSinkConnectionPoint&) = delete;
  SingleSinkConnectionPoint& operator=(const SingleSinkConnectionPoint&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetConnectionInterface(IID* pIID) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  HRESULT Unadvise(DWORD dwCookie) override;
  HRESULT EnumConnections(IEnumConnections** ppEnum) override;

  const IID& iid() const noexcept { return iid_; }
  // The held sink (the point's interface, as IUnknown) with a new reference, or null.
  ComPtr<IUnknown> sink() const;
  // Releases the held sink, if any.
  void clear();

 private:
  IConnectionPointContainer& container_;
  std::mutex& lock_;
  const IID iid_;
  const DWORD cookie_;
  IUnknown* sink_ = nullptr;  // guarded by lock_
};

// Base that implements IConnectionPointContainer for a ComObject: list it among the object's bases.
class ConnectionPointContainerImpl : public IConnectionPointContainer {
 public:
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

  std::size_t connectionPointCount() const noexcept { return points_.size(); }
  // The point at a position (0-based, in the order added), or null.
  SingleSinkConnectionPoint* connectionPoint(std::size_t index) const noexcept;
  SingleSinkConnectionPoint* connectionPoint(const IID& iid) const noexcept;
  // The sink held on a point, as the point's interface (Interface must be that interface): Advise stored the
  // pointer the sink gave for the point's IID.
  template <class Interface>
  ComPtr<Interface> sinkAs(std::size_t index) const {
    return asInterface<Interface>(connectionPoint(index));
  }
  template <class Interface>
  ComPtr<Interface> sinkAs() const {
    return asInterface<Interface>(connectionPoint(iidOf<Interface>()));
  }

 protected:
  ConnectionPointContainerImpl() = default;
  ~ConnectionPointContainerImpl();
  // Adds the next point; the container enumerates and searches its points in this order.
  void addConnectionPoint(const IID& iid);
  // Releases the sinks of every point, last point first.
  void releaseAllSinks();

 private:
  template <class Interface>
  static ComPtr<Interface> asInterface(SingleSinkConnectionPoint* point) {
    if (point == nullptr) return nullptr;
    ComPtr<IUnknown> held = point->sink();
    return ComPtr<Interface>(static_cast<Interface*>(static_cast<void*>(held.get())));
  }

  mutable std::mutex lock_;
  std::vector<std::unique_ptr<SingleSinkConnectionPoint>> points_;
};

}  // namespace dob::com

DOB_BIND_IID(dob::com::ConnectionPointContainerImpl, IID_IConnectionPointContainer);
