// Round-trip time of a cross-process call with a few arguments (ITestSink::Notify(long, BSTR) from a
// single-threaded apartment to an object in another process) against raw ping-pongs of the same bytes between two
// processes over a Unix socket pair. A waiting thread of the call layer looks at its socket for up to 100 us
// (kLookBeforeSleeping) before it sleeps, on a machine of more than one processor, while its history of looks says
// looking finds something (LookHistory); the reference the call is judged against waits the same way: both ends
// read without blocking for up to 100 us when their own history says so, then sleep in recv. A second
// reference sleeps in recv at once, shown beside it. Rounds of the three alternate in one run, so that all meet the
// same load of the machine; the ratio judged is the median of the rounds' ratios (each round's call against the
// references' rounds just before it), printed with their spread and the ratio of the best rounds.
// Prints them and their ratios: what the call layer adds to the bytes' own round trip between two processes.
//
// The figures depend on how fast the machine wakes a sleeping process; pinning the run to one processor
// (taskset -c 0) shows the cost of the switches each round trip takes. The context switches of both processes
// (every thread, from /proc) are counted per round trip: a raw round trip puts each process to sleep once.
//
//   dob_com_remote_bench [ITERATIONS] [REPEATS]      (default: 10000 round trips a round, 10 rounds of each)
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/com/remote/connection.h"
#include "platform/com/remote/threadqueue.h"
#include "platform/com/remote/tests/testobjects.h"

namespace dob::com::remote {
void registerRemoteTestMarshallers();
}

namespace {

using namespace dob::com::remote;
using Clock = std::chrono::steady_clock;

int kIterations = 10000;
int kRepeats = 10;

// Sizes of the call and reply frames of Notify(7, "paragon") (a 7-character BSTR).
constexpr std::size_t kCallBytes = 32 + 4 + 4 + 14;
constexpr std::size_t kReplyBytes = 9;

// Context switches (voluntary and not) of every thread of a process so far.
long long contextSwitches(pid_t pid) {
  long long total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.find("ctxt_switches:") != std::string::npos) total += std::atoll(line.c_str() + line.find(':') + 1);
    }
  }
  return total;
}

// The context switches of this process and the child per round trip, over the rounds measured.
struct Switches {
  long long own = 0, peer = 0, trips = 0;
  template <class Round>
  double measure(pid_t child, Round round) {
    const long long ownBefore = contextSwitches(::getpid()), peerBefore = contextSwitches(child);
    const double ns = round();
    own += contextSwitches(::getpid()) - ownBefore;
    peer += contextSwitches(child) - peerBefore;
    trips += kIterations;
    return ns;
  }
  void print(const char* what) const {
    std::printf("  context switches per round trip, %s: this process %.2f, the other %.2f\n", what,
                static_cast<double>(own) / static_cast<double>(trips), static_cast<double>(peer) / static_cast<double>(trips));
  }
};

// Receives size bytes. With `looks`, a wait first reads without blocking for up to kLookBeforeSleeping while the
// history says looking is worth it, as the call layer's waiting threads do, and tells the history whether the look
// found the bytes; then it sleeps in recv.
bool receiveAll(int fd, std::uint8_t* buffer, std::size_t size, LookHistory* looks) {
  std::size_t done = 0;
  if (looks != nullptr && looks->worthLooking()) {
    const auto until = Clock::now() + kLookBeforeSleeping;
    do {
      const ssize_t n = ::recv(fd, buffer + done, size - done, MSG_DONTWAIT);
      if (n == 0) return false;
      if (n > 0) done += static_cast<std::size_t>(n);
    } while (done < size && Clock::now() < until);
    looks->record(done == size);
  }
  while (done < size) {
    const ssize_t n = ::recv(fd, buffer + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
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

// Starts a child process running `body` with one end of a socket pair; the other end is returned.
template <class Body>
int startChild(pid_t& child, Body body) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::exit(1);
  child = ::fork();
  if (child < 0) std::exit(1);
  if (child == 0) {
    ::close(fds[0]);
    body(fds[1]);
    std::_Exit(0);
  }
  ::close(fds[1]);
  return fds[0];
}

// The raw reference: a process answering each call frame with a reply frame; both ends look before they sleep, or
// sleep at once.
class RawPingPong {
 public:
  explicit RawPingPong(bool look) : look_(look) {
    fd_ = startChild(child_, [look](int fd) {
      std::vector<std::uint8_t> buffer(4 + kCallBytes);
      LookHistory looks;
      while (receiveAll(fd, buffer.data(), 4 + kCallBytes, look ? &looks : nullptr) &&
             sendAll(fd, buffer.data(), 4 + kReplyBytes)) {
      }
    });
  }
  ~RawPingPong() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    ::waitpid(child_, nullptr, 0);
  }
  pid_t child() const { return child_; }
  // Nanoseconds per round trip over kIterations.
  double round() {
    const auto start = Clock::now();
    for (int i = 0; i < kIterations; ++i) {
      sendAll(fd_, buffer_.data(), 4 + kCallBytes);
      receiveAll(fd_, buffer_.data(), 4 + kReplyBytes, look_ ? &looks_ : nullptr);
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kIterations;
  }

 private:
  bool look_;
  LookHistory looks_;
  pid_t child_ = -1;
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(4 + kCallBytes);
};

// The measured call: this thread (single-threaded apartment) calls a sink that a process of its own serves in its
// single-threaded apartment.
class CrossProcessCall {
 public:
  // Forks the serving process; call before this process starts any thread.
  CrossProcessCall() {
    const int fd = startChild(child_, [](int socket) { serve(Channel(socket)); });
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    client_ = Connection::start(Channel(fd), {});
  }
  ~CrossProcessCall() {
    client_->close();
    client_->waitUntilEnded();
    ::waitpid(child_, nullptr, 0);
    CoUninitialize();
  }
  pid_t child() const { return child_; }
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
  // The serving process: its apartment serves the connection until the client closes it.
  static void serve(Channel channel) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Connection::Options options;
    options.home = currentApartmentQueue();
    options.classObjects = [](REFCLSID, REFIID iid, void** ppv) {
      ComPtr<IClassFactory> factory;
      dob::com::createObject<remotetest::TestFactory<remotetest::TestSink>>(factory.put());
      return factory->QueryInterface(iid, ppv);
    };
    // As a server program runs: its apartment's loop ends with the connection (no other thread waits on it, so
    // the apartment's thread alone reads the connection).
    auto queue = currentThreadQueue();
    options.onEnded = [queue] { queue->quit(); };
    auto connection = Connection::start(std::move(channel), std::move(options));
    queue->runUntilQuit();
  }

  pid_t child_ = -1;
  std::shared_ptr<Connection> client_;
  dob::com::Bstr text_ = dob::com::Bstr::fromUtf16(u"paragon");
};

}  // namespace

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// min / median / max of a list.
std::string spread(const std::vector<double>& values) {
  char text[96];
  std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f", *std::min_element(values.begin(), values.end()),
                median(values), *std::max_element(values.begin(), values.end()));
  return text;
}

int main(int argc, char** argv) {
  if (argc > 1) kIterations = std::max(1, std::atoi(argv[1]));
  if (argc > 2) kRepeats = std::max(1, std::atoi(argv[2]));
  registerRemoteTestMarshallers();
  double looking = 1e300, sleeping = 1e300, call = 1e300;
  std::vector<double> againstLooking, againstSleeping;  // each round's ratio
  Switches lookingSwitches, sleepingSwitches, callSwitches;
  {
    // The children are forked before this process starts a thread.
    RawPingPong lookingPing(true);
    RawPingPong sleepingPing(false);
    CrossProcessCall calls;
    for (int r = 0; r < kRepeats; ++r) {
      const double l = lookingSwitches.measure(lookingPing.child(), [&] { return lookingPing.round(); });
      const double s = sleepingSwitches.measure(sleepingPing.child(), [&] { return sleepingPing.round(); });
      const double c = callSwitches.measure(calls.child(), [&] { return calls.round(); });
      looking = std::min(looking, l);
      sleeping = std::min(sleeping, s);
      call = std::min(call, c);
      againstLooking.push_back(c / l);
      againstSleeping.push_back(c / s);
    }
  }
  const bool looks = waitersLookBeforeSleeping();
  std::printf("raw ping-pong between two processes, looking %s before sleeping in recv: %.0f ns\n",
              looks ? "up to 100 us" : "(one processor: not)", looking);
  std::printf("raw ping-pong between two processes, sleeping in recv at once:            %.0f ns\n", sleeping);
  std::printf("cross-process call:                                                      %.0f ns\n", call);
  lookingSwitches.print("raw ping-pong, looking");
  sleepingSwitches.print("raw ping-pong, sleeping");
  callSwitches.print("cross-process call");
  std::printf("ratio of the best rounds: %.2f against the reference that waits the same way (target at most 1.20), "
              "%.2f against the one that sleeps at once\n",
              call / looking, call / sleeping);
  std::printf("ratio round by round, min / median / max: %s against the same way, %s against sleeping\n",
              spread(againstLooking).c_str(), spread(againstSleeping).c_str());
  // A round of the call and the rounds of the references just before it met about the same load: the median of the
  // rounds' ratios is judged, which a loaded machine moves less than the ratio of the best rounds.
  std::printf("RATIO remote.call %.3f 1.2 a cross-process call against a raw ping-pong of the same bytes whose ends "
              "wait the same way (looking up to 100 us before they sleep), the median of %d rounds\n",
              median(againstLooking), kRepeats);
  std::printf("RATIO remote.call.sleeping %.3f - the same call against a raw ping-pong whose ends sleep in recv at "
              "once, the median of the rounds\n",
              median(againstSleeping));
  return 0;
}
