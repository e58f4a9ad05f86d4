// Connections (their calls, exports and imports) and proxy managers.
#include "platform/com/remote/connection.h"

#include <algorithm>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/com/hresult.h"
#include "platform/com/remote/readahead.h"

namespace dob::com::remote {

namespace {

// The call header after the type byte: call id, oid, kind, iid and method. With the type byte it
// is 32 bytes, the same fields beginFrame writes, and prepare() refuses a frame shorter than that.
constexpr std::size_t kCallHeaderSize = 1 + 4 + 8 + 1 + 16 + 2;
// Type byte, call id and HRESULT. answer() patches the HRESULT at offset 5, and replyValues()
// skips these 9 bytes to reach the values.
constexpr std::size_t kReplyHeaderSize = 1 + 4 + 4;
constexpr std::uint8_t kOwnObject = 1;   // an object the writer exports
constexpr std::uint8_t kPeerObject = 2;  // an object the reader exported earlier

// Writes v little-endian over four existing bytes, so at + 4 must not pass the vector's size.
// Example: v = 0x01020304 at 5 sets bytes 5..8 to 04 03 02 01.
void patchU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct CallHeader {
  std::uint32_t callId = 0;
  std::uint64_t oid = 0;
  CallKind kind = CallKind::Method;
  IID iid{};
  std::uint16_t method = 0;
};

// Reads a call's header after its type byte.
bool readCallHeader(WireReader& in, CallHeader& header) {
  header.callId = in.u32();
  header.oid = in.u64();
  const std::uint8_t kind = in.u8();
  header.iid = in.guid();
  header.method = in.u16();
  // in.ok() catches a frame too short for the header. A kind byte above GetClassObject (2) is
  // refused, so dispatch() reports the frame as malformed.
  if (!in.ok() || kind > static_cast<std::uint8_t>(CallKind::GetClassObject)) return false;
  header.kind = static_cast<CallKind>(kind);
  return true;
}

}  // namespace

// ---- connection ----

Connection::Connection(Channel channel, Options options)
    : channel_(std::move(channel)),
      options_(std::move(options)),
      interruptFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// eventfd() returns -1 on failure, and then there is no descriptor to close.
Connection::~Connection() {
  if (interruptFd_ >= 0) ::close(interruptFd_);
}

std::shared_ptr<Connection> Connection::start(Channel channel, Options options) {
  // A null result covers both an invalid channel and a peer running as another user.
  if (!channel.valid() || !peerIsSameUser(channel.fd())) return nullptr;
  std::shared_ptr<Connection> connection(new Connection(std::move(channel), std::move(options)));
  if (connection->options_.home) connection->options_.home->attach(connection);
  // The detached thread's lambda holds a shared_ptr, so the connection stays alive at least as
  // long as backgroundReader() runs.
  std::thread([connection] { connection->backgroundReader(); }).detach();
  return connection;
}

// Returns false for a malformed frame and true otherwise. Consecutive calls for one apartment
// collect in run. Example: calls A1, A2 for apartment X, then B1 for an object with no apartment.
// A1 and A2 join the run; B1 makes postCalls post serveCalls([A1, A2]) to X, and B1 itself goes to
// the pool.
bool Connection::dispatch(std::vector<std::uint8_t> frame, CallRun& run) {
  WireReader in(frame);
  const auto type = static_cast<MessageType>(in.u8());
  if (type == MessageType::Call) {
    CallHeader header;
    if (!readCallHeader(in, header)) return false;
    std::shared_ptr<ThreadQueue> apartment;
    // Activation requests carry oid 0 and are not looked up among the exports. They run in the
    // home apartment, or on the pool when there is none.
    if (header.kind == CallKind::GetClassObject) {
      apartment = options_.home;
    } else {
      std::unique_lock guard(lock_);
      auto found = exports_.find(header.oid);
      if (found == exports_.end()) {
        // The lock is dropped first because refuse() takes its own lock and posts to the pool;
        // refuse's false passes on as a malformed result.
        guard.unlock();
        return refuse(header.callId);
      }
      apartment = found->second.apartment;
    }
    // A null apartment never joins a run. Each pool call is posted on its own below.
    if (apartment && apartment == run.apartment) {
      run.frames.push_back(std::move(frame));
      return true;
    }
    // Flushing the current run before posting anything else keeps an apartment's calls in the
    // order they arrived.
    postCalls(run);
    if (apartment) {
      run.apartment = std::move(apartment);
      run.frames.push_back(std::move(frame));
      return true;
    }
    auto self = shared_from_this();
    postToPool([self, frame = std::move(frame)] { self->serveCall(frame); });
    return true;
  }
  postCalls(run);  // what came before a reply or a release runs before it
  if (type == MessageType::Reply) {
    const std::uint32_t callId = in.u32();
    // After the call id a reply must still hold at least the 4-byte HRESULT.
    if (!in.ok() || in.remaining() < 4) return false;
    std::shared_ptr<PendingCall> pending;
    {
      std::lock_guard guard(lock_);
      auto found = pending_.find(callId);
      if (found == pending_.end()) return true;  // a reply that came after its caller gave up waiting
      pending = std::move(found->second);
      pending_.erase(found);
    }
    // pending.done is what await()'s waitUntil predicate tests, so the reply is stored before done
    // is set, inside the waiter's completion.
    pending->waiter->complete([&] {
      pending->reply = std::move(frame);
      pending->done = true;
    });
    return true;
  }
  if (type == MessageType::Release) {
    const std::uint64_t oid = in.u64();
    const std::uint32_t count = in.u32();
    // complete() also rejects trailing bytes. A release for an unknown oid is ignored rather than
    // treated as malformed.
    if (!in.complete()) return false;
    std::shared_ptr<ThreadQueue> apartment;
    {
      std::lock_guard guard(lock_);
      auto found = exports_.find(oid);
      if (found == exports_.end()) return true;
      apartment = found->second.apartment;
    }
    auto self = shared_from_this();
    // The count is applied in the exporting apartment, so an object's last reference goes away on
    // its own thread.
    runInApartment(apartment, [self, oid, count] { self->applyRelease(oid, count); });
    return true;
  }
  return false;
}

void Connection::postCalls(CallRun& run) {
  if (run.frames.empty()) return;
  auto self = shared_from_this();
  // A single call is answered at once by serveCall(). Several go to serveCalls(), whose replies
  // are held and written together.
  if (run.frames.size() == 1) {
    run.apartment->post([self, frame = std::move(run.frames.front())] { self->serveCall(frame); });
  } else {
    run.apartment->post([self, frames = std::move(run.frames)] { self->serveCalls(frames); });
  }
  // Resets the apartment too, so the next call starts a fresh run.
  run = CallRun{};
}

void Connection::runInApartment(const std::shared_ptr<ThreadQueue>& apartment, std::function<void()> task) {
  if (apartment) {
    apartment->post(std::move(task));
  } else {
    postToPool(std::move(task));
  }
}

// Only the first refusal while no sender runs schedules sendRefusals(); later ids join the same
// queue. At 65536 waiting ids it returns false.
bool Connection::refuse(std::uint32_t callId) {
  {
    std::lock_guard guard(refusalsLock_);
    if (refusals_.size() >= kMostRefusalsWaiting) return false;
    refusals_.push_back(callId);
    if (refusing_) return true;
    refusing_ = true;
  }
  postToPool([self = shared_from_this()] { self->sendRefusals(); });
  return true;
}

// Ids are swapped out under the lock and answered outside it, so refuse() can keep adding.
// refusing_ is cleared only under the lock when the queue is found empty, so an id added after a
// swap is sent either by this loop or by a new sender.
void Connection::sendRefusals() {
  std::vector<std::uint32_t> callIds;
  for (;;) {
    {
      std::lock_guard guard(refusalsLock_);
      callIds.clear();
      callIds.swap(refusals_);
      if (callIds.empty()) {
        refusing_ = false;
        return;
      }
    }
    for (const std::uint32_t callId : callIds) reply(callId, CO_E_OBJNOTCONNECTED);
  }
}

// A header-only reply with no values, 9 bytes long.
void Connection::reply(std::uint32_t callId, HRESULT hr) {
  WireWriter out;
  out.u8(static_cast<std::uint8_t>(MessageType::Reply));
  out.u32(callId);
  out.i32(hr);
  channel_.send(out.bytes());
}

void Connection::serveCall(const std::vector<std::uint8_t>& frame) {
  const WireWriter reply = answer(frame);
  channel_.send(reply.bytes());
}

void Connection::serveCalls(const std::vector<std::vector<std::uint8_t>>& frames) {
  // HeldReplies gathers the answers; it is handed the channel to write them.
  HeldReplies replies(channel_);
  for (const auto& frame : frames) replies.add(answer(frame));
}

WireWriter Connection::answer(const std::vector<std::uint8_t>& frame) {
  // The served object's code runs with this connection's caller id in scope.
  const CallerScope caller(caller_);
  WireReader in(frame, this);
  in.u8();
  CallHeader header;
  // dispatch() already validated the header, so the result is not checked again.
  readCallHeader(in, header);
  WireWriter out(this);
  out.u8(static_cast<std::uint8_t>(MessageType::Reply));
  out.u32(header.callId);
  out.i32(S_OK);
  HRESULT hr = S_OK;
  try {
    switch (header.kind) {
      case CallKind::Method:
        hr = serveMethod(header.oid, header.iid, header.method, in, out);
        break;
      case CallKind::QueryInterface:
        hr = in.complete() ? serveQueryInterface(header.oid, header.iid) : RPC_E_INVALID_DATA;
        break;
      case CallKind::GetClassObject:
        hr = serveGetClassObject(in, out);
        break;
    }
  } catch (...) {
    // Any exception from the object or the stubs becomes RPC_E_SERVERFAULT in the reply.
    hr = RPC_E_SERVERFAULT;
  }
  // Example: a method returns S_OK, but its values push the reply past kMaxFrameSize. The reply is
  // cut back to the 9-byte header and carries RPC_E_SERVERFAULT.
  if (FAILED(hr) || out.bytes().size() > kMaxFrameSize) {
    if (SUCCEEDED(hr)) hr = RPC_E_SERVERFAULT;  // a reply over the limit cannot travel
    out.bytes().resize(kReplyHeaderSize);  // a failed call hands out nothing
  }
  patchU32(out.bytes(), 5, static_cast<std::uint32_t>(hr));
  return out;
}

ComPtr<IUnknown> Connection::Export::find(REFIID iid) const {
  // A linear search, since the list holds only the interfaces asked for so far.
  for (const auto& [known, itf] : interfaces) {
    if (IsEqualIID(known, iid)) return itf;
  }
  return nullptr;
}

// hr is set on every path. When the export is released during the QueryInterface, the interface is
// still returned but not cached.
ComPtr<IUnknown> Connection::exportedInterface(std::uint64_t oid, REFIID iid, HRESULT* hr) {
  ComPtr<IUnknown> identity;
  {
    std::lock_guard guard(lock_);
    auto found = exports_.find(oid);
    if (found == exports_.end()) {
      *hr = CO_E_OBJNOTCONNECTED;
      return nullptr;
    }
    if (auto cached = found->second.find(iid)) {
      *hr = S_OK;
      return cached;
    }
    identity = found->second.identity;
  }
  // Asked outside the lock: the object's QueryInterface may itself call out.
  ComPtr<IUnknown> itf;
  *hr = identity->QueryInterface(iid, itf.putVoid());
  if (FAILED(*hr)) return nullptr;
  std::lock_guard guard(lock_);
  auto found = exports_.find(oid);
  // Another thread may have cached the same iid meanwhile; only the first entry is kept.
  if (found != exports_.end() && !found->second.find(iid)) found->second.interfaces.emplace_back(iid, itf);
  return itf;
}

HRESULT Connection::serveMethod(std::uint64_t oid, REFIID iid, std::uint16_t method, WireReader& in,
                                WireWriter& out) {
  const InterfaceMarshaller* marshaller = findMarshaller(iid);
  // The marshaller is checked before the object, so an iid with no marshaller gives E_NOINTERFACE
  // even for an unknown oid.
  if (marshaller == nullptr) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  ComPtr<IUnknown> itf = exportedInterface(oid, iid, &hr);
  if (!itf) return hr;
  HRESULT result = E_UNEXPECTED;
  const HRESULT status = marshaller->stub(itf.get(), method, in, out, &result);
  // A stub failure, such as arguments that do not decode, outranks the method's own result.
  return FAILED(status) ? status : result;
}

// No values are returned. A success also caches the interface in the export, so later method calls
// on that iid find it without a new QueryInterface.
HRESULT Connection::serveQueryInterface(std::uint64_t oid, REFIID iid) {
  HRESULT hr = S_OK;
  ComPtr<IUnknown> itf = exportedInterface(oid, iid, &hr);
  return hr;
}

HRESULT Connection::serveGetClassObject(WireReader& in, WireWriter& out) {
  const CLSID clsid = in.guid();
  const IID iid = in.guid();
  // The clsid and iid must make up the rest of the frame.
  if (!in.complete()) return RPC_E_INVALID_DATA;
  if (!options_.classObjects) return REGDB_E_CLASSNOTREG;
  ComPtr<IUnknown> object;
  const HRESULT hr = options_.classObjects(clsid, iid, object.putVoid());
  if (FAILED(hr)) return hr;
  // out.object() goes through writeObject(), which exports the class object and counts one
  // reference for the peer.
  const HRESULT written = out.object(object.get(), iid);
  return FAILED(written) ? written : hr;
}

void Connection::applyRelease(std::uint64_t oid, std::uint32_t count) {
  Export released;
  {
    std::lock_guard guard(lock_);
    auto found = exports_.find(oid);
    if (found == exports_.end()) return;
    Export& entry = found->second;
    // The count is clamped. Example: references 3 and count 5 give 0, not a wrap below zero.
    entry.references -= std::min<std::uint64_t>(count, entry.references);
    if (entry.references != 0) return;
    released = std::move(entry);
    exportByIdentity_.erase(released.identity.get());
    exports_.erase(found);
  }
  released = Export{};  // the object's references go here, in its apartment, outside the lock
  // Losing an export may leave the connection idle.
  closeIfIdle();
}

void Connection::ended() {
  // Every pending call fails with RPC_E_DISCONNECTED, and connected_ = false stops prepare() and
  // writeObject() from adding more.
  std::map<std::uint32_t, std::shared_ptr<PendingCall>> pending;
  {
    std::lock_guard guard(lock_);
    connected_ = false;
    pending.swap(pending_);
  }
  for (auto& [id, call] : pending) {
    call->waiter->complete([&] {
      call->status = RPC_E_DISCONNECTED;
      call->done = true;
    });
  }
  // The connection counts as ended once every exported object was released in its apartment and the home
  // apartment saw the end.
  auto self = shared_from_this();
  auto releases = takeAllExports();
  // Example: 2 exports give a count of 3, one per release plus the home apartment's notice. The
  // third finishOne() to run notifies the caller's end and sets ended_.
  auto outstanding = std::make_shared<std::atomic<std::size_t>>(releases.size() + 1);
  auto finishOne = [self, outstanding] {
    if (--*outstanding != 0) return;
    notifyCallerEnded(self->caller_);
    self->ended_ = true;
  };
  for (auto& entry : releases) {
    auto holder = std::make_shared<Export>(std::move(entry));
    runInApartment(holder->apartment, [holder, finishOne]() mutable {
      // Dropping the holder releases the export's interfaces in the apartment that exported them.
      holder.reset();
      finishOne();
    });
  }
  runInApartment(options_.home, [self, finishOne] {
    if (self->options_.onEnded) self->options_.onEnded();
    finishOne();
  });
}

std::vector<Connection::Export> Connection::takeAllExports() {
  std::map<std::uint64_t, Export> exports;
  {
    std::lock_guard guard(lock_);
    exports.swap(exports_);
    // Both maps are emptied together, so an identity is never left pointing at an oid that is
    // gone.
    exportByIdentity_.clear();
  }
  std::vector<Export> taken;
  for (auto& [oid, entry] : exports) taken.push_back(std::move(entry));
  return taken;
}

void Connection::close() {
  // The channel is shut down first, so the end can be read before the reader thread is woken.
  channel_.shutdown();
  {
    std::lock_guard guard(turnLock_);
    closing_ = true;  // the reader thread reads the end at once unless a waiting thread does
  }
  turnChanged_.notify_all();
}

bool Connection::connected() const {
  std::lock_guard guard(lock_);
  return connected_;
}

void Connection::waitUntilEnded() {
  auto queue = currentThreadQueue();
  const auto self = shared_from_this();
  // Waits in 10 ms slices and serves the current thread's queue meanwhile. This lets the end tasks
  // posted to this thread's apartment run.
  while (!ended_) {
    queue->waitUntil([this] { return ended_.load(); },
                     std::chrono::steady_clock::now() + std::chrono::milliseconds(10), self);
  }
}

std::size_t Connection::exportedCount() const {
  std::lock_guard guard(lock_);
  return exports_.size();
}

std::size_t Connection::importedCount() const {
  // importLock_ is not mutable, so the const method casts it.
  std::lock_guard guard(const_cast<std::mutex&>(importLock_));
  return imports_.size();
}

void Connection::closeIfIdle() {
  if (!options_.closeWhenIdle) return;
  bool idle;
  {
    // scoped_lock takes both mutexes without depending on the order other code locks them in.
    std::scoped_lock guard(lock_, importLock_);
    idle = exports_.empty() && imports_.empty() && pending_.empty();
  }
  // close() runs outside the locks because it takes the turn lock.
  if (idle) close();
}

void Connection::beginFrame(WireWriter& frame, std::uint64_t oid, CallKind kind, REFIID iid, std::uint16_t method) {
  frame.u8(static_cast<std::uint8_t>(MessageType::Call));
  // prepare() patches this at offset 1.
  frame.u32(0);  // the call id, set when sent
  frame.u64(oid);
  frame.u8(static_cast<std::uint8_t>(kind));
  frame.guid(iid);
  frame.u16(method);
}

HRESULT Connection::call(WireWriter& frame, std::vector<std::uint8_t>* reply, HRESULT* result,
                         std::optional<std::chrono::steady_clock::time_point> deadline) {
  PreparedCall prepared;
  HRESULT hr = prepare(frame, prepared);
  if (FAILED(hr)) return hr;
  hr = channel_.send(frame.bytes());
  if (FAILED(hr)) {
    // The call was registered but never sent, so its entry is removed.
    forget(prepared);
    return hr;
  }
  return await(prepared, reply, result, deadline);
}

// The frame must already hold a full call header. A disconnected connection registers nothing. Ids
// skip 0: when nextCallId_ wraps to 0, that value is passed over and the call gets 1.
HRESULT Connection::prepare(WireWriter& frame, PreparedCall& prepared) {
  if (frame.bytes().size() < kCallHeaderSize) return E_INVALIDARG;
  prepared.pending = std::make_shared<PendingCall>();
  prepared.pending->waiter = currentThreadQueue();
  {
    std::lock_guard guard(lock_);
    if (!connected_) return RPC_E_DISCONNECTED;
    prepared.id = nextCallId_++;
    if (prepared.id == 0) prepared.id = nextCallId_++;
    pending_.emplace(prepared.id, prepared.pending);
  }
  patchU32(frame.bytes(), 1, prepared.id);
  return S_OK;
}

HRESULT Connection::sendPrepared(std::span<const std::vector<std::uint8_t>> frames) {
  return channel_.sendAll(frames);
}

// A reply that arrives after this is dropped by dispatch().
void Connection::forget(const PreparedCall& prepared) {
  std::lock_guard guard(lock_);
  pending_.erase(prepared.id);
}

// result must not be null; reply may be. A timeout gives up the call. A status set by ended()
// returns RPC_E_DISCONNECTED before the reply is read.
HRESULT Connection::await(const PreparedCall& prepared, std::vector<std::uint8_t>* reply, HRESULT* result,
                          std::optional<std::chrono::steady_clock::time_point> deadline) {
  PendingCall& pending = *prepared.pending;
  if (!pending.waiter->waitUntil([&] { return pending.done; }, deadline, shared_from_this())) {
    forget(prepared);
    return RPC_E_TIMEOUT;
  }
  if (FAILED(pending.status)) return pending.status;
  WireReader in(pending.reply);
  // Skips the type byte and call id to reach the HRESULT at offset 5.
  in.u8();
  in.u32();
  *result = in.i32();
  if (!in.ok()) return RPC_E_INVALID_DATA;
  if (reply != nullptr) *reply = std::move(pending.reply);
  return S_OK;
}

std::span<const std::uint8_t> Connection::replyValues(const std::vector<std::uint8_t>& reply) {
  // The min keeps subspan in range for a short frame. A 5-byte frame gives an empty span.
  return std::span<const std::uint8_t>(reply).subspan(std::min(reply.size(), kReplyHeaderSize));
}

HRESULT Connection::getClassObject(REFCLSID clsid, REFIID iid, void** ppv,
                                   std::optional<std::chrono::steady_clock::time_point> deadline) {
  *ppv = nullptr;
  WireWriter frame(this);
  // Activation frames use oid 0, IID_NULL and method 0; the clsid and iid follow as arguments.
  beginFrame(frame, 0, CallKind::GetClassObject, IID_NULL, 0);
  frame.guid(clsid);
  frame.guid(iid);
  std::vector<std::uint8_t> reply;
  HRESULT result = E_UNEXPECTED;
  const HRESULT status = call(frame, &reply, &result, deadline);
  if (FAILED(status)) return status;
  if (FAILED(result)) return result;
  WireReader in(replyValues(reply), this);
  const HRESULT hr = in.object(iid, ppv);
  // The reply must hold exactly one object reference. Otherwise, any interface already read is
  // released and *ppv is cleared.
  if (FAILED(hr) || !in.complete()) {
    if (*ppv != nullptr) static_cast<IUnknown*>(*ppv)->Release();
    *ppv = nullptr;
    return FAILED(hr) ? hr : RPC_E_INVALID_DATA;
  }
  // A success with no object becomes E_UNEXPECTED.
  return *ppv == nullptr ? E_UNEXPECTED : result;
}

// ---- object references ----

HRESULT Connection::writeObject(WireWriter& out, IUnknown* object, REFIID iid) {
  ComPtr<IUnknown> remote;
  // A proxy manager of this same connection is sent back as the peer's own oid. keepAlive holds
  // the proxy while the frame is written.
  if (SUCCEEDED(object->QueryInterface(IID_IDobRemoteObject, remote.putVoid())) && remote) {
    auto* proxyManager = static_cast<RemoteObject*>(remote.get());
    if (&proxyManager->connection() == this) {
      out.keepAlive(remote.get());
      out.u8(kPeerObject);
      out.u64(proxyManager->oid());
      out.guid(iid);
      return S_OK;
    }
  }
  // IUnknown needs no marshaller; any other iid must have one, or the peer could not build a proxy
  // for it.
  if (!IsEqualIID(iid, IID_IUnknown) && findMarshaller(iid) == nullptr) return RPC_E_CLIENT_CANTMARSHAL_DATA;
  ComPtr<IUnknown> identity;
  // The IUnknown pointer is the identity, so every interface of one object maps to one oid.
  const HRESULT hr = object->QueryInterface(IID_IUnknown, identity.putVoid());
  if (FAILED(hr) || !identity) return FAILED(hr) ? hr : E_NOINTERFACE;
  std::uint64_t oid;
  std::shared_ptr<ThreadQueue> newApartment;
  {
    std::lock_guard guard(lock_);
    if (!connected_) return RPC_E_DISCONNECTED;
    auto found = exportByIdentity_.find(identity.get());
    if (found != exportByIdentity_.end()) {
      oid = found->second;
    } else {
      // A new export records the current apartment; its calls will run there.
      oid = nextOid_++;
      exportByIdentity_.emplace(identity.get(), oid);
      Export entry;
      entry.identity = identity;
      entry.apartment = currentApartmentQueue();
      newApartment = entry.apartment;
      exports_.emplace(oid, std::move(entry));
    }
    ++exports_[oid].references;  // handed to the reader with the reference
  }
  // The apartment's thread reads this connection while it waits: calls for its object reach it directly.
  if (newApartment) newApartment->attach(weak_from_this());
  // Each write adds one reference to the export. The peer's Release message returns it later.
  out.u8(kOwnObject);
  out.u64(oid);
  out.guid(iid);
  return S_OK;
}

// kPeerObject names one of this side's own exports and yields the object itself. kOwnObject names
// an object the peer exports and yields a proxy. Any other tag is malformed.
HRESULT Connection::readObject(WireReader& in, std::uint8_t tag, REFIID iid, void** ppv) {
  const std::uint64_t oid = in.u64();
  const IID sentIid = in.guid();
  if (!in.ok()) return RPC_E_INVALID_DATA;
  if (tag == kPeerObject) {
    HRESULT hr = S_OK;
    ComPtr<IUnknown> itf = exportedInterface(oid, iid, &hr);
    if (!itf) return FAILED(hr) ? hr : E_UNEXPECTED;
    *ppv = itf.detach();
    return S_OK;
  }
  if (tag != kOwnObject) return RPC_E_INVALID_DATA;
  RemoteObject* object = nullptr;
  {
    std::lock_guard guard(importLock_);
    auto found = imports_.find(oid);
    if (found != imports_.end()) {
      object = found->second;
    } else {
      // One proxy manager per oid. peerReferences counts the references received, and the final
      // Release returns them all.
      object = new RemoteObject(shared_from_this(), oid);
      imports_.emplace(oid, object);
    }
    ++object->references;  // a temporary reference, dropped below
    ++object->peerReferences;
  }
  // When sentIid matches iid, the writer vouched for the interface and no remote QueryInterface is
  // made.
  const HRESULT hr = object->interfaceFor(iid, IsEqualIID(iid, sentIid), ppv);
  // Example: a first read leaves references at 1; a successful interfaceFor raises it to 2, and
  // this Release drops it to 1. If interfaceFor fails, it drops to 0, Release(oid, 1) is sent and
  // the manager is deleted.
  object->Release();
  return hr;
}

void Connection::forgetImportLocked(const RemoteObject& object) {
  auto found = imports_.find(object.oid());
  // An entry is erased only when it points at this manager.
  if (found != imports_.end() && found->second == &object) imports_.erase(found);
}

void Connection::sendRelease(std::uint64_t oid, std::uint32_t count) {
  // With no references owed there is nothing to send.
  if (count == 0) return;
  WireWriter out;
  out.u8(static_cast<std::uint8_t>(MessageType::Release));
  out.u64(oid);
  out.u32(count);
  channel_.send(out.bytes());
}

// ---- proxy managers ----

RemoteObject::RemoteObject(std::shared_ptr<Connection> connection, std::uint64_t oid)
    : connection_(std::move(connection)), oid_(oid) {}

RemoteObject::~RemoteObject() = default;

HRESULT RemoteObject::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // The manager is its own IUnknown. Other iids go through interfaceFor without being vouched for,
  // so they may need a remote QueryInterface.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDobRemoteObject)) {
    AddRef();
    *ppv = static_cast<IUnknown*>(this);
    return S_OK;
  }
  return interfaceFor(riid, false, ppv);
}

ULONG RemoteObject::AddRef() {
  // Counts are changed under the import lock, the same lock readObject holds while finding or
  // creating a manager.
  std::lock_guard guard(connection_->importLock());
  return ++references;
}

ULONG RemoteObject::Release() {
  // A local copy, because delete this destroys connection_ and the connection is still used
  // afterwards.
  std::shared_ptr<Connection> connection = connection_;
  std::uint32_t owed;
  {
    std::lock_guard guard(connection->importLock());
    const ULONG left = --references;
    if (left != 0) return left;
    connection->forgetImportLocked(*this);
    // Every reference the peer handed over is returned in a single Release message.
    owed = peerReferences;
  }
  connection->sendRelease(oid_, owed);
  delete this;
  connection->closeIfIdle();
  return 0;
}

// Each pointer returned holds one reference on the manager; the proxies forward AddRef and Release
// to it. At most one proxy is kept per iid.
HRESULT RemoteObject::interfaceFor(REFIID iid, bool known, void** ppv) {
  *ppv = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDobRemoteObject)) return QueryInterface(iid, ppv);
  {
    std::lock_guard guard(proxiesLock_);
    for (auto& proxy : proxies_) {
      if (IsEqualIID(proxy->iid(), iid)) {
        AddRef();
        *ppv = proxy->asUnknown();
        return S_OK;
      }
    }
  }
  const InterfaceMarshaller* marshaller = findMarshaller(iid);
  if (marshaller == nullptr) return E_NOINTERFACE;
  if (!known) {
    WireWriter frame;
    Connection::beginFrame(frame, oid_, CallKind::QueryInterface, iid, 0);
    HRESULT result = E_UNEXPECTED;
    const HRESULT status = connection_->call(frame, nullptr, &result);
    if (FAILED(status)) return status;
    // S_FALSE or any other non-S_OK success counts as no interface.
    if (result != S_OK) return FAILED(result) ? result : E_NOINTERFACE;
  }
  std::unique_ptr<InterfaceProxy> created(marshaller->makeProxy(*this));
  std::lock_guard guard(proxiesLock_);
  // A duplicate made by a losing thread is discarded when created goes out of scope.
  for (auto& proxy : proxies_) {  // another thread may have made it meanwhile
    if (IsEqualIID(proxy->iid(), iid)) {
      AddRef();
      *ppv = proxy->asUnknown();
      return S_OK;
    }
  }
  AddRef();
  *ppv = created->asUnknown();
  proxies_.push_back(std::move(created));
  return S_OK;
}

// ---- interface proxies ----

InterfaceProxy::Call::Call(InterfaceProxy& proxy, std::uint16_t method)
    : connection_(proxy.owner_.connectionPtr()),
      oid_(proxy.owner_.oid()),
      iid_(proxy.iid_),
      method_(method),
      in_(connection_.get()) {
  // The method's arguments are appended to in_ after this header.
  Connection::beginFrame(in_, oid_, CallKind::Method, iid_, method_);
}

HRESULT InterfaceProxy::Call::invoke() {
  HRESULT result = E_UNEXPECTED;
  // While a ReadAhead is collecting, the frame is only queued and its answer is taken later. When
  // it already holds this call's answer, no new call is sent.
  if (ReadAhead* ahead = ReadAhead::current()) {
    if (ahead->collecting()) {
      status_ = ahead->collect(connection_, in_);
      return status_;
    }
    if (ahead->take(*connection_, in_, &reply_, &result, &status_)) {
      if (FAILED(status_)) return status_;
      out_ = WireReader(Connection::replyValues(reply_), connection_.get());
      return result;
    }
  }
  // The usual path: send, then wait while serving this thread's apartment.
  status_ = connection_->call(in_, &reply_, &result);
  if (FAILED(status_)) return status_;
  out_ = WireReader(Connection::replyValues(reply_), connection_.get());
  return result;
}

HRESULT InterfaceProxy::Call::finish(HRESULT hr) const noexcept {
  // A transport failure comes first. Next, every reply value must have been read; leftover bytes
  // make the reply invalid.
  if (FAILED(status_)) return status_;
  if (!out_.complete()) return RPC_E_INVALID_DATA;
  return hr;
}

// The interface proxies share their manager's identity and single reference count.
HRESULT InterfaceProxy::proxyQueryInterface(REFIID riid, void** ppv) { return owner_.QueryInterface(riid, ppv); }
ULONG InterfaceProxy::proxyAddRef() { return owner_.AddRef(); }
ULONG InterfaceProxy::proxyRelease() { return owner_.Release(); }

}  // namespace dob::com::remote
