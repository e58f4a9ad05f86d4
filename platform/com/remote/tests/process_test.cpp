// Two-process tests: a spawned local server, callbacks on the client's thread, single-use and multiple-use
// activation, the server leaving when its client is killed, and the failures of a server that cannot start.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/com/remote/bridge/bridge.h"
#include "platform/com/remote/connection.h"
#include "platform/com/remote/localserver.h"
#include "platform/com/hresult.h"
#include "platform/com/remote/tests/testobjects.h"
#include "platform/os/registry.h"

extern char** environ;

namespace dob::com::remote {
void registerRemoteTestMarshallers();
}

namespace remotetest {
namespace {

using namespace dob::com::remote;

CLSID randomClsid() {
  static std::mt19937_64 random{std::random_device{}()};
  CLSID clsid{};
  clsid.Data1 = static_cast<std::uint32_t>(random());
  clsid.Data2 = static_cast<std::uint16_t>(random());
  clsid.Data3 = static_cast<std::uint16_t>(random());
  const std::uint64_t tail = random();
  std::memcpy(clsid.Data4, &tail, sizeof clsid.Data4);
  return clsid;
}

void registerLocalServer(REFCLSID clsid, const std::string& program) {
  HKEY key = nullptr;
  const std::string path = "CLSID\\" + dob::com::guidToString(clsid) + "\\LocalServer32";
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                           static_cast<DWORD>(program.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

std::string braceless(REFCLSID clsid) {
  const std::string text = dob::com::guidToString(clsid);
  return text.substr(1, text.size() - 2);
}

// A connection to the rendezvous socket at path, as another process makes it; null when nothing listens.
std::shared_ptr<Connection> connectTo(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return nullptr;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return nullptr;
  }
  return Connection::start(Channel(fd), {});
}

class ProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dob-remote-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    const std::string run = folder_ + "/run";
    ::mkdir(run.c_str(), 0700);
    // A registry and a rendezvous folder of this run alone.
    ::setenv("DOBMAR_REGISTRY", (folder_ + "/registry.db").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    single_ = randomClsid();
    multi_ = randomClsid();
    missing_ = randomClsid();
    dying_ = randomClsid();
    ::setenv("REMOTE_TEST_SINGLE_CLSID", braceless(single_).c_str(), 1);
    ::setenv("REMOTE_TEST_MULTI_CLSID", braceless(multi_).c_str(), 1);
    registerLocalServer(single_, REMOTE_TEST_SERVER);
    registerLocalServer(multi_, REMOTE_TEST_SERVER);
    registerLocalServer(missing_, folder_ + "/no-such-server");
    registerLocalServer(dying_, "/bin/false");
    registerRemoteTestMarshallers();
    installLocalServerActivation();
  }

  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }

  static ComPtr<ITestServer> create(REFCLSID clsid) {
    ComPtr<ITestServer> server;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestServer, server.putVoid()), S_OK);
    return server;
  }

  static std::int32_t processOf(ITestServer* server) {
    std::int32_t pid = 0;
    EXPECT_EQ(server->get_ProcessId(&pid), S_OK);
    return pid;
  }

  // Waits for a server process to end, serving this apartment's calls meanwhile (the server's releases of
  // our sinks run here).
  static void waitUntilGone(pid_t pid) {
    auto queue = currentThreadQueue();
    while (::kill(pid, 0) == 0)
      queue->waitUntil([] { return false; }, std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
  }

  static inline std::string folder_;
  static inline CLSID single_{};
  static inline CLSID multi_{};
  static inline CLSID missing_{};
  static inline CLSID dying_{};
};

TEST_F(ProcessTest, ServerCallsThreeSinksOnTheClientThreadBeforeReturning) {
  ComPtr<ITestServer> server = create(single_);
  ASSERT_TRUE(server);
  EXPECT_NE(processOf(server.get()), ::getpid());
  ComPtr<TestSink> sinks[3];
  for (auto& sink : sinks) {
    dob::com::createObject<TestSink>(reinterpret_cast<ITestSink**>(sink.put()));
    ASSERT_EQ(server->Advise(sink.get()), S_OK);
  }
  std::int32_t calls = 0;
  ASSERT_EQ(server->CallSinks(1, &calls), S_OK);
  EXPECT_EQ(calls, 3);
  for (auto& sink : sinks) {
    ASSERT_EQ(sink->threads.size(), 1u);
    EXPECT_EQ(sink->threads[0], std::this_thread::get_id());
  }
  const pid_t pid = processOf(server.get());
  server = nullptr;  // the last reference: the server releases our sinks and leaves
  waitUntilGone(pid);
  for (auto& sink : sinks) {
    EXPECT_EQ(sink->AddRef(), 2u);
    sink->Release();
  }
}

TEST_F(ProcessTest, SingleUseStartsAProcessPerCreation) {
  ComPtr<ITestServer> first = create(single_);
  ComPtr<ITestServer> second = create(single_);
  ASSERT_TRUE(first && second);
  EXPECT_NE(processOf(first.get()), processOf(second.get()));
}

TEST_F(ProcessTest, MultipleUseFindsTheRunningServer) {
  ComPtr<ITestServer> first = create(multi_);
  ComPtr<ITestServer> second = create(multi_);
  ASSERT_TRUE(first && second);
  const pid_t pid = processOf(first.get());
  EXPECT_EQ(processOf(second.get()), pid);
  EXPECT_NE(first.get(), second.get());
  struct stat info {};
  const auto socket = rendezvousPath(multi_);
  ASSERT_EQ(::stat(socket.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(socket.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);
  first = nullptr;
  second = nullptr;
  waitUntilGone(pid);
}

// Clients that ask for a multiple-use class at the same instant all reach one server process.
TEST_F(ProcessTest, SimultaneousClientsOfAMultipleUseClassShareOneServer) {
  constexpr int kClients = 4;
  std::atomic<int> starting{kClients};
  std::atomic<int> holding{kClients};
  std::vector<std::int32_t> pids(kClients, 0);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      --starting;
      while (starting.load() > 0) std::this_thread::yield();
      {
        ComPtr<ITestServer> server = create(multi_);
        if (server) pids[i] = processOf(server.get());
        // Every client keeps its object until all have one: a server whose last object goes may leave.
        --holding;
        while (holding.load() > 0) std::this_thread::yield();
      }
      CoUninitialize();
    });
  }
  for (auto& client : clients) client.join();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_NE(pids[i], 0) << i;
    EXPECT_EQ(pids[i], pids[0]) << i;
  }
  waitUntilGone(pids[0]);
}

// The runtime's CoRegisterClassObject serves a class registered with CLSCTX_LOCAL_SERVER to other processes
// (here a connection to the rendezvous socket, as another client makes it); CoRevokeClassObject stops it.
TEST_F(ProcessTest, CoRegisterClassObjectForLocalServersServesOtherProcesses) {
  ComPtr<IClassFactory> factory;
  dob::com::createObject<TestFactory<TestValues>>(factory.put());
  const CLSID multi = randomClsid();
  const CLSID single = randomClsid();
  const CLSID inproc = randomClsid();
  DWORD multiCookie = 0;
  DWORD singleCookie = 0;
  DWORD inprocCookie = 0;
  ASSERT_EQ(CoRegisterClassObject(multi, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &multiCookie), S_OK);
  ASSERT_EQ(CoRegisterClassObject(single, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &singleCookie), S_OK);
  ASSERT_EQ(CoRegisterClassObject(inproc, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &inprocCookie),
            S_OK);
  // Only the multiple-use local-server class listens.
  EXPECT_FALSE(connectTo(rendezvousPath(single)));
  EXPECT_FALSE(connectTo(rendezvousPath(inproc)));
  auto client = connectTo(rendezvousPath(multi));
  ASSERT_TRUE(client);

  for (int round = 0; round < 2; ++round) {
    ComPtr<IClassFactory> remote;
    ASSERT_EQ(client->getClassObject(multi, IID_IClassFactory, remote.putVoid()), S_OK);
    ComPtr<ITestValues> values;
    ASSERT_EQ(remote->CreateInstance(nullptr, IID_ITestValues, values.putVoid()), S_OK);
    std::int32_t echoed = 0;
    EXPECT_EQ(values->EchoLong(round + 5, &echoed), S_OK);
    EXPECT_EQ(echoed, round + 5);
  }
  // A single-use class is given once; a class registered for this process only is not given at all.
  ComPtr<IClassFactory> first;
  ComPtr<IClassFactory> second;
  EXPECT_EQ(client->getClassObject(single, IID_IClassFactory, first.putVoid()), S_OK);
  EXPECT_EQ(client->getClassObject(single, IID_IClassFactory, second.putVoid()), CO_E_SERVER_EXEC_FAILURE);
  EXPECT_EQ(client->getClassObject(inproc, IID_IClassFactory, second.putVoid()), CO_E_SERVER_EXEC_FAILURE);
  EXPECT_FALSE(second);
  first = nullptr;
  client->close();
  client->waitUntilEnded();

  EXPECT_EQ(CoRevokeClassObject(multiCookie), S_OK);
  EXPECT_EQ(CoRevokeClassObject(singleCookie), S_OK);
  EXPECT_EQ(CoRevokeClassObject(inprocCookie), S_OK);
  EXPECT_FALSE(std::filesystem::exists(rendezvousPath(multi)));
  EXPECT_FALSE(connectTo(rendezvousPath(multi)));
  // Neither the runtime nor the served end (which releases in this apartment once it saw the end) holds the
  // class object any more.
  auto references = [&] {
    factory->AddRef();
    return factory->Release();
  };
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto queue = currentThreadQueue();
  while (references() > 1 && std::chrono::steady_clock::now() < limit)
    queue->waitUntil([] { return false; }, std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
  EXPECT_EQ(references(), 1u);
}

// The bridge of a named computer meets a server in its last moment: it takes the bridge's connection and closes it
// unanswered, its rendezvous socket gone. The bridge's client is served by a new server all the same.
TEST_F(ProcessTest, TheBridgeHandsARequestAnEndingServerClosedToANewServer) {
  const auto path = rendezvousPath(multi_);
  std::filesystem::create_directories(path.parent_path());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.string().size() + 1);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  std::thread ending([&] {
    const int taken = ::accept(listener, nullptr, nullptr);
    ::unlink(path.c_str());
    ::close(listener);
    ::close(taken);
  });
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  int bridged = -1;
  std::thread bridge([&] {
    bridged = runBridge(ends[1], ends[1], BridgeOptions{});
    ::close(ends[1]);
  });
  auto client = Connection::start(Channel(ends[0]), {});
  ASSERT_TRUE(client);
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(client->getClassObject(multi_, IID_IClassFactory, factory.putVoid()), S_OK);
  ComPtr<ITestServer> served;
  if (factory) {
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestServer, served.putVoid()), S_OK);
  }
  const pid_t pid = served ? processOf(served.get()) : 0;
  EXPECT_GT(pid, 0);
  ending.join();
  served = nullptr;
  factory = nullptr;
  client->close();
  client->waitUntilEnded();
  bridge.join();
  EXPECT_EQ(bridged, kBridgeDone);
  if (pid > 0) waitUntilGone(pid);
}

TEST_F(ProcessTest, KillingTheClientMakesTheServerReleaseItsSinksAndLeave) {
  // This process adopts the server once its client is gone, so that it can see how the server ended.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::string program = REMOTE_TEST_SERVER;
  std::string role = "--client";
  char* argv[] = {program.data(), role.data(), nullptr};
  pid_t client = -1;
  ASSERT_EQ(::posix_spawn(&client, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  FILE* output = ::fdopen(pipeFds[0], "r");
  int server = 0;
  ASSERT_EQ(std::fscanf(output, "%d", &server), 1);
  std::fclose(output);
  ::kill(client, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(client, &status, 0), client);
  ASSERT_EQ(::waitpid(server, &status, 0), server);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // it left by itself, every object it made released
}

TEST_F(ProcessTest, StartFailuresHaveClearResults) {
  ComPtr<IUnknown> object;
  EXPECT_EQ(CoCreateInstance(missing_, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.putVoid()),
            HRESULT_FROM_WIN32(2));
  EXPECT_EQ(CoCreateInstance(dying_, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.putVoid()),
            CO_E_SERVER_EXEC_FAILURE);
  EXPECT_EQ(CoCreateInstance(randomClsid(), nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.putVoid()),
            REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(object);
}

TEST_F(ProcessTest, ServerThatNeverAnswersIsGivenUpAndEnded) {
  setActivationTimeout(std::chrono::milliseconds(200));
  ::setenv("REMOTE_TEST_HANG", "1", 1);
  ComPtr<IUnknown> object;
  const HRESULT hr = CoCreateInstance(single_, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.putVoid());
  ::unsetenv("REMOTE_TEST_HANG");
  setActivationTimeout(std::chrono::seconds(120));
  EXPECT_EQ(hr, CO_E_SERVER_EXEC_FAILURE);
  EXPECT_FALSE(object);
}

// How long the soak below runs: DOB_REMOTE_SOAK_SECONDS for a longer run by hand, two seconds by default.
std::chrono::milliseconds soakDuration() {
  const char* text = std::getenv("DOB_REMOTE_SOAK_SECONDS");
  const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return std::chrono::milliseconds(seconds > 0 ? seconds * 1000 : 2000);
}

// Bytes to the server's socket from a connection that then ends: a frame cut anywhere, a body of noise the
// call layer must refuse, or a header announcing far more than ever comes.
void sendCutFrame(const std::filesystem::path& path, std::mt19937& random) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.string().size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::uint32_t size = random() % 4 == 0 ? kMaxFrameSize : random() % 300;
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                       static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
    for (std::uint32_t i = 0, noise = std::min<std::uint32_t>(size, 400); i < noise; ++i)
      bytes.push_back(static_cast<std::uint8_t>(random()));
    const std::size_t cut = random() % (bytes.size() + 1);
    (void)::send(fd, bytes.data(), cut, MSG_NOSIGNAL);
  }
  ::close(fd);
}

// A client that calls the server, with a callback, and leaves: releasing what it holds, or dropping its
// connection with its references and a sink the server holds.
void callAndLeave(const std::filesystem::path& path, REFCLSID clsid, std::mt19937& random) {
  auto connection = connectTo(path);
  if (!connection) return;
  ComPtr<IClassFactory> factory;
  ComPtr<ITestServer> server;
  if (SUCCEEDED(connection->getClassObject(clsid, IID_IClassFactory, factory.putVoid())) &&
      SUCCEEDED(factory->CreateInstance(nullptr, IID_ITestServer, server.putVoid()))) {
    ComPtr<ITestSink> sink;
    dob::com::createObject<TestSink>(sink.put());
    std::int32_t calls = 0;
    EXPECT_EQ(server->Advise(sink.get()), S_OK);
    EXPECT_EQ(server->CallSinks(1 + static_cast<std::int32_t>(random() % 3), &calls), S_OK);
    if (random() % 2 == 0) {
      server = nullptr;
      factory = nullptr;
    }
  }
  connection->close();
  connection->waitUntilEnded();
}

// One server accepts connection after connection for a while: clients that call with callbacks and leave or drop
// their connection, connections that send frames cut anywhere or noise and end, client processes killed in the
// middle of their calls. Meanwhile a client of its own keeps calling: each of its calls is answered, and at the
// end a new client is served and the server leaves once the last reference is gone.
TEST_F(ProcessTest, ASoakOfConnectionsThatCallCutFramesAndDieLeavesTheServerServing) {
  ComPtr<ITestServer> anchor = create(multi_);
  ASSERT_TRUE(anchor);
  const pid_t server = processOf(anchor.get());
  const auto path = rendezvousPath(multi_);
  const auto until = std::chrono::steady_clock::now() + soakDuration();
  std::atomic<int> connections{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&, w] {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      std::mt19937 random(static_cast<unsigned>(w + 1));
      while (std::chrono::steady_clock::now() < until) {
        if (random() % 2 == 0) {
          sendCutFrame(path, random);
        } else {
          callAndLeave(path, multi_, random);
        }
        ++connections;
      }
      CoUninitialize();
    });
  }
  std::mt19937 random(99);
  std::string program = REMOTE_TEST_SERVER;
  std::string role = "--caller";
  char* argv[] = {program.data(), role.data(), nullptr};
  auto slowest = std::chrono::steady_clock::duration::zero();
  int killed = 0;
  while (std::chrono::steady_clock::now() < until) {
    pid_t caller = -1;
    ASSERT_EQ(::posix_spawn(&caller, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // The caller dies wherever it is: starting, connecting, or between a call and its callback.
    for (std::uint32_t calls = random() % 8; calls > 0; --calls) {
      const auto start = std::chrono::steady_clock::now();
      std::int32_t pid = 0;
      ASSERT_EQ(anchor->get_ProcessId(&pid), S_OK);
      slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    }
    ::kill(caller, SIGKILL);
    ASSERT_EQ(::waitpid(caller, nullptr, 0), caller);
    ++killed;
  }
  for (auto& worker : workers) worker.join();
  EXPECT_GT(connections.load(), 10);
  EXPECT_GT(killed, 0);
  // No call of the client that stayed waited long for a connection that stopped reading (a liveness bound, far
  // above any call's time on a loaded machine).
  EXPECT_LT(slowest, std::chrono::seconds(10));
  std::mt19937 last(7);
  callAndLeave(path, multi_, last);
  EXPECT_EQ(processOf(anchor.get()), server);
  anchor = nullptr;
  waitUntilGone(server);
}

TEST(EmbeddingArguments, AreRecognisedInEitherForm) {
  const char* forms[][2] = {{"server", "-Embedding"}, {"server", "/embedding"}, {"server", "-EMBEDDING"}};
  for (auto& form : forms) EXPECT_TRUE(isEmbeddingLaunch(2, const_cast<char**>(form)));
  const char* other[] = {"server", "-Embeddings"};
  EXPECT_FALSE(isEmbeddingLaunch(2, const_cast<char**>(other)));
  EXPECT_FALSE(isEmbeddingLaunch(1, const_cast<char**>(other)));
}

}  // namespace
}  // namespace remotetest
