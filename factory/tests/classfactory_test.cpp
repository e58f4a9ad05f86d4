// The factory's class object in-process: the item cache, one creation per item whoever asks, the opens counted
// per client, the refusal of classes that are no drivers, the item monikers it parses and its external
// connections. Clients are told apart by the caller the cross-process layer sets for each connection.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "factory/kuznia/classfactory.h"
#include "factory/tests/fakedriver.h"
#include "factory/tests/testregistry.h"
#include "platform/com/comptr.h"
#include "platform/os/registry.h"

namespace kuznia {
namespace {

using dob::com::ComPtr;
using dob::com::remote::CallerId;
using dob::com::remote::CallerScope;

// Two caller identities; each CallerScope below makes the factory see the calls inside it as
// coming from that client.
constexpr CallerId kClientA = 1001;
constexpr CallerId kClientB = 1002;
// The text of the CLSID the tests register for the ZovED driver, without braces; as an item name
// it asks the factory for that driver's object.
const std::u16string kZovEDItem = u"FFB4E473-388C-11D9-AAE0-000C2963BED9";

// Counts TestDriver objects alive in the process, so a test can tell whether the cache and the
// test's own references have let go; TearDown expects it back at 0.
std::atomic<int> liveDrivers{0};

// The object DriverClass creates; it answers only IPersist, and its class id is the driver's.
class TestDriver final : public dob::com::ComObject<TestDriver, IPersist> {
 public:
  TestDriver() { ++liveDrivers; }
  ~TestDriver() override { --liveDrivers; }
  HRESULT GetClassID(CLSID* id) override {
    *id = CLSID_ZovED;
    return S_OK;
  }
};

// The driver class of the tests: counts creations; a gate can hold a creation until released.
class DriverClass final : public dob::com::ComObject<DriverClass, IClassFactory> {
 public:
  // The call is counted before the gate and the failure, so a refused creation still counts: a
  // failed creation followed by a good one leaves creations at 2. With failWith set, no object is
  // made and the caller gets that result.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    ++creations;
    if (holdUntil) holdUntil();
    if (FAILED(failWith)) return failWith;
    return dob::com::createInstance<TestDriver>(outer, riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

  // Atomic because concurrent GetObject calls from several threads can reach CreateInstance.
  std::atomic<int> creations{0};
  // Empty by default; when set, every creation runs it first and goes on only once it returns.
  std::function<void()> holdUntil;
  HRESULT failWith = S_OK;
};

// Each test gets its own registry folder, a multithreaded apartment, the two class objects
// registered in this process and a new factory whose shutdown callback only counts.
class ClassFactoryTest : public ::testing::Test {
 public:
  void SetUp() override {
    folder_ = testing::makeRegistryFolder("kuznia-test");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Registered class objects are found before servers in the registry, so the factory's
    // creations for the driver and for the non-driver class reach these two objects and not the
    // driver double's library.
    dob::com::createObject<DriverClass>(driverClass_.put());
    dob::com::createObject<DriverClass>(otherClass_.put());
    ASSERT_EQ(CoRegisterClassObject(CLSID_ZovED, driverClass_.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookies_[0]),
              S_OK);
    ASSERT_EQ(CoRegisterClassObject(testing::kNotADriver, otherClass_.get(), CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookies_[1]),
              S_OK);
    // The callback is the factory's shutdown signal; shutdowns_ lets the last test see when it
    // runs.
    ASSERT_EQ(dob::com::createObject<CKuzniaClassFactory>(factory_.put(), [this] { ++shutdowns_; }), S_OK);
  }
  void TearDown() override {
    // The factory goes first: its last release empties the cache and destroys the cached drivers,
    // which the next line checks before the class objects are revoked and COM stops.
    factory_ = nullptr;
    EXPECT_EQ(liveDrivers.load(), 0);  // the class object's last release empties the cache
    for (DWORD cookie : cookies_) CoRevokeClassObject(cookie);
    driverClass_ = nullptr;
    otherClass_ = nullptr;
    CoUninitialize();
    testing::removeRegistryFolder(folder_);
  }

  // The downcast holds because driverClass_ was created as a DriverClass.
  DriverClass& drivers() { return *static_cast<DriverClass*>(driverClass_.get()); }

  // GetObject takes a writable string, hence the copy; the result is checked with EXPECT, so a
  // failure still returns, with a null object.
  ComPtr<IPersist> get(const std::u16string& item, HRESULT expected = S_OK) {
    std::u16string name = item;
    ComPtr<IPersist> object;
    EXPECT_EQ(factory_->GetObject(name.data(), BINDSPEED_INDEFINITE, nullptr, IID_IPersist, object.putVoid()),
              expected);
    return object;
  }
  HRESULT isRunning(const std::u16string& item) {
    std::u16string name = item;
    return factory_->IsRunning(name.data());
  }
  // The scope lasts only for the one call, so each Open or Close is charged to the given client.
  HRESULT open(CallerId caller) {
    const CallerScope scope(caller);
    return factory_.query<DobKuznia>()->Open();
  }
  HRESULT close(CallerId caller) {
    const CallerScope scope(caller);
    return factory_.query<DobKuznia>()->Close();
  }

  std::filesystem::path folder_;
  ComPtr<IClassFactory> driverClass_;
  ComPtr<IClassFactory> otherClass_;
  DWORD cookies_[2] = {};
  ComPtr<IOleItemContainer> factory_;
  int shutdowns_ = 0;
};

// Two clients asking for one item get one object and one creation; text appended to the item name
// makes a distinct item with a creation of its own.
TEST_F(ClassFactoryTest, OneItemIsOneObjectForEveryClientAndASuffixMakesAnother) {
  ComPtr<IPersist> first;
  ComPtr<IPersist> second;
  {
    const CallerScope a(kClientA);
    first = get(kZovEDItem);
  }
  {
    const CallerScope b(kClientB);
    second = get(kZovEDItem);
  }
  ASSERT_TRUE(first);
  // Same pointer: the second client got the cached object, not a new one.
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(drivers().creations.load(), 1);
  // The CLSID followed by " kasa 2" still names the ZovED driver, so creation succeeds, but the
  // cache keys on the whole name.
  const ComPtr<IPersist> suffixed = get(kZovEDItem + u" kasa 2");
  EXPECT_NE(suffixed.get(), first.get());
  EXPECT_EQ(drivers().creations.load(), 2);
  EXPECT_EQ(isRunning(kZovEDItem), S_OK);
  EXPECT_EQ(isRunning(kZovEDItem + u" kasa 2"), S_OK);
  // A name never asked for is not running, though its class is the same.
  EXPECT_EQ(isRunning(kZovEDItem + u" kasa 3"), S_FALSE);
  EXPECT_EQ(isRunning(u"ffb4e473-388c-11d9-aae0-000c2963bed9"), S_FALSE);  // names are exact
  EXPECT_EQ(factory_->IsRunning(nullptr), E_INVALIDARG);
}

TEST_F(ClassFactoryTest, ItemsThatNameNoDriverAreRefused) {
  struct Case {
    std::u16string item;
    HRESULT result;
  };
  const Case cases[] = {
      {u"", CO_E_CLASSSTRING},
      {u"FFB4E473", CO_E_CLASSSTRING},                              // shorter than a CLSID: never read past its end
      {u"FFB4E473-388C-11D9-AAE0-000C2963BEDZ", CO_E_CLASSSTRING},  // not a CLSID
      {u"5F3E0B7A-1C2D-4E5F-8A9B-0C1D2E3F4A5B", E_ACCESSDENIED},    // registered, but no driver
  };
  // Each refused item fails before any object is created, so none of them becomes running.
  for (const Case& c : cases) {
    get(c.item, c.result);
    EXPECT_EQ(isRunning(c.item), S_FALSE);
  }
  // The non-driver class is registered, yet its class object is never asked to create: the refusal
  // comes first.
  EXPECT_EQ(static_cast<DriverClass*>(otherClass_.get())->creations.load(), 0);
  ComPtr<IPersist> none;
  EXPECT_EQ(factory_->GetObject(nullptr, BINDSPEED_INDEFINITE, nullptr, IID_IPersist, none.putVoid()), E_INVALIDARG);
  // isDriverClass accepts the known driver classes and not the factory's own class.
  EXPECT_TRUE(isDriverClass(CLSID_VidUZ) && isDriverClass(CLSID_DodAZ) && isDriverClass(CLSID_Thermal));
  EXPECT_FALSE(isDriverClass(CLSID_KuzniaClassFactory));
}

TEST_F(ClassFactoryTest, AFailedCreationIsEveryWaitersAndLeavesNothingCached) {
  // With the failure set, the caller gets E_OUTOFMEMORY and the item stays out of the cache.
  drivers().failWith = E_OUTOFMEMORY;
  get(kZovEDItem, E_OUTOFMEMORY);
  EXPECT_EQ(isRunning(kZovEDItem), S_FALSE);
  drivers().failWith = S_OK;
  EXPECT_TRUE(get(kZovEDItem));  // asked again: created again
  // Two creations: the failed one and the one just made.
  EXPECT_EQ(drivers().creations.load(), 2);
  // A cached object that does not answer the interface stays cached.
  std::u16string name = kZovEDItem;
  ComPtr<IStream> wrong;
  // The object is created and cached first; only the interface query fails, so the item is still
  // running.
  EXPECT_EQ(factory_->GetObject(name.data(), BINDSPEED_INDEFINITE, nullptr, IID_IStream, wrong.putVoid()),
            E_NOINTERFACE);
  EXPECT_EQ(isRunning(kZovEDItem), S_OK);
}

TEST_F(ClassFactoryTest, DobKuzniaAnswersTheFactoryWhateverTheItem) {
  ComPtr<DobKuznia> direct = factory_.query<DobKuznia>();
  // Any item text, even empty or a driver's CLSID, yields the factory's own DobKuznia and creates
  // nothing.
  for (const char16_t* item : {u"", u"anything", u"FFB4E473-388C-11D9-AAE0-000C2963BED9"}) {
    std::u16string name = item;
    ComPtr<DobKuznia> got;
    ASSERT_EQ(factory_->GetObject(name.data(), BINDSPEED_INDEFINITE, nullptr, IID_DobKuznia, got.putVoid()), S_OK);
    EXPECT_EQ(got.get(), direct.get());
  }
  EXPECT_EQ(drivers().creations.load(), 0);
  ComPtr<IClassFactory> none;
  // The factory answers as an item container, not as a class factory.
  EXPECT_EQ(factory_->QueryInterface(IID_IClassFactory, none.putVoid()), E_NOINTERFACE);
}

TEST_F(ClassFactoryTest, EightThreadsAskingForOneItemMakeOneCreation) {
  constexpr int kThreads = 8;
  std::mutex lock;
  std::condition_variable allAsked;
  int asked = 0;
  // The creation goes on once every thread has asked, so that the others arrive while it runs.
  drivers().holdUntil = [&] {
    std::unique_lock guard(lock);
    // The first creation blocks here until all eight threads have counted themselves; threads that
    // ask while it is held must not start a second creation.
    allAsked.wait(guard, [&] { return asked == kThreads; });
  };
  // Raw pointers each thread fills through GetObject; each holds one reference, released at the
  // end.
  std::vector<IPersist*> got(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      // Each thread is another client, callers 1001 to 1008, so the one shared object crosses
      // clients.
      const CallerScope client(kClientA + i);
      std::u16string name = kZovEDItem;
      {
        // Counted under the lock the gate waits on and then notified, so the gate's predicate sees
        // every increment.
        std::lock_guard guard(lock);
        ++asked;
      }
      allAsked.notify_all();
      EXPECT_EQ(factory_->GetObject(name.data(), BINDSPEED_INDEFINITE, nullptr, IID_IPersist,
                                    reinterpret_cast<void**>(&got[i])),
                S_OK);
      CoUninitialize();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(drivers().creations.load(), 1);
  for (IPersist* object : got) {
    EXPECT_EQ(object, got[0]);
    // Releasing these references lets liveDrivers reach 0 once TearDown releases the factory.
    if (object != nullptr) object->Release();
  }
}

// Opens are counted per client; the cache empties when the last open is closed.
TEST_F(ClassFactoryTest, OpenAndCloseAreCountedPerClient) {
  struct Step {
    const char* what;
    CallerId client;
    // Pointer to open or close, called on this fixture for the step's client.
    HRESULT (ClassFactoryTest::*call)(CallerId);
    HRESULT result;
    bool cached;  // the item is still cached afterwards
  };
  // held keeps the first object alive after the cache drops it, so the later get can be compared
  // against it.
  const ComPtr<IPersist> held = get(kZovEDItem);
  // A's two opens need two closes; a close by a client with no open left fails and changes
  // nothing; the cache empties only when the last open of all clients, here B's, is closed.
  const Step steps[] = {
      {"A opens", kClientA, &ClassFactoryTest::open, S_OK, true},
      {"A opens again", kClientA, &ClassFactoryTest::open, S_OK, true},
      {"A closes once", kClientA, &ClassFactoryTest::close, S_OK, true},
      {"B closes without an open", kClientB, &ClassFactoryTest::close, E_UNEXPECTED, true},
      {"B opens", kClientB, &ClassFactoryTest::open, S_OK, true},
      {"A closes its last", kClientA, &ClassFactoryTest::close, S_OK, true},
      {"A closes once more", kClientA, &ClassFactoryTest::close, E_UNEXPECTED, true},
      {"B closes the last open", kClientB, &ClassFactoryTest::close, S_OK, false},
  };
  for (const Step& step : steps) {
    EXPECT_EQ((this->*step.call)(step.client), step.result) << step.what;
    EXPECT_EQ(isRunning(kZovEDItem), step.cached ? S_OK : S_FALSE) << step.what;
  }
  EXPECT_EQ(liveDrivers.load(), 1);  // the client's own reference keeps it, the cache no longer does
  const ComPtr<IPersist> again = get(kZovEDItem);
  EXPECT_NE(again.get(), held.get());  // asked again after the cache emptied: a new object
  EXPECT_EQ(drivers().creations.load(), 2);
}

TEST_F(ClassFactoryTest, AClientWhoseConnectionEndsHasItsOpensDropped) {
  ASSERT_EQ(open(kClientA), S_OK);
  ASSERT_EQ(open(kClientA), S_OK);
  ASSERT_EQ(open(kClientB), S_OK);
  get(kZovEDItem);
  // A's connection ends: both its opens go at once, as the failing close below shows.
  dob::com::remote::notifyCallerEnded(kClientA);
  EXPECT_EQ(isRunning(kZovEDItem), S_OK);  // B's open still holds it
  EXPECT_EQ(close(kClientA), E_UNEXPECTED);
  dob::com::remote::notifyCallerEnded(kClientB);
  EXPECT_EQ(isRunning(kZovEDItem), S_FALSE);
  // With the cache emptied and no reference held, the driver object is gone.
  EXPECT_EQ(liveDrivers.load(), 0);
  dob::com::remote::notifyCallerEnded(kClientB);  // told twice: nothing more happens
}

TEST_F(ClassFactoryTest, DisplayNamesBecomeItemMonikers) {
  struct Case {
    std::u16string text;
    HRESULT result;
    ULONG eaten;
    std::u16string display;
  };
  // The factory's parser drops the first character and makes an item moniker of the rest with "!"
  // as delimiter; eaten is the whole text, e.g. 37 for a leading character and a 36-character
  // CLSID. Text with nothing after the first character is a syntax error with nothing eaten.
  const Case cases[] = {
      {u"!FFB4E473-388C-11D9-AAE0-000C2963BED9", S_OK, 37, u"!FFB4E473-388C-11D9-AAE0-000C2963BED9"},
      {u"!a!b", S_OK, 4, u"!a!b"},
      {u"Xabc", S_OK, 4, u"!abc"},  // the first character goes, whatever it is
      {u"", MK_E_SYNTAX, 0, u""},
      {u"!", MK_E_SYNTAX, 0, u""},
  };
  ComPtr<IBindCtx> context;
  ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
  for (const Case& c : cases) {
    std::u16string text = c.text;
    // 99 is a sentinel: a failed parse must still set eaten to 0.
    ULONG eaten = 99;
    ComPtr<IMoniker> moniker;
    EXPECT_EQ(factory_->ParseDisplayName(context.get(), text.data(), &eaten, moniker.put()), c.result);
    EXPECT_EQ(eaten, c.eaten);
    if (FAILED(c.result)) {
      EXPECT_EQ(moniker, nullptr);
      continue;
    }
    LPOLESTR display = nullptr;
    ASSERT_EQ(moniker->GetDisplayName(context.get(), nullptr, &display), S_OK);
    EXPECT_EQ(std::u16string(display), c.display);
    CoTaskMemFree(display);
  }
  ULONG eaten = 0;
  // A null text with a null out pointer is refused before anything is read.
  EXPECT_EQ(factory_->ParseDisplayName(context.get(), nullptr, &eaten, nullptr), E_POINTER);
}

TEST_F(ClassFactoryTest, TheOtherContainerMethodsAnswerAsNotThere) {
  // A non-null sentinel shows that EnumObjects clears its out pointer even as it refuses; storage
  // below does the same for GetObjectStorage.
  IEnumUnknown* enumerator = reinterpret_cast<IEnumUnknown*>(1);
  EXPECT_EQ(factory_->EnumObjects(0, &enumerator), E_NOTIMPL);
  EXPECT_EQ(enumerator, nullptr);
  EXPECT_EQ(factory_->LockContainer(TRUE), E_NOTIMPL);
  std::u16string name = kZovEDItem;
  void* storage = this;
  EXPECT_EQ(factory_->GetObjectStorage(name.data(), nullptr, IID_IStream, &storage), MK_E_NOSTORAGE);
  EXPECT_EQ(storage, nullptr);
}

// Weak connections never lead to shutdown; the callback runs once, on the release that takes the
// strong count from 1 to 0.
TEST_F(ClassFactoryTest, TheLastStrongConnectionSignalsTheShutdown) {
  ComPtr<IExternalConnection> connections = factory_.query<IExternalConnection>();
  ASSERT_TRUE(connections);
  EXPECT_EQ(connections->AddConnection(EXTCONN_WEAK, 0), 2u);
  EXPECT_EQ(connections->AddConnection(EXTCONN_STRONG, 0), 1u);
  EXPECT_EQ(connections->AddConnection(EXTCONN_STRONG, 0), 2u);
  EXPECT_EQ(connections->ReleaseConnection(EXTCONN_WEAK, 0, TRUE), 1u);
  EXPECT_EQ(connections->ReleaseConnection(EXTCONN_STRONG, 0, TRUE), 1u);
  // One strong connection is still held, so no shutdown yet.
  EXPECT_EQ(shutdowns_, 0);
  EXPECT_EQ(connections->ReleaseConnection(EXTCONN_STRONG, 0, TRUE), 0u);
  EXPECT_EQ(shutdowns_, 1);
}

}  // namespace
}  // namespace kuznia
