// Streams and persistence: ISequentialStream, IStream, IPersist, IPersistStream, and an in-memory stream
// (CreateStreamOnHGlobal with no memory block of its own).
#pragma once

#include <cstddef>

#include "platform/com/unknown.h"

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  };
  LONGLONG QuadPart;
};
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  };
  ULONGLONG QuadPart;
};

enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum STGTY : DWORD { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
enum STATFLAG : DWORD { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1 };

struct STATSTG {
  LPOLESTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

inline constexpr HRESULT STG_E_INVALIDFUNCTION = DOB_HR(0x80030001);
inline constexpr HRESULT STG_E_INVALIDPOINTER = DOB_HR(0x80030009);
inline constexpr HRESULT STG_E_SEEKERROR = DOB_HR(0x80030019);
inline constexpr HRESULT STG_E_WRITEFAULT = DOB_HR(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = DOB_HR(0x8003001E);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = DOB_HR(0x80030057);
inline constexpr HRESULT STG_E_MEDIUMFULL = DOB_HR(0x80030070);

struct ISequentialStream : IUnknown {
  virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

 protected:
  ~ISequentialStream() = default;
};
DOB_DECLARE_IID(ISequentialStream, "0C733A30-2A1C-11CE-ADE5-00AA0044773D");

struct IStream : ISequentialStream {
  virtual HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER libNewSize) = 0;
  virtual HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) = 0;
  virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
  virtual HRESULT Clone(IStream** ppstm) = 0;

 protected:
  ~IStream() = default;
};
DOB_DECLARE_IID(IStream, "0000000C-0000-0000-C000-000000000046");
using LPSTREAM = IStream*;

struct IPersist : IUnknown {
  virtual HRESULT GetClassID(CLSID* pClassID) = 0;

 protected:
  ~IPersist() = default;
};
DOB_DECLARE_IID(IPersist, "0000010C-0000-0000-C000-000000000046");

struct IPersistStream : IPersist {
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* pStm) = 0;
  virtual HRESULT Save(IStream* pStm, BOOL fClearDirty) = 0;
  virtual HRESULT GetSizeMax(ULARGE_INTEGER* pcbSize) = 0;

 protected:
  ~IPersistStream() = default;
};
DOB_DECLARE_IID(IPersistStream, "00000109-0000-0000-C000-000000000046");

using HGLOBAL = void*;

// An in-memory stream, empty, positioned at 0. There are no global memory blocks here: hGlobal must be null
// (E_INVALIDARG otherwise) and the stream owns its memory whatever fDeleteOnRelease says. The stream grows up
// to 2 GiB - 1; a write or SetSize beyond that fails with STG_E_MEDIUMFULL.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);

namespace dob::com {

// Reads exactly size bytes: the stream's failure, STG_E_READFAULT when it ends first, S_OK otherwise.
HRESULT readExactly(IStream* stream, void* data, ULONG size);
// Writes size bytes: the stream's failure, STG_E_WRITEFAULT when it takes fewer, S_OK otherwise.
HRESULT writeAll(IStream* stream, const void* data, ULONG size);

}  // namespace dob::com
