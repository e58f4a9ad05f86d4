// The driver object in-process: its interfaces, its eleven connection points, the server lock and the COM
// entry handlers' answers when the configuration cannot be read or a host call fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "configlibs/registerconfig/registerconfig.h"
#include "interfaces/mocks/DobUFStatus.h"
#include "platform/com/activation.h"
#include "platform/os/prompt.h"
#include "registerserver/server/comdriverkf.h"
#include "registerserver/server/saleswriters.h"
#include "registerserver/server/tests/driverdoubles.h"

namespace {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using regservertest::FakeConfiguration;

// Each test gets a fresh apartment and a PromptRecorder, whose prompts() the tests read for the
// texts, captions and styles the driver would have shown.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitVidUZCfg();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  }
  void TearDown() override {
    // The driver is released before CoUninitialize so its last Release runs inside the apartment
    // it was created in.
    driver_.reset();
    CoUninitialize();
  }

  // `loads` goes to FakeConfiguration, where false makes every configuration load refuse; each
  // driver gets a fresh COperationStepsUni.
  void create(bool loads) {
    ASSERT_EQ((dob::com::createInstance<CComDriverKF>(nullptr, IID_DobKFDrvPLU, driver_.putVoid(),
                                                      std::make_unique<COperationStepsUni>(),
                                                      std::make_unique<FakeConfiguration>(loads))),
              S_OK);
  }

  // Looks the point up through the container each time, so each call also checks the container; a
  // failed lookup is reported but still returns the empty pointer.
  ComPtr<IConnectionPoint> point(REFIID iid) {
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(driver_->QueryInterface(IID_IConnectionPointContainer, container.putVoid()), S_OK);
    ComPtr<IConnectionPoint> found;
    EXPECT_EQ(container->FindConnectionPoint(iid, found.put()), S_OK);
    return found;
  }

  template <class Interface>
  ComPtr<Interface> as() {
    ComPtr<Interface> result;
    EXPECT_EQ(driver_->QueryInterface(dob::com::iidOf<Interface>(), result.putVoid()), S_OK);
    return result;
  }

  ComPtr<DobKFDrvPLU> driver_;
  dob::os::PromptRecorder prompts_;
};

TEST_F(DriverTest, AnswersItsThreeInterfacesAndTheContainerAndNothingElse) {
  create(true);
  for (const IID* iid : {&IID_DobKFDrvPLU, &IID_DobKFDrvFunSpec, &IID_DobKFDrvSprzedaz,
                         &IID_IConnectionPointContainer, &IID_IUnknown}) {
    ComPtr<IUnknown> answer;
    EXPECT_EQ(driver_->QueryInterface(*iid, answer.putVoid()), S_OK);
  }
  ComPtr<IUnknown> none;
  // A refused interface must give E_NOINTERFACE and leave the out pointer null, as COM requires.
  EXPECT_EQ(driver_->QueryInterface(IID_DobUFStatus, none.putVoid()), E_NOINTERFACE);
  EXPECT_EQ(none.get(), nullptr);
}

TEST_F(DriverTest, TheContainerListsElevenPointsInOrder) {
  create(true);
  ComPtr<IConnectionPointContainer> container = as<IConnectionPointContainer>();
  // The nine DobUF points must come first and the two sales points last, matching the expected
  // list index by index.
  const std::vector<IID> order = regservertest::connectionPointOrder(*container);
  const std::vector<IID> expected = {IID_DobUFKonfiguracja, IID_DobUFStatus,     IID_DobUFPasekPostepu,
                                     IID_DobUFDialog,       IID_DobUFPLUExport,   IID_DobUFCenaExport,
                                     IID_DobUFDzialGrupa,   IID_DobUFPLUImport,   IID_DobUFCenaImport,
                                     IID_DobKFDokumentFiskalny, IID_DobKFObrot};
  ASSERT_EQ(order.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(IsEqualIID(order[i], expected[i])) << i;
}

TEST_F(DriverTest, EachPointHoldsOneSink) {
  create(true);
  NiceMock<dob::mocks::MockDobUFStatus> first;
  NiceMock<dob::mocks::MockDobUFStatus> second;
  {
    ComPtr<IConnectionPoint> status = point(IID_DobUFStatus);
    DWORD cookie = 0;
    DWORD other = 0;
    ASSERT_EQ(status->Advise(&first, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    // A second Advise while one sink is held is refused with CONNECT_E_ADVISELIMIT, and a cookie
    // never handed out with CONNECT_E_NOCONNECTION.
    EXPECT_EQ(status->Advise(&second, &other), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(status->Unadvise(cookie + 100), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(status->Unadvise(cookie), S_OK);
    EXPECT_EQ(status->Advise(&second, &other), S_OK);
    // A sink without the point's interface.
    DWORD wrong = 0;
    EXPECT_EQ(point(IID_DobKFObrot)->Advise(&first, &wrong), CONNECT_E_CANNOTCONNECT);
  }
  driver_.reset();
  // Releasing the driver must drop every reference it held on both sinks, including the one still
  // advised.
  EXPECT_EQ(first.refCount(), 0u);
  EXPECT_EQ(second.refCount(), 0u);
}

TEST_F(DriverTest, EveryObjectHoldsOneServerLock) {
  const LONG before = serverlock::Count();
  create(true);
  EXPECT_EQ(serverlock::Count(), before + 1);
  int lastUnlocks = 0;
  serverlock::SetOnLastUnlock([&] { ++lastUnlocks; });
  driver_.reset();
  serverlock::SetOnLastUnlock({});
  EXPECT_EQ(serverlock::Count(), before);
  // The last-unlock handler fires only when this object's lock was the only one, that is when the
  // count started at 0.
  EXPECT_EQ(lastUnlocks, before == 0 ? 1 : 0);
}

TEST_F(DriverTest, ARefusedConfigurationAnswersSFalseOnlyForTheConnectionTest) {
  create(false);
  NiceMock<dob::mocks::MockDobUFStatus> status;
  DWORD cookie = 0;
  ASSERT_EQ(point(IID_DobUFStatus)->Advise(&status, &cookie), S_OK);
  // Each of the four calls below ends its operation once through the status sink; only the
  // connection test turns the refusal into S_FALSE, the others still answer S_OK.
  EXPECT_CALL(status, put_Koniec(128, _)).Times(4);
  ComPtr<DobKFDrvFunSpec> funSpec = as<DobKFDrvFunSpec>();
  EXPECT_EQ(funSpec->TestujPolaczenie(), S_FALSE);
  EXPECT_EQ(funSpec->OdczytajParam(), S_OK);
  EXPECT_EQ(funSpec->Autokonfiguracja(), S_OK);
  EXPECT_EQ(funSpec->FunkcjaSpecjalna(35), S_OK);
  // The refusal is reported through the status sink alone, never through a prompt.
  EXPECT_TRUE(prompts_.prompts().empty());
  funSpec.reset();
  driver_.reset();  // before the sink goes
  EXPECT_EQ(status.refCount(), 0u);
}

// Without a status sink the start of the operation raises E_POINTER: the COM error box, then the method's
// fatal message, and E_FAIL.
TEST_F(DriverTest, AnExceptionShowsTheErrorAndTheFatalMessage) {
  create(true);
  struct Case {
    HRESULT (*call)(DobKFDrvFunSpec&);
    const char* fatal;
  };
  const Case cases[] = {
      {[](DobKFDrvFunSpec& d) { return d.OdczytajParam(); }, "B\xB3\xB9" "d krytyczny podczas autokonfiguracji."},
      {[](DobKFDrvFunSpec& d) { return d.TestujPolaczenie(); },
       "B\xB3\xB9" "d krytyczny podczas testowania po\xB3\xB9" "czenia."},
      {[](DobKFDrvFunSpec& d) { return d.FunkcjaSpecjalna(36); },
       "B\xB3\xB9" "d krytyczny podczas funkcji specjalnej."},
  };
  ComPtr<DobKFDrvFunSpec> funSpec = as<DobKFDrvFunSpec>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fatal);
    prompts_.clear();
    EXPECT_EQ(c.call(*funSpec), E_FAIL);
    const auto shown = prompts_.prompts();
    ASSERT_EQ(shown.size(), 2u);
    // Only the prefix is matched, by rfind at position 0, because the text goes on after the code
    // 80004003, which is E_POINTER's value.
    EXPECT_EQ(shown[0].text.rfind("B\xB3\xB9" "d 80004003.\n", 0), 0u) << shown[0].text;
    EXPECT_EQ(shown[1].text, c.fatal);
    EXPECT_EQ(shown[1].caption, "Urz\xB9" "dzenia zewn\xEAtrzne");
    EXPECT_EQ(shown[1].style & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
  }
}

TEST_F(DriverTest, AGoodsExportWithoutAStatusSinkFailsWithItsFatalMessage) {
  create(true);
  // The goods export takes the same path as the FunSpec calls: E_FAIL and two prompts, of which
  // only the second, its own fatal message, is checked.
  EXPECT_EQ(driver_->PrzeslijTowary(), E_FAIL);
  const auto shown = prompts_.prompts();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].text, "B\xB3\xB9" "d krytyczny podczas przesy\xB3" "ania towar\xF3w.");
}

// The sales hand-over's dispatch: each event to its step, records before the end of the reading, and a wait that
// fails ends the hand-over through its own step (which answers the operation thread) instead of looping.
class RecordedHandOver final : public SalesHandOverEvents {
 public:
  void Idle() override { seen += "idle "; }
  bool Record() override {
    seen += "record ";
    // Returning recordsTaken lets a case stand for a host that refused the document, which ends
    // the loop after that record.
    return recordsTaken;
  }
  void ReadingEnded() override { seen += "reading-ended "; }
  void ThreadEnded() override { seen += "thread-ended "; }
  void WaitFailed() override { seen += "wait-failed "; }
  void AfterEvent() override { seen += "| "; }
  std::string seen;
  bool recordsTaken = true;
};

TEST(SalesHandOver, EachEventGoesToItsStepUntilTheHandOverEnds) {
  dob::os::ManualResetEvent queued, readingEnded, threadEnded;
  struct Case {
    std::vector<DWORD> wakes;
    bool recordsTaken;
    const char* seen;
  };
  // Each case scripts the wait's answers in turn; in the first, the timeout, the record and the
  // end of reading keep the loop going and only the thread's end stops it, each event followed by
  // AfterEvent's "| ".
  const Case cases[] = {
      {{WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_OBJECT_0 + 1, WAIT_OBJECT_0 + 2}, true,
       "idle | record | reading-ended | thread-ended | "},
      {{WAIT_OBJECT_0}, false, "record | "},  // the host refused the document
      {{WAIT_OBJECT_0, WAIT_FAILED}, true, "record | wait-failed | "},
      {{0x80u}, true, "wait-failed | "},  // any other answer of a wait
  };
  for (const Case& c : cases) {
    RecordedHandOver events;
    events.recordsTaken = c.recordsTaken;
    size_t next = 0;
    RunSalesHandOver(queued, readingEnded, threadEnded, 500, events,
                     [&](std::span<dob::os::Waitable* const> objects, DWORD period) {
                       EXPECT_EQ(objects.size(), 3u);
                       EXPECT_EQ(objects[0], &queued);  // records first
                       EXPECT_EQ(period, 500u);
                       // Once the answers run out the fake returns WAIT_FAILED, so a loop that did
                       // not stop would end through WaitFailed and show in `seen` instead of
                       // hanging.
                       return next < c.wakes.size() ? c.wakes[next++] : WAIT_FAILED;
                     });
    EXPECT_EQ(events.seen, c.seen);
    // Checks that the loop did not stop before its last scripted answer.
    EXPECT_EQ(next, c.wakes.size());
  }
}

}  // namespace
