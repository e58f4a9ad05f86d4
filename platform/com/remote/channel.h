// A message channel over a connected Unix-domain stream socket: frames of a bounded size, one writer at a time,
// the peer's user checked.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "platform/com/hresult.h"

namespace dob::com::remote {

// Largest frame either side accepts; a larger announced size ends the connection.
inline constexpr std::uint32_t kMaxFrameSize = 64u << 20;

// True when the process at the other end of the connected Unix socket runs as the same user as this one.
bool peerIsSameUser(int socket);

class Channel {
 public:
  Channel() = default;
  // Takes ownership of a connected stream socket.
  explicit Channel(int socket) : fd_(socket) {}
  ~Channel();
  Channel(Channel&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        sendLock_(std::move(other.sendLock_)),
        readBuffer_(std::move(other.readBuffer_)),
        readBegin_(std::exchange(other.readBegin_, 0)),
        readEnd_(std::exchange(other.readEnd_, 0)) {}
  Channel& operator=(Channel&& other) noexcept;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Two connected ends (close-on-exec). Throws nothing; both invalid when the system refuses.
  static std::pair<Channel, Channel> pair();

  bool valid() const noexcept { return fd_ >= 0; }
  int fd() const noexcept { return fd_; }
  int release() noexcept { return std::exchange(fd_, -1); }

  // Sends one frame (a 4-byte little-endian size, then the bytes). Safe to call from several threads.
  // RPC_E_DISCONNECTED when the peer is gone, E_INVALIDARG for a frame over the limit.
  HRESULT send(std::span<const std::uint8_t> frame);
  // Blocks for the next frame (one thread at a time receives). S_OK with the frame; S_FALSE when the peer closed the connection;
  // RPC_E_DISCONNECTED on a broken connection; RPC_E_INVALID_DATA for a size over the limit.
  HRESULT receive(std::vector<std::uint8_t>& frame);
  // Wakes a blocked receive (which then sees the end) and refuses further sends.
  void shutdown() noexcept;

 private:
  static constexpr std::size_t kReadChunk = 64 * 1024;
  // 1: all read; 0: the peer closed before the first byte; -1: broken or closed in the middle.
  int readExactly(std::uint8_t* data, std::size_t size);

  int fd_ = -1;
  // A frame is written whole, never interleaved with another sender's.
  std::unique_ptr<std::mutex> sendLock_ = std::make_unique<std::mutex>();
  // Bytes received ahead of the frame being read.
  std::vector<std::uint8_t> readBuffer_;
  std::size_t readBegin_ = 0;
  std::size_t readEnd_ = 0;
};

}  // namespace dob::com::remote
