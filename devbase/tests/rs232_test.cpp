// The serial port over a pseudo-terminal with a simulated device on the master side.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "devbase/errors.h"
#include "devbase/rs232.h"
#include "devbase/tests/serialfixture.h"
#include "platform/os/clock.h"
#include "platform/os/process.h"
#include "platform/os/prompt.h"
#include "platform/serial/fakeline.h"
#include "platform/serial/termiosline.h"
#include "simulators/common/simulator.h"

namespace {

using namespace std::chrono_literals;

// Sends back every byte it receives.
class EchoDevice final : public dob::sim::DeviceModel {
public:
  // Replies with each byte alone as it arrives, so the port reads the same bytes in the same
  // order, one per call.
  void onByte(uint8_t byte, dob::sim::DeviceLink& link) override {
    link.reply(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  }
};

// Never answers.
class MuteDevice final : public dob::sim::DeviceModel {
public:
  // Ignoring every byte leaves the port's input empty, which the time-out, refusal and hang-up
  // tests rely on.
  void onByte(uint8_t, dob::sim::DeviceLink&) override {}
};

// Builds the expected error message: the library's text for the code, a space, then the detail, in
// the form GetErrorMsg returns.
std::string errorText(int code, const std::string& detail) { return std::string(err2msg(code)) + " " + detail; }

// The error state is global, so it is cleared before and after each test; Open returns an earlier
// uncleared error, so a leftover error would otherwise become the next test's result.
class Rs232Pty : public ::testing::Test {
protected:
  void SetUp() override { ClearError(""); }
  void TearDown() override { ClearError(""); }

  // ASSERT here returns only from this helper, so a failed open is reported but the calling test
  // carries on.
  void openPort(CRS232& port, dob::sim::Simulator& device) {
    port.SetPort(device.portName());
    ASSERT_EQ(port.Open(), 0) << GetErrorMsg();
    ASSERT_TRUE(port.IsOpen());
  }

  dob::os::ScaledClock clock{0.01};  // 60000 ms time-outs (0.6 s) and the 1000 ms close wait pass quickly
  dob::os::ScopedClock scopedClock{clock};
  // Records the message boxes the port would show, so the dump warning can be checked without
  // anyone answering it.
  dob::os::PromptRecorder prompts;
};

TEST_F(Rs232Pty, AllByteValuesPassRawBothWays) {
  EchoDevice echo;
  dob::sim::Simulator device(echo);
  device.start();
  CRS232 port;
  openPort(port, device);
  std::string all;
  // All 256 byte values, including zero and control characters, so any byte the line alters or
  // swallows shows as a mismatch.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  ASSERT_EQ(port.Write(all.data(), static_cast<uint32_t>(all.size())), 0);
  std::string back;
  // One byte per call; a byte that never comes fails with its index and the error message.
  for (size_t i = 0; i < all.size(); ++i) {
    char c = 0;
    ASSERT_EQ(port.Read(c), 0) << "byte " << i << ": " << GetErrorMsg();
    back.push_back(c);
  }
  EXPECT_EQ(back, all);
  // The device's journal checks the outgoing direction on its own, not only the round trip.
  EXPECT_EQ(device.journal().received(), bytesOf(all));
  EXPECT_EQ(port.Close(), 0);
  EXPECT_TRUE(prompts.prompts().empty());  // no dump, no warning
}

TEST_F(Rs232Pty, ReadWithNothingArrivingTimesOutWith1004) {
  MuteDevice mute;
  dob::sim::Simulator device(mute);
  device.start();
  CRS232 port;
  openPort(port, device);
  // Under the fixture's 0.01 scale, 5000 ms is about 50 ms of real waiting.
  port.SetTimeoutRead(5000);
  char c = 0;
  EXPECT_EQ(port.Read(c), 1004);
  EXPECT_EQ(GetErrorNum(), 1004);
  // For a time-out, the detail is the port name alone.
  EXPECT_EQ(GetErrorMsg(), errorText(1004, device.portName()));
}

// The refusal names the error and the process that holds the port (here this one); the dump of the refused port
// keeps the same words as a note, the only record of a port that sent nothing.
TEST_F(Rs232Pty, SecondOpenOfTheSamePortIsRefusedWith1001NamingTheHolder) {
  DataFolderScope folder;
  MuteDevice mute;
  dob::sim::Simulator device(mute);
  device.start();
  CRS232 first;
  openPort(first, device);
  CRS232 second;
  second.SetPort(device.portName());
  second.SetBinDump("Refused");
  // While first still holds the port, the second Open fails with 1001 and stays closed.
  EXPECT_EQ(second.Open(), 1001);
  EXPECT_FALSE(second.IsOpen());
  const std::string pid = std::to_string(::getpid());
  // The detail is the port name, then a parenthesized part naming EAGAIN, the holder's process
  // name and its pid; both are this test process's, since first is held here.
  const std::string message = errorText(
      1001, device.portName() + " (EAGAIN, port zajmuje " + dob::os::processName(::getpid()) + ", proces " + pid + ")");
  EXPECT_EQ(GetErrorMsg(), message);

  const auto files = folder.filesEndingWith("_Refused.dmp");
  ASSERT_EQ(files.size(), 1u);
  const std::vector<uint8_t> bytes = bytesOf(readFileBytes(files[0]));
  ASSERT_GE(bytes.size(), 4u);
  // The note record is kind byte 8, the message length as four little-endian bytes, then the text;
  // putting the whole length in the first byte matches only while the message is under 256 bytes.
  const std::string note = std::string{'\x08', static_cast<char>(message.size()), '\0', '\0', '\0'} + message;
  // The first four bytes are the file header and stay in clear; the rest is deciphered as one
  // stream under the default dump key, and the note is its only record.
  EXPECT_EQ(rc4Decipher(defaultDumpKeyBytes(), std::vector<uint8_t>(bytes.begin() + 4, bytes.end())), bytesOf(note));
}

TEST_F(Rs232Pty, MissingPortOrNonTerminalGives1002) {
  TestFolder folder;
  folder.write("plain", "x");
  // A path with no file and a regular file that is not a terminal both give 1002, with the path as
  // the detail.
  for (const std::string& name : {std::string("/nonexistent/ttyX"), (folder / "plain").string()}) {
    // Cleared for each name, because Open would otherwise return the first case's error in the
    // second.
    ClearError("");
    CRS232 port;
    port.SetPort(name);
    EXPECT_EQ(port.Open(), 1002) << name;
    EXPECT_EQ(GetErrorMsg(), errorText(1002, name));
    EXPECT_FALSE(port.IsOpen());
  }
}

TEST_F(Rs232Pty, HungUpLineGivesReadAndWriteErrors) {
  MuteDevice mute;
  dob::sim::Simulator device(mute);
  device.start();
  CRS232 port;
  openPort(port, device);
  // After the hang-up, a read reports 1003 instead of waiting out its time-out for 1004, and a
  // write reports 1005.
  device.hangUp();
  char c = 0;
  EXPECT_EQ(port.Read(c), 1003);
  EXPECT_EQ(port.Write("abc"), 1005);
}

// The master of a pseudo-terminal reports the speed the port set on the slave, as the checks below
// rely on.
speed_t masterSpeed(int master) {
  termios t{};
  EXPECT_EQ(::tcgetattr(master, &t), 0);
  return ::cfgetospeed(&t);
}

TEST_F(Rs232Pty, CloseRestoresTheSavedSettings) {
  MuteDevice mute;
  dob::sim::Simulator device(mute);
  termios before{};
  // The slave the simulator keeps is set to 1200 before the port opens, so 1200 is what Open saves
  // and Close must put back.
  ASSERT_EQ(::tcgetattr(device.terminal().keptSlave(), &before), 0);
  ::cfsetspeed(&before, B1200);
  ASSERT_EQ(::tcsetattr(device.terminal().keptSlave(), TCSANOW, &before), 0);
  device.start();

  CRS232 port;
  port.SetSpeed(19200);
  openPort(port, device);
  EXPECT_EQ(masterSpeed(device.terminal().master()), B19200);
  EXPECT_EQ(port.Close(), 0);
  EXPECT_FALSE(port.IsOpen());
  // The speed is back to 1200 only after Close; during the open it was 19200 from SetSpeed.
  EXPECT_EQ(masterSpeed(device.terminal().master()), B1200);
}

TEST_F(Rs232Pty, PurgeDropsWaitingInput) {
  EchoDevice echo;
  dob::sim::Simulator device(echo);
  device.start();
  CRS232 port;
  openPort(port, device);
  // 20 ms, about 0.2 ms of real time under the scale, keeps the final time-out short.
  port.SetTimeoutRead(20);
  ASSERT_EQ(port.Write("xyz"), 0);
  ASSERT_TRUE(device.journal().waitForSent(3, 5s));
  // The echo reaches the port's input queue some time after the device sent it: wait until all three wait there.
  const auto* line = dynamic_cast<const dob::serial::TermiosLine*>(port.Line());
  ASSERT_NE(line, nullptr);
  int waiting = 0;
  // Polls the count of waiting bytes until it reaches three or five real seconds pass;
  // steady_clock is not the scaled clock.
  for (const auto deadline = std::chrono::steady_clock::now() + 5s;
       waiting < 3 && std::chrono::steady_clock::now() < deadline; std::this_thread::yield())
    ASSERT_EQ(::ioctl(line->descriptor(), FIONREAD, &waiting), 0);
  ASSERT_EQ(waiting, 3);
  // Purge must drop the three echoed bytes, so the next read finds nothing and times out with
  // 1004.
  port.Purge();
  char c = 0;
  EXPECT_EQ(port.Read(c), 1004);
}

TEST_F(Rs232Pty, WriteOfABufferSendsItsUnreadBytesAndKeepsItsPosition) {
  MuteDevice mute;
  dob::sim::Simulator device(mute);
  device.start();
  CRS232 port;
  openPort(port, device);
  // "..PAYLOAD" is 9 bytes; skipping 2 sets the read position to 2, leaving 7 unread bytes.
  CBufor frame(16);
  frame.Append("..PAYLOAD");
  frame.Skip(2);
  // Write sends only the bytes from the read position on, 7 here, and does not advance the
  // position.
  ASSERT_EQ(port.Write(frame), 0);
  EXPECT_EQ(frame.ReadPosition(), 2);
  ASSERT_TRUE(device.journal().waitForReceived(7, 5s));
  EXPECT_EQ(device.journal().received(), bytesOf("PAYLOAD"));
}

TEST_F(Rs232Pty, ShortExchangeIsDumpedAndTheWarningShownOncePerOpen) {
  DataFolderScope folder;
  EchoDevice echo;
  dob::sim::Simulator device(echo);
  device.start();
  CRS232 port;
  // A dump name set before Open makes Open show the warning before any byte moves.
  port.SetBinDump("Test");
  openPort(port, device);
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].text, "UWAGA! To jest transmisja z zapisem binarnym.");
  EXPECT_EQ(prompts.prompts()[0].caption, "devbase");
  EXPECT_EQ(prompts.prompts()[0].style, MB_OK | MB_ICONWARNING);
  EXPECT_TRUE(device.journal().received().empty());  // the warning came before any byte

  ASSERT_EQ(port.Write('\x05'), 0);
  char c = 0;
  ASSERT_EQ(port.Read(c), 0);
  ASSERT_EQ(port.Write("AB"), 0);
  // An empty write adds no record to the dump.
  ASSERT_EQ(port.Write(""), 0);
  ASSERT_EQ(port.Close(), 0);

  const auto files = folder.filesEndingWith("_Test.dmp");
  ASSERT_EQ(files.size(), 1u);
  const std::vector<uint8_t> bytes = bytesOf(readFileBytes(files[0]));
  ASSERT_GE(bytes.size(), 4u);
  // The four-byte header stays in clear, ahead of the ciphered records.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("DMP\x01", 4));
  // Trace: Write('\x05') gives 2,5; the echoed read gives 1,5; Write("AB") gives 4, the length 2
  // as 2,0,0,0, then 'A','B'; the empty write gives nothing.
  EXPECT_EQ(rc4Decipher(defaultDumpKeyBytes(), std::vector<uint8_t>(bytes.begin() + 4, bytes.end())),
            (std::vector<uint8_t>{2, 5, 1, 5, 4, 2, 0, 0, 0, 'A', 'B'}));

  port.SetBinDump("Test");  // a new file for the next run, warned again
  openPort(port, device);
  EXPECT_EQ(prompts.prompts().size(), 2u);
}

TEST_F(Rs232Pty, AConcealedPartIsSentButDumpedAsStars) {
  DataFolderScope folder;
  MuteDevice mute;
  dob::sim::Simulator device(mute);
  device.start();
  CRS232 port;
  port.SetBinDump("Secret");
  openPort(port, device);
  // After skipping 1, the unread part is "LOGIN123!" (9 bytes); WriteConcealed offsets count from
  // the read position, so offset 5 is '1' and offset 7 is '3'.
  CBufor frame(16);
  frame.Append("xLOGIN123!");
  frame.Skip(1);
  ASSERT_EQ(port.WriteConcealed(frame, 5, 4), 0);     // "123!" hidden
  ASSERT_EQ(port.WriteConcealed(frame, 7, 100), 0);   // cut at the end
  ASSERT_EQ(port.WriteConcealed(frame, 20, 3), 0);    // nothing to hide
  // The device receives all 27 bytes unchanged; only the dump shows stars.
  ASSERT_TRUE(device.journal().waitForReceived(27, 5s));
  EXPECT_EQ(device.journal().received(), bytesOf("LOGIN123!LOGIN123!LOGIN123!"));
  ASSERT_EQ(port.Close(), 0);

  const auto files = folder.filesEndingWith("_Secret.dmp");
  ASSERT_EQ(files.size(), 1u);
  const std::vector<uint8_t> bytes = bytesOf(readFileBytes(files[0]));
  ASSERT_GE(bytes.size(), 4u);
  std::vector<uint8_t> expected;
  for (const char* shown : {"LOGIN****", "LOGIN12**", "LOGIN123!"}) {
    // Each write is one record: kind 4, the length 9 as four bytes, then the 9 bytes as dumped.
    expected.insert(expected.end(), {4, 9, 0, 0, 0});
    expected.insert(expected.end(), shown, shown + 9);
  }
  EXPECT_EQ(rc4Decipher(defaultDumpKeyBytes(), std::vector<uint8_t>(bytes.begin() + 4, bytes.end())), expected);
}

// The default is 60000; larger values for either time-out are cut to 60000, and smaller ones are
// kept.
TEST(Rs232, TimeoutsAreCutTo60000) {
  CRS232 port;
  EXPECT_EQ(port.GetTimeoutRead(), 60000u);
  port.SetTimeoutRead(90000);
  port.SetTimeoutWrite(70000);
  EXPECT_EQ(port.GetTimeoutRead(), 60000u);
  EXPECT_EQ(port.GetTimeoutWrite(), 60000u);
  port.SetTimeoutRead(250);
  EXPECT_EQ(port.GetTimeoutRead(), 250u);
}

TEST(Rs232, DefaultsAndSettingsReachTheLine) {
  CRS232 port;
  EXPECT_EQ(port.GetPort(), "COM1");
  dob::serial::LineSettings expected;  // 9600 8N1, no flow control, DTR and RTS off
  EXPECT_EQ(port.LineSettings(), expected);

  std::string openedName;
  // The opener replaces the real line: it checks the settings Open hands it and returns a
  // FakeLine, so Open succeeds without a device.
  port.SetLineOpener([&](const std::string& name, const dob::serial::LineSettings& settings, std::error_code&) {
    openedName = name;
    EXPECT_EQ(settings.speed, 115200u);
    EXPECT_EQ(settings.parity, dob::serial::Parity::even);
    EXPECT_EQ(settings.stopBits, dob::serial::StopBits::two);
    EXPECT_EQ(settings.dataBits, 7);
    return std::make_unique<dob::serial::FakeLine>();
  });
  port.SetPort("COM7");
  port.SetSpeed(115200);
  // Parity code 2 arrives at the opener as Parity::even.
  port.SetParity(2);
  port.SetNrStopBits(2);
  port.SetNrDataBits(7);
  ClearError("");
  EXPECT_EQ(port.Open(), 0);
  EXPECT_EQ(openedName, "COM7");

  CRS232 copy(port);  // settings only: closed, no dump
  EXPECT_FALSE(copy.IsOpen());
  EXPECT_EQ(copy.GetSpeed(), 115200u);
}

TEST(Rs232, InvalidLineCodesFailTheOpenWith1000) {
  CRS232 port;
  port.SetLineOpener([](const std::string&, const dob::serial::LineSettings&, std::error_code&) {
    return std::make_unique<dob::serial::FakeLine>();
  });
  // Code 5 makes Open fail with 1000 and leaves the port closed.
  port.SetParity(5);
  ClearError("");
  EXPECT_EQ(port.Open(), 1000);
  EXPECT_FALSE(port.IsOpen());
  ClearError("");
}

TEST(Rs232, OpenReturnsAnEarlierUnclearedError) {
  CRS232 port;
  port.SetLineOpener([](const std::string&, const dob::serial::LineSettings&, std::error_code&) {
    return std::make_unique<dob::serial::FakeLine>();
  });
  // Open succeeds and leaves the port open, yet returns the pending 1010, so callers must clear
  // errors before Open to read its own result.
  SetError(1010, "");
  EXPECT_EQ(port.Open(), 1010);
  EXPECT_TRUE(port.IsOpen());
  ClearError("");
}

TEST(Rs232, ReadWithLineErrorsIsAReadError) {
  dob::os::ManualClock clock;
  dob::serial::FakeLine line(&clock);
  CRS232 port(line);
  line.queueBadByte('x', dob::serial::kLineErrorParity);  // delivered, error kept for the next failure
  line.queueSilence();
  ClearError("");
  char c = 0;
  EXPECT_EQ(port.Read(c), 0);
  EXPECT_EQ(c, 'x');
  // The parity error kept from the first byte turns this silence into the read error 1003 instead
  // of the time-out 1004.
  EXPECT_EQ(port.Read(c), 1003);
  line.queueSilence();
  EXPECT_EQ(port.Read(c), 1004);  // the errors were cleared by the previous failure
  line.queueReadFailure(std::make_error_code(std::errc::io_error));
  // A read that fails on the line itself also gives 1003.
  EXPECT_EQ(port.Read(c), 1003);
  ClearError("");
}

TEST(Rs232, WriteTimeoutAndFailureAreTold) {
  dob::os::ManualClock clock;
  dob::serial::FakeLine line(&clock);
  CRS232 port(line);
  ClearError("");
  // Letting only 2 of the 4 bytes out is reported as the write time-out 1006; a write the line
  // fails gives 1005.
  line.limitWrites(2);
  EXPECT_EQ(port.Write("abcd"), 1006);
  line.limitWrites(std::nullopt);
  line.failWrites(std::make_error_code(std::errc::io_error));
  EXPECT_EQ(port.Write('a'), 1005);
  ClearError("");
}

TEST(Rs232, ClosedPortReadsAndWritesFail) {
  CRS232 port;
  ClearError("");
  char c = 0;
  EXPECT_EQ(port.Read(c), 1003);
  EXPECT_EQ(port.Write('a'), 1005);
  // A closed port reports modem status 0.
  EXPECT_EQ(port.GetMSR(), 0);
  EXPECT_EQ(port.Close(), 1005);  // the error as it stands
  ClearError("");
}

TEST(Rs232, ForeignDescriptorStaysOpenAfterClose) {
  dob::serial::PseudoTerminal terminal;
  // The descriptor is opened here and stays this test's; the port is only handed it.
  const int descriptor = ::open(terminal.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(descriptor, 0);
  {
    // Built from a descriptor, the port is open at once and has an empty name.
    CRS232 port(descriptor);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.GetPort(), "");
    ClearError("");
    EXPECT_EQ(port.Close(), 0);
    EXPECT_FALSE(port.IsOpen());
  }
  // F_GETFD still succeeds after Close and the port's destruction, so the descriptor is still
  // valid and the test closes it itself.
  EXPECT_NE(::fcntl(descriptor, F_GETFD), -1);
  ::close(descriptor);
}

}  // namespace
