// Framing over a Unix-domain stream socket.
#include "platform/com/remote/channel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/com/hresult.h"

namespace dob::com::remote {

namespace {

// Writes the header and the frame with as few system calls as the socket allows.
bool writeAll(int fd, const std::uint8_t* header, std::size_t headerSize, const std::uint8_t* data,
              std::size_t size) {
  iovec parts[2] = {{const_cast<std::uint8_t*>(header), headerSize}, {const_cast<std::uint8_t*>(data), size}};
  int first = 0;
  while (first < 2) {
    msghdr message{};
    message.msg_iov = parts + first;
    message.msg_iovlen = static_cast<std::size_t>(2 - first);
    ssize_t written = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    while (first < 2 && static_cast<std::size_t>(written) >= parts[first].iov_len) {
      written -= static_cast<ssize_t>(parts[first].iov_len);
      ++first;
    }
    if (first < 2) {
      parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + written;
      parts[first].iov_len -= static_cast<std::size_t>(written);
    }
  }
  return true;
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
    readBuffer_ = std::move(other.readBuffer_);
    readBegin_ = std::exchange(other.readBegin_, 0);
    readEnd_ = std::exchange(other.readEnd_, 0);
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
  if (!writeAll(fd_, header, sizeof header, frame.data(), frame.size())) return RPC_E_DISCONNECTED;
  return S_OK;
}

HRESULT Channel::receive(std::vector<std::uint8_t>& frame) {
  frame.clear();
  if (fd_ < 0) return RPC_E_DISCONNECTED;
  std::uint8_t header[4];
  const int got = readExactly(header, sizeof header);
  if (got == 0) return S_FALSE;
  if (got < 0) return RPC_E_DISCONNECTED;
  const std::uint32_t size = header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t{header[3]} << 24);
  if (size > kMaxFrameSize) return RPC_E_INVALID_DATA;
  frame.resize(size);
  if (size != 0 && readExactly(frame.data(), size) != 1) return RPC_E_DISCONNECTED;
  return S_OK;
}

int Channel::readExactly(std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    if (readBegin_ < readEnd_) {
      const std::size_t take = std::min(size - done, readEnd_ - readBegin_);
      std::memcpy(data + done, readBuffer_.data() + readBegin_, take);
      readBegin_ += take;
      done += take;
      continue;
    }
    if (readBuffer_.empty()) readBuffer_.resize(kReadChunk);
    const ssize_t got = ::recv(fd_, readBuffer_.data(), readBuffer_.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) return done == 0 ? 0 : -1;
    readBegin_ = 0;
    readEnd_ = static_cast<std::size_t>(got);
  }
  return 1;
}

void Channel::shutdown() noexcept {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace dob::com::remote
