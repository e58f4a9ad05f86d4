// The factory server for real: kuznia registered by its own -RegServer in a private registry, started by the
// runtime, shared by several clients, ending after its last one; reached by the moniker on a named computer
// through a stand-in for the ssh program that runs the bridge directly, and through a real SSH server on the
// loopback address when openssh-server is installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "factory/tests/fakedriver.h"
#include "factory/tests/testregistry.h"
#include "interfaces/idobuf.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/remote/localserver.h"
#include "platform/com/remote/threadqueue.h"
#include "platform/com/server.h"
#include "platform/com/tests/serverhelp.h"
#include "platform/os/faultpoint.h"
#include "platform/os/process.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scopedenvironment.h"

namespace dob::com::remote {
void registerIDobUFMarshallers();
}

namespace kuznia {
namespace {

using dob::com::ComPtr;
using Clock = std::chrono::steady_clock;

const std::u16string kZovEDItem = u"FFB4E473-388C-11D9-AAE0-000C2963BED9";
const std::string kFactoryClsid = "0FE7AE69-956B-11D6-B97B-000102CD13C0";
// The moniker of the ZovED item of the factory on a computer.
std::u16string driverName(const std::u16string& computer) {
  return u"KuzniaInstance:" + computer + u":clsid:0FE7AE69-956B-11D6-B97B-000102CD13C0:!" + kZovEDItem;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text, std::filesystem::perms mode) {
  std::ofstream(path) << text;
  std::filesystem::permissions(path, mode);
}

std::string registryText(const std::string& key, const char* value = nullptr) {
  return dob::os::readStringValue(HKEY_CLASSES_ROOT, key, value).value_or("<missing>");
}

class KuzniaServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = testing::makeRegistryFolder("kuznia-server");
    ::mkdir((folder_ / "run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
    dob::com::remote::registerIDobUFMarshallers();
    std::error_code error;
    ASSERT_EQ(dob::os::runProcess({KUZNIA_PROGRAM, {"-RegServer"}, {}}, error), 0) << error.message();
    ASSERT_EQ(dob::com::registerServerLibrary(FAKE_DRIVER, true), S_OK);
    ASSERT_EQ(dob::os::runProcess({REGSVR_PROGRAM, {KUZNIA_MONIKERS}, {}}, error), 0) << error.message();
  }
  static void TearDownTestSuite() { testing::removeRegistryFolder(folder_); }
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override {
    for (const char* name : {"DOBMAR_SSH", "FAKESSH_BRIDGE", "FAKESSH_BRIDGE_ARGS", "FAKESSH_LOG"}) ::unsetenv(name);
    CoUninitialize();
  }

  // A client of the factory on this computer: each call makes a connection of its own.
  static ComPtr<IOleItemContainer> connect() {
    ComPtr<IOleItemContainer> factory;
    EXPECT_EQ(CoGetClassObject(CLSID_KuzniaClassFactory, CLSCTX_LOCAL_SERVER, nullptr, IID_IOleItemContainer,
                               factory.putVoid()),
              S_OK);
    return factory;
  }
  // A factory that could not be had fails the test's expectation here rather than being called through.
  static ComPtr<DobPersonel> item(IOleItemContainer* factory, const std::u16string& name,
                                  HRESULT expected = S_OK) {
    ComPtr<DobPersonel> driver;
    if (factory == nullptr) {
      ADD_FAILURE() << "no factory to ask for an item";
      return driver;
    }
    std::u16string copy = name;
    EXPECT_EQ(factory->GetObject(copy.data(), BINDSPEED_INDEFINITE, nullptr, IID_DobPersonel, driver.putVoid()),
              expected);
    return driver;
  }
  static HRESULT isRunning(IOleItemContainer* factory, const std::u16string& name) {
    if (factory == nullptr) return E_POINTER;
    std::u16string copy = name;
    return factory->IsRunning(copy.data());
  }
  // The driver object's instance number in the factory's process.
  static std::int32_t idOf(DobPersonel* driver) {
    std::int32_t id = 0;
    if (driver == nullptr) {
      ADD_FAILURE() << "no driver object";
      return id;
    }
    EXPECT_EQ(driver->get_Id(&id), S_OK);
    return id;
  }
  // The process the driver object lives in.
  static pid_t processOf(DobPersonel* driver) {
    if (driver == nullptr) {
      ADD_FAILURE() << "no driver object";
      return 0;
    }
    BSTR text = nullptr;
    EXPECT_EQ(driver->get_Imie(&text), S_OK);
    const pid_t pid = std::atoi(dob::com::Bstr::attach(text).toCp1250().c_str());
    return pid;
  }
  // Binds a display name to the driver it names.
  static HRESULT bind(const std::u16string& name, ComPtr<DobPersonel>& driver) {
    ComPtr<IBindCtx> context;
    EXPECT_EQ(CreateBindCtx(0, context.put()), S_OK);
    ULONG eaten = 0;
    ComPtr<IMoniker> moniker;
    const HRESULT parsed = MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put());
    if (FAILED(parsed)) return parsed;
    return moniker->BindToObject(context.get(), nullptr, IID_DobPersonel, driver.putVoid());
  }
  // Waits, serving this apartment, until f holds or the time is up.
  static bool waitFor(const std::function<bool()>& f, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto queue = dob::com::remote::currentThreadQueue();
    const auto deadline = Clock::now() + limit;
    while (!f()) {
      if (Clock::now() > deadline) return false;
      queue->waitUntil([] { return false; }, Clock::now() + std::chrono::milliseconds(1));
    }
    return true;
  }
  void useTransportDouble(const std::string& allowed = kFactoryClsid) {
    ::setenv("DOBMAR_SSH", FAKE_SSH, 1);
    ::setenv("FAKESSH_BRIDGE", BRIDGE_PROGRAM, 1);
    ::setenv("FAKESSH_BRIDGE_ARGS", allowed.c_str(), 1);
    ::setenv("FAKESSH_LOG", (folder_ / "ssh.log").c_str(), 1);
    std::filesystem::remove(folder_ / "ssh.log");
  }

  static inline std::filesystem::path folder_;
};

TEST_F(KuzniaServerTest, RegistrationWritesTheClassAndKeepsTheTypeLibraryOnRemoval) {
  const std::string clsidKey = "CLSID\\{0FE7AE69-956B-11D6-B97B-000102CD13C0}";
  EXPECT_EQ(registryText(clsidKey + "\\LocalServer32"), KUZNIA_PROGRAM);
  EXPECT_EQ(registryText(clsidKey), "Dobmar Kuznia Class");
  EXPECT_EQ(registryText(clsidKey + "\\ProgID"), "Dobmar.Kuznia.2");
  EXPECT_EQ(registryText(clsidKey + "\\VersionIndependentProgID"), "Dobmar.Kuznia");
  EXPECT_EQ(registryText(clsidKey, "AppID"), "{0FE7AE63-956B-11D6-B97B-000102CD13C0}");
  EXPECT_EQ(registryText("Dobmar.Kuznia\\CurVer"), "Dobmar.Kuznia.2");
  EXPECT_EQ(registryText("AppID\\Kuznia.EXE", "AppID"), "{0FE7AE63-956B-11D6-B97B-000102CD13C0}");
  const std::string typeLibrary = "TypeLib\\{7A4870FF-D1E1-11D5-ACB2-0000E8ECB447}\\4.0";
  EXPECT_EQ(registryText(typeLibrary), "IDobUF");
  EXPECT_EQ(registryText(typeLibrary + "\\409\\win32"), KUZNIA_PROGRAM);

  // Removal in a registry of its own, so that the other tests keep theirs.
  const std::string other = (folder_ / "removal.db").string();
  ::setenv("DOBMAR_REGISTRY", other.c_str(), 1);
  dob::os::resetRegistryStore();
  std::error_code error;
  EXPECT_EQ(dob::os::runProcess({KUZNIA_PROGRAM, {"/REGSERVER"}, {}}, error), 0);
  EXPECT_EQ(dob::os::runProcess({KUZNIA_PROGRAM, {"-UnregServer"}, {}}, error), 0);
  EXPECT_EQ(dob::os::runProcess({REGSVR_PROGRAM, {KUZNIA_MONIKERS}, {}}, error), 0);
  EXPECT_EQ(dob::os::runProcess({REGSVR_PROGRAM, {"-u", KUZNIA_MONIKERS}, {}}, error), 0);
  EXPECT_EQ(dob::os::runProcess({REGSVR_PROGRAM, {"-u"}, {}}, error), 2);
  dob::os::resetRegistryStore();
  EXPECT_EQ(registryText("KuzniaInstance\\CLSID"), "<missing>");
  EXPECT_EQ(registryText(clsidKey + "\\LocalServer32"), "<missing>");
  EXPECT_EQ(registryText("Dobmar.Kuznia\\CLSID"), "<missing>");
  EXPECT_EQ(registryText("AppID\\Kuznia.EXE", "AppID"), "<missing>");
  EXPECT_EQ(registryText(typeLibrary), "IDobUF");
  ::setenv("DOBMAR_REGISTRY", (folder_ / "registry.db").c_str(), 1);
  dob::os::resetRegistryStore();
}

TEST_F(KuzniaServerTest, HelpListsTheSwitchesAndChangesNothing) {
  const std::string registered = registryText("CLSID\\{0FE7AE69-956B-11D6-B97B-000102CD13C0}\\LocalServer32");
  dob::com::test::expectHelp(KUZNIA_PROGRAM, {"RegServer", "UnregServer"});
  EXPECT_EQ(registryText("CLSID\\{0FE7AE69-956B-11D6-B97B-000102CD13C0}\\LocalServer32"), registered);
}

// Only the arguments hold switches: a program saved as "kuznia-RegServer" and started bare does not register
// itself, and registered by its -RegServer it serves its clients.
TEST_F(KuzniaServerTest, AProgramWhosePathHoldsASwitchServes) {
  const std::string localServer = "CLSID\\{0FE7AE69-956B-11D6-B97B-000102CD13C0}\\LocalServer32";
  const std::string registered = registryText(localServer);
  ASSERT_EQ(registered, KUZNIA_PROGRAM);
  std::filesystem::create_directories(folder_ / "bin");
  const std::filesystem::path program = folder_ / "bin" / "kuznia-RegServer";
  std::filesystem::copy_file(KUZNIA_PROGRAM, program, std::filesystem::copy_options::overwrite_existing);
  std::error_code error;
  EXPECT_EQ(dob::os::runProcess({program, {}, {}}, error), 0) << error.message();
  EXPECT_EQ(registryText(localServer), registered) << "started bare, it registered nothing";

  ASSERT_EQ(dob::os::runProcess({program, {"-RegServer"}, {}}, error), 0) << error.message();
  ASSERT_EQ(registryText(localServer), program.string());
  {
    const ComPtr<IOleItemContainer> factory = connect();
    ASSERT_TRUE(factory);
    const ComPtr<DobPersonel> driver = item(factory.get(), kZovEDItem);
    ASSERT_TRUE(driver);
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(processOf(driver.get())) + "/exe"), program);
  }
  ASSERT_EQ(dob::os::runProcess({KUZNIA_PROGRAM, {"-RegServer"}, {}}, error), 0) << error.message();
}

TEST_F(KuzniaServerTest, ClientsShareTheDriverObjectOfAnItem) {
  const ComPtr<IOleItemContainer> a = connect();
  const ComPtr<IOleItemContainer> b = connect();
  ASSERT_TRUE(a && b);
  const ComPtr<DobPersonel> fromA = item(a.get(), kZovEDItem);
  const ComPtr<DobPersonel> fromB = item(b.get(), kZovEDItem);
  ASSERT_TRUE(fromA && fromB);
  EXPECT_EQ(idOf(fromA.get()), idOf(fromB.get()));
  EXPECT_NE(processOf(fromA.get()), ::getpid());  // it lives in the factory's process
  const ComPtr<DobPersonel> second = item(b.get(), kZovEDItem + u"#2");
  EXPECT_NE(idOf(second.get()), idOf(fromA.get()));
  EXPECT_EQ(isRunning(a.get(), kZovEDItem + u"#2"), S_OK);
  item(a.get(), u"5F3E0B7A-1C2D-4E5F-8A9B-0C1D2E3F4A5B", E_ACCESSDENIED);
  item(a.get(), u"FFB4", CO_E_CLASSSTRING);
  ComPtr<DobKuznia> opens = a.query<DobKuznia>();
  ASSERT_TRUE(opens);
  EXPECT_EQ(opens->Close(), E_UNEXPECTED);  // this client opened nothing
  EXPECT_EQ(isRunning(a.get(), kZovEDItem), S_OK);
}

TEST_F(KuzniaServerTest, TheOpensOfAClientThatLeavesAreDropped) {
  ComPtr<IOleItemContainer> a = connect();
  const ComPtr<IOleItemContainer> b = connect();
  ASSERT_TRUE(a && b);
  ComPtr<DobKuznia> opensOfA = a.query<DobKuznia>();
  const ComPtr<DobKuznia> opensOfB = b.query<DobKuznia>();
  ASSERT_TRUE(opensOfA && opensOfB);
  ASSERT_EQ(opensOfA->Open(), S_OK);
  ASSERT_TRUE(item(a.get(), kZovEDItem));
  opensOfA = nullptr;
  a = nullptr;  // A holds nothing more: its connection ends
  // B's open and close bring the count to zero once the factory has dropped A's open.
  EXPECT_TRUE(waitFor([&] {
    EXPECT_EQ(opensOfB->Open(), S_OK);
    EXPECT_EQ(opensOfB->Close(), S_OK);
    return isRunning(b.get(), kZovEDItem) == S_FALSE;
  }));
}

TEST_F(KuzniaServerTest, TheServerEndsAfterItsLastClient) {
  ComPtr<IOleItemContainer> first = connect();
  ComPtr<IOleItemContainer> second = connect();
  ASSERT_TRUE(first && second);
  ComPtr<DobPersonel> driver = item(first.get(), kZovEDItem);
  ASSERT_TRUE(driver);
  const pid_t server = processOf(driver.get());
  driver = nullptr;
  first = nullptr;
  EXPECT_EQ(isRunning(second.get(), kZovEDItem), S_OK);  // still there for the other client
  second = nullptr;
  EXPECT_TRUE(waitFor([&] { return ::kill(server, 0) != 0; })) << "kuznia " << server << " still runs";
}

// The end of a process, to be waited for: a descriptor of the process (taken while it surely runs) that becomes
// readable when it ends.
class ProcessEnd {
 public:
  explicit ProcessEnd(pid_t pid) : descriptor_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  ~ProcessEnd() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  ProcessEnd(const ProcessEnd&) = delete;
  ProcessEnd& operator=(const ProcessEnd&) = delete;
  // True once the process has ended; false when it has not within `limitMs` (a guard against a hang, not a measure
  // of time) or could not be watched.
  bool wait(int limitMs) const {
    if (descriptor_ < 0) return false;
    pollfd ended{descriptor_, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&ended, 1, limitMs)) < 0 && errno == EINTR) {
    }
    return ready > 0;
  }

 private:
  int descriptor_;
};

// A client that comes while the server ends - its last client gone, the server not yet gone - is served by a new
// server, never by the ending one, which would cut it off at its next call. The ending server is held at the step
// after its decision (it still owns its class and its process) while the client comes, and let go before the
// client calls again.
TEST_F(KuzniaServerTest, AClientThatComesAsTheServerEndsIsServedByANewServer) {
  // A runtime folder of this test's own (a short name: the rendezvous socket's path must fit an address): the first
  // client starts a server of its own, with the hold.
  const std::filesystem::path run = folder_ / "e";
  std::filesystem::create_directories(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
  const std::filesystem::path hold = folder_ / "hold-ending";
  std::filesystem::create_directories(hold);
  ASSERT_TRUE(dob::os::makeHoldFolder(hold));
  const dob::os::testing::ScopedEnvironment runtime({{"XDG_RUNTIME_DIR", run.string()}});
  ComPtr<IOleItemContainer> first;
  {
    const dob::os::testing::ScopedEnvironment held(
        {{"DOB_HOLD_AT", "com:server-ending"}, {"DOB_HOLD_FOLDER", hold.string()}});
    first = connect();
  }
  ASSERT_TRUE(first);
  ASSERT_TRUE(std::filesystem::exists(dob::com::remote::rendezvousPath(CLSID_KuzniaClassFactory)))
      << "the server takes no clients but its first";
  ComPtr<DobPersonel> driver = item(first.get(), kZovEDItem);
  ASSERT_TRUE(driver);
  const pid_t ending = processOf(driver.get());
  const ProcessEnd endOfTheFirst(ending);
  // Whatever the outcome, the held server is let go.
  struct Release {
    std::filesystem::path hold;
    ~Release() { dob::os::releaseHeld(hold); }
  } release{hold};
  driver = nullptr;
  first = nullptr;  // the last client leaves: the server decides to end
  ASSERT_TRUE(dob::os::waitUntilHeld(hold, 60000)) << "kuznia " << ending << " did not come to its end";

  const ComPtr<IOleItemContainer> second = connect();
  ASSERT_TRUE(second);
  const ComPtr<DobPersonel> served = item(second.get(), kZovEDItem);
  ASSERT_TRUE(served);
  EXPECT_NE(processOf(served.get()), ending);
  dob::os::releaseHeld(hold);
  EXPECT_TRUE(endOfTheFirst.wait(60000)) << "kuznia " << ending << " still runs";
  // The client's connection outlives the server that ended.
  EXPECT_EQ(isRunning(second.get(), kZovEDItem), S_OK);
  const ComPtr<DobPersonel> again = item(second.get(), kZovEDItem);
  ASSERT_TRUE(again);
  EXPECT_EQ(idOf(again.get()), idOf(served.get()));
}

TEST_F(KuzniaServerTest, TheMonikerReachesTheFactoryOfANamedComputerThroughTheBridge) {
  useTransportDouble();
  ComPtr<DobPersonel> first;
  ASSERT_EQ(bind(driverName(u"kasa-2.sklep"), first), S_OK);
  ComPtr<DobPersonel> second;
  ASSERT_EQ(bind(driverName(u"kasa-2.sklep"), second), S_OK);  // another session, the same factory
  EXPECT_EQ(idOf(first.get()), idOf(second.get()));
  EXPECT_NE(processOf(first.get()), ::getpid());
  const ComPtr<IOleItemContainer> local = connect();  // a client on "that" computer shares it too
  EXPECT_EQ(idOf(item(local.get(), kZovEDItem).get()), idOf(first.get()));
  const std::string session = "-T\n-a\n-x\n-e\nnone\n-o\nBatchMode=yes\n-o\nStrictHostKeyChecking=yes\n-o\n"
                              "ClearAllForwardings=yes\n--\nkasa-2.sklep\ndobmar-bridge\n\n";
  EXPECT_EQ(readFile(folder_ / "ssh.log"), session + session);

  // The bridge serves the classes its command line allows: the driver's own class is refused there.
  ComPtr<DobPersonel> refused;
  const std::u16string direct = u"KuzniaInstance:kasa-2.sklep:clsid:FFB4E473-388C-11D9-AAE0-000C2963BED9:!x";
  EXPECT_EQ(bind(direct, refused), E_ACCESSDENIED);
  // A name that is no host name never reaches the ssh program.
  std::filesystem::remove(folder_ / "ssh.log");
  EXPECT_EQ(bind(driverName(u"-oProxyCommand=x"), refused), MK_E_SYNTAX);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "ssh.log"));
}

// An ssh program that never answers is given up after the activation time, then ended, and reaped once.
TEST_F(KuzniaServerTest, TheSshProgramOfAnActivationGivenUpIsEnded) {
  const std::filesystem::path pidFile = folder_ / "ssh.pid";
  std::filesystem::remove(pidFile);
  const std::filesystem::path silent = folder_ / "silent_ssh";
  writeFile(silent, "#!/bin/sh\necho $$ > " + pidFile.string() + "\nexec sleep 600\n", std::filesystem::perms::owner_all);
  ::setenv("DOBMAR_SSH", silent.c_str(), 1);
  dob::com::remote::setActivationTimeout(std::chrono::seconds(2));  // time enough for the stand-in to say its number
  ComPtr<DobPersonel> none;
  const HRESULT hr = bind(driverName(u"kasa-cicha"), none);
  dob::com::remote::setActivationTimeout(std::chrono::seconds(120));
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(1722));
  EXPECT_FALSE(none);
  const pid_t ssh = std::atoi(readFile(pidFile).c_str());
  ASSERT_GT(ssh, 0);
  // Killed, and reaped: the number names no process any more (a zombie would still answer).
  EXPECT_TRUE(waitFor([&] { return ::kill(ssh, 0) != 0; })) << "the ssh program " << ssh << " still runs";
}

// ---- through a real SSH server on the loopback address ----

// Reads what sshd writes to its standard error.
class SshdLog {
 public:
  explicit SshdLog(int fd) : fd_(fd) {}
  ~SshdLog() { ::close(fd_); }
  // Reads until f holds for what was read or the time is up.
  bool waitFor(const std::function<bool(const std::string&)>& f, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!f(text_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[1024];
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) return f(text_);
      text_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
  static std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  const std::string& text() const { return text_; }

 private:
  int fd_;
  std::string text_;
};

// A free port on 127.0.0.1 (the system's choice).
int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

bool makeKey(const std::filesystem::path& path) {
  std::error_code error;
  return dob::os::runProcess({"/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-C", "", "-f", path.string()},
                              {}},
                             error) == 0;
}

TEST_F(KuzniaServerTest, TheMonikerReachesTheFactoryThroughALoopbackSshServer) {
  for (const char* program : {"/usr/sbin/sshd", "/usr/bin/ssh", "/usr/bin/ssh-keygen"}) {
    if (::access(program, X_OK) != 0)
      GTEST_SKIP() << program << " is missing: install openssh-server and openssh-client to run this test";
  }
  // sshd started by root needs its privilege separation folder, which the system's service makes at start.
  if (::geteuid() == 0 && ::access("/run/sshd", F_OK) != 0 && ::mkdir("/run/sshd", 0755) != 0)
    GTEST_SKIP() << "sshd needs /run/sshd, which cannot be made here";
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  char pattern[] = "/tmp/dob-kuznia-sshd-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path keys = pattern;
  ASSERT_TRUE(makeKey(keys / "host") && makeKey(keys / "client") && makeKey(keys / "stranger"));
  const int port = freeLoopbackPort();
  ASSERT_GT(port, 0);
  const auto owner = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  writeFile(keys / "authorized_keys",
            "restrict,command=\"" + std::string(BRIDGE_PROGRAM) + " " + kFactoryClsid + "\" " +
                readFile(keys / "client.pub"),
            owner);
  writeFile(keys / "sshd_config",
            "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " + (keys / "host").string() +
                "\nPidFile " + (keys / "sshd.pid").string() + "\nAuthorizedKeysFile " +
                (keys / "authorized_keys").string() +
                "\nStrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                "PubkeyAuthentication yes\nAllowUsers " + user->pw_name + "\nSetEnv DOBMAR_REGISTRY=" +
                (folder_ / "registry.db").string() + " XDG_RUNTIME_DIR=" + (folder_ / "run").string() + "\n",
            owner);
  writeFile(keys / "known_hosts", "[127.0.0.1]:" + std::to_string(port) + " " + readFile(keys / "host.pub"), owner);
  for (const char* key : {"client", "stranger"}) {
    writeFile(keys / (std::string(key) + "_config"),
              "Host *\n  HostName 127.0.0.1\n  Port " + std::to_string(port) + "\n  User " + user->pw_name +
                  "\n  IdentityFile " + (keys / key).string() + "\n  IdentitiesOnly yes\n  UserKnownHostsFile " +
                  (keys / "known_hosts").string() + "\n  GlobalKnownHostsFile /dev/null\n",
              owner);
    writeFile(keys / (std::string(key) + "_ssh"),
              "#!/bin/sh\nexec /usr/bin/ssh -F " + (keys / (std::string(key) + "_config")).string() + " \"$@\"\n",
              std::filesystem::perms::owner_all);
  }

  int errors[2];
  ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
  dob::os::ChildProcess sshd;
  dob::os::ProcessOptions options{"/usr/sbin/sshd", {"-D", "-e", "-f", (keys / "sshd_config").string()}, {}};
  options.standardError = errors[1];
  std::error_code error;
  ASSERT_TRUE(sshd.start(options, error)) << error.message();
  ::close(errors[1]);
  SshdLog log(errors[0]);
  // Never left running: ended whatever the test's outcome.
  struct Ender {
    dob::os::ChildProcess& sshd;
    std::filesystem::path keys;
    ~Ender() {
      if (sshd.isRunning()) ::kill(sshd.pid(), SIGTERM);
      sshd.wait();
      std::error_code ignored;
      std::filesystem::remove_all(keys, ignored);
    }
  } ender{sshd, keys};
  ASSERT_TRUE(log.waitFor([](const std::string& text) { return text.find("Server listening on") != std::string::npos; },
                          std::chrono::seconds(20)))
      << log.text();

  ::setenv("DOBMAR_SSH", (keys / "client_ssh").c_str(), 1);
  {
    ComPtr<DobPersonel> driver;
    ASSERT_EQ(bind(driverName(u"kasa-loopback"), driver), S_OK) << log.text();
    EXPECT_NE(processOf(driver.get()), ::getpid());
    BSTR name = nullptr;
    ASSERT_EQ(driver->get_Nazwisko(&name), S_OK);
    EXPECT_EQ(dob::com::Bstr::attach(name).toCp1250(), "sterownik");
  }
  // A key the server does not know gets nowhere, and nothing else is tried.
  ::setenv("DOBMAR_SSH", (keys / "stranger_ssh").c_str(), 1);
  ComPtr<DobPersonel> none;
  EXPECT_EQ(bind(driverName(u"kasa-loopback"), none), HRESULT_FROM_WIN32(1722));
  // The session ends once the client holds nothing; the server is then stopped.
  EXPECT_TRUE(log.waitFor(
      [](const std::string& text) {
        const std::size_t accepted = SshdLog::count(text, "Accepted publickey");
        return accepted > 0 && SshdLog::count(text, "Disconnected from user") >= accepted;
      },
      std::chrono::seconds(30)))
      << log.text();
  EXPECT_EQ(SshdLog::count(log.text(), "Accepted publickey"), 1u) << log.text();
}

}  // namespace
}  // namespace kuznia
