// Objects of the cross-process tests: echoes of every kind of value, a sink that records the calling thread,
// and a server object that calls its sinks back.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/connpoints.h"
#include "platform/com/object.h"
#include "platform/com/remote/localserver.h"
#include "platform/com/remote/threadqueue.h"
#include "platform/com/remote/tests/remotetest.h"

namespace remotetest {

using dob::com::ComPtr;

// Counters of live TestValues, TestSink and TestServer objects, raised in each constructor and
// lowered in each destructor, so a test can compare them before and after a run to see whether
// objects it no longer holds were destroyed.
inline std::atomic<int> liveValues{0};
inline std::atomic<int> liveSinks{0};
inline std::atomic<int> liveServers{0};
// Raised at the start of every EchoLong call, before the value is echoed, so it counts calls that
// reached the object.
inline std::atomic<int> echoLongCalls{0};  // EchoLong calls served

// Each Notify appends to all three vectors under lock_, so they stay the same length and index i
// describes the i-th notification: its thread, number and text.
class TestSink final : public dob::com::ComObject<TestSink, ITestSink> {
 public:
  TestSink() { ++liveSinks; }
  ~TestSink() override { --liveSinks; }
  HRESULT Notify(std::int32_t number, BSTR text) override {
    std::lock_guard guard(lock_);
    threads.push_back(std::this_thread::get_id());
    numbers.push_back(number);
    // Copies by byte length rather than by characters, so odd byte lengths and embedded zeros
    // survive unchanged. Bstr::attach owns the fresh copy, and the incoming text is not kept.
    texts.push_back(dob::com::Bstr::attach(SysAllocStringByteLen(reinterpret_cast<const char*>(text),
                                                                 SysStringByteLen(text))));
    return S_OK;
  }
  HRESULT get_Count(std::int32_t* value) override {
    std::lock_guard guard(lock_);
    *value = static_cast<std::int32_t>(numbers.size());
    return S_OK;
  }
  std::mutex lock_;
  std::vector<std::thread::id> threads;
  std::vector<std::int32_t> numbers;
  std::vector<dob::com::Bstr> texts;
};

// A null string stays null rather than becoming an empty one. Anything else becomes a fresh
// allocation of the same byte length, which the receiver of the [out] value owns.
inline BSTR copyBstr(BSTR v) {
  return v == nullptr ? nullptr : SysAllocStringByteLen(reinterpret_cast<const char*>(v), SysStringByteLen(v));
}

class TestValues final : public dob::com::ComObject<TestValues, ITestValues> {
 public:
  TestValues() { ++liveValues; }
  ~TestValues() override { --liveValues; }
  HRESULT EchoLong(std::int32_t a, std::int32_t* b) override {
    ++echoLongCalls;
    return echo(a, b);
  }
  HRESULT EchoShort(std::int16_t a, std::int16_t* b) override { return echo(a, b); }
  HRESULT EchoByte(std::uint8_t a, std::uint8_t* b) override { return echo(a, b); }
  HRESULT EchoChar(char a, char* b) override { return echo(a, b); }
  HRESULT EchoUnsigned(std::uint32_t a, std::uint32_t* b) override { return echo(a, b); }
  HRESULT EchoBool(VARIANT_BOOL a, VARIANT_BOOL* b) override { return echo(a, b); }
  HRESULT EchoCy(CURRENCY a, CURRENCY* b) override { return echo(a, b); }
  HRESULT EchoDate(DATE a, DATE* b) override { return echo(a, b); }
  HRESULT EchoBstr(BSTR a, BSTR* b) override {
    *b = copyBstr(a);
    return S_OK;
  }
  HRESULT EchoVariant(VARIANT a, VARIANT* b) override {
    // VariantInit comes first because VariantCopy clears its destination, and an [out] VARIANT may
    // arrive holding garbage.
    VariantInit(b);
    return VariantCopy(b, &a);
  }
  HRESULT EchoColour(TEST_COLOUR a, TEST_COLOUR* b) override { return echo(a, b); }
  HRESULT EchoPair(TestPair a, TestPair* b) override {
    b->m_lNumber = a.m_lNumber;
    b->m_bstrName = copyBstr(a.m_bstrName);
    return S_OK;
  }
  HRESULT EchoSink(ITestSink* a, ITestSink** b) override {
    *b = a;
    if (a != nullptr) a->AddRef();
    return S_OK;
  }
  // Fills every [out] value, then answers hr: the caller must see the values only for a success.
  HRESULT Fail(std::int32_t hr, std::int32_t* number, BSTR* text, ITestSink** sink) override {
    *number = 42;
    *text = SysAllocString(u"filled");
    // The creation result is ignored; only hr decides the answer.
    dob::com::createObject<TestSink>(sink);
    return hr;
  }
  HRESULT CreateChild(ITestValues** child) override { return dob::com::createObject<TestValues>(child); }
  HRESULT SwapLong(std::int32_t next, std::int32_t* value, std::int32_t* previous) override {
    *previous = *value;
    *value = next;
    return S_OK;
  }
  // The old string moves to previous without a copy, so its ownership passes there, while value
  // receives a new copy of next.
  HRESULT SwapBstr(BSTR next, BSTR* value, BSTR* previous) override {
    *previous = *value;
    *value = copyBstr(next);
    return S_OK;
  }
  HRESULT SwapVariant(VARIANT next, VARIANT* value, VARIANT* previous) override {
    *previous = *value;
    // The old contents now belong to previous, so value is reinitialised rather than cleared;
    // otherwise VariantCopy would free what previous holds.
    VariantInit(value);
    return VariantCopy(value, &next);
  }
  HRESULT SwapPair(TestPair next, TestPair* value, TestPair* previous) override {
    *previous = *value;
    *value = TestPair{next.m_lNumber, copyBstr(next.m_bstrName)};
    return S_OK;
  }
  HRESULT SwapSink(ITestSink* next, ITestSink** value, ITestSink** previous) override {
    *previous = *value;
    *value = next;
    // The old reference moves to previous and one is added for next, so each out pointer holds
    // exactly one reference.
    if (next != nullptr) next->AddRef();
    return S_OK;
  }
  // Replaces every value (releasing what it was given), then answers hr.
  HRESULT ReplaceAll(std::int32_t hr, std::int32_t* number, BSTR* text, VARIANT* value, ITestSink** sink) override {
    *number = 99;
    // Every [in,out] value is owned by the callee on entry: the old text is freed, the variant
    // cleared and the sink released before new values go in.
    SysFreeString(*text);
    *text = SysAllocString(u"replaced");
    VariantClear(value);
    value->vt = VT_I4;
    value->lVal = 99;
    if (*sink != nullptr) (*sink)->Release();
    *sink = nullptr;
    // sink is nulled first, so it never still holds the released pointer, whatever createObject
    // writes.
    dob::com::createObject<TestSink>(sink);
    return hr;
  }

 private:
  template <class T>
  static HRESULT echo(T a, T* b) {
    *b = a;
    return S_OK;
  }
};

// Holds sinks given by Advise and one connection point for ITestSink; CallSinks calls each of them in turn.
class TestServer final
    : public dob::com::ComObject<TestServer, ITestServer, dob::com::ConnectionPointContainerImpl> {
 public:
  TestServer() {
    ++liveServers;
    // One connection point for ITestSink; CallSinks later asks sinkAs<ITestSink>(0) for a sink
    // connected through it.
    addConnectionPoint(IID_ITestSink);
  }
  ~TestServer() override {
    releaseAllSinks();
    --liveServers;
  }
  HRESULT get_ProcessId(std::int32_t* value) override {
    *value = static_cast<std::int32_t>(::getpid());
    return S_OK;
  }
  HRESULT Advise(ITestSink* sink) override {
    // Duplicates are kept, so a sink advised twice is called twice in each round.
    if (sink == nullptr) return E_POINTER;
    std::lock_guard guard(lock_);
    sinks_.emplace_back(sink);
    return S_OK;
  }
  HRESULT CallSinks(std::int32_t rounds, std::int32_t* calls) override {
    std::vector<ComPtr<ITestSink>> targets;
    {
      std::lock_guard guard(lock_);
      // The list is copied under the lock and called outside it, so a Notify that calls Advise
      // cannot deadlock on the non-recursive mutex. Sinks added during the call wait for the next
      // CallSinks.
      targets = sinks_;
    }
    if (auto point = sinkAs<ITestSink>(0)) targets.push_back(point);
    // Numbers run across rounds and sinks: 2 rounds with 3 targets send 0 to 5 and answer 6. The
    // first failure returns its HRESULT at once, leaving *calls unwritten.
    std::int32_t made = 0;
    for (std::int32_t round = 0; round < rounds; ++round) {
      for (auto& sink : targets) {
        const HRESULT hr = sink->Notify(made, dob::com::Bstr::fromCp1250("call").get());
        if (FAILED(hr)) return hr;
        ++made;
      }
    }
    *calls = made;
    return S_OK;
  }
  // The count falls when an end notice runs on the server's home thread, which this wait serves when the object
  // lives there; it looks again every few milliseconds for a fall made on another thread.
  HRESULT WaitForConnections(std::int32_t most, std::int32_t milliseconds, std::int32_t* count) override {
    using Clock = std::chrono::steady_clock;
    // A negative wait counts as zero, so the count is only sampled once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
    auto queue = dob::com::remote::currentThreadQueue();
    const auto served = [most] { return dob::com::remote::servedConnectionCount() <= most; };
    // Each step ends at the earlier of the deadline and 5 ms from now, so the last step never
    // overruns: 2 ms before the deadline the limit is the deadline itself.
    while (!served() && Clock::now() < deadline)
      queue->waitUntil(served, std::min(deadline, Clock::now() + std::chrono::milliseconds(5)));
    *count = dob::com::remote::servedConnectionCount();
    return S_OK;
  }
 private:
  std::mutex lock_;
  std::vector<ComPtr<ITestSink>> sinks_;
};

// A class object for one of the classes above.
template <class Object>
class TestFactory final : public dob::com::ComObject<TestFactory<Object>, IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    // outer and riid are forwarded as given, so aggregation and the choice of interface are
    // decided by createInstance.
    return dob::com::createInstance<Object>(outer, riid, ppv);
  }
  // Does nothing and always succeeds; server lifetime is not tied to it.
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace remotetest
