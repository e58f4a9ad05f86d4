// The report's messages about sales a register took between the read of its counters and their clearing
// (SalesSinceReadCheck), for the register plug-ins' end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dob::plugin {

// How the information naming the blind moment before the clearing starts.
inline const std::string kClearingWindowStart =
    "Kasa zeruje liczniki sprzeda\xbfy, nie podaj\xb9" "c, co wyzerowa\xb3" "a: ";

// The rest of the line after its two times.
inline const std::string kClearingWindowEnd =
    " (od ostatniego odczytu licznik\xf3w do ich wyzerowania) mog\xb3" "a zosta\xe6 wyzerowana bez przekazania - "
    "sprawd\x9f paragony z tych minut na kopii paragon\xf3w kasy i wprowad\x9f brakuj\xb9" "ce";

// "12:34:56.789"
inline bool isTimeOfDay(const std::string& text) {
  if (text.size() != 12 || text[2] != ':' || text[5] != ':' || text[8] != '.') return false;
  for (size_t at : {0, 1, 3, 4, 6, 7, 9, 10, 11}) {
    if (text[at] < '0' || text[at] > '9') return false;
  }
  return true;
}

// The information naming the blind moment ("I|text"), whole: two times of the day (from the start of the last read
// of the counters to the clearing's answer) and what to do.
inline void expectBlindMoment(const std::string& message) {
  const std::string start = "I|" + kClearingWindowStart + "sprzeda\xbf zarejestrowana w kasie mi\xea" "dzy ";
  ASSERT_EQ(message.rfind(start, 0), 0u) << message;
  const std::string from = message.substr(start.size(), 12);
  const std::string to = message.substr(start.size() + 15, 12);
  EXPECT_TRUE(isTimeOfDay(from) && isTimeOfDay(to) && message.substr(start.size() + 12, 3) == " a ") << message;
  EXPECT_EQ(message.substr(start.size() + 27), kClearingWindowEnd) << message;
}

// The messages ("type|text" or texts alone) without the one naming the blind moment, which must be there once.
inline std::vector<std::string> withoutClearingWindow(const std::vector<std::string>& messages) {
  std::vector<std::string> rest;
  int windows = 0;
  for (const std::string& message : messages) {
    if (message.find(kClearingWindowStart) == std::string::npos) {
      rest.push_back(message);
    } else {
      ++windows;
    }
  }
  EXPECT_EQ(windows, 1);
  return rest;
}

// "I": sales taken since the read handed over beside it (`count` lines).
inline std::string handedSinceReadMessage(int count) {
  return "I|Przekazano tak\xbf" "e sprzeda\xbf, kt\xf3r\xb9 kasa zarejestrowa\xb3" "a po odczycie licznik\xf3w, a "
         "przed ich wyzerowaniem (pozycji: " + std::to_string(count) + ")";
}

// "W": sales taken since the read that the register may have cleared, not handed over (`list`: salesLineList).
inline std::string sinceReadUnknownMessage(const std::string& list) {
  return "W|Sprzeda\xbf zarejestrowana w kasie po odczycie licznik\xf3w, a przed ich zerowaniem, nie zosta\xb3" "a "
         "przekazana, a kasa mog\xb3" "a j\xb9 wyzerowa\xe6: " + list + ". Je\xbf" "eli kasa wyzerowa\xb3" "a "
         "liczniki, trzeba j\xb9 wprowadzi\xe6 r\xea" "cznie";
}

// The messages ("type|text") of a read whose clearing took sales since the read and confirmed it: the blind moment,
// then those sales handed over (`count` lines).
inline void expectSinceReadHandedOver(const std::vector<std::string>& messages, int count) {
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rfind("I|" + kClearingWindowStart, 0), 0u) << messages[0];
  EXPECT_EQ(messages[1], handedSinceReadMessage(count));
}

// The messages ("type|text") of a read whose clearing went unanswered and could not be settled: the sales since the
// read named last (`list`), the blind moment once among the others.
inline void expectSinceReadNamed(const std::vector<std::string>& messages, const std::string& list) {
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), sinceReadUnknownMessage(list));
  EXPECT_EQ(withoutClearingWindow(messages).size(), messages.size() - 1);
}

}  // namespace dob::plugin
