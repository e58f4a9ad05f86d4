/*
 * Checks device faults at three levels. applyFaults reshapes one reply. FaultScript,
 * parseLineFault and parseCallFault handle faults given as text, and their text() writes them
 * back. CallFaults reads a fault file on every call. The applyFaults table runs against a device
 * model that ignores its input. The CallFaults tests build a new object for each call to stand for
 * separate processes, so every count has to live in the file itself.
 */
#include "simulators/common/faults.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "simulators/common/tests/bytes.h"

namespace dob::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class PlainDevice final : public DeviceModel {
 public:
  void onByte(std::uint8_t, DeviceLink&) override {}
};

// A framed reply whose last four bytes, "19Fa" starting at offset 6 after STX and "DATA" and ETX,
// are marked as its check field for badCheck to change.
Reply frameWithCheck() {
  Reply reply = Reply::of("\x02" "DATA\x03" "19Fa");
  reply.checkOffset = 6;
  reply.checkLength = 4;
  return reply;
}

// One row of the applyFaults table: the reply, the faults in the order given, and the bytes, total
// delay and silence expected.
struct FaultCase {
  const char* name;
  Reply reply;
  std::vector<Fault> faults;
  Bytes expected;
  std::chrono::milliseconds delay;
  bool silenced;
};

class ApplyFaultsTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ApplyFaultsTest, Applies) {
  const FaultCase& c = GetParam();
  PlainDevice device;
  FaultedReply result = applyFaults(c.reply, c.faults, device);
  EXPECT_EQ(result.silenced, c.silenced);
  EXPECT_EQ(result.bytes, c.expected);
  EXPECT_EQ(result.delay, c.delay);
}

// Rows worth tracing: a silenced reply reports no delay even with a delay fault. badCheck changes
// every digit of a check field but keeps it hex and keeps its case, so "19Fa" becomes "20Ab".
// Without a check field, badCheck flips the last byte, 0x06 to 0xF9. Extras flagged true go in
// front. Delays add up, 100 + 50 = 150 ms. Truncation comes before extras whatever the list order:
// "ABCD" is cut to "AB", then "!" is added.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplyFaultsTest,
    ::testing::Values(
        FaultCase{"none", Reply::of("\x06"), {}, Bytes{0x06}, 0ms, false},
        FaultCase{"silence", Reply::of("\x06"), {Fault::silence(), Fault::delayBy(5ms)}, Bytes{}, 0ms, true},
        FaultCase{"badCheckHexDigitsStayHex", frameWithCheck(), {Fault::badCheck()},
                  bytesOf("\x02" "DATA\x03" "20Ab"), 0ms, false},
        FaultCase{"badCheckLastByteWithoutCheckField", Reply::of("\x06"), {Fault::badCheck()}, Bytes{0xF9}, 0ms,
                  false},
        FaultCase{"truncate", frameWithCheck(), {Fault::truncate(3)}, bytesOf("\x02" "DA"), 0ms, false},
        FaultCase{"extraAfterAndBefore", Reply::of("\x06"),
                  {Fault::extraBytes({0x15}), Fault::extraBytes({0x09, 0x09}, true)}, Bytes{0x09, 0x09, 0x06, 0x15},
                  0ms, false},
        FaultCase{"delaysAddUp", Reply::of("\x06"), {Fault::delayBy(100ms), Fault::delayBy(50ms)}, Bytes{0x06},
                  150ms, false},
        FaultCase{"truncatedThenExtra", Reply::of("ABCD"), {Fault::extraBytes({'!'}), Fault::truncate(2)},
                  bytesOf("AB!"), 0ms, false},
        FaultCase{"aByteChangedOnTheLine", Reply::of("10.00"), {Fault::replaceByte(0, '9')}, bytesOf("90.00"), 0ms,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// take(n) hands over every fault added for answer n, in the order added, and removes them, so a
// second take(2) is empty; empty() turns true only once answer 5's fault is taken too.
TEST(FaultScriptTest, TakesTheFaultsOfOneAnswerOnce) {
  FaultScript script;
  script.add(2, Fault::silence());
  script.add(2, Fault::badCheck());
  script.add(5, Fault::delayBy(1ms));
  EXPECT_TRUE(script.take(1).empty());
  auto second = script.take(2);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].kind, Fault::Kind::silence);
  EXPECT_EQ(second[1].kind, Fault::Kind::badCheck);
  EXPECT_TRUE(script.take(2).empty());
  EXPECT_FALSE(script.empty());
  EXPECT_EQ(script.take(5).size(), 1u);
  EXPECT_TRUE(script.empty());
}

TEST(LineFaultTest, EveryFormReadsAndWritesBack) {
  // Each accepted text comes back from text() exactly as read; a cut count of 0 is accepted though
  // an answer number of 0 is not.
  for (const char* text : {"lose:3", "delay:2:1500", "badcheck:7", "cut-received:120", "cut-sent:0"}) {
    std::string error;
    const auto fault = parseLineFault(text, error);
    ASSERT_TRUE(fault) << text << ": " << error;
    EXPECT_EQ(fault->text(), text);
  }
  std::string error;
  const auto delay = parseLineFault("delay:2:1500", error);
  EXPECT_EQ(delay->answer, 2u);
  EXPECT_EQ(delay->fault.delay, 1500ms);
  EXPECT_EQ(parseLineFault("cut-sent:9", error)->cut, LineFault::Cut::sent);
}

TEST(LineFaultTest, RefusesWhatIsNoFault) {
  // Refused: an empty text, missing or extra fields, answer 0, non-numeric or negative numbers and
  // an unknown kind; each refusal must leave a message in error.
  for (const char* text : {"", "lose", "lose:0", "lose:x", "delay:1", "cut-received:-1", "drop:1", "lose:1:2"}) {
    std::string error;
    EXPECT_FALSE(parseLineFault(text, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(CallFaultTest, LinesReadAndWriteBack) {
  // Statuses are written back with a 0x prefix.
  for (const char* text : {"lose ZDataAkt 1 0x15", "cut POSS_PLUStatClearAll 2 0x10001", "sell ZDataAkt 1 4 1000 199"}) {
    std::string error;
    const auto fault = parseCallFault(text, error);
    ASSERT_TRUE(fault) << text << ": " << error;
    EXPECT_EQ(fault->text(), text);
  }
  std::string error;
  // A status without a prefix is still read as hexadecimal, so "15" means 0x15.
  EXPECT_EQ(parseCallFault("lose f 1 15", error)->status, 0x15u);  // hexadecimal
  // A sale needs all its fields, a call number above 0 and a numeric PLU; the "* 0" form that a
  // rewritten file uses for cuts is refused for sales.
  for (const char* text : {"", "lose f 1", "drop f 1 15", "lose f 0 15", "lose f x 15", "lose f 1 zz", "sell f 1 4 1000",
                           "sell f 0 4 1000 199", "sell f 1 x 1000 199", "sell * 0 4 1000 199"}) {
    EXPECT_FALSE(parseCallFault(text, error)) << text;
  }
}

// A fault file in a folder of the test's own.
class CallFaultsTest : public ::testing::Test {
protected:
  // mkdtemp replaces the XXXXXX in place, so pattern holds the new folder's name afterwards.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "dob_call_faults_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    file = folder / "faults.txt";
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  void write(const std::string& text) const { std::ofstream(file) << text; }

  std::filesystem::path folder;
  std::filesystem::path file;
};

// Each CallFaults stands for one process of the device program: the counts live in the file.
TEST_F(CallFaultsTest, ALostAnswerIsCarriedOutOnceAndACutLineStaysCut) {
  // Each line gives a kind, a call name, which call of that name counting from 1, and a
  // hexadecimal status; lines starting with # are comments.
  write("# faults\nlose read 2 15\ncut clear 1 14\n");
  // A status of 0 means the call goes through untouched.
  EXPECT_FALSE(CallFaults(file).onCall("read").status);  // the first read goes through
  // The second read is carried out, but its answer is replaced by status 0x15.
  const CallFaults::Decision lost = CallFaults(file).onCall("read");
  EXPECT_TRUE(lost.carryOut);
  EXPECT_EQ(lost.status, 0x15u);
  EXPECT_FALSE(CallFaults(file).onCall("read").status);  // used up
  // A cut is not carried out at all and answers 0x14.
  const CallFaults::Decision cut = CallFaults(file).onCall("clear");
  EXPECT_FALSE(cut.carryOut);
  EXPECT_EQ(cut.status, 0x14u);
  // From the cut on, every call is refused with the cut's status, whatever its name.
  for (const char* later : {"read", "clear", "anything"}) {
    const CallFaults::Decision after = CallFaults(file).onCall(later);
    EXPECT_FALSE(after.carryOut) << later;
    EXPECT_EQ(after.status, 0x14u) << later;
  }
  std::ifstream kept(file);
  std::stringstream text;
  text << kept.rdbuf();
  // The file is rewritten: the used-up lose line is gone, the comment stays, and the cut becomes
  // "* 0", which matches every later call.
  EXPECT_EQ(text.str(), "# faults\ncut * 0 0x14\n");
  std::filesystem::remove(file);
  // Without a file, every call is carried out.
  EXPECT_TRUE(CallFaults(file).onCall("read").carryOut);  // no file: no fault
}

// A sale at the till comes with the call it waits for, once, beside what else becomes of that call.
TEST_F(CallFaultsTest, ASaleAtTheTillComesBeforeItsCallOnce) {
  // The sale and the lose fault both wait for the second clear; calls of other names do not count
  // toward it.
  write("sell clear 2 4 1000 199\nlose clear 2 15\n");
  EXPECT_TRUE(CallFaults(file).onCall("clear").sales.empty());  // the first clear: not yet
  EXPECT_TRUE(CallFaults(file).onCall("read").sales.empty());
  const CallFaults::Decision second = CallFaults(file).onCall("clear");
  ASSERT_EQ(second.sales.size(), 1u);
  EXPECT_EQ(second.sales[0].plu, 4u);
  EXPECT_EQ(second.sales[0].quantity, 1000);
  EXPECT_EQ(second.sales[0].value, 199);
  // The sale comes with the call's other decision, here a lost answer, rather than in place of it.
  EXPECT_TRUE(second.carryOut);
  EXPECT_EQ(second.status, 0x15u);
  EXPECT_TRUE(CallFaults(file).onCall("clear").sales.empty());  // used up
}

}  // namespace
}  // namespace dob::sim
