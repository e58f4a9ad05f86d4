// A plug-in built on the skeleton, loaded as the device program loads it: its exports, "Konfiguracja"
// and an operation over a pseudo-terminal with the transmission dump.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devbase/tests/serialfixture.h"
#include "plugins/skeleton/tests/datafile.h"
#include "platform/os/clock.h"
#include "platform/os/prompt.h"
#include "plugins/skeleton/skeleton.h"
#include "simulators/common/simulator.h"

namespace {

using namespace std::chrono_literals;

// Answers "!" to "?".
class AnsweringDevice final : public dob::sim::DeviceModel {
public:
  // Any byte other than '?' gets no reply, so the connection test's one exchange is the only
  // traffic on the line.
  void onByte(uint8_t byte, dob::sim::DeviceLink& link) override {
    if (byte == '?') link.reply("!");
  }
};

// Holds the loaded library for one test. RTLD_NOW resolves every symbol at load, so a library that
// cannot be bound fails SetUp instead of a later call.
class Plugin {
public:
  Plugin() : m_handle(::dlopen(DOB_SKELETON_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL)) {}
  ~Plugin() {
    if (m_handle != nullptr) ::dlclose(m_handle);
  }
  bool loaded() const { return m_handle != nullptr; }
  void* symbol(const char* name) const { return ::dlsym(m_handle, name); }
  // A missing export gives -999 instead of a call, so the test's equality check fails rather than
  // the process.
  int call(const char* name) const {
    auto function = reinterpret_cast<int (*)()>(symbol(name));
    return function != nullptr ? function() : -999;
  }
  // pluginDetach's result, if any, is not read.
  void detach() const { reinterpret_cast<void (*)()>(symbol("pluginDetach"))(); }

private:
  void* m_handle;
};

class SkeletonPluginTest : public ::testing::Test {
protected:
  // raport points at the captured report so the plug-in's messages land where the test can read
  // them.
  void SetUp() override {
    ASSERT_TRUE(plugin.loaded()) << ::dlerror();
    raport = &report.raport();
  }
  // The global pointers are cleared because the objects they point to are destroyed with the
  // fixture.
  void TearDown() override {
    sterUni = nullptr;
    raport = nullptr;
  }
  // Must run before pluginAttach: the header read here, through sterUni, is what tells the plug-in
  // its operation.
  void operation(const std::string& name) {
    folder.root().write("data/STER_UNI.XML", skeletontest::emptyDataFile(name));
    ASSERT_EQ(data.readHeader(folder.data()), 0) << GetErrorMsg();
    sterUni = &data;
  }

  DataFolderScope folder;
  ReportCapture report;
  CSterUniXml data;
  // Declared last, so it is destroyed first: the library is closed before the data, report and
  // folder go.
  Plugin plugin;
};

TEST_F(SkeletonPluginTest, ExportsTheSkeletonSet) {
  for (const char* name : {"pluginAttach", "pluginDetach", "opKonfiguracja", "opSprawdzeniePolaczenia"}) {
    EXPECT_NE(plugin.symbol(name), nullptr) << name;
  }
  // The configuration functions keep their C++ names, which encode the record type.
  EXPECT_NE(plugin.symbol("_Z10readConfigRN11plugnovitus8SUConfigEb"), nullptr);
  EXPECT_NE(plugin.symbol("_Z10saveConfigRKN11plugnovitus8SUConfigE"), nullptr);
  EXPECT_NE(plugin.symbol("_Z16setDefaultConfigRN11plugnovitus8SUConfigE"), nullptr);
}

TEST_F(SkeletonPluginTest, KonfiguracjaWithoutADisplayWritesTheDefaults) {
  operation("Konfiguracja");
  ASSERT_EQ(plugin.call("pluginAttach"), 1);
  EXPECT_EQ(plugin.call("opKonfiguracja"), 0);
  plugin.detach();
  // The record is read back through the exported reader, so the check covers what was saved and
  // not what stayed in memory.
  plugnovitus::SUConfig read{};
  auto readConfig = reinterpret_cast<int (*)(plugnovitus::SUConfig&, bool)>(
      plugin.symbol("_Z10readConfigRN11plugnovitus8SUConfigEb"));
  ASSERT_NE(readConfig, nullptr);
  EXPECT_EQ(readConfig(read, false), 0);
  EXPECT_STREQ(read.port, "COM1");
  EXPECT_EQ(read.speed, 19200u);
}

TEST_F(SkeletonPluginTest, OperationOpensTheConfiguredPortWithTheDump) {
  dob::os::ScaledClock clock{0.01};  // the 60000 ms read time-out passes in 0.6 s
  dob::os::ScopedClock scoped{clock};
  dob::os::PromptRecorder prompts;
  AnsweringDevice answering;
  dob::sim::Simulator device(answering);
  device.start();

  plugnovitus::SUConfig config{};
  plugnovitus::setDefaultConfig(config);
  // Copying at most size − 1 bytes leaves the last byte of the zero-initialised record untouched.
  std::strncpy(config.port, device.portName().c_str(), sizeof config.port - 1);
  config.binaryDump = 1;
  // Saved before attach, because attach opens the port this record names.
  ASSERT_EQ(dob::plugin::saveConfigBytes(dob::plugin::recordBytes(config)), 0);

  operation("SprawdzeniePo\xb3\xb9" "czenia");
  ASSERT_EQ(plugin.call("pluginAttach"), 1) << GetErrorMsg();
  EXPECT_EQ(prompts.prompts().size(), 1u);  // the dump warning
  EXPECT_EQ(plugin.call("opSprawdzeniePolaczenia"), 0) << GetErrorMsg();
  plugin.detach();

  const auto dumps = folder.filesEndingWith("_SprawdzeniePo\xc5\x82\xc4\x85" "czenia.dmp");
  ASSERT_EQ(dumps.size(), 1u);
  const std::vector<uint8_t> bytes = bytesOf(readFileBytes(dumps[0]));
  // Four bytes in all after the first four: each exchanged character comes after one byte, 2
  // before the '?' sent and 1 before the '!' received.
  ASSERT_EQ(bytes.size(), 8u);
  EXPECT_EQ(rc4Decipher(defaultDumpKeyBytes(), std::vector<uint8_t>(bytes.begin() + 4, bytes.end())),
            (std::vector<uint8_t>{2, '?', 1, '!'}));
}

TEST_F(SkeletonPluginTest, UnopenablePortRefusesTheLoad) {
  plugnovitus::SUConfig config{};
  plugnovitus::setDefaultConfig(config);
  std::strcpy(config.port, "/nonexistent/tty");
  ASSERT_EQ(dob::plugin::saveConfigBytes(dob::plugin::recordBytes(config)), 0);
  operation("SprawdzeniePo\xb3\xb9" "czenia");
  // An attach that cannot open the port returns 0 and leaves error number 1002.
  EXPECT_EQ(plugin.call("pluginAttach"), 0);
  EXPECT_EQ(GetErrorNum(), 1002);
}

}  // namespace
