// Calls sent ahead of the code that takes their answers.
#include "platform/com/remote/readahead.h"

#include <algorithm>
#include <cstring>

namespace dob::com::remote {

namespace {

// The thread's live read-aheads, the innermost last (one that ends out of order leaves the others in place).
thread_local std::vector<ReadAhead*> t_live;

// Where a call's frame stops depending on the call's id: its type byte and id come first.
constexpr std::size_t kSameFrom = 1 + 4;

bool sameCall(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  return a.size() == b.size() && a.size() >= kSameFrom &&
         std::equal(a.begin() + kSameFrom, a.end(), b.begin() + kSameFrom);
}

}  // namespace

ReadAhead::ReadAhead() { t_live.push_back(this); }

ReadAhead::~ReadAhead() {
  for (const Ahead& call : ahead_) {
    if (!call.taken) call.connection->forget(call.prepared);
  }
  t_live.erase(std::find(t_live.begin(), t_live.end(), this));
}

ReadAhead* ReadAhead::current() noexcept { return t_live.empty() ? nullptr : t_live.back(); }

bool ReadAhead::isRemote(IUnknown* object) {
  if (object == nullptr) return false;
  ComPtr<IUnknown> remote;
  return SUCCEEDED(object->QueryInterface(IID_IDobRemoteObject, remote.putVoid())) && remote;
}

std::size_t ReadAhead::send(IUnknown* object, const std::function<void()>& calls) {
  if (!isRemote(object)) return 0;
  const std::size_t before = ahead_.size();
  collecting_ = true;
  try {
    calls();
  } catch (...) {
    collecting_ = false;
    sendCollected();
    throw;
  }
  collecting_ = false;
  sendCollected();
  return static_cast<std::size_t>(
      std::count_if(ahead_.begin() + static_cast<std::ptrdiff_t>(before), ahead_.end(), [](const Ahead& call) {
        return call.sent;
      }));
}

HRESULT ReadAhead::collect(const std::shared_ptr<Connection>& connection, WireWriter& frame) {
  Ahead call{connection, {}, {}, false, false};
  const HRESULT hr = connection->prepare(frame, call.prepared);
  if (FAILED(hr)) return hr;
  call.frame = frame.bytes();
  ahead_.push_back(std::move(call));
  return E_PENDING;
}

// One write a connection; a connection that refuses the write takes none of its calls (they are made again
// when asked for, and fail there as they would have).
void ReadAhead::sendCollected() {
  for (std::size_t i = 0; i < ahead_.size(); ++i) {
    if (ahead_[i].sent || ahead_[i].taken) continue;
    Connection* connection = ahead_[i].connection.get();
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::size_t> members;
    for (std::size_t j = i; j < ahead_.size(); ++j) {
      if (ahead_[j].connection.get() != connection || ahead_[j].sent || ahead_[j].taken) continue;
      frames.push_back(std::move(ahead_[j].frame));
      members.push_back(j);
    }
    const bool sent = SUCCEEDED(connection->sendPrepared(frames));
    for (std::size_t k = 0; k < members.size(); ++k) {
      Ahead& call = ahead_[members[k]];
      call.frame = std::move(frames[k]);
      if (sent) {
        call.sent = true;
      } else {
        call.connection->forget(call.prepared);
        call.taken = true;  // never answered: nothing to take
      }
    }
  }
}

bool ReadAhead::take(Connection& connection, const WireWriter& frame, std::vector<std::uint8_t>* reply,
                     HRESULT* result, HRESULT* status) {
  for (Ahead& call : ahead_) {
    if (call.taken || !call.sent || call.connection.get() != &connection || !sameCall(call.frame, frame.bytes()))
      continue;
    call.taken = true;
    *status = connection.await(call.prepared, reply, result);
    return true;
  }
  return false;
}

}  // namespace dob::com::remote
