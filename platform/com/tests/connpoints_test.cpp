// Connection points with one sink each.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/com/connpoints.h"
#include "platform/com/object.h"
#include <memory>

namespace {

// The sink interfaces have no methods. The tests only need their IIDs and the separate base
// subobjects they give HostSink.
struct ISinkA : IUnknown {};
struct ISinkB : IUnknown {};
struct ISinkC : IUnknown {};
struct IOther : IUnknown {};

}  // namespace

// Each test interface gets its own IID, which the connection points and HostSink::QueryInterface
// compare against.
DOB_DECLARE_IID(ISinkA, "5C000000-0000-0000-0000-00000000000A");
DOB_DECLARE_IID(ISinkB, "5C000000-0000-0000-0000-00000000000B");
DOB_DECLARE_IID(ISinkC, "5C000000-0000-0000-0000-00000000000C");
DOB_DECLARE_IID(IOther, "5C000000-0000-0000-0000-0000000000FF");

namespace {

// The constructor adds one connection point per sink interface, in the order A, B, C. The
// enumeration test checks that order.
class Source final : public dob::com::ComObject<Source, IOther, dob::com::ConnectionPointContainerImpl> {
 public:
  Source() {
    addConnectionPoint(IID_ISinkA);
    addConnectionPoint(IID_ISinkB);
    addConnectionPoint(IID_ISinkC);
  }
};

// A host object implementing the sink interfaces it is given, each through its own base.
class HostSink final : public ISinkA, public ISinkB, public ISinkC {
 public:
  explicit HostSink(std::vector<IID> answers) : answers_(std::move(answers)) {}
  // A queryResult other than S_OK is returned before any lookup, so a test can inject any failure.
  // IUnknown is always answered through the ISinkA base, whatever the answers list holds.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (queryResult != S_OK) return queryResult;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<ISinkA*>(this);
    } else if (answers(riid) && IsEqualIID(riid, IID_ISinkA)) {
      *ppv = static_cast<ISinkA*>(this);
    } else if (answers(riid) && IsEqualIID(riid, IID_ISinkB)) {
      *ppv = static_cast<ISinkB*>(this);
    } else if (answers(riid) && IsEqualIID(riid, IID_ISinkC)) {
      *ppv = static_cast<ISinkC*>(this);
    } else {
      return E_NOINTERFACE;
    }
    // Each successful query adds a reference, which the tests observe through refs.
    AddRef();
    return S_OK;
  }
  // AddRef and Release only move the atomic counter and never delete. The sinks live as fixture
  // members, locals or unique_ptrs owned by the test.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }

  // The count starts at 1 for the test's own reference, so a value of 2 means the connection point
  // holds one more.
  std::atomic<ULONG> refs{1};
  HRESULT queryResult = S_OK;

 private:
  // Linear search over the IIDs given to the constructor.
  bool answers(REFIID riid) const {
    for (const IID& iid : answers_)
      if (IsEqualIID(iid, riid)) return true;
    return false;
  }
  std::vector<IID> answers_;
};

// asB yields the ISinkB subobject, whose address differs from the ISinkA one that unknownOf
// yields. Advise is handed the latter, while the stored connection holds the former.
IUnknown* asB(HostSink& sink) { return static_cast<ISinkB*>(&sink); }
IUnknown* unknownOf(HostSink& sink) { return static_cast<ISinkA*>(&sink); }

class ConnectionPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test starts with a fresh Source and its ISinkB connection point.
    ASSERT_EQ(S_OK, dob::com::createObject<Source>(container.put()));
    ASSERT_EQ(S_OK, container->FindConnectionPoint(IID_ISinkB, pointB.put()));
  }
  ComPtr<IConnectionPointContainer> container;
  ComPtr<IConnectionPoint> pointB;
  // sink answers all three sink interfaces and secondSink answers only ISinkB, which is all that
  // pointB needs.
  HostSink sink{{IID_ISinkA, IID_ISinkB, IID_ISinkC}};
  HostSink secondSink{{IID_ISinkB}};
};

TEST_F(ConnectionPoints, AdviseStoresTheSinkWithANonZeroCookie) {
  DWORD cookie = 0;
  // The point queries the sink for ISinkB and keeps that reference, which raises refs from 1 to 2.
  ASSERT_EQ(S_OK, pointB->Advise(unknownOf(sink), &cookie));
  EXPECT_NE(0u, cookie);
  EXPECT_EQ(2u, sink.refs);
  // sinkAs reads the sink stored by the Source. The ISinkB lookup with index 1 gives the same
  // pointer, while ISinkA with index 0 is empty because nothing was advised there.
  ComPtr<ISinkB> held = static_cast<Source*>(container.get())->sinkAs<ISinkB>();
  EXPECT_EQ(static_cast<ISinkB*>(&sink), held.get());
  EXPECT_EQ(static_cast<ISinkB*>(&sink), static_cast<Source*>(container.get())->sinkAs<ISinkB>(1).get());
  EXPECT_FALSE(static_cast<Source*>(container.get())->sinkAs<ISinkA>(0));
  // held must be dropped before Unadvise so that refs falls back to exactly 1.
  held = nullptr;
  ASSERT_EQ(S_OK, pointB->Unadvise(cookie));
  EXPECT_EQ(1u, sink.refs);
}

TEST_F(ConnectionPoints, NullSinkOrCookieGivesEPointer) {
  DWORD cookie = 7;
  EXPECT_EQ(E_POINTER, pointB->Advise(nullptr, &cookie));
  EXPECT_EQ(E_POINTER, pointB->Advise(unknownOf(sink), nullptr));
  // Neither rejected call took a reference on the sink.
  EXPECT_EQ(1u, sink.refs);
}

TEST_F(ConnectionPoints, SinkWithoutTheInterfaceCannotConnect) {
  HostSink stranger{{IID_ISinkA}};
  DWORD cookie = 7;
  EXPECT_EQ(CONNECT_E_CANNOTCONNECT, pointB->Advise(unknownOf(stranger), &cookie));
  // A refused Advise clears the cookie from 7 to 0, and the failed query left no reference behind.
  EXPECT_EQ(0u, cookie);
  EXPECT_EQ(1u, stranger.refs);
}

TEST_F(ConnectionPoints, OtherQueryFailuresAreReturnedUnchanged) {
  HostSink broken{{IID_ISinkB}};
  broken.queryResult = RPC_E_DISCONNECTED;
  DWORD cookie = 0;
  EXPECT_EQ(RPC_E_DISCONNECTED, pointB->Advise(unknownOf(broken), &cookie));
}

TEST_F(ConnectionPoints, SecondAdviseHitsTheLimitAndReleasesTheExtraReference) {
  DWORD first = 0;
  ASSERT_EQ(S_OK, pointB->Advise(unknownOf(sink), &first));
  DWORD second = 5;
  // The point accepts a single sink, so the second Advise is refused even though its query for
  // ISinkB succeeded.
  EXPECT_EQ(CONNECT_E_ADVISELIMIT, pointB->Advise(unknownOf(secondSink), &second));
  EXPECT_EQ(0u, second);
  EXPECT_EQ(1u, secondSink.refs);  // the queried reference went back
  EXPECT_EQ(2u, sink.refs);        // the first sink stays
  ASSERT_EQ(S_OK, pointB->Unadvise(first));
  ASSERT_EQ(S_OK, pointB->Advise(unknownOf(secondSink), &second));  // after Unadvise the point takes a new sink
  EXPECT_EQ(S_OK, pointB->Unadvise(second));
}

TEST_F(ConnectionPoints, UnadviseWithAWrongCookieHasNoConnection) {
  DWORD cookie = 0;
  // Cookie 2 is refused before anything is advised. After one Advise, the next cookie value and 0
  // are refused too, and none of these refusals touches the held reference.
  EXPECT_EQ(CONNECT_E_NOCONNECTION, pointB->Unadvise(2));  // nothing advised
  ASSERT_EQ(S_OK, pointB->Advise(unknownOf(sink), &cookie));
  EXPECT_EQ(CONNECT_E_NOCONNECTION, pointB->Unadvise(cookie + 1));
  EXPECT_EQ(CONNECT_E_NOCONNECTION, pointB->Unadvise(0));
  EXPECT_EQ(2u, sink.refs);
  EXPECT_EQ(S_OK, pointB->Unadvise(cookie));
  // A cookie works once: after a successful Unadvise the same value has no connection.
  EXPECT_EQ(CONNECT_E_NOCONNECTION, pointB->Unadvise(cookie));
}

TEST_F(ConnectionPoints, FindWithAnUnknownIidHasNoConnection) {
  // point starts as a non-null marker, which shows that a failed lookup writes nullptr into it.
  IConnectionPoint* point = reinterpret_cast<IConnectionPoint*>(1);
  EXPECT_EQ(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(IID_IOther, &point));
  EXPECT_EQ(nullptr, point);
  EXPECT_EQ(E_POINTER, container->FindConnectionPoint(IID_ISinkA, nullptr));
}

TEST_F(ConnectionPoints, EnumerationFollowsTheFixedOrder) {
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(S_OK, container->EnumConnectionPoints(points.put()));
  const IID expected[] = {IID_ISinkA, IID_ISinkB, IID_ISinkC};
  for (const IID& iid : expected) {
    IConnectionPoint* point = nullptr;
    ULONG fetched = 0;
    // Each Next hands out a referenced point, which is released at the end of the iteration.
    ASSERT_EQ(S_OK, points->Next(1, &point, &fetched));
    IID actual{};
    point->GetConnectionInterface(&actual);
    EXPECT_TRUE(IsEqualIID(iid, actual));
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(S_OK, point->GetConnectionPointContainer(back.put()));
    EXPECT_EQ(container.get(), back.get());
    point->Release();
  }
  IConnectionPoint* none = nullptr;
  ULONG fetched = 9;
  // Past the third point, Next returns S_FALSE and overwrites the starting 9 in fetched with 0.
  EXPECT_EQ(S_FALSE, points->Next(1, &none, &fetched));
  EXPECT_EQ(0u, fetched);
  ASSERT_EQ(S_OK, points->Reset());
  // After Reset, skipping four of the three points reports S_FALSE.
  EXPECT_EQ(S_FALSE, points->Skip(4));
}

TEST_F(ConnectionPoints, EnumConnectionsListsTheOneSink) {
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, pointB->Advise(unknownOf(sink), &cookie));
  ComPtr<IEnumConnections> connections;
  ASSERT_EQ(S_OK, pointB->EnumConnections(connections.put()));
  CONNECTDATA data[2] = {};
  ULONG fetched = 0;
  // Asking for two entries when only one connection exists gives S_FALSE with fetched set to 1.
  EXPECT_EQ(S_FALSE, connections->Next(2, data, &fetched));
  ASSERT_EQ(1u, fetched);
  EXPECT_EQ(asB(sink), data[0].pUnk);
  EXPECT_EQ(cookie, data[0].dwCookie);
  // The enumerated CONNECTDATA carries its own reference. Releasing it here returns refs to 2,
  // leaving only the point's reference.
  data[0].pUnk->Release();
  connections = nullptr;
  EXPECT_EQ(2u, sink.refs);
  pointB->Unadvise(cookie);
}

TEST_F(ConnectionPoints, PointsKeepTheirContainerAlive) {
  // Dropping pointB first means that, once container is reset, point is the only outside holder of
  // the object.
  pointB = nullptr;
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(S_OK, container->FindConnectionPoint(IID_ISinkC, point.put()));
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, point->Advise(unknownOf(sink), &cookie));
  container = nullptr;  // the point still holds the object
  IID iid{};
  EXPECT_EQ(S_OK, point->GetConnectionInterface(&iid));
  point = nullptr;      // the object goes and releases the sink it still held
  EXPECT_EQ(1u, sink.refs);
}

TEST_F(ConnectionPoints, ConcurrentAdvisesLeaveExactlyOneSink) {
  constexpr int kThreads = 8;
  std::vector<std::unique_ptr<HostSink>> sinks;
  for (int i = 0; i < kThreads; ++i) sinks.push_back(std::make_unique<HostSink>(std::vector<IID>{IID_ISinkB}));
  std::atomic<int> accepted{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  std::vector<DWORD> cookies(kThreads, 0);
  for (int i = 0; i < kThreads; ++i) {
    // Eight threads race to advise distinct sinks on the single-sink point; exactly one of them
    // may succeed.
    threads.emplace_back([&, i] {
      const HRESULT hr = pointB->Advise(unknownOf(*sinks[i]), &cookies[i]);
      (hr == S_OK ? accepted : refused)++;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(1, accepted.load());
  EXPECT_EQ(kThreads - 1, refused.load());
  // Refused Advise calls leave their cookies at 0, so only the winner's cookie is unadvised.
  for (int i = 0; i < kThreads; ++i)
    if (cookies[i] != 0) {
      EXPECT_EQ(S_OK, pointB->Unadvise(cookies[i]));
    }
}

}  // namespace
