// Proxies and stubs: what a marshalled interface needs to cross processes. Generated and hand-written proxies
// derive from InterfaceProxy; a stub function unpacks a call for the real object. Each marshalled interface
// registers one InterfaceMarshaller (its IID, proxy factory and stub).
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/remote/wire.h"

namespace dob::com::remote {

class Connection;
class RemoteObject;

// One interface of a remote object. Its references are the remote object's (AddRef and Release go to the
// object's proxy manager, QueryInterface too).
class InterfaceProxy {
 public:
  InterfaceProxy(RemoteObject& owner, const IID& iid) : owner_(owner), iid_(iid) {}
  virtual ~InterfaceProxy() = default;
  InterfaceProxy(const InterfaceProxy&) = delete;
  InterfaceProxy& operator=(const InterfaceProxy&) = delete;

  // The proxy as the interface it stands for.
  virtual IUnknown* asUnknown() noexcept = 0;
  const IID& iid() const noexcept { return iid_; }

  // One outgoing call: write the [in] values to in(), invoke(), read the [out] values from out(), then finish().
  class Call {
   public:
    Call(InterfaceProxy& proxy, std::uint16_t method);
    WireWriter& in() noexcept { return in_; }
    // The method's HRESULT, or the failure of the call itself (RPC_E_DISCONNECTED, RPC_E_INVALID_DATA, ...).
    HRESULT invoke();
    WireReader& out() noexcept { return out_; }
    // The call's result once the [out] values are read: RPC_E_INVALID_DATA when the reply was malformed or
    // longer than they are.
    HRESULT finish(HRESULT hr) const noexcept;

   private:
    std::shared_ptr<Connection> connection_;
    std::uint64_t oid_;
    IID iid_;
    std::uint16_t method_;
    WireWriter in_;
    std::vector<std::uint8_t> reply_;
    WireReader out_{{}};
    HRESULT status_ = S_OK;
  };

 protected:
  HRESULT proxyQueryInterface(REFIID riid, void** ppv);
  ULONG proxyAddRef();
  ULONG proxyRelease();

 private:
  friend class Call;
  RemoteObject& owner_;
  IID iid_;
};

// Convenience base of a proxy class: Interface's IUnknown methods go to the proxy manager.
template <class Interface>
class ProxyOf : public Interface, public InterfaceProxy {
 public:
  ProxyOf(RemoteObject& owner, const IID& iid) : InterfaceProxy(owner, iid) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return proxyQueryInterface(riid, ppv); }
  ULONG AddRef() override { return proxyAddRef(); }
  ULONG Release() override { return proxyRelease(); }
  IUnknown* asUnknown() noexcept override { return static_cast<Interface*>(this); }
};

// Calls the method with the given index (the slot minus 3) on object (the interface the marshaller is for):
// reads the [in] values, makes the call, stores its HRESULT in *result and writes the [out] values when it
// succeeded. Returns RPC_E_INVALID_DATA for malformed input (the method is not called then).
using StubFunction = HRESULT (*)(IUnknown* object, std::uint16_t method, WireReader& in, WireWriter& out,
                                 HRESULT* result);
using ProxyFactory = InterfaceProxy* (*)(RemoteObject& owner);

struct InterfaceMarshaller {
  IID iid;
  ProxyFactory makeProxy;
  StubFunction stub;
};

// Adds marshallers (a later registration of the same IID replaces the earlier one). The runtime registers those
// of IClassFactory, IConnectionPointContainer, IConnectionPoint, IEnumConnections and IEnumConnectionPoints.
void registerMarshallers(std::initializer_list<InterfaceMarshaller> marshallers);
const InterfaceMarshaller* findMarshaller(REFIID iid);

template <class Proxy>
InterfaceProxy* makeProxy(RemoteObject& owner) {
  return new Proxy(owner, iidOf<typename Proxy::interface_type>());
}

// ---- values of proxies and stubs: how each C++ type travels and is freed ----
// WireValue<T>::put writes a value, get reads one (the result owned by the caller), release frees what get
// allocated. Generated code adds specialisations for the structures of its interfaces.

template <class T>
struct WireValue;

template <class T>
  requires std::is_integral_v<T>
struct WireValue<T> {
  static HRESULT put(WireWriter& out, T v) {
    if constexpr (sizeof(T) == 1) {
      out.u8(static_cast<std::uint8_t>(v));
    } else if constexpr (sizeof(T) == 2) {
      out.u16(static_cast<std::uint16_t>(v));
    } else if constexpr (sizeof(T) == 4) {
      out.u32(static_cast<std::uint32_t>(v));
    } else {
      out.u64(static_cast<std::uint64_t>(v));
    }
    return S_OK;
  }
  static HRESULT get(WireReader& in, T& v) {
    if constexpr (sizeof(T) == 1) {
      v = static_cast<T>(in.u8());
    } else if constexpr (sizeof(T) == 2) {
      v = static_cast<T>(in.u16());
    } else if constexpr (sizeof(T) == 4) {
      v = static_cast<T>(in.u32());
    } else {
      v = static_cast<T>(in.u64());
    }
    return in.ok() ? S_OK : in.fail();
  }
  static void release(T&) noexcept {}
};

// Enumerations travel as 32-bit values, listed members or not.
template <class T>
  requires std::is_enum_v<T>
struct WireValue<T> {
  static HRESULT put(WireWriter& out, T v) {
    out.i32(static_cast<std::int32_t>(v));
    return S_OK;
  }
  static HRESULT get(WireReader& in, T& v) {
    v = static_cast<T>(in.i32());
    return in.ok() ? S_OK : in.fail();
  }
  static void release(T&) noexcept {}
};

template <>
struct WireValue<double> {
  static HRESULT put(WireWriter& out, double v) {
    out.f64(v);
    return S_OK;
  }
  static HRESULT get(WireReader& in, double& v) {
    v = in.f64();
    return in.ok() ? S_OK : in.fail();
  }
  static void release(double&) noexcept {}
};

template <>
struct WireValue<CY> {
  static HRESULT put(WireWriter& out, CY v) {
    out.currency(v);
    return S_OK;
  }
  static HRESULT get(WireReader& in, CY& v) {
    v = in.currency();
    return in.ok() ? S_OK : in.fail();
  }
  static void release(CY&) noexcept {}
};

template <>
struct WireValue<GUID> {
  static HRESULT put(WireWriter& out, const GUID& v) {
    out.guid(v);
    return S_OK;
  }
  static HRESULT get(WireReader& in, GUID& v) {
    v = in.guid();
    return in.ok() ? S_OK : in.fail();
  }
  static void release(GUID&) noexcept {}
};

template <>
struct WireValue<BSTR> {
  static HRESULT put(WireWriter& out, BSTR v) {
    out.bstr(v);
    return S_OK;
  }
  static HRESULT get(WireReader& in, BSTR& v) { return in.bstr(&v); }
  static void release(BSTR& v) noexcept {
    SysFreeString(v);
    v = nullptr;
  }
};

// An LPOLESTR input on the wire. LPOLESTR and BSTR are one C++ type, and a BSTR travels with the byte length
// kept before its text, so a plain terminated text travels through this wrapper: a presence byte, the count of
// code units, the units. What is read is terminated and lives in task-allocator memory; a count beyond the
// message's bytes fails the read.
struct WireOleText {
  OLECHAR* text = nullptr;
};

template <>
struct WireValue<WireOleText> {
  static HRESULT put(WireWriter& out, const WireOleText& v) {
    out.u8(v.text != nullptr ? 1 : 0);
    if (v.text == nullptr) return S_OK;
    std::uint32_t count = 0;
    while (v.text[count] != 0) ++count;
    out.u32(count);
    for (std::uint32_t i = 0; i < count; ++i) out.u16(v.text[i]);
    return S_OK;
  }
  static HRESULT get(WireReader& in, WireOleText& v) {
    v.text = nullptr;
    const std::uint8_t present = in.u8();
    if (!in.ok() || present > 1) return in.fail();
    if (present == 0) return S_OK;
    const std::uint32_t count = in.u32();
    if (!in.ok() || count > in.remaining() / 2) return in.fail();
    auto* text = static_cast<OLECHAR*>(CoTaskMemAlloc((std::size_t{count} + 1) * sizeof(OLECHAR)));
    if (text == nullptr) return E_OUTOFMEMORY;
    for (std::uint32_t i = 0; i < count; ++i) text[i] = in.u16();
    text[count] = 0;
    v.text = text;
    return in.ok() ? S_OK : in.fail();
  }
  static void release(WireOleText& v) noexcept {
    CoTaskMemFree(v.text);
    v.text = nullptr;
  }
};

template <>
struct WireValue<VARIANT> {
  static HRESULT put(WireWriter& out, const VARIANT& v) { return out.variant(v); }
  static HRESULT get(WireReader& in, VARIANT& v) { return in.variant(&v); }
  static void release(VARIANT& v) noexcept { VariantClear(&v); }
};

template <class I>
  requires std::is_base_of_v<IUnknown, I>
struct WireValue<I*> {
  static HRESULT put(WireWriter& out, I* v) { return out.object(v, iidOf<I>()); }
  static HRESULT get(WireReader& in, I*& v) { return in.object(iidOf<I>(), reinterpret_cast<void**>(&v)); }
  static void release(I*& v) noexcept {
    if (v != nullptr) v->Release();
    v = nullptr;
  }
};

// A value a stub or a proxy owns for the length of one call: released on scope exit unless taken.
template <class T>
struct OwnedValue {
  T value{};
  OwnedValue() {
    if constexpr (std::is_same_v<T, VARIANT>) VariantInit(&value);
  }
  ~OwnedValue() { WireValue<T>::release(value); }
  OwnedValue(const OwnedValue&) = delete;
  OwnedValue& operator=(const OwnedValue&) = delete;
  // Hands the value over, leaving an empty one behind.
  T take() noexcept {
    T taken = value;
    if constexpr (std::is_same_v<T, VARIANT>) {
      VariantInit(&value);
    } else {
      value = T{};
    }
    return taken;
  }
};

template <class T>
HRESULT putValue(WireWriter& out, const T& v) {
  return WireValue<T>::put(out, v);
}
template <class T>
HRESULT getValue(WireReader& in, T& v) {
  return WireValue<T>::get(in, v);
}

// An [out] value handed to the caller: an [in, out] value's old content is released first.
template <class T>
void storeOut(T* target, OwnedValue<T>& value, bool wasInput) {
  if (wasInput) WireValue<T>::release(*target);
  *target = value.take();
}

// Clears a pure [out] value before a call, so that a failed call leaves null pointers and empty VARIANTs.
template <class T>
void clearOut(T* target) {
  if constexpr (std::is_same_v<T, VARIANT>) {
    VariantInit(target);
  } else if constexpr (std::is_pointer_v<T>) {
    *target = nullptr;
  }
}

}  // namespace dob::com::remote
