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
    sendCollected(before);
    throw;
  }
  collecting_ = false;
  sendCollected(before);
  return ahead_.size() - before;
}

HRESULT ReadAhead::collect(const std::shared_ptr<Connection>& connection, WireWriter& frame) {
  Ahead call{connection, {}, {}, false};
  const HRESULT hr = connection->prepare(frame, call.prepared);
  if (FAILED(hr)) return hr;
  call.frame = frame.bytes();
  ahead_.push_back(std::move(call));
  return E_PENDING;
}

// The calls collected from `first` on, one write a connection. A connection that refuses the write keeps none of
// its calls: they are made again when asked for, and fail there as they would have.
void ReadAhead::sendCollected(std::size_t first) {
  std::vector<Connection*> refused;
  for (std::size_t i = first; i < ahead_.size(); ++i) {
    Connection* connection = ahead_[i].connection.get();
    bool seen = false;
    for (std::size_t j = first; j < i && !seen; ++j) seen = ahead_[j].connection.get() == connection;
    if (seen) continue;
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t j = i; j < ahead_.size(); ++j) {
      if (ahead_[j].connection.get() == connection) frames.push_back(ahead_[j].frame);
    }
    if (FAILED(connection->sendPrepared(frames))) refused.push_back(connection);
  }
  const auto isRefused = [&](const Ahead& call) {
    if (std::find(refused.begin(), refused.end(), call.connection.get()) == refused.end()) return false;
    call.connection->forget(call.prepared);
    return true;
  };
  ahead_.erase(std::remove_if(ahead_.begin() + static_cast<std::ptrdiff_t>(first), ahead_.end(), isRefused),
               ahead_.end());
}

bool ReadAhead::take(Connection& connection, const WireWriter& frame, std::vector<std::uint8_t>* reply,
                     HRESULT* result, HRESULT* status) {
  for (Ahead& call : ahead_) {
    if (call.taken || call.connection.get() != &connection || !sameCall(call.frame, frame.bytes()))
      continue;
    call.taken = true;
    *status = connection.await(call.prepared, reply, result);
    return true;
  }
  return false;
}

}  // namespace dob::com::remote
