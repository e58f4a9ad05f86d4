// The simulated Medesa scale: how it answers the opening and the goods records, its state file and the script of
// injected answers.
#include "simulators/medesa/scale.h"

#include <gtest/gtest.h>

#include "devbase/tests/testfolder.h"
#include "simulators/medesa/folder.h"

namespace dob::sim::medesa {
namespace {

// The answer to Connect of a scale that was prepared and set up.
struct ConnectCase {
  const char* what;
  Model model;
  const char* address;
  int32_t machine;
  int32_t serial;
  const char* text;
  int32_t answer;
};

// Each case starts from a fresh scale that has been prepared and set up; the what text names the
// failing case.
const ConnectCase kConnectCases[] = {
    {"Eco LABEL at its own address", Model::ecoLabel, "307", 8, 1, "307", answer::kOk},
    {"another scale number", Model::ecoLabel, "307", 8, 1, "308", answer::kNoAnswer},
    {"a port that is no digit", Model::ecoLabel, "101", 8, 1, "-4801", answer::kBadSerialParameters},
    {"scale number 00", Model::ecoLabel, "101", 8, 1, "100", answer::kBadSerialParameters},
    {"an Eco LABEL asked over the network", Model::ecoLabel, "101", 8, 0, "10.0.0.5", answer::kTimeout},
    {"Proxima at its own address", Model::proxima, "10.0.0.5", 8, 0, "10.0.0.5", answer::kOk},
    {"another address", Model::proxima, "10.0.0.5", 8, 0, "10.0.0.6", answer::kTimeout},
    {"an empty address", Model::proxima, "10.0.0.5", 8, 0, "", answer::kBadNetworkParameters},
    {"an address with five parts", Model::proxima, "10.0.0.5", 8, 0, "10.0.0.5.1", answer::kBadNetworkParameters},
    {"a part above 255", Model::proxima, "10.0.0.5", 8, 0, "10.0.0.256", answer::kBadNetworkParameters},
    {"a Proxima asked through a port", Model::proxima, "10.0.0.5", 8, 1, "101", answer::kNoAnswer},
    {"another machine type", Model::ecoLabel, "101", 9, 1, "101", answer::kUnknownMachine},
    {"neither serial nor network", Model::ecoLabel, "101", 8, 2, "101", answer::kUnknownMode},
};

TEST(MedesaScale, ConnectReachesTheScaleOnlyAtItsOwnAddress) {
  for (const ConnectCase& c : kConnectCases) {
    MedesaScale scale(c.model, c.address);
    scale.prepare();
    ASSERT_EQ(scale.setup(10), answer::kOk);
    EXPECT_EQ(scale.connect(c.machine, c.serial, c.text), c.answer) << c.what;
    // connected() is true only after an answer of kOk.
    EXPECT_EQ(scale.connected(), c.answer == answer::kOk) << c.what;
  }
}

TEST(MedesaScale, TheOpeningStepsComeInTheirOrder) {
  MedesaScale scale;
  // Each opening step is refused until the step before it has run: setup before prepare, sendPlu
  // before connect, connect before setup, and close before connect.
  EXPECT_EQ(scale.setup(10), answer::kNotConfigured);
  EXPECT_EQ(scale.sendPlu({1, 1, 100, 0, std::string("A")}), answer::kNotConfigured);
  scale.prepare();
  EXPECT_EQ(scale.connect(8, 1, "101"), answer::kNotConfigured);
  EXPECT_EQ(scale.setup(10), answer::kOk);
  EXPECT_EQ(scale.close(), answer::kNotConfigured);
  EXPECT_EQ(scale.connect(8, 1, "101"), answer::kOk);
  // A second connect answers kAlreadyConfigured and leaves the connection open, so the close that
  // follows still answers kOk.
  EXPECT_EQ(scale.connect(8, 1, "101"), answer::kAlreadyConfigured);
  EXPECT_EQ(scale.close(), answer::kOk);
  EXPECT_FALSE(scale.connected());
}

struct PluCase {
  const char* what;
  PluValues values;
  int32_t answer;
};

TEST(MedesaScale, GoodsRecordsOutsideTheScalesRangesAreRefused) {
  // The first case sits exactly on every upper limit (9999, 999999, a 24-byte name), and the
  // refused cases each go one step beyond a single limit.
  const PluCase cases[] = {
      {"a whole record", {9999, 9999, 999999, 1, std::string(24, 'A')}, answer::kOk},
      {"no name", {1, 1, 0, 0, std::nullopt}, answer::kOk},
      {"PLU 0", {0, 0, 100, 0, std::string("A")}, answer::kOutOfRange},
      {"PLU 10000", {10000, 10000, 100, 0, std::string("A")}, answer::kOutOfRange},
      {"a negative price", {5, 5, -1234, 0, std::string("A")}, answer::kOutOfRange},
      {"a price above 9999.99", {5, 5, 1000000, 0, std::string("A")}, answer::kOutOfRange},
      {"a weighed flag of 2", {5, 5, 100, 2, std::string("A")}, answer::kOutOfRange},
      {"a name of 25 characters", {5, 5, 100, 0, std::string(25, 'A')}, answer::kOutOfRange},
      {"a name beyond code page 1250", {5, 5, 100, 0, std::string("A?"), false}, answer::kOutOfRange},
  };
  for (const PluCase& c : cases) {
    MedesaScale scale;
    scale.prepare();
    scale.setup(10);
    ASSERT_EQ(scale.connect(8, 1, "101"), answer::kOk);
    EXPECT_EQ(scale.sendPlu(c.values), c.answer) << c.what;
    // Only an accepted record adds an entry to goods.
    EXPECT_EQ(scale.goods().size(), c.answer == answer::kOk ? 1u : 0u) << c.what;
  }
}

TEST(MedesaScale, ARecordReplacesTheOneUnderItsPlu) {
  MedesaScale scale;
  scale.prepare();
  scale.setup(10);
  scale.connect(8, 1, "101");
  ASSERT_EQ(scale.sendPlu({7, 7, 100, 0, std::string("OLD")}), answer::kOk);
  // The second record keeps one entry under PLU 7 and takes all its fields from the new record.
  ASSERT_EQ(scale.sendPlu({7, 70, 250, 1, std::string("NEW")}), answer::kOk);
  ASSERT_EQ(scale.goods().size(), 1u);
  EXPECT_EQ(*scale.find(7), (ScaleGoods{7, 70, 250, true, std::string("NEW")}));
}

TEST(MedesaScaleState, TheStateTextKeepsEveryByteOfTheNames) {
  MedesaScale scale(Model::proxima, "192.168.1.20");
  scale.store({1, 1, 0, false, std::nullopt});
  // The explicit length of 5 keeps the embedded zero byte, which is written as "00" in the hex.
  scale.store({2, 20, 2390, true, std::string("\x83\x00\xbf" " A", 5)});
  scale.store({3, 3, 5, false, std::string()});
  EXPECT_EQ(scale.stateText(),
            "scale proxima 192.168.1.20\ngoods 1 1 0 0 -\ngoods 2 20 2390 1 8300BF2041\ngoods 3 3 5 0 .\n");
  std::string error;
  const std::optional<MedesaScale> read = MedesaScale::fromStateText(scale.stateText(), &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->model(), Model::proxima);
  EXPECT_EQ(read->address(), "192.168.1.20");
  EXPECT_EQ(read->goods(), scale.goods());
}

TEST(MedesaScaleState, ADamagedStateSaysWhichLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"scale kiosk 101\n", "line 1: unknown model"},
      {"scale ecolabel 10.0.0.5\n", "line 1: an address the model cannot have"},
      {"scale ecolabel 101\n\ngoods 10000 1 1 0 41\n", "line 3: a goods record the scale cannot hold"},
      {"goods 1 1 1 0 4\n", "line 1: a goods record the scale cannot hold"},
      {"goods 1 1 1 0 " + std::string(50, '4') + "\n", "line 1: a goods record the scale cannot hold"},
      {"price 1\n", "line 1: neither the scale's line nor a goods record"},
  };
  for (const auto& [text, fault] : cases) {
    std::string error;
    EXPECT_FALSE(MedesaScale::fromStateText(text, &error)) << text;
    EXPECT_EQ(error, fault) << text;
  }
}

TEST(MedesaScaleState, AFolderWithoutAStateFileHoldsANewEcoLabelAt101) {
  TestFolder folder;
  std::string error;
  // With no state file, loadScale gives a new Eco LABEL at "101" with no goods.
  std::optional<MedesaScale> scale = loadScale(folder.path(), &error);
  ASSERT_TRUE(scale) << error;
  EXPECT_EQ(scale->model(), Model::ecoLabel);
  EXPECT_EQ(scale->address(), "101");
  EXPECT_TRUE(scale->goods().empty());

  folder.write(kStateFile, "scale ecolabel 101\ngoods 1 1 1 0 ZZ\n");
  EXPECT_FALSE(loadScale(folder.path(), &error));
  // Errors from the folder put the state file's name in front of the line message.
  EXPECT_EQ(error, "medesa-scale.txt, line 2: a goods record the scale cannot hold");
}

TEST(MedesaScript, ALineAnswersItsCallsAndIsCountedDown) {
  // "plu 1002 2" answers two plu calls, "connect fail" answers once, "*" never runs out, and
  // "setup x" is not an entry at all. Entries are used in the order they appear.
  AnswerScript script = AnswerScript::parse("# refusals\nplu 1002 2\nconnect fail\nclose 5 *\nplu 7\nsetup x\n");
  EXPECT_FALSE(script.take("setup"));  // "setup x" is no entry
  EXPECT_EQ(script.take("plu"), (Injected{false, 1002}));
  EXPECT_EQ(script.take("connect"), (Injected{true, 0}));
  EXPECT_FALSE(script.take("connect"));
  EXPECT_EQ(script.take("plu"), (Injected{false, 1002}));
  EXPECT_EQ(script.take("plu"), (Injected{false, 7}));
  EXPECT_FALSE(script.take("plu"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(script.take("close"), (Injected{false, 5}));
  // Comment lines and the line that is not an entry come back unchanged. Each counted entry is
  // written with its remaining count, and "*" is kept as it was.
  EXPECT_EQ(script.text(), "# refusals\nplu 1002 0\nconnect fail 0\nclose 5 *\nplu 7 0\nsetup x\n");
}

TEST(MedesaScript, TheFoldersScriptIsWrittenBackCountedDown) {
  TestFolder folder;
  // A folder without a script injects nothing.
  EXPECT_FALSE(takeInjected(folder.path(), "plu"));
  ASSERT_TRUE(appendScriptLine(folder.path(), "plu 1002"));
  ASSERT_TRUE(appendScriptLine(folder.path(), "plu 1001"));
  EXPECT_EQ(takeInjected(folder.path(), "plu"), (Injected{false, 1002}));
  EXPECT_EQ(takeInjected(folder.path(), "plu"), (Injected{false, 1001}));
  EXPECT_FALSE(takeInjected(folder.path(), "plu"));
  // Appended lines come back with their used-up counts written after them.
  EXPECT_EQ(folder.read(kScriptFile), "plu 1002 0\nplu 1001 0\n");
}

// The line a serial connection to the simulated scale is refused for: only one the registry gives the port (the
// connection's port digit after COM), never the machine's own port that a port without one stands for (/dev/ttyS0 for
// COM1), which another program may hold; none for a network connection.
TEST(MedesaPort, OnlyALineTheRegistryGivesThePortIsLookedAt) {
  std::vector<std::string> asked;
  const dob::serial::PortLookup lookup = [&asked](const std::string& port) -> std::optional<std::string> {
    asked.push_back(port);
    // Only an absolute path counts as a line; "linia" for COM4 gives no port.
    if (port == "COM3") return "/run/test/linia";
    if (port == "COM4") return "linia";  // not absolute: no port
    return std::nullopt;
  };
  // The first digit of the connection text names the port: "307" is looked up as COM3.
  EXPECT_EQ(simulatedPortLine(1, "307", lookup), "/run/test/linia");
  EXPECT_EQ(simulatedPortLine(1, "107", lookup), std::nullopt);
  EXPECT_EQ(simulatedPortLine(1, "901", lookup), std::nullopt);
  EXPECT_EQ(simulatedPortLine(1, "401", lookup), std::nullopt);
  // Texts that are not serial addresses, and network connections, are never looked up, so only
  // four ports are asked.
  EXPECT_EQ(simulatedPortLine(1, "-4801", lookup), std::nullopt);
  EXPECT_EQ(simulatedPortLine(1, "", lookup), std::nullopt);
  EXPECT_EQ(simulatedPortLine(0, "10.0.0.5", lookup), std::nullopt);
  EXPECT_EQ(asked, (std::vector<std::string>{"COM3", "COM1", "COM9", "COM4"}));
}

// The names the plug-in sends, as each scale shows them.
TEST(MedesaNames, EachScaleShowsItsOwnLetters) {
  EXPECT_EQ(shownName(Model::ecoLabel, "\x43\x8b\x43"), "BOB");
  EXPECT_EQ(shownName(Model::ecoLabel, "\x89\x42\x4b\x41"), "\xa3\xa5KA");  // ŁĄKA
  // A byte the Eco LABEL table gives no sign shows as '?', as 0xFF does in the next check.
  EXPECT_EQ(shownName(Model::ecoLabel, "\x58\x3f\x59"), "X?Y");
  EXPECT_EQ(shownName(Model::ecoLabel, "\x84\x46\x4f\x8c\x8d\x92\x91\x83\x85\x21\xff"), "\xc6\xca\xd1\xd3\x8c\x8f\xaf" "CF|?");
  EXPECT_EQ(shownName(Model::proxima, "\xbf\xb6\xba\x57"), "\xaf\xd3\xa3W");  // ŻÓŁW
  // Bytes that are not among the Proxima's codes, such as "AB", pass through unchanged.
  EXPECT_EQ(shownName(Model::proxima, "\xb8\xb9\x7d\xc0\xbb\xbc" "AB"), "\xa5\xc6\xca\xd1\x8c\x8f" "AB");
}

}  // namespace
}  // namespace dob::sim::medesa
