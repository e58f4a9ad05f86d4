// How the card objects answer their getters: E_POINTER for a null out pointer, else the value; true as 1.
#pragma once

#include <string>

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"

namespace dob::dialogs {

inline constexpr VARIANT_BOOL kTrue = 1;  // these interfaces answer true as 1
inline constexpr VARIANT_BOOL kFalse = 0;

inline VARIANT_BOOL boolean(bool value) { return value ? kTrue : kFalse; }

template <class Value>
HRESULT answer(Value* out, Value value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// A new BSTR of a code page 1250 text.
inline HRESULT answerText(BSTR* out, const std::string& text) {
  if (out == nullptr) return E_POINTER;
  *out = dob::com::bstrFromCp1250(text);
  return S_OK;
}

}  // namespace dob::dialogs
