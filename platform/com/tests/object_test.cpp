// The object base, ComPtr and _com_error.
#include <gtest/gtest.h>

#include "platform/com/comerror.h"
#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/com/tests/counted_unknown.h"

namespace {

struct IAlpha : IUnknown {
  virtual HRESULT Alpha(std::int32_t* out) = 0;
};
struct IAlpha2 : IAlpha {
  virtual HRESULT Alpha2(std::int32_t* out) = 0;
};
struct IBeta : IUnknown {
  virtual HRESULT Beta(std::int32_t* out) = 0;
};
struct IGamma : IUnknown {};

}  // namespace

DOB_DECLARE_IID(IAlpha, "9A000000-0000-0000-0000-000000000001");
DOB_DECLARE_IID(IAlpha2, "9A000000-0000-0000-0000-000000000002");
DOB_DECLARE_IID(IBeta, "9A000000-0000-0000-0000-000000000003");
DOB_DECLARE_IID(IGamma, "9A000000-0000-0000-0000-000000000004");

namespace {

// Counts Plain and Aggregatable objects constructed minus those destroyed. The tests check exact
// values of 0 and 1, so each test must leave it at zero.
int liveObjects = 0;

// IAlpha is answered through the IAlpha2 base, which derives from it; IBeta has its own base.
class Plain final : public dob::com::ComObject<Plain, IAlpha2, IBeta> {
 public:
  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<IAlpha2>, dob::com::Expose<IAlpha, IAlpha2>,
                                              dob::com::Expose<IBeta>>;
  explicit Plain(HRESULT finalResult = S_OK) : finalResult_(finalResult) { ++liveObjects; }
  ~Plain() override { --liveObjects; }
  // Creation succeeds only when this returns S_OK; any other result destroys the new object.
  HRESULT FinalConstruct() { return finalResult_; }
  HRESULT Alpha(std::int32_t* out) override { return *out = 1, S_OK; }
  HRESULT Alpha2(std::int32_t* out) override { return *out = 2, S_OK; }
  HRESULT Beta(std::int32_t* out) override { return *out = 3, S_OK; }

 private:
  HRESULT finalResult_;
};

class Aggregatable final : public dob::com::ComObject<Aggregatable, IBeta> {
 public:
  // kAggregatable lets createInstance accept an outer unknown.
  static constexpr bool kAggregatable = true;
  Aggregatable() { ++liveObjects; }
  ~Aggregatable() override { --liveObjects; }
  HRESULT Beta(std::int32_t* out) override { return *out = 30, S_OK; }
};

TEST(ComObject, AnswersItsInterfacesAndExactlyNoInterfaceOtherwise) {
  ComPtr<IAlpha2> alpha2;
  ASSERT_EQ(S_OK, dob::com::createObject<Plain>(alpha2.put()));
  std::int32_t value = 0;
  // query returns an empty pointer on failure, which ASSERT_TRUE catches. as writes into an out
  // pointer and returns the HRESULT.
  ComPtr<IAlpha> alpha = alpha2.query<IAlpha>();
  ASSERT_TRUE(alpha);
  alpha->Alpha(&value);
  EXPECT_EQ(1, value);
  ComPtr<IBeta> beta;
  ASSERT_EQ(S_OK, alpha.as(&beta));
  beta->Beta(&value);
  EXPECT_EQ(3, value);
  ComPtr<IGamma> gamma;
  EXPECT_EQ(E_NOINTERFACE, alpha.as(&gamma));
  EXPECT_FALSE(gamma);
  // raw starts non-null, which shows that a refused query writes nullptr.
  void* raw = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, alpha->QueryInterface(IID_IConnectionPointContainer, &raw));
  EXPECT_EQ(nullptr, raw);
  EXPECT_EQ(E_POINTER, alpha->QueryInterface(IID_IUnknown, nullptr));
}

TEST(ComObject, IdentityIsTheSameUnknownFromEveryInterface) {
  ComPtr<IAlpha2> alpha2;
  ASSERT_EQ(S_OK, dob::com::createObject<Plain>(alpha2.put()));
  // Both IUnknown queries must give the same pointer whichever interface they start from, as the
  // COM identity rule requires.
  ComPtr<IUnknown> fromAlpha = alpha2.query<IUnknown>();
  ComPtr<IUnknown> fromBeta = alpha2.query<IBeta>().query<IUnknown>();
  EXPECT_EQ(fromAlpha.get(), fromBeta.get());
}

TEST(ComObject, LastReleaseDestroysAndUnlocksTheModule) {
  // The lock count is compared with its value at entry, so the test checks only the lock its own
  // object adds.
  const LONG locksBefore = dob::com::thisModule().lockCount();
  {
    ComPtr<IBeta> beta;
    ASSERT_EQ(S_OK, dob::com::createObject<Plain>(beta.put()));
    EXPECT_EQ(1, liveObjects);
    EXPECT_EQ(locksBefore + 1, dob::com::thisModule().lockCount());
    // The copy keeps the object alive after the first pointer drops.
    ComPtr<IBeta> second = beta;
    beta = nullptr;
    EXPECT_EQ(1, liveObjects);
  }
  EXPECT_EQ(0, liveObjects);
  EXPECT_EQ(locksBefore, dob::com::thisModule().lockCount());
}

TEST(ComObject, FailedFinalConstructDestroysTheObject) {
  struct Case {
    HRESULT finalResult;
    HRESULT expected;
  };
  // A success code other than S_OK still fails the creation, and is reported as a failure.
  const Case cases[] = {{E_OUTOFMEMORY, E_OUTOFMEMORY}, {S_FALSE, E_FAIL}};
  for (const Case& c : cases) {
    // beta starts non-null, which shows that the failure path clears it.
    IBeta* beta = reinterpret_cast<IBeta*>(1);
    EXPECT_EQ(c.expected, dob::com::createObject<Plain>(&beta, c.finalResult));
    EXPECT_EQ(nullptr, beta);
    EXPECT_EQ(0, liveObjects);
  }
}

TEST(ComObject, RefusesAggregationUnlessAllowed) {
  CountedUnknown outer;
  void* inner = nullptr;
  // Plain refuses any outer unknown. Aggregatable refuses one as well when the requested IID is
  // not IUnknown.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, dob::com::createInstance<Plain>(&outer, IID_IUnknown, &inner));
  EXPECT_EQ(nullptr, inner);
  EXPECT_EQ(CLASS_E_NOAGGREGATION, dob::com::createInstance<Aggregatable>(&outer, IID_IBeta, &inner));
  EXPECT_EQ(0, liveObjects);
  // Neither refusal left a reference on outer, and no object was left alive.
  EXPECT_EQ(1u, outer.refs);
}

TEST(ComObject, AggregatedObjectDelegatesToTheOuterUnknown) {
  CountedUnknown outer;
  IUnknown* inner = nullptr;
  ASSERT_EQ(S_OK, dob::com::createInstance<Aggregatable>(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)));
  EXPECT_EQ(1u, outer.refs);  // the inner unknown does not hold the outer
  IBeta* beta = nullptr;
  ASSERT_EQ(S_OK, inner->QueryInterface(IID_IBeta, reinterpret_cast<void**>(&beta)));
  EXPECT_EQ(2u, outer.refs);  // the interface's AddRef went to the outer object
  std::int32_t value = 0;
  beta->Beta(&value);
  EXPECT_EQ(30, value);
  // Asking the interface for IUnknown gives the outer object's identity.
  IUnknown* identity = nullptr;
  ASSERT_EQ(S_OK, beta->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
  identity->Release();
  beta->Release();
  EXPECT_EQ(1u, outer.refs);
  EXPECT_EQ(1, liveObjects);
  // The inner IUnknown is the only reference that owns the aggregated object, so releasing it
  // destroys the object.
  inner->Release();
  EXPECT_EQ(0, liveObjects);
}

TEST(ComPtr, CountsReferences) {
  CountedUnknown object;
  {
    // Constructing from a raw pointer adds a reference. Copying adds another, while moving
    // transfers one and leaves the source empty.
    ComPtr<IUnknown> a(&object);
    EXPECT_EQ(2u, object.refs);
    ComPtr<IUnknown> b = a;
    EXPECT_EQ(3u, object.refs);
    ComPtr<IUnknown> c = std::move(b);
    EXPECT_EQ(3u, object.refs);
    EXPECT_FALSE(b);
    c.reset();
    EXPECT_EQ(2u, object.refs);
    // detach hands over the reference without releasing it, and attach adopts it without adding
    // one, so the count stays at 2.
    IUnknown* raw = a.detach();
    EXPECT_EQ(2u, object.refs);
    ComPtr<IUnknown> d = ComPtr<IUnknown>::attach(raw);
    EXPECT_EQ(2u, object.refs);
    d = d;  // self-assignment keeps the reference
    EXPECT_EQ(2u, object.refs);
  }
  // All the ComPtrs were released at scope end, leaving only the starting reference.
  EXPECT_EQ(1u, object.refs);
}

TEST(ComError, CarriesHresultIidAndText) {
  try {
    // Failure codes throw a _com_error that carries the HRESULT, the IID and the description.
    // what() joins the hex code, the symbolic name and the text.
    dob::com::raiseOnFailure(E_NOINTERFACE, IID_IAlpha, "brak interfejsu");
    FAIL() << "no exception";
  } catch (const _com_error& error) {
    EXPECT_EQ(E_NOINTERFACE, error.Error());
    EXPECT_TRUE(IsEqualIID(IID_IAlpha, error.Iid()));
    EXPECT_EQ("brak interfejsu", error.Description());
    EXPECT_STREQ("0x80004002 (E_NOINTERFACE): brak interfejsu", error.what());
  }
  // Success codes, S_FALSE included, are returned instead of thrown.
  EXPECT_EQ(S_FALSE, dob::com::raiseOnFailure(S_FALSE));
  EXPECT_THROW(_com_issue_error(E_FAIL), _com_error);
}

}  // namespace
