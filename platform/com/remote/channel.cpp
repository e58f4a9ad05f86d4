// Framing over a Unix-domain stream socket.
#include "platform/com/remote/channel.h"

#include <cerrno>
#include <mutex>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/com/remote/rpcerrors.h"

namespace dob::com::remote {

namespace {

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// 1: all read; 0: the peer closed before the first byte; -1: broken or closed in the middle.
int readAll(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::recv(fd, data + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) return done == 0 ? 0 : -1;
    done += static_cast<std::size_t>(got);
  }
  return 1;
}

}  // namespace

bool peerIsSameUser(int socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
    return false;
  return credentials.uid == ::geteuid();
}

Channel::~Channel() {
  if (fd_ >= 0) ::close(fd_);
}

Channel& Channel::operator=(Channel&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    sendLock_ = std::move(other.sendLock_);
  }
  return *this;
}

std::pair<Channel, Channel> Channel::pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
  return {Channel(fds[0]), Channel(fds[1])};
}

HRESULT Channel::send(std::span<const std::uint8_t> frame) {
  if (frame.size() > kMaxFrameSize) return E_INVALIDARG;
  if (fd_ < 0) return RPC_E_DISCONNECTED;
  const auto size = static_cast<std::uint32_t>(frame.size());
  const std::uint8_t header[4] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                  static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
  std::lock_guard guard(*sendLock_);
  if (!writeAll(fd_, header, sizeof header) || !writeAll(fd_, frame.data(), frame.size())) return RPC_E_DISCONNECTED;
  return S_OK;
}

HRESULT Channel::receive(std::vector<std::uint8_t>& frame) {
  frame.clear();
  if (fd_ < 0) return RPC_E_DISCONNECTED;
  std::uint8_t header[4];
  const int got = readAll(fd_, header, sizeof header);
  if (got == 0) return S_FALSE;
  if (got < 0) return RPC_E_DISCONNECTED;
  const std::uint32_t size = header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t{header[3]} << 24);
  if (size > kMaxFrameSize) return RPC_E_INVALID_DATA;
  frame.resize(size);
  if (size != 0 && readAll(fd_, frame.data(), size) != 1) return RPC_E_DISCONNECTED;
  return S_OK;
}

void Channel::shutdown() noexcept {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace dob::com::remote
