// Letting go of the driver on any thread, and one driver object per device: the host releases the driver inside
// one of its callbacks (the registration, the final status, a status call) on each of the driver's threads; two
// driver objects of one process share no device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "configlibs/printerconfig/printerconfig.h"
#include "framework/printjobs/tests/driverthreads.h"
#include "platform/com/module.h"
#include "printerdriver/tests/driverfixture.h"
#include "printerdriver/tests/hold.h"

namespace pdtest {
namespace {

using ::testing::_;
using ::testing::Contains;

using dob::testing::Watek;

enum class Callback { registered, codeEnd, end, statusText, statusCode };
enum class Request { print, refusedPrint, printWithoutDocument, test };

struct ReleaseCase {
  Callback callback;
  Watek thread;
  Request request;
  uint32_t pumpPeriod;  // a long one leaves every call to the flush of the thread that withdraws the proxy
};

std::ostream& operator<<(std::ostream& out, const ReleaseCase& c) {
  static const char* const kCallbacks[] = {"ZarejestrowanoFiskalnie", "KodKoniec", "Koniec", "StatusOpis",
                                           "KodStatus"};
  return out << kCallbacks[static_cast<int>(c.callback)] << " on the " << dob::testing::nameOf(c.thread) << " thread";
}

constexpr uint32_t kNoPumpFlush = 300000000;

// The host lets go of the driver inside a callback: the first call of that callback on the wanted thread drops
// every reference the host holds. The release returns there and then, the request queued behind is still done,
// and every thread of the driver ends (the module's lock count comes back to where it was).
class ReleaseInCallbackTest : public DriverTest, public ::testing::WithParamInterface<ReleaseCase> {
 protected:
  // Called from a callback; lets go once, and only on the wanted thread. The host's own thread uses its
  // references until it has queued its requests: a request refused on the dispatcher can reach its callbacks
  // before that, so the callback waits for it (queuing returns at once, it never waits for the callback).
  void releaseHereIf(Callback callback) {
    const ReleaseCase& c = GetParam();
    if (callback != c.callback || released_.load() || dob::testing::threadOf(*dispatcherOf_) != c.thread) return;
    EXPECT_TRUE(eventually([this] { return requestsQueued_.load(); }));
    release();
    released_ = true;
  }

  const LONG locksBefore_ = dob::com::thisModule().lockCount();
  printerdriver::CWatekZlecenDF* dispatcherOf_ = nullptr;  // set before any callback, alive while they come
  std::atomic<bool> released_{false};
  std::atomic<bool> requestsQueued_{false};  // the host's thread is done with its references
  std::atomic<int> ended_{0};  // final statuses the host got
};

TEST_P(ReleaseInCallbackTest, TheReleaseReturnsTheQueuedWorkIsDoneAndEveryThreadEnds) {
  const ReleaseCase& c = GetParam();
  ON_CALL(document_.document, ZarejestrowanoFiskalnie(_)).WillByDefault([this](VARIANT_BOOL value) {
    document_.registered = value;
    ++document_.registrations;
    releaseHereIf(Callback::registered);
    return S_OK;
  });
  ON_CALL(status_.sink, KodKoniec(_, _)).WillByDefault([this](RTCD, int32_t) {
    ++ended_;
    releaseHereIf(Callback::codeEnd);
    return S_OK;
  });
  ON_CALL(status_.sink, put_Koniec(_, _)).WillByDefault([this](RTCD, BSTR) {
    ++ended_;
    releaseHereIf(Callback::end);
    return S_OK;
  });
  ON_CALL(status_.sink, StatusOpis(_, _)).WillByDefault([this](BSTR, int32_t) {
    releaseHereIf(Callback::statusText);
    return S_OK;
  });
  ON_CALL(status_.sink, KodStatus(_)).WillByDefault([this](int32_t) {
    releaseHereIf(Callback::statusCode);
    return S_OK;
  });
  if (c.request == Request::refusedPrint) document_.list = {Position{1, 1, "Woda", "szt.", 999}};
  if (c.request == Request::printWithoutDocument) {
    ON_CALL(printLink_, CreateSinkDokument(_)).WillByDefault([](DobDokument** out) {
      *out = nullptr;
      return E_FAIL;
    });
  }
  Hold hold(deviceFolder());  // on the pump's row the pump flushes while the device program runs
  create({300000000, 500, c.pumpPeriod});
  dispatcherOf_ = &object_->Dyspozytor();
  if (c.request == Request::test)
    EXPECT_EQ(test(), S_OK);
  else
    EXPECT_EQ(print(), S_OK);
  EXPECT_EQ(report(), S_OK);  // queued behind: still done after the release
  requestsQueued_ = true;
  ASSERT_TRUE(hold.waitUntilRunning());  // the first device program: the request's, or the report's
  if (c.thread == Watek::pump) {
    EXPECT_TRUE(eventually([&] { return released_.load(); }));
  }
  hold.letGo();
  ASSERT_TRUE(eventually([&] { return released_.load(); }));
  EXPECT_TRUE(dob::testing::driverThreadsEnded(locksBefore_));
  EXPECT_EQ(ended_.load(), 2) << "the request and the report behind it each end";
  EXPECT_THAT(runs(), Contains("RaportFiskalny"));
}

INSTANTIATE_TEST_SUITE_P(
    EachCallbackOnEachThread, ReleaseInCallbackTest,
    ::testing::Values(ReleaseCase{Callback::registered, Watek::job, Request::print, kNoPumpFlush},
                      ReleaseCase{Callback::registered, Watek::job, Request::refusedPrint, kNoPumpFlush},
                      ReleaseCase{Callback::end, Watek::job, Request::print, kNoPumpFlush},
                      ReleaseCase{Callback::codeEnd, Watek::job, Request::test, kNoPumpFlush},
                      ReleaseCase{Callback::end, Watek::dispatcher, Request::printWithoutDocument, kNoPumpFlush},
                      ReleaseCase{Callback::statusText, Watek::dispatcher, Request::refusedPrint, kNoPumpFlush},
                      ReleaseCase{Callback::statusCode, Watek::pump, Request::test, 5}));

// Two driver objects of one process on one device: while the first one's job holds the device, the second one's
// print is refused at its start with the busy message (naming this process) as its final text, runs no device
// program and says nothing of the document's registration; the first one's work goes on untouched, and once it has
// let go of the device another object prints.
TEST_F(DriverTest, TwoDriverObjectsOfOneProcessShareNoDevice) {
  create();
  Hold hold(deviceFolder());
  EXPECT_EQ(test(), S_OK);
  ASSERT_TRUE(hold.waitUntilRunning());
  const auto secondObject = [this] {
    dob::com::ComPtr<DobDFDrvSprzedaz> second;
    EXPECT_EQ(dob::com::createInstance<printerdriver::CComDriverDF>(nullptr, IID_DobDFDrvSprzedaz, second.putVoid(),
                                                                    &CAboutDrvZovED::m_dataAboutDrv, shortTimes()),
              S_OK);
    return second;
  };
  dob::com::ComPtr<DobDFDrvSprzedaz> second = secondObject();
  EXPECT_EQ(second->DrukujFiskalnieDokument(&printLink_), S_OK);
  second = nullptr;  // waits for its job
  EXPECT_EQ(document_.registered, -100);
  const std::string busy = "Koniec(128,Urz\xB9" "dzenie jest zaj\xEAte: trwa na nim inna operacja (proces " +
                           std::to_string(::getpid());
  EXPECT_THAT(status_.lines(), Contains(::testing::StartsWith(busy)));
  EXPECT_THAT(status_.lines(), ::testing::Not(Contains(::testing::HasSubstr("nie spe\xB3nia wymaga\xF1"))));
  hold.letGo();
  release();
  EXPECT_TRUE(status_.has("KodKoniec(0,50)"));
  EXPECT_THAT(runs(), ::testing::ElementsAre("SprawdzeniePo\xB3\xB9" "czenia"));

  second = secondObject();
  EXPECT_EQ(second->DrukujFiskalnieDokument(&printLink_), S_OK);
  second = nullptr;
  EXPECT_EQ(document_.registered, 1);
  EXPECT_EQ(runs().size(), 2u);
}

}  // namespace
}  // namespace pdtest
