/*
 * Frames commands for the Elemis printer, reads its replies and turns reply codes into host
 * messages. send clears the pending code and builds each command in an ElemisFrame. The frame sums
 * the bytes after the opening delimiter and writes a check byte before the closing one, with a new
 * sequence number advanced per attempt. readReply feeds the reply byte by byte to ReplyParser,
 * whose state machine reads a letter and digits into a code that the link keeps pending.
 * reportCode later writes that code with its elemisErrorText text, or the general device text, and
 * clears it.
 */
#include "plugins/elemis/protocol.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <random>
#include <string>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "platform/text/format.h"

namespace plugelemis {

namespace {

// A 0xC0 that arrives when the frame's bytes so far sum to this is the check byte: 0xFF - 0x3F = 0xC0.
constexpr uint8_t kSumBeforeDelimiterCheck = 0x3F;
// Bytes before the data in a command frame: delimiter, sequence number, two markers, two digits.
constexpr size_t kCommandHeader = 6;

// For these commands the first reply byte is awaited with kSlowReplyTimeoutMs; the later bytes use
// the normal byte timeout.
bool isSlowCommand(int command) {
  return command == kDailyReport || command == kPeriodicReport || command == kPayment || command == kAbortEnd;
}

}  // namespace

const char* elemisErrorText(int code) {
  // Codes with kPrinterStateCode set come from 'P' replies through ReplyParser::code. An unknown
  // code yields an empty string, which reportCode replaces with the general device text.
  static const std::map<int, const char*> kTexts = {
      {1, "Nieprawid\xb3owy kod operacji"},
      {2, "Nieprawid\xb3owa d\xb3ugo\x9c\xe6 danych komunikatu"},
      {3, "Nieprawid\xb3owy format danych komunikatu"},
      {4, "Nieprawid\xb3owa suma kontrolna komunikatu"},
      {5, "Nieprawid\xb3owa kolejno\x9c\xe6 operacji"},
      {6, "Kasjer nie jest zalogowany"},
      {7, "Nieprawid\xb3owa ilo\x9c\xe6 towaru"},
      {8, "Nieprawid\xb3owa cena towaru"},
      {9, "Nie mo\xbfna wykona\xe6 operacji, dop\xf3ki bufor drukarki nie b\xea" "dzie pusty"},
      {10, "Nieprawid\xb3owa warto\x9c\xe6 pozycji paragonu"},
      {11, "Przekroczona maksymalna warto\x9c\xe6 paragonu"},
      {12, "Nieprawid\xb3owa kwota zap\xb3" "aty"},
      {13, "Kwota zap\xb3" "aty mniejsza ni\xbf warto\x9c\xe6 paragonu"},
      {14, "Nieprawid\xb3owa forma p\xb3" "atno\x9c" "ci"},
      {15, "Nieprawid\xb3owa data"},
      {16, "Nieprawid\xb3owy czas"},
      {17, "B\xb3\xb9" "d zegara drukarki"},
      {18, "Brak papieru"},
      {19, "Podniesiona g\xb3owica drukarki"},
      {20, "Podana stawka podatku nie jest zaprogramowana"},
      {21, "Stawka podatku zablokowana"},
      {22, "Nieprawid\xb3owa stawka podatku"},
      {23, "Przekroczona liczba zmian stawek podatku"},
      {24, "B\xb3\xb9" "d zapisu do pami\xea" "ci fiskalnej"},
      {25, "Pami\xea\xe6 fiskalna zape\xb3niona"},
      {26, "B\xb3\xb9" "d odczytu pami\xea" "ci fiskalnej"},
      {27, "Pami\xea\xe6 fiskalna od\xb3\xb9" "czona"},
      {28, "Drukarka nie jest w trybie fiskalnym"},
      {29, "Drukarka w trybie tylko do odczytu"},
      {30, "Nieprawid\xb3owy numer unikatowy"},
      {31, "Brak numeru unikatowego"},
      {32, "Nieprawid\xb3owy numer NIP"},
      {33, "Brak numeru NIP"},
      {34, "Nieprawid\xb3owy zakres dat raportu"},
      {35, "Ostatni numer \xbf\xb9" "danych raport\xf3w nie znajduje si\xea w pami\xea" "ci fiskalnej"},
      {36, "Brak raport\xf3w w podanym zakresie"},
      {37, "B\xb3\xb9" "d pami\xea" "ci RAM drukarki"},
      {38, "Pami\xea\xe6 RAM drukarki zosta\xb3" "a wyzerowana"},
      {39, "B\xb3\xb9" "d mechanizmu drukuj\xb9" "cego"},
      {40, "Przekroczona temperatura g\xb3owicy"},
      {41, "Zbyt niskie napi\xea" "cie zasilania"},
      {42, "B\xb3\xb9" "d wy\x9cwietlacza"},
      {43, "Nieprawid\xb3owy tekst stopki"},
      {44, "Nieprawid\xb3owy tekst nag\xb3\xf3wka"},
      {45, "Nag\xb3\xf3wek nie jest zaprogramowany"},
      {46, "Nieprawid\xb3owy numer systemowy"},
      {47, "Przekroczona liczba linii dodatkowych"},
      {50, "Ponad 100 r\xf3\xbfnych PLU w jednym paragonie"},
      {51, "Nieprawid\xb3owy rabat"},
      {52, "Rabat przekracza warto\x9c\xe6 pozycji"},
      {53, "Nieprawid\xb3owa narzutka"},
      {54, "Storno pozycji niemo\xbfliwe"},
      {55, "Warto\x9c\xe6 storna przekracza warto\x9c\xe6 sprzeda\xbfy"},
      {56, "Przekroczona liczba pozycji paragonu"},
      {60, "Nieprawid\xb3owy identyfikator kasjera"},
      {61, "Nieprawid\xb3owe has\xb3o kasjera"},
      {62, "Kasjer jest ju\xbf zalogowany"},
      {63, "Zmiana kasjera niemo\xbfliwa w trakcie paragonu"},
      {64, "Przekroczona liczba kasjer\xf3w"},
      {65, "B\xb3\xb9" "d logowania kasjera"},
      {66, "Szuflada nie jest pod\xb3\xb9" "czona"},
      {67, "Nieprawid\xb3owy numer szuflady"},
      {68, "Wy\x9cwietlacz klienta nie jest pod\xb3\xb9" "czony"},
      {69, "Brak raportu dobowego za poprzedni dzie\xf1"},
      {70, "Raport dobowy zosta\xb3 ju\xbf wykonany"},
      {71, "Brak sprzeda\xbfy od ostatniego raportu dobowego"},
      {72, "Konieczno\x9c\xe6 wykonania raportu dobowego"},
      {73, "Niedozwolona zmiana czasu, czas mo\xbfna zmieni\xe6 o +/-1 godzin\xea"},
      {74, "Podana data jest wcze\x9cniejsza ni\xbf zaprogramowana"},
      {76, "Nieprawid\xb3owa ilo\x9c\xe6 opakowa\xf1"},
      {77, "Przepe\xb3niona pami\xea\xe6 drukarki - zapisano w niej 100 opakowa\xf1 zwrotnych"},
      {78, "Wyst\xb9pi\xb3 konflikt cen - cena opakowania jest inna, ni\xbf zapisana w pami\xea" "ci drukarki"},
      {79, "Nieprawid\xb3owa cena opakowania"},
      {80, "Nieprawid\xb3owa nazwa opakowania"},
      {81, "Nieprawid\xb3owe dane polecenia anulowania"},
      {82, "Szuflada jest otwarta"},
      {83, "Nieprawid\xb3owa nazwa towaru PLU"},
      {84, "Zmiana stawki podatku towaru PLU jest niedozwolona"},
      {85, "Nazwa towaru PLU zawiera niedozwolone znaki"},
      {86, "Towar PLU jest zablokowany"},
      {87, "Nieprawid\xb3owa jednostka miary"},
      {88, "Pami\xea\xe6 opakowa\xf1 jest pusta"},
      {89, "Pami\xea\xe6 PLU zape\xb3niona"},
      {90, "Przekroczony czas oczekiwania na wykonanie operacji"},
      {kPrinterStateCode | 1, "PIN zaj\xeaty, zako\xf1" "czono czas oczekiwania"},
      {kPrinterStateCode | 2, "Brak papieru w drukarce paragon\xf3w"},
      {kPrinterStateCode | 3, "Brak papieru w drukarce kopii"},
      {kPrinterStateCode | 4, "Brak papieru w drukarce paragon\xf3w i kopii"},
      {kPrinterStateCode | 5, "Podano b\xb3\xea" "dny PIN"},
      {kPrinterStateCode | 6, "Drukarka od\xb3\xb9" "czona (off-line)"},
      {kPrinterStateCode | 256, "Drukarka zaj\xeata"},
  };
  const auto it = kTexts.find(code);
  return it == kTexts.end() ? "" : it->second;
}

std::string withoutDelimiters(std::string text) {
  // Every delimiter byte is removed, so the text passed on cannot close a frame early.
  std::erase(text, static_cast<char>(kDelimiter));
  return text;
}

// ---------------------------------------------------------------------------------------------
// ElemisFrame

void ElemisFrame::Clear() {
  // With the count at zero, the next delimiter is taken as an opening one; the sum is reset when
  // that delimiter arrives.
  m_count = 0;
  CBufor::Clear();
}

void ElemisFrame::Put(uint8_t byte) {
  // An opening delimiter, or any byte other than a delimiter, is stored. A delimiter after data
  // closes the frame instead.
  if (byte != kDelimiter || m_count == 0) {
    CBufor::Put(byte);
    if (byte == kDelimiter) {
      m_count = 0;
      m_sum = 0;
    } else {
      // Each data byte is added sign-extended into a 16-bit sum: 0x31 then 0x90 gives 0x31 - 0x70
      // = -0x3F, which is stored as 0xFFC1.
      m_sum = static_cast<uint16_t>(m_sum + static_cast<int8_t>(byte));
    }
    ++m_count;
    return;
  }
  // The closing delimiter writes the check byte first, and the count and sum stay as they are.
  CBufor::Put(CheckByte());
  CBufor::Put(kDelimiter);
}

// ---------------------------------------------------------------------------------------------
// ReplyParser

ReplyParser::Step ReplyParser::put(uint8_t byte) {
  if (m_state == State::waitOpen) {
    // Bytes before an opening delimiter are discarded.
    if (byte == kDelimiter) {
      m_state = State::sequence;
      m_sum = 0;
    }
    return Step::more;
  }
  // A delimiter closes the reply unless the bytes after the opening one sum to
  // kSumBeforeDelimiterCheck. In that case it is the check byte, and the reply goes on.
  const bool closing = byte == kDelimiter && m_sum != kSumBeforeDelimiterCheck;
  m_sum = static_cast<uint8_t>(m_sum + byte);
  return onByte(byte, closing);
}

ReplyParser::Step ReplyParser::onByte(uint8_t byte, bool closing) {
  // The digit's value; a non-digit byte gives a value outside 0..9, which is used as it is.
  const int value = static_cast<int8_t>(byte) - '0';
  switch (m_state) {
    case State::waitOpen:
      break;
    case State::sequence:  // not compared
      m_state = State::marker1;
      break;
    case State::marker1:
      // A wrong marker drops the frame, and the parser waits for the next opening delimiter.
      m_state = byte == kMarker1 ? State::marker2 : State::waitOpen;
      break;
    case State::marker2:
      m_state = byte == kMarker2 ? State::letter : State::waitOpen;
      break;
    case State::letter:
      if (byte == 'E' || byte == 'O' || byte == 'P') {
        m_letter = static_cast<char>(byte);
        m_state = State::zero;
      } else {
        // Replies with another letter, or without the '0' after the letter, are skipped up to
        // their closing delimiter.
        m_state = State::skip;
      }
      break;
    case State::zero:
      m_state = byte == '0' ? State::first : State::skip;
      break;
    case State::first:
      // An 'E' reply carries two digits with the first as the tens, so E, '0', '4', '2' gives 42;
      // 'O' and 'P' replies take one digit.
      m_code = m_letter == 'E' ? value * 10 : value;
      m_state = State::second;
      break;
    case State::second:
      // An 'O' reply that closes right after its digit has code 0.
      if (m_letter == 'O' && closing) {
        m_code = 0;
        return Step::done;
      }
      if (m_letter == 'E') m_code += value;
      m_state = State::third;
      break;
    case State::third:
      // A 'P' reply must close after exactly one more byte, the check byte; anything else is
      // malformed.
      if (m_letter == 'P') return closing ? Step::done : Step::malformed;
      if (m_letter == 'O') {
        // An 'O' reply that closes after one more byte keeps its digit as the code; a longer one
        // has code 0.
        if (closing) return Step::done;
        m_code = 0;
      }
      m_state = State::tail;
      break;
    case State::tail:
      if (closing) return Step::done;
      // An 'E' reply may have one byte after its digits before the closing delimiter; a second
      // such byte makes it a bad error reply.
      if (m_letter == 'E') return Step::badErrorReply;
      break;
    case State::skip:
      // A skipped frame ends at its closing delimiter, and the parser then waits for the next one.
      if (closing) m_state = State::waitOpen;
      break;
  }
  return Step::more;
}

int ReplyParser::code() const {
  // Only 'P' digits are mapped: 0 becomes kCodeBusy, and 1 to 9 are ORed with kPrinterStateCode,
  // so 5 gives kPrinterStateCode | 5. 'E' and 'O' codes pass unchanged.
  if (m_letter != 'P' || m_code < 0 || m_code > 9) return m_code;
  return m_code == 0 ? kCodeBusy : (kPrinterStateCode | m_code);
}

// ---------------------------------------------------------------------------------------------
// ElemisLink

int randomSequenceStart() {
  // Seeded by the current second, so two starts within the same second give the same number. The
  // first draw, taken % 99 + 1, lies in 1..99.
  std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
  return static_cast<int>(generator() % 99) + 1;
}

int ElemisLink::transact(int command, const std::string& data, std::string* reply) {
  return exchange(command, data, std::string::npos, reply);
}

int ElemisLink::transactSecret(int command, const std::string& data, size_t secretFrom) {
  return exchange(command, data, secretFrom, nullptr);
}

int ElemisLink::exchange(int command, const std::string& data, size_t secretFrom, std::string* reply) {
  if (const int error = send(command, data, secretFrom)) return error;
  std::string received;
  // Without a caller buffer, the reply goes to a local string that is dropped.
  return readReply(command, reply != nullptr ? *reply : received);
}

int ElemisLink::send(int command, const std::string& data, size_t secretFrom) {
  // A code still pending from the previous command is dropped here unless reportCode already took
  // it.
  m_pendingCode = 0;
  ElemisFrame frame(kFrameCapacity);
  // A check equal to the delimiter would end the frame early at the printer: the next sequence number
  // changes the sum, and so the check (one step is always enough).
  for (int attempt = 0; attempt < 2; ++attempt) {
    advanceSequence();
    frame.Clear();
    frame.Put(kDelimiter);
    frame.Put(static_cast<uint8_t>(m_sequence));
    frame.Put(kMarker1);
    frame.Put(kMarker2);
    frame.Format("%02i", command);
    for (const char c : data) {
      // Delimiter bytes in the data are left out; sendFooter and the login also strip them
      // beforehand with withoutDelimiters.
      if (static_cast<uint8_t>(c) != kDelimiter) frame.Put(static_cast<uint8_t>(c));
    }
    if (frame.CheckByte() != kDelimiter) break;
  }
  frame.Put(kDelimiter);
  if (secretFrom == std::string::npos) return m_port.Write(frame);
  const uint32_t offset = static_cast<uint32_t>(kCommandHeader + secretFrom);
  // The concealed span runs from the secret's first byte to just before the closing delimiter, so
  // the check byte is hidden too. Data "1abc" with secretFrom 1 makes a 12-byte frame, offset 6 +
  // 1 = 7 and length 12 - 1 - 7 = 4.
  return m_port.WriteConcealed(frame, offset, frame.Unread() - 1 - std::min(offset, frame.Unread() - 1));
}

int ElemisLink::readReply(int command, std::string& reply) {
  reply.clear();
  const bool slow = isSlowCommand(command);
  if (slow) m_port.SetTimeoutRead(kSlowReplyTimeoutMs);
  char byte = 0;
  const int first = m_port.Read(byte);
  if (slow) m_port.SetTimeoutRead(kByteTimeoutMs);
  if (first != 0) return first;
  reply.push_back(byte);
  // The first byte must be the opening delimiter. It stays at the start of reply, which is why
  // reply positions count from it.
  if (static_cast<uint8_t>(byte) != kDelimiter) return SetError(kErrBadAnswer, "");

  ReplyParser parser;
  for (;;) {
    // kReplyCapacity bounds a reply that never closes.
    if (reply.size() >= kReplyCapacity) return SetError(kErrBadAnswer, "");
    if (const int error = m_port.Read(byte)) return error;
    reply.push_back(byte);
    const ReplyParser::Step step = parser.put(static_cast<uint8_t>(byte));
    // Updated after every byte, so when the step is done it holds the reply's final code.
    m_pendingCode = parser.code();
    switch (step) {
      case ReplyParser::Step::more:
        continue;
      case ReplyParser::Step::done:
        return 0;
      case ReplyParser::Step::malformed:
        return SetError(kErrBadAnswer, "");
      case ReplyParser::Step::badErrorReply:
        // The table's text of 1015 holds the place of the bytes; the number stays 1015.
        SetError(dob::text::format(err2msg(kErrBadErrorReply), str2badAns(reply).c_str()));
        return SetErrorNum(kErrBadErrorReply);
    }
  }
}

int ElemisLink::reportCode() {
  // With nothing pending, the error already set, if any, is returned unchanged.
  if (m_pendingCode == 0) return GetErrorNum();
  const char* text = elemisErrorText(m_pendingCode);
  // A code without a text of its own is still reported, with the general device error text.
  if (text[0] == '\0') text = err2msg(kErrDevice);
  CKomunikat message("E", text, m_pendingCode, true);
  if (raport != nullptr) raport->DodajKomunikat(message);
  m_pendingCode = 0;
  // The code is cleared first so that it is reported only once, and each reported code ends the
  // operation with -1.
  return SetErrorNum(-1);
}

}  // namespace plugelemis
