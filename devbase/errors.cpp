/*
 * Keeps one process-wide error record (number, text and the report to write to) in a static built
 * on first use, and writes messages into that report the moment they are set. The code-based
 * setters build their text from the message table plus an optional detail, all through
 * reportMessage. The text-only SetError uses number -1, and ClearError sets it back to 0. Until
 * ErrorSetRaport registers a report, only the number and text change.
 */
#include "devbase/errors.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "devbase/raportxml.h"
#include "devbase/records.h"

namespace {

// The text buffer has the same size as a CKomunikat's text, so a message copied from here is never
// cut again.
struct ErrorState {
  int number = 0;
  char text[kKomunikatTextSize] = {};
  CRaportXml* raport = nullptr;
};

ErrorState& state() {
  static ErrorState s;
  return s;
}

// Built once on first call; err2msg returns these pointers as they are, so they stay valid for the
// whole process.
const std::map<int, const char*>& messageTable() {
  static const std::map<int, const char*> table = {
      {1, "B\xb3\xb9" "d tworzenia pliku"},
      {2, "Brak pliku konfiguracji"},
      {3, "Nieprawid\xb3owy plik konfiguracji"},
      {4, "B\xb3\xb9" "d zapisu pliku"},
      {5, "B\xb3\xb9" "d odczytu pliku"},
      {6, "Brak pliku"},
      {7, "Brak pami\xea" "ci operacyjnej"},
      {8, "Nieznana operacja"},
      {9, "Nieprawid\xb3owa liczba ca\xb3kowita"},
      {10, "Liczba ca\xb3kowita poni\xbf" "ej dopuszczalnego zakresu"},
      {11, "Liczba ca\xb3kowita powy\xbf" "ej dopuszczalnego zakresu"},
      {12, "Nieprawid\xb3owa liczba rzeczywista"},
      {13, "Liczba rzeczywista poni\xbf" "ej dopuszczalnego zakresu"},
      {14, "Liczba rzeczywista powy\xbf" "ej dopuszczalnego zakresu"},
      {15, "Nieprawid\xb3owy typ towaru"},
      {16, "Nieprawid\xb3owy typ dokumentu"},
      {17, "Nieprawid\xb3owy typ rabatu"},
      {18, "Nieprawid\xb3owa warto\x9c\xe6 logiczna"},
      {19, "Nieprawid\xb3owa data"},
      {20, "U\xbfytkownik przerwa\xb3 wykonywanie operacji"},
      {21, "Nieznany model urz\xb9" "dzenia"},
      {22, "Nie znaleziono biblioteki DLL"},
      {1000, "B\xb3\xb9" "d otwarcia portu szeregowego"},
      {1001, "B\xb3\xb9" "d dost\xeapu do portu szeregowego"},
      {1002, "Brak portu szeregowego"},
      {1003, "B\xb3\xb9" "d odczytu portu szeregowego"},
      {1004, "Przekroczony czas oczekiwania przy odczycie portu szeregowego"},
      {1005, "B\xb3\xb9" "d zapisu portu szeregowego"},
      {1006, "Przekroczony czas oczekiwania przy zapisie portu szeregowego"},
      {1007, "Odebrano nieprawid\xb3owe dane z urz\xb9" "dzenia"},
      {1008, "Urz\xb9" "dzenie nie przyjmuje danych"},
      {1009, "B\xb3\xea" "dna suma kontrolna danych odebranych z urz\xb9" "dzenia"},
      {1010, "Wyst\xb9pi\xb3 b\xb3\xb9" "d urz\xb9" "dzenia"},
      {1011, "Nieprawid\xb3owy typ multipleksera"},
      {1012, "Nieprawid\xb3owy kana\xb3 multipleksera"},
      {1013, "B\xb3\xb9" "d inicjalizacji multipleksera"},
      {1014, "Przekroczony czas oczekiwania na gotowo\x9c\xe6 urz\xb9" "dzenia"},
      {1015, "Odebrano nieprawid\xb3owe dane z urz\xb9" "dzenia (%s)"},
  };
  return table;
}

// Sets the number even with no report registered. The detail is cut by copyBounded to whatever
// space the table text leaves.
int reportMessage(const char* typ, int code, const char* detail) {
  ErrorState& s = state();
  s.number = code;
  copyBounded(s.text, sizeof s.text, err2msg(code));
  const size_t used = std::strlen(s.text);
  // The blank, at least one detail byte and the terminator need used + 2 < size: with 1024 bytes,
  // a detail is added only when the table text is at most 1021 bytes long.
  if (detail != nullptr && detail[0] != '\0' && used + 2 < sizeof s.text) {
    s.text[used] = ' ';
    copyBounded(s.text + used + 1, sizeof s.text - used - 1, detail);
  }
  // The last argument true lets the message set the report's status.
  if (s.raport != nullptr) s.raport->DodajKomunikat(typ, s.text, 0, true);
  return s.number;
}

}  // namespace

// Size 0 writes nothing, and a null source gives an empty string. With size 4 and source "abcdef",
// three bytes are copied and the result is "abc".
void copyBounded(char* destination, size_t size, const char* source) {
  if (size == 0) return;
  size_t n = 0;
  if (source != nullptr) {
    while (n + 1 < size && source[n] != '\0') ++n;
    std::memcpy(destination, source, n);
  }
  destination[n] = '\0';
}

const char* err2msg(int code) {
  const auto& table = messageTable();
  const auto it = table.find(code);
  return it == table.end() ? "Nieznany b\xb3\xb9" "d" : it->second;
}

int SetError(int code, const char* detail) { return reportMessage("E", code, detail); }
int SetWarning(int code, const char* detail) { return reportMessage("W", code, detail); }
int SetInfo(int code, const char* detail) { return reportMessage("I", code, detail); }

// The whole text stands in for the table text, and no detail is added.
int SetError(const char* text) {
  ErrorState& s = state();
  s.number = -1;
  copyBounded(s.text, sizeof s.text, text);
  if (s.raport != nullptr) s.raport->DodajKomunikat("E", s.text, 0, true);
  return -1;
}

// An empty text writes no message, but a registered report still gets status "OK". The message is
// written with its status flag false, so it does not override that status.
void ClearError(const char* text) {
  ErrorState& s = state();
  s.number = 0;
  copyBounded(s.text, sizeof s.text, text);
  if (s.raport == nullptr) return;
  if (s.text[0] != '\0') s.raport->DodajKomunikat("I", s.text, 0, false);
  s.raport->UstawStatus("OK", "");
}

// Changes only the number; the text and the report are left as they were.
int SetErrorNum(int code) { return state().number = code; }
int GetErrorNum() { return state().number; }
const char* GetErrorMsg() { return state().text; }

void ErrorSetRaport(CRaportXml* raport) { state().raport = raport; }

void ErrorSetRaportOperacja(const std::string& operacja) {
  if (state().raport != nullptr) state().raport->SetOperacja(operacja.c_str());
}

// The error number is not touched here. The wording depends on whether the record's type is 'O',
// and `bound` is joined to it with no separator before the full stop.
void Warning_pluPozaZakresem(const CTowar& towar, const std::string& bound) {
  CRaportXml* raport = state().raport;
  if (raport == nullptr) return;
  const std::string words = towar.Ty() == 'O' ? "Opakowanie o kodzie PLU poza zakresem zosta\xb3o pomini\xeate"
                                               : "Towar o kodzie PLU poza zakresem zosta\xb3 pomini\xeaty";
  const std::string text = words + bound + ".";
  CKomunikat message("W", text.c_str(), 0, true);
  message.DodajTowar(towar.Id());
  raport->DodajKomunikat(message);
}

// For the three bytes "A\r\n" the result is "41 0d 0a". Four bytes of `hex` hold a blank, two
// digits and the terminator.
std::string str2badAns(const std::string& answer) {
  std::string text;
  text.reserve(answer.size() * 3);
  char hex[4];
  for (size_t i = 0; i < answer.size(); ++i) {
    std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : " %02x", static_cast<unsigned char>(answer[i]));
    text += hex;
  }
  return text;
}

// A null or empty text leaves the type, number and flag at their defaults, so IsEmpty() reports
// true.
CKomunikat::CKomunikat(const char* typ, const char* tresc, int32_t numer, bool ustawStatus) {
  if (tresc == nullptr || tresc[0] == '\0') return;
  copyBounded(m_typ, sizeof m_typ, typ);
  copyBounded(m_tresc, sizeof m_tresc, tresc);
  m_numer = numer;
  m_ustawStatus = ustawStatus;
}

// Capacity grows in steps of ten ids rather than by the vector's own growth.
void CKomunikat::DodajTowar(uint32_t id) {
  if (m_ids.size() == m_ids.capacity()) m_ids.reserve(m_ids.size() + 10);
  m_ids.push_back(id);
}

// An index past the end gives 0 instead of failing.
uint32_t CKomunikat::GetTowar(uint32_t index) const { return index < m_ids.size() ? m_ids[index] : 0; }
