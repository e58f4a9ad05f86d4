// Activation and reference counting from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/server.h"
#include "platform/com/tests/private_registry.h"
#include "platform/com/tests/testserver/testserver.h"

namespace {

class ConcurrentActivation : public PrivateRegistryTest {};

TEST_F(ConcurrentActivation, ThreadsCreateAndReleaseObjectsOfOneServer) {
  // Registers the test server library in the fixture's private registry so that CLSID_TestCounter
  // can be activated in process.
  ASSERT_EQ(S_OK, dob::com::registerServerLibrary(DOB_COM_TESTSERVER_PATH, true));
  constexpr int kThreads = 6;
  constexpr int kRounds = 20;
  std::atomic<int> failures{0};
  ComPtr<ITestCounter> shared;
  // The shared object is created on the test thread before any worker starts, so every worker
  // copies a pointer to a live object.
  ASSERT_EQ(S_OK, shared.createInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Each worker joins the multithreaded apartment itself; if that fails it counts one failure
      // and skips all its rounds.
      if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        ++failures;
        return;
      }
      for (int round = 0; round < kRounds; ++round) {
        ComPtr<ITestCounter> counter;
        if (FAILED(counter.createInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER))) ++failures;
        ComPtr<ITestCounter> copy = shared;  // references taken and dropped on the shared object
        copy = nullptr;
      }
      CoUninitialize();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  std::int32_t locks = 0;
  // By now every per-round counter has been released when its ComPtr left scope, and every copy of
  // the shared pointer has been dropped.
  shared->get_ServerLocks(&locks);
  EXPECT_EQ(1, locks);  // only the shared object is left
  shared = nullptr;
  // Releasing the last object before CoFreeUnusedLibraries lets the unused server library be
  // unloaded, so loadedServerCount reads zero.
  CoFreeUnusedLibraries();
  EXPECT_EQ(0u, dob::com::loadedServerCount());
}

}  // namespace
