// In-process activation: a server library registered by its own script, created by CLSID, unloaded when idle.
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/com/server.h"
#include "platform/com/tests/counted_unknown.h"
#include "platform/com/tests/private_registry.h"
#include "platform/com/tests/testserver/testserver.h"

namespace {

// Full path of the test server library, supplied by the build through DOB_COM_TESTSERVER_PATH.
const std::filesystem::path kServerPath = DOB_COM_TESTSERVER_PATH;

// An object of this program, to show that the server library counts only its own objects.
class LocalCounter final : public dob::com::ComObject<LocalCounter, ITestCounter> {
 public:
  // Add and get_Total do nothing useful; the object exists so that this program's module holds one
  // lock of its own during the activation test.
  HRESULT Add(std::int32_t) override { return S_OK; }
  HRESULT get_Total(std::int32_t* total) override { return *total = 0, S_OK; }
  // Reports this program's module lock count, which the activation test compares with the server's
  // own count.
  HRESULT get_ServerLocks(std::int32_t* locks) override { return *locks = dob::com::thisModule().lockCount(), S_OK; }
};
// A library path registered in FailuresAnswerTheirOwnCodes and RegistrationNeedsAnAbsolutePath.
// Both expect it to be refused with CO_E_ERRORINDLL.
const std::filesystem::path kRuntimePath = DOB_COM_RUNTIME_PATH;

// Each test starts from PrivateRegistryTest's registry, with the test server registered through
// its own registration entry point.
class Activation : public PrivateRegistryTest {
 protected:
  void SetUp() override {
    PrivateRegistryTest::SetUp();
    // true registers the library; UnregisteredServerIsNoLongerFound passes false to undo it.
    ASSERT_EQ(S_OK, dob::com::registerServerLibrary(kServerPath, true));
  }
  void TearDown() override {
    // Runs before the base TearDown, so idle server libraries loaded by the test are released
    // while the private registry still exists.
    CoFreeUnusedLibraries();
    PrivateRegistryTest::TearDown();
  }
  // Writes the default (unnamed) value of the class's InprocServer32 key, which is where the path
  // is looked up.
  static void registerPath(const CLSID& clsid, const std::string& path) {
    writeString(HKEY_CLASSES_ROOT, "CLSID\\" + dob::com::guidToString(clsid) + "\\InprocServer32", nullptr, path);
  }
};

// Compares canonical forms, so a registered path that differs only by links or dot segments still
// matches.
TEST_F(Activation, RegistrationWritesTheModulePath) {
  const auto path = dob::com::inprocServerPath(CLSID_TestCounter);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(std::filesystem::canonical(kServerPath), std::filesystem::canonical(*path));
  EXPECT_EQ("Both", readString(HKEY_CLASSES_ROOT, "CLSID\\{5E1D0C01-7A2B-4C3D-9E4F-0000000000C1}\\InprocServer32",
                               "ThreadingModel"));
}

// LocalCounter is created first, so each module has exactly one live object of its own when the
// two lock counts are read.
TEST_F(Activation, CreatedByClsidUsedReleasedAndUnloaded) {
  ComPtr<ITestCounter> local;
  ASSERT_EQ(S_OK, dob::com::createObject<LocalCounter>(local.put()));
  ComPtr<ITestCounter> counter;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                                   counter.putVoid()));
  ASSERT_TRUE(counter);
  counter->Add(40);
  counter->Add(2);
  std::int32_t total = 0;
  ASSERT_EQ(S_OK, counter->get_Total(&total));
  EXPECT_EQ(42, total);
  std::int32_t locks = 0;
  counter->get_ServerLocks(&locks);
  EXPECT_EQ(1, locks);  // the server counts its own objects, apart from this program's
  local->get_ServerLocks(&locks);
  EXPECT_EQ(1, locks);  // and this program its own
  EXPECT_EQ(1u, dob::com::loadedServerCount());

  // The counter still holds a server object, so the library must stay loaded.
  CoFreeUnusedLibraries();
  EXPECT_EQ(1u, dob::com::loadedServerCount()) << "unloaded while an object lives";

  counter = nullptr;
  // The last server object is gone, so this call unloads the library.
  CoFreeUnusedLibraries();
  EXPECT_EQ(0u, dob::com::loadedServerCount());

  // Loaded again on the next request.
  ASSERT_EQ(S_OK, counter.createInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER));
  // Released so that TearDown's CoFreeUnusedLibraries can unload the library again.
  counter = nullptr;
}

TEST_F(Activation, LockServerKeepsTheLibraryLoaded) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   factory.putVoid()));
  // The lock keeps the library loaded even after the factory is released.
  factory->LockServer(TRUE);
  factory = nullptr;
  CoFreeUnusedLibraries();
  EXPECT_EQ(1u, dob::com::loadedServerCount());
  // The library is still loaded here, so this returns a factory from the same module, and its
  // LockServer(FALSE) balances the earlier lock.
  ASSERT_EQ(S_OK, CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   factory.putVoid()));
  factory->LockServer(FALSE);
  factory = nullptr;
  CoFreeUnusedLibraries();
  EXPECT_EQ(0u, dob::com::loadedServerCount());
}

// Two requests return the same class object pointer. Asking the class object for a non-factory
// interface fails with E_NOINTERFACE and leaves the pointer empty.
TEST_F(Activation, ClassObjectIsCachedPerModule) {
  ComPtr<IClassFactory> first;
  ComPtr<IClassFactory> second;
  ASSERT_EQ(S_OK, CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, first.putVoid()));
  ASSERT_EQ(S_OK, CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, second.putVoid()));
  EXPECT_EQ(first.get(), second.get());
  ComPtr<IUnknown> notAFactory;
  EXPECT_EQ(E_NOINTERFACE, CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_ITestCounter,
                                            notAFactory.putVoid()));
}

// The inner object's IUnknown is private to it, but interfaces obtained through it delegate AddRef
// and Release to the outer object. outer starts at 1 reference, so holding counter gives 2, and
// releasing it gives 1.
TEST_F(Activation, AggregationThroughCoCreateInstance) {
  CountedUnknown outer;
  ComPtr<IUnknown> inner;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TestCounter, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, inner.putVoid()));
  ComPtr<ITestCounter> counter;
  ASSERT_EQ(S_OK, inner.as(&counter));
  EXPECT_EQ(2u, outer.refs);
  counter = nullptr;
  EXPECT_EQ(1u, outer.refs);
  // Aggregation asks for IUnknown only.
  ComPtr<IUnknown> refused;
  // Creating with an outer object but asking for any interface other than IUnknown is refused.
  EXPECT_EQ(CLASS_E_NOAGGREGATION,
            CoCreateInstance(CLSID_TestCounter, &outer, CLSCTX_INPROC_SERVER, IID_ITestCounter, refused.putVoid()));
}

// Each case expects its own failure code and a null result. Examples: a relative path is not
// found, a library without the export gives CO_E_ERRORINDLL, and a loaded server that lacks the
// CLSID gives CLASS_E_CLASSNOTAVAILABLE. Asking only for a local server gives REGDB_E_CLASSNOTREG
// even though an in-process registration exists.
TEST_F(Activation, FailuresAnswerTheirOwnCodes) {
  struct Case {
    const char* what;
    CLSID clsid;
    std::string path;  // empty: not registered
    DWORD context;
    HRESULT expected;
  };
  const Case cases[] = {
      {"not registered", dob::com::guid("5E1D0C01-7A2B-4C3D-9E4F-0000000000D1"), "", CLSCTX_ALL, REGDB_E_CLASSNOTREG},
      {"only a local server asked", CLSID_TestCounter, "", CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
      {"relative path", dob::com::guid("5E1D0C01-7A2B-4C3D-9E4F-0000000000D2"), "libdob_com_testserver.so",
       CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {"missing file", dob::com::guid("5E1D0C01-7A2B-4C3D-9E4F-0000000000D3"), "/nonexistent/libnothing.so",
       CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {"library without the export", dob::com::guid("5E1D0C01-7A2B-4C3D-9E4F-0000000000D4"), kRuntimePath.string(),
       CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
      {"server without the class", dob::com::guid("5E1D0C01-7A2B-4C3D-9E4F-0000000000D5"), kServerPath.string(),
       CLSCTX_INPROC_SERVER, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    // Registrations accumulate within the test, which is why each case uses its own CLSID.
    if (!c.path.empty()) registerPath(c.clsid, c.path);
    ComPtr<IUnknown> object;
    EXPECT_EQ(c.expected, CoCreateInstance(c.clsid, nullptr, c.context, IID_IUnknown, object.putVoid())) << c.what;
    EXPECT_FALSE(object) << c.what;
  }
}

TEST_F(Activation, LocalServerSeamIsCalledForLocalRequests) {
  DWORD seenContext = 0;
  // The hook sees the requested context, and its HRESULT reaches the caller unchanged.
  dob::com::setLocalServerActivator([&](REFCLSID, DWORD context, REFIID, void** ppv) {
    seenContext = context;
    *ppv = nullptr;
    return CO_E_SERVER_EXEC_FAILURE;
  });
  ComPtr<IUnknown> object;
  EXPECT_EQ(CO_E_SERVER_EXEC_FAILURE, CoCreateInstance(dob::com::guid("5E1D0C01-7A2B-4C3D-9E4F-0000000000D6"), nullptr,
                                                       CLSCTX_LOCAL_SERVER, IID_IUnknown, object.putVoid()));
  EXPECT_EQ(static_cast<DWORD>(CLSCTX_LOCAL_SERVER), seenContext);
  // Cleared so later tests go back to having no local activator.
  dob::com::setLocalServerActivator(nullptr);
}

// Unregistering removes the class key and the ProgID key, but keeps the shared CLSID parent key.
TEST_F(Activation, UnregisteredServerIsNoLongerFound) {
  ASSERT_EQ(S_OK, dob::com::registerServerLibrary(kServerPath, false));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "CLSID\\{5E1D0C01-7A2B-4C3D-9E4F-0000000000C1}"));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "Dobmar.TestCounter.1"));
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, "CLSID"));
  ComPtr<ITestCounter> counter;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, counter.createInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER));
}

// Registration refuses a relative path, and a library that lacks the registration export, with the
// same codes that activation uses.
TEST_F(Activation, RegistrationNeedsAnAbsolutePath) {
  EXPECT_EQ(CO_E_DLLNOTFOUND, dob::com::registerServerLibrary("libdob_com_testserver.so", true));
  EXPECT_EQ(CO_E_ERRORINDLL, dob::com::registerServerLibrary(kRuntimePath, true));
}

// A thread that never called CoInitializeEx cannot create objects.
TEST_F(Activation, ThreadWithoutApartmentIsRefused) {
  HRESULT hr = S_OK;
  std::thread([&] {
    ComPtr<IUnknown> object;
    hr = CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.putVoid());
  }).join();
  EXPECT_EQ(CO_E_NOTINITIALIZED, hr);
}

// Repeating the same apartment kind answers S_FALSE, and asking for the other kind answers
// RPC_E_CHANGED_MODE. The two CoUninitialize calls match the S_OK and S_FALSE calls.
TEST_F(Activation, ApartmentKindIsRecordedPerThread) {
  HRESULT again = S_OK;
  HRESULT other = S_OK;
  std::thread([&] {
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    other = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
    CoUninitialize();
  }).join();
  EXPECT_EQ(S_FALSE, again);
  EXPECT_EQ(RPC_E_CHANGED_MODE, other);
}

// A class object registered at run time is found before the registry, for the local-server
// context.
TEST_F(Activation, RegisteredClassObjectsComeFirstAndSingleUseServesOnce) {
  CountedUnknown classObject{{IID_IClassFactory}};
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_TestCounter, &classObject, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie));
  ComPtr<IUnknown> first;
  ASSERT_EQ(S_OK, CoGetClassObject(CLSID_TestCounter, CLSCTX_LOCAL_SERVER, nullptr, IID_IUnknown, first.putVoid()));
  EXPECT_EQ(static_cast<IUnknown*>(&classObject), first.get());
  // With REGCLS_SINGLEUSE the object is served once, so the next lookup finds no class.
  first = nullptr;
  ComPtr<IUnknown> second;
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoGetClassObject(CLSID_TestCounter, CLSCTX_LOCAL_SERVER, nullptr, IID_IUnknown, second.putVoid()));
  ASSERT_EQ(S_OK, CoRevokeClassObject(cookie));
  // Revoking drops the table's reference, leaving only the owner's 1. The same cookie cannot be
  // revoked twice.
  EXPECT_EQ(1u, classObject.refs);
  EXPECT_EQ(E_INVALIDARG, CoRevokeClassObject(cookie));
}

}  // namespace

namespace {

// Maps the registered ProgID to its CLSID. An unknown name, a registry-path-like string and an
// empty string all give CO_E_CLASSSTRING.
TEST_F(Activation, ProgIdNamesTheRegisteredClass) {
  CLSID clsid{};
  ASSERT_EQ(S_OK, CLSIDFromProgID(u"Dobmar.TestCounter.1", &clsid));
  EXPECT_TRUE(IsEqualCLSID(CLSID_TestCounter, clsid));
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"Dobmar.Unknown.1", &clsid));
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"CLSID\\x", &clsid));
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"", &clsid));
  LPOLESTR text = nullptr;
  // The text is allocated with task memory, so it is freed with CoTaskMemFree. Hex digits come out
  // upper-case inside braces.
  ASSERT_EQ(S_OK, StringFromCLSID(clsid, &text));
  EXPECT_EQ(u"{5E1D0C01-7A2B-4C3D-9E4F-0000000000C1}", std::u16string(text));
  CoTaskMemFree(text);
}

}  // namespace
