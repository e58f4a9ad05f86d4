// One device handle of the stand-in POSNET libraries and the simulated register behind it. Both libraries
// (libposnet.so and libhlapi.so) build on it: the handle, the open device and the requests are its objects.
//
// Files in the data folder (the current folder of the process):
//  - kStateFileName: the register's state (register.h), read when the device opens and written after every
//    command that changed it; a missing file is an empty register with the default settings;
//  - kScriptFileName: statuses injected into calls (script.h), read when the device opens;
//  - kJournalFileName: every call with its arguments and status, appended, one line each;
//  - kFaultFileName: faults of the line (a lost answer, a cut line) for calls of commands, counted across processes;
//  - the diagnostic log, when one is named: the same lines, from then on.
// Each process that opens the device is one session of the register, as each operation of the device
// program is one process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "platform/os/files.h"
#include "platform/serial/termiosline.h"
#include "plugins/posnet/libposnet.h"
#include "simulators/posnet/register.h"
#include "simulators/posnet/script.h"

namespace dob::sim::posnet {

inline constexpr const char* kStateFileName = "posnet-register.txt";
inline constexpr const char* kScriptFileName = "posnet-script.txt";
inline constexpr const char* kJournalFileName = "posnet-journal.txt";
// Faults of the line (simulators/common/faults.h, CallFaults): a lost answer, a cut line.
inline constexpr const char* kFaultFileName = "posnet-faults.txt";

// Requests a device keeps at most before it refuses new ones (POSNET_STATUS_TOO_MANY_REQUESTS).
inline constexpr size_t kMostRequests = 4096;

// What a completed request hands to its getter.
struct RequestResult {
  bool userLoggedIn = false;
  std::optional<Goods> goods;
  std::optional<Package> package;
};

enum class Reading { none, records, statistics };

class Session;

}  // namespace dob::sim::posnet

struct posnet_request {
  dob::sim::posnet::Session* session = nullptr;
  POSNET_STATUS status = POSNET_STATUS_OK;
  dob::sim::posnet::RequestResult result;
};

struct posnet_device {
  dob::sim::posnet::Session* session = nullptr;
};

namespace dob::sim::posnet {

class Session {
public:
  // A handle of a kind (POSNET_INTERFACE_*) whose files lie in `folder`.
  Session(uint32_t kind, std::filesystem::path folder);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  POSNET_STATUS setParameter(uint32_t parameter, const char* value);
  // Opens the device: the port (RS-232) or the address (Ethernet), the register's state and the script.
  // Null when it cannot be reached (the journal says why).
  posnet_device* open();
  POSNET_STATUS close();
  int serialPort() const;
  POSNET_STATUS setDebugFileName(const char* fileName);
  POSNET_STATUS setDebugLevel(int32_t level);

  // Carries out a command: journals it with its arguments, gives the scripted status or runs `action` on the
  // register (it may fill the request's result), writes the state after a command that may change it. Stores
  // the request in *request (null when none could be made) and returns its status.
  using Action = std::function<POSNET_STATUS(PosnetRegister&, RequestResult&)>;
  enum class Effect { reads, changes };
  POSNET_STATUS command(const char* function, const std::string& arguments, posnet_request** request,
                        Effect effect, const Action& action);
  // Ends a request of this session; false when it is none of its requests.
  bool endRequest(posnet_request* request);
  bool holds(const posnet_request* request) const;

  // Reading contexts and their next records.
  void startReading(RecordKind kind, Reading reading);
  POSNET_STATUS nextGoods(Reading reading, RequestResult& result);
  POSNET_STATUS nextPackage(Reading reading, RequestResult& result);
  // The record that POSS_BarcodeIns sets for a PLU: the one programmed last in this session, else the goods.
  void noteProgrammed(RecordKind kind, uint32_t plu);
  RecordKind barcodeRecord(uint32_t plu) const;

  // A line of the journal and of the diagnostic log.
  void note(const std::string& line);

private:
  bool openPort();
  bool loadFiles();
  void saveState();
  void saveScript();

  uint32_t m_kind;
  std::filesystem::path m_folder;
  std::string m_comSettings;
  std::string m_address;
  std::unique_ptr<posnet_device> m_device;
  std::unique_ptr<dob::serial::TermiosLine> m_port;
  dob::os::UniqueFile m_journal;
  dob::os::UniqueFile m_debugLog;
  int32_t m_debugLevel = POSNET_DEBUG_ALL;
  PosnetRegister m_register;
  StatusScript m_script;
  std::list<std::unique_ptr<posnet_request>> m_requests;
  Reading m_goodsReading = Reading::none;
  Reading m_packageReading = Reading::none;
  std::optional<uint32_t> m_goodsCursor;    // the last PLU handed out
  std::optional<uint32_t> m_packageCursor;
  std::optional<std::pair<RecordKind, uint32_t>> m_lastProgrammed;
};

// A text argument as the journal shows it: quoted, with control bytes escaped; "null" for none.
std::string quoted(const char* text);
// A status as the journal shows it ("0x43038E").
std::string hexStatus(POSNET_STATUS status);

}  // namespace dob::sim::posnet

struct posnet_handle {
  explicit posnet_handle(uint32_t kind) : session(kind, std::filesystem::current_path()) {}
  dob::sim::posnet::Session session;
};
