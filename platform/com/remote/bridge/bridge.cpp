// The bridge: one activation request, then a relay between the client and the class's local server.
#include "platform/com/remote/bridge/bridge.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/com/remote/connection.h"
#include "platform/com/remote/localserver.h"
#include "platform/com/remote/wire.h"

namespace dob::com::remote {

namespace {

constexpr std::size_t kRelayChunk = 64 * 1024;
using Clock = std::chrono::steady_clock;

struct Request {
  std::uint32_t callId = 0;
  CLSID clsid{};
};

// Writes everything (send without SIGPIPE on a socket, write on a pipe); false when the other end is gone.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == ENOTSOCK) written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Reads exactly size bytes before the deadline; false at the end of the input, on a failure or when time is up.
bool readFully(int fd, std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left, 60000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) continue;
    const ssize_t got = ::read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::uint32_t littleEndian32(const std::uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
}

// The first frame, whole (its size prefix included, as it is passed on), when it is a class-object request.
std::optional<Request> readRequest(int input, Clock::time_point deadline, std::vector<std::uint8_t>& frame) {
  frame.resize(4);
  if (!readFully(input, frame.data(), 4, deadline)) return std::nullopt;
  const std::uint32_t size = littleEndian32(frame.data());
  if (size == 0 || size > kMaxRequestFrame) return std::nullopt;
  frame.resize(4 + std::size_t{size});
  if (!readFully(input, frame.data() + 4, size, deadline)) return std::nullopt;
  WireReader in(std::span<const std::uint8_t>(frame).subspan(4));
  const auto type = in.u8();
  Request request;
  request.callId = in.u32();
  in.u64();  // the object: none for a class-object request
  const auto kind = in.u8();
  in.guid();  // the interface of the call: none
  in.u16();   // the method: none
  request.clsid = in.guid();
  in.guid();  // the interface asked of the class object: the server checks it
  if (!in.complete() || type != static_cast<std::uint8_t>(MessageType::Call) ||
      kind != static_cast<std::uint8_t>(CallKind::GetClassObject))
    return std::nullopt;
  return request;
}

// The reply a connection sends for a failed call.
void replyFailure(int output, std::uint32_t callId, HRESULT hr) {
  WireWriter reply;
  reply.u32(9);
  reply.u8(static_cast<std::uint8_t>(MessageType::Reply));
  reply.u32(callId);
  reply.i32(hr);
  writeAll(output, reply.bytes().data(), reply.bytes().size());
}

// True once the server has something to say (its answer to the request); false when it closes first.
bool serverAnswers(int server) {
  pollfd waiting{server, POLLIN, 0};
  while (::poll(&waiting, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  std::uint8_t first = 0;
  ssize_t got = -1;
  do {
    got = ::recv(server, &first, 1, MSG_PEEK);
  } while (got < 0 && errno == EINTR);
  return got > 0;
}

// Hands the request to the class's server: its running server, or a new one when the running one closes the
// request unanswered (it was ending as it took the bridge's connection: a server that ends serves nobody new).
HRESULT passRequest(REFCLSID clsid, const std::vector<std::uint8_t>& request, ServerLink& link) {
  const auto send = [&] { return writeAll(link.channel.fd(), request.data(), request.size()); };
  HRESULT hr = connectLocalServer(clsid, &link);
  if (FAILED(hr)) return hr;
  const bool sent = send();
  if (link.running) {
    if (sent && serverAnswers(link.channel.fd())) return S_OK;  // the relay passes its answer on
    link = ServerLink{};
    hr = connectLocalServer(clsid, &link, ServerChoice::New);
    if (FAILED(hr)) return hr;
    return send() ? S_OK : CO_E_SERVER_EXEC_FAILURE;
  }
  return sent ? S_OK : CO_E_SERVER_EXEC_FAILURE;
}

// Copies bytes both ways until the server's side ends. The end of the client's side is passed on as the end of
// what the server reads; the server then finishes and closes.
void relay(int input, int output, int server, std::shared_ptr<void>& hold) {
  std::vector<std::uint8_t> buffer(kRelayChunk);
  bool inputOpen = true;
  for (;;) {
    pollfd fds[2] = {{server, POLLIN, 0}, {inputOpen ? input : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) {
      const ssize_t got = ::recv(server, buffer.data(), buffer.size(), 0);
      if (got < 0 && errno == EINTR) continue;
      hold.reset();  // the server answered (or ended): other activations may go on
      if (got <= 0 || !writeAll(output, buffer.data(), static_cast<std::size_t>(got))) return;
    }
    if (inputOpen && fds[1].revents != 0) {
      const ssize_t got = ::read(input, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || !writeAll(server, buffer.data(), static_cast<std::size_t>(got))) {
        inputOpen = false;
        ::shutdown(server, SHUT_WR);
      }
    }
  }
}

}  // namespace

int runBridge(int input, int output, const BridgeOptions& options) {
  std::vector<std::uint8_t> first;
  const auto request = readRequest(input, Clock::now() + options.requestTimeout, first);
  if (!request) {
    std::fprintf(stderr, "dobmar-bridge: no class-object request came\n");
    return kBridgeBadRequest;
  }
  const std::string name = guidToString(request->clsid);
  if (!options.allowed.empty() && std::none_of(options.allowed.begin(), options.allowed.end(),
                                               [&](const CLSID& c) { return IsEqualCLSID(c, request->clsid); })) {
    std::fprintf(stderr, "dobmar-bridge: class %s is not served here\n", name.c_str());
    replyFailure(output, request->callId, E_ACCESSDENIED);
    return kBridgeRefused;
  }
  ServerLink link;
  const HRESULT hr = passRequest(request->clsid, first, link);
  if (FAILED(hr)) {
    std::fprintf(stderr, "dobmar-bridge: the server of class %s cannot be had: %08X\n", name.c_str(),
                 static_cast<unsigned>(hr));
    replyFailure(output, request->callId, hr);
    return kBridgeNoServer;
  }
  relay(input, output, link.channel.fd(), link.hold);
  return kBridgeDone;
}

}  // namespace dob::com::remote
