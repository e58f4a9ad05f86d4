// Calls sent ahead of the code that needs their answers, so that a run of calls costs one round trip.
//
//   ReadAhead ahead;
//   ahead.send(object, [&] { object->get_Name(&ignored); object->get_Price(&ignored); });
//   object->get_Name(&name);  // takes the answer sent ahead, no round trip
//
// Inside send() the calls of remote objects are not answered: their frames are collected, go out together in
// one write per connection when the function returns, and each call returns E_PENDING with its [out] values
// cleared. Afterwards, while the ReadAhead lives, a call made on the same thread to the same method of the same
// object with the same arguments takes the answer of the earliest such call sent ahead instead of calling again.
// Answers nobody took are dropped with the ReadAhead. The peer runs the calls sent ahead in the order they were
// sent, before any call made later, so only calls whose answers do not depend on what the caller does between
// them belong in send() (reading a record's fields after moving to it); calls that hand out objects do not
// (an answer dropped would keep the peer's object). A call of an object in this process inside send() is made
// as always: send() runs the function only for a remote object, and the function must call that object (or
// others that isRemote() vouches for) only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/remote/connection.h"

namespace dob::com::remote {

class ReadAhead {
 public:
  ReadAhead();
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // True when object is a proxy of an object of another process.
  static bool isRemote(IUnknown* object);
  // Runs calls collecting the calls of remote objects, then sends them; nothing when object is not remote.
  // Returns how many calls went ahead.
  std::size_t send(IUnknown* object, const std::function<void()>& calls);

  // The ReadAhead of the calling thread (the innermost), or null. Used by the proxies' calls.
  static ReadAhead* current() noexcept;
  bool collecting() const noexcept { return collecting_; }
  // Inside send(): takes the call's frame (begun with beginFrame) to send with the others.
  HRESULT collect(const std::shared_ptr<Connection>& connection, WireWriter& frame);
  // After send(): when a call like this one went ahead, takes its answer as Connection::call would (the call's
  // own status returned, the method's HRESULT in *result) and returns true.
  bool take(Connection& connection, const WireWriter& frame, std::vector<std::uint8_t>* reply, HRESULT* result,
            HRESULT* status);

 private:
  struct Ahead {
    std::shared_ptr<Connection> connection;
    std::vector<std::uint8_t> frame;  // the call, its id included
    Connection::PreparedCall prepared;
    bool taken = false;
  };
  void sendCollected(std::size_t first);

  std::vector<Ahead> ahead_;
  bool collecting_ = false;
};

}  // namespace dob::com::remote
