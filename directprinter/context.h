// The thread context of the direct printer: which status proxy, progress proxy and character table belong to
// the job the current thread runs. Code deep in the printer operations and the transaction layer finds them
// here. Each thread has its own values; a thread that has none set sees the value set last by any thread.
//
// The character table replaces the eighteen Polish letters of code page 1250 by the printer's codes in the free
// texts of a frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class CUfStatusBase;
class CUfPasekPostepuBase;
namespace thermal {
class CConfigThermal;
}

// 18 letters of code page 1250 (Ą Ć Ę Ł Ń Ó Ś Ż Ź ą ć ę ł ń ó ś ż ź) and the 18 bytes that replace them,
// position for position.
class CTablicaZnakow {
 public:
  static constexpr std::size_t kLetters = 18;
  static const std::array<uint8_t, kLetters> kPolishLetters;
  static const std::array<uint8_t, kLetters> kMazovia;

  // No replacement: the target half equals the source half.
  CTablicaZnakow();
  // Targets the Mazovia codes of the same letters.
  void ustawMazovia() { m_target = kMazovia; }
  // Targets the given codes.
  void ustawCele(const std::array<uint8_t, kLetters>& target) { m_target = target; }

  const std::array<uint8_t, kLetters>& source() const { return m_source; }
  const std::array<uint8_t, kLetters>& target() const { return m_target; }

 private:
  std::array<uint8_t, kLetters> m_source;
  std::array<uint8_t, kLetters> m_target;
};

// The replacement of the character, or the character itself when it is none of the 18 letters (or without a
// table).
char convertChar(const CTablicaZnakow* table, char character);
// Every character of the text replaced in place by convertChar.
void convertText(const CTablicaZnakow* table, std::string& text);

// The current thread's value, else the value set last by any thread (null when none was ever set).
CUfStatusBase* getCurrentStatus();
CUfPasekPostepuBase* getCurrentProgress();
const CTablicaZnakow* getCurrentCharTable();

// Stores the value for the current thread and as the value set last.
void setCurrentStatus(CUfStatusBase* status);
void setCurrentProgress(CUfPasekPostepuBase* progress);
void setCurrentCharTable(const CTablicaZnakow* table);

namespace thermal {

// The configuration of the job the current thread runs (the printer reads every setting from it when it needs
// it); per thread with the same fallback as above.
CConfigThermal* getCurrentConfig();
void setCurrentConfig(CConfigThermal* config);

}  // namespace thermal
