// Monikers and the interfaces around them: the bind context, IMoniker, IROTData, IMarshal, IClassActivator,
// IParseDisplayName with the item containers, IExternalConnection; the runtime's item, class, anti- and
// generic composite monikers and the display-name parser.
//
// Display names that MkParseDisplayName understands, component after component:
//   <ProgID>:...        the first component: the class named by the ProgID parses the text itself
//                       (IParseDisplayName of its class object, else of a new object of the class)
//   clsid:<CLSID>[:]    a class moniker (the CLSID without braces)
//   !<item>             an item moniker with the delimiter "!"; the item runs to the end of the text
//   anything else       after a first component: handed to the moniker built so far (IMoniker::ParseDisplayName)
// Item names run to the end of the text because the item containers of this system name items by any text:
// the driver factory's items are a CLSID followed by any suffix.
#pragma once

#include <string>

#include "platform/com/activation.h"
#include "platform/com/storage.h"
#include "platform/com/unknown.h"

using LCID = DWORD;

struct IBindCtx;
struct IMoniker;
struct IEnumMoniker;
struct IEnumString;
struct IRunningObjectTable;

enum MKSYS : DWORD {
  MKSYS_NONE = 0,
  MKSYS_GENERICCOMPOSITE = 1,
  MKSYS_FILEMONIKER = 2,
  MKSYS_ANTIMONIKER = 3,
  MKSYS_ITEMMONIKER = 4,
  MKSYS_POINTERMONIKER = 5,
  MKSYS_CLASSMONIKER = 7,
};
enum MKRREDUCE : DWORD {
  MKRREDUCE_ONE = 3 << 16,
  MKRREDUCE_TOUSER = 2 << 16,
  MKRREDUCE_THROUGHUSER = 1 << 16,
  MKRREDUCE_ALL = 0,
};
enum BINDSPEED : DWORD { BINDSPEED_INDEFINITE = 1, BINDSPEED_MODERATE = 2, BINDSPEED_IMMEDIATE = 3 };
enum EXTCONN : DWORD { EXTCONN_STRONG = 1, EXTCONN_WEAK = 2, EXTCONN_CALLABLE = 4 };
enum MSHCTX : DWORD { MSHCTX_LOCAL = 0, MSHCTX_NOSHAREDMEM = 1, MSHCTX_DIFFERENTMACHINE = 2, MSHCTX_INPROC = 3 };
enum MSHLFLAGS : DWORD { MSHLFLAGS_NORMAL = 0, MSHLFLAGS_TABLESTRONG = 1, MSHLFLAGS_TABLEWEAK = 2 };

struct BIND_OPTS {
  DWORD cbStruct;
  DWORD grfFlags;
  DWORD grfMode;
  DWORD dwTickCountDeadline;
};
struct BIND_OPTS2 : BIND_OPTS {
  DWORD dwTrackFlags;
  DWORD dwClassContext;
  LCID locale;
  COSERVERINFO* pServerInfo;
};

struct IEnumUnknown : IUnknown {
  virtual HRESULT Next(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumUnknown** ppenum) = 0;

 protected:
  ~IEnumUnknown() = default;
};
DOB_DECLARE_IID(IEnumUnknown, "00000100-0000-0000-C000-000000000046");

struct IEnumMoniker : IUnknown {
  virtual HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMoniker** ppenum) = 0;

 protected:
  ~IEnumMoniker() = default;
};
DOB_DECLARE_IID(IEnumMoniker, "00000102-0000-0000-C000-000000000046");

struct IBindCtx : IUnknown {
  virtual HRESULT RegisterObjectBound(IUnknown* punk) = 0;
  virtual HRESULT RevokeObjectBound(IUnknown* punk) = 0;
  virtual HRESULT ReleaseBoundObjects() = 0;
  virtual HRESULT SetBindOptions(BIND_OPTS* pbindopts) = 0;
  virtual HRESULT GetBindOptions(BIND_OPTS* pbindopts) = 0;
  virtual HRESULT GetRunningObjectTable(IRunningObjectTable** pprot) = 0;
  virtual HRESULT RegisterObjectParam(LPOLESTR pszKey, IUnknown* punk) = 0;
  virtual HRESULT GetObjectParam(LPOLESTR pszKey, IUnknown** ppunk) = 0;
  virtual HRESULT EnumObjectParam(IEnumString** ppenum) = 0;
  virtual HRESULT RevokeObjectParam(LPOLESTR pszKey) = 0;

 protected:
  ~IBindCtx() = default;
};
DOB_DECLARE_IID(IBindCtx, "0000000E-0000-0000-C000-000000000046");

struct IMoniker : IPersistStream {
  virtual HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) = 0;
  virtual HRESULT BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) = 0;
  virtual HRESULT Reduce(IBindCtx* pbc, DWORD dwReduceHowFar, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) = 0;
  virtual HRESULT ComposeWith(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric, IMoniker** ppmkComposite) = 0;
  virtual HRESULT Enum(BOOL fForward, IEnumMoniker** ppenumMoniker) = 0;
  virtual HRESULT IsEqual(IMoniker* pmkOtherMoniker) = 0;
  virtual HRESULT Hash(DWORD* pdwHash) = 0;
  virtual HRESULT IsRunning(IBindCtx* pbc, IMoniker* pmkToLeft, IMoniker* pmkNewlyRunning) = 0;
  virtual HRESULT GetTimeOfLastChange(IBindCtx* pbc, IMoniker* pmkToLeft, FILETIME* pFileTime) = 0;
  virtual HRESULT Inverse(IMoniker** ppmk) = 0;
  virtual HRESULT CommonPrefixWith(IMoniker* pmkOther, IMoniker** ppmkPrefix) = 0;
  virtual HRESULT RelativePathTo(IMoniker* pmkOther, IMoniker** ppmkRelPath) = 0;
  virtual HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) = 0;
  virtual HRESULT ParseDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR pszDisplayName, ULONG* pchEaten,
                                   IMoniker** ppmkOut) = 0;
  virtual HRESULT IsSystemMoniker(DWORD* pdwMksys) = 0;

 protected:
  ~IMoniker() = default;
};
DOB_DECLARE_IID(IMoniker, "0000000F-0000-0000-C000-000000000046");
using LPMONIKER = IMoniker*;

struct IROTData : IUnknown {
  virtual HRESULT GetComparisonData(BYTE* pbData, ULONG cbMax, ULONG* pcbData) = 0;

 protected:
  ~IROTData() = default;
};
DOB_DECLARE_IID(IROTData, "F29F6BC0-5021-11CE-AA15-00006901293F");

struct IMarshal : IUnknown {
  virtual HRESULT GetUnmarshalClass(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
                                    CLSID* pCid) = 0;
  virtual HRESULT GetMarshalSizeMax(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
                                    DWORD* pSize) = 0;
  virtual HRESULT MarshalInterface(IStream* pStm, REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                   DWORD mshlflags) = 0;
  virtual HRESULT UnmarshalInterface(IStream* pStm, REFIID riid, void** ppv) = 0;
  virtual HRESULT ReleaseMarshalData(IStream* pStm) = 0;
  virtual HRESULT DisconnectObject(DWORD dwReserved) = 0;

 protected:
  ~IMarshal() = default;
};
DOB_DECLARE_IID(IMarshal, "00000003-0000-0000-C000-000000000046");

struct IClassActivator : IUnknown {
  virtual HRESULT GetClassObject(REFCLSID rclsid, DWORD dwClassContext, LCID locale, REFIID riid, void** ppv) = 0;

 protected:
  ~IClassActivator() = default;
};
DOB_DECLARE_IID(IClassActivator, "00000140-0000-0000-C000-000000000046");

// The item-container interfaces. The interface library states them too (interfaces/idobuf.idl), so that their
// slots are checked and their proxies and stubs generated; a bind context never travels (the stub passes null).
struct IParseDisplayName : IUnknown {
  virtual HRESULT ParseDisplayName(IBindCtx* pbc, LPOLESTR pszDisplayName, ULONG* pchEaten, IMoniker** ppmkOut) = 0;

 protected:
  ~IParseDisplayName() = default;
};
DOB_DECLARE_IID(IParseDisplayName, "0000011A-0000-0000-C000-000000000046");

struct IOleContainer : IParseDisplayName {
  virtual HRESULT EnumObjects(DWORD grfFlags, IEnumUnknown** ppenum) = 0;
  virtual HRESULT LockContainer(BOOL fLock) = 0;

 protected:
  ~IOleContainer() = default;
};
DOB_DECLARE_IID(IOleContainer, "0000011B-0000-0000-C000-000000000046");

struct IOleItemContainer : IOleContainer {
  virtual HRESULT GetObject(LPOLESTR pszItem, DWORD dwSpeedNeeded, IBindCtx* pbc, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT GetObjectStorage(LPOLESTR pszItem, IBindCtx* pbc, REFIID riid, void** ppvStorage) = 0;
  virtual HRESULT IsRunning(LPOLESTR pszItem) = 0;

 protected:
  ~IOleItemContainer() = default;
};
DOB_DECLARE_IID(IOleItemContainer, "0000011C-0000-0000-C000-000000000046");

struct IExternalConnection : IUnknown {
  virtual DWORD AddConnection(DWORD extconn, DWORD reserved) = 0;
  virtual DWORD ReleaseConnection(DWORD extconn, DWORD reserved, BOOL fLastReleaseCloses) = 0;

 protected:
  ~IExternalConnection() = default;
};
DOB_DECLARE_IID(IExternalConnection, "00000019-0000-0000-C000-000000000046");

inline constexpr CLSID CLSID_ItemMoniker = ::dob::com::guid("00000304-0000-0000-C000-000000000046");
inline constexpr CLSID CLSID_AntiMoniker = ::dob::com::guid("00000305-0000-0000-C000-000000000046");
inline constexpr CLSID CLSID_CompositeMoniker = ::dob::com::guid("00000309-0000-0000-C000-000000000046");
inline constexpr CLSID CLSID_ClassMoniker = ::dob::com::guid("0000031A-0000-0000-C000-000000000046");

// A new bind context: no bound objects, no parameters, class context CLSCTX_SERVER, no server information.
// reserved must be 0.
HRESULT CreateBindCtx(DWORD reserved, IBindCtx** ppbc);
// An item moniker: its display name is the delimiter followed by the item. E_INVALIDARG for a null item.
HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, IMoniker** ppmk);
// A class moniker: binds to the class object of clsid, through the IClassActivator of a moniker on its left
// when it has one, otherwise with the bind context's class context and server information.
HRESULT CreateClassMoniker(REFCLSID rclsid, IMoniker** ppmk);
HRESULT CreateAntiMoniker(IMoniker** ppmk);
// left then right: a generic composite, flattened, where each touching pair that composes without a generic
// composite (an anti-moniker cancelling its left neighbour, for one) is composed first. Null on either side
// gives the other; nothing left gives S_OK with null.
HRESULT CreateGenericComposite(IMoniker* pmkFirst, IMoniker* pmkRest, IMoniker** ppmkComposite);
// See the head of this file. *pchEaten is the count of characters parsed, also on a failure (where parsing
// stopped); *ppmk is null on a failure. MK_E_SYNTAX for a text that names nothing.
HRESULT MkParseDisplayName(IBindCtx* pbc, LPCOLESTR szUserName, ULONG* pchEaten, LPMONIKER* ppmk);
// The longest run of leading components the two have in common: MK_S_US (equal), MK_S_ME (this is the
// prefix), MK_S_HIM (the other is), S_OK (a shorter prefix) or MK_E_NOPREFIX (none).
HRESULT MonikerCommonPrefixWith(IMoniker* pmkThis, IMoniker* pmkOther, IMoniker** ppmkCommon);
// The moniker that leads from src to dest: without a common prefix the destination itself (MK_S_HIM); with one,
// anti-monikers for the rest of the source followed by the rest of the destination.
HRESULT MonikerRelativePathTo(IMoniker* pmkSrc, IMoniker* pmkDest, IMoniker** ppmkRelPath, BOOL dwReserved);

namespace dob::com {

// A copy of text in task-allocator memory (CoTaskMemAlloc), terminated; null when it cannot be had.
LPOLESTR taskString(std::u16string_view text);
// The system moniker kind (IsSystemMoniker), MKSYS_NONE when it answers none.
DWORD monikerKind(IMoniker* moniker);

}  // namespace dob::com
