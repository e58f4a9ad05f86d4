// The driver factory's class object (coclass KuzniaClassFactory): an item container whose items are driver
// objects. An item name is the 36 characters of a driver CLSID without braces, optionally followed by any text
// that tells shared instances of one driver apart; the first request of an item creates the driver object, and
// every later request of the same item, from any client, gets that same object until the cache is emptied.
//
// The cache is emptied when the last open of the factory is closed (DobKuznia: Open, Close) and when the class
// object goes. Opens are counted per client: a client's Close without an Open of its own is refused, and a
// client whose connection ends has its opens dropped.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "interfaces/idobuf.h"
#include "platform/com/object.h"
#include "platform/com/remote/callcontext.h"

namespace kuznia {

// True for the classes the factory creates: the drivers of the system (VidUZ, DodAZ, ZovED, Thermal).
bool isDriverClass(REFCLSID clsid);

class CKuzniaClassFactory final
    : public dob::com::ComObject<CKuzniaClassFactory, IOleItemContainer, DobKuznia, IExternalConnection> {
 public:
  using InterfaceMap = dob::com::InterfaceMap<
      dob::com::Expose<IOleItemContainer>, dob::com::Expose<IOleContainer, IOleItemContainer>,
      dob::com::Expose<IParseDisplayName, IOleItemContainer>, dob::com::Expose<DobKuznia>,
      dob::com::Expose<IExternalConnection>>;

  // onShutdown: called when the last strong external connection is released (the server's shutdown event).
  explicit CKuzniaClassFactory(std::function<void()> onShutdown = {});

  HRESULT FinalConstruct();
  void FinalRelease();

  // IParseDisplayName: an item moniker ("!" and the name without its first character); the whole text is eaten.
  HRESULT ParseDisplayName(IBindCtx* pbc, LPOLESTR pszDisplayName, ULONG* pchEaten, IMoniker** ppmkOut) override;
  // IOleContainer
  HRESULT EnumObjects(DWORD grfFlags, IEnumUnknown** ppenum) override;
  HRESULT LockContainer(BOOL fLock) override;
  // IOleItemContainer
  HRESULT GetObject(LPOLESTR pszItem, DWORD dwSpeedNeeded, IBindCtx* pbc, REFIID riid, void** ppvObject) override;
  HRESULT GetObjectStorage(LPOLESTR pszItem, IBindCtx* pbc, REFIID riid, void** ppvStorage) override;
  HRESULT IsRunning(LPOLESTR pszItem) override;
  // DobKuznia
  HRESULT Open() override;
  HRESULT Close() override;
  // IExternalConnection
  DWORD AddConnection(DWORD extconn, DWORD reserved) override;
  DWORD ReleaseConnection(DWORD extconn, DWORD reserved, BOOL fLastReleaseCloses) override;

  // The state the factory shares with the handler of ended clients.
  struct State;

 private:
  std::shared_ptr<State> state_;
  std::uint64_t endedHandler_ = 0;
  std::function<void()> onShutdown_;
};

}  // namespace kuznia
