// The Elzab plug-in's link to the register: the maker's WinIP library, loaded from the device program's
// folder, whose functions take the list of the exchange files and return a status byte. The link calls them,
// turns statuses into report messages and devbase's error number, and repeats the calls the register
// answers with NAK.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "devbase/devbase.h"
#include "platform/os/dynlib.h"

namespace plugelzab {

inline constexpr uint8_t kStatusNak = 24;
inline constexpr uint8_t kStatusNotAvailable = 25;
// Statuses below this are communication and file errors; from it on the register's refusals of the data.
inline constexpr int kFirstDataStatus = 100;
// Calls of one goods function while the register answers NAK.
inline constexpr int kMostNakCalls = 10;

// "Błąd nr %d: " and the status's text, or "Błąd nr %d" for a status without one.
std::string elzabErrorText(int status);
// A refusal of one goods record, forgiven while goods are sent.
bool isGoodsLevelStatus(int status);
// A status that says the register's answer did not come whole (time-outs, a bad answer, a transmission or a modem
// connection broken off): the register may have done what it was asked.
bool isAnswerLost(int status);
// The files a function works on, joined with ';'.
std::string winipFileList(const std::string& function);

class ElzabLink {
public:
  // Loads lib<WinIP>.so from the folder; false with "Nie znaleziono biblioteki WinIP.dll." set. `port` is the
  // port the library opens (code page 1250), for the messages of a port it could not have.
  bool load(const std::filesystem::path& folder, const std::string& port = {});
  void unload() { m_library.close(); }
  bool loaded() const { return m_library.isOpen(); }

  // Calls "__" + function once. Statuses 24 and 25 are reported only when `report2425` is set; every other
  // status is reported with the record when one is given. Returns GetErrorNum().
  int call(const char* function, const CTowar* towar, bool report2425);
  // Calls a goods function while the register answers 24, at most kMostNakCalls times; a final 24 or a 25
  // is reported without the record. Returns GetErrorNum().
  // A nonzero `handledStatus` is one the caller answers itself (`lastStatus` tells it): neither reported nor the error.
  int callRepeatingNak(const char* function, const CTowar& towar, uint8_t handledStatus = 0);
  uint8_t lastStatus() const { return m_lastStatus; }

  // Writes the status's message (type "E" below 100, "W" from 100, with the record's id) and sets it as
  // devbase's error number. A port the library could not have (58 held, 62 not opened) is followed by why, where
  // it is seen without opening it (platform/serial portUnavailableReason): "Błąd nr 58: Port szeregowy jest
  // zajety. (COM1: port zajmuje picocom, proces 4321)". Status 0 does nothing. Returns the status.
  int report(uint8_t status, const CTowar* towar);
  // The text of the last status reported (empty when none was).
  const std::string& lastReportedText() const { return m_lastReportedText; }

private:
  dob::os::DynamicLibrary m_library;
  std::string m_port;
  uint8_t m_lastStatus = 0;
  uint8_t m_handledStatus = 0;  // a status the current call's caller answers itself
  std::string m_lastReportedText;
};

}  // namespace plugelzab
