// The wire format of cross-process calls: little-endian values, BSTRs with their byte length (null distinct
// from empty), VARIANTs with their type tag, SAFEARRAYs with dimensions and bounds, GUIDs and object references.
// Every read of peer bytes is bounds-checked: a reader that runs out of bytes or meets a malformed value fails
// once and for all (ok() turns false, later reads give zero values) and allocates nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/oleauto.h"

namespace dob::com::remote {

class WireWriter;
class WireReader;

// How interface pointers travel: the connection that carries the message exports and imports objects.
class ObjectCodec {
 public:
  virtual HRESULT writeObject(WireWriter& out, IUnknown* object, REFIID iid) = 0;
  // Reads the reference that follows its (non-zero) tag byte and gives the interface iid of the object with one
  // reference.
  virtual HRESULT readObject(WireReader& in, std::uint8_t tag, REFIID iid, void** ppv) = 0;

 protected:
  ~ObjectCodec() = default;
};

// Nesting limit of VARIANTs inside arrays of VARIANTs.
inline constexpr int kMaxVariantDepth = 8;

class WireWriter {
 public:
  explicit WireWriter(ObjectCodec* codec = nullptr) : codec_(codec) { bytes_.reserve(kInitialCapacity); }

  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void i8(std::int8_t v) { u8(static_cast<std::uint8_t>(v)); }
  void u16(std::uint16_t v);
  void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
  void u32(std::uint32_t v);
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void u64(std::uint64_t v);
  void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
  void f32(float v);
  void f64(double v);
  void boolean(VARIANT_BOOL v) { i16(v); }
  void currency(CY v) { i64(v.int64); }
  void date(DATE v) { f64(v); }
  void guid(const GUID& v);
  void raw(const void* data, std::size_t size);
  void bstr(BSTR v);
  // Fail with DISP_E_BADVARTYPE for a type that cannot travel (by-reference values, IDispatch, records).
  HRESULT variant(const VARIANT& v) { return variantAt(v, 0); }
  HRESULT safeArray(SAFEARRAY* array) { return safeArrayAt(array, 0); }
  // RPC_E_CLIENT_CANTMARSHAL_DATA for a non-null object without a connection to carry it.
  HRESULT object(IUnknown* object, REFIID iid);

  ObjectCodec* codec() const noexcept { return codec_; }
  // Holds a reference until the writer goes, after its message was sent: a reference to the peer's own object
  // must not let the object go before the peer has read it.
  void keepAlive(IUnknown* object) { held_.emplace_back(object); }
  const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
  std::vector<std::uint8_t>& bytes() noexcept { return bytes_; }

 private:
  // Room for the messages of most calls, so that writing one allocates once.
  static constexpr std::size_t kInitialCapacity = 256;

  template <class T>
  void little(T v);
  HRESULT variantAt(const VARIANT& v, int depth);
  HRESULT safeArrayAt(SAFEARRAY* array, int depth);
  HRESULT element(VARTYPE vt, const void* element, int depth);

  ObjectCodec* codec_;
  std::vector<std::uint8_t> bytes_;
  std::vector<ComPtr<IUnknown>> held_;
};

class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> bytes, ObjectCodec* codec = nullptr)
      : bytes_(bytes), codec_(codec) {}

  std::uint8_t u8();
  std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
  std::uint16_t u16();
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  std::uint32_t u32();
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::uint64_t u64();
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  float f32();
  double f64();
  VARIANT_BOOL boolean() { return i16(); }
  CY currency() { return CY{i64()}; }
  DATE date() { return f64(); }
  GUID guid();
  bool raw(void* data, std::size_t size);
  // The outputs are owned by the caller; they are null / VT_EMPTY when the read fails.
  HRESULT bstr(BSTR* out);
  HRESULT variant(VARIANT* out) { return variantAt(out, 0); }
  HRESULT safeArray(SAFEARRAY** out) { return safeArrayAt(out, 0); }
  HRESULT object(REFIID iid, void** ppv);

  // Marks the message malformed (RPC_E_INVALID_DATA).
  HRESULT fail() noexcept;
  bool ok() const noexcept { return ok_; }
  std::size_t remaining() const noexcept { return bytes_.size() - position_; }
  // True when every byte was read and nothing failed: the test a complete message passes.
  bool complete() const noexcept { return ok_ && remaining() == 0; }
  ObjectCodec* codec() const noexcept { return codec_; }

 private:
  const std::uint8_t* take(std::size_t size);
  HRESULT variantAt(VARIANT* out, int depth);
  HRESULT safeArrayAt(SAFEARRAY** out, int depth);
  HRESULT element(VARTYPE vt, void* element, int depth);

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool ok_ = true;
  ObjectCodec* codec_;
};

}  // namespace dob::com::remote
