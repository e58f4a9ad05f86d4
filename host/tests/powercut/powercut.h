// A power cut in the middle of a road, for the tests: the road's processes run with the preload library
// (preload.cpp), which logs every sync of the watched folders and every frame written to the device's line, and
// ends the whole road at once after a chosen frame. The test then makes the watched folders what a disk would hold
// after such a cut: each folder as its last sync listed it, each file as its last sync left it (a folder or file
// never synced in the run as it was when the run began; a file made and never synced, empty), strictly: a new name
// or a rename lasts only once its folder was synced. The device (a simulator in the test) keeps what it did.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/tests/faultrun.h"

namespace dob::powercut {

// Where a cut comes: after a frame (its bytes and which writing of those bytes, 1 for the first; without bytes, the
// Nth frame of any kind), or at a step of the road that is no frame on a line (a fault point's name, "step@N" for
// its Nth time).
struct CutAt {
  std::string frame;
  long occurrence = 0;
  std::string step;
};

// What a rebuilt test folder keeps as it is: the registry (the machine's, not the road's), the rendezvous folder and
// the captured output of the runs.
inline std::set<std::string> keptOfATestFolder() {
  return {"registry.db", "registry.db-journal", "registry.db-wal", "registry.db-shm", "run", "stdout.txt", "stderr.txt"};
}

// Removes every file and folder of a test's folder but those keptOfATestFolder names: the road starts anew (no store,
// no data folder), on the same machine.
void forgetTheRoad(const std::filesystem::path& folder);

class PowerCut {
 public:
  // `watched`: the folders whose files a cut judges. The log goes to a private folder of its own, removed with it.
  explicit PowerCut(std::vector<std::filesystem::path> watched);
  ~PowerCut();
  PowerCut(const PowerCut&) = delete;
  PowerCut& operator=(const PowerCut&) = delete;

  // Starts the log of a run: what the watched folders hold now counts as on the disk.
  void begin();
  // The environment of a run that is only logged, or cut after `cut`'s frame; it holds while the value lives.
  std::unique_ptr<dob::host::testing::ScopedEnvironment> environment(const CutAt* cut = nullptr) const;

  // The frames the road wrote to its device's line, in order.
  std::vector<std::string> frames() const;
  // The cut for frame `index` of `frames`: that writing of its bytes.
  static CutAt cutAfter(const std::vector<std::string>& frames, size_t index);
  // The cut after the frame at `index` of a run, whatever its bytes (for runs whose frames carry other texts).
  static CutAt cutAfterFrameNumber(size_t index) { return {"", static_cast<long>(index) + 1, ""}; }
  // Whether the run was cut.
  bool cut() const;
  // The folder of the log (records.h).
  const std::filesystem::path& log() const { return log_; }
  // Makes the watched folders what the disk holds after the cut (or after the run, when it was not cut). Paths in
  // `keep` (relative to a watched folder) are left as they are: what the machine keeps apart from the road (the
  // registry, the rendezvous folder) or the device's own state kept in a file. False with `error` when the log
  // cannot be read.
  bool rebuild(const std::set<std::string>& keep, std::string& error) const;

 private:
  std::vector<std::string> lines() const;

  std::filesystem::path log_;
  std::vector<std::filesystem::path> watched_;
};

}  // namespace dob::powercut
