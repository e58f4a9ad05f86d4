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
#include "platform/com/remote/wire.h"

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
        incoming_(std::exchange(other.incoming_, {})) {}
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
  // Sends frames one after the other in as few writes as the socket allows, none interleaved with another
  // sender's frame.
  HRESULT sendAll(std::span<const std::vector<std::uint8_t>> frames);
  // Blocks for the next frame (one thread at a time receives). S_OK with the frame; S_FALSE when the peer closed the connection;
  // RPC_E_DISCONNECTED on a broken connection; RPC_E_INVALID_DATA for a size over the limit.
  HRESULT receive(std::vector<std::uint8_t>& frame);

  // Receiving without blocking, for a reader that waits on the socket itself (one thread at a time):
  // fill() reads once what the socket holds, nextFrame() takes the whole frames out of what was read.
  enum class Fill { Data, Empty, Closed, Broken };
  // Data: bytes came; Empty: none were waiting; Closed: the peer ended between frames; Broken: a failure, or an
  // end in the middle of a frame.
  Fill fill();
  // S_OK with the next whole frame; S_FALSE while it is not complete (every byte read so far is taken);
  // RPC_E_INVALID_DATA for a size over the limit.
  HRESULT nextFrame(std::vector<std::uint8_t>& frame);

  // Wakes a blocked receive (which then sees the end) and refuses further sends.
  void shutdown() noexcept;

  // Bytes of memory held for the frame being received. It grows with the bytes that arrived, never with the
  // size a header announces, so that a peer cannot make this process reserve memory it does not fill.
  std::size_t bodyCapacity() const noexcept { return incoming_.body.capacity(); }

 private:
  static constexpr std::size_t kReadChunk = 64 * 1024;

  // What was received of the frames not yet taken.
  struct Incoming {
    std::vector<std::uint8_t> buffer;  // read ahead, from begin to end
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint8_t header[4] = {};
    std::size_t headerSize = 0;  // header bytes so far
    bool inBody = false;         // the header is complete, the body is being filled
    std::vector<std::uint8_t> body;  // grown as bytes arrive, up to bodyWanted
    std::size_t bodySize = 0;        // body bytes so far
    std::size_t bodyWanted = 0;      // the size the header announced
  };
  // Makes room for `needed` body bytes: at least doubling (bounded by the announced size), so growing costs
  // no more than a constant times the bytes received.
  static void growBody(Incoming& in, std::size_t needed);

  int fd_ = -1;
  // A frame is written whole, never interleaved with another sender's.
  std::unique_ptr<std::mutex> sendLock_ = std::make_unique<std::mutex>();
  Incoming incoming_;
};

// Replies a thread holds back while it serves calls that came in one read, written together once it has served
// them (one write where each would take its own). The holder is the thread's own while it lives; a thread that
// starts to wait for anything (ThreadQueue::wait) writes what its holder holds first, so that no peer ever waits
// for a reply held here. What is held is bounded (kMostHeldBytes); more is written at once.
class HeldReplies {
 public:
  explicit HeldReplies(Channel& channel);
  ~HeldReplies();
  HeldReplies(const HeldReplies&) = delete;
  HeldReplies& operator=(const HeldReplies&) = delete;

  // Holds a reply (its frame at most kMaxFrameSize bytes; the references the writer keeps stay until it is
  // written).
  void add(WireWriter reply);
  // Writes what the calling thread's holder holds, if it has one.
  static void writeCurrent();

 private:
  static constexpr std::size_t kMostHeldBytes = 256 * 1024;
  void write();

  Channel& channel_;
  std::vector<WireWriter> held_;
  std::size_t heldBytes_ = 0;
  HeldReplies* previous_;
};

}  // namespace dob::com::remote
