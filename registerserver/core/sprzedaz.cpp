// The sales side of the exchange object: opening the sales (the kept copy obroty.xml or a device program
// run), reading sales records, and the life of obroty.xml after the host took the sales or failed to.
#include <system_error>

#include "configlibs/schemas/namespaces.h"
#include "framework/util/textpath.h"
#include "framework/util/xmlload.h"
#include "platform/os/files.h"
#include "platform/text/format.h"
#include "registerserver/core/exchangefiles.h"
#include "registerserver/core/transmisjaxml.h"

using dob::status::failedOrAborted;
using dob::status::rtcdAborted;
using dob::status::rtcdError;
using dob::status::rtcdWarning;
using dob::unicore::kObrotyXml;
using dob::unicore::kProgKomXml;
using dob::xml::Node;

namespace {

constexpr unsigned kSprzedazZPliku = 5315;
constexpr const char* kSprzedazZPlikuTekst =
    "Sprzeda\xbf odbierana z pliku po nieudanej pr\xf3" "bie utworzenia dokumentu fiskalnego";
constexpr int32_t kSprzedazZPlikuKod = 0x4000013B;
constexpr unsigned kSprzedazNieUsunieta = 5313;
constexpr const char* kSprzedazNieUsunietaTekst = "Sprzeda\xbf w kasie NIE zosta\xb3" "a usuni\xeata";
constexpr int32_t kSprzedazNieUsunietaKod = 0x40000139;
constexpr int32_t kSprzedazUsunietaKod = 0x1000012E;
constexpr unsigned kSprzedazZapisana = 5314;
constexpr const char* kSprzedazZapisanaTekst =
    "Sprzeda\xbf zosta\xb3" "a zapisana w pliku \"%s\" i zostanie odczytana przy nast\xea"
    "pnej operacji odbioru sprzeda\xbfy";
constexpr int32_t kSprzedazZapisanaKod = 0x4000013A;

}  // namespace

bool CTransmisjaXml::CzytajSprzedaz() {
  if (dob::unicore::findExchangeFile(katalogDanych(), kObrotyXml)) {
    m_ctx.status.Opis(tekst(kSprzedazZPliku, kSprzedazZPlikuTekst), kSprzedazZPlikuKod, 0, -1, 0);
    Wynik() = rtcdWarning;
    if (!WczytajDane(dob::schemas::kSalesSchemaId, kObrotyXml)) return false;
  } else {
    UruchomProgram(true);
    if (failedOrAborted(Wynik()) || !WczytajDane(dob::schemas::kSalesSchemaId, kProgKomXml)) return false;
    if (!m_rekordy.empty() && Wynik() != rtcdWarning && config().CzyUsuwanieSprzedazy()) ZapiszObroty();
  }
  m_pozycja = 0;
  m_ctx.progress.Ostatni(static_cast<int32_t>(m_rekordy.size()));
  return true;
}

bool CTransmisjaXml::ZapiszObroty() {
  if (!m_dane.isLoaded()) return false;
  if (!CzyPlikIstnieje(kProgKomXml, true, true)) return false;
  std::error_code error;
  const std::string path = plikDanych(kObrotyXml);
  return dob::os::writeWholeFile(dob::util::toFileSystemPath(path), m_dane.sourceBytes(), error);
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
  usunPlik(kObrotyXml);
  if (!dob::unicore::findExchangeFile(katalogDanych(), dob::unicore::kSterUniXml)) return;
  if (Wynik() == rtcdWarning) {
    m_ctx.status.Opis(tekst(kSprzedazNieUsunieta, kSprzedazNieUsunietaTekst), kSprzedazNieUsunietaKod, 0, -1, 0);
  } else if (!failedOrAborted(Wynik())) {
    m_ctx.status.KodOpis(kSprzedazUsunietaKod, 0, -1, 0);
  }
}

void CTransmisjaXml::PoNieudanymOdbiorze() {
  if (!dob::unicore::findExchangeFile(katalogDanych(), kObrotyXml)) return;
  if (Wynik() != rtcdWarning && !failedOrAborted(Wynik())) m_ctx.status.KodOpis(kSprzedazUsunietaKod, 0, -1, 0);
  const std::string format = tekst(kSprzedazZapisana, kSprzedazZapisanaTekst);
  m_ctx.status.Opis(dob::text::format(format.c_str(), kObrotyXml), kSprzedazZapisanaKod, 0, -1, 0);
}
