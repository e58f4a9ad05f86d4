// The marshaller registry and the proxies and stubs of the runtime's standard interfaces: IClassFactory,
// IConnectionPointContainer, IConnectionPoint, IEnumConnections and IEnumConnectionPoints.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/com/connpt_interfaces.h"
#include "platform/com/remote/proxy.h"
#include "platform/com/hresult.h"

namespace dob::com::remote {

namespace {

// Items an enumerator's Next may ask for in one call.
constexpr ULONG kMaxEnumBatch = 4096;

// Reads an interface pointer [out] value: null when the reply is malformed.
template <class T>
HRESULT readOut(InterfaceProxy::Call& call, HRESULT hr, T** out) {
  // The object is read only when the call succeeded. If finish then fails, for example because the
  // reply was short, the pointer already unmarshalled is released, so the caller never keeps a
  // reference from a failed call.
  if (SUCCEEDED(hr)) call.out().object(iidOf<T>(), reinterpret_cast<void**>(out));
  hr = call.finish(hr);
  if (FAILED(hr)) WireValue<T*>::release(*out);
  return hr;
}

// ---- IClassFactory ----

class ClassFactoryProxy final : public ProxyOf<IClassFactory> {
 public:
  using interface_type = IClassFactory;
  using ProxyOf::ProxyOf;
  // Method 0 on the wire. The stub reads only the IID and passes null as the outer object, so the
  // aggregation check must stay here on the calling side.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;  // aggregation does not cross processes
    Call call(*this, 0);
    call.in().guid(riid);
    // This is the same pointer as ppv, typed so the failure path can release it through
    // WireValue<IUnknown*>.
    auto** out = reinterpret_cast<IUnknown**>(ppv);
    HRESULT hr = call.invoke();
    // This repeats readOut inline, because the interface is the runtime riid and not a
    // compile-time T that iidOf could name.
    if (SUCCEEDED(hr)) call.out().object(riid, ppv);
    hr = call.finish(hr);
    if (FAILED(hr)) WireValue<IUnknown*>::release(*out);
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    Call call(*this, 1);
    // The BOOL travels as a signed 32-bit value; case 1 of classFactoryStub reads it back with
    // i32.
    call.in().i32(lock);
    return call.finish(call.invoke());
  }
};

// Stubs keep two results apart. The return value is the transport status, while *result is the
// method's own HRESULT. Input is checked with complete() before the object is called, so a
// malformed or over-long frame never reaches the object.
HRESULT classFactoryStub(IUnknown* object, std::uint16_t method, WireReader& in, WireWriter& out, HRESULT* result) {
  auto* factory = static_cast<IClassFactory*>(object);
  switch (method) {
    case 0: {
      const IID iid = in.guid();
      if (!in.complete()) return RPC_E_INVALID_DATA;
      OwnedValue<IUnknown*> created;
      *result = factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&created.value));
      // The object is marshalled only on success, and a marshalling failure becomes the transport
      // status even though *result succeeded.
      return SUCCEEDED(*result) ? out.object(created.value, iid) : S_OK;
    }
    case 1: {
      const BOOL lock = in.i32();
      if (!in.complete()) return RPC_E_INVALID_DATA;
      *result = factory->LockServer(lock);
      return S_OK;
    }
    // An unknown method number is treated like a malformed frame.
    default:
      return RPC_E_INVALID_DATA;
  }
}

// ---- IConnectionPointContainer ----

class ConnectionPointContainerProxy final : public ProxyOf<IConnectionPointContainer> {
 public:
  using interface_type = IConnectionPointContainer;
  using ProxyOf::ProxyOf;
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    Call call(*this, 0);
    // There are no inputs, so the frame holds only the method number.
    return readOut(call, call.invoke(), ppEnum);
  }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
    if (ppCP == nullptr) return E_POINTER;
    *ppCP = nullptr;
    Call call(*this, 1);
    call.in().guid(riid);
    return readOut(call, call.invoke(), ppCP);
  }
};

HRESULT containerStub(IUnknown* object, std::uint16_t method, WireReader& in, WireWriter& out, HRESULT* result) {
  auto* container = static_cast<IConnectionPointContainer*>(object);
  switch (method) {
    case 0: {
      if (!in.complete()) return RPC_E_INVALID_DATA;
      OwnedValue<IEnumConnectionPoints*> value;
      *result = container->EnumConnectionPoints(&value.value);
      return SUCCEEDED(*result) ? out.object(value.value, IID_IEnumConnectionPoints) : S_OK;
    }
    case 1: {
      const IID iid = in.guid();
      if (!in.complete()) return RPC_E_INVALID_DATA;
      OwnedValue<IConnectionPoint*> value;
      *result = container->FindConnectionPoint(iid, &value.value);
      return SUCCEEDED(*result) ? out.object(value.value, IID_IConnectionPoint) : S_OK;
    }
    default:
      return RPC_E_INVALID_DATA;
  }
}

// ---- IConnectionPoint ----

class ConnectionPointProxy final : public ProxyOf<IConnectionPoint> {
 public:
  using interface_type = IConnectionPoint;
  using ProxyOf::ProxyOf;
  // The caller's IID is written only when finish succeeds. A malformed reply leaves *pIID as the
  // caller left it, and the reply's IID is never half-read into it.
  HRESULT GetConnectionInterface(IID* pIID) override {
    if (pIID == nullptr) return E_POINTER;
    Call call(*this, 0);
    HRESULT hr = call.invoke();
    const IID iid = SUCCEEDED(hr) ? call.out().guid() : IID_NULL;
    hr = call.finish(hr);
    if (SUCCEEDED(hr)) *pIID = iid;
    return hr;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override {
    if (ppCPC == nullptr) return E_POINTER;
    *ppCPC = nullptr;
    Call call(*this, 1);
    return readOut(call, call.invoke(), ppCPC);
  }
  HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override {
    if (pdwCookie == nullptr) return E_POINTER;
    Call call(*this, 2);
    // The sink is marshalled before anything is sent. If it cannot be written, Advise fails
    // locally and the peer never sees the call.
    const HRESULT written = call.in().object(pUnkSink, IID_IUnknown);
    if (FAILED(written)) return written;
    HRESULT hr = call.invoke();
    // The cookie is read before finish, so finish can see whether the reply held exactly the
    // expected bytes.
    const DWORD cookie = SUCCEEDED(hr) ? call.out().u32() : 0;
    hr = call.finish(hr);
    // The cookie is 0 on failure, as a connection point answers.
    *pdwCookie = SUCCEEDED(hr) ? cookie : 0;
    return hr;
  }
  HRESULT Unadvise(DWORD dwCookie) override {
    Call call(*this, 3);
    call.in().u32(dwCookie);
    return call.finish(call.invoke());
  }
  HRESULT EnumConnections(IEnumConnections** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    Call call(*this, 4);
    return readOut(call, call.invoke(), ppEnum);
  }
};

HRESULT connectionPointStub(IUnknown* object, std::uint16_t method, WireReader& in, WireWriter& out,
                            HRESULT* result) {
  auto* point = static_cast<IConnectionPoint*>(object);
  switch (method) {
    // Each case number here must match the method index that ConnectionPointProxy passes to Call.
    case 0: {
      if (!in.complete()) return RPC_E_INVALID_DATA;
      IID iid = IID_NULL;
      *result = point->GetConnectionInterface(&iid);
      if (SUCCEEDED(*result)) out.guid(iid);
      return S_OK;
    }
    case 1: {
      if (!in.complete()) return RPC_E_INVALID_DATA;
      OwnedValue<IConnectionPointContainer*> value;
      *result = point->GetConnectionPointContainer(&value.value);
      return SUCCEEDED(*result) ? out.object(value.value, IID_IConnectionPointContainer) : S_OK;
    }
    case 2: {
      OwnedValue<IUnknown*> sink;
      const HRESULT read = in.object(IID_IUnknown, reinterpret_cast<void**>(&sink.value));
      // A failed unmarshal of the sink reports its own status. A sink that read fine but left
      // trailing or missing bytes reports RPC_E_INVALID_DATA.
      if (FAILED(read) || !in.complete()) return FAILED(read) ? read : RPC_E_INVALID_DATA;
      DWORD cookie = 0;
      *result = point->Advise(sink.value, &cookie);
      if (SUCCEEDED(*result)) out.u32(cookie);
      return S_OK;
    }
    case 3: {
      const DWORD cookie = in.u32();
      if (!in.complete()) return RPC_E_INVALID_DATA;
      *result = point->Unadvise(cookie);
      return S_OK;
    }
    case 4: {
      if (!in.complete()) return RPC_E_INVALID_DATA;
      OwnedValue<IEnumConnections*> value;
      *result = point->EnumConnections(&value.value);
      return SUCCEEDED(*result) ? out.object(value.value, IID_IEnumConnections) : S_OK;
    }
    default:
      return RPC_E_INVALID_DATA;
  }
}

// ---- enumerators ----
// Next travels as: [in] count; [out] fetched, then each item. Skip, Reset and Clone as usual.

template <class Item>
struct EnumItemWire;

template <>
struct EnumItemWire<CONNECTDATA> {
  // The cookie is written even when the object fails to marshal, so the frame layout stays fixed;
  // the object's status is what gets returned.
  static HRESULT write(WireWriter& out, const CONNECTDATA& item) {
    const HRESULT hr = out.object(item.pUnk, IID_IUnknown);
    out.u32(item.dwCookie);
    return hr;
  }
  static HRESULT read(WireReader& in, CONNECTDATA& item) {
    // The read mirrors write: object first, then cookie. The cookie is read even after a failed
    // object read, and the reader's own state makes finish fail afterwards.
    const HRESULT hr = in.object(IID_IUnknown, reinterpret_cast<void**>(&item.pUnk));
    item.dwCookie = in.u32();
    return hr;
  }
  static void release(CONNECTDATA& item) { WireValue<IUnknown*>::release(item.pUnk); }
};

template <>
struct EnumItemWire<IConnectionPoint*> {
  static HRESULT write(WireWriter& out, IConnectionPoint* item) { return out.object(item, IID_IConnectionPoint); }
  static HRESULT read(WireReader& in, IConnectionPoint*& item) {
    return in.object(IID_IConnectionPoint, reinterpret_cast<void**>(&item));
  }
  static void release(IConnectionPoint*& item) { WireValue<IConnectionPoint*>::release(item); }
};

template <class Interface, class Item>
class EnumProxy final : public ProxyOf<Interface> {
  using Wire = EnumItemWire<Item>;
  using Call = InterfaceProxy::Call;

 public:
  using interface_type = Interface;
  using ProxyOf<Interface>::ProxyOf;

  HRESULT Next(ULONG count, Item* items, ULONG* fetched) override {
    // A null fetched is allowed only when at most one item is asked for. In every other case the
    // caller could not tell how many items arrived.
    if (items == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    if (fetched != nullptr) *fetched = 0;
    if (count > kMaxEnumBatch) count = kMaxEnumBatch;  // fewer than asked: the answer is S_FALSE
    Call call(*this, 0);
    call.in().u32(count);
    HRESULT hr = call.invoke();
    ULONG got = 0;
    if (SUCCEEDED(hr)) {
      got = call.out().u32();
      // A reply claiming more items than were asked for would overrun the caller's array. For
      // example, with count 10 and a claimed 12, the reply is marked failed, nothing is read and
      // finish fails.
      if (got > count) {
        call.out().fail();
        got = 0;
      }
      for (ULONG i = 0; i < got; ++i) {
        // Each slot is reset before reading, so a partial read leaves null pointers, and the
        // release below never touches the caller's old contents.
        items[i] = Item{};
        Wire::read(call.out(), items[i]);
      }
    }
    hr = call.finish(hr);
    if (FAILED(hr)) {
      // On failure, the items already unmarshalled are released and *fetched stays 0.
      for (ULONG i = 0; i < got; ++i) Wire::release(items[i]);
      return hr;
    }
    if (fetched != nullptr) *fetched = got;
    return hr;
  }
  HRESULT Skip(ULONG count) override {
    Call call(*this, 1);
    call.in().u32(count);
    return call.finish(call.invoke());
  }
  HRESULT Reset() override {
    Call call(*this, 2);
    return call.finish(call.invoke());
  }
  HRESULT Clone(Interface** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    Call call(*this, 3);
    return readOut(call, call.invoke(), ppEnum);
  }
};

template <class Interface, class Item>
HRESULT enumStub(IUnknown* object, std::uint16_t method, WireReader& in, WireWriter& out, HRESULT* result) {
  using Wire = EnumItemWire<Item>;
  auto* enumerator = static_cast<Interface*>(object);
  switch (method) {
    case 0: {
      const ULONG count = in.u32();
      // This bound caps the vector allocated below at kMaxEnumBatch items. The proxy clamps to the
      // same bound, so only a malformed frame exceeds it.
      if (!in.complete() || count > kMaxEnumBatch) return RPC_E_INVALID_DATA;
      std::vector<Item> items(count);
      ULONG fetched = 0;
      *result = enumerator->Next(count, items.data(), &fetched);
      HRESULT written = S_OK;
      if (SUCCEEDED(*result)) {
        // The clamp protects against an enumerator that reports more than count, which would
        // otherwise read past the vector.
        fetched = std::min(fetched, count);
        out.u32(fetched);
        // Writing stops at the first item that fails to marshal, and that failure becomes the
        // transport status.
        for (ULONG i = 0; i < fetched && SUCCEEDED(written); ++i) written = Wire::write(out, items[i]);
      }
      // Every fetched item is released here whether or not writing it succeeded, so the stub's
      // references are dropped on both paths.
      if (SUCCEEDED(*result))
        for (ULONG i = 0; i < fetched; ++i) Wire::release(items[i]);
      return written;
    }
    case 1: {
      const ULONG count = in.u32();
      if (!in.complete()) return RPC_E_INVALID_DATA;
      *result = enumerator->Skip(count);
      return S_OK;
    }
    case 2:
      if (!in.complete()) return RPC_E_INVALID_DATA;
      *result = enumerator->Reset();
      return S_OK;
    case 3: {
      if (!in.complete()) return RPC_E_INVALID_DATA;
      OwnedValue<Interface*> value;
      *result = enumerator->Clone(&value.value);
      return SUCCEEDED(*result) ? out.object(value.value, iidOf<Interface>()) : S_OK;
    }
    default:
      return RPC_E_INVALID_DATA;
  }
}

// ---- registry ----

struct IidLess {
  // A bytewise order is enough here, because the map needs only a consistent strict ordering and
  // not a meaningful one.
  bool operator()(const IID& a, const IID& b) const { return std::memcmp(&a, &b, sizeof(IID)) < 0; }
};

struct Registry {
  std::mutex lock;
  std::map<IID, InterfaceMarshaller, IidLess> marshallers;
};

Registry& registry() {
  // The registry is built once, thread-safely, as a function-local static. It is allocated and
  // never deleted, so pointers from findMarshaller outlive static destruction.
  static auto* instance = [] {
    auto* r = new Registry;
    const InterfaceMarshaller standard[] = {
        {IID_IClassFactory, makeProxy<ClassFactoryProxy>, classFactoryStub},
        {IID_IConnectionPointContainer, makeProxy<ConnectionPointContainerProxy>, containerStub},
        {IID_IConnectionPoint, makeProxy<ConnectionPointProxy>, connectionPointStub},
        {IID_IEnumConnections, makeProxy<EnumProxy<IEnumConnections, CONNECTDATA>>,
         enumStub<IEnumConnections, CONNECTDATA>},
        {IID_IEnumConnectionPoints, makeProxy<EnumProxy<IEnumConnectionPoints, IConnectionPoint*>>,
         enumStub<IEnumConnectionPoints, IConnectionPoint*>},
    };
    // emplace keeps the first entry for an IID; within this fixed table every IID is distinct.
    for (const auto& m : standard) r->marshallers.emplace(m.iid, m);
    return r;
  }();
  return *instance;
}

}  // namespace

void registerMarshallers(std::initializer_list<InterfaceMarshaller> marshallers) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  // A later registration replaces an earlier one, including the standard entries. insert_or_assign
  // reuses the existing node, so a pointer returned earlier now sees the new marshaller.
  for (const auto& m : marshallers) r.marshallers.insert_or_assign(m.iid, m);
}

const InterfaceMarshaller* findMarshaller(REFIID iid) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  // The lock covers only the lookup, not later reads through the returned pointer.
  auto found = r.marshallers.find(iid);
  // Entries are never removed, so the pointer stays valid.
  return found == r.marshallers.end() ? nullptr : &found->second;
}

}  // namespace dob::com::remote
