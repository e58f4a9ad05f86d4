// Round-trip time of a cross-process call with a few arguments (ITestSink::Notify(long, BSTR) from a
// single-threaded apartment to an object in another apartment over a socket pair) against a raw ping-pong of
// the same bytes over a Unix socket pair, in the same run. Prints them and their ratios.
//
// The raw ping-pong runs twice: with both ends sleeping in recv, and with both ends reading without blocking for
// up to kLookBeforeSleeping first, as the call layer's waiting threads do. The target holds against the second:
// the same way of waiting, so the ratio is what the call layer adds to the bytes' own round trip.
//
// The figures depend on how fast the machine wakes a sleeping thread; pinning the run to one processor
// (taskset -c 0) shows the cost of the thread switches each round trip takes (neither then looks before
// sleeping).
#include <algorithm>
#include <cerrno>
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

enum class Waiting { Sleep, LookFirst };

// Receives size bytes; with LookFirst each read first tries without blocking for up to kLookBeforeSleeping,
// where the call layer's waiting threads do so.
bool receiveAll(int fd, std::uint8_t* buffer, std::size_t size, Waiting waiting) {
  const bool look = waiting == Waiting::LookFirst && waitersLookBeforeSleeping();
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = -1;
    if (look) {
      const auto until = Clock::now() + kLookBeforeSleeping;
      do {
        n = ::recv(fd, buffer + done, size - done, MSG_DONTWAIT);
      } while (n < 0 && errno == EAGAIN && Clock::now() < until);
    }
    if (n < 0) n = ::recv(fd, buffer + done, size - done, 0);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool sendAll(int fd, const std::uint8_t* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::send(fd, buffer + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The raw reference: an echo thread answering each call frame with a reply frame over a socket pair.
class RawPingPong {
 public:
  explicit RawPingPong(Waiting waiting) : waiting_(waiting) {
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_);
    echo_ = std::thread([fd = fds_[1], waiting] {
      std::vector<std::uint8_t> buffer(4 + kCallBytes);
      while (receiveAll(fd, buffer.data(), 4 + kCallBytes, waiting) && sendAll(fd, buffer.data(), 4 + kReplyBytes)) {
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
    for (int i = 0; i < kIterations; ++i) {
      sendAll(fds_[0], buffer_.data(), 4 + kCallBytes);
      receiveAll(fds_[0], buffer_.data(), 4 + kReplyBytes, waiting_);
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kIterations;
  }

 private:
  Waiting waiting_;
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
  double sleeping = 1e300;
  double looking = 1e300;
  double call = 1e300;
  {
    RawPingPong sleepingPing(Waiting::Sleep);
    RawPingPong lookingPing(Waiting::LookFirst);
    CrossApartmentCall calls;
    for (int r = 0; r < kRepeats; ++r) {
      sleeping = std::min(sleeping, sleepingPing.round());
      looking = std::min(looking, lookingPing.round());
      call = std::min(call, calls.round());
    }
  }
  std::printf("raw unix-socket ping-pong, sleeping in recv:         %.0f ns\n", sleeping);
  std::printf("raw unix-socket ping-pong, looking before sleeping:  %.0f ns\n", looking);
  std::printf("cross-apartment call:                                %.0f ns\n", call);
  std::printf("ratio to the ping-pong sleeping in recv: %.2f\n", call / sleeping);
  std::printf("ratio to the ping-pong looking first:    %.2f (target at most 2.00)\n", call / looking);
  return 0;
}
