/*
 * Builds the register's frames, runs one exchange over the serial port and decodes the reply.
 * beginPosnetMobileFrame and endPosnetMobileFrame wrap a command and its parameters between ESC
 * 'R' and the check followed by ESC '\'. posnetMobileTransact sends that frame up to kMaxSends
 * times until a first byte comes back, readReply collects the reply up to ESC '\', and
 * checkPosnetMobileReply compares its first three characters with the expected kind. A refusal
 * "R#Z" leaves its code in m_pendingDeviceError and returns kErrDevice without setting an error;
 * reportPosnetMobileError later writes that code into the report and forgets it. ReplyFields then
 * reads the reply's fields from where the reply kind ended, leaving out the two trailing check
 * characters.
 */
#include "plugins/posnetmobile/protocol.h"

#include <cstdio>
#include <map>

#include "devbase/devbase.h"
#include "devbase/rs232.h"

namespace plugposnetmobile {

namespace {

// The text given to ClearError when a frame that had to be sent again is finally answered; it
// replaces the errors of the lost replies.
constexpr const char* kResumed = "Po\xb3\xb9" "czenie zosta\xb3o wznowione";
// Every reply starts with three characters naming its kind, such as the expected "R$x" or the
// refusal "R#Z"; checkPosnetMobileReply consumes exactly these.
constexpr size_t kReplyKindLength = 3;
// The register's two check characters at the end of a reply; ReplyFields leaves them out of the
// fields and nothing here compares them.
constexpr size_t kCheckLength = 2;
// The kind of a refusal; after it come two characters naming the refused command and three digits
// with the register's error code.
constexpr const char* kDeviceErrorReply = "R#Z";

}  // namespace

// The map is a function-local static, built on the first call and shared by every later one.
const char* posnetMobileErrorText(int code) {
  static const std::map<int, const char*> kTexts = {
      {1, "Operacja niedozwolona w trybie fiskalnym"},
      {2, "B\xb3\xb9" "d bajtu kontrolnego"},
      {3, "B\xb3\xea" "dna liczba parametr\xf3w"},
      {4, "B\xb3\xea" "dny parametr rozkazu"},
      {5, "Przekroczony zakres parametru"},
      {6, "B\xb3\xb9" "d zegara"},
      {8, "Brak zezwolenia na wykonanie rozkazu"},
      {11, "Otwarty mechanizm drukuj\xb9" "cy"},
      {12, "Brak papieru"},
      {13, "Awaria mechanizmu drukuj\xb9" "cego"},
      {14, "Zbyt niskie napi\xea" "cie akumulatora"},
      {20, "Wybrano nie zaprogramowany w bazie numer PLU"},
      {21, "Wybrano nie zaprogramowane w bazie opakowanie"},
      {22, "Zerowa ilo\x9c\xe6 lub warto\x9c\xe6"},
      {23, "Przekroczony limit warto\x9c" "ci sprzeda\xbfy"},
      {24, "Przepe\xb3nienie licznika sprzeda\xbfy"},
      {25, "Niezerowe liczniki sprzeda\xbfy"},
      {32, "B\xb3\xb9" "d pami\xea" "ci fiskalnej"},
      {33, "Pami\xea\xe6 fiskalna zape\xb3niona"},
      {34, "Brak pami\xea" "ci fiskalnej"},
      {40, "B\xb3\xea" "dny numer unikatowy"},
      {41, "Brak nag\xb3\xf3wka"},
      {42, "B\xb3\xea" "dne stawki PTU"},
      {43, "Zbyt wiele zmian stawek PTU"},
      {48, "Wymagany raport dobowy"},
      {49, "Data wcze\x9cniejsza od daty ostatniego zapisu"},
      {50, "B\xb3\xea" "dna data"},
      {51, "B\xb3\xea" "dny czas"},
      {52, "Paragon otwarty"},
      {53, "Brak otwartego paragonu"},
      {54, "B\xb3\xea" "dna kwota p\xb3" "atno\x9c" "ci"},
      {55, "Przekroczona liczba pozycji paragonu"},
      {56, "Zablokowana stawka PTU"},
      {57, "B\xb3\xea" "dna cena"},
      {58, "B\xb3\xea" "dna ilo\x9c\xe6"},
      {59, "B\xb3\xea" "dna warto\x9c\xe6 rabatu"},
      {60, "Przekroczony limit rabatu"},
      {61, "B\xb3\xb9" "d bazy towarowej"},
      {62, "Baza towarowa zape\xb3niona"},
      {63, "Towar zablokowany"},
      {64, "Baza opakowa\xf1 zape\xb3niona"},
      {70, "B\xb3\xb9" "d komunikacji z czytnikiem kod\xf3w"},
      {80, "B\xb3\xb9" "d pami\xea" "ci RAM"},
      {81, "Uszkodzona pami\xea\xe6 danych"},
      {82, "Utracona zawarto\x9c\xe6 pami\xea" "ci RAM"},
      {90, "Kasa w trybie serwisowym"},
      {91, "Kasa w trybie tylko do odczytu"},
      {92, "Kasa zablokowana"},
      {93, "Trwa wydruk"},
      {94, "Brak zalogowanego kasjera"},
      {95, "Kasjer jest ju\xbf zalogowany"},
      {98, "B\xb3\xb9" "d wy\x9cwietlacza"},
      {100, "Brak nag\xb3\xf3wka"},
      {101, "B\xb3\xea" "dny numer kasjera"},
      {102, "Nieaktywny kasjer"},
      {103, "Brak uprawnie\xf1 kasjera"},
      {104, "B\xb3\xea" "dne has\xb3o u\xbfytkownika"},
      {105, "B\xb3\xea" "dny kod kreskowy"},
      {106, "B\xb3\xea" "dna nazwa"},
      {107, "B\xb3\xea" "dna jednostka miary"},
      {108, "Nieunikalna nazwa"},
      {109, "B\xb3\xea" "dna stawka PTU"},
      {110, "B\xb3\xea" "dny znacznik ceny"},
      {111, "B\xb3\xea" "dny numer rekordu"},
      {112, "Pusta nazwa"},
      {113, "Nieunikalna nazwa"},
      {114, "Brak miejsca w bazie towarowej"},
      {116, "B\xb3\xea" "dny numer PLU"},
      {117, "B\xb3\xea" "dny numer opakowania"},
      {118, "Towar ma niezerowe liczniki sprzeda\xbfy"},
      {119, "Opakowanie ma niezerowe liczniki sprzeda\xbfy"},
      {120, "Opakowanie jest powi\xb9zane z towarem"},
      {121, "B\xb3\xea" "dna data rekordu"},
      {122, "Nieunikalny kod kreskowy"},
      {123, "B\xb3\xea" "dny znacznik rekordu"},
      {124, "B\xb3\xea" "dny numer grupy towarowej"},
      {125, "B\xb3\xea" "dna cena rekordu"},
      {255, "Nierozpoznany rozkaz"},
  };
  // A code missing from the map gives an empty string, never null; reportPosnetMobileError then
  // falls back to the general device error text.
  const auto it = kTexts.find(code);
  return it == kTexts.end() ? "" : it->second;
}

// Built on the first call and returned by reference, so every caller converts with the same table.
const CEncoding& posnetMobileEncoding() {
  // In the internal order of the letters: ą ć ę ł ń ó ś ź ż Ą Ć Ę Ł Ń Ó Ś Ź Ż.
  static const CEncoding encoding(
      "\x86\x8d\x91\x92\xa4\xa2\x9e\xa6\xa7\x8f\x95\x90\x9c\xa5\xa3\x98\xa0\xa1", "", "");
  return encoding;
}

// Clear must come first: it empties the buffer and resets the check to 0xFF. ESC and 'R' go in
// through PutDirect, so they never enter the check.
void beginPosnetMobileFrame(PosnetMobileFrame& frame, const char* command) {
  frame.Clear();
  frame.PutDirect(static_cast<uint8_t>(kEsc));
  frame.PutDirect('R');
  frame.Append(command);
}

// The check is formatted as two upper-case hexadecimal digits, so 0x0A goes out as '0' 'A'. digits
// has three bytes to hold snprintf's terminating zero. The digits and the closing ESC '\' are
// stored with PutDirect, so they do not change the check they carry.
void endPosnetMobileFrame(PosnetMobileFrame& frame) {
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(frame.Check()));
  frame.PutDirect(static_cast<uint8_t>(digits[0]));
  frame.PutDirect(static_cast<uint8_t>(digits[1]));
  frame.PutDirect(static_cast<uint8_t>(kEsc));
  frame.PutDirect(static_cast<uint8_t>(kFrameEnd));
}

// ---------------------------------------------------------------------------------------------
// Reply fields

ReplyFields::ReplyFields(const CBufor& reply) {
  // Keeps the unread bytes minus the last two. For example, 10 unread bytes give 8 bytes of
  // fields. A reply of two bytes or fewer gives no fields at all, so every read then marks it
  // malformed.
  const size_t unread = reply.Unread();
  m_fields.assign(reply.GetData(), unread > kCheckLength ? unread - kCheckLength : 0);
}

// Example with the fields "AB\tCD": a read up to '\t' returns "AB" and moves to 'C'. With maximum
// 1 it returns "A" and stops at 'B', because no delimiter follows the cut.
std::string ReplyFields::readFieldUntil(char delimiter, size_t maximum) {
  const size_t end = m_fields.find(delimiter, m_position);
  const size_t available = (end == std::string::npos ? m_fields.size() : end) - m_position;
  // A field longer than maximum is cut. The rest of it stays for the next read unless the
  // delimiter comes right after the cut. This branch never sets malformed, even when no delimiter
  // follows.
  if (available > maximum) {
    std::string field = m_fields.substr(m_position, maximum);
    m_position += maximum;
    if (m_position < m_fields.size() && m_fields[m_position] == delimiter) ++m_position;
    return field;
  }
  // A missing delimiter still hands back everything left and moves to the end. Any later read then
  // finds nothing, returns an empty field and marks the reply malformed again.
  if (end == std::string::npos) m_malformed = true;
  std::string field = m_fields.substr(m_position, available);
  m_position = end == std::string::npos ? m_fields.size() : end + 1;
  return field;
}

// The delimiter is appended even when the reply lacked it, so the request keeps the same number of
// fields as the reply; check malformed() to know whether it was missing.
void ReplyFields::copyFieldUntil(CBufor& request, char delimiter) {
  const std::string field = readFieldUntil(delimiter);
  request.Append(field.data(), static_cast<uint32_t>(field.size()));
  request.Put(static_cast<uint8_t>(delimiter));
}

// Everything after this read is consumed, so later reads return empty fields and mark the reply
// malformed.
std::string ReplyFields::rest() {
  std::string bytes = m_fields.substr(m_position);
  m_position = m_fields.size();
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Exchange

int PosnetMobileLink::posnetMobileTransact(const char* command, CBufor& buffer, const char* expected) {
  // The parameters are appended from buffer's read position on. An empty buffer sends the bare
  // command.
  PosnetMobileFrame frame(kRecordFrame);
  beginPosnetMobileFrame(frame, command);
  if (buffer.Unread() > 0) frame.Append(buffer.GetData());
  endPosnetMobileFrame(frame);
  // Only parameters built from an unusually long reply can fill the frame.
  if (frame.Overflowed()) return SetError(kErrBadAnswer, "");

  // A recovered exchange takes back the errors of its lost replies, and only those: the report's status
  // returns to what it was before them.
  const std::string statusType = raport != nullptr ? raport->GetStatusTyp() : "";
  const std::string statusText = raport != nullptr ? raport->GetStatusTresc() : "";
  char byte = 0;
  // Reset before the loop, so an exchange whose first write fails reports no repeat.
  m_lastRepeated = false;
  // Each pass purges the line, writes the whole frame and waits for one byte. A write error ends
  // the exchange at once, without another send. A read error leads to a beep and a new send, up to
  // kMaxSends (4), and the fourth read error is returned.
  for (int sends = 1;; ++sends) {
    m_lastRepeated = sends > 1;
    // What waits on the line (an answer that came too late for an earlier send or run) is no answer to this one.
    m_port.Purge();
    if (const int error = m_port.Write(frame.GetData())) return error;
    const int error = m_port.Read(byte);
    if (error == 0) {
      // Answered only after a repeat: the errors set while replies were lost are cleared, and the
      // report's status returns to what it was before this exchange.
      if (sends > 1) {
        ClearError(kResumed);
        if (raport != nullptr) raport->UstawStatus(statusType.c_str(), statusText.c_str());
      }
      break;
    }
    if (sends == kMaxSends) return error;
    beep();
  }
  // Only the first byte is read in the loop; it must open the reply with ESC, and readReply reads
  // the rest.
  if (byte != kEsc) return SetError(kErrBadAnswer, "");
  return readReply(buffer, expected);
}

// The buffer is cleared, so the parameters sent are overwritten by the reply. Bytes are stored
// until an ESC, and the byte after it must be '\'. An ESC inside a reply therefore ends it or
// makes it a bad answer. For example, 'R' '$' 's' … ESC '\' leaves "R$s…" in the buffer.
int PosnetMobileLink::readReply(CBufor& buffer, const char* expected) {
  buffer.Clear();
  char byte = 0;
  for (;;) {
    if (const int error = m_port.Read(byte)) return error;
    if (byte != kEsc) {
      buffer.Put(static_cast<uint8_t>(byte));
      // A reply longer than its buffer is not one the register gives.
      if (buffer.Overflowed()) return SetError(kErrBadAnswer, "");
      continue;
    }
    if (const int error = m_port.Read(byte)) return error;
    if (byte != kFrameEnd) return SetError(kErrBadAnswer, "");
    return checkPosnetMobileReply(buffer, expected);
  }
}

// Get consumes the three kind characters, so the caller reads the reply's fields right after them.
// An empty expected matches nothing, so such commands succeed only through "R#Z" with code 0.
int PosnetMobileLink::checkPosnetMobileReply(CBufor& buffer, const char* expected) {
  const std::string kind = buffer.Get(kReplyKindLength);
  if (expected[0] != '\0' && kind == expected) return 0;
  if (kind != kDeviceErrorReply) return SetError(kErrBadAnswer, "");
  buffer.Get(2);  // the command the error answers
  const std::string digits = buffer.Get(3);
  int code = 0;
  // The code is read from the leading digits only, stopping at the first non-digit. For example,
  // "012" gives 12, "1x3" gives 1, and "abc" gives 0.
  for (size_t i = 0; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) code = code * 10 + (digits[i] - '0');
  // The code is stored, not set as an error, so GetErrorNum keeps its value. Code 0 counts as
  // success and leaves nothing pending.
  m_pendingDeviceError = code;
  return code != 0 ? kErrDevice : 0;
}

// Nothing pending returns GetErrorNum() unchanged and writes nothing. Otherwise one "E" message is
// added, carrying the text and code and the goods id only when it is not 0.
int PosnetMobileLink::reportPosnetMobileError(uint32_t goodsId) {
  if (m_pendingDeviceError == 0) return GetErrorNum();
  const char* text = posnetMobileErrorText(m_pendingDeviceError);
  // A code without a text of its own is still reported, with the general device error text.
  if (text[0] == '\0') text = err2msg(kErrDevice);
  CKomunikat message("E", text, m_pendingDeviceError, true);
  if (goodsId != 0) message.DodajTowar(goodsId);
  if (raport != nullptr) raport->DodajKomunikat(message);
  // Remembered even when there is no report. The pending code is then cleared, so a second call
  // for the same refusal reports nothing.
  m_lastReported = text;
  m_pendingDeviceError = 0;
  return GetErrorNum();
}

}  // namespace plugposnetmobile
