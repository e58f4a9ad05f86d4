// Round-trip time of a cross-process call with a few arguments (ITestSink::Notify(long, BSTR) from a
// single-threaded apartment to an object in another apartment over a socket pair) against a raw ping-pong of
// the same bytes over a Unix socket pair, in the same run. Prints both and their ratio.
//
// The figures depend on how fast the machine wakes a sleeping thread; pinning the run to one processor
// (taskset -c 0) shows the cost of the thread switches each round trip takes.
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

constexpr int kIterations = 10000;
constexpr int kRepeats = 10;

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

// The raw reference: an echo thread answering each call frame with a reply frame over a socket pair.
class RawPingPong {
 public:
  RawPingPong() {
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_);
    echo_ = std::thread([fd = fds_[1]] {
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
  }
  ~RawPingPong() {
    ::shutdown(fds_[0], SHUT_RDWR);
    echo_.join();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // Nanoseconds per round trip over kIterations.
  double round() {
    const auto start = Clock::now();
    for (int i = 0; i < kIterations; ++i) exchange(fds_[0], buffer_, 4 + kCallBytes, 4 + kReplyBytes);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kIterations;
  }

 private:
  int fds_[2] = {-1, -1};
  std::thread echo_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(4 + kCallBytes);
};

// The measured call: this thread (single-threaded apartment) calls a sink served by a peer thread in a
// single-threaded apartment of its own, over a socket pair.
class CrossApartmentCall {
 public:
  CrossApartmentCall() {
    registerRemoteTestMarshallers();
    auto [ours, theirs] = Channel::pair();
    peer_ = std::thread([this, channel = std::move(theirs)]() mutable { servePeer(std::move(channel)); });
    {
      std::unique_lock guard(lock_);
      ready_.wait(guard, [&] { return peerQueue_ != nullptr; });
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    client_ = Connection::start(std::move(ours), {});
  }
  ~CrossApartmentCall() {
    client_->close();
    client_->waitUntilEnded();
    peerConnection_->waitUntilEnded();
    peerQueue_->quit();
    peer_.join();
    CoUninitialize();
  }
  // Nanoseconds per call over kIterations, with a new sink (the sink keeps what it is given).
  double round() {
    ComPtr<IClassFactory> factory;
    ComPtr<ITestSink> sink;
    client_->getClassObject(CLSID_NULL, IID_IClassFactory, factory.putVoid());
    factory->CreateInstance(nullptr, IID_ITestSink, sink.putVoid());
    const auto start = Clock::now();
    for (int i = 0; i < kIterations; ++i) sink->Notify(7, text_.get());
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kIterations;
  }

 private:
  void servePeer(Channel channel) {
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
      std::lock_guard guard(lock_);
      peerConnection_ = Connection::start(std::move(channel), std::move(options));
      peerQueue_ = queue;
      ready_.notify_all();
    }
    queue->runUntilQuit();
    CoUninitialize();
  }

  std::mutex lock_;
  std::condition_variable ready_;
  std::shared_ptr<ThreadQueue> peerQueue_;
  std::shared_ptr<Connection> peerConnection_;
  std::thread peer_;
  std::shared_ptr<Connection> client_;
  dob::com::Bstr text_ = dob::com::Bstr::fromUtf16(u"paragon");
};

}  // namespace

int main() {
  // Rounds of the two alternate, so that both meet the same load of the machine; the best round of each counts.
  double raw = 1e300;
  double call = 1e300;
  {
    RawPingPong ping;
    CrossApartmentCall calls;
    for (int r = 0; r < kRepeats; ++r) {
      raw = std::min(raw, ping.round());
      call = std::min(call, calls.round());
    }
  }
  std::printf("raw unix-socket ping-pong: %.0f ns\n", raw);
  std::printf("cross-apartment call:      %.0f ns\n", call);
  std::printf("ratio: %.2f (target at most 2.00)\n", call / raw);
  return 0;
}
