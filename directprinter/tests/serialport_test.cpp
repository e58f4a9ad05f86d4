// The printer's serial port: on a pseudo-terminal (open, exclusivity, time-outs, hang-up, settings put back)
// and on the scripted fake line (failure codes, re-read buffer, multiplexers).
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "directprinter/serialport.h"
#include "directprinter/tests/portfixture.h"
#include "platform/serial/pty.h"
#include "platform/serial/tests/lineholderprocess.h"
#include "simulators/common/multiplexers.h"

namespace {

using namespace directprintertest;
using namespace std::chrono_literals;
using dob::serial::FakeLine;

// Reads what the port sent, waiting a generous while for each byte.
std::string readMaster(int master, size_t count) {
  // Collects bytes until count have arrived; each poll waits at most 5000 ms, and a poll time-out
  // or error, or a read of zero or less, ends the loop early, so a short string comes back and the
  // test's comparison fails instead of hanging.
  std::string bytes;
  while (bytes.size() < count) {
    pollfd entry{master, POLLIN, 0};
    if (::poll(&entry, 1, 5000) <= 0) break;
    char chunk[64];
    // The read size is capped by both the chunk and the bytes still wanted, so no byte beyond
    // count is taken from the master; any surplus stays for a later call.
    const ssize_t got = ::read(master, chunk, std::min(sizeof chunk, count - bytes.size()));
    if (got <= 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  return bytes;
}

void writeMaster(int master, const std::string& bytes) {
  // A fatal assertion inside a void helper returns only from the helper, so after a short write
  // the calling test goes on with its next step.
  ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The port as the printer protocol sets it before an open, on the pseudo-terminal.
void printerSettings(CSerialPort& port, const std::string& path) {
  // Only these fields are set; every other setting keeps what the port held before, so tests
  // change extra fields after this call.
  port.settings.portName = path;
  port.settings.speed = 9600;
  port.settings.parity = 0;
  port.settings.readTimeout = port.settings.writeTimeout = 10000;
  port.settings.xonXoffOutput = 1;
}

class PtyPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock goes in before the open so every wait and time-out of the port runs on the scaled
    // clock.
    port.setClock(&clock);
    printerSettings(port, pty.slavePath());
    ASSERT_TRUE(port.resetBuffers());
  }

  // Members are built in this order and destroyed in reverse, so the port is destroyed while the
  // pseudo-terminal and the clock still exist.
  PrivateFolder folder;
  dob::serial::PseudoTerminal pty;
  dob::os::ScaledClock clock{0.005};  // a 10000 ms time-out lasts 50 ms
  CBufferedSerialPort port;
};

TEST_F(PtyPortTest, ASecondOpenOfTheSameTerminalIsRefused) {
  // The second object on the same path fails, and a second open of the already open port also
  // fails without closing it: the byte 0x05 still reaches the master.
  ASSERT_EQ(port.openSerialPort(), kPrtclOk);
  CBufferedSerialPort other;
  other.setClock(&clock);
  printerSettings(other, pty.slavePath());
  EXPECT_EQ(other.openSerialPort(), kPrtclOpenFailed);
  EXPECT_FALSE(other.isOpen());
  EXPECT_EQ(port.openSerialPort(), kPrtclOpenFailed) << "the port is open already";
  EXPECT_EQ(port.writeByte(0x05), kPrtclOk) << "the first open goes on working";
  EXPECT_EQ(readMaster(pty.master(), 1), "\x05");
}

TEST_F(PtyPortTest, NoAnswerIsAReadTimeOut) {
  port.setDumpFile((folder.path() / "t.dmp").string());
  ASSERT_EQ(port.openSerialPort(), kPrtclOk);
  uint8_t byte = 0;
  // Nothing was written to the master yet, so the read ends with the time-out code; the time-out
  // leaves nothing in the dump, which holds only the one record of 0x06.
  EXPECT_EQ(port.readByte(byte), kPrtclReadTimeout);
  writeMaster(pty.master(), "\x06");
  EXPECT_EQ(port.readByte(byte), kPrtclOk);
  EXPECT_EQ(byte, 0x06);
  port.closeSerialPort();
  EXPECT_EQ(dumpRecords(folder.path() / "t.dmp"), (Bytes{1, 0x06}));
}

TEST_F(PtyPortTest, AClosedMasterGivesTheIoCodes) {
  ASSERT_EQ(port.openSerialPort(), kPrtclOk);
  // With the master gone, both directions report the I/O failure codes, not time-outs.
  pty.closeMaster();
  uint8_t byte = 0;
  EXPECT_EQ(port.readByte(byte), kPrtclReadFailed);
  EXPECT_EQ(port.writeByte(0x05), kPrtclWriteFailed);
}

TEST_F(PtyPortTest, RollbackReplaysWithoutTouchingTheDeviceOrTheDump) {
  port.setDumpFile((folder.path() / "r.dmp").string());
  ASSERT_EQ(port.openSerialPort(), kPrtclOk);
  writeMaster(pty.master(), "ABC");
  std::string first;
  // The mark is taken before the three reads so the rollback returns to just before 'A'.
  port.mark();
  for (int k = 0; k < 3; ++k) {
    uint8_t byte = 0;
    ASSERT_EQ(port.readByte(byte), kPrtclOk);
    first += static_cast<char>(byte);
  }
  port.rollback();
  std::string again;
  // No new bytes were written to the master: these reads are served from the re-read buffer, and
  // the dump shows each byte once, from the first reads only.
  for (int k = 0; k < 3; ++k) {
    uint8_t byte = 0;
    ASSERT_EQ(port.readByte(byte), kPrtclOk);
    again += static_cast<char>(byte);
  }
  EXPECT_EQ(first, "ABC");
  EXPECT_EQ(again, "ABC");
  port.closeSerialPort();
  EXPECT_EQ(dumpRecords(folder.path() / "r.dmp"), (Bytes{1, 'A', 1, 'B', 1, 'C'}));
}

TEST_F(PtyPortTest, CloseWaitsThenPutsBackTheTerminalsSettings) {
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.keptSlave(), &before), 0);
  before.c_lflag |= ICANON | ECHO;
  before.c_iflag &= ~static_cast<tcflag_t>(IXON);
  ::cfsetispeed(&before, B1200);
  ::cfsetospeed(&before, B1200);
  ASSERT_EQ(::tcsetattr(pty.keptSlave(), TCSANOW, &before), 0);
  // Read back after setting because tcsetattr succeeds when any of the changes took; the later
  // comparison is against what the terminal really holds.
  ASSERT_EQ(::tcgetattr(pty.keptSlave(), &before), 0);

  dob::os::ManualClock manual;
  port.setClock(&manual);
  port.settings.dtrControl = port.settings.rtsControl = 1;  // as for temo: a terminal without modem lines is fine
  ASSERT_EQ(port.openSerialPort(), kPrtclOk);
  termios open{};
  ASSERT_EQ(::tcgetattr(pty.keptSlave(), &open), 0);
  // At open the port clears canonical mode, turns on output XON/XOFF from xonXoffOutput, and sets
  // 9600 baud over the values put in above.
  EXPECT_EQ(open.c_lflag & ICANON, 0u);
  EXPECT_NE(open.c_iflag & IXON, 0u);
  EXPECT_EQ(::cfgetospeed(&open), B9600);

  port.closeSerialPort();
  // The close sleeps exactly once, for 1000 ms, on the manual clock set before the open.
  EXPECT_EQ(manual.sleeps(), (std::vector<dob::os::Clock::Duration>{1000ms}));
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.keptSlave(), &after), 0);
  // Flags and speed must all match the values read back before the open, so the close restores the
  // terminal's own settings, not defaults.
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(::cfgetospeed(&after), B1200);
  port.closeSerialPort();  // closing a closed port does nothing
  // The second close adds no sleep, so the count stays at one.
  EXPECT_EQ(manual.sleeps().size(), 1u);
}

TEST_F(PtyPortTest, SettingsTheTerminalCannotTakeDoNotFailTheOpen) {
  // A flow setting the pseudo-terminal cannot carry out; the open still succeeds and a written
  // byte still arrives.
  port.settings.dsrOutputFlow = 1;
  ASSERT_EQ(port.openSerialPort(), kPrtclOk);
  EXPECT_EQ(port.writeByte('x'), kPrtclOk);
  EXPECT_EQ(readMaster(pty.master(), 1), "x");
}

// Another program takes the port a moment before the open and keeps it 1.5 s: the open waits for it.
TEST_F(PtyPortTest, APortAnotherProgramHoldsForAMomentOpensOnceItLetsGo) {
  dob::serial::testing::LineHolderProcess holder(pty.slavePath(), 1500ms);
  // The holder must have the terminal before the open starts, or the test would not exercise the
  // wait.
  ASSERT_TRUE(holder.held());
  ASSERT_EQ(port.openSerialPort(), kPrtclOk);
  // A successful open leaves no failure text behind.
  EXPECT_TRUE(port.openFailure().empty());
  EXPECT_EQ(port.writeByte('x'), kPrtclOk);
  EXPECT_EQ(readMaster(pty.master(), 1), "x");
  EXPECT_EQ(holder.release(), 0);
}

// A port held for good fails the open once it gave up: the port names the error and the program that holds it, and
// the dump of that open holds the same words as its only record.
TEST_F(PtyPortTest, APortHeldForGoodFailsNamingTheHolderAndItsDumpSaysWhy) {
  port.setDumpFile((folder.path() / "refused.dmp").string());
  // With no duration the holder keeps the terminal until release is called.
  dob::serial::testing::LineHolderProcess holder(pty.slavePath(), std::nullopt);
  ASSERT_TRUE(holder.held());
  EXPECT_EQ(port.openSerialPort(), kPrtclOpenFailed);
  EXPECT_FALSE(port.isOpen());
  // The expected holder name is the helper's file name cut to 15 characters, the length the kernel
  // keeps for a process name.
  const std::string program = std::filesystem::path(DOB_LINEHOLDER_PATH).filename().string().substr(0, 15);
  const std::string reason = "EAGAIN, port zajmuje " + program + ", proces " + std::to_string(holder.pid());
  EXPECT_EQ(port.openFailure(), reason);
  EXPECT_EQ(holder.release(), 0);

  const std::string note = "Nie mo\xBFna otworzy\xE6 portu szeregowego '" + pty.slavePath() + "': " + reason;
  // The record starts with 0x08, then the note's length in one byte followed by three zero bytes;
  // this layout holds only while the note is shorter than 256 bytes.
  const std::string record = std::string{'\x08', static_cast<char>(note.size()), '\0', '\0', '\0'} + note;
  EXPECT_EQ(dumpRecords(folder.path() / "refused.dmp"), bytesOf(record));

  // After the holder lets go, the same port object opens and its failure text is cleared.
  ASSERT_EQ(port.openSerialPort(), kPrtclOk) << "the port opens once the holder let go";
  EXPECT_TRUE(port.openFailure().empty());
}

TEST(PortOpen, AMissingPortIsNotOpened) {
  CBufferedSerialPort port;
  port.settings.portName = "/dev/no-such-printer-port";
  EXPECT_EQ(port.openSerialPort(), kPrtclOpenFailed);
  EXPECT_FALSE(port.isOpen());
  uint8_t byte = 0;
  // A port that never opened reports a read failure, not a time-out, and closing it still returns
  // kPrtclOk.
  EXPECT_EQ(port.readByte(byte), kPrtclReadFailed);
  EXPECT_EQ(port.closeSerialPort(), kPrtclOk);
}

// ---- On the scripted fake line ------------------------------------------------------------------------------

class FakePortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // useFakeLine gives the fixture its line pointer, which every test dereferences; the port is
    // open before each test body runs.
    useFakeLine(port, clock, line);
    ASSERT_TRUE(port.resetBuffers());
    ASSERT_EQ(port.openSerialPort(), kPrtclOk);
  }
  // EXPECT rather than ASSERT, so a failed read is reported and a zero byte is appended in its
  // place.
  std::string readBytes(size_t count) {
    std::string bytes;
    for (size_t k = 0; k < count; ++k) {
      uint8_t byte = 0;
      EXPECT_EQ(port.readByte(byte), kPrtclOk);
      bytes += static_cast<char>(byte);
    }
    return bytes;
  }

  dob::os::ManualClock clock;
  CBufferedSerialPort port;
  FakeLine* line = nullptr;
};

TEST_F(FakePortTest, FailuresOfReadsAndWrites) {
  uint8_t byte = 0;
  line->queueSilence();
  EXPECT_EQ(port.readByte(byte), kPrtclReadTimeout);
  line->queueReadFailure(std::make_error_code(std::errc::io_error));
  EXPECT_EQ(port.readByte(byte), kPrtclReadFailed);
  line->queueBadByte('z', dob::serial::kLineErrorParity);
  line->queueSilence();
  EXPECT_EQ(port.readByte(byte), kPrtclOk) << "a byte with a line error is still a byte";
  // A parity error flagged on the previous byte turns the following silence into kPrtclReadFailed
  // instead of a time-out.
  EXPECT_EQ(port.readByte(byte), kPrtclReadFailed) << "a time-out after a line error is an I/O failure";
  line->limitWrites(0);
  EXPECT_EQ(port.writeByte(1), kPrtclWriteTimeout);
  // The write limit is lifted first, so the failure that follows comes from failWrites alone.
  line->limitWrites(std::nullopt);
  line->failWrites(std::make_error_code(std::errc::io_error));
  EXPECT_EQ(port.writeByte(1), kPrtclWriteFailed);
  EXPECT_EQ(port.getResult(), kPrtclWriteFailed);
}

TEST_F(FakePortTest, TheLineGetsThePrintersSettings) {
  // Settings reach the line only at open, so the port is closed, changed and opened again.
  port.closeSerialPort();
  port.settings.speed = 19200;
  port.settings.parity = 0;
  port.settings.xonXoffOutput = 1;
  port.settings.dtrControl = port.settings.rtsControl = 1;
  ASSERT_EQ(port.openSerialPort(), kPrtclOk);
  const dob::serial::LineSettings& s = line->settings();
  EXPECT_EQ(s.speed, 19200u);
  // Data bits, stop bits and input XON/XOFF were never set by the test: these are the values the
  // open passes on its own.
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.parity, dob::serial::Parity::none);
  EXPECT_EQ(s.stopBits, dob::serial::StopBits::one);
  EXPECT_TRUE(s.xonXoffOutput);
  EXPECT_FALSE(s.xonXoffInput);
  EXPECT_EQ(s.dtr, dob::serial::DtrControl::on);
  EXPECT_EQ(s.rts, dob::serial::RtsControl::on);
}

TEST_F(FakePortTest, WritingAStreamSendsEveryByteUntilAWriteFails) {
  std::istringstream text("ESC P\r 1 ");
  EXPECT_EQ(port.writeStream(text), kPrtclOk);
  EXPECT_EQ(std::string(line->written().begin(), line->written().end()), "ESC P\r 1 ");
  line->clearWritten();
  // Only two bytes are accepted, so the stream stops at the first refused byte and reports a write
  // time-out.
  line->limitWrites(2);
  std::istringstream more("abcdef");
  EXPECT_EQ(port.writeStream(more), kPrtclWriteTimeout);
  EXPECT_EQ(std::string(line->written().begin(), line->written().end()), "ab");
}

TEST_F(FakePortTest, AFrameGoesToTheLineInOneWrite) {
  std::vector<std::string> writes;
  // The hook stores each write call as one string, so a single entry proves the whole frame went
  // out in one write.
  line->setWriteHook([&](std::span<const std::uint8_t> bytes) { writes.emplace_back(bytes.begin(), bytes.end()); });
  std::istringstream frame("\x1bP1;0$lTowar\r1\r\x1b\\");
  EXPECT_EQ(port.writeStream(frame), kPrtclOk);
  EXPECT_EQ(writes, std::vector<std::string>{"\x1bP1;0$lTowar\r1\r\x1b\\"});
  std::istringstream empty("");
  EXPECT_EQ(port.writeStream(empty), kPrtclOk);
  EXPECT_EQ(writes.size(), 1u) << "nothing to write, no write";
}

// Trace: after "AB" is read and rolled back, A and B wait for re-reading; the next mark reads A
// only, and its rollback puts A after the still-waiting B, giving "BAC" with C from the line;
// commit then empties the buffer.
TEST_F(FakePortTest, RolledBackBytesComeAfterThoseStillWaiting) {
  line->queueIncoming("ABC");
  port.mark();
  EXPECT_EQ(readBytes(2), "AB");
  port.rollback();
  EXPECT_EQ(port.pendingRereadBytes(), 2u);
  port.mark();
  EXPECT_EQ(readBytes(1), "A");
  port.rollback();  // B was still waiting: it stays ahead of A
  EXPECT_EQ(readBytes(3), "BAC");
  port.mark();
  line->queueIncoming("D");
  EXPECT_EQ(readBytes(1), "D");
  port.commit();
  EXPECT_EQ(port.pendingRereadBytes(), 0u);
}

TEST_F(FakePortTest, RecordingKeepsTheLast1024Bytes) {
  std::string incoming;
  // Values run 0 to 250 and repeat, so neighbouring bytes differ and a shift of one position would
  // show in the comparison.
  for (int k = 0; k < 1025; ++k) incoming += static_cast<char>(k % 251);
  line->queueIncoming(incoming);
  port.mark();
  readBytes(1025);
  port.rollback();
  // 1025 bytes were read since the mark but only 1024 are kept, so the first byte is gone.
  EXPECT_EQ(port.pendingRereadBytes(), 1024u);
  EXPECT_EQ(readBytes(1024), incoming.substr(1)) << "the oldest byte is lost";
}

TEST_F(FakePortTest, ANewConnectionDoesNotSeeBytesAnOldOneLeftUnread) {
  line->queueIncoming("\x15");
  port.mark();
  readBytes(1);
  port.rollback();
  port.closeSerialPort();
  // Reopening drops the rolled-back byte, so the read gets only the byte queued after the open.
  ASSERT_EQ(port.openSerialPort(), kPrtclOk);
  EXPECT_EQ(port.pendingRereadBytes(), 0u);
  line->queueIncoming("\x06");
  EXPECT_EQ(readBytes(1), "\x06");
}

// ---- Multiplexers ---------------------------------------------------------------------------------------------

class MultiplexerTest : public FakePortTest {
 protected:
  void SetUp() override {
    ::setenv("DOBMAR_SETTINGS_DIR", folder.path().c_str(), 1);
    FakePortTest::SetUp();
  }
  void TearDown() override { ::unsetenv("DOBMAR_SETTINGS_DIR"); }
  std::vector<dob::os::Clock::Duration> sleepsSince(size_t first) const {
    const auto all = clock.sleeps();
    // first must not exceed the number of sleeps already recorded, or the range is invalid.
    return {all.begin() + static_cast<std::ptrdiff_t>(first), all.end()};
  }
  // Line changes of a kind since the event with this index.
  size_t lineEvents(size_t first, FakeLine::EventKind kind, bool on) const {
    size_t count = 0;
    const auto& events = line->events();
    for (size_t k = first; k < events.size(); ++k) count += events[k].kind == kind && events[k].on == on ? 1 : 0;
    return count;
  }

  PrivateFolder folder;
};

TEST_F(MultiplexerTest, FalwiStepsToTheChannelWithTheWaitsOfTheSettingsFile) {
  // The file is written after SetUp; the 7, 5 and 40 ms waits match FALWIT1, FALWIT2 and FALWIT4,
  // while the 3 ms waits are not in the file.
  std::ofstream(folder.path() / "DobDrv.ini") << "[FALWI]\nFALWIT1=7\nFALWIT2=5\nFALWIT4=40\n";
  dob::sim::FalwiSwitch falwi(*line, 1);
  const size_t before = clock.sleeps().size();
  EXPECT_TRUE(port.selectFalwiChannel(3));
  EXPECT_EQ(falwi.channel(), 3u);
  EXPECT_FALSE(falwi.selecting());
  EXPECT_TRUE(line->rts());
  EXPECT_EQ(sleepsSince(before), (std::vector<dob::os::Clock::Duration>{7ms, 5ms, 3ms, 5ms, 3ms, 5ms, 40ms}));
}

TEST_F(MultiplexerTest, FalwiGivesUpAfter32PulsesWithRtsHigh) {
  dob::sim::FalwiSwitch falwi(*line, 1);
  falwi.setStuck(true);
  const size_t before = line->events().size();
  EXPECT_FALSE(port.selectFalwiChannel(4));
  EXPECT_TRUE(line->rts());
  // A switch that never moves gets 32 DTR-off pulses before the selection gives up, with RTS left
  // high.
  EXPECT_EQ(lineEvents(before, FakeLine::EventKind::dtr, false), 32u);
}

TEST_F(MultiplexerTest, FalwiStopsWhenTheOperationIsCancelled) {
  dob::sim::FalwiSwitch falwi(*line, 1);
  int asked = 0;
  port.cancelCheck = [&asked] { return ++asked > 3; };
  EXPECT_FALSE(port.selectFalwiChannel(9));
  // The check returns true on its fourth call, so the selection asks four times and stops with the
  // switch still selecting.
  EXPECT_EQ(asked, 4);
  EXPECT_TRUE(falwi.selecting()) << "the selection is left running";
}

TEST_F(MultiplexerTest, ElzabChannelsByTheModemLines) {
  struct Case { unsigned channel; bool dtr; bool rts; };
  for (const Case& c : {Case{1, false, true}, Case{2, true, true}, Case{3, false, false}, Case{4, true, false}}) {
    const size_t before = clock.sleeps().size();
    EXPECT_TRUE(port.selectElzabChannel(c.channel));
    EXPECT_EQ(dob::sim::elzabChannel(line->dtr(), line->rts()), c.channel);
    // Each Elzab selection waits exactly one 50 ms pause after setting the modem lines.
    EXPECT_EQ(sleepsSince(before), (std::vector<dob::os::Clock::Duration>{50ms}));
  }
  const size_t events = line->events().size();
  // Channels outside 1 to 4 are refused without touching DTR or RTS.
  EXPECT_FALSE(port.selectElzabChannel(0));
  EXPECT_FALSE(port.selectElzabChannel(5));
  EXPECT_EQ(line->events().size(), events) << "lines untouched";
}

TEST_F(MultiplexerTest, MpxChannelsByCommandBytes) {
  const auto written = [&] { return std::string(line->written().begin(), line->written().end()); };
  size_t before = clock.sleeps().size();
  // Each "$$$" followed by a digit goes out as "$$$" and a byte of that digit's value, with a 50
  // ms pause after each group.
  EXPECT_TRUE(port.selectMpxChannels("$$$1$$$3"));
  EXPECT_EQ(written(), "$$$\x01$$$\x03");
  EXPECT_EQ(sleepsSince(before), (std::vector<dob::os::Clock::Duration>{50ms, 50ms}));
  line->clearWritten();
  // A trailing group without its digit is refused before anything is sent, unlike the bad channel
  // 0 below, which is caught only after the groups ahead of it went out.
  EXPECT_FALSE(port.selectMpxChannels("$$$1$$$"));
  EXPECT_EQ(written(), "");
  EXPECT_FALSE(port.selectMpxChannels("$$$2$$$0"));
  EXPECT_EQ(written(), "$$$\x02") << "the groups before the bad one are sent";
  line->clearWritten();
  EXPECT_TRUE(port.selectMpxChannels(""));
  // One channel: 0 and 9 are refused with nothing written, while 8 is sent.
  EXPECT_FALSE(port.selectMpxChannel(0));
  EXPECT_FALSE(port.selectMpxChannel(9));
  EXPECT_EQ(written(), "");
  EXPECT_TRUE(port.selectMpxChannel(8));
  EXPECT_EQ(written(), "$$$\x08");
}

}  // namespace
