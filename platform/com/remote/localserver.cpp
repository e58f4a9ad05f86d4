// Starting local servers, their rendezvous sockets and the server side of activation.
#include "platform/com/remote/localserver.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/com/remote/connection.h"
#include "platform/com/hresult.h"
#include "platform/os/faultpoint.h"
#include "platform/os/files.h"
#include "platform/os/registry.h"
#include "platform/text/casefold.h"

extern char** environ;

namespace dob::com::remote {

namespace {

constexpr int kChildChannelFd = 3;
constexpr const char* kChannelVariable = "DOBMAR_COM_CHANNEL";
constexpr DWORD kErrorFileNotFound = 2;

std::atomic<long long> activationTimeoutMs{120000};

// ---- server state ----

// A multiple-use class listening on its rendezvous socket.
struct Listener {
  int fd = -1;
  std::filesystem::path socketPath;
  std::thread acceptor;
  bool closed = false;  // its socket removed and shut down (the thread and descriptor go when the class is revoked)
};

struct ServerState {
  std::mutex lock;
  std::map<DWORD, std::shared_ptr<Listener>> listeners;  // by CoRegisterClassObject cookie
  std::shared_ptr<ThreadQueue> home;       // where activation requests run (null: the pool)
  std::shared_ptr<ThreadQueue> loopQueue;  // the queue runServerLoop runs
  int liveConnections = 0;
  bool exitRequested = false;
  // The server has decided to end: it takes no more clients. A client that reached it before its rendezvous
  // sockets closed is turned away, so that its activation starts another server instead of being cut off when
  // this one ends. A class registered again serves again.
  bool ending = false;
};

ServerState& server() {
  static auto* state = new ServerState;
  return *state;
}

// With the state's lock held: the rendezvous socket no longer takes connections and its path is free for another
// server (the acceptor thread ends; it is waited for when the class is revoked).
void closeListenerLocked(Listener& listener) {
  if (listener.closed) return;
  listener.closed = true;
  ::unlink(listener.socketPath.c_str());
  ::shutdown(listener.fd, SHUT_RDWR);
}

// With the state's lock held: the server has decided to end and takes no more clients, before anything of it ends.
void stopTakingClientsLocked(ServerState& state) {
  state.ending = true;
  for (auto& [cookie, listener] : state.listeners) closeListenerLocked(*listener);
}

// The class objects registered with CLSCTX_LOCAL_SERVER, each single-use one once.
HRESULT serveClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  const HRESULT hr = getRegisteredClassObject(clsid, CLSCTX_LOCAL_SERVER, iid, ppv);
  return hr == REGDB_E_CLASSNOTREG ? CO_E_SERVER_EXEC_FAILURE : hr;
}

// With the state's lock held: the loop is told to leave, the clients turned away from now on; the loop's queue to
// quit, once the lock is let go.
std::shared_ptr<ThreadQueue> endServingLocked(ServerState& state) {
  stopTakingClientsLocked(state);
  state.exitRequested = true;
  return state.loopQueue;
}

void quitLoop() {
  ServerState& state = server();
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard guard(state.lock);
    queue = endServingLocked(state);
  }
  if (queue) queue->quit();
}

// The decision to end on the last client's leaving and the count of a new client are taken under one lock: a
// client is either counted before it, and the server stays, or turned away after it.
void connectionEnded() {
  ServerState& state = server();
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard guard(state.lock);
    if (--state.liveConnections != 0) return;
    queue = endServingLocked(state);
  }
  if (queue) queue->quit();
}

HRESULT serveChannel(Channel channel) {
  Connection::Options options;
  options.classObjects = serveClassObject;
  options.onEnded = connectionEnded;
  {
    // Under the lock: the acceptor thread serves a client while the registering thread may still set the home.
    std::lock_guard guard(server().lock);
    // An ending server serves nobody new: the channel closes, the client's request fails, and its activation
    // starts another server.
    if (server().ending) return CO_E_SERVER_STOPPING;
    options.home = server().home;
    ++server().liveConnections;
  }
  if (!Connection::start(std::move(channel), std::move(options))) {
    std::lock_guard guard(server().lock);
    --server().liveConnections;
    return E_ACCESSDENIED;
  }
  return S_OK;
}

void setHomeToCallingThread() {
  ServerState& state = server();
  std::lock_guard guard(state.lock);
  if (!state.home) state.home = currentApartmentQueue();
}

// ---- rendezvous sockets ----

bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// A connected socket to a listening server, or -1.
int connectTo(const std::filesystem::path& path) {
  sockaddr_un address;
  if (!fillAddress(path, address)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Listens on the class's rendezvous path; -1 when another live server already does or the path is unusable.
int listenAt(const std::filesystem::path& path) {
  sockaddr_un address;
  if (!fillAddress(path, address)) return -1;
  const int running = connectTo(path);
  if (running >= 0) {
    ::close(running);
    return -1;
  }
  // Only a socket left behind by a server that ended is removed; anything else at the path stays.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return -1;
    ::unlink(path.c_str());
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const mode_t previous = ::umask(0177);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::umask(previous);
  if (!bound || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void acceptLoop(int listener) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listener was shut down
    }
    serveChannel(Channel(fd));  // a peer of another user is refused and its socket closed
  }
}

// ---- starting a server program ----

std::optional<std::string> readDefaultValue(const std::string& subKey) {
  return dob::os::readStringValue(HKEY_CLASSES_ROOT, subKey, nullptr);
}

void reapInBackground(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Starts the program with -Embedding and the child's end of the channel as descriptor 3.
HRESULT spawnServer(const std::filesystem::path& program, Channel& childEnd, pid_t* pid) {
  int source = childEnd.fd();
  int moved = -1;
  if (source == kChildChannelFd) {  // dup2 onto itself would keep close-on-exec set
    moved = ::fcntl(source, F_DUPFD_CLOEXEC, 10);
    if (moved < 0) return CO_E_SERVER_EXEC_FAILURE;
    source = moved;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, source, kChildChannelFd);
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, kChannelVariable, std::strlen(kChannelVariable)) == 0 &&
        (*entry)[std::strlen(kChannelVariable)] == '=')
      continue;
    environment.emplace_back(*entry);
  }
  environment.push_back(std::string(kChannelVariable) + "=" + std::to_string(kChildChannelFd));
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string programText = program.string();
  std::string embedding = "-Embedding";
  char* argv[] = {programText.data(), embedding.data(), nullptr};
  // The server runs in a process group of its own: a terminal's Ctrl-C meant for its client reaches the client
  // alone, which asks the server to stop its work, instead of killing the server in the middle of it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int error = ::posix_spawn(pid, programText.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (moved >= 0) ::close(moved);
  if (error != 0) return error == ENOENT ? HRESULT_FROM_WIN32(kErrorFileNotFound) : CO_E_SERVER_EXEC_FAILURE;
  reapInBackground(*pid);
  return S_OK;
}

HRESULT classObjectOver(Channel channel, REFCLSID clsid, REFIID riid, void** ppv,
                        std::optional<std::chrono::steady_clock::time_point> deadline) {
  Connection::Options options;
  options.closeWhenIdle = true;
  auto connection = Connection::start(std::move(channel), std::move(options));
  if (!connection) return E_ACCESSDENIED;
  const HRESULT hr = connection->getClassObject(clsid, riid, ppv, deadline);
  if (FAILED(hr)) connection->close();
  return hr;
}

// Starts the program with the other end of *ours.
HRESULT launchServer(const std::filesystem::path& program, Channel* ours, pid_t* pid) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(program, error)) return HRESULT_FROM_WIN32(kErrorFileNotFound);
  auto [mine, theirs] = Channel::pair();
  if (!mine.valid()) return CO_E_SERVER_EXEC_FAILURE;
  const HRESULT hr = spawnServer(program, theirs, pid);
  if (FAILED(hr)) return hr;
  // theirs closes here: the child's end now lives in the child only, so its death ends our connection.
  *ours = std::move(mine);
  return S_OK;
}

HRESULT startServer(const std::filesystem::path& program, REFCLSID clsid, REFIID riid, void** ppv) {
  Channel ours;
  pid_t pid = -1;
  HRESULT hr = launchServer(program, &ours, &pid);
  if (FAILED(hr)) return hr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(activationTimeoutMs.load());
  hr = classObjectOver(std::move(ours), clsid, riid, ppv, deadline);
  if (hr == RPC_E_TIMEOUT) ::kill(pid, SIGKILL);
  if (hr == RPC_E_DISCONNECTED || hr == RPC_E_TIMEOUT || hr == RPC_E_INVALID_DATA) return CO_E_SERVER_EXEC_FAILURE;
  return hr;
}

// ---- the runtime's local-server registrar ----

// A class registered with CLSCTX_LOCAL_SERVER: its activation requests run on the registering thread; a
// multiple-use class also listens on its rendezvous socket.
void classRegistered(REFCLSID clsid, DWORD flags, DWORD cookie) {
  setHomeToCallingThread();
  {
    std::lock_guard guard(server().lock);
    server().ending = false;
  }
  if ((flags & (REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE)) == 0) return;
  auto listener = std::make_shared<Listener>();
  try {
    const auto path = rendezvousPath(clsid);
    std::error_code error;
    dob::os::createFolderChain(path.parent_path(), error, 0700);
    listener->fd = listenAt(path);
    if (listener->fd < 0) return;
    listener->socketPath = path;
  } catch (const std::system_error&) {
    return;  // without a private folder the class is served to the clients that started this process only
  }
  listener->acceptor = std::thread(acceptLoop, listener->fd);
  std::lock_guard guard(server().lock);
  server().listeners.emplace(cookie, std::move(listener));
}

void classRevoked(DWORD cookie) {
  std::shared_ptr<Listener> listener;
  {
    std::lock_guard guard(server().lock);
    auto found = server().listeners.find(cookie);
    if (found == server().listeners.end()) return;
    listener = std::move(found->second);
    server().listeners.erase(found);
    // A listener closed as the server decided to end no longer owns the path: another server may listen there now.
    closeListenerLocked(*listener);
  }
  listener->acceptor.join();
  ::close(listener->fd);
}

}  // namespace

// ---- client ----

namespace {
// Loading this library makes CLSCTX_LOCAL_SERVER requests start local servers.
[[maybe_unused]] const bool activationInstalled = (installLocalServerActivation(), true);
}  // namespace

void installLocalServerActivation() {
  setLocalServerActivator(activateLocalServer);
  setLocalServerRegistrar({classRegistered, classRevoked});
}

void setActivationTimeout(std::chrono::milliseconds timeout) { activationTimeoutMs = timeout.count(); }

std::chrono::milliseconds activationTimeout() { return std::chrono::milliseconds(activationTimeoutMs.load()); }

std::optional<std::filesystem::path> localServerPath(REFCLSID clsid) {
  auto value = readDefaultValue("CLSID\\" + guidToString(clsid) + "\\LocalServer32");
  if (!value) return std::nullopt;
  std::string text = *value;
  if (text.size() >= 2 && text.front() == '"') {
    const auto close = text.find('"', 1);
    if (close == std::string::npos) return std::nullopt;
    text = text.substr(1, close - 1);
  }
  std::filesystem::path path(text);
  if (text.empty() || !path.is_absolute()) return std::nullopt;
  return path;
}

std::filesystem::path rendezvousPath(REFCLSID clsid) {
  std::string name = guidToString(clsid);
  name = name.substr(1, name.size() - 2);
  return dob::os::privateTempFolder() / "com" / (name + ".sock");
}

namespace {

// One activation of a class at a time for this user: a client that finds no running server holds the class's
// lock file until the server it started has registered, so that a second client finds that server instead of
// starting another one. Best effort: without the private folder nothing is locked.
class ActivationLock {
 public:
  explicit ActivationLock(REFCLSID clsid) : clsid_(clsid) {
    // An activation of the same class re-entered on this thread (while it serves calls during its own
    // activation) goes on under the lock this thread already holds.
    for (const CLSID& held : heldByThisThread())
      if (IsEqualGUID(held, clsid)) return;
    try {
      std::filesystem::path path = rendezvousPath(clsid);
      std::error_code error;
      dob::os::createFolderChain(path.parent_path(), error, 0700);
      path.replace_extension(".lock");
      fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } catch (const std::system_error&) {
      fd_ = -1;
    }
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    heldByThisThread().push_back(clsid_);
  }
  ~ActivationLock() {
    if (fd_ < 0) return;
    auto& held = heldByThisThread();
    for (auto it = held.begin(); it != held.end(); ++it) {
      if (IsEqualGUID(*it, clsid_)) {
        held.erase(it);
        break;
      }
    }
    ::close(fd_);  // closing the file releases the lock
  }
  ActivationLock(const ActivationLock&) = delete;
  ActivationLock& operator=(const ActivationLock&) = delete;

 private:
  static std::vector<CLSID>& heldByThisThread() {
    thread_local std::vector<CLSID> held;
    return held;
  }

  CLSID clsid_;
  int fd_ = -1;
};

}  // namespace

HRESULT activateLocalServer(REFCLSID clsid, DWORD /*context*/, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  const auto program = localServerPath(clsid);
  if (!program) return REGDB_E_CLASSNOTREG;
  const ActivationLock lock(clsid);
  try {
    const int running = connectTo(rendezvousPath(clsid));
    if (running >= 0) {
      const HRESULT hr = classObjectOver(Channel(running), clsid, riid, ppv, std::nullopt);
      if (SUCCEEDED(hr)) return hr;  // otherwise the server was leaving: start a new one
    }
  } catch (const std::system_error&) {
    // No private folder: no running server can be found either.
  }
  return startServer(*program, clsid, riid, ppv);
}

HRESULT connectLocalServer(REFCLSID clsid, ServerLink* link, ServerChoice choice) {
  if (link == nullptr) return E_INVALIDARG;
  const auto program = localServerPath(clsid);
  if (!program) return REGDB_E_CLASSNOTREG;
  auto lock = std::make_shared<ActivationLock>(clsid);
  try {
    const int running = choice == ServerChoice::RunningOrNew ? connectTo(rendezvousPath(clsid)) : -1;
    if (running >= 0) {
      link->channel = Channel(running);
      link->running = true;
      return S_OK;  // a server that listens has registered already: nobody need wait
    }
  } catch (const std::system_error&) {
    // No private folder: start a server for this caller.
  }
  pid_t pid = -1;
  const HRESULT hr = launchServer(*program, &link->channel, &pid);
  if (SUCCEEDED(hr)) link->hold = std::move(lock);
  return hr;
}

// ---- server ----

bool isEmbeddingLaunch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() > 1 && (arg[0] == '-' || arg[0] == '/') && dob::text::equalsNoCase1250(arg.substr(1), "Embedding"))
      return true;
  }
  return false;
}

HRESULT attachEmbeddingChannel() {
  const char* text = std::getenv(kChannelVariable);
  if (text == nullptr) return E_FAIL;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  ::unsetenv(kChannelVariable);  // not handed on to programs this one starts
  struct stat info {};
  if (end == text || *end != '\0' || fd < 3 || fd > 1024 || ::fstat(static_cast<int>(fd), &info) != 0 ||
      !S_ISSOCK(info.st_mode))
    return E_FAIL;
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  setHomeToCallingThread();
  return serveChannel(Channel(static_cast<int>(fd)));
}

HRESULT registerClassObject(REFCLSID clsid, IUnknown* object, DWORD context, DWORD flags, DWORD* cookie) {
  return CoRegisterClassObject(clsid, object, context, flags, cookie);
}

HRESULT revokeClassObject(DWORD cookie) { return CoRevokeClassObject(cookie); }

void runServerLoop() {
  ServerState& state = server();
  auto queue = currentThreadQueue();
  bool leave = false;
  {
    std::lock_guard guard(state.lock);
    state.loopQueue = queue;
    // Nobody to serve (started by hand, or every client already left), or asked to leave already.
    leave = state.exitRequested || state.liveConnections == 0;
    if (leave) stopTakingClientsLocked(state);
    state.exitRequested = false;
  }
  if (!leave) {
    queue->runUntilQuit();
    std::lock_guard guard(state.lock);
    state.exitRequested = false;
  }
  // The server has decided to end (its clients are turned away) and has not yet revoked its classes.
  dob::os::faultPoint("com:server-ending");
}

void requestServerExit() { quitLoop(); }

int servedConnectionCount() {
  std::lock_guard guard(server().lock);
  return server().liveConnections;
}

ULONG releaseServerProcess() {
  const ULONG left = CoReleaseServerProcess();
  if (left == 0) requestServerExit();
  return left;
}

}  // namespace dob::com::remote
