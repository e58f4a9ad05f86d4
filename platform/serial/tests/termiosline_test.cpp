/*
 * Exercises TermiosLine against a pseudo-terminal. Each test opens the slave through the line
 * while the fixture keeps the master, writing device input to it and reading back what the line
 * sends. Tests that pass a ManualClock check that time-outs and break lengths are spent on that
 * clock. Others cover exclusive opening, restoring saved settings on close, arbitrary speeds,
 * purging and draining, adopting a caller's descriptor, refusing paths that are not terminals, and
 * how classifyOpenError sorts error codes.
 */
#include "platform/serial/termiosline.h"

#include "platform/os/clock.h"
#include "platform/serial/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <vector>

namespace dob::serial {
namespace {

using namespace std::chrono_literals;

// Upper bound for waits that are expected to succeed; reaching it means the bytes never came.
constexpr milliseconds kGenerous = 5000ms;

// Holds 0 through 255 in order, so any translation, drop or marking shows up as a difference.
std::vector<std::uint8_t> allByteValues() {
  std::vector<std::uint8_t> bytes(256);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

// Loops because write may accept only part of the buffer. A failed ASSERT ends only this helper,
// and the test then compares whatever was delivered.
void writeAll(int descriptor, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(descriptor, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(put, 0) << std::strerror(errno);
    done += static_cast<std::size_t>(put);
  }
}

// Reads `count` bytes from the master, giving up when nothing comes for a generous while.
std::vector<std::uint8_t> readFromMaster(int master, std::size_t count) {
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < count) {
    pollfd entry{master, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(kGenerous.count())) <= 0) {
      break;
    }
    std::uint8_t chunk[512];
    // Asks for no more than is still missing, so bytes beyond count stay queued.
    ssize_t got = ::read(master, chunk, std::min(sizeof chunk, count - bytes.size()));
    if (got <= 0) {
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

class TermiosLineTest : public ::testing::Test {
 protected:
  // Opens the slave, with an optional clock for the line's time-outs. An open error is a non-fatal
  // failure, and the possibly null line is returned for the test to ASSERT on.
  std::unique_ptr<TermiosLine> openLine(const LineSettings& settings = {}, os::Clock* clock = nullptr) {
    std::error_code error;
    auto line = TermiosLine::open(pty.slavePath(), settings, error, OpenOptions{clock});
    EXPECT_FALSE(error) << error.message();
    return line;
  }
  // TIOCGEXCL reads the terminal's exclusive flag through the fixture's kept slave descriptor,
  // which does not depend on any line being open.
  bool terminalIsExclusive() {
    int exclusive = 0;
    EXPECT_EQ(::ioctl(pty.keptSlave(), TIOCGEXCL, &exclusive), 0);
    return exclusive != 0;
  }
  // Reads the device settings through the kept slave descriptor, so they can be compared before,
  // during and after a line is open.
  KernelTermios deviceSettings() {
    KernelTermios termios;
    EXPECT_FALSE(readKernelTermios(pty.keptSlave(), termios));
    return termios;
  }

  PseudoTerminal pty;
};

// All 256 values go each way. First they travel master to line, one readByte each; then they go
// back in one write whose count must be 256. No line errors may be recorded.
TEST_F(TermiosLineTest, AllByteValuesPassRawBothWays) {
  auto line = openLine();
  ASSERT_TRUE(line);
  const auto bytes = allByteValues();

  writeAll(pty.master(), bytes);
  std::vector<std::uint8_t> received;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::uint8_t byte = 0;
    IoResult result = line->readByte(byte, kGenerous);
    ASSERT_TRUE(result.ok()) << "byte " << i;
    received.push_back(byte);
  }
  EXPECT_EQ(received, bytes);

  IoResult sent = line->write(bytes, kGenerous);
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(sent.count, bytes.size());
  EXPECT_EQ(readFromMaster(pty.master(), bytes.size()), bytes);
  EXPECT_EQ(line->takeLineErrors(), 0u);
}

// With a ManualClock, a 60 s read returns timeout, leaves byte untouched and advances the clock by
// exactly 60000 ms.
TEST_F(TermiosLineTest, ReadTimesOutThroughTheLineClock) {
  os::ManualClock clock;
  auto line = openLine({}, &clock);
  ASSERT_TRUE(line);
  auto start = clock.now();
  std::uint8_t byte = 0x55;
  IoResult result = line->readByte(byte, 60000ms);
  EXPECT_EQ(result.status, IoStatus::timeout);
  EXPECT_EQ(result.count, 0u);
  EXPECT_EQ(byte, 0x55);
  EXPECT_EQ(clock.now() - start, 60000ms) << "the time-out is spent on the line's clock";
}

// A zero time-out also ends in timeout rather than waiting without limit.
TEST_F(TermiosLineTest, ReadTimesOutOnTheRealClock) {
  auto line = openLine();
  ASSERT_TRUE(line);
  std::uint8_t byte = 0;
  EXPECT_EQ(line->readByte(byte, 20ms).status, IoStatus::timeout);
  EXPECT_EQ(line->readByte(byte, 0ms).status, IoStatus::timeout);
}

// The refused second open must not clear the exclusive mode set by the first. Closing the first
// line clears it, and only then does a third open succeed.
TEST_F(TermiosLineTest, SecondOpenIsRefusedUntilTheFirstCloses) {
  auto first = openLine();
  ASSERT_TRUE(first);
  std::error_code error;
  auto second = TermiosLine::open(pty.slavePath(), LineSettings{}, error);
  EXPECT_FALSE(second);
  EXPECT_EQ(classifyOpenError(error), OpenFailure::accessDenied) << error.message();
  EXPECT_TRUE(terminalIsExclusive()) << "the refused open left the holder's exclusive mode alone";

  first->close();
  EXPECT_FALSE(terminalIsExclusive());
  auto third = TermiosLine::open(pty.slavePath(), LineSettings{}, error);
  EXPECT_TRUE(third) << error.message();
}

// Once the master is closed, the slave reports EIO, and both read and write surface it as ioError
// with that code.
TEST_F(TermiosLineTest, ClosedMasterGivesAnIoError) {
  auto line = openLine();
  ASSERT_TRUE(line);
  pty.closeMaster();
  std::uint8_t byte = 0;
  IoResult read = line->readByte(byte, kGenerous);
  EXPECT_EQ(read.status, IoStatus::ioError);
  EXPECT_EQ(read.error.value(), EIO);
  IoResult written = line->write(0x41, kGenerous);
  EXPECT_EQ(written.status, IoStatus::ioError);
  EXPECT_EQ(written.error.value(), EIO);
}

// The slave is first set cooked at 4800. Opening at 19200 makes it raw, and close must restore
// every field of the earlier state. A second close changes nothing, and isOpen stays false.
TEST_F(TermiosLineTest, CloseRestoresTheSavedSettings) {
  termios cooked{};
  ASSERT_EQ(::tcgetattr(pty.keptSlave(), &cooked), 0);
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_iflag |= ICRNL;
  cooked.c_oflag |= OPOST | ONLCR;
  ::cfsetspeed(&cooked, B4800);
  ASSERT_EQ(::tcsetattr(pty.keptSlave(), TCSANOW, &cooked), 0);
  const KernelTermios before = deviceSettings();

  LineSettings settings;
  settings.speed = 19200;
  auto line = openLine(settings);
  ASSERT_TRUE(line);
  KernelTermios during = deviceSettings();
  EXPECT_EQ(during.lflag, 0u);
  EXPECT_EQ(during.oflag, 0u);
  EXPECT_EQ(during.ospeed, 19200u);

  line->close();
  EXPECT_EQ(deviceSettings(), before);
  line->close();  // a second close does nothing
  EXPECT_FALSE(line->isOpen());
}

// 28800 has no standard B-code, yet the device must report it. configure on an open line changes
// the speed in place and returns no error.
TEST_F(TermiosLineTest, ArbitrarySpeedReachesTheDevice) {
  LineSettings settings;
  settings.speed = 28800;
  auto line = openLine(settings);
  ASSERT_TRUE(line);
  EXPECT_EQ(deviceSettings().ospeed, 28800u);
  settings.speed = 57600;
  ASSERT_FALSE(line->configure(settings));
  EXPECT_EQ(deviceSettings().ospeed, 57600u);
}

// DSR output flow gives not_supported, which is classified as other. A later open of the same
// slave succeeds, so the failed open left no exclusive hold.
TEST_F(TermiosLineTest, SettingsTheLineCannotTakeFailTheOpenAndLeaveNothingOpen) {
  LineSettings settings;
  settings.dsrOutputFlow = true;
  std::error_code error;
  EXPECT_FALSE(TermiosLine::open(pty.slavePath(), settings, error));
  EXPECT_EQ(error, std::make_error_code(std::errc::not_supported));
  EXPECT_EQ(classifyOpenError(error), OpenFailure::other);
  EXPECT_TRUE(openLine()) << "the failed open released the port";
}

// Three bytes wait and one is read. purge with its default scope then drops 0x32 and 0x33, so the
// next read times out.
TEST_F(TermiosLineTest, PurgeDropsWhatWaitsToBeRead) {
  auto line = openLine();
  ASSERT_TRUE(line);
  writeAll(pty.master(), {0x31, 0x32, 0x33});
  std::uint8_t byte = 0;
  ASSERT_TRUE(line->readByte(byte, kGenerous).ok());
  EXPECT_EQ(byte, 0x31);
  ASSERT_FALSE(line->purge());
  EXPECT_EQ(line->readByte(byte, 20ms).status, IoStatus::timeout);
}

// purge(input) discards the unread 0x42 but not the 0x43 already written. drainOutput then
// succeeds, and the master still receives 0x43.
TEST_F(TermiosLineTest, InputPurgeKeepsOutputAndDrainSeesAnEmptyQueue) {
  auto line = openLine();
  ASSERT_TRUE(line);
  writeAll(pty.master(), {0x41, 0x42});
  std::uint8_t byte = 0;
  ASSERT_TRUE(line->readByte(byte, kGenerous).ok());
  ASSERT_TRUE(line->write(0x43, kGenerous).ok());
  ASSERT_FALSE(line->purge(PurgeScope::input));
  EXPECT_EQ(line->readByte(byte, 20ms).status, IoStatus::timeout);
  EXPECT_TRUE(line->drainOutput(kGenerous).ok());
  EXPECT_EQ(readFromMaster(pty.master(), 1), std::vector<std::uint8_t>{0x43});
}

// A 1048576-byte write to a master nobody reads fills the terminal's buffers. The write therefore
// stops partway: some bytes count as sent, but not all.
TEST_F(TermiosLineTest, WriteTimesOutWhenTheOtherEndDoesNotRead) {
  os::ManualClock clock;
  auto line = openLine({}, &clock);
  ASSERT_TRUE(line);
  std::vector<std::uint8_t> big(1 << 20, 0x5A);
  IoResult result = line->write(big, 1000ms);
  EXPECT_EQ(result.status, IoStatus::timeout);
  EXPECT_GT(result.count, 0u);
  EXPECT_LT(result.count, big.size());
}

// A pseudo-terminal has no modem lines. Even so, asking for DTR and RTS on does not fail the open,
// setDtr reports true, and modemStatus has no value.
TEST_F(TermiosLineTest, PseudoTerminalHasNoModemLinesButOpensWithThemRequested) {
  LineSettings settings;
  settings.dtr = DtrControl::on;
  settings.rts = RtsControl::on;
  auto line = openLine(settings);
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->setDtr(true));
  EXPECT_FALSE(line->modemStatus().has_value());
}

// sendBreak(250ms, 40ms) sleeps 250 ms and then 40 ms on the line clock, in that order.
TEST_F(TermiosLineTest, BreakWaitsItsLengthOnTheLineClock) {
  os::ManualClock clock;
  auto line = openLine({}, &clock);
  ASSERT_TRUE(line);
  ASSERT_FALSE(line->sendBreak(250ms, 40ms));
  EXPECT_EQ(clock.sleeps(), (std::vector<os::Clock::Duration>{250ms, 40ms}));
}

// adopt takes a descriptor opened by the caller. It writes and reads through that descriptor and
// leaves the device settings unchanged. When the line is destroyed the descriptor stays open, so
// the caller closes it.
TEST_F(TermiosLineTest, AdoptedDescriptorIsNeitherReconfiguredNorClosed) {
  int descriptor = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  const KernelTermios before = deviceSettings();
  auto line = TermiosLine::adopt(descriptor);
  ASSERT_TRUE(line->isOpen());
  ASSERT_TRUE(line->write(0x42, kGenerous).ok());
  EXPECT_EQ(readFromMaster(pty.master(), 1), std::vector<std::uint8_t>{0x42});
  // A marked-input decoder would turn these five bytes into 0x41 and 0xFF, but the adopted line
  // must deliver all five.
  const std::vector<std::uint8_t> looksMarked{0xFF, 0x00, 0x41, 0xFF, 0xFF};
  writeAll(pty.master(), looksMarked);
  std::vector<std::uint8_t> received;
  std::uint8_t byte = 0;
  while (received.size() < looksMarked.size() && line->readByte(byte, kGenerous).ok()) {
    received.push_back(byte);
  }
  EXPECT_EQ(received, looksMarked) << "an unmarked terminal's bytes pass as they come";
  line.reset();
  EXPECT_NE(::fcntl(descriptor, F_GETFD), -1) << "the owner's descriptor stays open";
  EXPECT_EQ(deviceSettings(), before);
  ::close(descriptor);
}

struct NotATerminalCase {
  const char* name;
  std::string path;
  int expectedErrno;
};

class NotATerminalTest : public ::testing::TestWithParam<NotATerminalCase> {};

// Sentinel path that the test replaces with a freshly made empty file.
constexpr const char* kRegularFile = "<regular file>";

// Each path fails with its own errno, classified as notFound. A regular file must also still be
// empty afterwards, so the open neither truncated nor wrote to it.
TEST_P(NotATerminalTest, IsRefusedAsNoSuchPort) {
  const auto& c = GetParam();
  std::string path = c.path;
  std::filesystem::path plainFile;
  if (path == kRegularFile) {
    plainFile = std::filesystem::temp_directory_path() / ("dob_serial_plain_" + std::to_string(::getpid()));
    int descriptor = ::open(plainFile.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);
    path = plainFile.string();
  }
  std::error_code error;
  EXPECT_FALSE(TermiosLine::open(path, LineSettings{}, error));
  EXPECT_EQ(error.value(), c.expectedErrno) << error.message();
  EXPECT_EQ(classifyOpenError(error), OpenFailure::notFound);
  if (!plainFile.empty()) {
    EXPECT_EQ(std::filesystem::file_size(plainFile), 0u) << "the file is left as it was";
    std::filesystem::remove(plainFile);
  }
}

// Paths that exist but are not terminals (a file, /dev/null, a folder) give ENOTTY. A missing or
// empty path gives ENOENT.
INSTANTIATE_TEST_SUITE_P(Table, NotATerminalTest,
                         ::testing::Values(NotATerminalCase{"missing", "/dev/no-such-serial-port", ENOENT},
                                           NotATerminalCase{"empty", "", ENOENT},
                                           NotATerminalCase{"regularFile", kRegularFile, ENOTTY},
                                           NotATerminalCase{"characterDeviceNotTerminal", "/dev/null", ENOTTY},
                                           NotATerminalCase{"folder", "/tmp", ENOTTY}),
                         [](const auto& info) { return std::string(info.param.name); });

// ENOENT, ENXIO and EMFILE count as notFound. EBUSY, EACCES and EWOULDBLOCK count as accessDenied.
// Any other code, including one from the generic category, counts as other, and no error is none.
TEST(OpenFailureTest, ClassifiesLikeThePortErrors) {
  auto system = [](int value) { return std::error_code(value, std::system_category()); };
  EXPECT_EQ(classifyOpenError({}), OpenFailure::none);
  EXPECT_EQ(classifyOpenError(system(ENOENT)), OpenFailure::notFound);
  EXPECT_EQ(classifyOpenError(system(ENXIO)), OpenFailure::notFound);
  EXPECT_EQ(classifyOpenError(system(EMFILE)), OpenFailure::notFound);
  EXPECT_EQ(classifyOpenError(system(EBUSY)), OpenFailure::accessDenied);
  EXPECT_EQ(classifyOpenError(system(EACCES)), OpenFailure::accessDenied);
  EXPECT_EQ(classifyOpenError(system(EWOULDBLOCK)), OpenFailure::accessDenied);
  EXPECT_EQ(classifyOpenError(system(EIO)), OpenFailure::other);
  EXPECT_EQ(classifyOpenError(std::make_error_code(std::errc::invalid_argument)), OpenFailure::other);
}

}  // namespace
}  // namespace dob::serial
