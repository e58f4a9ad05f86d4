// A reference-counted COM object base with an interface map and optional aggregation.
//
//   class Driver final : public dob::com::ComObject<Driver, IFoo, IBar> { ... };
//   dob::com::createInstance<Driver>(outer, riid, ppv, constructor arguments...);
//
// QueryInterface answers IUnknown and each listed base by the IID declared for it (DOB_DECLARE_IID); anything
// else gets exactly E_NOINTERFACE. A class that also answers a base interface of a listed one, or answers an
// interface through another base, declares its own map:
//   using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<IFoo2>, dob::com::Expose<IFoo, IFoo2>>;
// A class that may be aggregated declares  static constexpr bool kAggregatable = true;  others refuse an outer
// unknown with CLASS_E_NOAGGREGATION. Every live object holds one lock on the module it was created in.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/com/module.h"
#include "platform/com/unknown.h"

namespace dob::com {

// One entry of an interface map: the IID of Interface is answered with the object seen through Via.
template <class Interface, class Via = Interface>
struct Expose {
  using interface_type = Interface;
  using via_type = Via;
};

template <class... Entries>
struct InterfaceMap {
  template <class Object>
  static bool find(Object* object, REFIID riid, void** ppv) {
    return (tryEntry<Entries>(object, riid, ppv) || ...);
  }

 private:
  template <class Entry, class Object>
  static bool tryEntry(Object* object, REFIID riid, void** ppv) {
    using Interface = typename Entry::interface_type;
    using Via = typename Entry::via_type;
    if (!IsEqualIID(riid, iidOf<Interface>())) return false;
    *ppv = static_cast<Interface*>(static_cast<Via*>(object));
    return true;
  }
};

namespace detail {
template <class T>
concept HasInterfaceMap = requires { typename T::InterfaceMap; };
template <class T>
concept DeclaresAggregatable = requires { T::kAggregatable; };

template <class Derived, class Default>
struct MapOf {
  using type = Default;
};
template <HasInterfaceMap Derived, class Default>
struct MapOf<Derived, Default> {
  using type = typename Derived::InterfaceMap;
};
}  // namespace detail

template <class Derived, class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  ComObject() { thisModule().lock(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (outer_ != nullptr) return outer_->QueryInterface(riid, ppv);
    return internalQueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return outer_ != nullptr ? outer_->AddRef() : internalAddRef(); }
  ULONG Release() override { return outer_ != nullptr ? outer_->Release() : internalRelease(); }

  // The object's own IUnknown: itself, or the inner (non-delegating) unknown when aggregated.
  IUnknown* identity() noexcept {
    if (outer_ != nullptr) return &inner_;
    return static_cast<IUnknown*>(static_cast<First*>(this));
  }
  // The controlling unknown: the outer object when aggregated.
  IUnknown* controllingUnknown() noexcept { return outer_ != nullptr ? outer_ : identity(); }
  bool isAggregated() const noexcept { return outer_ != nullptr; }

  // Called once after construction; a result other than S_OK fails the creation.
  HRESULT FinalConstruct() { return S_OK; }
  // Called once before destruction, while the object is still whole.
  void FinalRelease() {}

  template <class D, class... Args>
  friend HRESULT createInstance(IUnknown* outer, REFIID riid, void** ppv, Args&&... args);

 protected:
  virtual ~ComObject() { thisModule().unlock(); }

 private:
  using DefaultMap = InterfaceMap<Expose<First>, Expose<Rest>...>;

  // The non-delegating unknown an aggregating outer object holds.
  struct Inner final : IUnknown {
    ComObject* self;
    explicit Inner(ComObject* s) : self(s) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      if (ppv == nullptr) return E_POINTER;
      if (IsEqualIID(riid, IID_IUnknown)) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
      }
      return self->internalQueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return self->internalAddRef(); }
    ULONG Release() override { return self->internalRelease(); }
  };

  HRESULT internalQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // Looked up here, where Derived is complete (its own InterfaceMap, if it declares one).
    using Map = typename detail::MapOf<Derived, DefaultMap>::type;
    Derived* derived = static_cast<Derived*>(this);
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(static_cast<First*>(derived));
    } else if (!Map::find(derived, riid, ppv)) {
      return E_NOINTERFACE;
    }
    static_cast<IUnknown*>(*ppv)->AddRef();
    return S_OK;
  }
  ULONG internalAddRef() noexcept { return ++refs_; }
  ULONG internalRelease() noexcept {
    const ULONG left = --refs_;
    if (left == 0) {
      refs_ = 1;  // guards against a second destruction from calls made during FinalRelease
      static_cast<Derived*>(this)->FinalRelease();
      delete this;
    }
    return left;
  }

  std::atomic<ULONG> refs_{0};
  IUnknown* outer_ = nullptr;
  Inner inner_{this};
};

// Creates a Derived (constructed with args), runs FinalConstruct and returns the interface riid.
// An outer unknown aggregates the object when Derived allows it (riid must then be IID_IUnknown).
template <class Derived, class... Args>
HRESULT createInstance(IUnknown* outer, REFIID riid, void** ppv, Args&&... args) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) {
    if constexpr (detail::DeclaresAggregatable<Derived>) {
      if (!Derived::kAggregatable || !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    } else {
      return CLASS_E_NOAGGREGATION;
    }
  }
  Derived* object = new (std::nothrow) Derived(std::forward<Args>(args)...);
  if (object == nullptr) return E_OUTOFMEMORY;
  object->outer_ = outer;
  object->refs_ = 1;  // keeps the object alive through FinalConstruct
  HRESULT hr = object->FinalConstruct();
  if (hr != S_OK) {
    // A success code other than S_OK still fails the creation; report it as a failure.
    if (SUCCEEDED(hr)) hr = E_FAIL;
  } else {
    hr = outer != nullptr ? object->inner_.QueryInterface(riid, ppv) : object->internalQueryInterface(riid, ppv);
  }
  object->internalRelease();
  return hr;
}

// Creates a Derived (not aggregated) and returns its Interface with one reference, or null.
template <class Derived, class Interface, class... Args>
HRESULT createObject(Interface** pp, Args&&... args) {
  return createInstance<Derived>(nullptr, iidOf<Interface>(), reinterpret_cast<void**>(pp),
                                 std::forward<Args>(args)...);
}

}  // namespace dob::com
