// The bridge's activation request: what it refuses before any server is asked, and how. (The relay itself runs
// end to end in the factory's tests, through a stand-in for the ssh program.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/com/remote/bridge/bridge.h"
#include "platform/com/remote/channel.h"
#include "platform/com/remote/connection.h"
#include "platform/com/remote/sshtransport.h"
#include "platform/com/remote/wire.h"
#include "platform/os/registry.h"

namespace dob::com::remote {
namespace {

// Two classes that differ only in their last digit: kAllowed is the one a test puts on the allow
// list, kOther one left off it.
constexpr CLSID kAllowed = guid("3A1F0E52-7C44-4B8E-9D21-5E6F7A8B9C01");
constexpr CLSID kOther = guid("3A1F0E52-7C44-4B8E-9D21-5E6F7A8B9C02");

// Builds the body of a GetClassObject request for clsid asking for IID_IClassFactory, without the
// four-byte size that precedes it on the stream. beginFrame writes call id 0; the loop then stores
// callId little-endian in bytes 1 to 4, right after the message type byte, so callId 77 gives 4D
// 00 00 00 there.
std::vector<std::uint8_t> classRequest(REFCLSID clsid, std::uint32_t callId) {
  WireWriter frame;
  Connection::beginFrame(frame, 0, CallKind::GetClassObject, IID_NULL, 0);
  frame.guid(clsid);
  frame.guid(IID_IClassFactory);
  for (int i = 0; i < 4; ++i) frame.bytes()[1 + i] = static_cast<std::uint8_t>(callId >> (8 * i));
  return frame.bytes();
}

// Each test gets a fresh registry in its own temporary folder and a socket pair: client_ plays the
// caller's side, bridgeEnd_ is what the bridge reads from and writes to.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "dob-bridge-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern holds the created folder's name afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    ::setenv("DOBMAR_REGISTRY", (folder_ / "registry.db").c_str(), 1);
    // The store is reset after DOBMAR_REGISTRY points at the new file, so the bridge's lookups see
    // this test's empty registry rather than one set up earlier.
    dob::os::resetRegistryStore();
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    client_ = ends[0];
    bridgeEnd_ = ends[1];
  }
  void TearDown() override {
    ::close(client_);
    // Reset again so the store does not stay pointed at the registry file removed below.
    dob::os::resetRegistryStore();
    std::filesystem::remove_all(folder_);
  }

  // Runs the bridge on its end with what the client wrote (and then the end of the client's output).
  int run(const std::vector<std::uint8_t>& written, BridgeOptions options = {}) {
    if (!written.empty()) {
      EXPECT_EQ(::write(client_, written.data(), written.size()), ssize_t(written.size()));
    }
    ::shutdown(client_, SHUT_WR);
    // Whatever the caller passed, the timeout is set to ten seconds.
    options.requestTimeout = std::chrono::seconds(10);
    // One stream socket carries both directions, so the bridge is given the same descriptor for
    // input and output.
    const int code = runBridge(bridgeEnd_, bridgeEnd_, options);
    ::close(bridgeEnd_);
    return code;
  }
  // What the bridge answered: its frames' bytes.
  std::vector<std::uint8_t> answer() {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[256];
    // Reads until read returns 0 at the end of the stream, which comes once run has closed the
    // bridge's end, or until it fails.
    for (ssize_t got; (got = ::read(client_, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
    return bytes;
  }
  void expectFailureReply(std::uint32_t callId, HRESULT hr) {
    // A duplicate descriptor, so the Channel has its own copy and client_ stays open for TearDown.
    Channel channel(::dup(client_));
    std::vector<std::uint8_t> frame;
    ASSERT_EQ(channel.receive(frame), S_OK);
    WireReader in(frame);
    EXPECT_EQ(in.u8(), static_cast<std::uint8_t>(MessageType::Reply));
    EXPECT_EQ(in.u32(), callId);
    EXPECT_EQ(in.i32(), hr);
    // A failure reply is exactly the reply type, the call id and the HRESULT, with no bytes after
    // them.
    EXPECT_TRUE(in.complete());
  }

  std::filesystem::path folder_;
  int client_ = -1;
  int bridgeEnd_ = -1;
};

TEST_F(BridgeTest, AnythingButAClassObjectRequestEndsItWithoutAnAnswer) {
  WireWriter release;
  release.u8(static_cast<std::uint8_t>(MessageType::Release));
  release.u64(1);
  release.u32(1);
  std::vector<std::uint8_t> method = classRequest(kAllowed, 5);
  // Byte 13 holds the call kind; setting it to Method keeps the frame's shape but makes it no
  // class object request.
  method[13] = static_cast<std::uint8_t>(CallKind::Method);
  std::vector<std::uint8_t> trailing = classRequest(kAllowed, 5);
  // One byte past a complete request: a request must end where its frame ends.
  trailing.push_back(0);
  // The first four cases are raw stream bytes whose leading four bytes are a little-endian size:
  // 00 00 00 40 is 0x40000000, 01 10 00 00 is 0x1001 (4097), and 10 00 00 00 announces 16 bytes
  // while only two follow.
  const std::vector<std::uint8_t> cases[] = {
      {},                                   // the client ended first
      {0x00, 0x00, 0x00, 0x40},             // a size of 1 GiB, refused before anything is read or allocated
      {0x01, 0x10, 0x00, 0x00},             // just over the request bound
      {0x10, 0x00, 0x00, 0x00, 0x01, 0x02},  // ends in the middle of the frame
      release.bytes(), method, trailing,
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each case needs a new socket pair, since run closes the bridge's end and shuts the client's
    // write side.
    TearDown();
    SetUp();
    std::vector<std::uint8_t> written = cases[i];
    if (i >= 4) {  // whole frames: their size first
      const auto size = static_cast<std::uint32_t>(written.size());
      // Only the two low size bytes are filled, enough while a frame is under 65536 bytes.
      written.insert(written.begin(), {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8), 0, 0});
    }
    EXPECT_EQ(run(written), kBridgeBadRequest) << "case " << i;
    // A bad request gets no reply at all, not even a failure reply.
    EXPECT_TRUE(answer().empty()) << "case " << i;
  }
}

TEST_F(BridgeTest, AClassOutsideTheAllowedOnesIsRefused) {
  auto request = classRequest(kOther, 77);
  const auto size = static_cast<std::uint32_t>(request.size());
  // Only the low size byte is written, so this relies on the request being under 256 bytes.
  request.insert(request.begin(), {static_cast<std::uint8_t>(size), 0, 0, 0});
  BridgeOptions options;
  // The allow list holds kAllowed alone, so kOther gets a failure reply carrying its call id 77.
  options.allowed = {kAllowed};
  EXPECT_EQ(run(request, options), kBridgeRefused);
  expectFailureReply(77, E_ACCESSDENIED);
}

TEST_F(BridgeTest, AClassWithoutALocalServerIsAnsweredAsNotRegistered) {
  auto request = classRequest(kAllowed, 3);
  const auto size = static_cast<std::uint32_t>(request.size());
  request.insert(request.begin(), {static_cast<std::uint8_t>(size), 0, 0, 0});
  // No allow list is given and kAllowed passes; the empty registry from SetUp then has no server
  // for it.
  EXPECT_EQ(run(request), kBridgeNoServer);
  expectFailureReply(3, REGDB_E_CLASSNOTREG);
}

TEST(SshTransport, ComputerNamesAreHostNames) {
  EXPECT_TRUE(isValidComputerName(u"PC1"));
  EXPECT_TRUE(isValidComputerName(u"kasa-2.sklep.example"));
  // 253 characters are accepted and 254 refused below: 253 is the longest name taken.
  EXPECT_TRUE(isValidComputerName(std::u16string(253, u'a')));
  // Refused: empty, a leading dash that ssh would read as an option, a space, the separators ;, @,
  // : and /, and non-ASCII letters.
  for (const char16_t* bad : {u"", u"-oProxyCommand=x", u"pc 1", u"pc;1", u"user@pc", u"pc:22", u"\u0141\u00f3d\u017a",
                              u"a/b"})
    EXPECT_FALSE(isValidComputerName(bad));
  EXPECT_FALSE(isValidComputerName(std::u16string(254, u'a')));
}

TEST(SshTransport, TheHostNameFollowsTheEndOfOptions) {
  const auto arguments = sshArguments("PC1");
  ASSERT_GE(arguments.size(), 3u);
  // The name comes right after --, which ends ssh's options, so it is never read as one; the
  // bridge command is the last argument.
  EXPECT_EQ(arguments[arguments.size() - 3], "--");
  EXPECT_EQ(arguments[arguments.size() - 2], "PC1");
  EXPECT_EQ(arguments.back(), kBridgeCommand);
  // find compares whole elements, so each option must be present as one argument string of its
  // own.
  for (const char* option : {"BatchMode=yes", "StrictHostKeyChecking=yes", "ClearAllForwardings=yes"})
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), option), arguments.end()) << option;
  EXPECT_NE(std::find(arguments.begin(), arguments.end(), "-T"), arguments.end());
}

TEST(SshTransport, ABadNameOrAMissingProgramFailsBeforeAnythingStarts) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IUnknown* object = nullptr;
  // A name that fails the host name check is refused with E_INVALIDARG before the ssh program is
  // looked for.
  EXPECT_EQ(activateRemoteServer(u"-oProxyCommand=x", kAllowed, CLSCTX_REMOTE_SERVER, IID_IUnknown,
                                 reinterpret_cast<void**>(&object)),
            E_INVALIDARG);
  ::setenv("DOBMAR_SSH", "/nonexistent/ssh", 1);
  // An absolute path in DOBMAR_SSH is taken as it stands.
  EXPECT_EQ(sshProgram(), "/nonexistent/ssh");
  // A program that does not exist fails with the Win32 file-not-found code turned into an HRESULT.
  EXPECT_EQ(activateRemoteServer(u"PC1", kAllowed, CLSCTX_REMOTE_SERVER, IID_IUnknown,
                                 reinterpret_cast<void**>(&object)),
            HRESULT_FROM_WIN32(2));
  ::setenv("DOBMAR_SSH", "relative/ssh", 1);  // only an absolute path is taken
  // The relative path is ignored and the default program is used.
  EXPECT_EQ(sshProgram(), "/usr/bin/ssh");
  ::unsetenv("DOBMAR_SSH");
  EXPECT_EQ(object, nullptr);
  CoUninitialize();
}

}  // namespace
}  // namespace dob::com::remote
