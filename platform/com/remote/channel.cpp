// Framing over a Unix-domain stream socket.
#include "platform/com/remote/channel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/com/hresult.h"

namespace dob::com::remote {

namespace {

// Writes the header and the frame with as few system calls as the socket allows.
bool writeAll(int fd, const std::uint8_t* header, std::size_t headerSize, const std::uint8_t* data,
              std::size_t size) {
  // parts[0] is the header and parts[1] the data. `first` is the first part not yet fully written.
  // For example, with a 4-byte header and 10 data bytes, a write of 6 finishes the header and
  // leaves 8 data bytes starting at offset 2. The zero-length second part that sendAll passes is
  // skipped as soon as the header part is done.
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

// SO_PEERCRED gives the peer's credentials as they were at connect time. Any failure to read them
// counts as a different user.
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
    incoming_ = std::exchange(other.incoming_, {});
  }
  return *this;
}

std::pair<Channel, Channel> Channel::pair() {
  int fds[2];
  // When socketpair fails, both returned channels are default ones with fd -1, so valid() is false
  // on each.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
  return {Channel(fds[0]), Channel(fds[1])};
}

HRESULT Channel::send(std::span<const std::uint8_t> frame) {
  if (frame.size() > kMaxFrameSize) return E_INVALIDARG;
  if (fd_ < 0) return RPC_E_DISCONNECTED;
  const auto size = static_cast<std::uint32_t>(frame.size());
  // Little-endian size; kMaxFrameSize (64 MiB) fits in 32 bits, so the cast at the previous line
  // loses nothing.
  const std::uint8_t header[4] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                  static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
  std::lock_guard guard(*sendLock_);
  if (!writeAll(fd_, header, sizeof header, frame.data(), frame.size())) return RPC_E_DISCONNECTED;
  return S_OK;
}

HRESULT Channel::sendAll(std::span<const std::vector<std::uint8_t>> frames) {
  if (fd_ < 0) return RPC_E_DISCONNECTED;
  std::vector<std::uint8_t> together;
  // The size of every frame is checked before anything is written, so one oversized frame fails
  // the whole batch and nothing is sent. Frames are joined into one buffer so a single locked
  // write keeps them together.
  for (const auto& frame : frames) {
    if (frame.size() > kMaxFrameSize) return E_INVALIDARG;
    const auto size = static_cast<std::uint32_t>(frame.size());
    for (int i = 0; i < 4; ++i) together.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    together.insert(together.end(), frame.begin(), frame.end());
  }
  std::lock_guard guard(*sendLock_);
  if (!writeAll(fd_, together.data(), together.size(), nullptr, 0)) return RPC_E_DISCONNECTED;
  return S_OK;
}

HRESULT Channel::receive(std::vector<std::uint8_t>& frame) {
  frame.clear();
  if (fd_ < 0) return RPC_E_DISCONNECTED;
  // Bytes already read are turned into a frame before the socket is read again. Empty waits on
  // poll, and an interrupted poll just loops. nextFrame assigns `frame` only on S_OK, so it stays
  // cleared for every other result.
  for (;;) {
    const HRESULT hr = nextFrame(frame);
    if (hr != S_FALSE) return hr;
    switch (fill()) {
      case Fill::Data:
        break;
      case Fill::Empty: {
        pollfd readable{fd_, POLLIN, 0};
        if (::poll(&readable, 1, -1) < 0 && errno != EINTR) return RPC_E_DISCONNECTED;
        break;
      }
      case Fill::Closed:
        return S_FALSE;
      case Fill::Broken:
        return RPC_E_DISCONNECTED;
    }
  }
}

Channel::Fill Channel::fill() {
  Incoming& in = incoming_;
  // Unconsumed read-ahead must be taken by nextFrame before another read, so the buffer is only
  // refilled once it is empty.
  if (in.begin < in.end) return Fill::Data;
  if (fd_ < 0) return Fill::Broken;
  // A large rest of a body is read in place; everything else goes through the read-ahead buffer.
  const bool inPlace = in.inBody && in.bodyWanted - in.bodySize >= kReadChunk;
  if (inPlace) growBody(in, in.bodySize + kReadChunk);
  if (!inPlace && in.buffer.empty()) in.buffer.resize(kReadChunk);
  std::uint8_t* target = inPlace ? in.body.data() + in.bodySize : in.buffer.data();
  const std::size_t room = inPlace ? in.body.size() - in.bodySize : in.buffer.size();
  for (;;) {
    const ssize_t got = ::recv(fd_, target, room, MSG_DONTWAIT);
    if (got > 0) {
      if (inPlace) {
        in.bodySize += static_cast<std::size_t>(got);
      } else {
        // Safe to overwrite from offset 0: this point is reached only once begin == end.
        in.begin = 0;
        in.end = static_cast<std::size_t>(got);
      }
      return Fill::Data;
    }
    // A close counts as Closed only when no header byte of the next frame has arrived. headerSize
    // is reset only when a frame completes, so a close inside a body is Broken.
    if (got == 0) return in.headerSize == 0 ? Fill::Closed : Fill::Broken;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? Fill::Empty : Fill::Broken;
  }
}

HRESULT Channel::nextFrame(std::vector<std::uint8_t>& frame) {
  Incoming& in = incoming_;
  auto take = [&in](std::uint8_t* to, std::size_t wanted) {
    const std::size_t size = std::min(wanted, in.end - in.begin);
    if (size != 0) std::memcpy(to, in.buffer.data() + in.begin, size);
    in.begin += size;
    return size;
  };
  if (!in.inBody) {
    // A header may arrive split over several reads; headerSize accumulates the bytes until all 4
    // are there.
    in.headerSize += take(in.header + in.headerSize, sizeof in.header - in.headerSize);
    if (in.headerSize < sizeof in.header) return S_FALSE;
    const std::uint32_t size =
        in.header[0] | (in.header[1] << 8) | (in.header[2] << 16) | (std::uint32_t{in.header[3]} << 24);
    if (size > kMaxFrameSize) return RPC_E_INVALID_DATA;  // and for good: the header stays
    in.body = {};
    in.bodySize = 0;
    in.bodyWanted = size;
    in.inBody = true;
  }
  // Bytes read in place by fill are already counted in bodySize, so only the read-ahead buffer is
  // drawn on here. A zero-size frame completes at once with an empty body.
  const std::size_t arrived = std::min(in.bodyWanted - in.bodySize, in.end - in.begin);
  if (arrived != 0) {
    growBody(in, in.bodySize + arrived);
    in.bodySize += take(in.body.data() + in.bodySize, arrived);
  }
  if (in.bodySize < in.bodyWanted) return S_FALSE;
  in.body.resize(in.bodySize);
  frame = std::move(in.body);
  in.body = {};
  in.inBody = false;
  in.headerSize = 0;
  return S_OK;
}

// Example: with bodyWanted 1000 and a body of 100, needing 150 gives max(150, min(200, 1000)) =
// 200.
void Channel::growBody(Incoming& in, std::size_t needed) {
  if (in.body.size() >= needed) return;
  const std::size_t doubled = std::max(needed, std::min(in.body.size() * 2, in.bodyWanted));
  in.body.reserve(doubled);
  in.body.resize(doubled);
}

// Only shuts the socket down; the descriptor stays owned and is closed by the destructor.
void Channel::shutdown() noexcept {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

namespace {
// Holders on one thread form a stack: the constructor pushes itself and the destructor pops back
// to `previous_`.
thread_local HeldReplies* currentHeldReplies = nullptr;
}  // namespace

HeldReplies::HeldReplies(Channel& channel) : channel_(channel), previous_(currentHeldReplies) {
  currentHeldReplies = this;
}

HeldReplies::~HeldReplies() {
  // Writes before restoring the previous holder, so nothing held outlives the scope unsent.
  write();
  currentHeldReplies = previous_;
}

void HeldReplies::add(WireWriter reply) {
  heldBytes_ += reply.bytes().size();
  held_.push_back(std::move(reply));
  // The reply that crosses the threshold is written with the rest, so the bytes held never exceed
  // kMostHeldBytes plus one frame.
  if (heldBytes_ >= kMostHeldBytes) write();
}

void HeldReplies::write() {
  if (held_.empty()) return;
  std::vector<std::vector<std::uint8_t>> frames;
  frames.reserve(held_.size());
  for (WireWriter& reply : held_) frames.push_back(std::move(reply.bytes()));
  // The byte vectors are moved out of the writers, and the writers themselves stay alive until
  // held_.clear().
  channel_.sendAll(frames);  // a peer that is gone sees no reply either way
  held_.clear();  // the references the replies kept go once they were written
  heldBytes_ = 0;
}

void HeldReplies::writeCurrent() {
  if (currentHeldReplies != nullptr) currentHeldReplies->write();
}

}  // namespace dob::com::remote
