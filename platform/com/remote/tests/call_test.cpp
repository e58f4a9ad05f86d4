// Calls between two apartments over a real socket pair: every kind of parameter, object identity, remote
// QueryInterface, reference counts, callbacks on the calling thread, connection points and peer death.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/com/activation.h"
#include "platform/com/remote/connection.h"
#include "platform/com/remote/readahead.h"
#include "platform/com/hresult.h"
#include "platform/com/remote/tests/testobjects.h"

namespace dob::com::remote {
// Registers the marshallers for the test interfaces; every fixture and test below calls it before
// starting a connection.
void registerRemoteTestMarshallers();
}

namespace remotetest {
namespace {

using namespace dob::com::remote;
using dob::com::Bstr;
using dob::com::Variant;

// The only two classes testClassObjects serves; any other class is answered with
// REGDB_E_CLASSNOTREG.
constexpr CLSID CLSID_Values = dob::com::guid("6E0A7D10-2B7C-4C1E-9F51-1D2A3B4C5E01");
constexpr CLSID CLSID_Server = dob::com::guid("6E0A7D10-2B7C-4C1E-9F51-1D2A3B4C5E02");

// Class-object lookup given to the peer's connection, so a getClassObject from the client ends
// here. A new factory is made for each request and queried for iid; the local ComPtr drops its own
// reference when it goes out of scope.
HRESULT testClassObjects(REFCLSID clsid, REFIID iid, void** ppv) {
  ComPtr<IClassFactory> factory;
  if (IsEqualCLSID(clsid, CLSID_Values)) {
    dob::com::createObject<TestFactory<TestValues>>(factory.put());
  } else if (IsEqualCLSID(clsid, CLSID_Server)) {
    dob::com::createObject<TestFactory<TestServer>>(factory.put());
  } else {
    return REGDB_E_CLASSNOTREG;
  }
  return factory->QueryInterface(iid, ppv);
}

// The peer: a thread of its own apartment kind serving one end of the socket pair.
class Peer {
 public:
  // Starts the apartment thread and blocks until the thread has published its queue, so
  // connection() and stop() can be used once the constructor returns. queue_ and connection_ are
  // set under lock_ together, so the waiting constructor never sees one without the other.
  Peer(Channel channel, DWORD apartment) {
    thread_ = std::thread([this, apartment, channel = std::move(channel)]() mutable {
      CoInitializeEx(nullptr, apartment);
      Connection::Options options;
      // Calls arriving on this connection run on the peer thread's apartment queue.
      options.home = currentApartmentQueue();
      options.classObjects = testClassObjects;
      auto queue = currentThreadQueue();
      {
        std::lock_guard guard(lock_);
        queue_ = queue;
        connection_ = Connection::start(std::move(channel), std::move(options));
        ready_.notify_all();
      }
      // Serves calls until stop quits the queue.
      queue->runUntilQuit();
      CoUninitialize();
    });
    std::unique_lock guard(lock_);
    ready_.wait(guard, [this] { return queue_ != nullptr; });
  }
  ~Peer() { stop(); }

  // A second call does nothing, since the thread is no longer joinable. The connection is closed
  // and its end awaited while the thread still runs its queue; only then is the queue told to quit
  // and the thread joined.
  void stop() {
    if (!thread_.joinable()) return;
    if (connection_) {
      connection_->close();
      connection_->waitUntilEnded();
    }
    queue_->quit();
    thread_.join();
    // connection_ is dropped after the join, once the thread is done with it.
    connection_.reset();
  }
  Connection& connection() { return *connection_; }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::shared_ptr<ThreadQueue> queue_;
  std::shared_ptr<Connection> connection_;
  std::thread thread_;
};

// Each test has a client connection on the test thread and a Peer serving the other end of a
// socket pair; values_ is a proxy of a TestValues object made on the peer.
class CallTest : public ::testing::Test {
 protected:
  void SetUp() override { start(COINIT_APARTMENTTHREADED, COINIT_APARTMENTTHREADED); }

  void start(DWORD clientApartment, DWORD peerApartment) {
    registerRemoteTestMarshallers();
    CoInitializeEx(nullptr, clientApartment);
    auto [ours, theirs] = Channel::pair();
    peer_ = std::make_unique<Peer>(std::move(theirs), peerApartment);
    // The client's connection has default options, unlike the peer's, which carry the class-object
    // lookup.
    client_ = Connection::start(std::move(ours), {});
    ASSERT_NE(client_, nullptr);
    ASSERT_EQ(create(CLSID_Values, values_.put()), S_OK);
  }

  template <class Interface>
  HRESULT create(REFCLSID clsid, Interface** out) {
    ComPtr<IClassFactory> factory;
    // Asks the peer's class objects over the connection, then creates the instance through the
    // returned factory proxy.
    HRESULT hr = client_->getClassObject(clsid, IID_IClassFactory, factory.putVoid());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, dob::com::iidOf<Interface>(), reinterpret_cast<void**>(out));
  }

  // A round trip after one-way messages (releases) guarantees the peer has handled ours. The peer's releases of
  // our objects come before its reply, but the reply can end the wait while they still sit in our queue: they
  // run here.
  void sync() {
    std::int32_t echoed = 0;
    // values_ is null when a test has already released it; the queue is drained either way.
    if (values_) values_->EchoLong(1, &echoed);
    currentThreadQueue()->runReady();
  }

  // values_ goes first so its release reaches the peer while the connection is up; the client is
  // closed and its end awaited before the peer stops. The live counters, read last, show every
  // test object on both sides was destroyed.
  void TearDown() override {
    values_ = nullptr;
    if (client_) {
      client_->close();
      client_->waitUntilEnded();
      client_.reset();
    }
    peer_.reset();
    CoUninitialize();
    EXPECT_EQ(liveValues, 0);
    EXPECT_EQ(liveServers, 0);
  }

  std::shared_ptr<Connection> client_;
  std::unique_ptr<Peer> peer_;
  ComPtr<ITestValues> values_;
};

TEST_F(CallTest, ScalarsRoundTrip) {
  // The extremes of the 32-bit range; out is preset to 7, a value none of them has, so an out
  // value left unwritten would show.
  const std::int32_t longs[] = {0, -1, INT32_MIN, INT32_MAX};
  for (std::int32_t v : longs) {
    std::int32_t out = 7;
    EXPECT_EQ(values_->EchoLong(v, &out), S_OK);
    EXPECT_EQ(out, v);
  }
  std::int16_t s = 0;
  EXPECT_EQ(values_->EchoShort(-32768, &s), S_OK);
  EXPECT_EQ(s, -32768);
  std::uint8_t b = 0;
  EXPECT_EQ(values_->EchoByte(0xFF, &b), S_OK);
  EXPECT_EQ(b, 0xFF);
  char c = 0;
  // A char with its high bit set, so a sign change on the way would show.
  EXPECT_EQ(values_->EchoChar('\xB9', &c), S_OK);
  EXPECT_EQ(c, '\xB9');
  std::uint32_t u = 0;
  EXPECT_EQ(values_->EchoUnsigned(0xFFFFFFFFu, &u), S_OK);
  EXPECT_EQ(u, 0xFFFFFFFFu);
  VARIANT_BOOL flag = VARIANT_FALSE;
  EXPECT_EQ(values_->EchoBool(VARIANT_TRUE, &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  CURRENCY cy{};
  // One above the smallest 64-bit value, in CURRENCY's 64-bit field.
  EXPECT_EQ(values_->EchoCy(CURRENCY{-9223372036854775807LL}, &cy), S_OK);
  EXPECT_EQ(cy.int64, -9223372036854775807LL);
  DATE date = 0;
  EXPECT_EQ(values_->EchoDate(-1.25, &date), S_OK);
  EXPECT_EQ(date, -1.25);
  // Enumerations carry values outside their listed members.
  for (auto colour : {colourRed, static_cast<TEST_COLOUR>(77), static_cast<TEST_COLOUR>(-5)}) {
    TEST_COLOUR back{};
    EXPECT_EQ(values_->EchoColour(colour, &back), S_OK);
    EXPECT_EQ(back, colour);
  }
}

TEST_F(CallTest, BstrsKeepTheirBytes) {
  struct Case {
    const char* name;
    BSTR value;
  };
  // A null BSTR and an empty one are separate cases; the three-byte one has an odd byte length
  // that a count of 16-bit characters cannot express.
  Case cases[] = {{"null", nullptr},
                  {"empty", SysAllocString(u"")},
                  {"odd byte length", SysAllocStringByteLen("\xA5\x9C\xB9", 3)},
                  {"text", SysAllocString(u"Zażółć gęślą jaźń")}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset to a non-null value, so a null that comes back was written by the call.
    BSTR back = reinterpret_cast<BSTR>(1);
    ASSERT_EQ(values_->EchoBstr(c.value, &back), S_OK);
    if (c.value == nullptr) {
      EXPECT_EQ(back, nullptr);
    } else {
      ASSERT_NE(back, nullptr);
      // Compared by byte length and then bytes, so the odd length must survive the crossing.
      ASSERT_EQ(SysStringByteLen(back), SysStringByteLen(c.value));
      EXPECT_EQ(std::memcmp(back, c.value, SysStringByteLen(back)), 0);
    }
    SysFreeString(back);
    SysFreeString(c.value);
  }
}

TEST_F(CallTest, VariantsAndStructuresRoundTrip) {
  Variant grid;
  // SAFEARRAYBOUND is {cElements, lLbound}: a 2 by 0 array whose second dimension is empty.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {0, 0}};
  grid->vt = VT_ARRAY | VT_VARIANT;
  grid->parray = SafeArrayCreate(VT_VARIANT, 2, bounds);
  Variant back;
  ASSERT_EQ(values_->EchoVariant(*grid.get(), back.put()), S_OK);
  ASSERT_EQ(back->vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(back->parray->cDims, 2);
  EXPECT_EQ(back->parray->rgsabound[0].cElements, 2u);
  EXPECT_EQ(back->parray->rgsabound[1].cElements, 0u);

  Variant number;
  number->vt = VT_CY;
  number->cyVal.int64 = 230000;
  ASSERT_EQ(values_->EchoVariant(*number.get(), back.put()), S_OK);
  EXPECT_EQ(back->vt, VT_CY);
  EXPECT_EQ(back->cyVal.int64, 230000);

  // The BSTR member crosses with the number; both sides' copies are freed at the end.
  TestPair pair{12, SysAllocString(u"para")};
  TestPair pairBack{0, nullptr};
  ASSERT_EQ(values_->EchoPair(pair, &pairBack), S_OK);
  EXPECT_EQ(pairBack.m_lNumber, 12);
  EXPECT_EQ(std::u16string(pairBack.m_bstrName), u"para");
  SysFreeString(pair.m_bstrName);
  SysFreeString(pairBack.m_bstrName);
}

TEST_F(CallTest, FailedCallsHandOutNothing) {
  // Live sinks are counted before and after, so a sink leaked by either reply would show.
  const int sinksBefore = liveSinks;
  std::int32_t number = 7;
  // Outs preset to non-null values so their clearing on failure is seen.
  BSTR text = reinterpret_cast<BSTR>(1);
  ITestSink* sink = reinterpret_cast<ITestSink*>(1);
  EXPECT_EQ(values_->Fail(E_FAIL, &number, &text, &sink), E_FAIL);
  // On failure a plain out value is left as it was, while out BSTRs and interface pointers are set
  // to null.
  EXPECT_EQ(number, 7);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(sink, nullptr);
  // A success code other than S_OK crosses unchanged, with the values.
  EXPECT_EQ(values_->Fail(S_FALSE, &number, &text, &sink), S_FALSE);
  EXPECT_EQ(number, 42);
  EXPECT_EQ(std::u16string(text), u"filled");
  ASSERT_NE(sink, nullptr);
  SysFreeString(text);
  sink->Release();
  // The sink's release reaches the peer before the count is read.
  sync();
  EXPECT_EQ(liveSinks, sinksBefore);
}

TEST_F(CallTest, NullOutPointerIsRefusedLocally) {
  // A null out pointer gives E_POINTER; in SwapLong the null one is the [in, out] pointer.
  EXPECT_EQ(values_->EchoLong(1, nullptr), E_POINTER);
  std::int32_t previous = 0;
  EXPECT_EQ(values_->SwapLong(1, nullptr, &previous), E_POINTER);
}

// ---- [in, out] values: the callee sees what the caller passed, the caller gets what the callee left ----

// A BSTR of the given bytes; null for none.
BSTR bytesBstr(const char* bytes, UINT size) {
  // SysAllocStringByteLen takes a byte count, so odd byte lengths are possible.
  return bytes == nullptr ? nullptr : SysAllocStringByteLen(bytes, size);
}

// A null expectation needs a null BSTR; otherwise byte lengths and then bytes must match.
void expectSameBstr(BSTR actual, BSTR expected) {
  if (expected == nullptr) {
    EXPECT_EQ(actual, nullptr);
    return;
  }
  ASSERT_NE(actual, nullptr);
  ASSERT_EQ(SysStringByteLen(actual), SysStringByteLen(expected));
  EXPECT_EQ(std::memcmp(actual, expected, SysStringByteLen(expected)), 0);
}

// Compares vt and, for the types these tests use, the value: arrays only by shape (dimensions,
// element counts and lower bounds), any other type by vt alone.
void expectSameVariant(const VARIANT& actual, const VARIANT& expected) {
  ASSERT_EQ(actual.vt, expected.vt);
  switch (expected.vt) {
    case VT_I4:
      EXPECT_EQ(actual.lVal, expected.lVal);
      break;
    case VT_CY:
      EXPECT_EQ(actual.cyVal.int64, expected.cyVal.int64);
      break;
    case VT_BSTR:
      expectSameBstr(actual.bstrVal, expected.bstrVal);
      break;
    case VT_ARRAY | VT_VARIANT:
      ASSERT_EQ(actual.parray->cDims, expected.parray->cDims);
      for (USHORT d = 0; d < expected.parray->cDims; ++d) {
        EXPECT_EQ(actual.parray->rgsabound[d].cElements, expected.parray->rgsabound[d].cElements);
        EXPECT_EQ(actual.parray->rgsabound[d].lLbound, expected.parray->rgsabound[d].lLbound);
      }
      break;
    default:
      break;
  }
}

TEST_F(CallTest, InOutLongsAndBstrsCrossBothWays) {
  // SwapLong(next, &inOut, &previous) hands back the old value in previous and leaves next in
  // inOut: {0, -1} ends with previous 0 and inOut -1; {7, 7} covers an unchanged value.
  const std::int32_t longs[][2] = {{0, -1}, {INT32_MIN, INT32_MAX}, {7, 7}};
  for (auto [value, next] : longs) {
    std::int32_t inOut = value;
    std::int32_t previous = 0;
    ASSERT_EQ(values_->SwapLong(next, &inOut, &previous), S_OK);
    EXPECT_EQ(previous, value);
    EXPECT_EQ(inOut, next);
  }
  struct Case {
    const char* name;
    const char* value;
    UINT valueSize;
    const char* next;
    UINT nextSize;
  };
  // The cases cross null, empty, odd-length and text values in both directions.
  const Case cases[] = {{"null to null", nullptr, 0, nullptr, 0},
                        {"null to odd byte length", nullptr, 0, "\xA5\x9C\xB9", 3},
                        {"odd byte length to null", "\xA5\x9C\xB9", 3, nullptr, 0},
                        {"empty to text", "", 0, "Zaba", 4},
                        {"text to empty", "x", 1, "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BSTR value = bytesBstr(c.value, c.valueSize);
    // A separate copy of the starting value to compare with, since the call releases the BSTR in
    // value.
    BSTR expectedPrevious = bytesBstr(c.value, c.valueSize);
    BSTR next = bytesBstr(c.next, c.nextSize);
    BSTR previous = reinterpret_cast<BSTR>(1);
    ASSERT_EQ(values_->SwapBstr(next, &value, &previous), S_OK);  // the caller's old value is released
    expectSameBstr(previous, expectedPrevious);
    expectSameBstr(value, next);
    // value now holds the BSTR the call returned, so all four are the caller's to free.
    for (BSTR owned : {value, previous, next, expectedPrevious}) SysFreeString(owned);
  }
}

TEST_F(CallTest, InOutVariantsAndStructuresCrossBothWays) {
  Variant empty;
  Variant number;
  number->vt = VT_I4;
  number->lVal = -7;
  Variant text;
  text->vt = VT_BSTR;
  text->bstrVal = SysAllocStringByteLen("\xB9", 1);
  Variant money;
  money->vt = VT_CY;
  money->cyVal.int64 = 12345;
  Variant grid;
  // The second dimension is empty with lower bound 1, so lower bounds are checked apart from
  // counts.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {0, 1}};
  grid->vt = VT_ARRAY | VT_VARIANT;
  grid->parray = SafeArrayCreate(VT_VARIANT, 2, bounds);
  // Every case changes the variant's type, including to and from empty and to and from an array.
  const std::pair<const Variant*, const Variant*> cases[] = {
      {&empty, &number}, {&text, &empty}, {&grid, &money}, {&number, &grid}, {&money, &text}};
  for (auto [value, next] : cases) {
    SCOPED_TRACE(testing::Message() << "vt " << value->get()->vt << " to vt " << next->get()->vt);
    Variant inOut;
    // inOut is a copy, so releasing the old value during the call leaves the case's Variant
    // intact.
    ASSERT_EQ(VariantCopy(inOut.put(), value->get()), S_OK);
    Variant previous;
    ASSERT_EQ(values_->SwapVariant(*next->get(), inOut.get(), previous.put()), S_OK);
    expectSameVariant(*previous.get(), *value->get());
    expectSameVariant(*inOut.get(), *next->get());
  }

  const TestPair pairs[][2] = {{{1, SysAllocString(u"a")}, {-2, nullptr}}, {{0, nullptr}, {5, SysAllocString(u"bb")}}};
  for (auto& [value, next] : pairs) {
    // inOut gets its own copy of the name, which the call releases and replaces.
    TestPair inOut{value.m_lNumber, copyBstr(value.m_bstrName)};
    TestPair previous{0, nullptr};
    ASSERT_EQ(values_->SwapPair(next, &inOut, &previous), S_OK);
    EXPECT_EQ(previous.m_lNumber, value.m_lNumber);
    expectSameBstr(previous.m_bstrName, value.m_bstrName);
    EXPECT_EQ(inOut.m_lNumber, next.m_lNumber);
    expectSameBstr(inOut.m_bstrName, next.m_bstrName);
    // value's and next's names belong to the array and are freed here with the two that came back.
    for (BSTR owned : {inOut.m_bstrName, previous.m_bstrName, value.m_bstrName, next.m_bstrName})
      SysFreeString(owned);
  }
}

TEST_F(CallTest, InOutInterfacePointersCrossBothWaysAndKeepTheirReferences) {
  const int sinksBefore = liveSinks;
  ComPtr<ITestSink> local;
  dob::com::createObject<TestSink>(local.put());
  ComPtr<ITestSink> peer;  // an object of the peer, through its proxy
  {
    std::int32_t number = 0;
    BSTR text = nullptr;
    // Fail with S_OK fills its sink out with an object of the peer, which arrives here as a proxy.
    ASSERT_EQ(values_->Fail(S_OK, &number, &text, peer.put()), S_OK);
    SysFreeString(text);
  }
  struct Case {
    const char* name;
    ITestSink* value;
    ITestSink* next;
  };
  const Case cases[] = {{"local to null", local.get(), nullptr},
                        {"null to local", nullptr, local.get()},
                        {"peer's to local", peer.get(), local.get()},
                        {"local to peer's", local.get(), peer.get()},
                        {"null to null", nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ITestSink* inOut = c.value;
    if (inOut != nullptr) inOut->AddRef();  // the caller's reference, handed over with the call
    ITestSink* previous = reinterpret_cast<ITestSink*>(1);
    ASSERT_EQ(values_->SwapSink(c.next, &inOut, &previous), S_OK);
    // Objects come back as themselves: the local one as itself, the peer's one as the same proxy.
    EXPECT_EQ(previous, c.value);
    EXPECT_EQ(inOut, c.next);
    if (inOut != nullptr) inOut->Release();
    if (previous != nullptr) previous->Release();
  }
  sync();
  // 2 is local's own reference plus this AddRef; any reference a case kept or dropped would change
  // it.
  EXPECT_EQ(local->AddRef(), 2u);  // no reference gained or lost on the way
  local->Release();
  peer = nullptr;
  local = nullptr;
  sync();
  // Once both are dropped and their releases handled, the peer's sink is gone too.
  EXPECT_EQ(liveSinks, sinksBefore);
}

TEST_F(CallTest, FailedCallLeavesInOutValuesToTheCaller) {
  const int sinksBefore = liveSinks;
  ComPtr<ITestSink> local;
  dob::com::createObject<TestSink>(local.put());
  std::int32_t number = 7;
  BSTR text = SysAllocString(u"keep");
  const BSTR textBefore = text;
  Variant value;
  value->vt = VT_I4;
  value->lVal = 3;
  ITestSink* sink = local.get();
  sink->AddRef();
  EXPECT_EQ(values_->ReplaceAll(E_FAIL, &number, &text, value.get(), &sink), E_FAIL);
  EXPECT_EQ(number, 7);
  // The same BSTR pointer, not just the same text: a failed call replaces nothing.
  EXPECT_EQ(text, textBefore);
  EXPECT_EQ(std::u16string(text), u"keep");
  EXPECT_EQ(value->vt, VT_I4);
  EXPECT_EQ(value->lVal, 3);
  EXPECT_EQ(sink, local.get());
  sync();
  EXPECT_EQ(local->AddRef(), 3u);  // ours and the one still in sink: the peer kept nothing
  local->Release();

  // A success code other than S_OK hands over the new values and releases the old ones.
  EXPECT_EQ(values_->ReplaceAll(S_FALSE, &number, &text, value.get(), &sink), S_FALSE);
  // With S_FALSE every [in, out] value is replaced, and sink now holds another object, a proxy of
  // the peer's.
  EXPECT_EQ(number, 99);
  EXPECT_EQ(std::u16string(text), u"replaced");
  EXPECT_EQ(value->vt, VT_I4);
  EXPECT_EQ(value->lVal, 99);
  ASSERT_NE(sink, nullptr);
  EXPECT_NE(sink, local.get());
  sink->Release();
  SysFreeString(text);
  sync();
  // Down to 2: the reference that sink held was released when the call replaced it.
  EXPECT_EQ(local->AddRef(), 2u);
  local->Release();
  local = nullptr;
  EXPECT_EQ(liveSinks, sinksBefore);
}

TEST_F(CallTest, SameRemoteObjectGivesSameProxy) {
  std::int32_t number = 0;
  BSTR text = nullptr;
  ComPtr<ITestSink> sink;
  ASSERT_EQ(values_->Fail(S_OK, &number, &text, sink.put()), S_OK);
  SysFreeString(text);
  // The peer's own object goes back to it and returns as the same proxy.
  ComPtr<ITestSink> again;
  ASSERT_EQ(values_->EchoSink(sink.get(), again.put()), S_OK);
  EXPECT_EQ(again.get(), sink.get());
  // A local object comes back as itself, not as a proxy of a proxy.
  ComPtr<ITestSink> local;
  dob::com::createObject<TestSink>(local.put());
  ComPtr<ITestSink> echoed;
  ASSERT_EQ(values_->EchoSink(local.get(), echoed.put()), S_OK);
  EXPECT_EQ(echoed.get(), local.get());
  // Identity: IUnknown of two interfaces of one remote object is one pointer.
  ComPtr<IUnknown> first;
  ComPtr<IUnknown> second;
  // values_ and sink are different remote objects, so their IUnknown pointers differ while values_
  // asked twice gives the same one.
  values_->QueryInterface(IID_IUnknown, first.putVoid());
  sink->QueryInterface(IID_IUnknown, second.putVoid());
  ComPtr<IUnknown> firstAgain;
  values_->QueryInterface(IID_IUnknown, firstAgain.putVoid());
  EXPECT_EQ(first.get(), firstAgain.get());
  EXPECT_NE(first.get(), second.get());
}

TEST_F(CallTest, QueryInterfaceAsksTheObject) {
  ComPtr<ITestSink> sink;
  // The TestValues object has none of these three interfaces; the one it has comes back as the
  // same proxy pointer.
  EXPECT_EQ(values_->QueryInterface(IID_ITestSink, sink.putVoid()), E_NOINTERFACE);
  EXPECT_FALSE(sink);
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(values_->QueryInterface(IID_IClassFactory, factory.putVoid()), E_NOINTERFACE);
  ComPtr<IUnknown> local;
  EXPECT_EQ(values_->QueryInterface(IID_ITestLocal, local.putVoid()), E_NOINTERFACE);
  ComPtr<ITestValues> same;
  EXPECT_EQ(values_->QueryInterface(IID_ITestValues, same.putVoid()), S_OK);
  EXPECT_EQ(same.get(), values_.get());
}

TEST_F(CallTest, ReleasingProxiesReleasesTheObjects) {
  const int before = liveValues;
  {
    ComPtr<ITestValues> children[3];
    for (auto& child : children) ASSERT_EQ(values_->CreateChild(child.put()), S_OK);
    sync();
    EXPECT_EQ(liveValues, before + 3);
    // values_ plus the three children.
    EXPECT_EQ(client_->importedCount(), 4u);
  }
  // Leaving the scope released the three proxies; sync lets the peer handle those releases before
  // counting.
  sync();
  EXPECT_EQ(liveValues, before);
  EXPECT_EQ(client_->importedCount(), 1u);
}

TEST_F(CallTest, CallbacksRunOnTheCallingThread) {
  ComPtr<ITestServer> server;
  ASSERT_EQ(create(CLSID_Server, server.put()), S_OK);
  ComPtr<TestSink> sinks[3];
  for (auto& sink : sinks) {
    dob::com::createObject<TestSink>(reinterpret_cast<ITestSink**>(sink.put()));
    ASSERT_EQ(server->Advise(sink.get()), S_OK);
  }
  std::int32_t calls = 0;
  // Three sinks, each called twice: 6 calls.
  ASSERT_EQ(server->CallSinks(2, &calls), S_OK);
  EXPECT_EQ(calls, 6);
  for (auto& sink : sinks) {
    ASSERT_EQ(sink->threads.size(), 2u);
    // The callbacks ran on this thread, which was waiting for the CallSinks reply meanwhile.
    for (auto id : sink->threads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(sink->texts[0].toCp1250(), "call");
  }
  server = nullptr;
  // Read after the server's release has been handled on the peer: each sink got exactly its two
  // numbers.
  sync();
  for (auto& sink : sinks) EXPECT_EQ(sink->numbers.size(), 2u);
}

TEST_F(CallTest, ConnectionPointsCrossProcesses) {
  ComPtr<ITestServer> server;
  ASSERT_EQ(create(CLSID_Server, server.put()), S_OK);
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(server->QueryInterface(IID_IConnectionPointContainer, container.putVoid()), S_OK);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(IID_ITestSink, point.put()), S_OK);
  // Only ITestSink has a connection point.
  EXPECT_EQ(container->FindConnectionPoint(IID_ITestValues, ComPtr<IConnectionPoint>().put()), CONNECT_E_NOCONNECTION);
  IID iid{};
  ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, IID_ITestSink));
  ComPtr<IConnectionPointContainer> back;
  ASSERT_EQ(point->GetConnectionPointContainer(back.put()), S_OK);
  // The container comes back as the same proxy already held.
  EXPECT_EQ(back.get(), container.get());

  ComPtr<TestSink> sink;
  dob::com::createObject<TestSink>(reinterpret_cast<ITestSink**>(sink.put()));
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(static_cast<ITestSink*>(sink.get()), &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  DWORD second = 99;
  // The point takes one connection: a second Advise is refused and writes 0 over the 99 in the
  // cookie.
  EXPECT_EQ(point->Advise(static_cast<ITestSink*>(sink.get()), &second), CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(second, 0u);
  std::int32_t calls = 0;
  ASSERT_EQ(server->CallSinks(1, &calls), S_OK);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(sink->threads.size(), 1u);
  EXPECT_EQ(sink->threads[0], std::this_thread::get_id());

  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
  IConnectionPoint* found[2] = {};
  ULONG fetched = 0;
  // Asked for two, the enumerator has one: S_FALSE with fetched 1.
  EXPECT_EQ(points->Next(2, found, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(found[0], point.get());
  // Next hands out references the caller releases.
  found[0]->Release();

  ComPtr<IEnumConnections> connections;
  ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
  CONNECTDATA data{};
  ASSERT_EQ(connections->Next(1, &data, nullptr), S_OK);
  EXPECT_EQ(data.dwCookie, cookie);
  // The connection's object is our local sink itself, not a proxy of it.
  EXPECT_EQ(data.pUnk, static_cast<IUnknown*>(static_cast<ITestSink*>(sink.get())));
  data.pUnk->Release();

  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  EXPECT_EQ(server->CallSinks(1, &calls), S_OK);
  // After Unadvise no sink is called.
  EXPECT_EQ(calls, 0);
}

TEST_F(CallTest, PeerDeathFailsCallsAndReleasesItsReferences) {
  ComPtr<ITestServer> server;
  ASSERT_EQ(create(CLSID_Server, server.put()), S_OK);
  ComPtr<TestSink> sink;
  dob::com::createObject<TestSink>(reinterpret_cast<ITestSink**>(sink.put()));
  ASSERT_EQ(server->Advise(sink.get()), S_OK);
  sync();
  // One export: the sink the server holds.
  EXPECT_EQ(client_->exportedCount(), 1u);
  peer_->stop();  // the peer goes away holding our sink
  client_->waitUntilEnded();
  std::int32_t value = 5;
  // Once the connection has ended, calls fail with RPC_E_DISCONNECTED and leave out values alone.
  EXPECT_EQ(values_->EchoLong(1, &value), RPC_E_DISCONNECTED);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(server->CallSinks(1, &value), RPC_E_DISCONNECTED);
  ComPtr<IUnknown> none;
  EXPECT_EQ(server->QueryInterface(IID_IConnectionPointContainer, none.putVoid()), RPC_E_DISCONNECTED);
  // The exports end with the connection.
  EXPECT_EQ(client_->exportedCount(), 0u);
  // The sink the peer held was released: ours is the last reference.
  EXPECT_EQ(sink->AddRef(), 2u);
  sink->Release();
  // The server object on the peer is gone although server still holds its proxy.
  EXPECT_EQ(liveServers, 0);
}

// Once a connection sits idle its own reader thread reads it; a caller takes the reading back from it.
TEST_F(CallTest, CallsAfterIdlePeriodsAreAnswered) {
  for (std::int32_t round = 0; round < 3; ++round) {
    // The pause lets the connection go idle before each call.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::int32_t out = 0;
    ASSERT_EQ(values_->EchoLong(round, &out), S_OK);
    EXPECT_EQ(out, round);
  }
}

// The object id under which the connection hands sink to the peer.
std::uint64_t exportedOid(Connection& connection, TestSink& sink) {
  // Writing the reference through a writer tied to the connection exports sink, so a later call
  // naming that oid finds it. The reference starts with one byte, skipped here, before the 64-bit
  // oid.
  WireWriter reference(&connection);  // the reference the peer would receive
  EXPECT_EQ(reference.object(static_cast<ITestSink*>(&sink), IID_ITestSink), S_OK);
  WireReader referenceIn(reference.bytes());
  referenceIn.u8();
  return referenceIn.u64();
}

// Calls ITestSink::Notify(number, text) on the object oid as the peer: the call's HRESULT, RPC_E_TIMEOUT when
// no reply comes within a few seconds.
HRESULT notifyAsPeer(Channel& channel, std::uint64_t oid, std::int32_t number, const char* text) {
  WireWriter frame;
  Connection::beginFrame(frame, oid, CallKind::Method, IID_ITestSink, 0);
  // The arguments follow the frame header in Notify's order: number, then text.
  frame.i32(number);
  frame.bstr(Bstr::fromCp1250(text).get());
  HRESULT hr = channel.send(frame.bytes());
  if (FAILED(hr)) return hr;
  pollfd readable{channel.fd(), POLLIN, 0};
  // At most five seconds for the reply.
  if (::poll(&readable, 1, 5000) != 1) return RPC_E_TIMEOUT;
  std::vector<std::uint8_t> reply;
  hr = channel.receive(reply);
  // The end of the stream or a failure is returned as it is.
  if (hr != S_OK) return hr;
  WireReader in(reply);
  // Skips the reply type and call id; the HRESULT follows them.
  in.u8();
  in.u32();
  return in.i32();
}

// Calls from the peer while no thread of ours waits on the connection: a multithreaded-apartment object is
// served by the pool, a single-threaded apartment's object on its thread once that thread waits on its queue.
TEST(CallTestIdle, CallsArriveWhileNoThreadWaitsOnTheConnection) {
  registerRemoteTestMarshallers();
  for (DWORD apartment : {COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED}) {
    SCOPED_TRACE(apartment == COINIT_MULTITHREADED ? "multithreaded" : "single-threaded");
    CoInitializeEx(nullptr, apartment);
    auto [ours, theirs] = Channel::pair();
    auto connection = Connection::start(std::move(ours), {});
    ComPtr<TestSink> sink;
    dob::com::createObject<TestSink>(reinterpret_cast<ITestSink**>(sink.put()));
    const std::uint64_t oid = exportedOid(*connection, *sink);

    auto queue = currentThreadQueue();
    HRESULT answered = E_UNEXPECTED;
    bool finished = false;
    std::thread peer([&, channel = std::move(theirs)]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // long after anyone read the connection
      const HRESULT hr = notifyAsPeer(channel, oid, 5, "idle");
      // complete hands the result to this thread's queue, so answered and finished are written on
      // the thread that reads them.
      queue->complete([&] {
        answered = hr;
        finished = true;
      });
    });
    queue->waitUntil([&] { return finished; });  // serves the single-threaded apartment meanwhile
    peer.join();
    EXPECT_EQ(answered, S_OK);
    ASSERT_EQ(sink->numbers, std::vector<std::int32_t>{5});
    EXPECT_EQ(sink->texts[0].toCp1250(), "idle");
    // The apartment-threaded sink ran on this thread; the multithreaded one on some other thread.
    if (apartment == COINIT_APARTMENTTHREADED) {
      EXPECT_EQ(sink->threads[0], std::this_thread::get_id());
    } else {
      EXPECT_NE(sink->threads[0], std::this_thread::get_id());
    }
    connection->close();
    connection->waitUntilEnded();
    // Closing the connection dropped its export of sink.
    EXPECT_EQ(connection->exportedCount(), 0u);
    CoUninitialize();
  }
}

// A single-threaded apartment whose thread runs a loop of another kind (a modal dialog's) instead of waiting on
// its queue still serves incoming calls: the post listener tells the loop, which runs them with runReady.
TEST(CallTestIdle, CallsAreServedWhileTheThreadRunsALoopOfItsOwn) {
  registerRemoteTestMarshallers();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto [ours, theirs] = Channel::pair();
  auto connection = Connection::start(std::move(ours), {});
  ComPtr<TestSink> sink;
  dob::com::createObject<TestSink>(reinterpret_cast<ITestSink**>(sink.put()));
  const std::uint64_t oid = exportedOid(*connection, *sink);

  // The foreign loop: sleeps on its own condition until the listener or the end wakes it.
  std::mutex loopLock;
  std::condition_variable loopWake;
  int posted = 0;
  bool finished = false;
  HRESULT answered = E_UNEXPECTED;
  auto queue = currentThreadQueue();
  // Called when work is posted to the queue; it only wakes the loop.
  queue->setPostListener([&] {
    std::lock_guard guard(loopLock);
    ++posted;
    loopWake.notify_all();
  });
  std::thread peer([&, channel = std::move(theirs)]() mutable {
    const HRESULT hr = notifyAsPeer(channel, oid, 11, "modal");
    std::lock_guard guard(loopLock);
    answered = hr;
    finished = true;
    loopWake.notify_all();
  });
  std::size_t ran = 0;
  {
    std::unique_lock guard(loopLock);
    for (;;) {
      // Wakes on a post, or when the peer thread has its answer.
      loopWake.wait(guard, [&] { return posted > 0 || finished; });
      if (finished) break;
      posted = 0;
      // runReady runs with loopLock released, so a post during a running call can take the lock in
      // the listener.
      guard.unlock();
      ran += queue->runReady();
      guard.lock();
    }
  }
  peer.join();
  // setPostListener returns the listener it replaces, the one installed above.
  EXPECT_EQ(queue->setPostListener(nullptr) != nullptr, true);
  // The call was run through runReady at least once.
  EXPECT_GE(ran, 1u);
  EXPECT_EQ(answered, S_OK);
  ASSERT_EQ(sink->numbers, std::vector<std::int32_t>{11});
  EXPECT_EQ(sink->threads[0], std::this_thread::get_id());
  connection->close();
  connection->waitUntilEnded();
  CoUninitialize();
}

// A thread that held the turn to read the connection for many of the reader thread's grace periods and then
// stops waiting leaves the reading to the reader thread: a later call for a multithreaded-apartment object is
// still served.
TEST(CallTestIdle, CallsArriveAfterAThreadHeldTheReadingLongAndStoppedWaiting) {
  registerRemoteTestMarshallers();
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  auto [ours, theirs] = Channel::pair();
  auto connection = Connection::start(std::move(ours), {});
  ComPtr<TestSink> sink;
  dob::com::createObject<TestSink>(reinterpret_cast<ITestSink**>(sink.put()));
  const std::uint64_t oid = exportedOid(*connection, *sink);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  // This thread holds the turn to read the connection for 50 ms; the predicate never holds, so
  // waitUntil returns false at the deadline.
  EXPECT_FALSE(currentThreadQueue()->waitUntil([] { return false; }, until, connection));  // nothing to read
  // This thread now waits only on the peer's socket, so the call is served by the connection's
  // reader thread.
  EXPECT_EQ(notifyAsPeer(theirs, oid, 9, "later"), S_OK);
  {
    // numbers is written on another thread, so it is read under the sink's lock.
    std::lock_guard guard(sink->lock_);
    EXPECT_EQ(sink->numbers, std::vector<std::int32_t>{9});
  }
  connection->close();
  connection->waitUntilEnded();
  CoUninitialize();
}

TEST_F(CallTest, MalformedMessageEndsTheConnection) {
  // A connection of its own, apart from the fixture's.
  auto [ours, theirs] = Channel::pair();
  auto connection = Connection::start(std::move(ours), {});
  // A four-byte frame that is no message this connection takes.
  const std::uint8_t garbage[] = {0x09, 1, 2, 3};
  ASSERT_EQ(theirs.send(garbage), S_OK);
  connection->waitUntilEnded();
  EXPECT_FALSE(connection->connected());
  std::vector<std::uint8_t> frame;
  // No reply was sent: the peer reads only the end of the stream.
  EXPECT_EQ(theirs.receive(frame), S_FALSE);
}

TEST_F(CallTest, CallForAnUnknownObjectIsRefused) {
  auto [ours, theirs] = Channel::pair();
  auto connection = Connection::start(std::move(ours), {});
  dob::com::remote::WireWriter frame;
  // Object id 12345 was never exported on this connection.
  Connection::beginFrame(frame, 12345, CallKind::Method, IID_ITestValues, 0);
  ASSERT_EQ(theirs.send(frame.bytes()), S_OK);
  std::vector<std::uint8_t> reply;
  ASSERT_EQ(theirs.receive(reply), S_OK);
  WireReader in(reply);
  EXPECT_EQ(in.u8(), static_cast<std::uint8_t>(MessageType::Reply));
  in.u32();
  // The call is refused with a reply; the connection stays up until it is closed.
  EXPECT_EQ(in.i32(), CO_E_OBJNOTCONNECTED);
  connection->close();
  connection->waitUntilEnded();
}

// A peer that sends far more calls for an unknown object than the socket holds answers for, reads none of the
// answers and shuts its write side: the connection sees its end at once (the answers never hold up the reading).
TEST_F(CallTest, APeerThatReadsNoAnswersAndShutsItsWriteSideIsSeenToEnd) {
  auto [ours, theirs] = Channel::pair();
  auto connection = Connection::start(std::move(ours), {});
  WireWriter frame;
  Connection::beginFrame(frame, 12345, CallKind::Method, IID_ITestValues, 0);
  std::thread peer([&theirs, &frame] {
    // Sends up to 20000 calls, stopping at the first failed send.
    for (int i = 0; i < 20000 && theirs.send(frame.bytes()) == S_OK; ++i) {
    }
    ::shutdown(theirs.fd(), SHUT_WR);
  });
  // A liveness bound far above the time the end takes; the peer's socket is shut after it either way.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto queue = currentThreadQueue();
  // Waits in 5 ms steps, running this thread's queue, until the connection has ended or the bound
  // passes.
  while (connection->connected() && std::chrono::steady_clock::now() < limit)
    queue->waitUntil([] { return false; }, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
  EXPECT_FALSE(connection->connected());
  ::shutdown(theirs.fd(), SHUT_RDWR);
  peer.join();
  connection->waitUntilEnded();
  // What the peer reads then: answers refusing its calls, and the end.
  std::vector<std::uint8_t> reply;
  HRESULT hr = theirs.receive(reply);
  // The first thing left to read is either such a refusal or the end.
  if (hr == S_OK) {
    WireReader in(reply);
    EXPECT_EQ(in.u8(), static_cast<std::uint8_t>(MessageType::Reply));
    in.u32();
    EXPECT_EQ(in.i32(), CO_E_OBJNOTCONNECTED);
  }
}

TEST(CallTestMta, ConcurrentCallersInTheMultithreadedApartment) {
  registerRemoteTestMarshallers();
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    auto [ours, theirs] = Channel::pair();
    Peer peer(std::move(theirs), COINIT_MULTITHREADED);
    auto client = Connection::start(std::move(ours), {});
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(client->getClassObject(CLSID_Values, IID_IClassFactory, factory.putVoid()), S_OK);
    ComPtr<ITestValues> values;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestValues, values.putVoid()), S_OK);
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    // Four threads of 200 calls each, with values t * 1000 + i distinct per call, so a reply
    // handed to the wrong caller shows as a mismatch.
    for (int t = 0; t < 4; ++t) {
      callers.emplace_back([&, t] {
        // Each caller joins the multithreaded apartment before using the shared proxy.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        for (int i = 0; i < 200; ++i) {
          std::int32_t out = 0;
          if (values->EchoLong(t * 1000 + i, &out) != S_OK || out != t * 1000 + i) ++wrong;
        }
        CoUninitialize();
      });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(wrong, 0);
    // The proxies go before the connection closes; the braces end the Peer before CoUninitialize.
    values = nullptr;
    factory = nullptr;
    client->close();
    client->waitUntilEnded();
  }
  CoUninitialize();
}

}  // namespace
}  // namespace remotetest

namespace remotetest {
namespace {

// A peer running as another user is refused (needs root to take another user's identity).
// ---- calls sent ahead ----

TEST_F(CallTest, CallsSentAheadAreMadeOnceAndAnsweredToTheCallsThatMatchThem) {
  const int before = echoLongCalls;
  {
    ReadAhead ahead;
    // send runs the lambda to record calls instead of making them and returns how many it
    // recorded, four here.
    const std::size_t sent = ahead.send(values_.get(), [&] {
      std::int32_t ignored = 0;
      // A recorded call returns E_PENDING and writes nothing to its outs.
      EXPECT_EQ(values_->EchoLong(1, &ignored), E_PENDING);
      EXPECT_EQ(ignored, 0);
      values_->EchoLong(2, &ignored);
      values_->EchoLong(1, &ignored);
      Bstr text;
      values_->EchoBstr(Bstr::fromUtf16(u"dropped").get(), text.put());
      // The recorded EchoBstr wrote nothing to text either.
      EXPECT_EQ(text.get(), nullptr);
    });
    EXPECT_EQ(sent, 4u);
    std::int32_t out = 0;
    // Taken out of order and twice: each answer to one call with the same arguments.
    EXPECT_EQ(values_->EchoLong(2, &out), S_OK);
    EXPECT_EQ(out, 2);
    for (int round = 0; round < 2; ++round) {
      out = 0;
      EXPECT_EQ(values_->EchoLong(1, &out), S_OK);
      EXPECT_EQ(out, 1);
    }
    // Three calls ran on the peer: EchoLong(2) once and EchoLong(1) twice; the EchoBstr is not
    // counted here.
    EXPECT_EQ(echoLongCalls - before, 3);
    // Not sent ahead (a third time, other arguments): called as always.
    EXPECT_EQ(values_->EchoLong(1, &out), S_OK);
    EXPECT_EQ(values_->EchoLong(7, &out), S_OK);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(echoLongCalls - before, 5);
  }
  // The answer nobody took (EchoBstr) is dropped; the next calls get their own answers.
  std::int32_t out = 0;
  EXPECT_EQ(values_->EchoLong(5, &out), S_OK);
  EXPECT_EQ(out, 5);
  Bstr text;
  ASSERT_EQ(values_->EchoBstr(Bstr::fromUtf16(u"own").get(), text.put()), S_OK);
  EXPECT_EQ(text.toUtf16(), u"own");
}

// The peer serves calls that came together on its apartment's thread and writes their replies together; a call
// among them that calls back into this thread (which waits for the first reply meanwhile) gets through, and
// every call is answered with its own reply.
TEST_F(CallTest, CallsThatCameTogetherAreAnsweredInOrderAndACallBackAmongThemGetsThrough) {
  ComPtr<ITestServer> server;
  ASSERT_EQ(create(CLSID_Server, server.put()), S_OK);
  ComPtr<TestSink> sink;
  dob::com::createObject<TestSink>(reinterpret_cast<ITestSink**>(sink.put()));
  ASSERT_EQ(server->Advise(sink.get()), S_OK);
  const int before = echoLongCalls;
  {
    ReadAhead ahead;
    // CallSinks is recorded between the two EchoLong calls, so its callback comes among their
    // replies.
    ahead.send(values_.get(), [&] {
      std::int32_t ignored = 0;
      values_->EchoLong(1, &ignored);
      server->CallSinks(1, &ignored);
      values_->EchoLong(2, &ignored);
    });
    std::int32_t out = 0;
    EXPECT_EQ(values_->EchoLong(1, &out), S_OK);
    EXPECT_EQ(out, 1);
    std::int32_t calls = 0;
    EXPECT_EQ(server->CallSinks(1, &calls), S_OK);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(values_->EchoLong(2, &out), S_OK);
    EXPECT_EQ(out, 2);
  }
  // Each EchoLong ran once on the peer.
  EXPECT_EQ(echoLongCalls - before, 2);
  ASSERT_EQ(sink->threads.size(), 1u);
  EXPECT_EQ(sink->threads[0], std::this_thread::get_id());
  server = nullptr;
  sync();
}

TEST_F(CallTest, AFailureSentAheadIsTheFailureOfTheCallThatTakesIt) {
  ReadAhead ahead;
  ahead.send(values_.get(), [&] {
    std::int32_t number = 0;
    BSTR text = nullptr;
    ITestSink* sink = nullptr;
    // The recorded call's failure is kept as its answer.
    values_->Fail(static_cast<std::int32_t>(E_ACCESSDENIED), &number, &text, &sink);
  });
  std::int32_t number = 9;
  BSTR text = nullptr;
  ITestSink* sink = nullptr;
  // The matching call gets the kept failure, with its pointer outs null.
  EXPECT_EQ(values_->Fail(static_cast<std::int32_t>(E_ACCESSDENIED), &number, &text, &sink), E_ACCESSDENIED);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(sink, nullptr);
}

TEST_F(CallTest, CallsSentAheadToAPeerThatEndsFailAsDisconnected) {
  ReadAhead ahead;
  const int before = echoLongCalls;
  // The peer is gone before anything is sent.
  peer_->stop();
  ahead.send(values_.get(), [&] {
    std::int32_t ignored = 0;
    values_->EchoLong(3, &ignored);
  });
  std::int32_t out = 0;
  EXPECT_EQ(values_->EchoLong(3, &out), RPC_E_DISCONNECTED);
  // EchoLong never ran on the peer.
  EXPECT_EQ(echoLongCalls, before);
  values_ = nullptr;
}

TEST(ReadAheadLocal, NothingIsSentAheadForAnObjectOfThisProcess) {
  ComPtr<ITestValues> local;
  ASSERT_EQ(dob::com::createObject<TestValues>(local.put()), S_OK);
  const int before = echoLongCalls;
  ReadAhead ahead;
  bool ran = false;
  // For a local object nothing is recorded: the lambda is not even run.
  EXPECT_EQ(ahead.send(local.get(), [&] { ran = true; }), 0u);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(ReadAhead::isRemote(local.get()));
  std::int32_t out = 0;
  EXPECT_EQ(local->EchoLong(4, &out), S_OK);
  EXPECT_EQ(out, 4);
  EXPECT_EQ(echoLongCalls - before, 1);
}

TEST(PeerCheck, AnotherUserIsRefused) {
  // Taking another user's identity needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  char pattern[] = "/tmp/dob-peer-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  ::chmod(folder.c_str(), 0755);
  const std::string path = folder + "/socket";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::chmod(path.c_str(), 0777);
  ASSERT_EQ(::listen(listener, 1), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls here.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
    // The child waits on a read so it stays connected while the parent checks it.
    char byte;
    (void)::read(fd, &byte, 1);
    ::_exit(0);
  }
  const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  // The peer's credentials name another user, so the check fails and start refuses the channel.
  EXPECT_FALSE(dob::com::remote::peerIsSameUser(accepted));
  EXPECT_EQ(dob::com::remote::Connection::start(dob::com::remote::Channel(accepted), {}), nullptr);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(listener);
  ::unlink(path.c_str());
  ::rmdir(folder.c_str());
}

TEST(PeerCheck, SameUserIsAccepted) {
  auto [ours, theirs] = dob::com::remote::Channel::pair();
  // Both ends of a pair made in this process belong to this process's user.
  EXPECT_TRUE(dob::com::remote::peerIsSameUser(ours.fd()));
}

}  // namespace
}  // namespace remotetest
