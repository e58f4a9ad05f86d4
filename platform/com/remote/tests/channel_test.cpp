// Framing over a socket pair: frames cut anywhere by the sender, several frames in one read, large bodies,
// sizes over the limit, and the ends of a connection between and within frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include "platform/com/remote/channel.h"

namespace {

using dob::com::remote::Channel;
using dob::com::remote::HeldReplies;
using dob::com::remote::WireWriter;
using Bytes = std::vector<std::uint8_t>;

// A frame as it travels: its little-endian size, then its bytes.
Bytes framed(const Bytes& body) {
  const auto size = static_cast<std::uint32_t>(body.size());
  Bytes bytes = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                 static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

bool sendRaw(int fd, const Bytes& bytes, std::size_t from, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, bytes.data() + from, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    from += static_cast<std::size_t>(sent);
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

TEST(Channel, PartsOfFramesWaitForTheirRest) {
  auto [reader, writer] = Channel::pair();
  Bytes frame;
  EXPECT_EQ(reader.fill(), Channel::Fill::Empty);
  EXPECT_EQ(reader.nextFrame(frame), S_FALSE);
  const Bytes stream = [] {
    Bytes all = framed({'a', 'b', 'c'});
    for (const Bytes& next : {Bytes{}, Bytes{'z'}}) {
      const Bytes more = framed(next);
      all.insert(all.end(), more.begin(), more.end());
    }
    return all;
  }();
  // Half a header, then the header and part of the body, then the rest with two more frames.
  const std::size_t cuts[] = {0, 2, 6, stream.size()};
  for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
    ASSERT_TRUE(sendRaw(writer.fd(), stream, cuts[i], cuts[i + 1] - cuts[i]));
    ASSERT_EQ(reader.fill(), Channel::Fill::Data);
    if (i + 2 < std::size(cuts)) {
      EXPECT_EQ(reader.nextFrame(frame), S_FALSE);
    }
  }
  for (const Bytes& expected : {Bytes{'a', 'b', 'c'}, Bytes{}, Bytes{'z'}}) {
    ASSERT_EQ(reader.nextFrame(frame), S_OK);
    EXPECT_EQ(frame, expected);
  }
  EXPECT_EQ(reader.nextFrame(frame), S_FALSE);
  EXPECT_EQ(reader.fill(), Channel::Fill::Empty);
  writer = Channel();  // the peer ends between frames
  EXPECT_EQ(reader.fill(), Channel::Fill::Closed);
  EXPECT_EQ(reader.receive(frame), S_FALSE);
}

TEST(Channel, AnEndWithinAFrameBreaksTheConnection) {
  const Bytes whole = framed({1, 2, 3, 4});
  for (std::size_t cut : {std::size_t{1}, std::size_t{4}, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    auto [reader, writer] = Channel::pair();
    ASSERT_TRUE(sendRaw(writer.fd(), whole, 0, cut));
    writer = Channel();
    Bytes frame;
    EXPECT_EQ(reader.receive(frame), RPC_E_DISCONNECTED);
  }
}

TEST(Channel, ASizeOverTheLimitIsRefusedForGood) {
  const std::uint32_t over = dob::com::remote::kMaxFrameSize + 1;
  const Bytes header = {static_cast<std::uint8_t>(over), static_cast<std::uint8_t>(over >> 8),
                        static_cast<std::uint8_t>(over >> 16), static_cast<std::uint8_t>(over >> 24)};
  for (const Bytes& announced : {header, Bytes{0xFF, 0xFF, 0xFF, 0xFF}}) {
    auto [reader, writer] = Channel::pair();
    Bytes stream = announced;
    const Bytes after = framed({7});
    stream.insert(stream.end(), after.begin(), after.end());
    ASSERT_TRUE(sendRaw(writer.fd(), stream, 0, stream.size()));
    Bytes frame;
    EXPECT_EQ(reader.receive(frame), RPC_E_INVALID_DATA);
    EXPECT_EQ(reader.receive(frame), RPC_E_INVALID_DATA);  // what follows is never taken for a frame
  }
  auto [sender, peer] = Channel::pair();
  EXPECT_EQ(sender.send(Bytes(dob::com::remote::kMaxFrameSize + 1)), E_INVALIDARG);
}

TEST(Channel, MemoryForABodyGrowsWithTheBytesThatArriveNotWithTheAnnouncedSize) {
  auto [reader, writer] = Channel::pair();
  Bytes body(200000);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
  Bytes stream = framed(body);
  const std::uint32_t announced = dob::com::remote::kMaxFrameSize;  // the largest a peer may announce
  Bytes huge = {static_cast<std::uint8_t>(announced), static_cast<std::uint8_t>(announced >> 8),
                static_cast<std::uint8_t>(announced >> 16), static_cast<std::uint8_t>(announced >> 24), 1, 2, 3, 4};
  ASSERT_TRUE(sendRaw(writer.fd(), huge, 0, huge.size()));
  Bytes frame;
  ASSERT_EQ(reader.fill(), Channel::Fill::Data);
  EXPECT_EQ(reader.nextFrame(frame), S_FALSE);
  EXPECT_LT(reader.bodyCapacity(), 1024u);  // four bytes came: not 64 MiB
  // A whole frame of a real size still arrives intact, grown as it comes.
  auto [second, sender] = Channel::pair();
  std::thread writing([&, fd = sender.fd()] { sendRaw(fd, stream, 0, stream.size()); });
  EXPECT_EQ(second.receive(frame), S_OK);
  writing.join();
  EXPECT_EQ(frame, body);
}

// Frames written in pieces of any size arrive whole and in order, including bodies larger than one read.
TEST(Channel, FramesArriveWholeHoweverTheSenderCutsThem) {
  Bytes large(150000);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::vector<Bytes> frames = {Bytes{}, Bytes{42}, large, Bytes{1, 2, 3}, large};
  Bytes stream;
  for (const Bytes& body : frames) {
    const Bytes bytes = framed(body);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  for (std::size_t piece : {std::size_t{3}, std::size_t{1000}, std::size_t{70001}, stream.size()}) {
    SCOPED_TRACE(piece);
    auto [reader, writer] = Channel::pair();
    std::thread sender([&, fd = writer.fd()] {
      for (std::size_t at = 0; at < stream.size(); at += piece) {
        if (!sendRaw(fd, stream, at, std::min(piece, stream.size() - at))) return;
      }
      ::shutdown(fd, SHUT_WR);
    });
    for (const Bytes& expected : frames) {
      Bytes frame;
      ASSERT_EQ(reader.receive(frame), S_OK);
      EXPECT_EQ(frame, expected);
    }
    Bytes frame;
    EXPECT_EQ(reader.receive(frame), S_FALSE);
    sender.join();
  }
}

// Replies held while a thread serves calls that came together go out in one write when the holder ends, or as
// soon as the thread is about to wait (writeCurrent); an inner holder's replies never wait for the outer one's.
TEST(HeldRepliesTest, RepliesGoOutTogetherWhenTheHolderEndsOrTheThreadWaits) {
  auto [ours, theirs] = Channel::pair();
  auto reply = [](std::uint8_t tag) {
    WireWriter out;
    out.u8(tag);
    return out;
  };
  auto pending = [&theirs = theirs] {
    std::uint8_t buffer[64];
    const ssize_t got = ::recv(theirs.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
    return got > 0 ? Bytes(buffer, buffer + got) : Bytes{};
  };
  {
    HeldReplies outer(ours);
    outer.add(reply(1));
    outer.add(reply(2));
    EXPECT_EQ(pending(), Bytes{}) << "held until the holder ends";
    {
      HeldReplies inner(ours);
      inner.add(reply(3));
    }
    EXPECT_EQ(pending(), framed({3}));
    HeldReplies::writeCurrent();
    Bytes both = framed({1});
    const Bytes second = framed({2});
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(pending(), both);
    outer.add(reply(4));
  }
  EXPECT_EQ(pending(), framed({4}));
  HeldReplies::writeCurrent();  // no holder left: nothing to write
  EXPECT_EQ(pending(), Bytes{});
}

}  // namespace
