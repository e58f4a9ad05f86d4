/*
 * Carries out the computer side of the register's serial exchanges over one CRS232 port, from
 * single handshake bytes up to whole commands and data frames. Every exchange reads answers
 * through readAnswer, so busy TABs are skipped everywhere the same way. An '@' answer leads into
 * readDeviceError, which stores the register's code in m_pendingDeviceError without setting an
 * error and returns kErrDevice. That code stays pending until reportDeviceError writes it to the
 * report and clears it. Protocol faults instead go through SetError with the kErr numbers of
 * protocol.h.
 */
#include "plugins/novitus/protocol.h"

#include <cstdio>
#include <map>

#include "devbase/devbase.h"
#include "devbase/rs232.h"

namespace plugnovitus {

// Built once on first call; a code not in the table gives an empty string, which reportDeviceError
// replaces with the general device error text.
const char* novitusErrorText(int code) {
  static const std::map<int, const char*> kTexts = {
      {1, "Typ zadania niezgodny z typem pakietu startowego"},
      {2, "B\xb3\xea" "dny typ transmisji"},
      {3, "B\xb3\xea" "dne numery pocz\xb9tkowy lub ko\xf1" "cowy"},
      {4, "Napotkano znak nie reprezentuj\xb9" "cy cyfry"},
      {5, "Napotkano niedozwolony znak"},
      {6, "Urz\xb9" "dzenie w trybie fiskalnym"},
      {7, "Liczba poza zakresem"},
      {8, "Pozycja do usuni\xea" "cia nie istnieje"},
      {9, "B\xb3\xea" "dna stawka PTU"},
      {10, "B\xb3\xea" "dny znak reprezentuj\xb9" "cy precyzj\xea lub flag\xea"},
      {11, "B\xb3\xea" "dny indeks tablicy HALO"},
      {12, "Data lub czas formalnie niepoprawne"},
      {13, "B\xb3\xea" "dny typ zadania lub transmisji w aktualnym trybie"},
      {14, "B\xb3\xb9" "d wewn\xeatrzny"},
      {15, "Niezerowe totalizery sprzeda\xbfy"},
      {16, "Przekroczony limit 20 zmian stawek PTU"},
      {17, "Operacja niedost\xeapna w aktualnym trybie pracy"},
      {19, "B\xb3\xea" "dny typ zadania"},
      {20, "Nie zaprogramowany numer unikatowy"},
      {21, "Zbyt du\xbf" "a liczba - maksymalna dopuszczalna kwota to 21474836,39"},
      {22, "B\xb3\xb9" "d zapisu do pami\xea" "ci fiskalnej"},
      {23, "Brak papieru"},
      {24, "Baza PLU pe\xb3na"},
      {25, "Wzajemnie wykluczaj\xb9 si\xea ustawienia flag opakowania, precyzji i po\xb3\xb9" "czenia tandemu"},
      {26, "B\xb3\xb9" "d wagi"},
      {27, "B\xb3\xb9" "d terminala p\xb3" "atniczego"},
      {28, "B\xb3\xb9" "d modemu"},
      {29, "Za du\xbfo jednostek"},
      {30, "B\xb3\xea" "dny indeks jednostki"},
      {31, "Transakcja odrzucona"},
      {32, "Towar w polu tandem nie istnieje"},
      {33, "B\xb3\xb9" "d struktury bazy PLU"},
      {34, "B\xb3\xb9" "d sprz\xeatowy pami\xea" "ci"},
      {35, "Zbyt wiele po\xb3\xb9" "cze\xf1 / tandem\xf3w"},
      {37, "Nie zaprogramowany zegar lub b\xb3\xea" "dne ustawienie czasu i daty modu\xb3u fiskalnego"},
      {38, "B\xb3\xb9" "d pami\xea" "ci RAM modu\xb3u fiskalnego"},
      {39, "Zbyt wiele opakowa\xf1"},
      {40, "Identyczne stawki ju\xbf zaprogramowane"},
      {41, "Rola u\xbfytkownika nie zdefiniowana"},
      {42, "Numer wydruku jest mniejszy od najmniejszego b\xb9" "d\x9f wi\xeakszy od najwi\xeakszego numeru wydruku w buforze online"},
      {43, "Bufor online pusty"},
      {44, "Bufor online pe\xb3ny"},
      {45, "Wymagane logowanie"},
      {46, "B\xb3\xea" "dna pr\xf3" "ba logowania"},
      {47, "Bufor listy towarowej pe\xb3ny"},
      {48, "Bufor kod\xf3w dowi\xb9zanych pe\xb3ny"},
      {49, "Nie znaleziono listy towarowej"},
  };
  const auto it = kTexts.find(code);
  return it == kTexts.end() ? "" : it->second;
}

// A function-local static, so every caller shares one encoding object built on first use.
const CEncoding& novitusEncoding() {
  // In the internal order of the letters: ą ć ę ł ń ó ś ź ż Ą Ć Ę Ł Ń Ó Ś Ź Ż.
  static const CEncoding encoding(
      "\xa5\x86\xa9\x88\xe4\xa2\x98\xab\xbe\xa4\x8f\xa8\x9d\xe3\xe0\x97\x8d\xbd", "", "");
  return encoding;
}

bool isEotFrame(const CBufor& frame) {
  // The length test comes first so an empty frame is never indexed at position -1.
  return frame.Length() > 0 && frame.At(static_cast<uint32_t>(frame.Length() - 1)) == static_cast<uint8_t>(kEot);
}

void beginFrame(CNovitusFrame& frame) {
  frame.Clear();
  frame.Put(static_cast<uint8_t>(kStx));
}

// The check is taken after ETX is put and printed as uppercase hex padded to four digits;
// checkFrameChecksum reads the register's check the same way, four characters.
void endFrame(CNovitusFrame& frame) {
  frame.Put(static_cast<uint8_t>(kEtx));
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(frame.Check()));
  frame.Append(digits);
}

namespace {

// Longer text keeps its first 18 characters; shorter text is padded on the left, e.g. "123"
// becomes 15 spaces and "123".
std::string rightAligned18(const std::string& text) {
  const std::string cut = text.substr(0, 18);
  return std::string(18 - cut.size(), ' ') + cut;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of hexadecimal digits; -1 when one is not a digit.
long hexNumber(const std::string& digits) {
  // Example: "1F" gives 1*16+15 = 31; "1G" gives -1 at the 'G'; an empty string gives -1 rather
  // than 0.
  long value = 0;
  for (char c : digits) {
    const int digit = hexValue(c);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return digits.empty() ? -1 : value;
}

}  // namespace

int NovitusLink::writeByte(char byte) { return m_port.Write(byte); }

// The offending byte goes into the message; only NAK counts as a refusal, any other byte as a bad
// answer.
int NovitusLink::wrongAnswer(char byte) {
  const std::string answer(1, byte);
  return SetError(byte == kNak ? kErrRefused : kErrBadAnswer, str2badAns(answer));
}

// Called with a byte already read. Each further TAB is read past; the first non-TAB byte is left
// in `byte`. The 240th TAB after the first one ends the wait: EOT is sent and kErrBusy set.
int NovitusLink::skipBusyTabs(char& byte) {
  if (byte != kTab) return 0;
  for (int further = 0;; ++further) {
    if (const int error = m_port.Read(byte)) return error;
    if (byte != kTab) return 0;
    if (further + 1 > kMaxBusyTabs) {
      writeByte(kEot);
      return SetError(kErrBusy, "");
    }
  }
}

int NovitusLink::readAnswer(char& byte) {
  if (const int error = m_port.Read(byte)) return error;
  return skipBusyTabs(byte);
}

// Exactly four bytes follow ETX or ETB; a non-hex one makes hexNumber give -1, which counts as a
// bad check, while a port read error is returned as it is.
int NovitusLink::checkFrameChecksum(uint16_t expected) {
  std::string digits;
  for (int i = 0; i < 4; ++i) {
    char c = 0;
    if (const int error = m_port.Read(c)) return error;
    digits.push_back(c);
  }
  const long received = hexNumber(digits);
  return received >= 0 && static_cast<uint16_t>(received) == expected ? 0 : kErrCheck;
}

// The opening ACK asks the register for its frame; the frame is cleared again at each STX, so
// stray bytes before it are dropped.
int NovitusLink::readFrame(CNovitusFrame& frame) {
  if (const int error = writeByte(kAck)) return error;
  frame.Clear();
  int repeats = 0;
  for (;;) {
    char byte = 0;
    if (const int error = readAnswer(byte)) return error;
    if (byte == kStx) frame.Clear();  // a frame starts here, whatever came before
    frame.Put(static_cast<uint8_t>(byte));
    if (frame.Overflowed()) {
      writeByte(kEot);
      return SetError(kErrBadAnswer, "");
    }
    if (byte == kEot) {
      writeByte(kEot);
      // EOT arriving after a NAK repeat is taken as the repeat never coming right, hence the check
      // error.
      return repeats > 0 ? SetError(kErrCheck, "") : 0;
    }
    if (byte != kEtx && byte != kEtb) continue;
    const int checked = checkFrameChecksum(frame.Check());
    // A good check returns 0 and a read error returns that error; only a bad check goes on to a
    // repeat.
    if (checked != kErrCheck) return checked;
    // Eight repeats are asked for; the ninth bad check sends EOT and gives up.
    if (++repeats > kMaxFrameRepeats) {
      writeByte(kEot);
      return SetError(kErrCheck, "");
    }
    frame.Clear();
    if (const int error = writeByte(kNak)) return error;
  }
}

int NovitusLink::discardFrame() {
  CNovitusFrame frame(kShortFrame);
  return readFrame(frame);
}

// Stale bytes are purged before ENQ so that an earlier exchange's leftovers are not read as the
// answer.
int NovitusLink::sendCommand(const char* command, char kind, const std::string* argument) {
  m_port.Purge();
  if (const int error = writeByte(kEnq)) return error;
  char answer = 0;
  if (const int error = readAnswer(answer)) return error;
  if (answer != kAck) return wrongAnswer(answer);

  CNovitusFrame frame(kShortFrame);
  beginFrame(frame);
  frame.Put('S');
  frame.Append(command);
  frame.Put(static_cast<uint8_t>(kind));
  const std::string arguments =
      argument != nullptr ? rightAligned18(*argument) + rightAligned18(*argument) : std::string(36, ' ');
  frame.Append(arguments.c_str());
  endFrame(frame);
  if (const int error = m_port.Write(frame.GetData())) return error;

  if (const int error = readAnswer(answer)) return error;
  if (answer == kDeviceErrorMark) return readDeviceError();
  if (answer != kAck) return wrongAnswer(answer);
  // When the computer sends, the line stays with it for the data frames; otherwise EOT hands it
  // over and the register must answer ENQ to start sending.
  if (kind == kComputerSends) return 0;
  if (const int error = writeByte(kEot)) return error;
  if (const int error = readAnswer(answer)) return error;
  return answer == kEnq ? 0 : wrongAnswer(answer);
}

// The register explains an '@' in a frame of its own: EOT gives it the line, its ENQ and that
// frame follow.
int NovitusLink::readDeviceError() {
  if (const int error = writeByte(kEot)) return error;
  char answer = 0;
  if (const int error = readAnswer(answer)) return error;
  if (answer != kEnq) return SetError(kErrBadAnswer, str2badAns(std::string(1, answer)));
  CNovitusFrame frame(kShortFrame);
  if (const int error = readFrame(frame)) return error;
  frame.Skip(4);
  // The code is the two hex digits after the frame's first four bytes; a missing or zero code is a
  // bad answer.
  const long code = hexNumber(frame.Get(2));
  if (isEotFrame(frame) || code <= 0) return SetError(kErrBadAnswer, "");
  m_pendingDeviceError = static_cast<int>(code);
  // The register's next frame is read and dropped; kErrDevice is returned while GetErrorNum()
  // stays unchanged.
  if (const int error = discardFrame()) return error;
  return kErrDevice;
}

int NovitusLink::sendDataFrame(const CNovitusFrame& frame) {
  if (const int error = m_port.Write(frame.GetData())) return error;
  char answer = 0;
  if (const int error = readAnswer(answer)) return error;
  if (answer == kDeviceErrorMark) return readDeviceError();
  return answer == kAck ? 0 : wrongAnswer(answer);
}

int NovitusLink::endTransmission(bool sendOnly) {
  if (const int error = writeByte(kEot)) return error;
  // With `sendOnly` the register's own EOT is not waited for.
  if (sendOnly) return 0;
  char answer = 0;
  if (const int error = readAnswer(answer)) return error;
  return answer == kEot ? 0 : SetError(kErrBadAnswer, str2badAns(std::string(1, answer)));
}

int NovitusLink::testConnection() {
  if (const int error = writeByte(kEnq)) return error;
  char answer = 0;
  if (const int error = readAnswer(answer)) return error;
  if (answer != kAck) return wrongAnswer(answer);
  return endTransmission(true);
}

int NovitusLink::reportDeviceError(uint32_t goodsId) {
  // With nothing pending this only returns the current error number.
  if (m_pendingDeviceError == 0) return GetErrorNum();
  const char* text = novitusErrorText(m_pendingDeviceError);
  // A code without a text of its own is still reported, with the general device error text.
  if (text[0] == '\0') text = err2msg(kErrDevice);
  CKomunikat message("E", text, m_pendingDeviceError, true);
  if (goodsId != 0) message.DodajTowar(goodsId);
  // Without a report the message is dropped, but the pending code is still cleared below.
  if (raport != nullptr) raport->DodajKomunikat(message);
  m_pendingDeviceError = 0;
  return GetErrorNum();
}

}  // namespace plugnovitus
