// Reading raport.xml (messages and the final status of a device program run) and loading prog_kom.xml or
// obroty.xml with their schemas.
#include <sys/statvfs.h>

#include <charconv>
#include <optional>
#include <string_view>

#include "framework/schemas/namespaces.h"
#include "framework/util/textpath.h"
#include "framework/util/xmlload.h"
#include "platform/text/format.h"
#include "registerserver/core/exchangefiles.h"
#include "registerserver/core/transmisjaxml.h"

using dob::status::rtcdError;
using dob::xml::Node;

namespace {

constexpr const char* kTresc = "DobDvcUni:Tre\x9c\xe6";

constexpr int32_t kOdbiorSprzedazyKod = 0x201;
// Why a report is missing or cut, each under a code of its own beside the file's "Brak pliku" or "Błąd w pliku".
constexpr int32_t kPrzerwanyProgramKod = static_cast<int32_t>(0x80000091u);
constexpr int32_t kBrakMiejscaKod = static_cast<int32_t>(0x80000092u);
constexpr const char* kPrzerwanyProgramTekst =
    "Program urz\xB9" "dzenia zosta\xB3 przerwany (sygna\xB3 %d), zanim zapisa\xB3 sw\xF3j raport: nie wiadomo, "
    "co zd\xB9\xBFy\xB3 wykona\xE6 w urz\xB9" "dzeniu. Sprawd\x9F stan urz\xB9" "dzenia i powt\xF3rz operacj\xEA.";
constexpr const char* kSprzedazWDziennikuTekst =
    " Sprzeda\xBF, kt\xF3r\xB9 kasa mog\xB3" "a ju\xBF wyzerowa\xE6, jest zapisana w pliku "
    "\"zerowanie_sprzedazy.txt\" i zostanie przekazana przy nast\xEApnym odbiorze sprzeda\xBFy.";
constexpr const char* kBrakMiejscaTekst =
    "W katalogu danych \"%s\" brak miejsca na dysku: program urz\xB9" "dzenia nie m\xF3g\xB3 zapisa\xE6 swojego "
    "raportu. Zwolnij miejsce i powt\xF3rz operacj\xEA.";
// Room a report of a few messages needs.
constexpr unsigned long long kMiejsceNaRaport = 64 * 1024;
constexpr const char* kTyp = "DobDvcUni:Typ";

struct TypRaportu {
  const char* type;
  unsigned char result;
  uint32_t kindBits;
};

constexpr TypRaportu kTypy[] = {
    {"OK", dob::status::rtcdOk, 0},
    {"I", dob::status::rtcdInformation, 0x10000000u},
    {"W", dob::status::rtcdWarning, 0x40000000u},
    {"C", dob::status::rtcdAborted, 0x20000000u},
    {"E", dob::status::rtcdError, 0x80000000u},
};

TypRaportu typRaportu(const std::string& type) {
  for (const TypRaportu& entry : kTypy) {
    if (type == entry.type) return entry;
  }
  return {"", rtcdError, 0};
}

// The type of a message or status: its Typ text, "E" when missing.
std::string typElementu(const Node& node) {
  std::string type;
  if (XmlChildText(node, kTyp, type)) return type;
  return std::string(1, 'E');
}

// A goods id of a message (an unsigned decimal, blanks around allowed); nothing when it cannot be read.
std::optional<uint32_t> idTowaru(const Node& node) {
  std::string text = node.text();
  std::string_view view(text);
  while (!view.empty() && (view.front() == ' ' || view.front() == '\t' || view.front() == '\n' || view.front() == '\r'))
    view.remove_prefix(1);
  while (!view.empty() && (view.back() == ' ' || view.back() == '\t' || view.back() == '\n' || view.back() == '\r'))
    view.remove_suffix(1);
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (view.empty() || error != std::errc() || end != view.data() + view.size()) return std::nullopt;
  return value;
}

}  // namespace

unsigned char CTransmisjaXml::wynikTypuRaportu(const std::string& type) { return typRaportu(type).result; }

bool CTransmisjaXml::WczytajRaport() {
  if (m_raport.isLoaded()) return false;
  if (!CzyPlikIstnieje(dob::unicore::kRaportXml, true, true)) {
    zglosBrakRaportu();
    return false;
  }
  const std::string path = plikDanych(dob::unicore::kRaportXml);
  const HRESULT hr = LoadXmlWithSchema(m_raport, path, dob::schemas::kReportSchemaId, dob::schemas::kReportNamespace);
  if (hr == E_FAIL) {
    BladPliku(dob::unicore::kRaportXml);
    zglosBrakRaportu();
    return false;
  }
  return hr == S_OK && m_raport.isLoaded();
}

// Why the report is missing or not whole, in the user's terms, beside the file's own message, each reason under a
// code of its own: a device program that a signal ended (killed, crashed) before it wrote its report, or a data
// folder without room for it.
void CTransmisjaXml::zglosBrakRaportu() {
  std::string text;
  int32_t code = kPrzerwanyProgramKod;
  if (m_kodWyjscia && *m_kodWyjscia > 128) {
    text = dob::text::format(kPrzerwanyProgramTekst, *m_kodWyjscia - 128);
    if (m_kodOperacji == kOdbiorSprzedazyKod &&
        dob::unicore::findExchangeFile(katalogDanych(), dob::unicore::kDziennikZerowania)) {
      text += kSprzedazWDziennikuTekst;
    }
  } else if (brakMiejsca()) {
    text = dob::text::format(kBrakMiejscaTekst, katalogDanych().c_str());
    code = kBrakMiejscaKod;
  } else {
    return;
  }
  m_ctx.status.Opis(text, code, 0, -1, 0);
  m_ctx.status.Typ(rtcdError);
  TekstKoncowy() = text;
}

// The data folder's file system has no room left for a file of the device program (a report of a few blocks).
bool CTransmisjaXml::brakMiejsca() const {
  struct statvfs info {};
  if (::statvfs(dob::util::toFileSystemPath(katalogDanych()).c_str(), &info) != 0) return false;
  return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize < kMiejsceNaRaport;
}

void CTransmisjaXml::ZwolnijRaport() { m_raport = dob::xml::Document(); }

unsigned char CTransmisjaXml::CzytajRaport() {
  unsigned char result = rtcdError;
  if (!WczytajRaport()) return result;
  try {
    const Node root = m_raport.selectSingleNode("/DobDvcUni:Raport");
    if (root) {
      for (const Node& komunikat : root.selectNodes("DobDvcUni:Komunikat")) zglosKomunikat(komunikat);
      zglosWynikRaportu(root, result);
    }
    Wynik() = result;
    m_ctx.status.Typ(result);
  } catch (const _com_error&) {
  } catch (const dob::xml::XmlError&) {
  }
  ZwolnijRaport();
  return result;
}

// One message of the report: once per goods id it names, or once without goods when it names none (or an
// id cannot be read after the ids before it went out). A message without a text is not reported.
void CTransmisjaXml::zglosKomunikat(const Node& komunikat) {
  const std::optional<KomunikatOdczytu> message = komunikatRaportu(komunikat);
  if (!message) return;
  const std::string& text = message->tekst;
  const int32_t code = message->kod;
  bool general = true;
  for (const Node& towar : komunikat.selectNodes("DobDvcUni:Towar")) {
    const std::optional<uint32_t> id = idTowaru(towar);
    if (!id) {
      general = true;
      break;
    }
    m_ctx.status.Opis(text, code, 1, static_cast<int32_t>(*id), 0);
    general = false;
  }
  if (general) m_ctx.status.Opis(text, code, 0, -1, 0);
}

// The code of a report's message: the kind of its type and its number past 1000, within the number bits.
int32_t CTransmisjaXml::kodKomunikatu(const std::string& type, int32_t number) {
  const uint32_t messageNumber = (static_cast<uint32_t>(number) + 1000u) & dob::status::numberMask;
  return static_cast<int32_t>(typRaportu(type).kindBits | messageNumber);
}

// A message of the report with the code the host gets it under; nothing for one without a text.
std::optional<CTransmisjaXml::KomunikatOdczytu> CTransmisjaXml::komunikatRaportu(const Node& komunikat) {
  int32_t number = 0;
  XmlChildLong(komunikat, "DobDvcUni:Numer", number);
  std::string text;
  if (!XmlChildText(komunikat, kTresc, text)) return std::nullopt;
  return KomunikatOdczytu{kodKomunikatu(typElementu(komunikat), number), text};
}

void CTransmisjaXml::zglosWynikRaportu(const Node& root, unsigned char& result) {
  const Node status = root.selectSingleNode("DobDvcUni:Status");
  if (!status) return;
  result = typRaportu(typElementu(status)).result;
  std::string text;
  if (XmlChildText(status, kTresc, text)) TekstKoncowy() = text;
}

bool CTransmisjaXml::WczytajDane(int schemaId, const std::string& fileName) {
  if (m_dane.isLoaded()) return true;
  if (!dob::unicore::findExchangeFile(katalogDanych(), fileName)) return false;
  const HRESULT hr =
      LoadXmlWithSchema(m_dane, plikDanych(fileName), schemaId, dob::schemas::kDataNamespace);
  if (hr == E_FAIL) {
    BladPliku(fileName);
    return false;
  }
  if (hr != S_OK) return false;
  try {
    m_korzen = m_dane.selectSingleNode("/DobDvcUni:Dane");
    const char* records = schemaId == dob::schemas::kSalesSchemaId ? "DobDvcUni:Obr\xf3t" : "DobDvcUni:Towar";
    m_rekordy = m_korzen ? m_korzen.selectNodes(records) : std::vector<Node>{};
  } catch (const dob::xml::XmlError&) {
    m_korzen = Node();
    m_rekordy.clear();
  }
  return static_cast<bool>(m_korzen);
}
