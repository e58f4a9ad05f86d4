/*
 * Checks how a port name becomes a device path. COMn maps to /dev/ttyS(n-1) unless a lookup gives
 * a configured path, an absolute path passes as it is, and each refused form fails with ENOENT,
 * which classifyOpenError sorts as notFound. The table tests use a lookup over a fixed map.
 * RegistryPortTest instead points the registry store at a temporary file, so resolvePortName and
 * openPort read values written through the registry calls. comPortNumber, which parses the COM
 * form, is checked on its own at the end.
 */
#include "platform/serial/portname.h"

#include "platform/os/registry.h"
#include "platform/serial/pty.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace dob::serial {
namespace {

struct PortNameCase {
  const char* name;
  std::string portName;
  std::string expectedPath;  // empty: refused as no such port
};

// Lookup over a fixed map: COM3 gives an absolute path, COM4 a relative one, and COM5 a path with
// non-ASCII bytes. Any other name gives nullopt.
PortLookup tableLookup() {
  static const std::map<std::string, std::string> configured = {
      {"COM3", "/dev/ttyUSB0"}, {"COM4", "ttyUSB1"}, {"COM5", std::string("/dev/serial/by-id/\xB3\xF3" "d\x9F")}};
  return [](const std::string& comName) -> std::optional<std::string> {
    auto found = configured.find(comName);
    return found == configured.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

class PortNameTest : public ::testing::TestWithParam<PortNameCase> {};

TEST_P(PortNameTest, Resolves) {
  const auto& c = GetParam();
  std::string path = "untouched";
  std::error_code error = resolvePortName(c.portName, path, tableLookup());
  // An empty expectedPath marks a refusal, which must be ENOENT and classify as notFound. The path
  // is only compared on success.
  if (c.expectedPath.empty()) {
    EXPECT_EQ(error.value(), ENOENT);
    EXPECT_EQ(classifyOpenError(error), OpenFailure::notFound);
  } else {
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(path, c.expectedPath);
  }
}

// COMn maps to ttyS(n-1): com12 gives /dev/ttyS11 and COM256 gives /dev/ttyS255. COM0, COM257 and
// a leading zero are refused. A configured relative path is refused instead of falling back to the
// default. In both non-ASCII cases the expected bytes differ from the given ones, so the resolver
// converts such paths. The embedded-zero name is built with its length, so the zero and the text
// after it reach the resolver.
INSTANTIATE_TEST_SUITE_P(
    Table, PortNameTest,
    ::testing::Values(
        PortNameCase{"com1Default", "COM1", "/dev/ttyS0"},
        PortNameCase{"lowerCase", "com12", "/dev/ttyS11"},
        PortNameCase{"highest", "COM256", "/dev/ttyS255"},
        PortNameCase{"configured", "COM3", "/dev/ttyUSB0"},
        PortNameCase{"configuredRelativeRefused", "COM4", ""},
        PortNameCase{"configuredPathInUtf8", "COM5", "/dev/serial/by-id/\xC5\x82\xC3\xB3" "d\xC5\xBA"},
        PortNameCase{"absolutePathAsItIs", "/dev/pts/7", "/dev/pts/7"},
        PortNameCase{"absolutePathInUtf8", "/dev/\xA5", "/dev/\xC4\x84"},
        PortNameCase{"zero", "COM0", ""}, PortNameCase{"leadingZero", "COM01", ""},
        PortNameCase{"tooHigh", "COM257", ""}, PortNameCase{"noNumber", "COM", ""},
        PortNameCase{"trailingText", "COM1x", ""}, PortNameCase{"printerPort", "LPT1", ""},
        PortNameCase{"relativePath", "ttyS0", ""}, PortNameCase{"parentPath", "../dev/ttyS0", ""},
        PortNameCase{"empty", "", ""}, PortNameCase{"embeddedZero", std::string("COM1\0/x", 7), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty PortLookup is not consulted, so COM2 resolves to the default /dev/ttyS1.
TEST(PortNameLookupTest, NoLookupMeansTheDefaultPath) {
  std::string path;
  ASSERT_FALSE(resolvePortName("COM2", path, PortLookup{}));
  EXPECT_EQ(path, "/dev/ttyS1");
}

// The registry store is private to this test program.
class RegistryPortTest : public ::testing::Test {
 protected:
  // Each test process gets its own store file, named by pid. The file is removed first so no
  // earlier run's values remain, and the store is reset only after DOBMAR_REGISTRY names the new
  // file.
  void SetUp() override {
    file_ = std::filesystem::temp_directory_path() / ("dob_serial_registry_" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(file_);
    ::setenv("DOBMAR_REGISTRY", file_.c_str(), 1);
    os::resetRegistryStore();
  }
  // The -wal and -shm side files are removed along with the store file.
  void TearDown() override {
    os::resetRegistryStore();
    std::filesystem::remove(file_);
    std::filesystem::remove(file_.string() + "-wal");
    std::filesystem::remove(file_.string() + "-shm");
  }
  // Writes comName under kPortsRegistryKey with the given value type. The size counts the
  // terminating zero, so "/dev/ttyACM0" is stored as 13 bytes. A failed ASSERT returns only from
  // this helper, and the calling test goes on.
  void configure(const std::string& comName, const std::string& value, DWORD type = REG_SZ) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPortsRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, comName.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  std::filesystem::path file_;
};

// With no key, COM7 gets the default. Once configured, lower-case com7 still finds the value.
// COM8, under the existing key but with no value of its own, falls back to the default. A
// REG_BINARY value means no port at all, rather than the default.
TEST_F(RegistryPortTest, ComNameMapsThroughTheRegistry) {
  std::string path;
  ASSERT_FALSE(resolvePortName("COM7", path));
  EXPECT_EQ(path, "/dev/ttyS6") << "no key: the default";

  configure("COM7", "/dev/ttyACM0");
  ASSERT_FALSE(resolvePortName("com7", path));
  EXPECT_EQ(path, "/dev/ttyACM0");
  ASSERT_FALSE(resolvePortName("COM8", path));
  EXPECT_EQ(path, "/dev/ttyS7") << "key without the value: the default";

  configure("COM9", "/dev/ttyUSB3", REG_BINARY);
  EXPECT_EQ(resolvePortName("COM9", path).value(), ENOENT) << "a value of the wrong type names no port";
}

// Opening COM2 reaches the pseudo-terminal's slave and can write to it. While that line is held, a
// second openPort is accessDenied, and LPT1 is notFound.
TEST_F(RegistryPortTest, OpenPortReachesTheConfiguredTerminal) {
  PseudoTerminal pty;
  configure("COM2", pty.slavePath());
  std::error_code error;
  auto line = openPort("COM2", LineSettings{}, error);
  ASSERT_TRUE(line) << error.message();
  EXPECT_EQ(line->path(), pty.slavePath());
  ASSERT_TRUE(line->write(0x7E, std::chrono::milliseconds{1000}).ok());

  EXPECT_FALSE(openPort("COM2", LineSettings{}, error));
  EXPECT_EQ(classifyOpenError(error), OpenFailure::accessDenied);
  EXPECT_FALSE(openPort("LPT1", LineSettings{}, error));
  EXPECT_EQ(classifyOpenError(error), OpenFailure::notFound);
}

// Only a case-insensitive COM prefix followed by digits gives a number. A sign, a trailing colon
// or another prefix give none.
TEST(ComPortNumberTest, AcceptsOnlyTheComForm) {
  EXPECT_EQ(comPortNumber("COM1"), 1u);
  EXPECT_EQ(comPortNumber("cOm99"), 99u);
  EXPECT_FALSE(comPortNumber("COM-1"));
  EXPECT_FALSE(comPortNumber("COM1:"));
  EXPECT_FALSE(comPortNumber("CON1"));
}

}  // namespace
}  // namespace dob::serial
