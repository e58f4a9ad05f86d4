// The texts of the libraries' and the register's statuses.
#include "plugins/posnet/errortexts.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace plugposnet {
namespace {

TEST(PosnetErrorTexts, TheTableHolds320Statuses) {
  // The groups' neighbourhoods: the libraries' codes, the register's and those of reading its answers.
  const std::pair<uint32_t, uint32_t> spans[] = {
      {0x0, 0x1000}, {0x10000, 0x11000}, {0x42F000, 0x432000}, {0x43F000, 0x441000}};
  int count = 0;
  for (const auto& [first, end] : spans) {
    for (uint32_t code = first; code < end; ++code) count += hasPosnetErrorText(code) ? 1 : 0;
  }
  EXPECT_EQ(count, 320);
}

TEST(PosnetErrorTexts, Texts) {
  struct Case {
    uint32_t code;
    std::string text;
  };
  const Case cases[] = {
      {0x0, "Brak b\xb3\xea" "du. (DLL: 0h)"},
      {0x5, "Nie mo\xbfna otworzyc wskazanego urz\xb9" "dzenia. (DLL: 5h)"},
      {0x3B, "B\xb3\xb9" "d sieciowy - up\xb3yn\xb9\xb3 czas oczekiwania na odpowied\x9f. (DLL: 3bh)"},
      {0x10003, "Oczekiwanie zako\xf1" "czone up\xb3yni\xea" "ciem czasu (timeout). (DLL: 10003h)"},
      {0x10101, "B\xb3\xea" "dny 1 parametr polecenia. (DLL: 10101h)"},
      {0x10116, "B\xb3\xea" "dny 22 parametr polecenia. (DLL: 10116h)"},
      {0x430387, "Rekord nie istnieje (DLL: 430387h)"},
      {0x4303B0, "Niedozwolona operacja na rekordzie z niezerow\xb9 statystyk\xb9 (DLL: 4303b0h)"},
      {0x4307F1, "Urz\xb9" "dzenie w trybie fiskalnym. (DLL: 4307f1h)"},
      {0x430BC7, "Timeout (DLL: 430bc7h)"},
      // A status of a group without a text of its own has the group's.
      {0x21, "Urz\xb9" "dzenie zaj\xeate wykonywaniem innej pracy. (DLL: 21h)"},
      {0x4302C0, "Kasa odrzuci\xb3" "a polecenie. (DLL: 4302c0h)"},
      {0x440012, "B\xb3\xb9" "d analizy odpowiedzi urz\xb9" "dzenia. (DLL: 440012h)"},
      // Statuses outside the table, the end of a record reading among them.
      {0x4, "Nieznany b\xb3\xb9" "d (DLL: 4h)"},
      {0x4303CF, "Nieznany b\xb3\xb9" "d (DLL: 4303cfh)"},
      {0x10117, "Nieznany b\xb3\xb9" "d (DLL: 10117h)"},
  };
  for (const Case& c : cases) EXPECT_EQ(posnetErrorText(c.code), c.text) << std::hex << c.code;
}

}  // namespace
}  // namespace plugposnet
