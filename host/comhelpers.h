// Small helpers for the host's COM objects.
#pragma once

#include <new>
#include <string>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/object.h"

namespace dob::host {

// A new object of class T (a ComObject whose first interface is First), held by a ComPtr of the class itself.
template <class T, class First, class... Args>
dob::com::ComPtr<T> makeObject(Args&&... args) {
  First* pointer = nullptr;
  if (FAILED(dob::com::createObject<T, First>(&pointer, std::forward<Args>(args)...))) throw std::bad_alloc();
  return dob::com::ComPtr<T>::attach(static_cast<T*>(pointer));
}

inline HRESULT putText(const std::string& cp1250, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = dob::com::bstrFromCp1250(cp1250);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

inline HRESULT putFlag(bool value, VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

template <class T, class V>
HRESULT putValue(V value, T* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<T>(value);
  return S_OK;
}

inline HRESULT putCurrency(int64_t raw, CURRENCY* out) {
  if (out == nullptr) return E_POINTER;
  out->int64 = raw;
  return S_OK;
}

}  // namespace dob::host
