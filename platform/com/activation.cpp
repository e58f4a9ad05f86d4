// Activation: registered class objects, in-process servers found through InprocServer32, the local-server seam.
#include "platform/com/activation.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/apartment.h"
#include "platform/com/comptr.h"
#include "platform/os/dynlib.h"
#include "platform/os/registry.h"

namespace {

// ---- in-process server libraries ----

struct LoadedServer {
  dob::os::DynamicLibrary library;
  LPFNGETCLASSOBJECT getClassObject = nullptr;
  // May be null when the library does not export DllCanUnloadNow; CoFreeUnusedLibraries then never
  // unloads that library.
  LPFNCANUNLOADNOW canUnloadNow = nullptr;
};

struct ServerCache {
  std::mutex lock;
  // Keyed by the path exactly as the registry gives it, so two spellings of one file are two
  // entries. Entries are shared pointers so a caller can keep using a library after the lock is
  // released, and CoFreeUnusedLibraries reads those extra owners from use_count.
  std::map<std::filesystem::path, std::shared_ptr<LoadedServer>> servers;
};

// Never destroyed: libraries stay loaded until CoFreeUnusedLibraries says otherwise, also at exit.
ServerCache& serverCache() {
  static auto* cache = new ServerCache;
  return *cache;
}

std::optional<std::string> readDefaultValue(HKEY root, const std::string& subKey) {
  return dob::os::readStringValue(root, subKey, nullptr);
}

// Lookup and load happen under one lock, so concurrent requests for the same path load it once. A
// library that opens but lacks DllGetClassObject is not cached, so every later request tries it
// again; a missing DllCanUnloadNow is accepted.
HRESULT loadServer(const std::filesystem::path& path, std::shared_ptr<LoadedServer>* out) {
  ServerCache& cache = serverCache();
  std::lock_guard guard(cache.lock);
  auto found = cache.servers.find(path);
  if (found != cache.servers.end()) {
    *out = found->second;
    return S_OK;
  }
  auto server = std::make_shared<LoadedServer>();
  if (!server->library.open(path)) return CO_E_DLLNOTFOUND;
  server->getClassObject = server->library.function<LPFNGETCLASSOBJECT>("DllGetClassObject");
  server->canUnloadNow = server->library.function<LPFNCANUNLOADNOW>("DllCanUnloadNow");
  if (server->getClassObject == nullptr) return CO_E_ERRORINDLL;
  cache.servers.emplace(path, server);
  *out = std::move(server);
  return S_OK;
}

HRESULT inprocClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  const auto path = dob::com::inprocServerPath(clsid);
  // An absent or empty InprocServer32 value means the class has no in-process server.
  if (!path) return REGDB_E_CLASSNOTREG;
  // Libraries load by full path only: never through a search of the current folder or the loader's path.
  if (!path->is_absolute()) return CO_E_DLLNOTFOUND;
  std::shared_ptr<LoadedServer> server;
  const HRESULT hr = loadServer(*path, &server);
  if (FAILED(hr)) return hr;
  // The shared pointer keeps the library loaded while its code runs.
  return server->getClassObject(clsid, riid, ppv);
}

// ---- class objects registered by this process ----

struct RegisteredClass {
  DWORD cookie;
  CLSID clsid;
  dob::com::ComPtr<IUnknown> object;
  DWORD context;
  DWORD flags;
  // Set once a single-use registration has been handed out; the entry then stays in the table,
  // skipped by lookups, until it is revoked.
  bool used = false;
};

struct ClassTable {
  std::mutex lock;
  std::vector<RegisteredClass> entries;
  // Cookies start at 1 and grow by one per registration, so the first registration gets 1 and the
  // second 2.
  DWORD nextCookie = 1;
  // The three seams are copied out under the lock and called after it is released, so a seam may
  // call back into these functions without deadlocking on the non-recursive mutex.
  dob::com::LocalServerActivator localActivator;
  dob::com::RemoteServerActivator remoteActivator;
  dob::com::LocalServerRegistrar localRegistrar;
};

ClassTable& classTable() {
  // Never destroyed, like serverCache.
  static auto* table = new ClassTable;
  return *table;
}

// The registered class object for the request, with a new reference, or null.
dob::com::ComPtr<IUnknown> registeredClassObject(REFCLSID clsid, DWORD context) {
  ClassTable& table = classTable();
  std::lock_guard guard(table.lock);
  for (RegisteredClass& entry : table.entries) {
    // Contexts match by shared bits: an entry registered for CLSCTX_LOCAL_SERVER (0x4) answers a
    // CLSCTX_ALL (0x17) request, since 0x4 & 0x17 is nonzero, but not a CLSCTX_INPROC_SERVER (0x1)
    // one.
    if (!IsEqualCLSID(entry.clsid, clsid) || (entry.context & context) == 0 || entry.used) continue;
    if ((entry.flags & REGCLS_SUSPENDED) != 0) continue;
    // Neither multi-use flag means single use: a registration with flags 0 gives its object once
    // and is marked used.
    if ((entry.flags & (REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE)) == 0) entry.used = true;
    return entry.object;
  }
  return nullptr;
}

// Only CoAddRefServerProcess and CoReleaseServerProcess touch this count; nothing in this file
// acts when it reaches zero.
std::atomic<ULONG> serverProcessReferences{0};

}  // namespace

namespace {

constexpr DWORD kErrorServerUnavailable = 1722;  // RPC_S_SERVER_UNAVAILABLE

// A request for a named computer goes there or nowhere: it never falls back to this computer's classes.
HRESULT remoteClassObject(std::u16string_view computer, REFCLSID clsid, DWORD context, REFIID riid, void** ppv) {
  dob::com::RemoteServerActivator activator;
  {
    ClassTable& table = classTable();
    std::lock_guard guard(table.lock);
    // Copied under the lock and called after it, so the activator may itself install a new
    // activator.
    activator = table.remoteActivator;
  }
  if (!activator) return HRESULT_FROM_WIN32(kErrorServerUnavailable);
  return activator(computer, clsid, context, riid, ppv);
}

}  // namespace

// Lookup order: a named computer goes only to the remote activator; otherwise this process's
// registrations, then the InprocServer32 library when CLSCTX_INPROC_SERVER is asked, then the
// local activator. For CLSCTX_ALL with no registration and no InprocServer32 key, hr stays
// REGDB_E_CLASSNOTREG, the local activator is tried, and with none installed that code is
// returned.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  // Checked before any lookup, so even class objects registered by this process need an
  // initialised apartment on the calling thread.
  if (dob::com::currentApartmentKind() == dob::com::ApartmentKind::None) return CO_E_NOTINITIALIZED;
  if (pServerInfo != nullptr && pServerInfo->pwszName != nullptr && pServerInfo->pwszName[0] != 0)
    return remoteClassObject(pServerInfo->pwszName, rclsid, dwClsContext, riid, ppv);
  if (auto registered = registeredClassObject(rclsid, dwClsContext)) return registered->QueryInterface(riid, ppv);
  HRESULT hr = REGDB_E_CLASSNOTREG;
  if ((dwClsContext & CLSCTX_INPROC_SERVER) != 0) {
    hr = inprocClassObject(rclsid, riid, ppv);
    // Any other inproc outcome, success or a load failure such as CO_E_DLLNOTFOUND, ends the
    // search; only an unregistered class falls through to out-of-process activation.
    if (hr != REGDB_E_CLASSNOTREG) return hr;
  }
  // A CLSCTX_REMOTE_SERVER request without a computer name reaches the local activator.
  if ((dwClsContext & (CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)) != 0) {
    dob::com::LocalServerActivator activator;
    {
      ClassTable& table = classTable();
      std::lock_guard guard(table.lock);
      activator = table.localActivator;
    }
    if (activator) return activator(rclsid, dwClsContext, riid, ppv);
  }
  return hr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  dob::com::ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, factory.putVoid());
  if (FAILED(hr)) return hr;
  // Keeps the call below from running on a factory left null by a call that reported success.
  if (!factory) return E_UNEXPECTED;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  // Cleared because a failing factory may have written to *ppv, so callers see null on every
  // failure.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
  if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
  std::string name;
  for (const OLECHAR* p = progId; *p != 0; ++p) {
    // ProgIDs are ASCII names; anything else names no class.
    if (*p > 0x7E || *p < 0x20 || *p == u'\\' || name.size() >= 255) return CO_E_CLASSSTRING;
    name.push_back(static_cast<char>(*p));
  }
  if (name.empty()) return CO_E_CLASSSTRING;
  const auto text = readDefaultValue(HKEY_CLASSES_ROOT, name + "\\CLSID");
  if (!text) return CO_E_CLASSSTRING;
  const auto parsed = dob::com::parseGuid(*text);
  // The value must also begin with '{', so only the braced form names a class.
  if (!parsed || text->front() != '{') return CO_E_CLASSSTRING;
  *clsid = *parsed;
  return S_OK;
}

void CoFreeUnusedLibraries() {
  ServerCache& cache = serverCache();
  std::vector<std::shared_ptr<LoadedServer>> unloading;
  {
    std::lock_guard guard(cache.lock);
    for (auto it = cache.servers.begin(); it != cache.servers.end();) {
      LoadedServer& server = *it->second;
      // The cache holds one owner; a second means a caller such as inprocClassObject still has the
      // library, so it is kept whatever DllCanUnloadNow would say.
      const bool inUse = it->second.use_count() > 1;
      // DllCanUnloadNow runs with the cache lock held.
      if (!inUse && server.canUnloadNow != nullptr && server.canUnloadNow() == S_OK) {
        unloading.push_back(std::move(it->second));
        it = cache.servers.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Closed outside the lock: a library's finalisers may call back into the runtime.
  unloading.clear();
}

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags, DWORD* lpdwRegister) {
  if (pUnk == nullptr || lpdwRegister == nullptr) return E_INVALIDARG;
  ClassTable& table = classTable();
  DWORD cookie;
  std::function<void(REFCLSID, DWORD, DWORD)> registered;
  {
    std::lock_guard guard(table.lock);
    cookie = table.nextCookie++;
    // used starts false. A second registration of the same CLSID is appended, not replaced, and
    // lookups answer with the first entry that matches and is neither used nor suspended.
    table.entries.push_back({cookie, rclsid, dob::com::ComPtr<IUnknown>(pUnk), dwClsContext, flags});
    // Only registrations that include CLSCTX_LOCAL_SERVER reach the registrar's callback; taking a
    // copy means a concurrent setLocalServerRegistrar does not affect this call.
    if ((dwClsContext & CLSCTX_LOCAL_SERVER) != 0) registered = table.localRegistrar.registered;
  }
  *lpdwRegister = cookie;
  if (registered) registered(rclsid, flags, cookie);  // outside the lock: it may start listening
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
  // Declared first so it is destroyed last: after revoked has run and after the guard has dropped
  // the lock.
  dob::com::ComPtr<IUnknown> released;
  std::function<void(DWORD)> revoked;
  ClassTable& table = classTable();
  {
    std::lock_guard guard(table.lock);
    auto it = std::find_if(table.entries.begin(), table.entries.end(),
                           [&](const RegisteredClass& entry) { return entry.cookie == dwRegister; });
    // An unknown or already revoked cookie answers E_INVALIDARG, so revoking twice fails the
    // second time.
    if (it == table.entries.end()) return E_INVALIDARG;
    if ((it->context & CLSCTX_LOCAL_SERVER) != 0) revoked = table.localRegistrar.revoked;
    released = std::move(it->object);
    table.entries.erase(it);
  }
  if (revoked) revoked(dwRegister);
  return S_OK;  // the class object is released here, outside the lock
}

ULONG CoAddRefServerProcess() { return ++serverProcessReferences; }

ULONG CoReleaseServerProcess() {
  // Decrements without going below zero: compare_exchange_weak reloads current on failure and the
  // loop retries. From 1 it swaps to 0 and returns 0; at 0 it changes nothing and returns 0.
  ULONG current = serverProcessReferences.load();
  while (current != 0 && !serverProcessReferences.compare_exchange_weak(current, current - 1)) {
  }
  return current == 0 ? 0 : current - 1;
}

namespace dob::com {

void setLocalServerActivator(LocalServerActivator activator) {
  ClassTable& table = classTable();
  std::lock_guard guard(table.lock);
  // Calls already in progress keep the activator they copied.
  table.localActivator = std::move(activator);
}

void setRemoteServerActivator(RemoteServerActivator activator) {
  ClassTable& table = classTable();
  std::lock_guard guard(table.lock);
  table.remoteActivator = std::move(activator);
}

void setLocalServerRegistrar(LocalServerRegistrar registrar) {
  ClassTable& table = classTable();
  std::lock_guard guard(table.lock);
  // Replacing the registrar does not tell the new one about registrations made before.
  table.localRegistrar = std::move(registrar);
}

HRESULT getRegisteredClassObject(REFCLSID clsid, DWORD context, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  // Unlike CoGetClassObject there is no apartment check, but the single-use bookkeeping is shared:
  // an object handed out here is no longer found there.
  auto registered = registeredClassObject(clsid, context);
  return registered ? registered->QueryInterface(riid, ppv) : REGDB_E_CLASSNOTREG;
}

std::optional<std::filesystem::path> inprocServerPath(REFCLSID clsid) {
  // The registry's default value of the InprocServer32 key holds the path.
  auto value = readDefaultValue(HKEY_CLASSES_ROOT, "CLSID\\" + guidToString(clsid) + "\\InprocServer32");
  if (!value || value->empty()) return std::nullopt;
  return std::filesystem::path(*value);
}

// Includes libraries that a caller still holds.
std::size_t loadedServerCount() {
  ServerCache& cache = serverCache();
  std::lock_guard guard(cache.lock);
  return cache.servers.size();
}

}  // namespace dob::com
