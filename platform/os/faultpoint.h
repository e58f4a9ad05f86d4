// Fault injection for the tests of interrupted operations. A step of the road is marked with faultPoint("name");
// the environment of a process says what happens when it reaches one:
//
//   DOB_KILL_AT=step[@N]   the process ends itself at once with SIGKILL the Nth time (default: the first time) it
//                          reaches the step, as a crash, a kill or a power cut would end it: no destructor, no
//                          flush, no answer to a peer.
//   DOB_HOLD_AT=step[@N]   the process stops at the step until a test lets it go on: it opens the FIFO
//   DOB_HOLD_FOLDER=DIR    DIR/reached for writing (so a test that opens it for reading learns that the step was
//                          reached), then waits until DIR/release is opened for writing and closed. A test that
//                          says a time passed while it held the process (releaseHeld) has it go on as after a pause
//                          of that time on its clock (platform/os/clock.h: shortened as the process's fixed pauses
//                          are), so that what the process measures from before the step sees that time gone.
//   DOB_STEP_LOG=FILE      logStep appends "step detail" to FILE as one line (one write, so processes that share
//                          the file keep their lines whole and in the order they happened): a test sees the order of
//                          what a process did (a journal line on the disk) and of what a device then received.
//
// DOB_KILL_AT and DOB_HOLD_AT may each name several steps, separated by commas ("driver:a,driver:b@2"), each with its
// own count. Held steps share the folder's FIFOs: a test learns of each hold in turn (waitUntilHeld once for each, the
// next step reached only after the test learnt of the one before, as the test's own doing orders them), and one
// release lets every step that is held go on.
//
// The variables are inherited along the road (dobhost, the driver server, the device program), so one setting
// reaches the process the step belongs to. Step names start with the part of the road they belong to: "host:",
// "driver:", "devbase:", "com:". Without the variables a step costs one look at a cached value.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>
#include <string>

namespace dob::os {

void faultPoint(const char* step);

// Whether a step log is named (looked up each time, so that a test may name one for its own process).
bool stepLogged();
// Appends "step detail" to the step log, when one is named; a line end in `detail` is written as a blank.
void logStep(const char* step, std::string_view detail);

// A step of a child process between its start and its program (after the fork, before the exec), where only
// async-signal-safe calls may run. The parent decides, as it starts the child, whether this child is the one the
// variables name (the parent counts the children it starts); the child only carries it out.
class ForkedFaultPoint {
public:
    explicit ForkedFaultPoint(const char* step);
    // In the child: ends it at once, or holds it until the test lets it go, when it is the one; nothing otherwise.
    void reach() const noexcept;

private:
    bool kill_ = false;
    bool hold_ = false;
    std::string reached_;
    std::string release_;
};

// For a test that holds a process: makes the two FIFOs in `folder` (an existing folder of the test's own).
bool makeHoldFolder(const std::filesystem::path& folder);
// Waits until a held process has reached its step: true when it did within `limitMs` (a guard against a hang, not
// a measure of time).
bool waitUntilHeld(const std::filesystem::path& folder, int limitMs);
// Lets the held process go on; `passed`, when given, is the time it takes as passed while it was held (a held child
// between its start and its program takes none).
void releaseHeld(const std::filesystem::path& folder, std::chrono::milliseconds passed = {});

}  // namespace dob::os
