// The sales side of the exchange object: opening the sales (the kept copy obroty.xml or a device program
// run), reading sales records, and the life of obroty.xml after the host took the sales or failed to.
#include <optional>
#include <random>
#include <string_view>
#include <system_error>

#include "framework/schemas/namespaces.h"
#include "framework/util/devicefiles.h"
#include "framework/util/lasterror.h"
#include "framework/util/textpath.h"
#include "framework/util/xmlload.h"
#include "platform/os/faultpoint.h"
#include "platform/os/files.h"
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

// The hand-over id of a kept copy: a comment after the declaration of obroty.xml.
constexpr std::string_view kZnacznikId = "<!-- IdOdbioru: ";
constexpr std::string_view kKoniecZnacznika = " -->";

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

std::string CTransmisjaXml::zIdOdbioru(const std::string& sales, const std::string& id) {
  const size_t declarationEnd = sales.rfind("?>", 200);
  const size_t at = declarationEnd == std::string::npos ? 0 : sales.find('\n', declarationEnd);
  const size_t insertAt = at == std::string::npos ? 0 : at + 1;
  std::string marked = sales.substr(0, insertAt);
  marked.append(kZnacznikId).append(id).append(kKoniecZnacznika).append("\r\n");
  return marked.append(sales, insertAt, std::string::npos);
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
  if (dob::unicore::findExchangeFile(katalogDanych(), kObrotyXml)) {
    m_ctx.status.Opis(tekst(kSprzedazZPliku, kSprzedazZPlikuTekst), kSprzedazZPlikuKod, 0, -1, 0);
    Wynik() = rtcdWarning;
    if (!WczytajDane(dob::schemas::kSalesSchemaId, kObrotyXml)) return false;
    m_idOdbioru = idOdbioruKopii(m_dane.sourceBytes());
  } else {
    UruchomProgram(true);
    // A read the host aborted ran to its end all the same: what it cleared is kept for the next read, and said.
    if (Wynik() == rtcdAborted) zachowajPrzerwanyOdbior();
    if (failedOrAborted(Wynik()) || !WczytajDane(dob::schemas::kSalesSchemaId, kProgKomXml)) return false;
    if (!m_rekordy.empty() && czyKopiaSprzedazy(Wynik()) && !ZapiszObroty()) return false;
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
  if (!zapiszKopieSprzedazy(m_dane.sourceBytes(), id, error)) {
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

bool CTransmisjaXml::zapiszKopieSprzedazy(const std::string& sales, const std::string& id, std::error_code& error) {
  const std::string path = plikDanych(kObrotyXml);
  return dob::os::writeWholeFile(dob::util::toFileSystemPath(path), zIdOdbioru(sales, id), error);
}

// The results of a sales read whose hand-over never began: the driver died while its device program ran (the
// program went on and ended on its own) or before it made the copy. When that run's report says the register
// gave its sales away, they are in prog_kom.xml and nowhere else: they become the kept copy before the start of
// this operation deletes anything, and the next sales read hands them over. A report without its ending (the
// device program died before it knew) or with a warning or a failure means the register kept them.
bool CTransmisjaXml::zachowajPrzerwanyOdbior() {
  const std::string folder = katalogDanych();
  // The kept copy holds what the clearing journal held (the driver stopped between the copy and the journal).
  if (dob::unicore::findExchangeFile(folder, kObrotyXml)) return usunDziennikZerowania();
  if (!config().CzyUsuwanieSprzedazy() || !dob::unicore::findExchangeFile(folder, kProgKomXml)) return true;
  const std::optional<unsigned char> result = wynikPoprzedniegoRaportu();
  dob::xml::Document sales;
  const bool loaded =
      result && czyKopiaSprzedazy(*result) &&
      LoadXmlWithSchema(sales, plikDanych(kProgKomXml), dob::schemas::kSalesSchemaId, dob::schemas::kDataNamespace) ==
          S_OK;
  clearLastError();
  if (!loaded || !czySprzedaz(sales)) return true;
  std::error_code error;
  if (!zapiszKopieSprzedazy(sales.sourceBytes(), nowyIdOdbioru(), error)) {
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

// The result type of the report a previous run left, when it is whole; nothing when it is missing or has no end.
std::optional<unsigned char> CTransmisjaXml::wynikPoprzedniegoRaportu() {
  if (!dob::unicore::findExchangeFile(katalogDanych(), dob::unicore::kRaportXml)) return std::nullopt;
  dob::xml::Document report;
  if (LoadXmlWithSchema(report, plikDanych(dob::unicore::kRaportXml), dob::schemas::kReportSchemaId,
                        dob::schemas::kReportNamespace) != S_OK) {
    return std::nullopt;
  }
  try {
    const Node status = report.selectSingleNode("/DobDvcUni:Raport/DobDvcUni:Status");
    if (!status) return std::nullopt;
    std::string type = "E";
    XmlChildText(status, "DobDvcUni:Typ", type);
    return wynikTypuRaportu(type);
  } catch (const dob::xml::XmlError&) {
    return std::nullopt;
  } catch (const _com_error&) {
    return std::nullopt;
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
  // A copy that stays is handed over again by the next sales read; the host knows its hand-over id and stores
  // nothing twice, but the user is told.
  if (!dob::unicore::deleteExchangeFile(katalogDanych(), kObrotyXml, error)) {
    const std::string text = dob::text::format(kKopiaNieUsunietaTekst, kObrotyXml, katalogDanych().c_str(),
                                               fileErrorReason(error).c_str());
    m_ctx.status.Opis(text, kSprzedazZapisanaKod, 0, -1, 0);
    m_ctx.status.Typ(rtcdWarning);
  }
  if (!dob::unicore::findExchangeFile(katalogDanych(), dob::unicore::kSterUniXml)) return;
  // Only a read whose every sale left the register says so; the device program's own final text tells what part
  // stayed ("I") or could not be settled ("W"), and no second text contradicts it.
  if (Wynik() == rtcdOk) m_ctx.status.KodOpis(kSprzedazUsunietaKod, 0, -1, 0);
}

void CTransmisjaXml::PoNieudanymOdbiorze() {
  if (!dob::unicore::findExchangeFile(katalogDanych(), kObrotyXml)) return;
  if (Wynik() == rtcdOk) m_ctx.status.KodOpis(kSprzedazUsunietaKod, 0, -1, 0);
  const std::string format = tekst(kSprzedazZapisana, kSprzedazZapisanaTekst);
  m_ctx.status.Opis(dob::text::format(format.c_str(), kObrotyXml), kSprzedazZapisanaKod, 0, -1, 0);
}
