// The WinIP link of the Elzab plug-in (see protocol.h).
#include "plugins/elzab/protocol.h"

#include <map>

#include "platform/serial/portname.h"
#include "platform/text/format.h"
#include "plugins/elzab/winip.h"

namespace plugelzab {

namespace {

// Set as devbase's error by load when the library cannot be loaded from the given folder.
constexpr const char* kLibraryMissing = "Nie znaleziono biblioteki WinIP.dll.";
// The %s receives the function name as the operations pass it, without the export prefix that call
// adds.
constexpr const char* kFunctionMissing = "Nie znaleziono funkcji '%s' w bibliotece WinIP.dll.";

// The texts of the library's statuses.
const std::map<int, const char*>& statusTexts() {
  // Built once, on first use. Statuses with no entry (0, 63 to 100, 106, 119 to 199, 213, 214,
  // 216, 218, 219 and any above 232) get only their number from elzabErrorText.
  static const std::map<int, const char*> kTexts = {
      {1, "Brak nazwy pliku wejsciowego."},
      {2, "Brak nazwy pliku wyjsciowego."},
      {3, "Brak nazwy pliku konfiguracji."},
      {4, "Za dlugie nazwy plikow."},
      {5, "Niepoprawna lista plikow."},
      {6, "Nie mozna otworzyc pliku wejsciowego."},
      {7, "Nie mozna otworzyc pliku konfiguracji."},
      {8, "Nie mozna utworzyc pliku wyjsciowego."},
      {9, "Blad zapisu pliku wyjsciowego."},
      {10, "Blad odczytu pliku wejsciowego."},
      {11, "Niepoprawny format pliku wejsciowego."},
      {12, "Niepoprawny format pliku konfiguracji."},
      {13, "Niepoprawny numer kasy w pliku wejsciowym."},
      {14, "Brak skojarzenia w pliku konfiguracji."},
      {15, "Niepoprawna nazwa portu szeregowego."},
      {16, "Niepoprawna predkosc transmisji."},
      {17, "Niepoprawny numer kanalu multipleksera."},
      {18, "Niepoprawny czas oczekiwania na odpowiedz."},
      {19, "Numer kasy poza zakresem."},
      {20, "Timeout nadawania."},
      {21, "Timeout odbierania."},
      {22, "Pod podanym skojarzeniem kasa o innym numerze."},
      {23, "Niepoprawna odpowiedz z kasy."},
      {24, "Kasa odpowiedziala NAK na sekwencje sterujaca."},
      {25, "Rozkaz niedostepny w tej wersji programu kasy."},
      {26, "Nie wlaczona opcja \"serwis z PC\"."},
      {27, "Kasa zajeta - trwa wydruk."},
      {28, "Kasa w trybie raportu - transmisja niemozliwa."},
      {29, "Transmisja przerwana."},
      {30, "Brak polaczenia miedzy modemami."},
      {31, "Modem nie odpowiada."},
      {32, "Niepoprawna odpowiedz modemu."},
      {33, "Brak sygnalu wybierania."},
      {34, "Numer zajety."},
      {35, "Brak odpowiedzi kasy po polaczeniu modemowym."},
      {36, "Polaczenie modemowe zostalo przerwane."},
      {37, "Nie mozna zainicjowac modemu."},
      {38, "Nie mozna otworzyc pliku konfiguracji modemu."},
      {39, "Brak autoryzacji dla modemu kasowego."},
      {40, "Niepoprawny numer telefonu."},
      {41, "Modem kasowy nie odpowiada."},
      {42, "Nie mozna rozlaczyc modemow."},
      {43, "Sesja modemowa jest juz otwarta."},
      {44, "Brak otwartej sesji modemowej."},
      {45, "Blad parzystosci."},
      {46, "Blad ramki."},
      {47, "Przepelnienie bufora odbiorczego."},
      {48, "Blad sumy kontrolnej."},
      {49, "Kasa nie potwierdzila odbioru danych."},
      {50, "Za dlugi rekord danych."},
      {51, "Brak odpowiedzi multipleksera."},
      {52, "Nie mozna przelaczyc kanalu multipleksera."},
      {53, "Niepoprawny typ multipleksera."},
      {54, "Brak pamieci."},
      {55, "Blad wewnetrzny biblioteki."},
      {56, "Nie mozna ustawic parametrow portu szeregowego."},
      {57, "Nie mozna zamknac portu szeregowego."},
      {58, "Port szeregowy jest zajety."},
      {59, "Blad zapisu do portu szeregowego."},
      {60, "Blad odczytu z portu szeregowego."},
      {61, "Brak sygnalu DSR - sprawdz polaczenie z kasa."},
      {62, "Nie mozna otworzyc portu szeregowego."},
      {101, "Niemozliwe do wykonania poniewaz pamiec CMOS zostala skasowana (wezwij serwis)."},
      {102, "Blad w nazwie towaru."},
      {103, "Blad w stawce podatkowej towaru."},
      {104, "Brak miejsca na opakowanie (max. 64 opakowan)."},
      {105, "Blad w numerze grupy towarowej."},
      {107, "Brak miejsca w buforze na towary wiazane (max. 256 wiazan)."},
      {108, "Za duzy kod kreskowy."},
      {109, "Za duza cena."},
      {110, "Blad w jednostce miary."},
      {111, "Blad w cenie towaru."},
      {112, "Brak miejsca w bazie towarow."},
      {113, "Niepoprawny numer towaru."},
      {114, "Towar wiazany nie jest opakowaniem."},
      {115, "Opakowanie nie moze miec towaru wiazanego."},
      {116, "Niepoprawny znacznik opakowania."},
      {117, "Stawka podatkowa nieaktywna."},
      {118, "Kod kreskowy istnieje juz w bazie."},
      {200, "Blad danych towaru."},
      {201, "Niepoprawny numer PLU."},
      {202, "Pod podanym numerem towaru brak danych."},
      {203, "Towar zablokowany."},
      {204, "Brak miejsca w pamieci kasy."},
      {205, "Niepoprawny format ceny."},
      {206, "Niepoprawny format ilosci."},
      {207, "Niepoprawna nazwa towaru."},
      {208, "Towar o podanej nazwie istnieje juz w bazie."},
      {209, "Towar do skasowania lub zastapienia ma niezerowa sprzedaz lub zwroty jezeli jest opakowaniem."},
      {210, "Towar jest opakowaniem."},
      {211, "Brak miejsca na barkod."},
      {212, "Niepoprawny barkod."},
      {215, "Zmiana stawki podatkowej wymaga raportu dobowego."},
      {217, "Brak wiazania dla towaru."},
      {220, "Niepoprawny numer opakowania."},
      {221, "Numer PLU zajety przez inny towar."},
      {222, "Wprowadzana nazwa istnieje juz w bazie."},
      {223, "Barkod przypisany do innego towaru."},
      {224, "Niepoprawna jednostka miary."},
      {225, "Niepoprawna grupa towarowa."},
      {226, "Niepoprawna stawka podatkowa."},
      {227, "Za dluga nazwa towaru."},
      {228, "Cena towaru poza zakresem."},
      {229, "Opakowanie ma niezerowe zwroty."},
      {230, "Brak miejsca na dodatkowe barkody towaru."},
      {231, "Baza towarow zablokowana - wykonaj raport dobowy."},
      {232, "Towar do zmiany lub skasowania jest uzyty w biezacym paragonie."},
  };
  return kTexts;
}

// Both ends are included: inRange(118, 107, 118) and inRange(107, 107, 118) are both true.
bool inRange(int status, int first, int last) { return status >= first && status <= last; }

// The library could not have the port: it is held (58) or did not open (62).
bool isPortRefusal(int status) { return status == 58 || status == 62; }

}  // namespace

// A status with no table entry, such as 150, gives only the numbered prefix; a known one, such as
// 58, gives the prefix followed by the table text.
std::string elzabErrorText(int status) {
  const auto it = statusTexts().find(status);
  // The literal is split after the hex escapes so that the following letter d, itself a hex digit,
  // is not read as part of the last escape.
  if (it == statusTexts().end()) return dob::text::format("B\xb3\xb9" "d nr %d", status);
  return dob::text::format("B\xb3\xb9" "d nr %d: ", status) + it->second;
}

// All of these are below kFirstDataStatus. closePeriod uses a true answer to re-read the counters
// instead of treating the close as refused.
bool isAnswerLost(int status) {
  switch (status) {
    case 20: case 21: case 23: case 29: case 32: case 35: case 36: return true;
    default: return false;
  }
}

// przesylanieTowarow clears these statuses and goes on with the next goods, so any status added
// here no longer ends a whole send. The gaps match the numbers the status table has no text for.
bool isGoodsLevelStatus(int status) {
  return inRange(status, 102, 105) || inRange(status, 107, 118) || inRange(status, 200, 212) || status == 215 ||
         status == 217 || inRange(status, 220, 232);
}

// Matching is exact and case-sensitive. For example, "ZCTowar" gives "EZB_IN.TXT;SKONFIG.TXT",
// while "TowarMax", or any name not listed, also gets EZB_OUT.TXT between the two.
std::string winipFileList(const std::string& function) {
  static const char* const kWithoutOutput[] = {"KTowMax", "OSpOpMax", "ZTowar", "ZCTowar", "KTowar", "KTBarkod",
                                               "KDBarMax", "ModStart", "ModStop", "KWiaz", "ZDataAkt", "ZWiaz"};
  for (const char* name : kWithoutOutput) {
    if (function == name) return dob::text::format("%s;%s", "EZB_IN.TXT", "SKONFIG.TXT");
  }
  return dob::text::format("%s;%s;%s", "EZB_IN.TXT", "EZB_OUT.TXT", "SKONFIG.TXT");
}

// The port, the last status and the last text are reset before the attempt, so even a failed load
// carries nothing from a previous load.
bool ElzabLink::load(const std::filesystem::path& folder, const std::string& port) {
  m_port = port;
  m_lastStatus = 0;
  m_lastReportedText.clear();
  if (dob::os::loadLibraryFromFolder(folder, winip::kLibraryName, m_library)) return true;
  SetError(kLibraryMissing);
  return false;
}

// The library entry receives only the file list; the data itself is in EZB_IN.TXT, which callWith
// writes first. With no library loaded, this returns the current error number without setting one.
int ElzabLink::call(const char* function, const CTowar* towar, bool report2425) {
  if (!m_library.isOpen()) return GetErrorNum();
  const std::string exported = std::string(winip::kExportPrefix) + function;
  const auto entry = m_library.function<winip::Function>(exported.c_str());
  // On a missing export m_lastStatus keeps the value from the previous call.
  if (entry == nullptr) return SetError(dob::text::format(kFunctionMissing, function));
  m_lastStatus = entry(winipFileList(function).c_str());
  // usuwanieTowarow passes 202 here, so a goods the register does not hold is left for it to sort
  // out through lastStatus.
  if (m_handledStatus != 0 && m_lastStatus == m_handledStatus) return GetErrorNum();
  // Statuses 24 and 25 are left unreported for callRepeatingNak, which reports a final one itself,
  // and for deleteExtraCodes and deleteLinks, which mark the function unsupported without a
  // message.
  if (report2425 || (m_lastStatus != kStatusNak && m_lastStatus != kStatusNotAvailable)) report(m_lastStatus, towar);
  // An unreported status leaves the error number untouched, so callers check lastStatus as well.
  return GetErrorNum();
}

int ElzabLink::callRepeatingNak(const char* function, const CTowar& towar, uint8_t handledStatus) {
  m_handledStatus = handledStatus;
  // Each attempt passes report2425 false. A register that keeps answering 24 is called exactly
  // kMostNakCalls (10) times; any other status, or an error number set by report, stops the loop
  // earlier.
  for (int calls = 1;; ++calls) {
    const int error = call(function, &towar, false);
    if (error != 0 || m_lastStatus != kStatusNak || calls == kMostNakCalls) break;
  }
  // Cleared so that later plain calls report this status normally again.
  m_handledStatus = 0;
  // Unlike the statuses reported inside call, this message carries no record id.
  if (m_lastStatus == kStatusNak || m_lastStatus == kStatusNotAvailable) report(m_lastStatus, nullptr);
  return GetErrorNum();
}

// Status 0 returns before the text is touched, so lastReportedText still holds the last failure,
// which failureText reads.
int ElzabLink::report(uint8_t status, const CTowar* towar) {
  if (status == 0) return 0;
  m_lastReportedText = elzabErrorText(status);
  // The note is added only when load received a port name.
  if (isPortRefusal(status) && !m_port.empty()) m_lastReportedText += dob::serial::portUnavailableNote(m_port);
  // The message uses m_lastReportedText, so it includes any port note.
  CKomunikat message(status < kFirstDataStatus ? "E" : "W", m_lastReportedText.c_str(), 0, true);
  if (towar != nullptr) message.DodajTowar(towar->Id());
  // Without a report object the message is dropped, but the text and the error number are still
  // set.
  if (raport != nullptr) raport->DodajKomunikat(message);
  // The status becomes devbase's error number, which failedBelowDataStatuses and
  // isGoodsLevelStatus in the operations then sort into communication and data refusals.
  return SetErrorNum(status);
}

}  // namespace plugelzab
