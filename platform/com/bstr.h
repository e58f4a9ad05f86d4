// Owning wrappers for BSTR and VARIANT, and the conversions between BSTR and code page 1250 text.
//
// Two kinds of text travel in a BSTR: UTF-16 text (what the host's getters return and its putters take), and
// 8-bit code page 1250 bytes (what the host stores in the VT_BSTR elements of its arrays). The functions say
// which one they mean.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/com/oleauto.h"

namespace dob::com {

// UTF-16 BSTR from code page 1250 text (every byte maps); null only when memory runs out.
BSTR bstrFromCp1250(std::string_view text);
// Code page 1250 text of a UTF-16 BSTR: characters without a 1250 byte become '?' (*lossy set); null is "".
std::string cp1250FromBstr(BSTR text, bool* lossy = nullptr);
// A BSTR holding the bytes as they are (8-bit text in a BSTR).
BSTR bstrFromBytes(std::string_view bytes);
// The 8-bit text of a BSTR that holds bytes, read as a zero-terminated string within its byte length; null is "".
std::string eightBitTextOf(BSTR bytes);

// One owned BSTR.
class Bstr {
 public:
  Bstr() noexcept = default;
  // Takes over an allocated BSTR.
  static Bstr attach(BSTR text) noexcept {
    Bstr result;
    result.text_ = text;
    return result;
  }
  static Bstr fromCp1250(std::string_view text) { return attach(bstrFromCp1250(text)); }
  static Bstr fromBytes(std::string_view bytes) { return attach(bstrFromBytes(bytes)); }
  static Bstr fromUtf16(std::u16string_view text) {
    return attach(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
  }

  Bstr(const Bstr& other) : text_(copyOf(other.text_)) {}
  Bstr(Bstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  Bstr& operator=(Bstr other) noexcept {
    std::swap(text_, other.text_);
    return *this;
  }
  ~Bstr() { SysFreeString(text_); }

  BSTR get() const noexcept { return text_; }
  // Frees the text and gives the slot for an [out] BSTR parameter.
  BSTR* put() noexcept {
    SysFreeString(std::exchange(text_, nullptr));
    return &text_;
  }
  BSTR detach() noexcept { return std::exchange(text_, nullptr); }
  UINT length() const noexcept { return SysStringLen(text_); }
  UINT byteLength() const noexcept { return SysStringByteLen(text_); }
  std::string toCp1250(bool* lossy = nullptr) const { return cp1250FromBstr(text_, lossy); }
  std::u16string toUtf16() const { return text_ == nullptr ? std::u16string() : std::u16string(text_, length()); }

 private:
  static BSTR copyOf(BSTR text) {
    return text == nullptr ? nullptr
                           : SysAllocStringByteLen(reinterpret_cast<const char*>(text), SysStringByteLen(text));
  }
  BSTR text_ = nullptr;
};

// One owned VARIANT: initialised on construction, cleared on destruction, deep-copied on copy.
class Variant {
 public:
  Variant() noexcept { VariantInit(&value_); }
  Variant(const Variant& other) : Variant() { VariantCopy(&value_, &other.value_); }
  Variant(Variant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }
  Variant& operator=(Variant other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~Variant() { VariantClear(&value_); }

  VARIANT* get() noexcept { return &value_; }
  const VARIANT* get() const noexcept { return &value_; }
  VARIANT* operator->() noexcept { return &value_; }
  const VARIANT* operator->() const noexcept { return &value_; }
  // Clears the value and gives it for an [out] VARIANT parameter.
  VARIANT* put() noexcept {
    VariantClear(&value_);
    return &value_;
  }
  // Gives the value to the caller (who must clear it) and leaves this one empty.
  VARIANT detach() noexcept {
    VARIANT out = value_;
    VariantInit(&value_);
    return out;
  }

 private:
  VARIANT value_;
};

}  // namespace dob::com
