// The scale driver object in-process: two interfaces and no sales, the engine's seven connection points and
// none of goods import or sales, ImportujTowary and ZmienTowary refused without a trace, the server lock, and
// the fatal messages of the shared COM entry handlers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "interfaces/mocks/DobUFCenaExport.h"
#include "interfaces/mocks/DobUFDialog.h"
#include "interfaces/mocks/DobUFDzialGrupa.h"
#include "interfaces/mocks/DobUFKonfiguracja.h"
#include "interfaces/mocks/DobUFPLUExport.h"
#include "interfaces/mocks/DobUFPasekPostepu.h"
#include "interfaces/mocks/DobUFStatus.h"
#include "platform/com/activation.h"
#include "platform/os/prompt.h"
#include "registerserver/server/tests/driverdoubles.h"
#include "scaleconfig/scaleconfig.h"
#include "scaleserver/comdriverwe.h"

namespace {

using ::testing::StrictMock;
using regservertest::FakeConfiguration;

// Each test creates the driver with real operation steps and a fake configuration that counts its
// reads in loads_. The prompt recorder captures every message box the driver would show.
class ScaleDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDodAZCfg();
    // The scale library's resources provide the fatal messages and the caption. COM is started per
    // test; TearDown releases the driver before CoUninitialize.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  }
  void TearDown() override {
    driver_.reset();
    CoUninitialize();
  }

  // loads decides whether the fake configuration's read succeeds; loads_ receives the number of
  // reads.
  void create(bool loads = true) {
    ASSERT_EQ((dob::com::createInstance<CComDriverWE>(nullptr, IID_DobKFDrvPLU, driver_.putVoid(),
                                                      std::make_unique<COperationStepsUni>(),
                                                      std::make_unique<FakeConfiguration>(loads, &loads_))),
              S_OK);
  }

  ComPtr<IConnectionPointContainer> container() {
    ComPtr<IConnectionPointContainer> found;
    EXPECT_EQ(driver_->QueryInterface(IID_IConnectionPointContainer, found.putVoid()), S_OK);
    return found;
  }

  // The cookie is dropped because sinks are never unadvised; releasing the driver is what releases
  // them.
  void advise(REFIID iid, IUnknown* sink) {
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container()->FindConnectionPoint(iid, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
  }

  // Requested as DobKFDrvPLU; the tests reach every other interface through QueryInterface.
  ComPtr<DobKFDrvPLU> driver_;
  int loads_ = 0;
  dob::os::PromptRecorder prompts_;
};

TEST_F(ScaleDriverTest, AnswersGoodsAndSpecialFunctionsButNoSales) {
  create();
  for (const IID* iid : {&IID_DobKFDrvPLU, &IID_DobKFDrvFunSpec, &IID_IConnectionPointContainer, &IID_IUnknown}) {
    ComPtr<IUnknown> answer;
    EXPECT_EQ(driver_->QueryInterface(*iid, answer.putVoid()), S_OK);
  }
  ComPtr<IUnknown> sales;
  // Refusing the sales interface must also leave the out pointer null.
  EXPECT_EQ(driver_->QueryInterface(IID_DobKFDrvSprzedaz, sales.putVoid()), E_NOINTERFACE);
  EXPECT_EQ(sales.get(), nullptr);
}

TEST_F(ScaleDriverTest, TheContainerHoldsTheEnginesSevenPointsAndNoImportOrSalesPoint) {
  create();
  // Enumeration order matters: the seven points must come in the engine's order.
  const std::vector<IID> order = regservertest::connectionPointOrder(*container());
  const std::vector<IID> expected = {IID_DobUFKonfiguracja, IID_DobUFStatus,    IID_DobUFPasekPostepu,
                                     IID_DobUFDialog,       IID_DobUFPLUExport, IID_DobUFCenaExport,
                                     IID_DobUFDzialGrupa};
  ASSERT_EQ(order.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(IsEqualIID(order[i], expected[i])) << i;
  for (const IID* absent : {&IID_DobUFPLUImport, &IID_DobUFCenaImport, &IID_DobKFDokumentFiskalny, &IID_DobKFObrot}) {
    ComPtr<IConnectionPoint> point;
    // A point the driver lacks answers CONNECT_E_NOCONNECTION and leaves the out pointer null.
    EXPECT_EQ(container()->FindConnectionPoint(*absent, point.put()), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point.get(), nullptr);
  }
}

// Every sink is a strict double: any call on one fails the test.
TEST_F(ScaleDriverTest, ImportAndPriceChangeAnswerEFailWithoutTouchingAnything) {
  create();
  StrictMock<dob::mocks::MockDobUFKonfiguracja> configuration;
  StrictMock<dob::mocks::MockDobUFStatus> status;
  StrictMock<dob::mocks::MockDobUFPasekPostepu> progress;
  StrictMock<dob::mocks::MockDobUFDialog> dialog;
  StrictMock<dob::mocks::MockDobUFPLUExport> goods;
  StrictMock<dob::mocks::MockDobUFCenaExport> prices;
  StrictMock<dob::mocks::MockDobUFDzialGrupa> groups;
  advise(IID_DobUFKonfiguracja, &configuration);
  advise(IID_DobUFStatus, &status);
  advise(IID_DobUFPasekPostepu, &progress);
  advise(IID_DobUFDialog, &dialog);
  advise(IID_DobUFPLUExport, &goods);
  advise(IID_DobUFCenaExport, &prices);
  advise(IID_DobUFDzialGrupa, &groups);
  // Reference count after advising; if it is unchanged afterwards, the refused calls took no
  // reference to any sink.
  const ULONG sinkReferences = status.refCount();
  EXPECT_EQ(driver_->ImportujTowary(), E_FAIL);
  EXPECT_EQ(driver_->ZmienTowary(), E_FAIL);
  EXPECT_EQ(loads_, 0);  // no operation started: the configuration was not read
  EXPECT_TRUE(prompts_.prompts().empty());
  EXPECT_EQ(status.refCount(), sinkReferences);
  driver_.reset();
  // Once the driver is released, every sink it held must be back to a count of zero.
  for (const auto* sink : std::vector<const dob::mocks::MockObjectBase*>{&configuration, &status, &progress, &dialog,
                                                                      &goods, &prices, &groups})
    EXPECT_EQ(sink->refCount(), 0u);
}

TEST_F(ScaleDriverTest, EveryObjectHoldsOneServerLock) {
  // The count is compared to its value before creation, since other objects may already hold
  // locks.
  const LONG before = serverlock::Count();
  create();
  EXPECT_EQ(serverlock::Count(), before + 1);
  driver_.reset();
  EXPECT_EQ(serverlock::Count(), before);
}

// Without a status sink the start of an operation raises E_POINTER: the COM error box, then the method's fatal
// message from the server program's strings, and E_FAIL.
TEST_F(ScaleDriverTest, AFailingOperationShowsItsFatalMessage) {
  create();
  struct Case {
    HRESULT (*call)(DobKFDrvPLU&);
    const char* fatal;
  };
  // Each case pairs a goods operation with the exact code page 1250 fatal text it must show.
  const Case cases[] = {
      {[](DobKFDrvPLU& d) { return d.PrzeslijTowary(); }, "B\xB3\xB9" "d krytyczny podczas przesy\xB3" "ania towar\xF3w."},
      {[](DobKFDrvPLU& d) { return d.UsunTowary(); }, "B\xB3\xB9" "d krytyczny podczas usuwania towar\xF3w."},
      {[](DobKFDrvPLU& d) { return d.SprawdzTowary(sprPLUWszystko); },
       "B\xB3\xB9" "d krytyczny podczas sprawdzania towar\xF3w."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fatal);
    prompts_.clear();
    // No status sink is advised, so each operation fails with E_FAIL.
    EXPECT_EQ(c.call(*driver_), E_FAIL);
    const auto shown = prompts_.prompts();
    // Exactly two prompts are expected: the COM error box first, then the method's fatal message.
    ASSERT_EQ(shown.size(), 2u);
    // The first prompt must begin with the code 80004003, which is E_POINTER, on its own line.
    EXPECT_EQ(shown[0].text.rfind("B\xB3\xB9" "d 80004003.\n", 0), 0u) << shown[0].text;
    EXPECT_EQ(shown[1].text, c.fatal);
    EXPECT_EQ(shown[1].caption, "Urz\xB9" "dzenia zewn\xEAtrzne");
  }
}

}  // namespace
