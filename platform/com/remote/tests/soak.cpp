// The soak of the cross-process layer (see soak.h).
#include "platform/com/remote/tests/soak.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/com/hresult.h"
#include "platform/com/remote/connection.h"
#include "platform/com/remote/localserver.h"
#include "platform/com/remote/tests/testobjects.h"
#include "platform/os/registry.h"

extern char** environ;

namespace dob::com::remote {
void registerRemoteTestMarshallers();
}

namespace remotetest {
namespace {

using namespace dob::com::remote;
using Clock = std::chrono::steady_clock;

CLSID randomClsid(std::mt19937_64& random) {
  CLSID clsid{};
  clsid.Data1 = static_cast<std::uint32_t>(random());
  clsid.Data2 = static_cast<std::uint16_t>(random());
  clsid.Data3 = static_cast<std::uint16_t>(random());
  const std::uint64_t tail = random();
  std::memcpy(clsid.Data4, &tail, sizeof clsid.Data4);
  return clsid;
}

std::string braceless(REFCLSID clsid) {
  const std::string text = dob::com::guidToString(clsid);
  return text.substr(1, text.size() - 2);
}

bool registerLocalServer(REFCLSID clsid, const std::string& program) {
  HKEY key = nullptr;
  const std::string path = "CLSID\\" + dob::com::guidToString(clsid) + "\\LocalServer32";
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const bool set = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                                  static_cast<DWORD>(program.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return set;
}

// The failures of a run, from any of its threads.
class Failures {
 public:
  void add(std::string text) {
    std::lock_guard guard(lock_);
    if (list_.size() < 50) list_.push_back(std::move(text));
  }
  std::vector<std::string> take() {
    std::lock_guard guard(lock_);
    return std::move(list_);
  }

 private:
  std::mutex lock_;
  std::vector<std::string> list_;
};

// A raw socket to the server's rendezvous path, as a peer that speaks no protocol makes it; -1 on a failure.
int connectRaw(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void appendSize(std::vector<std::uint8_t>& bytes, std::uint32_t size) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
}

// A whole request for the class object, framed as on the wire.
std::vector<std::uint8_t> classObjectRequest(REFCLSID clsid, std::uint32_t callId) {
  WireWriter frame;
  Connection::beginFrame(frame, 0, CallKind::GetClassObject, IID_NULL, 0);
  frame.guid(clsid);
  frame.guid(IID_IClassFactory);
  for (int i = 0; i < 4; ++i) frame.bytes()[1 + i] = static_cast<std::uint8_t>(callId >> (8 * i));
  std::vector<std::uint8_t> bytes;
  appendSize(bytes, static_cast<std::uint32_t>(frame.bytes().size()));
  bytes.insert(bytes.end(), frame.bytes().begin(), frame.bytes().end());
  return bytes;
}

// Calls for an object the server never exported, framed as on the wire: more of them than the socket holds
// answers for when the peer reads none.
std::vector<std::uint8_t> callsForNoObject(std::uint32_t count) {
  WireWriter frame;
  Connection::beginFrame(frame, 0x5eed, CallKind::Method, IID_ITestServer, 0);
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t i = 0; i < count; ++i) {
    appendSize(bytes, static_cast<std::uint32_t>(frame.bytes().size()));
    bytes.insert(bytes.end(), frame.bytes().begin(), frame.bytes().end());
  }
  return bytes;
}

// The bytes a peer that speaks no protocol sends: a request cut anywhere (or whole), noise, a header that
// announces a huge frame (within the limit or over it) followed by part of it, or a burst of calls for no object.
std::vector<std::uint8_t> rawBytes(REFCLSID clsid, std::mt19937& random) {
  std::vector<std::uint8_t> bytes;
  switch (random() % 4) {
    case 3:
      bytes = callsForNoObject(1 + random() % 3000);
      break;
    case 0: {
      bytes = classObjectRequest(clsid, static_cast<std::uint32_t>(random()));
      if (random() % 3 != 0) bytes.resize(random() % (bytes.size() + 1));
      break;
    }
    case 1:
      for (std::uint32_t i = 0, size = 1 + random() % 2000; i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(random()));
      break;
    default: {
      const std::uint32_t announced = random() % 4 == 0 ? 0xFFFFFFF0u : kMaxFrameSize;
      appendSize(bytes, announced);
      bytes.resize(4 + random() % (200 * 1024), static_cast<std::uint8_t>(random()));
      break;
    }
  }
  return bytes;
}

// Sends the bytes; a server that ends the connection first (a header over the limit) ends the sending. A
// server that takes none of them for a long while (a liveness bound far above any wait for a reading thread)
// is a failure.
void sendAll(int fd, const std::vector<std::uint8_t>& bytes, Failures& failures) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;
    pollfd writable{fd, POLLOUT, 0};
    if (::poll(&writable, 1, 30000) == 0) {
      failures.add("the server read nothing of a peer's bytes for 30 s");
      return;
    }
  }
}

// A client that calls the server with a callback and leaves: releasing what it holds, or dropping its connection
// with its references and a sink the server holds. False (with a failure) when the server did not serve it.
bool callAndLeave(const std::filesystem::path& path, REFCLSID clsid, std::mt19937& random, Failures& failures) {
  const int fd = connectRaw(path);
  auto connection = fd >= 0 ? Connection::start(Channel(fd), {}) : nullptr;
  if (!connection) {
    failures.add("a client could not connect to the server");
    return false;
  }
  ComPtr<IClassFactory> factory;
  ComPtr<ITestServer> server;
  ComPtr<ITestSink> sink;
  dob::com::createObject<TestSink>(sink.put());
  HRESULT hr = connection->getClassObject(clsid, IID_IClassFactory, factory.putVoid());
  if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_ITestServer, server.putVoid());
  if (SUCCEEDED(hr)) hr = server->Advise(sink.get());
  std::int32_t calls = 0;
  const std::int32_t rounds = 1 + static_cast<std::int32_t>(random() % 3);
  if (SUCCEEDED(hr)) hr = server->CallSinks(rounds, &calls);
  const bool served = hr == S_OK && calls == rounds;
  if (!served) failures.add("a client was not served: " + std::to_string(hr));
  // Half the clients release what they hold before they leave; the others drop the connection with it.
  if (random() % 2 == 0) {
    server = nullptr;
    factory = nullptr;
  }
  connection->close();
  connection->waitUntilEnded();
  return served;
}

// One peer thread of a phase: peers one after another until the phase ends. The sockets of peers that shut
// their write side stay open until the phase's check (kept in halfOpen).
void peerLoop(const std::filesystem::path& path, REFCLSID clsid, Clock::time_point phaseEnd, unsigned seed,
              std::vector<int>& halfOpen, int& peers, Failures& failures) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::mt19937 random(seed);
  while (Clock::now() < phaseEnd) {
    ++peers;
    if (random() % 5 < 2) {
      callAndLeave(path, clsid, random, failures);
      continue;
    }
    const int fd = connectRaw(path);
    if (fd < 0) {
      failures.add("a peer could not connect to the server");
      continue;
    }
    sendAll(fd, rawBytes(clsid, random), failures);
    if (random() % 3 == 0) {
      ::shutdown(fd, SHUT_WR);
      halfOpen.push_back(fd);
    } else {
      ::close(fd);
    }
  }
  CoUninitialize();
}

// True when the server has ended the connection of a peer that shut its write side: what it sent is read and
// then the end (or a reset, when the server closed with bytes of the peer unread).
// The server's count falls as a connection's end notice runs, a moment before the connection's socket is closed: the
// peer's end is looked at until the deadline.
bool endedByServer(int fd, Clock::time_point deadline) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) continue;
    if (got == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd watched{fd, POLLIN, 0};
    ::poll(&watched, 1, static_cast<int>(std::min<long long>(left, 50)));
  }
}

// A server that stops answering would leave the soak waiting for ever: when no checked call has been answered
// for the limit (far above any call's time on a loaded machine), the run ends here with the reason.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard guard(lock_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void answered() {
    std::lock_guard guard(lock_);
    last_ = Clock::now();
  }

 private:
  void watch() {
    std::unique_lock guard(lock_);
    while (!wake_.wait_until(guard, last_ + limit_, [this] { return done_; })) {
      if (Clock::now() - last_ < limit_) continue;
      std::fprintf(stderr, "soak: no checked call was answered for %lld s: the server stopped serving\n",
                   static_cast<long long>(limit_.count()));
      std::fflush(stderr);
      std::_Exit(3);
    }
  }

  const std::chrono::seconds limit_;
  std::mutex lock_;
  std::condition_variable wake_;
  Clock::time_point last_ = Clock::now();
  bool done_ = false;
  std::thread thread_;
};

// Keeps the anchor's calls checked: each must be answered by the same server process.
class Anchor {
 public:
  Anchor(ComPtr<ITestServer> server, std::int32_t pid, SoakReport& report, Failures& failures, Watchdog& watchdog)
      : server_(std::move(server)), pid_(pid), report_(report), failures_(failures), watchdog_(watchdog) {}

  void call() {
    const auto start = Clock::now();
    std::int32_t pid = 0;
    const HRESULT hr = server_->get_ProcessId(&pid);
    watchdog_.answered();
    report_.slowestAnchorCall = std::max(report_.slowestAnchorCall, Clock::now() - start);
    ++report_.anchorCalls;
    if (hr != S_OK || pid != pid_) failures_.add("a call of the client that stayed failed: " + std::to_string(hr));
  }
  ITestServer* server() const { return server_.get(); }
  void release() { server_ = nullptr; }

 private:
  ComPtr<ITestServer> server_;
  std::int32_t pid_;
  SoakReport& report_;
  Failures& failures_;
  Watchdog& watchdog_;
};

// Caller processes that the main thread kills wherever they are (starting, connecting, between a call and its
// callback) while the anchor keeps calling.
void killCallersUntil(Clock::time_point end, const std::string& program, Anchor& anchor, std::mt19937& random,
                      SoakReport& report, Failures& failures) {
  std::string programText = program;
  std::string role = "--caller";
  char* argv[] = {programText.data(), role.data(), nullptr};
  while (Clock::now() < end) {
    pid_t caller = -1;
    if (::posix_spawn(&caller, programText.c_str(), nullptr, nullptr, argv, environ) != 0) {
      failures.add("the caller program does not start");
      return;
    }
    for (std::uint32_t calls = random() % 8; calls > 0; --calls) anchor.call();
    ::kill(caller, SIGKILL);
    while (::waitpid(caller, nullptr, 0) < 0 && errno == EINTR) {
    }
    ++report.killedCallers;
  }
}

// The end of a phase: every peer has ended; the server must let go of their connections (the anchor's stays),
// end those of the peers that only shut their write side, and serve a new client.
void checkPhaseEnd(const SoakOptions& options, Anchor& anchor, Watchdog& watchdog, const std::filesystem::path& path,
                   REFCLSID clsid, std::vector<int>& halfOpen, std::mt19937& random, SoakReport& report,
                   Failures& failures) {
  const std::string phase = "phase " + std::to_string(report.phases) + ": ";
  const auto start = Clock::now();
  std::int32_t count = -1;
  const HRESULT hr =
      anchor.server()->WaitForConnections(1, static_cast<std::int32_t>(options.endSeenWithin.count()), &count);
  watchdog.answered();
  report.slowestEnd = std::max(report.slowestEnd, Clock::now() - start);
  if (hr != S_OK || count != 1)
    failures.add(phase + "the server still serves " + std::to_string(count) + " connections (the client's and " +
                 "those of peers that ended) " + std::to_string(options.endSeenWithin.count()) + " ms later (" +
                 std::to_string(hr) + ")");
  int open = 0;
  const auto closedBy = Clock::now() + options.endSeenWithin;
  for (int fd : halfOpen) {
    if (!endedByServer(fd, closedBy)) ++open;
    ::close(fd);
  }
  if (open != 0) failures.add(phase + std::to_string(open) + " peers that shut their write side were not let go");
  report.halfClosed += static_cast<int>(halfOpen.size());
  halfOpen.clear();
  if (!callAndLeave(path, clsid, random, failures)) failures.add(phase + "a new client was not served");
  anchor.call();
}

std::filesystem::path makeOwnFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dob-soak-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern + " failed");
  const std::filesystem::path folder = pattern;
  ::mkdir((folder / "run").c_str(), 0700);
  ::setenv("DOBMAR_REGISTRY", (folder / "registry.db").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
  dob::os::resetRegistryStore();
  return folder;
}

// Waits for the server process to leave, serving this apartment meanwhile (its releases of our sinks run here).
bool waitUntilGone(pid_t pid, std::chrono::seconds limit) {
  auto queue = currentThreadQueue();
  const auto end = Clock::now() + limit;
  while (::kill(pid, 0) == 0) {
    if (Clock::now() >= end) return false;
    queue->waitUntil([] { return false; }, Clock::now() + std::chrono::milliseconds(2));
  }
  return true;
}

void soakPhases(const SoakOptions& options, const std::filesystem::path& path, REFCLSID clsid, Anchor& anchor,
                Watchdog& watchdog, SoakReport& report, Failures& failures) {
  std::mt19937 random(99);
  const auto end = Clock::now() + options.duration;
  do {
    const auto phaseEnd = std::min(end, Clock::now() + options.phase);
    const auto threads = static_cast<std::size_t>(std::max(1, options.peerThreads));
    std::vector<std::vector<int>> halfOpen(threads);
    std::vector<int> peers(threads, 0);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < threads; ++i) {
      const auto seed = static_cast<unsigned>(report.phases * 131 + i + 1);
      workers.emplace_back([&, i, seed] { peerLoop(path, clsid, phaseEnd, seed, halfOpen[i], peers[i], failures); });
    }
    killCallersUntil(phaseEnd, options.serverProgram, anchor, random, report, failures);
    for (auto& worker : workers) worker.join();
    ++report.phases;
    std::vector<int> kept;
    for (std::size_t i = 0; i < threads; ++i) {
      report.peers += peers[i];
      kept.insert(kept.end(), halfOpen[i].begin(), halfOpen[i].end());
    }
    checkPhaseEnd(options, anchor, watchdog, path, clsid, kept, random, report, failures);
  } while (Clock::now() < end);
}

}  // namespace

SoakReport runSoak(const SoakOptions& options) {
  SoakReport report;
  Failures failures;
  const std::filesystem::path folder = makeOwnFolder();
  std::mt19937_64 random{std::random_device{}()};
  const CLSID single = randomClsid(random);
  const CLSID multi = randomClsid(random);
  ::setenv("REMOTE_TEST_SINGLE_CLSID", braceless(single).c_str(), 1);
  ::setenv("REMOTE_TEST_MULTI_CLSID", braceless(multi).c_str(), 1);
  dob::com::remote::registerRemoteTestMarshallers();
  installLocalServerActivation();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ComPtr<ITestServer> server;
  if (!registerLocalServer(single, options.serverProgram) || !registerLocalServer(multi, options.serverProgram)) {
    failures.add("the server cannot be registered");
  } else if (CoCreateInstance(multi, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestServer, server.putVoid()) != S_OK) {
    failures.add("the server does not start");
  } else {
    std::int32_t pid = 0;
    server->get_ProcessId(&pid);
    Watchdog watchdog(std::chrono::seconds(120));
    Anchor anchor(server, pid, report, failures, watchdog);
    server = nullptr;
    soakPhases(options, rendezvousPath(multi), multi, anchor, watchdog, report, failures);
    anchor.release();
    if (!waitUntilGone(pid, std::chrono::seconds(60)))
      failures.add("the server did not leave once its last client had gone");
  }
  CoUninitialize();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  report.failures = failures.take();
  return report;
}

}  // namespace remotetest
