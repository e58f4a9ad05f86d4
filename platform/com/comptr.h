// ComPtr<T>: an owning interface pointer (one reference), with typed QueryInterface and creation.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/com/activation.h"
#include "platform/com/unknown.h"

namespace dob::com {

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Takes a new reference on p (the caller keeps its own).
  ComPtr(T* p) noexcept : p_(p) { addRef(); }
  ComPtr(const ComPtr& other) noexcept : p_(other.p_) { addRef(); }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  ComPtr(const ComPtr<U>& other) noexcept : p_(other.get()) {
    addRef();
  }
  ~ComPtr() { release(); }

  ComPtr& operator=(const ComPtr& other) noexcept {
    reset(other.p_);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      release();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) noexcept {
    release();
    return *this;
  }

  // Takes over a reference the caller owns (no AddRef).
  static ComPtr attach(T* p) noexcept {
    ComPtr result;
    result.p_ = p;
    return result;
  }
  // Gives the reference to the caller.
  T* detach() noexcept { return std::exchange(p_, nullptr); }
  // Holds p with a new reference; the old one is released after the new one is taken.
  void reset(T* p = nullptr) noexcept {
    if (p != nullptr) p->AddRef();
    T* old = std::exchange(p_, p);
    if (old != nullptr) old->Release();
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Releases what is held and gives the slot for an [out] parameter.
  T** put() noexcept {
    release();
    return &p_;
  }
  void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

  // QueryInterface for U: the HRESULT, with *out filled on success.
  template <class U>
  HRESULT as(ComPtr<U>* out) const {
    if (out == nullptr) return E_POINTER;
    if (p_ == nullptr) {
      *out = nullptr;
      return E_POINTER;
    }
    return p_->QueryInterface(iidOf<U>(), out->putVoid());
  }
  // QueryInterface for U, null when the object does not answer it.
  template <class U>
  ComPtr<U> query() const {
    ComPtr<U> result;
    as(&result);
    return result;
  }

  HRESULT createInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) {
    return ::CoCreateInstance(clsid, outer, context, iidOf<T>(), putVoid());
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  void addRef() noexcept {
    if (p_ != nullptr) p_->AddRef();
  }
  void release() noexcept {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }

  T* p_ = nullptr;
};

}  // namespace dob::com

using dob::com::ComPtr;
