// The statuses with a text: the libraries' transport and port errors (0x0 to 0x12), busy states (0x20 to
// 0x27), network errors (0x30 to 0x40), request errors (0x10001 to 0x1000A), wrong command parameters
// (0x10101 to 0x10116), the register's errors (0x43xxxx) and errors of reading its answers (0x440001 to
// 0x440012). A status with a text of its own below has it; every other status of a group has its group's.
#include "plugins/posnet/errortexts.h"

#include <algorithm>
#include <iterator>

#include "platform/text/format.h"

namespace plugposnet {

namespace {

constexpr const char* kTransport = "B\xb3\xb9" "d transmisji danych.";
constexpr const char* kBusy = "Urz\xb9" "dzenie zaj\xeate wykonywaniem innej pracy.";
constexpr const char* kNetwork = "B\xb3\xb9" "d sieciowy.";
constexpr const char* kRequest = "B\xb3\xb9" "d obs\xb3ugi polecenia.";
constexpr const char* kParameter = "B\xb3\xea" "dny %d parametr polecenia.";
constexpr const char* kRegister = "Kasa odrzuci\xb3" "a polecenie.";
constexpr const char* kParser = "B\xb3\xb9" "d analizy odpowiedzi urz\xb9" "dzenia.";
constexpr const char* kUnknown = "Nieznany b\xb3\xb9" "d";

// The first code of the parameter group; a code's distance from it, plus one, fills the %d of
// kParameter.
constexpr uint32_t kFirstParameterCode = 0x10101;

struct Group {
  uint32_t first;
  uint32_t last;
  const char* text;
};

// Ranges are inclusive and scanned in order. Status 0x4 lies in no range, so it has no text and
// gets kUnknown.
constexpr Group kGroups[] = {
    {0x0, 0x3, kTransport},           {0x5, 0x12, kTransport},          {0x20, 0x27, kBusy},
    {0x30, 0x40, kNetwork},           {0x10001, 0x1000A, kRequest},     {0x10101, 0x10116, kParameter},
    {0x43000A, 0x43000A, kRegister},  {0x43012C, 0x43012E, kRegister},  {0x430140, 0x430141, kRegister},
    {0x430143, 0x430143, kRegister},  {0x43017E, 0x43017E, kRegister},  {0x430190, 0x430192, kRegister},
    {0x4301B8, 0x4301BC, kRegister},  {0x4301E0, 0x4301E6, kRegister},  {0x4301F4, 0x4301F5, kRegister},
    {0x43021C, 0x430221, kRegister},  {0x4302BC, 0x4302DB, kRegister},  {0x430320, 0x430323, kRegister},
    {0x430334, 0x430334, kRegister},  {0x430384, 0x4303CA, kRegister},  {0x4303E8, 0x430404, kRegister},
    {0x4307D0, 0x4307D0, kRegister},  {0x4307D2, 0x4307D5, kRegister},  {0x4307E5, 0x4307EE, kRegister},
    {0x4307F0, 0x4307F7, kRegister},  {0x4307FA, 0x430803, kRegister},  {0x430807, 0x43080A, kRegister},
    {0x430813, 0x430813, kRegister},  {0x430BB9, 0x430BCA, kRegister},  {0x431A0A, 0x431A0C, kRegister},
    {0x440001, 0x440012, kParser},
};

struct OwnText {
  uint32_t code;
  const char* text;
};

// Checked before the groups, so these texts take precedence; every code here also lies in a group,
// so hasPosnetErrorText is true for each of them.
constexpr OwnText kOwnTexts[] = {
    {0x0, "Brak b\xb3\xea" "du."},
    {0x5, "Nie mo\xbfna otworzyc wskazanego urz\xb9" "dzenia."},
    {0x8, "B\xb3\xb9" "d komunikacji."},
    {0x20, "Urz\xb9" "dzenie zaj\xeate."},
    {0x3B, "B\xb3\xb9" "d sieciowy - up\xb3yn\xb9\xb3 czas oczekiwania na odpowied\x9f."},
    {0x10003, "Oczekiwanie zako\xf1" "czone up\xb3yni\xea" "ciem czasu (timeout)."},
    {0x10004, "Polecenie w trakcie wykonywania."},
    {0x430387, "Rekord nie istnieje"},
    {0x430389, "Baza jest pe\xb3na"},
    {0x43038D, "Nieprawid\xb3owy (za du\xbfy) numer rekordu"},
    {0x43038E, "Nazwa nie jest unikalna"},
    {0x43038F, "Nie znaleziono okre\x9clonego opakowania"},
    {0x430390, "Nie znaleziono okre\x9clonej grupy tow."},
    {0x430398, "Nieunikalny kod kreskowy"},
    {0x4303AA, "Pr\xf3" "ba usuni\xea" "cia aktywnego linku"},
    {0x4303B0, "Niedozwolona operacja na rekordzie z niezerow\xb9 statystyk\xb9"},
    {0x4303CA, "Zbyt du\xbfo kod\xf3w kreskowych"},
    {0x4307F1, "Urz\xb9" "dzenie w trybie fiskalnym."},
    {0x430BC7, "Timeout"},
};

// A linear scan that returns the first group whose inclusive range holds the code, or null.
const Group* groupOf(uint32_t code) {
  const auto at = std::find_if(std::begin(kGroups), std::end(kGroups),
                               [code](const Group& group) { return code >= group.first && code <= group.last; });
  return at == std::end(kGroups) ? nullptr : at;
}

}  // namespace

bool isAnswerLost(uint32_t code) {
  const auto within = [code](uint32_t first, uint32_t last) { return code >= first && code <= last; };
  // Starts at 0x1, so status 0x0 is never a lost answer; 0x4 counts as lost even though it has no
  // text. Busy, parameter and register codes always give false.
  return within(0x1, 0x12) || within(0x30, 0x40) || within(0x10001, 0x1000A) || within(0x440001, 0x440012);
}

bool hasPosnetErrorText(uint32_t code) { return groupOf(code) != nullptr; }

std::string posnetErrorText(uint32_t code) {
  // Lowercase hex without a prefix: 0x430389 gives " (DLL: 430389h)".
  const std::string suffix = dob::text::format(" (DLL: %xh)", code);
  for (const OwnText& own : kOwnTexts) {
    if (own.code == code) return own.text + suffix;
  }
  const Group* group = groupOf(code);
  if (group == nullptr) return kUnknown + suffix;
  // The parameter group is recognised by pointer identity with kParameter; 0x10103 gives 0x10103 -
  // 0x10101 + 1 = 3 as the %d.
  if (group->text == kParameter) {
    return dob::text::format(kParameter, static_cast<int>(code - kFirstParameterCode + 1)) + suffix;
  }
  return group->text + suffix;
}

}  // namespace plugposnet
