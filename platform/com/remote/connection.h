// One connection to a peer process: the calls in both directions, the objects each side exported to the
// other, and the proxy managers of the objects imported from it.
//
// Calls for an object run in the apartment that exported it: on the single-threaded apartment's own thread
// (posted to its queue and run when that thread waits in an outgoing call or in its message loop), or on the
// worker pool for other threads. A thread waiting for a reply serves its apartment's incoming calls meanwhile,
// so a call back into the caller's objects runs on the caller's thread.
//
// Who reads the socket: a thread waiting for a reply on the connection, or a single-threaded apartment's thread
// waiting on its queue when the connection carries calls for that apartment, reads it itself (one at a time);
// when none has read it for a short while, the connection's own reader thread takes over until one wants it
// back. So a reply wakes its caller directly and a call wakes the thread that runs it directly.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/remote/callcontext.h"
#include "platform/com/remote/channel.h"
#include "platform/com/remote/proxy.h"
#include "platform/com/remote/threadqueue.h"

namespace dob::com::remote {

enum class MessageType : std::uint8_t { Call = 1, Reply = 2, Release = 3 };
enum class CallKind : std::uint8_t { Method = 0, QueryInterface = 1, GetClassObject = 2 };

// Serves activation requests: the class object for a CLSID with one reference, or a failure.
using ClassObjectSource = std::function<HRESULT(REFCLSID clsid, REFIID iid, void** ppv)>;

class Connection final : public std::enable_shared_from_this<Connection>, public ObjectCodec, public SharedReader {
 public:
  struct Options {
    // Where activation requests and the end-of-connection notice run (null: the worker pool).
    std::shared_ptr<ThreadQueue> home;
    // Answers the peer's activation requests; without one they fail with REGDB_E_CLASSNOTREG.
    ClassObjectSource classObjects;
    // Closes the connection once it has no imported and no exported object left (the activating side).
    bool closeWhenIdle = false;
    // Called once on the home queue when the connection has ended.
    std::function<void()> onEnded;
  };

  // Starts serving the channel (and its reader thread). Refuses a peer of another user (null result).
  static std::shared_ptr<Connection> start(Channel channel, Options options);
  ~Connection();

  // Asks the peer for a class object (its registered class objects only).
  HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** ppv,
                         std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

  // Sends one call (a frame begun with beginFrame) and waits for its reply, serving the calling thread's
  // apartment meanwhile; the reply frame goes to *reply (its values are replyValues(*reply)) and the method's
  // HRESULT to *result. The returned status is the call's own (S_OK, RPC_E_DISCONNECTED, RPC_E_TIMEOUT, ...).
  HRESULT call(WireWriter& frame, std::vector<std::uint8_t>* reply, HRESULT* result,
               std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  // Calls sent ahead of the thread that takes their answers later (ReadAhead): prepare() registers a call and
  // gives its frame (begun with beginFrame) the call's id; sendPrepared() writes such frames in one go; await()
  // takes a prepared call's answer as call() would; forget() gives one up (its answer is dropped when it comes).
  struct PendingCall {
    std::shared_ptr<ThreadQueue> waiter;
    bool done = false;
    HRESULT status = S_OK;
    std::vector<std::uint8_t> reply;
  };
  struct PreparedCall {
    std::uint32_t id = 0;
    std::shared_ptr<PendingCall> pending;
  };
  HRESULT prepare(WireWriter& frame, PreparedCall& prepared);
  HRESULT sendPrepared(std::span<const std::vector<std::uint8_t>> frames);
  HRESULT await(const PreparedCall& prepared, std::vector<std::uint8_t>* reply, HRESULT* result,
                std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  void forget(const PreparedCall& prepared);
  // The bytes of a reply frame after its header.
  static std::span<const std::uint8_t> replyValues(const std::vector<std::uint8_t>& reply);
  // Starts a call frame: the header, then the caller appends the arguments.
  static void beginFrame(WireWriter& frame, std::uint64_t oid, CallKind kind, REFIID iid, std::uint16_t method);

  // Ends the connection: pending calls fail with RPC_E_DISCONNECTED, exported objects are released.
  void close();
  bool connected() const;
  // Waits until the end of the connection was seen and the exported objects were released.
  void waitUntilEnded();
  std::size_t exportedCount() const;
  std::size_t importedCount() const;

  // ObjectCodec
  HRESULT writeObject(WireWriter& out, IUnknown* object, REFIID iid) override;
  HRESULT readObject(WireReader& in, std::uint8_t tag, REFIID iid, void** ppv) override;

  // Proxy manager callbacks: the import lock guards the proxy managers' reference counts.
  std::mutex& importLock() { return importLock_; }
  void forgetImportLocked(const RemoteObject& object);
  void sendRelease(std::uint64_t oid, std::uint32_t count);
  void closeIfIdle();

  // SharedReader: the turn to read the socket.
  bool takeTurn(const std::shared_ptr<ThreadQueue>& queue) override;
  int turnFd() const noexcept override { return channel_.fd(); }
  bool readTurn() override;
  void giveBackTurn() override;

 private:
  enum class Turn { Free, Thread, Background };

  struct Export {
    ComPtr<IUnknown> identity;
    std::uint64_t references = 0;
    std::shared_ptr<ThreadQueue> apartment;
    // The interfaces asked for so far (an object has few).
    std::vector<std::pair<IID, ComPtr<IUnknown>>> interfaces;

    ComPtr<IUnknown> find(REFIID iid) const;
  };
  Connection(Channel channel, Options options);
  // Reading (reading.cpp).
  void backgroundReader();
  // With the turn lock held and the turn free: reads as the background reader until a thread wants the turn
  // (true) or the connection ends (false).
  bool readAsBackgroundTurn(std::unique_lock<std::mutex>& guard);
  bool readAsBackground();
  enum class Read { Nothing, Some, Ended };
  // Reads once what the socket holds (without blocking) and hands on the whole frames.
  Read readAvailable();
  void endReading();
  // Calls for one single-threaded apartment that came one after the other in a read: served by one task, their
  // replies written together.
  struct CallRun {
    std::shared_ptr<ThreadQueue> apartment;
    std::vector<std::vector<std::uint8_t>> frames;
  };
  bool dispatch(std::vector<std::uint8_t> frame, CallRun& run);
  void postCalls(CallRun& run);
  void runInApartment(const std::shared_ptr<ThreadQueue>& apartment, std::function<void()> task);
  void serveCall(const std::vector<std::uint8_t>& frame);
  void serveCalls(const std::vector<std::vector<std::uint8_t>>& frames);
  // The reply frame to a call (a failure reply when the call's own reply would be over the frame limit).
  WireWriter answer(const std::vector<std::uint8_t>& frame);
  HRESULT serveMethod(std::uint64_t oid, REFIID iid, std::uint16_t method, WireReader& in, WireWriter& out);
  HRESULT serveQueryInterface(std::uint64_t oid, REFIID iid);
  HRESULT serveGetClassObject(WireReader& in, WireWriter& out);
  void applyRelease(std::uint64_t oid, std::uint32_t count);
  // Answers a call for an object that is not there with CO_E_OBJNOTCONNECTED. The answers are sent from the pool,
  // one sender per connection, never by the thread that reads: a peer that calls and reads no replies fills the
  // socket, and a reader blocked in a send would keep the turn to read and never see the peer's end. False (the
  // connection ends) once kMostRefusalsWaiting answers wait for a peer that reads none of them.
  bool refuse(std::uint32_t callId);
  void sendRefusals();
  static constexpr std::size_t kMostRefusalsWaiting = 1u << 16;
  void ended();
  std::vector<Export> takeAllExports();
  void reply(std::uint32_t callId, HRESULT hr);
  ComPtr<IUnknown> exportedInterface(std::uint64_t oid, REFIID iid, HRESULT* hr);

  Channel channel_;
  Options options_;
  const CallerId caller_ = newCallerId();  // the calls this connection serves run for this caller
  mutable std::mutex lock_;  // exports, pending calls, state
  std::map<std::uint64_t, Export> exports_;
  std::map<IUnknown*, std::uint64_t> exportByIdentity_;
  std::uint64_t nextOid_ = 1;
  std::map<std::uint32_t, std::shared_ptr<PendingCall>> pending_;
  std::uint32_t nextCallId_ = 1;
  bool connected_ = true;
  std::atomic<bool> ended_{false};
  std::mutex refusalsLock_;
  std::vector<std::uint32_t> refusals_;  // calls for objects that are not there, not answered yet
  bool refusing_ = false;                // a pool thread sends those answers
  std::mutex importLock_;  // imports and proxy manager reference counts
  std::map<std::uint64_t, RemoteObject*> imports_;

  // The turn to read the socket.
  std::mutex turnLock_;
  std::condition_variable turnChanged_;  // wakes the reader thread
  Turn turn_ = Turn::Free;
  std::uint64_t turnsTaken_ = 0;  // by waiting threads: while it changes, the reader thread stays aside
  bool readerParked_ = false;     // the reader thread waits for a turn held long to be given back
  bool interruptSent_ = false;    // the reader thread was asked to give the turn up
  bool closing_ = false;
  bool readingEnded_ = false;
  std::vector<std::weak_ptr<ThreadQueue>> wantTurn_;  // threads to wake when the turn is given back
  int interruptFd_ = -1;  // makes the reader thread give the turn up
};

// The proxy manager of one remote object: the object's identity on this side and its interface proxies.
class RemoteObject final : public IUnknown {
 public:
  RemoteObject(std::shared_ptr<Connection> connection, std::uint64_t oid);
  ~RemoteObject();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // Gives the proxy of iid with a new reference; when known is true the peer vouched for the interface and no
  // remote QueryInterface is made.
  HRESULT interfaceFor(REFIID iid, bool known, void** ppv);

  Connection& connection() const noexcept { return *connection_; }
  const std::shared_ptr<Connection>& connectionPtr() const noexcept { return connection_; }
  std::uint64_t oid() const noexcept { return oid_; }

  // Guarded by the connection's import lock.
  ULONG references = 0;
  std::uint32_t peerReferences = 0;

 private:
  std::shared_ptr<Connection> connection_;
  std::uint64_t oid_;
  std::mutex proxiesLock_;
  std::vector<std::unique_ptr<InterfaceProxy>> proxies_;
};

// The private interface by which a proxy manager recognises itself in an object reference.
inline constexpr IID IID_IDobRemoteObject = guid("5B3C8E1A-6F0D-4C61-9B8E-3E0C2D7A9F41");

}  // namespace dob::com::remote
