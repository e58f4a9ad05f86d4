// The in-memory stream.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/object.h"
#include "platform/com/storage.h"

namespace {

// Largest size a memory stream grows to.
constexpr ULONGLONG kMaxStreamSize = 0x7FFFFFFF;

// The bytes, shared by a stream and its clones; each has its own position.
struct StreamData {
  // Serialises all access to bytes and to each sharing stream's position_. Clones share this one
  // mutex, so a read or write on one clone never overlaps a read or write on another.
  std::mutex lock;
  // The vector's size is the stream size. Write only grows it, and SetSize can grow or shrink it.
  std::vector<BYTE> bytes;
};

// An IStream over StreamData. Each instance has its own position_, and instances made by Clone
// share data_, so bytes written through one are read through the others.
class MemoryStream final : public dob::com::ComObject<MemoryStream, IStream> {
 public:
  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<IStream>, dob::com::Expose<ISequentialStream, IStream>>;

  // The default gives a fresh, empty StreamData at position 0. Clone passes the data it already
  // has and its current position.
  explicit MemoryStream(std::shared_ptr<StreamData> data = std::make_shared<StreamData>(), ULONGLONG position = 0)
      : data_(std::move(data)), position_(position) {}

  // Copies min(cb, bytes left past the position) and advances by that count. A position at or past
  // the end gives 0 bytes and S_OK. For example, with size 10, position 8 and cb 5: available is
  // 2, so 2 bytes are copied and the position becomes 10.
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    // Zeroed first, so the count is 0 even on the invalid-pointer return.
    if (pcbRead != nullptr) *pcbRead = 0;
    if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
    std::lock_guard guard(data_->lock);
    const auto& bytes = data_->bytes;
    const ULONGLONG available = position_ < bytes.size() ? bytes.size() - position_ : 0;
    // The narrowing cast cannot truncate, because the minimum is at most cb, which is a ULONG.
    const auto count = static_cast<ULONG>(std::min<ULONGLONG>(cb, available));
    if (count != 0) std::memcpy(pv, bytes.data() + position_, count);
    position_ += count;
    if (pcbRead != nullptr) *pcbRead = count;
    return S_OK;
  }

  // Grows the vector to position + cb when needed. resize value-initialises new bytes, so a gap
  // left by seeking past the end reads as zeros. For example, with size 4, position 6 and cb 2:
  // end is 8, and bytes 4 and 5 become 0.
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten != nullptr) *pcbWritten = 0;
    if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
    std::lock_guard guard(data_->lock);
    // Computed in 64 bits, where position_ (at most kMaxStreamSize) plus a 32-bit cb cannot wrap.
    const ULONGLONG end = position_ + cb;
    // Refused before any change, so the size and position stay as they were.
    if (end > kMaxStreamSize) return STG_E_MEDIUMFULL;
    auto& bytes = data_->bytes;
    // A failed allocation is reported as a full medium, with the bytes and position untouched.
    try {
      if (end > bytes.size()) bytes.resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc&) {
      return STG_E_MEDIUMFULL;
    }
    // Skipped for cb 0, because pv may then be null.
    if (cb != 0) std::memcpy(bytes.data() + position_, pv, cb);
    position_ = end;
    if (pcbWritten != nullptr) *pcbWritten = cb;
    return S_OK;
  }

  // Picks the base from the origin, then accepts only a result in [0, kMaxStreamSize]. The stream
  // size is not changed, so a position past the end is allowed. For example, with size 10 and
  // STREAM_SEEK_END: a move of -4 gives 6, and a move of -11 gives STG_E_SEEKERROR.
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    std::lock_guard guard(data_->lock);
    LONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(data_->bytes.size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    // Both are within 2^31 and the move is checked before it is added, so nothing overflows.
    if (move.QuadPart < -base || move.QuadPart > static_cast<LONGLONG>(kMaxStreamSize) - base) return STG_E_SEEKERROR;
    // Reached only after the range check, so on error the position is unchanged.
    position_ = static_cast<ULONGLONG>(base + move.QuadPart);
    if (newPosition != nullptr) newPosition->QuadPart = position_;
    return S_OK;
  }

  // Leaves the position alone. After shrinking below the position, Read returns 0 bytes, and the
  // next Write zero-fills up to the position.
  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > kMaxStreamSize) return STG_E_MEDIUMFULL;
    std::lock_guard guard(data_->lock);
    try {
      data_->bytes.resize(static_cast<std::size_t>(size.QuadPart));
    } catch (const std::bad_alloc&) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }

  // Copying to another stream is not supported. Commit and Revert succeed without effect, since
  // the vector is the only storage.
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  // Region locking is refused both ways.
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  // Zeroes the whole structure, so the name pointer is null and all times are 0. Only the type and
  // the size are filled in, and the flag is ignored.
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    std::lock_guard guard(data_->lock);
    stat->cbSize.QuadPart = data_->bytes.size();
    return S_OK;
  }

  // The new stream starts at this stream's current position and shares the same bytes. After that,
  // the two positions move independently.
  HRESULT Clone(IStream** out) override {
    if (out == nullptr) return STG_E_INVALIDPOINTER;
    ULONGLONG position;
    {
      std::lock_guard guard(data_->lock);
      position = position_;
    }
    // Called after the lock is released; the new object gets a reference to the same StreamData.
    return dob::com::createObject<MemoryStream>(out, data_, position);
  }

 private:
  // Shared ownership keeps the bytes alive while any clone is alive.
  std::shared_ptr<StreamData> data_;
  ULONGLONG position_;  // guarded by data_->lock
};

}  // namespace

// Supports only a null hGlobal, which gives a new, empty memory stream; any other handle is
// refused. fDeleteOnRelease is ignored. *ppstm is nulled first, so every failure after the ppstm
// check leaves it null.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL /*fDeleteOnRelease*/, LPSTREAM* ppstm) {
  if (ppstm == nullptr) return E_INVALIDARG;
  *ppstm = nullptr;
  if (hGlobal != nullptr) return E_INVALIDARG;
  return dob::com::createObject<MemoryStream>(ppstm);
}

namespace dob::com {

// Makes a single Read call and does not loop. A short read gives STG_E_READFAULT, but the bytes
// that were read are still consumed; on a MemoryStream this happens when fewer than size bytes
// remain.
HRESULT readExactly(IStream* stream, void* data, ULONG size) {
  ULONG read = 0;
  const HRESULT hr = stream->Read(data, size, &read);
  if (FAILED(hr)) return hr;
  return read == size ? S_OK : STG_E_READFAULT;
}

// Makes a single Write call. A short count gives STG_E_WRITEFAULT, and a failure code from Write
// is passed through unchanged.
HRESULT writeAll(IStream* stream, const void* data, ULONG size) {
  ULONG written = 0;
  const HRESULT hr = stream->Write(data, size, &written);
  if (FAILED(hr)) return hr;
  return written == size ? S_OK : STG_E_WRITEFAULT;
}

}  // namespace dob::com
