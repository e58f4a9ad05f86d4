/*
 * Rebuilds watched folders as a disk would hold them after a sudden power cut, from a log in a
 * private temporary folder. The log is cleared and seeded by begin(), and environment() sets the
 * variables for a run under the preload library, optionally naming a frame, its occurrence and a
 * step to cut at. frames() and cutAfter() pick a cut point from a run's "T" lines, and cut()
 * reports whether a "C" line was logged. rebuild() takes the last "F" and "D" record per key
 * before the first "C" line, then recreates each watched folder from its own key, sparing the kept
 * paths.
 */
#include "host/tests/powercut/powercut.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <sstream>
#include <system_error>
#include <utility>

#include "host/tests/powercut/records.h"
#include "platform/os/files.h"

namespace dob::powercut {
namespace {

struct Entry {
  std::string key;
  bool folder = false;
  std::string name;
};

// The entries of a folder listing's payload.
std::vector<Entry> parseListing(const std::string& text) {
  // The tokens are read three at a time across the whole text, so line breaks do not matter. A
  // name whose hex does not decode drops its entry.
  std::vector<Entry> entries;
  std::istringstream lines(text);
  std::string key, kind, hexName;
  while (lines >> key >> kind >> hexName) {
    Entry entry{key, kind == "d", {}};
    if (fromHex(hexName, entry.name)) entries.push_back(std::move(entry));
  }
  return entries;
}

// What the disk holds after the cut: the payload of each inode's last record before it.
struct Durable {
  // Later records overwrite earlier ones for the same key, so each map keeps the last payload
  // logged before the cut.
  std::map<std::string, std::string> files, folders;  // key -> payload path
};

void removeAllBut(const std::filesystem::path& folder, const std::string& relative, const std::set<std::string>& keep) {
  std::error_code error;
  std::vector<std::filesystem::directory_entry> entries;
  // The entries are collected before any removal, because removing entries while a
  // directory_iterator walks them gives unspecified results.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) entries.push_back(entry);
  for (const auto& entry : entries) {
    const std::string name = relative.empty() ? entry.path().filename().string()
                                              : relative + "/" + entry.path().filename().string();
    if (keep.count(name) != 0) continue;
    // A symlink to a folder is removed as a link and not descended into, so nothing outside the
    // tree is touched.
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      removeAllBut(entry.path(), name, keep);
      std::filesystem::remove(entry.path(), error);  // kept files inside keep it
    } else {
      std::filesystem::remove(entry.path(), error);
    }
  }
}

bool writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::error_code error;
  // Removing the old entry first means a symlink at that path is replaced instead of being written
  // through.
  std::filesystem::remove(file, error);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A failed or zero-length write stops the loop, and the size check below then returns false.
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  ::close(fd);
  return done == bytes.size();
}

bool materialize(const Durable& durable, const std::filesystem::path& folder, const std::string& key,
                 const std::string& relative, const std::set<std::string>& keep, std::string& error) {
  // Keys are the ones the log assigns; a folder absent from durable.folders is left as
  // removeAllBut left it.
  const auto listed = durable.folders.find(key);
  if (listed == durable.folders.end()) return true;  // made in the run and never synced: empty
  std::string listing;
  if (!readFile(listed->second, listing)) {
    error = "the listing " + listed->second + " cannot be read";
    return false;
  }
  for (const Entry& entry : parseListing(listing)) {
    const std::string name = relative.empty() ? entry.name : relative + "/" + entry.name;
    if (keep.count(name) != 0) continue;
    const std::filesystem::path path = folder / entry.name;
    if (entry.folder) {
      std::error_code made;
      // The error is ignored because the folder may survive when it holds kept paths.
      std::filesystem::create_directory(path, made);
      if (!materialize(durable, path, entry.key, name, keep, error)) return false;
      continue;
    }
    std::string bytes;
    // A file with no synced copy is still written, but empty: its entry was durable and its
    // contents were not.
    const auto synced = durable.files.find(entry.key);
    if (synced != durable.files.end() && !readFile(synced->second, bytes)) {
      error = "the copy " + synced->second + " cannot be read";
      return false;
    }
    if (!writeBytes(path, bytes)) {
      error = path.string() + " cannot be written";
      return false;
    }
  }
  return true;
}

}  // namespace

void forgetTheRoad(const std::filesystem::path& folder) { removeAllBut(folder, "", keptOfATestFolder()); }

PowerCut::PowerCut(std::vector<std::filesystem::path> watched) {
  // mkdtemp replaces the XXXXXX in place, so `pattern` becomes the created folder's path.
  const std::filesystem::path parent = dob::os::privateTempFolder();
  std::filesystem::create_directories(parent);
  std::string pattern = (parent / "powercut-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern + " failed");
  log_ = pattern;
  for (auto& folder : watched) {
    std::filesystem::create_directories(folder);
    // Folders are canonicalized so that they match the paths the preloaded library sees, and so
    // that keyOf gets a stable form.
    watched_.push_back(std::filesystem::canonical(folder));
  }
}

PowerCut::~PowerCut() {
  std::error_code error;
  std::filesystem::remove_all(log_, error);
}

void PowerCut::begin() {
  std::error_code error;
  std::filesystem::remove_all(log_, error);
  std::filesystem::create_directories(log_);
  const LogWriter writer(log_.string(), ::write);
  std::vector<std::string> records;
  // All records are gathered before any line is written, so the log starts with the complete
  // snapshot of every watched folder.
  for (const auto& folder : watched_) writer.copyTree(folder.string(), records);
  for (const auto& record : records) writer.line(record);
}

std::unique_ptr<dob::host::testing::ScopedEnvironment> PowerCut::environment(const CutAt* cut) const {
  std::string watched;
  // With folders /a and /b this gives "/a:/b".
  for (const auto& folder : watched_) watched += (watched.empty() ? "" : ":") + folder.string();
  return std::make_unique<dob::host::testing::ScopedEnvironment>(
      std::initializer_list<std::pair<std::string, std::string>>{
          {"LD_PRELOAD", DOB_POWERCUT_PRELOAD},
          {kLogVariable, log_.string()},
          {kWatchVariable, watched},
          {kFrameVariable, cut != nullptr ? toHex(cut->frame.data(), cut->frame.size()) : ""},
          {kAtVariable, cut != nullptr ? std::to_string(cut->occurrence) : ""},
          {"DOB_KILL_AT", cut != nullptr ? cut->step : ""}});
}

std::vector<std::string> PowerCut::lines() const {
  std::string text;
  readFile((log_ / kLogFile).string(), text);
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

std::vector<std::string> PowerCut::frames() const {
  std::vector<std::string> result;
  for (const std::string& line : lines()) {
    if (line.rfind("T ", 0) != 0) continue;
    std::string bytes;
    // A "T" line is "T <field> <hex>", and the payload starts after the second space.
    if (fromHex(line.substr(line.find(' ', 2) + 1), bytes)) result.push_back(bytes);
  }
  return result;
}

CutAt PowerCut::cutAfter(const std::vector<std::string>& frames, size_t index) {
  // The occurrence counts equal frames up to and including `index`. For frames A, B, A and index
  // 2, this gives A with occurrence 2.
  CutAt cut{frames.at(index), 0, ""};
  for (size_t i = 0; i <= index; ++i) {
    if (frames[i] == cut.frame) ++cut.occurrence;
  }
  return cut;
}

bool PowerCut::cut() const {
  for (const std::string& line : lines()) {
    if (line.rfind("C ", 0) == 0) return true;
  }
  return false;
}

bool PowerCut::rebuild(const std::set<std::string>& keep, std::string& error) const {
  Durable durable;
  for (const std::string& line : lines()) {
    // Everything logged after the cut is lost, so reading stops at the first "C" line.
    if (line.rfind("C ", 0) == 0) break;
    std::istringstream fields(line);
    std::string kind, key, payload;
    if (!(fields >> kind >> key >> payload) || (kind != "F" && kind != "D")) continue;
    (kind == "F" ? durable.files : durable.folders)[key] = (log_ / payload).string();
  }
  for (const auto& folder : watched_) {
    // Clearing the folder first leaves only what the durable records recreate, plus the kept
    // paths.
    removeAllBut(folder, "", keep);
    if (!materialize(durable, folder, keyOf(folder.string()), "", keep, error)) return false;
  }
  return true;
}

}  // namespace dob::powercut
