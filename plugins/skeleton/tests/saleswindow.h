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
