/*
 * Tests the COM driver base as a host drives it: a test driver class joins the engine's
 * connection-point container to its own COM interface, and its TestujPolaczenie handler runs the
 * whole StartOperation, SetOperation, RunOperation sequence. The host's sinks are gmock objects
 * advised on the container's points. The step body runs on the operation thread but calls the
 * global proxies, and the expectations check that each host call still arrives on the test's
 * thread, in order. Other cases cover a configuration that fails to load, a missing or faulty
 * status sink, and the one-sink-per-point rule of the container.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "framework/engine/comdriverbase.h"
#include "framework/engine/opcontext.h"
#include "interfaces/mocks/DobUFDialog.h"
#include "interfaces/mocks/DobUFKonfiguracja.h"
#include "interfaces/mocks/DobUFPasekPostepu.h"
#include "interfaces/mocks/DobUFStatus.h"
#include "interfaces/mocks/DobUFStatus2.h"
#include "platform/com/comerror.h"
#include "platform/com/object.h"
#include "platform/os/clock.h"

using ::testing::_;
using ::testing::AnyNumber;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::Truly;

namespace {

// Stands in for the driver's configuration: it records the configuration sink the engine hands it
// and reports loading as the test chose.
class FakeDriverConfiguration final : public dob::engine::DriverConfiguration {
 public:
  explicit FakeDriverConfiguration(std::atomic<DobUFKonfiguracja*>& seen, bool loads) : seen_(seen), loads_(loads) {}
  // Returning false here is what makes the engine end the operation with result 128 before any
  // thread starts.
  bool PodlaczKonfiguracje(DobUFKonfiguracja* host) override {
    seen_ = host;
    return loads_;
  }
  CConfigUF* ConfigUF() override { return nullptr; }
  std::string OstatniBlad() override { return {}; }
  int32_t KodOstatniegoBledu() override { return 0; }
  bool CzyBrakZmianyCen() override { return true; }
  void ZapiszDoHosta() override {}
  void Zwolnij() override {}

 private:
  std::atomic<DobUFKonfiguracja*>& seen_;
  bool loads_;
};

// Steps with a single working step, TestujPolaczenie, whose work is the test's body; every other
// operation code falls to the base class and fails.
class ScriptedSteps final : public COperationSteps {
 public:
  explicit ScriptedSteps(std::function<void(COperationSteps&)> body) : body_(std::move(body)) {}
  bool TestujPolaczenie() override {
    body_(*this);
    return true;
  }

 protected:
  // An exchange object that always starts and ignores the outcome pointers, so the outcome is only
  // what the body writes into the steps.
  class NoExchange final : public dob::engine::OperationExchange {
   public:
    bool Rozpocznij() override { return true; }
    void UstawWyniki(unsigned char*, int32_t*, std::string*) override {}
  };
  std::unique_ptr<dob::engine::OperationExchange> CreateExchange(int32_t, int32_t) override {
    return std::make_unique<NoExchange>();
  }

 private:
  std::function<void(COperationSteps&)> body_;
};

// A driver object as a driver's COM class builds it on the engine: its own interface, the engine's container.
class TestDriver final : public CComDriverBaseKF, public dob::com::ComObject<TestDriver, DobKFDrvFunSpec> {
 public:
  TestDriver(std::function<void(COperationSteps&)> body, std::atomic<DobUFKonfiguracja*>& seen, bool loads)
      : CComDriverBaseKF(std::make_unique<ScriptedSteps>(std::move(body)),
                         std::make_unique<FakeDriverConfiguration>(seen, loads)) {}

  // The container is asked first, so IConnectionPointContainer is answered by the engine and every
  // other interface by the COM object.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (QueryConnectionPointContainer(riid, ppv)) return S_OK;
    return ComObject::QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ComObject::AddRef(); }
  ULONG Release() override { return ComObject::Release(); }

  // The handler pattern of a driver's COM entry.
  HRESULT TestujPolaczenie() override {
    // A _com_error thrown by the engine, for example for a missing or faulty status sink, becomes
    // E_FAIL; a start refused without throwing becomes S_FALSE.
    try {
      if (!StartOperation()) return S_FALSE;
      SetOperation(opTestujPolaczenie);
      RunOperation();
      return S_OK;
    } catch (const _com_error&) {
      return E_FAIL;
    }
  }
  HRESULT OdczytajParam() override { return E_NOTIMPL; }
  HRESULT Autokonfiguracja() override { return E_NOTIMPL; }
  HRESULT FunkcjaSpecjalna(std::int32_t) override { return E_NOTIMPL; }
};

// Copies a BSTR by its stored length; a null BSTR gives an empty string, which is how an empty
// final text is matched.
std::u16string text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

class ComDriverTest : public ::testing::Test {
 protected:
  void create(std::function<void(COperationSteps&)> body, bool configurationLoads = true) {
    ASSERT_EQ(dob::com::createInstance<TestDriver>(nullptr, IID_DobKFDrvFunSpec, driver.putVoid(), std::move(body),
                                                   seenConfiguration, configurationLoads),
              S_OK);
    ASSERT_EQ(driver.as(&container), S_OK);
  }
  HRESULT advise(const IID& iid, IUnknown* sink, DWORD* cookie = nullptr) {
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(iid, point.put()), S_OK);
    DWORD ignored = 0;
    return point->Advise(sink, cookie ? cookie : &ignored);
  }
  void adviseAll() {
    ASSERT_EQ(advise(IID_DobUFKonfiguracja, &configuration), S_OK);
    ASSERT_EQ(advise(IID_DobUFStatus, &status), S_OK);
    ASSERT_EQ(advise(IID_DobUFPasekPostepu, &progress), S_OK);
    ASSERT_EQ(advise(IID_DobUFDialog, &dialog), S_OK);
  }
  // Releasing the driver first must drop every reference it took on the sinks and clear the
  // operation's status proxy.
  void TearDown() override {
    container = nullptr;
    driver = nullptr;
    EXPECT_EQ(status.refCount(), 0u) << "a reference on the host's status sink was not given back";
    EXPECT_EQ(progress.refCount(), 0u);
    EXPECT_EQ(dialog.refCount(), 0u);
    EXPECT_EQ(configuration.refCount(), 0u);
    EXPECT_EQ(getStatusProxy(), nullptr);
  }
  // Expects every host call on the test's thread.
  std::function<HRESULT()> onComThread(HRESULT result = S_OK) {
    return [this, result] {
      EXPECT_EQ(std::this_thread::get_id(), comThread);
      return result;
    };
  }

  // The ScopedClock installs the scaled clock for the fixture's lifetime, so the engine's pauses
  // follow it instead of real time.
  dob::os::ScaledClock fastClock{0.001};
  dob::os::ScopedClock clockGuard{fastClock};
  std::thread::id comThread = std::this_thread::get_id();
  std::atomic<DobUFKonfiguracja*> seenConfiguration{nullptr};
  NiceMock<dob::mocks::MockDobUFStatus2> status;
  NiceMock<dob::mocks::MockDobUFPasekPostepu> progress;
  NiceMock<dob::mocks::MockDobUFDialog> dialog;
  NiceMock<dob::mocks::MockDobUFKonfiguracja> configuration;
  ComPtr<DobKFDrvFunSpec> driver;
  ComPtr<IConnectionPointContainer> container;
};

// The body's Opis call reaches a DobUFStatus2 sink as Opis2 with the text converted to a BSTR and
// the same four numbers; finalCode 50 with result 0 makes the final call KodKoniec(0, 50).
TEST_F(ComDriverTest, AnOperationReachesTheHostsSinksOnTheComThreadOnly) {
  create([](COperationSteps& steps) {
    getStatusProxy()->KodOperacja(17);
    getStatusProxy()->Opis(std::string("B\xB3\xB9" "d"), 3, 1, 7, 8);
    getProgressProxy()->Rosnij(2);
    steps.finalCode = 50;
  });
  adviseAll();
  {
    ::testing::InSequence order;
    EXPECT_CALL(status, KodOperacja(17)).WillOnce(onComThread());
    EXPECT_CALL(status, Opis2(Truly([](BSTR b) { return text(b) == u"B\u0142\u0105d"; }), 3, 1, 7, 8))
        .WillOnce([this](BSTR, int32_t, int32_t, int32_t, int32_t) { return onComThread()(); });
    EXPECT_CALL(status, KodKoniec(0, 50)).WillOnce([this](RTCD, int32_t) { return onComThread()(); });
  }
  EXPECT_CALL(progress, Rosnij(2)).WillOnce([this](int32_t) { return onComThread()(); });
  EXPECT_CALL(progress, Dopelnij()).WillOnce(onComThread());
  // The engine may ask whether to abort any number of times; answering false lets the work run.
  EXPECT_CALL(status, get_Przerwij(_)).Times(AnyNumber()).WillRepeatedly([this](VARIANT_BOOL* value) {
    *value = VARIANT_FALSE;
    return onComThread()();
  });
  EXPECT_EQ(driver->TestujPolaczenie(), S_OK);
  // The configuration sink advised by the test is the one passed to the driver configuration when
  // the operation starts.
  EXPECT_EQ(seenConfiguration.load(), static_cast<DobUFKonfiguracja*>(&configuration));
}

// With only the first version of the status interface advised, KodOpis drops its three extra
// arguments and the final status comes as put_Koniec with an empty text; no progress sink is
// needed.
TEST_F(ComDriverTest, AnOlderHostGetsTheFirstVersionOfTheStatusCalls) {
  NiceMock<dob::mocks::MockDobUFStatus> older;
  create([](COperationSteps&) { getStatusProxy()->KodOpis(7, 1, 2, 3); });
  ASSERT_EQ(advise(IID_DobUFStatus, &older), S_OK);
  ASSERT_EQ(advise(IID_DobUFKonfiguracja, &configuration), S_OK);
  EXPECT_CALL(older, KodOpis(7)).WillOnce(Return(S_OK));
  EXPECT_CALL(older, put_Koniec(0, Truly([](BSTR b) { return text(b).empty(); }))).WillOnce(Return(S_OK));
  EXPECT_EQ(driver->TestujPolaczenie(), S_OK);
  // Releasing the driver must give back the reference it held on the older sink.
  container = nullptr;
  driver = nullptr;
  EXPECT_EQ(older.refCount(), 0u);
}

// The configuration loader returns false, so the handler returns S_FALSE and the body never runs.
TEST_F(ComDriverTest, AConfigurationThatCannotBeReadEndsWithAnErrorAndNoThread) {
  std::atomic<bool> ran{false};
  create([&](COperationSteps&) { ran = true; }, false);
  adviseAll();
  EXPECT_CALL(status, put_Koniec(128, Truly([](BSTR b) { return text(b) == u"B\u0142\u0105d konfiguracji"; })))
      .WillOnce(Return(S_OK));
  EXPECT_EQ(driver->TestujPolaczenie(), S_FALSE);
  EXPECT_FALSE(ran);
}

// No status sink is advised: StartOperation throws and the handler turns that into E_FAIL.
TEST_F(ComDriverTest, WithoutAStatusSinkTheOperationFailsBeforeAnyThreadStarts) {
  std::atomic<bool> ran{false};
  create([&](COperationSteps&) { ran = true; });
  ASSERT_EQ(advise(IID_DobUFKonfiguracja, &configuration), S_OK);
  EXPECT_EQ(driver->TestujPolaczenie(), E_FAIL);
  EXPECT_FALSE(ran);
}

TEST_F(ComDriverTest, AStatusSinkWhoseQueryFailsOtherwiseRaises) {
  create([](COperationSteps&) {});
  adviseAll();
  // The host's status object answers DobUFStatus2 with a failure other than E_NOINTERFACE.
  class BrokenStatus : public dob::mocks::MockDobUFStatus {
   public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      // Any failure other than E_NOINTERFACE when asked for DobUFStatus2 is treated as an error,
      // not as an older host.
      if (IsEqualIID(riid, IID_DobUFStatus2)) return E_UNEXPECTED;
      return MockDobUFStatus::QueryInterface(riid, ppv);
    }
  };
  NiceMock<BrokenStatus> broken;
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(IID_DobUFStatus, point.put()), S_OK);
  // The cookie is taken as the status point's index plus one; this removes the sink adviseAll put
  // there so the broken one can take its place.
  ASSERT_EQ(point->Unadvise(CComDriverBaseKF::pointStatus + 1), S_OK);
  ASSERT_EQ(advise(IID_DobUFStatus, &broken), S_OK);
  EXPECT_EQ(driver->TestujPolaczenie(), E_FAIL);
  ASSERT_EQ(point->Unadvise(CComDriverBaseKF::pointStatus + 1), S_OK);
  EXPECT_EQ(broken.refCount(), 0u);
}

// A second Advise on a taken point is refused with CONNECT_E_ADVISELIMIT and must release the
// refused sink; a sink lacking the point's interface gets CONNECT_E_CANNOTCONNECT, and a null sink
// E_POINTER.
TEST_F(ComDriverTest, EachEnginePointTakesOneSink) {
  create([](COperationSteps&) {});
  NiceMock<dob::mocks::MockDobUFStatus> first, second;
  DWORD cookie = 0;
  ASSERT_EQ(advise(IID_DobUFStatus, &first, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(advise(IID_DobUFStatus, &second), CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(second.refCount(), 0u) << "the refused sink was not released";
  EXPECT_EQ(advise(IID_DobUFDialog, &first), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(advise(IID_DobUFDialog, nullptr), E_POINTER);

  const IID engineIids[] = {IID_DobUFKonfiguracja, IID_DobUFStatus,  IID_DobUFPasekPostepu, IID_DobUFDialog,
                            IID_DobUFPLUExport,    IID_DobUFCenaExport, IID_DobUFDzialGrupa};
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
  // The container enumerates its seven points in exactly this order.
  for (const IID& expected : engineIids) {
    ComPtr<IConnectionPoint> point;
    ULONG fetched = 0;
    ASSERT_EQ(points->Next(1, point.put(), &fetched), S_OK);
    IID iid{};
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(IsEqualIID(iid, expected));
  }
  points = nullptr;
  container = nullptr;
  driver = nullptr;
  EXPECT_EQ(first.refCount(), 0u) << "the held sink outlived the driver";
}

}  // namespace
