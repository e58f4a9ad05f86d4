// What PowerCut makes of a watched folder from a log: each case changes the folder, logs syncs as the preloaded library
// would (a file's bytes, a folder's listing) and perhaps the cut, then rebuilds the folder as a disk holds it. And what
// the preloaded library lets a road's process do once the road is cut.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/tests/powercut/powercut.h"
#include "host/tests/powercut/records.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "platform/serial/pty.h"

namespace dob::powercut {
namespace {

using Contents = std::map<std::string, std::string>;  // name -> bytes

class Folder {
 public:
  Folder(std::filesystem::path root, const PowerCut& cut) : root_(std::move(root)), writer_(cut.log().string(), ::write) {}
  // Writes the file in place (its inode stays).
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream file(root_ / name, std::ios::binary | std::ios::trunc);
    file << bytes;
  }
  void rename(const std::string& from, const std::string& to) { std::filesystem::rename(root_ / from, root_ / to); }
  void remove(const std::string& name) { std::filesystem::remove(root_ / name); }
  void makeFolder(const std::string& name) { std::filesystem::create_directory(root_ / name); }
  // A sync of the file or folder `name` ("" for the watched folder itself).
  void sync(const std::string& name) {
    const std::filesystem::path path = name.empty() ? root_ : root_ / name;
    std::string record;
    ASSERT_TRUE(writer_.copy(path.string(), keyOf(path.string()), std::filesystem::is_directory(path) ? 'D' : 'F',
                             record));
    ASSERT_TRUE(writer_.line(record));
  }
  void cut() { ASSERT_TRUE(writer_.line("C 1")); }

  // Every file under the folder, by its path relative to it.
  Contents contents() const {
    Contents result;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      if (entry.is_regular_file())
        result[entry.path().lexically_relative(root_).string()] = dob::host::testing::readText(entry.path());
    }
    return result;
  }

 private:
  std::filesystem::path root_;
  LogWriter writer_;
};

struct Case {
  const char* name;
  std::function<void(Folder&)> run;
  Contents after;  // what the disk holds after the cut; the folder starts with "old.txt" = "old"
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

const Case kCases[] = {
    {"a change never synced is lost", [](Folder& f) { f.write("old.txt", "changed"); }, {{"old.txt", "old"}}},
    {"a synced change lasts", [](Folder& f) { f.write("old.txt", "changed"); f.sync("old.txt"); },
     {{"old.txt", "changed"}}},
    {"a new file synced in a folder never synced is not there",
     [](Folder& f) { f.write("new.txt", "new"); f.sync("new.txt"); }, {{"old.txt", "old"}}},
    {"a new file and its folder synced are there", [](Folder& f) {
       f.write("new.txt", "new"); f.sync("new.txt"); f.sync("");
     }, {{"old.txt", "old"}, {"new.txt", "new"}}},
    {"a new file whose folder alone was synced is there, empty", [](Folder& f) {
       f.write("new.txt", "new"); f.sync("");
     }, {{"old.txt", "old"}, {"new.txt", ""}}},
    {"a rename over a file lasts once its folder is synced", [](Folder& f) {
       f.write("old.tmp", "replaced"); f.sync("old.tmp"); f.rename("old.tmp", "old.txt"); f.sync("");
     }, {{"old.txt", "replaced"}}},
    {"a rename whose folder was not synced leaves the old file", [](Folder& f) {
       f.write("old.tmp", "replaced"); f.sync("old.tmp"); f.rename("old.tmp", "old.txt");
     }, {{"old.txt", "old"}}},
    {"a removal lasts once its folder is synced", [](Folder& f) { f.remove("old.txt"); f.sync(""); }, {}},
    {"a removal whose folder was not synced leaves the file", [](Folder& f) { f.remove("old.txt"); },
     {{"old.txt", "old"}}},
    {"a new folder lasts with what its own listing names", [](Folder& f) {
       f.makeFolder("sub"); f.write("sub/a.txt", "a"); f.sync("sub/a.txt"); f.sync("sub"); f.sync("");
     }, {{"old.txt", "old"}, {"sub/a.txt", "a"}}},
    {"a new folder whose own listing was never synced is empty", [](Folder& f) {
       f.makeFolder("sub"); f.write("sub/a.txt", "a"); f.sync("sub/a.txt"); f.sync("");
     }, {{"old.txt", "old"}}},
    {"syncs after the cut do not count", [](Folder& f) {
       f.write("old.txt", "before"); f.sync("old.txt"); f.cut(); f.write("old.txt", "after"); f.sync("old.txt");
     }, {{"old.txt", "before"}}},
};

class PowerCutRebuild : public ::testing::TestWithParam<Case> {
 protected:
  dob::host::testing::TempFolder folder;
};

TEST_P(PowerCutRebuild, TheFolderIsWhatTheDiskHolds) {
  const std::filesystem::path watched = folder / "watched";
  std::filesystem::create_directories(watched);
  dob::host::testing::writeText(watched / "old.txt", "old");
  PowerCut powerCut({watched});
  powerCut.begin();
  Folder changes(watched, powerCut);
  GetParam().run(changes);
  ASSERT_FALSE(HasFatalFailure());
  std::string error;
  ASSERT_TRUE(powerCut.rebuild({}, error)) << error;
  EXPECT_EQ(changes.contents(), GetParam().after);
}

TEST_F(PowerCutRebuild, KeptNamesStayAsTheyAre) {
  const std::filesystem::path watched = folder / "watched";
  std::filesystem::create_directories(watched);
  PowerCut powerCut({watched});
  powerCut.begin();
  Folder changes(watched, powerCut);
  changes.write("device.txt", "cleared");
  std::string error;
  ASSERT_TRUE(powerCut.rebuild({"device.txt"}, error)) << error;
  EXPECT_EQ(changes.contents(), (Contents{{"device.txt", "cleared"}}));
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return dob::host::testing::testName(info.param.name); }

INSTANTIATE_TEST_SUITE_P(Cases, PowerCutRebuild, ::testing::ValuesIn(kCases), caseName);

// The cut ends the road's processes one after another; one not ended yet (or forked before the cut and started after
// it) that writes to the device's line ends there, with nothing sent: the device acts on no frame after the cut, as
// the disk keeps no sync after it.
TEST(PowerCutRoad, AProcessOfTheRoadSendsTheDeviceNothingAfterTheCut) {
  dob::host::testing::TempFolder folder;
  dob::serial::PseudoTerminal line;
  PowerCut powerCut({folder / "watched"});
  powerCut.begin();
  const auto road = powerCut.environment();
  // A step of the road that is no frame: the process ends itself with SIGKILL.
  dob::host::testing::runCaptured("/bin/sh", {"-c", "kill -9 $$"}, folder.path());
  ASSERT_TRUE(powerCut.cut());
  const auto after = dob::host::testing::runCaptured("/bin/sh", {"-c", "printf x > '" + line.slavePath() + "'"},
                                                     folder.path());
  pollfd master{line.master(), POLLIN, 0};
  EXPECT_EQ(::poll(&master, 1, 0), 0) << "the device received a frame written after the cut";
  EXPECT_EQ(powerCut.frames(), std::vector<std::string>{}) << after.status;
}

}  // namespace
}  // namespace dob::powercut
