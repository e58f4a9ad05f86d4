// Apartments, task memory and object activation: CoInitializeEx, CoCreateInstance, CoGetClassObject.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

enum COINIT : DWORD {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8,
};

enum CLSCTX : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_INPROC = 0x3,
  CLSCTX_SERVER = 0x15,
  CLSCTX_ALL = 0x17,
};

// A thread's apartment: none until CoInitializeEx; the first successful call fixes the kind, later calls
// with the same kind answer S_FALSE and count, a different kind answers RPC_E_CHANGED_MODE.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

void* CoTaskMemAlloc(std::size_t size);
void* CoTaskMemRealloc(void* block, std::size_t size);
void CoTaskMemFree(void* block);

struct COAUTHINFO;
// The computer a class object is asked of: pwszName names it (a host name); the other members are unused here.
struct COSERVERINFO {
  DWORD dwReserved1;
  LPOLESTR pwszName;
  COAUTHINFO* pAuthInfo;
  DWORD dwReserved2;
};

// In-process servers are found under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 and loaded by the full path
// given there. Out-of-process activation answers REGDB_E_CLASSNOTREG until a local-server activator is installed
// (dob::com::setLocalServerActivator). A COSERVERINFO with a non-empty name sends the request to that computer
// through the remote-server activator (dob::com::setRemoteServerActivator), never to this one; without an
// activator such a request answers HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE).
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid, void** ppv);
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv);
// The CLSID a ProgID names (HKEY_CLASSES_ROOT\<ProgID>\CLSID); CO_E_CLASSSTRING when there is none.
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);

// Unloads the in-process server libraries whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// The entry points an in-process server library exports (extern "C").
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID, REFIID, void**);
using LPFNCANUNLOADNOW = HRESULT (*)();
using LPFNREGISTERSERVER = HRESULT (*)();

// Class objects registered by the running process. CoGetClassObject finds them before the registry, for the
// contexts they were registered with. A registration with CLSCTX_LOCAL_SERVER also serves the class to other
// processes once a local-server registrar is installed (dob::com::setLocalServerRegistrar).
enum REGCLS : DWORD {
  REGCLS_SINGLEUSE = 0,
  REGCLS_MULTIPLEUSE = 1,
  REGCLS_MULTI_SEPARATE = 2,
  REGCLS_SUSPENDED = 4,
};
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags, DWORD* lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);
// The count of references that keep a server process running.
ULONG CoAddRefServerProcess();
ULONG CoReleaseServerProcess();

namespace dob::com {

// Seam for out-of-process activation: called for CLSCTX_LOCAL_SERVER (and CLSCTX_REMOTE_SERVER) requests that
// no registered class object answers. Without one, such requests answer REGDB_E_CLASSNOTREG.
using LocalServerActivator = std::function<HRESULT(REFCLSID clsid, DWORD context, REFIID riid, void** ppv)>;
void setLocalServerActivator(LocalServerActivator activator);

// Seam for activation on a named computer: called for requests whose COSERVERINFO names a computer.
using RemoteServerActivator =
    std::function<HRESULT(std::u16string_view computer, REFCLSID clsid, DWORD context, REFIID riid, void** ppv)>;
void setRemoteServerActivator(RemoteServerActivator activator);

// Seam for serving registered classes to other processes: told, on the registering thread, when a class object
// was registered with CLSCTX_LOCAL_SERVER and when such a registration is revoked (before the object is released).
struct LocalServerRegistrar {
  std::function<void(REFCLSID clsid, DWORD flags, DWORD cookie)> registered;
  std::function<void(DWORD cookie)> revoked;
};
void setLocalServerRegistrar(LocalServerRegistrar registrar);

// The class object this process registered for clsid in one of the contexts, as riid with a new reference
// (a single-use registration gives it once); REGDB_E_CLASSNOTREG when there is none to give.
HRESULT getRegisteredClassObject(REFCLSID clsid, DWORD context, REFIID riid, void** ppv);

// The InprocServer32 path registered for a class, when there is one.
std::optional<std::filesystem::path> inprocServerPath(REFCLSID clsid);
// Number of in-process server libraries currently loaded by CoGetClassObject.
std::size_t loadedServerCount();

}  // namespace dob::com
