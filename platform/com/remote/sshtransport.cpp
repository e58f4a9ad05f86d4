// Class objects on a named computer through the ssh program and the bridge on the other side.
#include "platform/com/remote/sshtransport.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <signal.h>
#include <sys/wait.h>

#include "platform/com/remote/connection.h"
#include "platform/com/remote/localserver.h"
#include "platform/os/process.h"

namespace dob::com::remote {

namespace {

constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorServerUnavailable = 1722;  // RPC_S_SERVER_UNAVAILABLE
constexpr const char* kDefaultSsh = "/usr/bin/ssh";

// Loading this library makes requests for a named computer go through ssh.
[[maybe_unused]] const bool remoteActivationInstalled = (installRemoteServerActivation(), true);

// The ssh program of one connection. One thread waits for its end and reaps it; a kill reaches it only while it
// has not been reaped, under the same lock as the reaping, so it can never hit another process that was given the
// number afterwards.
class SshProcess {
public:
  // Starts the ssh program with the given end of the socket pair as its standard input and output.
  static HRESULT start(const std::string& computer, const Channel& end, std::shared_ptr<SshProcess>& started) {
    dob::os::ProcessOptions options;
    options.program = sshProgram();
    options.arguments = sshArguments(computer);
    options.standardInput = end.fd();
    options.standardOutput = end.fd();
    dob::os::ChildProcess child;
    std::error_code error;
    if (!child.start(options, error)) {
      return error == std::errc::no_such_file_or_directory ? HRESULT_FROM_WIN32(kErrorFileNotFound)
                                                            : HRESULT_FROM_WIN32(kErrorServerUnavailable);
    }
    started = std::make_shared<SshProcess>(child.pid());
    std::thread([process = started, child = std::move(child)]() mutable { process->reapWhenEnded(child); }).detach();
    return S_OK;
  }

  explicit SshProcess(pid_t pid) : m_pid(pid) {}

  void kill() {
    std::lock_guard lock(m_mutex);
    if (!m_reaped) ::kill(m_pid, SIGKILL);
  }

private:
  void reapWhenEnded(dob::os::ChildProcess& child) {
    siginfo_t info{};
    // Waits for the end without reaping: until the lock below, the number still names this process.
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard lock(m_mutex);
    child.wait();
    m_reaped = true;
  }

  const pid_t m_pid;
  std::mutex m_mutex;
  bool m_reaped = false;
};

}  // namespace

std::filesystem::path sshProgram() {
  const char* configured = std::getenv("DOBMAR_SSH");
  if (configured != nullptr && configured[0] == '/') return configured;
  return kDefaultSsh;
}

std::vector<std::string> sshArguments(const std::string& computer) {
  return {"-T",
          "-a",
          "-x",
          "-e",
          "none",
          "-o",
          "BatchMode=yes",
          "-o",
          "StrictHostKeyChecking=yes",
          "-o",
          "ClearAllForwardings=yes",
          "--",
          computer,
          kBridgeCommand};
}

HRESULT activateRemoteServer(std::u16string_view computer, REFCLSID clsid, DWORD /*context*/, REFIID riid,
                             void** ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (!isValidComputerName(computer)) return E_INVALIDARG;
  const std::string host(computer.begin(), computer.end());  // ASCII by the check above
  auto [ours, theirs] = Channel::pair();
  if (!ours.valid()) return HRESULT_FROM_WIN32(kErrorServerUnavailable);
  std::shared_ptr<SshProcess> ssh;
  HRESULT hr = SshProcess::start(host, theirs, ssh);
  if (FAILED(hr)) return hr;
  theirs = Channel();  // the ssh program holds the other end alone: when it ends, the connection ends
  Connection::Options options;
  options.closeWhenIdle = true;
  auto connection = Connection::start(std::move(ours), std::move(options));
  if (!connection) return E_ACCESSDENIED;
  hr = connection->getClassObject(clsid, riid, ppv, std::chrono::steady_clock::now() + activationTimeout());
  if (FAILED(hr)) connection->close();
  if (hr == RPC_E_TIMEOUT) ssh->kill();
  if (hr == RPC_E_DISCONNECTED || hr == RPC_E_TIMEOUT || hr == RPC_E_INVALID_DATA)
    return HRESULT_FROM_WIN32(kErrorServerUnavailable);
  return hr;
}

void installRemoteServerActivation() { setRemoteServerActivator(activateRemoteServer); }

}  // namespace dob::com::remote
