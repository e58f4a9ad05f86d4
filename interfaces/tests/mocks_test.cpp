// The GoogleMock doubles: every interface has one, calls reach the expected method through the interface
// pointer, QueryInterface and reference counts behave as the drivers rely on.
#include "interfaces/idobuf_mocks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <type_traits>

#include "platform/com/comptr.h"

namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgPointee;
using ::testing::StrictMock;

// Checks the IUnknown behaviour of one double, starting from an object that holds no references.
template <class Interface, class Double>
void expectAnswersOwnInterface(Double& mock) {
  Interface* self = &mock;
  void* answered = nullptr;
  // Asking for its own identifier succeeds, hands back the object itself and counts one reference.
  ASSERT_EQ(self->QueryInterface(__uuidof(Interface), &answered), S_OK);
  EXPECT_EQ(answered, static_cast<void*>(self));
  EXPECT_EQ(mock.refCount(), 1u);
  // The reference is released before the failing query, so the final count of 0 shows that the
  // failure took none.
  self->Release();
  // A non-null starting value makes it visible that a failed QueryInterface writes null.
  void* none = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(self->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(mock.refCount(), 0u);
}

TEST(Mocks, EveryInterfaceHasAConcreteDouble) {
#define DOB_CHECK_DOUBLE(Interface)                                          \
  {                                                                          \
    static_assert(!std::is_abstract_v<dob::mocks::Mock##Interface>);         \
    StrictMock<dob::mocks::Mock##Interface> mock;                            \
    expectAnswersOwnInterface<Interface>(mock);                              \
  }
  // The check runs once for each interface in DOB_FOR_EACH_MOCK; the static_assert stops the build
  // if a double leaves a method pure.
  DOB_FOR_EACH_MOCK(DOB_CHECK_DOUBLE)
#undef DOB_CHECK_DOUBLE
}

TEST(Mocks, AnswerTheWholeChainOfBasesAndNothingElse) {
  NiceMock<dob::mocks::MockDobUFPLUExport3> goods;
  DobUFPLUExport* base = nullptr;
  // Every interface of the chain, up to IUnknown, is answered with the same address: the object
  // seen as DobUFPLUExport3.
  for (const IID* iid : {&IID_DobUFPLUExport3, &IID_DobUFPLUExport2, &IID_DobUFPLUExport, &IID_DobUFPLU,
                         &IID_IUnknown}) {
    void* answered = nullptr;
    ASSERT_EQ(goods.QueryInterface(*iid, &answered), S_OK);
    EXPECT_EQ(answered, static_cast<void*>(static_cast<DobUFPLUExport3*>(&goods)));
    // Each successful answer added a reference, so each is released to bring the count back to
    // zero.
    static_cast<IUnknown*>(answered)->Release();
  }
  // The typed form takes the identifier from the pointer's type.
  EXPECT_EQ(goods.QueryInterface(&base), S_OK);
  base->Release();
  // DobUFPLUImport is not in the chain, so it is refused; the sentinel shows that the pointer is
  // set to null.
  DobUFPLUImport* import = reinterpret_cast<DobUFPLUImport*>(0x1);
  EXPECT_EQ(goods.QueryInterface(&import), E_NOINTERFACE);
  EXPECT_EQ(import, nullptr);
  // A null output pointer is refused with E_POINTER.
  EXPECT_EQ(goods.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(goods.refCount(), 0u);
}

TEST(Mocks, AnswerFurtherInterfacesOfTheSameObject) {
  // The host's configuration object offers DobUFKonfiguracja2 beside DobUFKonfiguracja.
  NiceMock<dob::mocks::MockDobUFKonfiguracja> configuration;
  NiceMock<dob::mocks::MockDobUFKonfiguracja2> newer;
  DobUFKonfiguracja2* asked = nullptr;
  EXPECT_EQ(configuration.QueryInterface(&asked), E_NOINTERFACE);

  // answerAlso lets this object hand out another object for DobUFKonfiguracja2; before it, the
  // same query failed.
  configuration.answerAlso<DobUFKonfiguracja2>(&newer);
  ASSERT_EQ(configuration.QueryInterface(&asked), S_OK);
  EXPECT_EQ(asked, static_cast<DobUFKonfiguracja2*>(&newer));
  // The reference goes to the object handed out, not to the one that was asked.
  EXPECT_EQ(newer.refCount(), 1u);
  EXPECT_EQ(configuration.refCount(), 0u);

  VARIANT_BOOL dialogs = 0;
  EXPECT_CALL(newer, get_WyswietlanieDialogow(_)).WillOnce(DoAll(SetArgPointee<0>(VARIANT_TRUE), Return(S_OK)));
  EXPECT_EQ(asked->get_WyswietlanieDialogow(&dialogs), S_OK);
  EXPECT_EQ(dialogs, VARIANT_TRUE);
  asked->Release();
  EXPECT_EQ(newer.refCount(), 0u);
}

TEST(Mocks, CallsReachTheMethodOfTheirSlot) {
  // Typ is a putter at slot 18 and a getter at slot 19 of DobUFStatus; Koniec takes the type before the text.
  StrictMock<dob::mocks::MockDobUFStatus2> status;
  DobUFStatus* sink = &status;
  const BSTR text = nullptr;
  EXPECT_CALL(status, put_Typ(RTCD{4})).WillOnce(Return(S_OK));
  EXPECT_CALL(status, get_Typ(_)).WillOnce(DoAll(SetArgPointee<0>(RTCD{128}), Return(S_OK)));
  // The S_FALSE that put_Koniec answers comes back unchanged through the interface.
  EXPECT_CALL(status, put_Koniec(RTCD{128}, text)).WillOnce(Return(S_FALSE));
  EXPECT_CALL(status, Opis2(_, 5, 1, 2, 3)).WillOnce(Return(E_FAIL));

  EXPECT_EQ(sink->put_Typ(4), S_OK);
  RTCD type = 0;
  EXPECT_EQ(sink->get_Typ(&type), S_OK);
  EXPECT_EQ(type, 128);
  EXPECT_EQ(sink->put_Koniec(128, text), S_FALSE);
  // Opis2 exists only on DobUFStatus2, hence the cast.
  EXPECT_EQ(static_cast<DobUFStatus2*>(&status)->Opis2(nullptr, 5, 1, 2, 3), E_FAIL);
}

TEST(Mocks, WorkWithTheRuntimesPointers) {
  // A driver asks the status sink for DobUFStatus2 and works on with DobUFStatus when the host lacks it.
  NiceMock<dob::mocks::MockDobUFStatus2> newerHost;
  NiceMock<dob::mocks::MockDobUFStatus> olderHost;
  {
    // Taking the raw pointer adds a reference: after the query the count is 2, one for sink and
    // one for newer, and 0 once the block ends.
    ComPtr<DobUFStatus> sink(&newerHost);
    ComPtr<DobUFStatus2> newer = sink.query<DobUFStatus2>();
    ASSERT_TRUE(newer);
    EXPECT_EQ(static_cast<DobUFStatus*>(newer.get()), sink.get());
    EXPECT_EQ(newerHost.refCount(), 2u);

    ComPtr<DobUFStatus> older(&olderHost);
    ComPtr<DobUFStatus2> none;
    // The older double lacks DobUFStatus2, so as reports E_NOINTERFACE and leaves none empty.
    EXPECT_EQ(older.as(&none), E_NOINTERFACE);
    EXPECT_FALSE(none);
  }
  EXPECT_EQ(newerHost.refCount(), 0u);
  EXPECT_EQ(olderHost.refCount(), 0u);
}

TEST(Mocks, UnlistedEnumerationValuesReachTheDouble) {
  StrictMock<dob::mocks::MockDobKFDrvPLU> driver;
  // The matcher compares the unlisted value 7 as it is; the StrictMock fails the test on any other
  // argument.
  EXPECT_CALL(driver, SprawdzTowary(static_cast<PARAM_SPRAWDZ_PLU>(7))).WillOnce(Return(S_OK));
  EXPECT_EQ(static_cast<DobKFDrvPLU*>(&driver)->SprawdzTowary(static_cast<PARAM_SPRAWDZ_PLU>(7)), S_OK);
}

}  // namespace
