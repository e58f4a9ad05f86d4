// Round-trip time of a cross-process call with a few arguments (ITestSink::Notify(long, BSTR) from a
// single-threaded apartment to an object in another apartment over a socket pair) against a raw ping-pong of
// the same bytes over a Unix socket pair, in the same run. Prints both and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/com/remote/connection.h"
#include "platform/com/remote/tests/testobjects.h"

namespace dob::com::remote {
void registerRemoteTestMarshallers();
}

namespace {

using namespace dob::com::remote;
using Clock = std::chrono::steady_clock;

constexpr int kIterations = 20000;
constexpr int kRepeats = 5;

// Sizes of the call and reply frames of Notify(7, "paragon") (a 7-character BSTR).
constexpr std::size_t kCallBytes = 32 + 4 + 4 + 14;
constexpr std::size_t kReplyBytes = 9;

bool exchange(int fd, std::vector<std::uint8_t>& buffer, std::size_t send, std::size_t receive) {
  std::size_t done = 0;
  while (done < send) {
    const ssize_t n = ::send(fd, buffer.data() + done, send - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  done = 0;
  while (done < receive) {
    const ssize_t n = ::recv(fd, buffer.data() + done, receive - done, 0);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

double rawNanoseconds() {
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  std::thread echo([fd = fds[1]] {
    std::vector<std::uint8_t> buffer(4 + kCallBytes);
    for (;;) {
      std::size_t done = 0;
      while (done < 4 + kCallBytes) {
        const ssize_t n = ::recv(fd, buffer.data() + done, 4 + kCallBytes - done, 0);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
      }
      if (::send(fd, buffer.data(), 4 + kReplyBytes, MSG_NOSIGNAL) <= 0) return;
    }
  });
  std::vector<std::uint8_t> buffer(4 + kCallBytes);
  double best = 1e300;
  for (int r = 0; r < kRepeats; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < kIterations; ++i) exchange(fds[0], buffer, 4 + kCallBytes, 4 + kReplyBytes);
    best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kIterations);
  }
  ::shutdown(fds[0], SHUT_RDWR);
  echo.join();
  ::close(fds[0]);
  ::close(fds[1]);
  return best;
}

double callNanoseconds() {
  registerRemoteTestMarshallers();
  auto [ours, theirs] = Channel::pair();
  std::shared_ptr<ThreadQueue> peerQueue;
  std::shared_ptr<Connection> peerConnection;
  ComPtr<ITestSink> sink;
  std::mutex lock;
  std::condition_variable ready;
  std::thread peer([&, channel = std::move(theirs)]() mutable {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Connection::Options options;
    options.home = currentApartmentQueue();
    options.classObjects = [](REFCLSID, REFIID iid, void** ppv) {
      ComPtr<IClassFactory> factory;
      dob::com::createObject<remotetest::TestFactory<remotetest::TestSink>>(factory.put());
      return factory->QueryInterface(iid, ppv);
    };
    auto queue = currentThreadQueue();
    {
      std::lock_guard guard(lock);
      peerConnection = Connection::start(std::move(channel), std::move(options));
      peerQueue = queue;
      ready.notify_all();
    }
    queue->runUntilQuit();
    CoUninitialize();
  });
  {
    std::unique_lock guard(lock);
    ready.wait(guard, [&] { return peerQueue != nullptr; });
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto client = Connection::start(std::move(ours), {});
  ComPtr<IClassFactory> factory;
  client->getClassObject(CLSID_NULL, IID_IClassFactory, factory.putVoid());
  factory->CreateInstance(nullptr, IID_ITestSink, sink.putVoid());
  factory = nullptr;
  dob::com::Bstr text = dob::com::Bstr::fromUtf16(u"paragon");
  double best = 1e300;
  for (int r = 0; r < kRepeats; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < kIterations; ++i) sink->Notify(7, text.get());
    best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kIterations);
    // The sink keeps what it was given: start each repeat afresh.
    sink = nullptr;
    client->getClassObject(CLSID_NULL, IID_IClassFactory, factory.putVoid());
    factory->CreateInstance(nullptr, IID_ITestSink, sink.putVoid());
    factory = nullptr;
  }
  sink = nullptr;
  client->close();
  client->waitUntilEnded();
  peerConnection->waitUntilEnded();
  peerQueue->quit();
  peer.join();
  CoUninitialize();
  return best;
}

}  // namespace

int main() {
  const double raw = rawNanoseconds();
  const double call = callNanoseconds();
  std::printf("raw unix-socket ping-pong: %.0f ns\n", raw);
  std::printf("cross-apartment call:      %.0f ns\n", call);
  std::printf("ratio: %.2f (target at most 2.00)\n", call / raw);
  return 0;
}
