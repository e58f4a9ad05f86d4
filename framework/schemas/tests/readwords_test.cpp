#include "framework/schemas/readwords.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dob::schemas::readwords {
namespace {

// Texts a message may hold: a tab, line breaks and backslashes come back as they were, on one line each.
const char* const kTexts[] = {
    "Kasa zeruje liczniki sprzeda\xbfy od 12:00:01.120",
    "tab\there",
    "line\r\nbreak and \\ a backslash, \\t not a tab",
    "\\",
};

TEST(ReadWordsTest, AMomentComesBackAsWrittenWhateverItsTextsHold) {
  Moment moment{"2026-12-14 12:00:01", {}};
  for (const char* text : kTexts) moment.messages.push_back({"I", text});
  moment.messages.push_back({"W", "warning"});
  const std::vector<std::string> lines = momentLines(moment);
  EXPECT_EQ(lines.front(), kMomentHeader);
  EXPECT_EQ(lines.size(), moment.messages.size() + 2);
  for (const std::string& line : lines) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  EXPECT_EQ(momentOf(lines), moment);
}

TEST(ReadWordsTest, AMomentFileReadsOnlyWhatWasWrittenAsSuch) {
  // Not such a file: another header, or nothing.
  EXPECT_FALSE(momentOf({}));
  EXPECT_FALSE(momentOf({"zerowanie chwila 2", "czas\t2026-12-14 12:00:01"}));
  // Lines that do not read as written are left out: an unknown type, a lone escape, a missing or extra field, an
  // empty text; the rest stands.
  const std::optional<Moment> read = momentOf({kMomentHeader, "czas\t2026-12-14 12:00:01", "X\ttext", "I\tcut \\",
                                              "I", "I\ta\tb", "I\t", "W\tkept"});
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (Moment{"2026-12-14 12:00:01", {{"W", "kept"}}}));
}

TEST(ReadWordsTest, AWaitingWordComesBackAsWritten) {
  for (const char* text : kTexts) {
    for (const char* time : {"2026-12-14 12:00:01", ""}) {
      const Waiting word{time, 0x100003E8u, text};
      const std::string line = waitingLine(word);
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
      EXPECT_EQ(waitingOf(line), word) << line;
    }
  }
  EXPECT_EQ(waitingLine({"", 0x4000013Bu, "t"}), "\t4000013B\tt");
  // A text of any length fits the line its readers keep, whatever it escapes.
  const std::string longText(3 * kLongestWaitingText, '\n');
  const std::string line = waitingLine({"2026-12-14 12:00:01", 0x100003E8u, longText});
  EXPECT_LE(line.size(), kWaitingLineBound);
  const std::optional<Waiting> cut = waitingOf(line);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->text, longText.substr(0, kLongestWaitingText - 3) + "...");
}

TEST(ReadWordsTest, AWaitingLineThatDoesNotReadAsWrittenIsNoWord) {
  for (const char* line : {"", kWaitingHeader, "\t100003E8", "\t100003E8\t", "\t100003e\tt", "\t1000003E8\tt",
                           "\t1000G3E8\tt", "\t+00003E8\tt", "\t100003E8\tt\tu", "\\q\t100003E8\tt"}) {
    EXPECT_FALSE(waitingOf(line)) << line;
  }
}

}  // namespace
}  // namespace dob::schemas::readwords
