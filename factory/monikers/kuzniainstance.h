// The factory moniker (coclass KuzniaInstance): a moniker that names a computer. Parsed from a display name that
// begins with "KuzniaInstance.1:" or "KuzniaInstance:" (letter case ignored), it keeps the computer name up to
// the next colon and hands later text to the system's parser; in a composite it is the left context of class
// activation, so that a class moniker on its right gets its class object from that computer:
//   KuzniaInstance:PC1:clsid:0FE7AE69-956B-11D6-B97B-000102CD13C0:!<driver CLSID>[suffix]
// binds to the driver object the factory on PC1 holds for that item.
//
// Persisted form (Save, Load, marshalling by value), little-endian: the signature 16 (4 bytes), the byte length
// n of the display name with its terminator (4 bytes), the UTF-16 display name with its terminator.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "interfaces/idobuf.h"
#include "platform/com/computername.h"
#include "platform/com/object.h"

namespace kuznia {

// A computer name is a host name (platform/com/computername.h). The longest display name the moniker holds:
// "KuzniaInstance.1:" + the longest computer name + ":".
inline constexpr std::size_t kMaxDisplayName = 17 + dob::com::kMaxComputerName + 1;

class CKuzniaInstance final : public dob::com::ComObject<CKuzniaInstance, IMoniker, IParseDisplayName, IROTData,
                                                         IMarshal, IClassActivator> {
 public:
  using InterfaceMap = dob::com::InterfaceMap<
      dob::com::Expose<IMoniker>, dob::com::Expose<IPersistStream, IMoniker>, dob::com::Expose<IPersist, IMoniker>,
      dob::com::Expose<IParseDisplayName>, dob::com::Expose<IROTData>, dob::com::Expose<IMarshal>,
      dob::com::Expose<IClassActivator>>;

  // IPersist, IPersistStream
  HRESULT GetClassID(CLSID* pClassID) override;
  HRESULT IsDirty() override;
  HRESULT Load(IStream* pStm) override;
  HRESULT Save(IStream* pStm, BOOL fClearDirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER* pcbSize) override;
  // IMoniker
  HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) override;
  HRESULT BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) override;
  HRESULT Reduce(IBindCtx* pbc, DWORD dwReduceHowFar, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) override;
  HRESULT ComposeWith(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric, IMoniker** ppmkComposite) override;
  HRESULT Enum(BOOL fForward, IEnumMoniker** ppenumMoniker) override;
  HRESULT IsEqual(IMoniker* pmkOtherMoniker) override;
  HRESULT Hash(DWORD* pdwHash) override;
  HRESULT IsRunning(IBindCtx* pbc, IMoniker* pmkToLeft, IMoniker* pmkNewlyRunning) override;
  HRESULT GetTimeOfLastChange(IBindCtx* pbc, IMoniker* pmkToLeft, FILETIME* pFileTime) override;
  HRESULT Inverse(IMoniker** ppmk) override;
  HRESULT CommonPrefixWith(IMoniker* pmkOther, IMoniker** ppmkPrefix) override;
  HRESULT RelativePathTo(IMoniker* pmkOther, IMoniker** ppmkRelPath) override;
  HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) override;
  HRESULT ParseDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR pszDisplayName, ULONG* pchEaten,
                           IMoniker** ppmkOut) override;
  HRESULT IsSystemMoniker(DWORD* pdwMksys) override;
  // IParseDisplayName: as IMoniker's, with no left moniker.
  HRESULT ParseDisplayName(IBindCtx* pbc, LPOLESTR pszDisplayName, ULONG* pchEaten, IMoniker** ppmkOut) override;
  // IROTData
  HRESULT GetComparisonData(BYTE* pbData, ULONG cbMax, ULONG* pcbData) override;
  // IMarshal: by value, the persisted form.
  HRESULT GetUnmarshalClass(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
                            CLSID* pCid) override;
  HRESULT GetMarshalSizeMax(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
                            DWORD* pSize) override;
  HRESULT MarshalInterface(IStream* pStm, REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                           DWORD mshlflags) override;
  HRESULT UnmarshalInterface(IStream* pStm, REFIID riid, void** ppv) override;
  HRESULT ReleaseMarshalData(IStream* pStm) override;
  HRESULT DisconnectObject(DWORD dwReserved) override;
  // IClassActivator: the class object from the named computer.
  HRESULT GetClassObject(REFCLSID rclsid, DWORD dwClassContext, LCID locale, REFIID riid, void** ppv) override;

 private:
  // The display name, computed from the computer name when not cached yet; E_UNEXPECTED without a computer.
  HRESULT cachedDisplayName(std::u16string& name);
  // The comparison data (the cached display name's bytes); E_UNEXPECTED before a display name is cached.
  HRESULT comparisonData(std::u16string& name);

  std::mutex lock_;
  std::optional<std::u16string> computer_;     // null until parsed
  std::optional<std::u16string> displayName_;  // null until computed or loaded
};

}  // namespace kuznia
