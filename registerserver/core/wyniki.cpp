// Reading prog_kom.xml: the results of a goods operation and the goods read from the device.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <functional>

#include "framework/schemas/namespaces.h"
#include "framework/util/textpath.h"
#include "framework/util/xmlload.h"
#include "platform/xml/typed.h"
#include "registerserver/core/exchangefiles.h"
#include "registerserver/core/transmisjaxml.h"

using dob::xml::Node;

namespace {

constexpr int32_t kSprawdzenieTowarow = 0x108;

// The number at the start of a text as the C library's atoi reads it (blanks, a sign, digits; 0 when there
// are none), held within 32 bits.
int32_t liczbaZPoczatku(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = std::min(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp(value, static_cast<long long>(INT_MIN), static_cast<long long>(INT_MAX)));
}

// The position a `Ce` or `Wł` goes to: position 0 without an `id`, else the first position of the mapping
// with that device id; nothing when no position has it (or there is no mapping).
std::optional<int32_t> pozycja(const Node& node, const dob::unicore::PositionMap* map) {
  const std::optional<std::string> id = node.attribute("id");
  if (!id) return 0;
  int32_t deviceId = 0;
  const auto [end, error] = std::from_chars(id->data(), id->data() + id->size(), deviceId);
  if (map == nullptr || error != std::errc() || end != id->data() + id->size()) return std::nullopt;
  const int32_t index = map->FindIndex(deviceId);
  if (index < 0) return std::nullopt;
  return index;
}

const dob::unicore::PositionMap* mapaCen(const CTowarUni& towar) {
  return towar.Konfiguracja() ? &towar.Konfiguracja()->MapaCena() : nullptr;
}

const dob::unicore::PositionMap* mapaPolWlasnych(const CTowarUni& towar) {
  return towar.Konfiguracja() ? &towar.Konfiguracja()->MapaInne() : nullptr;
}

// Every `Ce` into its price position; a value that cannot be converted, or that has no position, is
// skipped. The price flag is set when a price was stored.
void wczytajCeny(const Node& record, CTowarUni& towar) {
  for (const Node& price : record.selectNodes("DobDvcUni:Ce")) {
    CUfCurrency value;
    try {
      if (!XmlNodeCurrency(price, value)) continue;
    } catch (const _com_error&) {
      continue;
    }
    const std::optional<int32_t> index = pozycja(price, mapaCen(towar));
    CUfCurrency* slot = index ? towar.CenaDoZapisu(*index) : nullptr;
    if (slot == nullptr) continue;
    *slot = value;
    towar.m_pola |= poleCena;
  }
}

void wczytajPolaWlasne(const Node& record, CTowarUni& towar) {
  for (const Node& field : record.selectNodes("DobDvcUni:W\xb3")) {
    const std::optional<int32_t> index = pozycja(field, mapaPolWlasnych(towar));
    std::string* slot = index ? towar.PoleWlasneDoZapisu(*index) : nullptr;
    if (slot == nullptr) continue;
    *slot = field.text();
    towar.m_pola |= polePolaWlasne;
  }
}

void czytajTekst(const Node& record, const char* xpath, std::string& target, uint32_t flag, uint32_t& flags) {
  if (XmlChildText(record, xpath, target)) flags |= flag;
}

void czytajFlage(const Node& record, const char* xpath, unsigned char& target, uint32_t flag, uint32_t& flags) {
  bool value = false;
  if (!XmlChildBool(record, xpath, value)) return;
  target = value ? 1 : 0;
  flags |= flag;
}

}  // namespace

// Hands each id of a record the results confirm to `onId`, reading the file without loading it as a document (a
// document of many records would hold the driver's memory in proportion). False when the results are missing,
// already loaded or not read whole and valid: loading them as a document then says why.
bool CTransmisjaXml::czytajPotwierdzoneId(const std::function<void(int32_t)>& onId) {
  if (m_dane.isLoaded() || !dob::unicore::findExchangeFile(katalogDanych(), dob::unicore::kProgKomXml)) return false;
  return ReadXmlChildTextsWithSchema(
      dob::util::toFileSystemPath(plikDanych(dob::unicore::kProgKomXml)), dob::schemas::kGoodsResultsSchemaId,
      dob::schemas::kDataNamespace, "Towar", "Id", [&onId](const std::string* text) {
        if (text == nullptr) return;
        int32_t id = 0;
        try {
          id = dob::xml::toInt32(*text);
        } catch (const dob::xml::XmlError&) {
          return;
        }
        onId(id);
      });
}

// The ids of the confirmed records from the results loaded as a document; nothing when they cannot be loaded.
std::optional<std::vector<int32_t>> CTransmisjaXml::potwierdzoneIdZDokumentu() {
  if (!WczytajDane(dob::schemas::kGoodsResultsSchemaId, dob::unicore::kProgKomXml) || !m_korzen) return std::nullopt;
  std::vector<int32_t> ids;
  for (const Node& record : m_rekordy) {
    int32_t id = 0;
    try {
      if (!XmlChildLong(record, "DobDvcUni:Id", id)) continue;
    } catch (const _com_error&) {
      continue;
    }
    ids.push_back(id);
  }
  return ids;
}

bool CTransmisjaXml::CzytajWyniki() {
  int32_t confirmed = 0;
  const auto report = [this, &confirmed](int32_t id) {
    m_ctx.status.Powodzenie(1);
    ++confirmed;
    if (m_kodOperacji != kSprawdzenieTowarow) m_ctx.status.UstawPowodzenie(id, std::string(m_idTextMap.Znajdz(id)));
  };
  // Results read whole and valid are read once more and reported as they come: the driver never holds the ids of
  // a long transmission.
  if (czytajPotwierdzoneId([](int32_t) {})) {
    czytajPotwierdzoneId(report);
  } else if (const std::optional<std::vector<int32_t>> ids = potwierdzoneIdZDokumentu()) {
    for (const int32_t id : *ids) report(id);
  } else {
    zglosNiepowodzenia(m_liczbaTowarow);
    return false;
  }
  zglosNiepowodzenia(std::max(0, m_liczbaTowarow - confirmed));
  return true;
}

// A goods the device did not confirm did not get there, whatever the report's status says: a plug-in may leave goods
// out with a message that does not set the status, or without a word. So a batch with failures ends the run as a
// warning at least ("OK" or "I" become "W"; an error or an abort stays), and the run's type tells what its counts do.
void CTransmisjaXml::zglosNiepowodzenia(int32_t failed) {
  m_ctx.status.Niepowodzenie(failed);
  if (failed == 0 || Wynik() >= dob::status::rtcdWarning) return;
  Wynik() = dob::status::rtcdWarning;
  m_ctx.status.Typ(dob::status::rtcdWarning);
}

bool CTransmisjaXml::OtworzTowary() {
  UruchomProgram(true);
  if (!WczytajDane(dob::schemas::kImportedGoodsSchemaId, dob::unicore::kProgKomXml)) return false;
  m_pozycja = 0;
  m_ctx.progress.Ostatni(static_cast<int32_t>(m_rekordy.size()));
  return true;
}

bool CTransmisjaXml::nastepnyRekord(Node& record) {
  if (m_pozycja >= m_rekordy.size()) {
    m_kodKonca = kKoniecListy;
    return false;
  }
  record = m_rekordy[m_pozycja];
  return true;
}

bool CTransmisjaXml::CzytajTowary(CTowarUni& towar) {
  if (!m_korzen) return false;
  Node record;
  while (nastepnyRekord(record)) {
    bool taken = false;
    try {
      taken = wczytajTowar(record, towar);
    } catch (const _com_error&) {
      Wynik() = dob::status::rtcdError;
      ++m_pozycja;
      return false;
    } catch (const dob::xml::XmlError&) {
      Wynik() = dob::status::rtcdError;
      ++m_pozycja;
      return false;
    }
    ++m_pozycja;
    m_ctx.progress.Rosnij(1);
    if (taken) return true;
  }
  return false;
}

// True when the record passes the import filter (kinds mask, PLU code bounds).
bool CTransmisjaXml::odrzucWedlugFiltra(const Node& record, CTowarUni& towar) {
  if ((towar.m_typ & m_rodzaje) == 0) return true;
  towar.m_pola = poleTyp;
  czytajTekst(record, "DobDvcUni:Sy", towar.m_symbol, poleSymbol, towar.m_pola);
  czytajTekst(record, "DobDvcUni:KP", towar.m_kodPLU, poleKodPLU, towar.m_pola);
  if (m_wszystkiePLU == 0 && (towar.m_pola & poleKodPLU)) {
    const int32_t code = liczbaZPoczatku(towar.m_kodPLU);
    if (code < liczbaZPoczatku(m_pluOd) || code > liczbaZPoczatku(m_pluDo)) {
      towar.m_pola = 0;
      return true;
    }
  }
  return false;
}

// Fills the record from one `Towar` of prog_kom.xml; false when the import filter skips it.
bool CTransmisjaXml::wczytajTowar(const Node& record, CTowarUni& towar) {
  int32_t kind = rodzajTowar;
  XmlChildTyp(record, "DobDvcUni:Ty", kind);
  towar.m_typ = static_cast<unsigned char>(kind);
  if (odrzucWedlugFiltra(record, towar)) return false;
  uint32_t& flags = towar.m_pola;
  czytajTekst(record, "DobDvcUni:KK", towar.m_kodKreskowy, poleKodKreskowy, flags);
  for (const Node& code : record.selectNodes("DobDvcUni:DK")) towar.DodajKodKreskowy(code.text());
  czytajTekst(record, "DobDvcUni:KO", towar.m_kodOpakowania, poleKodOpakowania, flags);
  czytajTekst(record, "DobDvcUni:Na", towar.m_nazwa, poleNazwa, flags);
  wczytajCeny(record, towar);
  czytajFlage(record, "DobDvcUni:CO", towar.m_cenaOtwarta, poleCenaOtwarta, flags);
  if (XmlChildLong(record, "DobDvcUni:Va", towar.m_vat)) flags |= poleVAT;
  if (XmlChildLong(record, "DobDvcUni:Gr", towar.m_grupa)) flags |= poleGrupa;
  if (XmlChildLong(record, "DobDvcUni:JM", towar.m_jm)) flags |= poleJM;
  wczytajPolaWlasne(record, towar);
  czytajFlage(record, "DobDvcUni:Wa", towar.m_wagowy, poleWagowy, flags);
  czytajTekst(record, "DobDvcUni:Op", towar.m_opis, poleOpis, flags);
  czytajTekst(record, "DobDvcUni:Uw", towar.m_uwagi, poleUwagi, flags);
  if (XmlChildShort(record, "DobDvcUni:OW", towar.m_okresWaznosci)) flags |= poleOkresWaznosci;
  double date = 0.0;
  if (XmlChildDate(record, "DobDvcUni:DW", date)) {
    towar.m_dataWaznosci = {date, true};
    flags |= poleDataWaznosci;
  }
  czytajTekst(record, "DobDvcUni:SW", towar.m_sww, poleSWW, flags);
  czytajTekst(record, "DobDvcUni:PK", towar.m_pkwiu, polePKWiU, flags);
  return true;
}
