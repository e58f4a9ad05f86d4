// Class objects on a named computer through the ssh program and the bridge on the other side.
#include "platform/com/remote/sshtransport.h"

#include <cstdlib>
#include <thread>

#include <signal.h>

#include "platform/com/remote/connection.h"
#include "platform/com/remote/localserver.h"
#include "platform/os/process.h"

namespace dob::com::remote {

namespace {

constexpr std::size_t kMaxComputerName = 253;
constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorServerUnavailable = 1722;  // RPC_S_SERVER_UNAVAILABLE
constexpr const char* kDefaultSsh = "/usr/bin/ssh";

// Loading this library makes requests for a named computer go through ssh.
[[maybe_unused]] const bool remoteActivationInstalled = (installRemoteServerActivation(), true);

bool isNameCharacter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

// Starts the ssh program with the given end of the socket pair as its standard input and output; the child is
// waited for in the background. The process id goes to *pid.
HRESULT startSsh(const std::string& computer, const Channel& end, pid_t* pid) {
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
  *pid = child.pid();
  std::thread([child = std::move(child)]() mutable { child.wait(); }).detach();
  return S_OK;
}

}  // namespace

bool isValidComputerName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxComputerName || name.front() == u'-') return false;
  for (char16_t c : name)
    if (!isNameCharacter(c)) return false;
  return true;
}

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
  pid_t pid = -1;
  HRESULT hr = startSsh(host, theirs, &pid);
  if (FAILED(hr)) return hr;
  theirs = Channel();  // the ssh program holds the other end alone: when it ends, the connection ends
  Connection::Options options;
  options.closeWhenIdle = true;
  auto connection = Connection::start(std::move(ours), std::move(options));
  if (!connection) return E_ACCESSDENIED;
  hr = connection->getClassObject(clsid, riid, ppv, std::chrono::steady_clock::now() + activationTimeout());
  if (FAILED(hr)) connection->close();
  if (hr == RPC_E_TIMEOUT) ::kill(pid, SIGKILL);
  if (hr == RPC_E_DISCONNECTED || hr == RPC_E_TIMEOUT || hr == RPC_E_INVALID_DATA)
    return HRESULT_FROM_WIN32(kErrorServerUnavailable);
  return hr;
}

void installRemoteServerActivation() { setRemoteServerActivator(activateRemoteServer); }

}  // namespace dob::com::remote
