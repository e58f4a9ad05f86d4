// The sales side of the exchange object: opening the sales (the kept copy obroty.xml or a device program
// run), reading sales records, and the life of obroty.xml after the host took the sales or failed to.
#include <sys/stat.h>

#include <charconv>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "framework/schemas/namespaces.h"
#include "framework/util/devicefiles.h"
#include "framework/util/lasterror.h"
#include "framework/util/textpath.h"
#include "framework/util/xmlload.h"
#include "platform/os/clock.h"
#include "platform/os/faultpoint.h"
#include "platform/os/files.h"
#include "platform/os/linejournal.h"
#include "platform/text/format.h"
#include "registerserver/core/exchangefiles.h"
#include "registerserver/core/transmisjaxml.h"

using dob::status::failedOrAborted;
using dob::status::rtcdAborted;
using dob::status::rtcdError;
using dob::status::rtcdOk;
using dob::status::rtcdWarning;
using dob::unicore::kObrotyXml;
using dob::unicore::kProgKomXml;
using dob::xml::Node;

namespace {

constexpr unsigned kSprzedazZPliku = 5315;
constexpr const char* kSprzedazZPlikuTekst =
    "Sprzeda\xbf odbierana z pliku po nieudanej pr\xf3" "bie utworzenia dokumentu fiskalnego";
constexpr int32_t kSprzedazZPlikuKod = 0x4000013B;
constexpr int32_t kSprzedazUsunietaKod = 0x1000012E;
constexpr unsigned kSprzedazNieUsunieta = 5313;
constexpr const char* kSprzedazNieUsunietaTekst = "Sprzeda\xbf w kasie NIE zosta\xb3" "a usuni\xeata";
constexpr int32_t kSprzedazNieUsunietaKod = 0x40000139;
constexpr unsigned kSprzedazZapisana = 5314;
constexpr const char* kSprzedazZapisanaTekst =
    "Sprzeda\xbf zosta\xb3" "a zapisana w pliku \"%s\" i zostanie odczytana przy nast\xea"
    "pnej operacji odbioru sprzeda\xbfy";
constexpr int32_t kSprzedazZapisanaKod = 0x4000013A;
constexpr const char* kPrzerwanyOdbiorTekst =
    "Odbi\xF3r sprzeda\xBFy zosta\xB3 przerwany po odczytaniu sprzeda\xBFy z kasy. ";
constexpr const char* kKopiaNieZapisanaTekst =
    "Nie mo\xBFna zapisa\xE6 kopii sprzeda\xBFy (plik \"%s\") w katalogu danych \"%s\": %s. Sprzeda\xBF "
    "odczytana z kasy nie zosta\xB3" "a przekazana; pozostaje w pliku \"prog_kom.xml\" i zostanie przekazana "
    "przy nast\xEApnym odbiorze sprzeda\xBFy, gdy w katalogu danych b\xEA" "dzie mo\xBFna zapisywa\xE6.";
constexpr const char* kWynikiNieUsunieteTekst =
    "Nie mo\xBFna usun\xB9\xE6 pliku \"%s\" z katalogu danych \"%s\": %s. Sprzeda\xBF odczytana z kasy nie "
    "zosta\xB3" "a przekazana; jest zachowana w pliku \"obroty.xml\" i zostanie przekazana przy nast\xEApnym "
    "odbiorze sprzeda\xBFy, gdy w katalogu danych b\xEA" "dzie mo\xBFna usuwa\xE6 pliki.";
constexpr const char* kKopiaNieUsunietaTekst =
    "Nie mo\xBFna usun\xB9\xE6 pliku \"%s\" z katalogu danych \"%s\": %s. Nast\xEApny odbi\xF3r sprzeda\xBFy "
    "przeka\xBF" "e t\xEA sprzeda\xBF ponownie; dokument tego odbioru nie powinien zosta\xE6 zapisany drugi raz.";

constexpr const char* kDziennikNieUsunietyTekst =
    "Nie mo\xBFna usun\xB9\xE6 pliku \"%s\" z katalogu danych \"%s\": %s. Sprzeda\xBF z tego pliku zosta\xB3" "a "
    "odebrana, ale nie zosta\xB3" "a przekazana; zostanie przekazana przy nast\xEApnym odbiorze sprzeda\xBFy, gdy w "
    "katalogu danych b\xEA" "dzie mo\xBFna usuwa\xE6 pliki.";

constexpr const char* kSlowaNieZapisaneTekst =
    "Nie mo\xBFna zapisa\xE6 pliku \"%s\" w katalogu danych \"%s\": %s. Operacja nie zosta\xB3" "a wykonana; to, "
    "co odczyt sprzeda\xBFy powiedzia\xB3 o kasie (powy\xBF" "ej), zostanie powt\xF3rzone przy nast\xEApnej operacji.";
constexpr const char* kChwilaNieUsunietaTekst =
    "Nie mo\xBFna usun\xB9\xE6 pliku \"%s\" z katalogu danych \"%s\": %s. Operacja nie zosta\xB3" "a wykonana, "
    "aby nast\xEApna operacja nie powt\xF3rzy\xB3" "a s\xB3\xF3w odczytu, kt\xF3ry zapisa\xB3 ju\xBF sw\xF3j raport.";

// The hand-over id of a kept copy: a comment after the declaration of obroty.xml; after it, one comment a message of
// the read that made the copy (its code in hexadecimal, a blank, its text escaped), then the time of that read
// (only after messages).
constexpr std::string_view kZnacznikId = "<!-- IdOdbioru: ";
constexpr std::string_view kZnacznikKomunikatu = "<!-- Komunikat: ";
constexpr std::string_view kZnacznikCzasu = "<!-- CzasOdczytu: ";
constexpr std::string_view kKoniecZnacznika = " -->";
// Messages a copy carries at the most (a read gives a handful).
constexpr size_t kKomunikatyKopii = 64;
// The longest time of a read a copy names ("2026-12-14 12:00:01" and room to spare).
constexpr size_t kNajdluzszyCzas = 32;
// What a carried message is said after: it is what the earlier read said then, not the register's state now.
constexpr const char* kOdczytZ = "Odczyt z %s: ";
constexpr const char* kWczesniejszyOdczyt = "Wcze\x9cniejszy odczyt: ";

// A message's text inside a comment: '\', '-' (a comment holds no "--"), and bytes outside printable ASCII as
// \xHH, so that the comment is plain ASCII whatever the file's encoding.
std::string doKomentarza(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\' || byte == '-' || byte < 0x20 || byte >= 0x7F) {
      escaped.append("\\x").push_back(kHex[byte >> 4]);
      escaped.push_back(kHex[byte & 0xF]);
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

// The time of a read as a copy keeps it: digits, '-', ':' and blanks only, so that it cannot end its comment.
bool czyCzasOdczytu(std::string_view text) {
  if (text.empty() || text.size() > kNajdluzszyCzas) return false;
  for (const char c : text) {
    if ((c < '0' || c > '9') && c != '-' && c != ':' && c != ' ') return false;
  }
  return true;
}

// When a file was last written, as the local time shows it; empty when it cannot be told.
std::string czasZapisu(const std::string& path) {
  struct stat info {};
  if (::stat(dob::util::toFileSystemPath(path).c_str(), &info) != 0) return {};
  return dob::os::localTimeText(info.st_mtime);
}

std::optional<std::string> zKomentarza(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      plain.push_back(text[i]);
      continue;
    }
    unsigned value = 0;
    if (i + 3 >= text.size() || text[i + 1] != 'x' ||
        std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16).ptr != text.data() + i + 4) {
      return std::nullopt;
    }
    plain.push_back(static_cast<char>(value));
    i += 3;
  }
  return plain;
}

}  // namespace

std::string CTransmisjaXml::nowyIdOdbioru() {
  std::random_device source;
  std::string id;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 4; ++i) {  // 128 bits
    uint32_t word = source();
    for (int j = 0; j < 4; ++j, word >>= 8) {
      id += kHex[(word >> 4) & 0xF];
      id += kHex[word & 0xF];
    }
  }
  return id;
}

std::string CTransmisjaXml::zIdOdbioru(const std::string& sales, const std::string& id, const RaportOdczytu& odczyt) {
  const std::vector<KomunikatOdczytu>& komunikaty = odczyt.komunikaty;
  const size_t declarationEnd = sales.rfind("?>", 200);
  const size_t at = declarationEnd == std::string::npos ? 0 : sales.find('\n', declarationEnd);
  const size_t insertAt = at == std::string::npos ? 0 : at + 1;
  std::string marked = sales.substr(0, insertAt);
  marked.append(kZnacznikId).append(id).append(kKoniecZnacznika).append("\r\n");
  for (size_t i = 0; i < komunikaty.size() && i < kKomunikatyKopii; ++i) {
    marked.append(kZnacznikKomunikatu)
        .append(dob::text::format("%08X ", static_cast<unsigned>(komunikaty[i].kod)))
        .append(doKomentarza(komunikaty[i].tekst))
        .append(kKoniecZnacznika)
        .append("\r\n");
  }
  if (!komunikaty.empty() && czyCzasOdczytu(odczyt.czas)) {  // the time belongs to the messages
    marked.append(kZnacznikCzasu).append(odczyt.czas).append(kKoniecZnacznika).append("\r\n");
  }
  return marked.append(sales, insertAt, std::string::npos);
}

// What a kept copy carries of the read that made it: the messages, its comments after the hand-over id up to the
// first that is not one (a comment that cannot be read ends them), and the time of the read in the comment after
// them (none in a copy made without it).
CTransmisjaXml::RaportOdczytu CTransmisjaXml::odczytKopii(const std::string& sales) {
  RaportOdczytu odczyt;
  std::vector<KomunikatOdczytu>& komunikaty = odczyt.komunikaty;
  size_t at = sales.substr(0, 512).find(kZnacznikId);
  if (at == std::string::npos) return odczyt;
  at = sales.find(kKoniecZnacznika, at);
  while (at != std::string::npos && komunikaty.size() <= kKomunikatyKopii) {
    at += kKoniecZnacznika.size();
    while (at < sales.size() && (sales[at] == '\r' || sales[at] == '\n')) ++at;
    if (sales.compare(at, kZnacznikCzasu.size(), kZnacznikCzasu) == 0) {
      const size_t from = at + kZnacznikCzasu.size();
      const size_t end = sales.find(kKoniecZnacznika, from);
      if (end != std::string::npos && czyCzasOdczytu(std::string_view(sales).substr(from, end - from))) {
        odczyt.czas = sales.substr(from, end - from);
      }
      break;
    }
    if (komunikaty.size() == kKomunikatyKopii) break;
    if (sales.compare(at, kZnacznikKomunikatu.size(), kZnacznikKomunikatu) != 0) break;
    const size_t from = at + kZnacznikKomunikatu.size();
    const size_t end = sales.find(kKoniecZnacznika, from);
    if (end == std::string::npos || end - from < 9 || sales[from + 8] != ' ') break;
    uint32_t code = 0;
    if (std::from_chars(sales.data() + from, sales.data() + from + 8, code, 16).ptr != sales.data() + from + 8) break;
    const std::optional<std::string> text = zKomentarza(std::string_view(sales).substr(from + 9, end - from - 9));
    if (!text) break;
    komunikaty.push_back({static_cast<int32_t>(code), *text});
    at = end;
  }
  return odczyt;
}

std::string CTransmisjaXml::idOdbioruKopii(const std::string& sales) {
  const size_t start = sales.substr(0, 512).find(kZnacznikId);
  if (start == std::string::npos) return {};
  const size_t from = start + kZnacznikId.size();
  const size_t end = sales.find(kKoniecZnacznika, from);
  if (end == std::string::npos || end - from > 64) return {};
  return sales.substr(from, end - from);
}

bool CTransmisjaXml::CzytajSprzedaz() {
  m_idOdbioru.clear();
  m_wynikOdczytu.reset();
  if (dob::unicore::findExchangeFile(katalogDanych(), kObrotyXml)) {
    m_ctx.status.Opis(tekst(kSprzedazZPliku, kSprzedazZPlikuTekst), kSprzedazZPlikuKod, 0, -1, 0);
    Wynik() = rtcdWarning;
    if (!WczytajDane(dob::schemas::kSalesSchemaId, kObrotyXml)) return false;
    m_idOdbioru = idOdbioruKopii(m_dane.sourceBytes());
    // What the read that made the copy said of these sales (sales that may repeat, sales it could not settle) goes
    // with them, whenever they are handed over.
    powiedzSlowaOdczytu(odczytKopii(m_dane.sourceBytes()));
  } else {
    UruchomProgram(true);
    m_wynikOdczytu = Wynik();
    // A device program that ended before its report said nothing of the moment its clearing could not see: its
    // record of it is said now.
    if (!zachowajChwileZerowania()) return false;
    // A read the host aborted ran to its end all the same: what it cleared is kept for the next read, and said.
    if (Wynik() == rtcdAborted) zachowajPrzerwanyOdbior();
    if (failedOrAborted(Wynik()) || !WczytajDane(dob::schemas::kSalesSchemaId, kProgKomXml)) return false;
    if (!m_rekordy.empty() && czyKopiaSprzedazy(Wynik()) && !ZapiszObroty()) return false;
    // A read that hands nothing over said what it did in the register in its report: the results stay until the
    // host has heard it.
    if (m_rekordy.empty() && czyKopiaSprzedazy(Wynik())) {
      const std::optional<RaportOdczytu> odczyt = raportOdczytu();
      m_slowaOdczytuCzekaja = m_slowaOdczytuCzekaja || (odczyt && !odczyt->komunikaty.empty());
    }
    // The read's results hold what its clearing journal held: the journal has served.
    if (!usunDziennikZerowania()) return false;
  }
  m_pozycja = 0;
  m_ctx.progress.Ostatni(static_cast<int32_t>(m_rekordy.size()));
  return true;
}

// The sales handed over with this run may have left the register: the device program did not fail (its "OK", "I"
// and "W" each hand sales over, some or all of which the register cleared or may have cleared), and the model clears
// its sales as it hands them over.
bool CTransmisjaXml::czyKopiaSprzedazy(unsigned char result) {
  return !failedOrAborted(result) && config().CzyUsuwanieSprzedazy();
}

// The device program's clearing journal of a read whose results the driver has taken (or kept in obroty.xml): its
// lines are in those results. False, with the reason reported and the result 128, when it cannot be deleted: the next
// read would then hand them over again.
bool CTransmisjaXml::usunDziennikZerowania() {
  std::error_code error;
  if (dob::unicore::deleteExchangeFile(katalogDanych(), dob::unicore::kDziennikZerowania, error)) return true;
  bladPlikuWymiany(kDziennikNieUsunietyTekst, dob::unicore::kDziennikZerowania, error);
  return false;
}

// The copy of the sales that the register gave away, named by a hand-over id of its own, is on disk before any
// of them goes to the host; prog_kom.xml goes then, so that nothing reads the same sales from it again. When the
// copy cannot be made the sales are not handed over: they stay in prog_kom.xml, which the next operation keeps.
bool CTransmisjaXml::ZapiszObroty() {
  if (!m_dane.isLoaded()) return false;
  if (!CzyPlikIstnieje(kProgKomXml, true, true)) return false;
  std::error_code error;
  const std::string id = nowyIdOdbioru();
  const RaportOdczytu odczyt = raportOdczytu().value_or(RaportOdczytu{});
  if (!zapiszKopieSprzedazy(m_dane.sourceBytes(), id, odczyt, error)) {
    bladPlikuWymiany(kKopiaNieZapisanaTekst, kObrotyXml, error);
    return false;
  }
  dob::os::faultPoint("driver:sales-kept");
  if (!usunDziennikZerowania()) return false;
  if (!dob::unicore::deleteExchangeFile(katalogDanych(), kProgKomXml, error)) {
    bladPlikuWymiany(kWynikiNieUsunieteTekst, kProgKomXml, error);
    return false;
  }
  m_idOdbioru = id;
  return true;
}

bool CTransmisjaXml::zapiszKopieSprzedazy(const std::string& sales, const std::string& id, const RaportOdczytu& odczyt,
                                          std::error_code& error) {
  const std::string path = plikDanych(kObrotyXml);
  return dob::os::writeWholeFile(dob::util::toFileSystemPath(path), zIdOdbioru(sales, id, odczyt), error);
}

// The results of a sales read whose hand-over never began: the driver died while its device program ran (the
// program went on and ended on its own) or before it made the copy. When that run's report says the register
// gave its sales away, they are in prog_kom.xml and nowhere else: they become the kept copy before the start of
// this operation deletes anything, and the next sales read hands them over. A report without its ending (the
// device program died before it knew) or with a warning or a failure means the register kept them.
bool CTransmisjaXml::zachowajPrzerwanyOdbior() {
  if (!zachowajChwileZerowania()) return false;
  const std::string folder = katalogDanych();
  // The kept copy holds what the clearing journal held (the driver stopped between the copy and the journal).
  if (dob::unicore::findExchangeFile(folder, kObrotyXml)) return usunDziennikZerowania();
  if (!config().CzyUsuwanieSprzedazy() || !dob::unicore::findExchangeFile(folder, kProgKomXml)) return true;
  const std::optional<RaportOdczytu> report = raportOdczytu();
  dob::xml::Document sales;
  const bool loaded =
      report && czyKopiaSprzedazy(report->wynik) &&
      LoadXmlWithSchema(sales, plikDanych(kProgKomXml), dob::schemas::kSalesSchemaId, dob::schemas::kDataNamespace) ==
          S_OK;
  clearLastError();
  if (!loaded) return true;
  if (!czySprzedaz(sales)) {
    // A read that handed nothing over, whose words (the moment its clearing could not see) the host never heard:
    // they are said now, and kept until the host has heard them (its results, which hold them, go with the start
    // of this operation).
    return zachowajSlowaOdczytu(*report);
  }
  std::error_code error;
  if (!zapiszKopieSprzedazy(sales.sourceBytes(), nowyIdOdbioru(), *report, error)) {
    bladPlikuWymiany(kKopiaNieZapisanaTekst, kObrotyXml, error);
    return false;
  }
  if (!usunDziennikZerowania()) return false;
  const std::string format = tekst(kSprzedazZapisana, kSprzedazZapisanaTekst);
  m_ctx.status.Opis(kPrzerwanyOdbiorTekst + dob::text::format(format.c_str(), kObrotyXml), kSprzedazZapisanaKod, 0,
                    -1, 0);
  m_ctx.status.Typ(rtcdWarning);
  return true;
}

// Each word of an earlier read after the time of that read: what it said of the register (its counters cleared, the
// moment its clearing could not see) was so then, and the register may have taken sales since.
void CTransmisjaXml::powiedzSlowaOdczytu(const RaportOdczytu& odczyt) {
  const std::string przedrostek =
      odczyt.czas.empty() ? kWczesniejszyOdczyt : dob::text::format(kOdczytZ, odczyt.czas.c_str());
  for (const KomunikatOdczytu& komunikat : odczyt.komunikaty) {
    m_ctx.status.Opis(przedrostek + komunikat.tekst, komunikat.kod, 0, -1, 0);
  }
}

void CTransmisjaXml::SlowaOdczytuUslyszane() {
  if (!m_slowaOdczytuCzekaja) return;
  m_slowaOdczytuCzekaja = false;
  // Files that cannot be deleted only have their words said once more by the next operation.
  std::error_code error;
  dob::unicore::deleteExchangeFile(katalogDanych(), kProgKomXml, error);
  dob::unicore::deleteExchangeFile(katalogDanych(), dob::unicore::kSlowaOdczytu, error);
}

// Words of earlier reads that the host has not heard (a run that said them died first): said again at the start of
// every operation, each after the time of its read, until a sales read's host has heard them.
void CTransmisjaXml::powiedzCzekajaceSlowa() {
  namespace words = dob::schemas::readwords;
  const std::optional<std::string> plik = dob::unicore::findExchangeFile(katalogDanych(), dob::unicore::kSlowaOdczytu);
  if (!plik) return;
  bool header = true;
  dob::os::forEachJournalLine(
      dob::util::toFileSystemPath(*plik),
      [&](std::string_view line) {
        if (std::exchange(header, false)) return;
        const std::optional<words::Waiting> word = words::waitingOf(line);
        if (!word) return;
        powiedzSlowaOdczytu({0, {{static_cast<int32_t>(word->code), word->text}}, word->time});
        m_slowaOdczytuCzekaja = true;
      },
      words::kWaitingLineBound);
}

// Says the words of a read whose run may not live until the host has heard them, and keeps them (synced) among the
// words the host has not heard, before the files that held them go. False, with the reason reported and the result
// 128, when they cannot be kept: the files that hold them stay.
bool CTransmisjaXml::zachowajSlowaOdczytu(const RaportOdczytu& odczyt) {
  namespace words = dob::schemas::readwords;
  const std::string path = plikDanych(dob::unicore::kSlowaOdczytu);
  std::set<std::string> kept;
  dob::os::forEachJournalLine(
      dob::util::toFileSystemPath(path), [&](std::string_view line) { kept.emplace(line); }, words::kWaitingLineBound);
  // Words kept already (by a run that died after keeping them, before their files went) were said with the
  // waiting ones at this operation's start.
  RaportOdczytu nowe{odczyt.wynik, {}, odczyt.czas};
  std::vector<std::string> lines;
  for (const KomunikatOdczytu& komunikat : odczyt.komunikaty) {
    std::string line = words::waitingLine({odczyt.czas, static_cast<unsigned>(komunikat.kod), komunikat.tekst});
    if (!kept.insert(line).second) continue;
    lines.push_back(std::move(line));
    nowe.komunikaty.push_back(komunikat);
  }
  if (lines.empty()) return true;
  powiedzSlowaOdczytu(nowe);
  m_slowaOdczytuCzekaja = true;
  std::error_code error;
  if (dob::os::appendLineJournal(dob::util::toFileSystemPath(path), lines, error, words::kWaitingHeader)) return true;
  bladPlikuWymiany(kSlowaNieZapisaneTekst, dob::unicore::kSlowaOdczytu, error);
  return false;
}

// What a device program wrote of its clearing's moment before the clearing went out: a whole report of that run
// says the read's own words, and the record has served; where the run ended before its report (killed, a power cut),
// the record's words are said and kept until the host has heard them. Then the record goes. False, with the reason
// reported and the result 128, when its words cannot be kept or it cannot be deleted.
bool CTransmisjaXml::zachowajChwileZerowania() {
  const std::optional<std::string> plik =
      dob::unicore::findExchangeFile(katalogDanych(), dob::unicore::kChwilaZerowania);
  if (!plik) return true;
  const bool raportCaly = raportOdczytu().has_value();
  clearLastError();
  if (!raportCaly) {
    const std::optional<dob::schemas::readwords::Moment> moment =
        dob::schemas::readwords::momentOf(dob::os::readLineJournal(dob::util::toFileSystemPath(*plik)));
    RaportOdczytu odczyt;
    if (moment) {
      odczyt.czas = czyCzasOdczytu(moment->time) ? moment->time : std::string();
      for (const dob::schemas::readwords::Message& message : moment->messages) {
        odczyt.komunikaty.push_back({kodKomunikatu(message.kind, 0), message.text});
      }
    }
    if (!zachowajSlowaOdczytu(odczyt)) return false;
  }
  std::error_code error;
  if (dob::unicore::deleteExchangeFile(katalogDanych(), dob::unicore::kChwilaZerowania, error)) return true;
  bladPlikuWymiany(kChwilaNieUsunietaTekst, dob::unicore::kChwilaZerowania, error);
  return false;
}

// The report the last run of the device program left in the data folder, when it is whole: its result type, its
// messages with the final text after them (a text of "OK" says nothing a copy needs), each with the code the host
// got it under, and when the program wrote it. Nothing when it is missing or has no end.
std::optional<CTransmisjaXml::RaportOdczytu> CTransmisjaXml::raportOdczytu() {
  const std::optional<RaportOdczytu> none;
  if (!dob::unicore::findExchangeFile(katalogDanych(), dob::unicore::kRaportXml)) return none;
  dob::xml::Document report;
  const HRESULT loaded = LoadXmlWithSchema(report, plikDanych(dob::unicore::kRaportXml),
                                           dob::schemas::kReportSchemaId, dob::schemas::kReportNamespace);
  if (loaded != S_OK) return none;
  try {
    const Node status = report.selectSingleNode("/DobDvcUni:Raport/DobDvcUni:Status");
    if (!status) return none;
    RaportOdczytu odczyt;
    odczyt.czas = czasZapisu(plikDanych(dob::unicore::kRaportXml));
    for (const Node& komunikat : report.selectNodes("/DobDvcUni:Raport/DobDvcUni:Komunikat")) {
      if (const std::optional<KomunikatOdczytu> message = komunikatRaportu(komunikat)) {
        odczyt.komunikaty.push_back(*message);
      }
    }
    std::string type = "E";
    XmlChildText(status, "DobDvcUni:Typ", type);
    odczyt.wynik = wynikTypuRaportu(type);
    std::string text;
    if (odczyt.wynik != dob::status::rtcdOk && XmlChildText(status, "DobDvcUni:Tre\x9c\xe6", text) && !text.empty()) {
      odczyt.komunikaty.push_back({kodKomunikatu(type, 0), text});
    }
    return odczyt;
  } catch (const dob::xml::XmlError&) {
    return none;
  } catch (const _com_error&) {
    return none;
  }
}

// A sales document of "OdbiórSprzedaży" with at least one record.
bool CTransmisjaXml::czySprzedaz(const dob::xml::Document& sales) {
  try {
    const Node root = sales.selectSingleNode("/DobDvcUni:Dane");
    return root && root.attribute("operacja") == NazwaOperacji(0x201, -1) &&
           !root.selectNodes("DobDvcUni:Obr\xf3t").empty();
  } catch (const dob::xml::XmlError&) {
    return false;
  }
}

bool CTransmisjaXml::CzytajObrot(CObrotTowaru& obrot) {
  if (!m_korzen) return false;
  Node record;
  if (!nastepnyRekord(record)) return false;
  try {
    int32_t kind = rodzajTowar;
    XmlChildTyp(record, "DobDvcUni:Typ", kind);
    obrot.m_typ = static_cast<unsigned char>(kind);
    XmlChildText(record, "DobDvcUni:IdUF", obrot.m_idUF);
    for (auto [xpath, target] : {std::pair{"DobDvcUni:Ilo\x9c\xe6", &obrot.m_ilosc},
                                 std::pair{"DobDvcUni:Warto\x9c\xe6", &obrot.m_wartosc}}) {
      try {
        XmlChildCurrency(record, xpath, *target);
      } catch (const _com_error&) {
      }
    }
  } catch (const _com_error&) {
    Wynik() = rtcdError;
    ++m_pozycja;
    return false;
  } catch (const dob::xml::XmlError&) {
    Wynik() = rtcdError;
    ++m_pozycja;
    return false;
  }
  ++m_pozycja;
  m_ctx.progress.Rosnij(1);
  return true;
}

void CTransmisjaXml::PoOdbiorzeSprzedazy() {
  std::error_code error;
  // The host has the document, and every word said before it: earlier reads' words that waited for it go.
  dob::unicore::deleteExchangeFile(katalogDanych(), dob::unicore::kSlowaOdczytu, error);
  // A copy that stays is handed over again by the next sales read; the host knows its hand-over id and stores
  // nothing twice, but the user is told.
  if (!dob::unicore::deleteExchangeFile(katalogDanych(), kObrotyXml, error)) {
    const std::string text = dob::text::format(kKopiaNieUsunietaTekst, kObrotyXml, katalogDanych().c_str(),
                                               fileErrorReason(error).c_str());
    m_ctx.status.Opis(text, kSprzedazZapisanaKod, 0, -1, 0);
    m_ctx.status.Typ(rtcdWarning);
  }
  if (!dob::unicore::findExchangeFile(katalogDanych(), dob::unicore::kSterUniXml)) return;
  zglosSprzedazWKasie(true);
}

void CTransmisjaXml::PoNieudanymOdbiorze() {
  if (!dob::unicore::findExchangeFile(katalogDanych(), kObrotyXml)) return;
  zglosSprzedazWKasie(false);
  const std::string format = tekst(kSprzedazZapisana, kSprzedazZapisanaTekst);
  m_ctx.status.Opis(dob::text::format(format.c_str(), kObrotyXml), kSprzedazZapisanaKod, 0, -1, 0);
}

// The word on the register's sales after a read that handed them over, by the device program's outcome: "OK" and
// "I" (the register cleared what went over; sales of a kind it clears by its own report are named by the program)
// say they were deleted; "W" (the register kept them, or the program could not tell) says they were not, beside the
// program's own text, once the host has the sales. A copy that stays for the next read carries them: the register's
// sales are gone, and nothing is said of a "W" read then.
void CTransmisjaXml::zglosSprzedazWKasie(bool przekazana) {
  if (!m_wynikOdczytu || failedOrAborted(*m_wynikOdczytu)) return;
  if (*m_wynikOdczytu != rtcdWarning) {
    m_ctx.status.KodOpis(kSprzedazUsunietaKod, 0, -1, 0);
  } else if (przekazana) {
    m_ctx.status.Opis(tekst(kSprzedazNieUsunieta, kSprzedazNieUsunietaTekst), kSprzedazNieUsunietaKod, 0, -1, 0);
  }
}
