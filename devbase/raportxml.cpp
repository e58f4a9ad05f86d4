/*
 * Writes the two exchange files: the report of the run, and the result file that the plug-in
 * fills. The report's root element is written lazily, at the first message or at destruction, so
 * that the operation name can be set first. Messages go through the stdio stream until
 * `FollowOnDisk`, which records where the closing Status block would start. From then on each
 * message is written there with `pwrite` and synced, and after `Commit` the Status block is
 * rewritten after every message. The result file gets its root at once and its closing tag in
 * `Close`, which syncs the file, settles the sales journal and runs the closed hook, in that
 * order.
 */
#include "devbase/raportxml.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/schemas/namespaces.h"
#include "devbase/datafiles.h"
#include "devbase/devbase.h"
#include "devbase/operations.h"
#include "devbase/records.h"
#include "devbase/salesjournal.h"
#include "platform/os/faultpoint.h"
#include "platform/os/files.h"
#include "platform/text/format.h"
#include "platform/text/devicexml.h"

namespace {

constexpr const char* kEol = "\r\n";
// A format with one `%u`, filled with the count of carried lines.
constexpr const char* kCarriedText =
    "Przekazano tak\xbf" "e sprzeda\xbf wyzerowan\xb9 w kasie przez przerwany wcze\x9cniej odbi\xf3r sprzeda\xbfy "
    "(pozycji: %u)";
// Both files start with this declaration, which names the code page that their bytes use.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1250\" ?>\r\n";

void appendEscaped(std::string& out, const std::string& text) { dob::text::appendDeviceXmlText(out, text); }

// The tag is not escaped, so it must be a literal that is valid as a name; only the value is
// escaped.
void appendElement(std::string& out, const char* tag, const std::string& value) {
  out.append("<").append(tag).append(">");
  appendEscaped(out, value);
  out.append("</").append(tag).append(">");
}

void appendNumber(std::string& out, const char* tag, long long value) {
  appendElement(out, tag, std::to_string(value));
}

// One tab-indented Towar element on one line, holding only the fields whose presence flag is set,
// always in this order.
std::string goodsLine(const CTowar& t) {
  using P = CTowar::Pole;
  std::string line = "\t<Towar>";
  if (t.Jest(P::pId)) appendNumber(line, "Id", t.Id());
  if (t.Jest(P::pTy)) appendElement(line, "Ty", std::string(1, t.Ty()));
  if (t.Jest(P::pSy)) appendElement(line, "Sy", t.Sy());
  if (t.Jest(P::pKP)) appendNumber(line, "KP", t.KP());
  if (t.Jest(P::pKK)) appendElement(line, "KK", t.KK());
  if (t.Jest(P::pDK)) {
    // Codes are read from index 0 up to the first empty code, so a code after an empty one is
    // never written.
    for (uint32_t i = 0;; ++i) {
      const std::string code = t.GetDK(i);
      if (code.empty()) break;
      appendElement(line, "DK", code);
    }
  }
  if (t.Jest(P::pKO)) appendElement(line, "KO", t.KO());
  if (t.Jest(P::pNa)) appendElement(line, "Na", t.Na());
  // Price ids are one-based: the price at index 0 is written with id="1". Price values are written
  // as `GetString(-1)` gives them, without escaping.
  for (int i = 0; i < CTowar::kCeny; ++i) {
    if (!t.JestCe(i)) continue;
    line.append("<Ce id=\"").append(std::to_string(i + 1)).append("\">");
    line.append(t.Ce(i).GetString(-1)).append("</Ce>");
  }
  if (t.Jest(P::pCO)) appendElement(line, "CO", t.CO() ? "1" : "0");
  if (t.Jest(P::pVa)) appendNumber(line, "Va", t.Va());
  if (t.Jest(P::pGr)) appendNumber(line, "Gr", t.Gr());
  if (t.Jest(P::pJM)) appendNumber(line, "JM", t.JM());
  // Unlike the price ids, own-field ids stay zero-based; their text is escaped.
  for (int i = 0; i < CTowar::kWlasne; ++i) {
    if (!t.JestWl(i)) continue;
    line.append("<W\xb3 id=\"").append(std::to_string(i)).append("\">");
    appendEscaped(line, t.Wl(i));
    line.append("</W\xb3>");
  }
  if (t.Jest(P::pWa)) appendElement(line, "Wa", t.Wa() ? "1" : "0");
  if (t.Jest(P::pOp)) appendElement(line, "Op", t.Op());
  if (t.Jest(P::pUw)) appendElement(line, "Uw", t.Uw());
  if (t.Jest(P::pOW)) appendNumber(line, "OW", t.OW());
  if (t.Jest(P::pDW)) appendElement(line, "DW", t.DW().GetString());
  if (t.Jest(P::pSW)) appendElement(line, "SW", t.SW());
  if (t.Jest(P::pPK)) appendElement(line, "PK", t.PK());
  return line.append("</Towar>").append(kEol);
}

// A turnover line takes its Typ from the record's type. Quantity and value are written unescaped.
std::string turnoverLine(const CTowar& t) {
  std::string line = "\t<Obr\xf3t>";
  appendElement(line, "IdUF", t.IdUF());
  appendElement(line, "Typ", std::string(1, t.Ty()));
  line.append("<Ilo\x9c\xe6>").append(t.GetIlosc().GetString(-1)).append("</Ilo\x9c\xe6>");
  line.append("<Warto\x9c\xe6>").append(t.GetWartosc().GetString(-1)).append("</Warto\x9c\xe6>");
  return line.append("</Obr\xf3t>").append(kEol);
}

}  // namespace

// The buffer is cleared on each call, so a returned pointer must be used before the next call on
// the same thread; callers append it to a string at once.
const char* str2xml(const std::string& text) {
  thread_local std::string buffer;
  buffer.clear();
  appendEscaped(buffer, text);
  return buffer.c_str();
}

// ---------------------------------------------------------------------------------------------
// CRaportXml

CRaportXml::CRaportXml(const std::filesystem::path& folder) {
  // When the file cannot be created, error 1 is set and `m_file` stays null; every writer below
  // then returns at once.
  m_file = createExchangeFile(folder, kRaportFile);
  if (m_file == nullptr) {
    SetError(1, kRaportFile);
    return;
  }
  // Only the declaration is written here; the root element waits for `writeHeader`, so that
  // `SetOperacja` can still change its name.
  std::fputs(kDeclaration, m_file);
  checkWrite();
}

// `m_file` keeps its null default, so a copy never writes to or closes the file of the object it
// was copied from.
CRaportXml::CRaportXml(const CRaportXml& other) { *this = other; }

CRaportXml& CRaportXml::operator=(const CRaportXml& other) {
  if (this != &other) {
    std::memcpy(m_statusTyp, other.m_statusTyp, sizeof m_statusTyp);
    std::memcpy(m_statusTresc, other.m_statusTresc, sizeof m_statusTresc);
    m_operacja = other.m_operacja;
  }
  return *this;
}

// The header is written even for a report with no message. While following on disk, the Status
// block goes to its recorded place by `pwrite`; otherwise it is appended through the stream.
CRaportXml::~CRaportXml() {
  if (m_file == nullptr) return;
  writeHeader();
  if (m_endingAt >= 0) {
    m_committed = true;
    writeOnDisk(std::string(), true);
    // The padding of an earlier, longer ending goes.
    const long end = m_endingAt + static_cast<long>(ending().size());
    // Example: an ending of 120 bytes at 1000 gives an end of 1120; after an earlier ending of 130
    // bytes, `m_fileEnd` is 1130, and the file is cut to 1120. A failed cut only sets the flag.
    if (end < m_fileEnd && ::ftruncate(::fileno(m_file), end) != 0) m_writeErrorReported = true;
  } else {
    std::fputs(ending().c_str(), m_file);
    std::fflush(m_file);
    checkWrite();
  }
  std::fclose(m_file);
  m_file = nullptr;
}

// The text element is left out when the status text is empty. The block's length changes with the
// status, which is why `writeOnDisk` pads it.
std::string CRaportXml::ending() const {
  std::string block = "\t<Status>\r\n\t\t<Typ>";
  block.append(str2xml(m_statusTyp)).append("</Typ>\r\n");
  if (m_statusTresc[0] != '\0') block.append("\t\t<Tre\x9c\xe6>").append(str2xml(m_statusTresc)).append("</Tre\x9c\xe6>\r\n");
  return block.append("\t</Status>\r\n</Raport>");
}

// This runs once: a second call sees `m_endingAt` set. The flush puts the stream's buffered bytes
// into the file before any `pwrite` writes past them. When `ftell` fails, the report goes on
// through the stream.
void CRaportXml::FollowOnDisk() {
  if (m_file == nullptr || m_endingAt >= 0) return;
  writeHeader();
  std::fflush(m_file);
  checkWrite();
  m_endingAt = std::ftell(m_file);
  m_fileEnd = m_endingAt;
  if (m_endingAt < 0) return;
  ::fdatasync(::fileno(m_file));
}

// Following on disk is started if it has not been; when that fails, the status stays in memory
// until the destructor.
void CRaportXml::Commit() {
  if (m_file == nullptr) return;
  FollowOnDisk();
  if (m_endingAt < 0) return;
  m_committed = true;
  writeOnDisk(std::string(), true);
}

// The block overwrites the old ending where it began, and the new ending follows it. Example: with
// `m_endingAt` 1000, a block of 200 bytes and an ending of 120, bytes 1000 to 1320 are written,
// `m_endingAt` becomes 1200 and `m_fileEnd` 1320.
void CRaportXml::writeOnDisk(const std::string& block, bool withEnding) {
  std::string bytes = block;
  if (withEnding) bytes += ending();
  const long end = m_endingAt + static_cast<long>(bytes.size());
  // An ending shorter than the one on disk is padded with blanks, which XML allows after the root element, so
  // that the file is whole at every moment; the destructor cuts the padding.
  if (withEnding && end < m_fileEnd) bytes.append(static_cast<size_t>(m_fileEnd - end), ' ');
  const int fd = ::fileno(m_file);
  const char* data = bytes.data();
  size_t left = bytes.size();
  off_t at = m_endingAt;
  while (left > 0) {
    const ssize_t written = ::pwrite(fd, data, left, at);
    if (written < 0 && errno == EINTR) continue;
    // After a failure `m_endingAt` is not moved, so the next write starts at the same place; the
    // error is reported only once.
    if (written <= 0) {
      if (!m_writeErrorReported) {
        m_writeErrorReported = true;
        SetError(4, kRaportFile);
      }
      return;
    }
    data += written;
    left -= static_cast<size_t>(written);
    at += written;
  }
  // Only the block moves the ending's place; the ending itself is overwritten by the next write.
  m_endingAt += static_cast<long>(block.size());
  m_fileEnd = std::max(m_fileEnd, static_cast<long>(at));
  ::fdatasync(fd);
}

// Null becomes empty; an empty name is in no row, so the header falls back to the start-up name.
void CRaportXml::SetOperacja(const char* operacja) { m_operacja = operacja != nullptr ? operacja : ""; }

// A null text keeps the previous text. Before `Commit` the status is only kept in memory and
// reaches the file through `ending()`.
void CRaportXml::UstawStatus(const char* typ, const char* tresc) {
  copyBounded(m_statusTyp, sizeof m_statusTyp, typ);
  if (tresc != nullptr) copyBounded(m_statusTresc, sizeof m_statusTresc, tresc);
  if (m_file == nullptr || m_endingAt < 0) return;
  // Before the operation's end the status stays in memory: a status set on the way (a device's error) is not what
  // the operation did, and a run killed before its end must leave a report without its ending.
  if (m_committed) writeOnDisk(std::string(), true);
  dob::os::faultPoint("devbase:status-written");
}

// A message with a null or empty text is dropped whole: nothing is written and the status is not
// set.
void CRaportXml::DodajKomunikat(const char* typ, const char* tresc, int32_t numer, bool ustawStatus) {
  if (tresc == nullptr || tresc[0] == '\0') return;
  writeMessage(typ, tresc, numer, nullptr);
  if (ustawStatus) UstawStatus(typ, tresc);
}

// The same, for a message object, which also lists the goods ids it names.
void CRaportXml::DodajKomunikat(const CKomunikat& k) {
  if (k.IsEmpty()) return;
  writeMessage(k.GetTyp(), k.GetTresc(), k.GetNumer(), &k);
  if (k.GetUstawStatus()) UstawStatus(k.GetTyp(), k.GetTresc());
}

void CRaportXml::writeHeader() {
  if (m_headerWritten || m_file == nullptr) return;
  m_headerWritten = true;
  // Only names that schema 5002 knows: an operation the data file did not name validly is
  // reported under the name of the start-up.
  const char* name = findOperation(m_operacja) != nullptr ? m_operacja.c_str() : kOperacjaPoczatkowa;
  std::string line = "<Raport operacja=\"";
  line.append(str2xml(name)).append("\" xmlns=\"").append(dob::schemas::kReportNamespace).append("\">").append(kEol);
  std::fputs(line.c_str(), m_file);
  checkWrite();
}

// Numer is written only when positive. While following on disk, the Status block is rewritten
// after the message only once the report is committed. Before that, the block stays in the
// stream's buffer until a later flush.
void CRaportXml::writeMessage(const char* typ, const char* tresc, int32_t numer, const CKomunikat* ids) {
  if (m_file == nullptr) return;
  writeHeader();
  if (m_file == nullptr) return;
  std::string block = "\t<Komunikat>\r\n\t\t<Typ>";
  block.append(str2xml(typ != nullptr ? typ : "")).append("</Typ>\r\n");
  if (numer > 0) block.append("\t\t<Numer>").append(std::to_string(numer)).append("</Numer>\r\n");
  block.append("\t\t<Tre\x9c\xe6>").append(str2xml(tresc)).append("</Tre\x9c\xe6>\r\n");
  for (uint32_t i = 0; ids != nullptr && i < ids->IleTowarow(); ++i) {
    block.append("\t\t<Towar>").append(std::to_string(ids->GetTowar(i))).append("</Towar>\r\n");
  }
  block.append("\t</Komunikat>\r\n");
  if (m_endingAt >= 0) {
    writeOnDisk(block, m_committed);
    return;
  }
  std::fputs(block.c_str(), m_file);
}

// The flag makes a stream error reported only once, shared with the `pwrite` path.
void CRaportXml::checkWrite() {
  if (m_file == nullptr || !std::ferror(m_file) || m_writeErrorReported) return;
  m_writeErrorReported = true;
  SetError(4, kRaportFile);
}

// ---------------------------------------------------------------------------------------------
// CProgKomXml

CProgKomXml::CProgKomXml(const std::string& operacja, const std::filesystem::path& folder) {
  // A sales read is recognised by its export symbol; an unknown name is never one.
  const OperationRow* row = findOperation(operacja);
  m_salesRead = row != nullptr && std::string(row->symbol) == "opOdbiorSprzedazy";
  m_file = createExchangeFile(folder, kProgKomFile);
  if (m_file == nullptr) {
    SetError(1, kProgKomFile);
    return;
  }
  // The operation name is written as given, even when no row has it, unlike the report's header.
  std::string head = kDeclaration;
  head.append("<Dane operacja=\"").append(str2xml(operacja)).append("\" xmlns=\"");
  head.append(dob::schemas::kDataNamespace).append("\">").append(kEol);
  std::fputs(head.c_str(), m_file);
  checkWrite();
}

CProgKomXml& CProgKomXml::operator=(const CProgKomXml& other) {
  m_obrot = other.m_obrot;
  return *this;
}

// `Close` does nothing more on a second call, since it nulls `m_file`.
CProgKomXml::~CProgKomXml() { Close(); }

void CProgKomXml::DodajTowar(uint32_t id) {
  if (m_file == nullptr) return;
  std::fprintf(m_file, "\t<Towar><Id>%u</Id></Towar>\r\n", id);
}

void CProgKomXml::DodajTowar(const CTowar& towar) {
  if (m_file == nullptr) return;
  std::fputs(goodsLine(towar).c_str(), m_file);
}

void CProgKomXml::DodajObrot(const CTowar& towar) {
  if (m_file == nullptr) return;
  std::fputs(turnoverLine(towar).c_str(), m_file);
  m_obrot = true;
  // A line written to the file is also passed to the journal, when one is set.
  if (m_journal != nullptr) m_journal->resultLine(towar);
}

// What an earlier read cleared in the register and never handed over goes with this read's results.
void CProgKomXml::writeCarriedLines() {
  // Carried lines are written only for a sales read whose shared journal is reading, after
  // `resultsClosing` and before the closing tag.
  if (!m_salesRead || salesJournal == nullptr || !salesJournal->reads()) return;
  if (m_journal != nullptr) m_journal->resultsClosing();
  for (const CTowar& line : salesJournal->carried()) std::fputs(turnoverLine(line).c_str(), m_file);
  if (!salesJournal->carried().empty()) m_obrot = true;
  if (m_journal != nullptr && !salesJournal->carried().empty() && raport != nullptr) {
    // This message only informs: it is written with status setting off.
    const std::string text = dob::text::format(kCarriedText, static_cast<unsigned>(salesJournal->carried().size()));
    raport->DodajKomunikat("I", text.c_str(), 0, false);
  }
}

int CProgKomXml::Close() {
  if (m_file != nullptr) {
    writeCarriedLines();
    std::fputs("</Dane>", m_file);
    std::fflush(m_file);
    // `whole` starts from the stream's error flag and is cleared by a failed sync or close; only a
    // whole file settles the journal.
    bool whole = !std::ferror(m_file);
    checkWrite();
    // The results reach the disk before anything irreversible may follow (a device's sales cleared).
    if (::fsync(::fileno(m_file)) != 0 && errno != EINVAL) {
      whole = false;
      SetError(4, kProgKomFile);
    }
    // The last bytes can still fail on close (a full disk, a network folder): the file is then incomplete.
    if (std::fclose(m_file) != 0) {
      whole = false;
      SetError(4, kProgKomFile);
    }
    m_file = nullptr;
    // The lines the register may clear from now on are journaled before the file is reported closed.
    if (m_journal != nullptr && whole) m_journal->resultsClosed();
    // The hook runs even when the file is incomplete.
    if (m_closedHook != nullptr) m_closedHook();
  }
  // Also on a later call, this gives the error number as it stands.
  return GetErrorNum();
}

// The whole file is read and the new lines go in before the last closing tag. A file that is
// missing, unreadable or has no closing tag gives error 5, and a failed write gives error 4.
int CProgKomXml::AppendTurnover(const std::vector<CTowar>& lines, const std::filesystem::path& folder) {
  const std::filesystem::path path = exchangeFilePath(folder, kProgKomFile);
  std::error_code error;
  const std::optional<std::string> text = dob::os::readWholeFile(path, error);
  const size_t end = text ? text->rfind("</Dane>") : std::string::npos;
  if (end == std::string::npos) return SetError(5, kProgKomFile);
  std::string added;
  for (const CTowar& line : lines) added += turnoverLine(line);
  std::string whole = text->substr(0, end) + added + text->substr(end);
  if (!dob::os::writeWholeFile(path, whole, error)) return SetError(4, kProgKomFile);
  return 0;
}

// Unlike the report's check, this sets error 4 again on every call while the stream's error flag
// is set.
void CProgKomXml::checkWrite() {
  if (m_file != nullptr && std::ferror(m_file)) SetError(4, kProgKomFile);
}
