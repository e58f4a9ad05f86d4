#include "registerserver/core/goods/goodsproducer.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/comerror.h"
#include "platform/com/remote/readahead.h"
#include "platform/os/resources.h"
#include "platform/text/codepage.h"
#include "platform/text/devicexml.h"
#include "platform/text/format.h"
#include "registerserver/core/goods/hostgoods.h"
#include "registerserver/core/opistowaru.h"
#include "registerserver/core/xmltext.h"

using dob::com::Bstr;
using dob::com::raiseOnFailure;

namespace {

// Messages of the checks (string resources) with their status codes.
constexpr unsigned kBrakKoduPLU = 5132;
constexpr unsigned kZakresKoduPLU = 5102;
constexpr unsigned kDlugiKodOpakowania = 5119;
constexpr unsigned kZeroKodOpakowania = 5120;
constexpr unsigned kCyfryKodOpakowania = 5133;
constexpr unsigned kBrakKoduKreskowego = 5116;
constexpr unsigned kDlugiKodKreskowy = 5110;
constexpr unsigned kZeroKodKreskowy = 5112;
constexpr unsigned kCyfryKodKreskowy = 5131;
constexpr unsigned kPustaNazwa = 5117;
constexpr unsigned kDlugaNazwa = 5134;
constexpr unsigned kZnakNazwy = 5114;
constexpr unsigned kZmienionyZnakNazwy = 5141;
constexpr unsigned kCenaNiemapowana = 5105;
constexpr unsigned kDuzaCena = 5106;
constexpr unsigned kCenaUjemna = 5142;
constexpr unsigned kCenaZerowa = 5123;
constexpr unsigned kNajwyzejZnakow = 5143;
constexpr unsigned kCenaZaokraglona = 5144;
constexpr unsigned kJednostkaNiemapowana = 5135;
constexpr unsigned kDlugiOkresWaznosci = 5136;
constexpr unsigned kPoleWlasnePozaZakresem = 5137;
constexpr unsigned kZakresWartosci = 5147;
constexpr unsigned kNajwyzszaWartosc = 5148;
constexpr unsigned kNajnizszaWartosc = 5149;
constexpr unsigned kOdrzucono = 5190;

constexpr int32_t kodStatusu(unsigned messageId) { return static_cast<int32_t>(0x40000000u | (messageId - 5000u)); }
constexpr int32_t kOdrzucenieKod = 0x100000BE;

// Field codes of the messages.
constexpr int32_t kPoleKodPLU = 1;
constexpr int32_t kPoleKodKreskowy = 2;
constexpr int32_t kPoleNazwa = 4;
constexpr int32_t kPoleCena = 8;
constexpr int32_t kPoleJM = 64;
constexpr int32_t kPoleKodOpakowania = 128;
constexpr int32_t kPoleOkresWaznosci = 256;
constexpr int32_t kPolePolaWlasne = 512;

constexpr uint32_t kNieOpisywane = polePolaWlasne | poleDodatkoweKody;
// Far more additional bar codes than a goods record carries; keeps a host that never ends the list from
// holding the export.
constexpr int kMaxDodatkowychKodow = 10000;

// The number at the start of a PLU code: optional blanks and a sign, then digits; 0 when there are none.
long numerKodu(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// A character of a name that reaches the device as another one: where it stands (from 0), how a message names it,
// and what the device receives in its place.
struct ZmianaZnaku {
  size_t pozycja;
  std::string znak;
  char jako;
};

// How a message names a character of a name: a code page 1250 character in quotes, a control byte by its code.
std::string opisZnaku(unsigned char c) {
  return c < 0x20 ? dob::text::format("o kodzie 0x%02X", static_cast<unsigned>(c)) : dob::text::format("'%c'", c);
}

// The first character of the host's name that reaches the device as another one: a character code page 1250 has
// not becomes '?' (the conversion's default), and one the data file carries as '_' (a byte above 0x7F that is not
// a Polish letter, a control byte XML cannot carry) becomes '_'. Nothing when every character reaches it as written.
std::optional<ZmianaZnaku> pierwszaZmianaZnaku(std::u16string_view name) {
  size_t position = 0;
  for (size_t at = 0; at < name.size(); ++position) {
    const char32_t c = dob::text::decodeUtf16(name, at);
    const int byte = dob::text::unicodeToCp1250(c);
    if (byte < 0) return ZmianaZnaku{position, dob::text::format("U+%04X", static_cast<unsigned>(c)), '?'};
    if (dob::text::isWrittenAsUnderscore(static_cast<unsigned char>(byte))) {
      return ZmianaZnaku{position, opisZnaku(static_cast<unsigned char>(byte)), '_'};
    }
  }
  return std::nullopt;
}

bool poza(long number, const CRegulyTowaru& rules) {
  return number < rules.KodPLUMin() || (rules.KodPLUMax() > 0 && number > rules.KodPLUMax());
}

}  // namespace

CPipelineProducer::CPipelineProducer(int32_t operationCode, dob::unicore::OperationContext context,
                                     GoodsRulesConfig& rules, std::function<void()> flush)
    : m_kodOperacji(operationCode), m_ctx(context), m_reguly(rules), m_flush(std::move(flush)) {}

CPipelineProducer::~CPipelineProducer() = default;

bool CPipelineProducer::PodlaczEksport(DobUFPLUExport* goods, DobUFCenaExport* prices, DobUFDzialGrupa* groups) {
  m_zEksportu = false;
  m_eksport.reset(goods);
  m_ceny.reset(prices);
  m_grupy.reset(groups);
  m_eksport2 = nullptr;
  m_eksport3 = nullptr;
  if (goods != nullptr) {
    const HRESULT second = goods->QueryInterface(IID_DobUFPLUExport2, m_eksport2.putVoid());
    if (second != E_NOINTERFACE) raiseOnFailure(second, IID_DobUFPLUExport);
    const HRESULT third = goods->QueryInterface(IID_DobUFPLUExport3, m_eksport3.putVoid());
    if (third != E_NOINTERFACE) raiseOnFailure(third, IID_DobUFPLUExport);
  }
  if (!m_towar) m_towar = std::make_unique<CTowarUni>(&m_ctx.config);
  return true;
}

bool CPipelineProducer::Podlacz(DobUFPLUExport* goods) {
  PodlaczEksport(goods, nullptr, nullptr);
  m_zEksportu = true;
  return true;
}

void CPipelineProducer::Release() {
  m_towar.reset();
  const bool complete = m_eksport && (m_zEksportu || (m_ceny && m_grupy));
  m_ceny = nullptr;
  m_grupy = nullptr;
  m_eksport = nullptr;
  m_eksport2 = nullptr;
  m_eksport3 = nullptr;
  if (!complete) raiseOnFailure(E_POINTER);
}

std::string CPipelineProducer::tekstKomunikatu(unsigned messageId) const { return dob::os::resourceString(messageId); }

std::string CPipelineProducer::tekstHosta(HRESULT (DobUFPLUExport::*getter)(BSTR*)) {
  Bstr text;
  raiseOnFailure((m_eksport.get()->*getter)(text.put()), IID_DobUFPLUExport);
  return text.toCp1250();
}

// ---------------------------------------------------------------------------------------------------------
// Reading and checking one record

bool CPipelineProducer::ReadFromFirst() {
  if (!m_eksport) raiseOnFailure(E_POINTER);
  return CHostGoods(*m_eksport, *this, m_ctx.status).valid(kWszystkieTowary, true);
}

bool CPipelineProducer::ReadFromNext() {
  if (!m_eksport) raiseOnFailure(E_POINTER);
  return CHostGoods(*m_eksport, *this, m_ctx.status).valid(kWszystkieTowary, false);
}

bool CPipelineProducer::CzyKoniecWszystkich() {
  if (!m_eksport) raiseOnFailure(E_POINTER);
  return CHostGoods(*m_eksport, *this, m_ctx.status).atEnd(kWszystkieTowary);
}

DobUFCenaExport& CPipelineProducer::ceny() {
  if (m_zEksportu && !m_ceny) raiseOnFailure(m_eksport->get_Ceny(m_ceny.put()), IID_DobUFPLUExport);
  if (!m_ceny) raiseOnFailure(E_POINTER, IID_DobUFCenaExport);
  return *m_ceny;
}

DobUFDzialGrupa& CPipelineProducer::grupy() {
  if (m_zEksportu && !m_grupy) raiseOnFailure(m_eksport->get_Grupy(m_grupy.put()), IID_DobUFPLUExport);
  if (!m_grupy) raiseOnFailure(E_POINTER, IID_DobUFDzialGrupa);
  return *m_grupy;
}

bool CPipelineProducer::CzytajISprawdz() {
  if (!m_eksport) raiseOnFailure(E_POINTER);
  if (m_zEksportu) {  // the objects of the previous record
    m_ceny = nullptr;
    m_grupy = nullptr;
  }
  m_towar = std::make_unique<CTowarUni>(&m_ctx.config);
  m_opisane = 0;
  m_przeczytane = 0;
  raiseOnFailure(m_eksport->get_Id(&m_towar->m_id), IID_DobUFPLUExport);
  czytaj(poleTyp, &CPipelineProducer::czytajTyp);
  const unsigned char kind = m_towar->m_typ;
  uint32_t fields = static_cast<uint32_t>(m_reguly.PolaRodzajuDlaOperacji(m_kodOperacji, kind));
  m_regulyRodzaju = m_reguly.RegulyRodzaju(kind);
  const int32_t identification = m_ctx.config.IdentyfikatorTowaru(kind);
  if (identification != identKodPLU && (fields & poleKodPLU) && m_regulyRodzaju.KodPLUTylkoIdent()) {
    fields &= ~static_cast<uint32_t>(poleKodPLU);
  } else if (identification != identKodKreskowy && (fields & poleKodKreskowy) &&
             m_regulyRodzaju.KodKreskowyTylkoIdent()) {
    fields &= ~static_cast<uint32_t>(poleKodKreskowy);
  }
  m_towar->UstawIdentyfikacje(identification);
  m_towar->m_pola = fields;

  bool accepted = true;
  auto step = [&](uint32_t flag, bool (CPipelineProducer::*check)()) {
    if (!(fields & flag)) return;
    if (!czytajPole(flag) || (check != nullptr && !(this->*check)())) accepted = false;
  };
  step(poleSymbol, nullptr);
  step(poleKodPLU, &CPipelineProducer::sprawdzKodPLU);
  step(poleKodOpakowania, &CPipelineProducer::sprawdzKodOpakowania);
  step(poleKodKreskowy, &CPipelineProducer::sprawdzKodKreskowy);
  step(poleNazwa, &CPipelineProducer::sprawdzNazwe);
  step(poleCenaOtwarta, nullptr);
  step(poleCena, &CPipelineProducer::sprawdzCeny);
  step(poleVAT, nullptr);
  step(poleGrupa, nullptr);
  step(poleJM, &CPipelineProducer::sprawdzJM);
  for (uint32_t flag : {poleWagowy, poleOpis, poleUwagi, poleSWW}) step(flag, nullptr);
  step(poleOkresWaznosci, &CPipelineProducer::sprawdzOkresWaznosci);
  step(poleDataWaznosci, nullptr);
  step(polePolaWlasne, &CPipelineProducer::sprawdzPolaWlasne);
  if (fields & poleDodatkoweKody) czytajPole(poleDodatkoweKody);
  return accepted;
}

void CPipelineProducer::AskAheadForRecord(unsigned char kind) {
  if (!m_eksport) return;
  uint32_t fields = 0;
  for (unsigned char each : {rodzajTowar, rodzajUsluga, rodzajOpakowanie, rodzajKomplet}) {
    if (kind == each || kind == kWszystkieTowary)
      fields |= static_cast<uint32_t>(m_reguly.PolaRodzajuDlaOperacji(m_kodOperacji, each));
  }
  DobUFPLUExport& host = *m_eksport;
  int32_t number = 0;
  TYP_TOWARU type{};
  VARIANT_BOOL flag = VARIANT_FALSE;
  host.get_Id(&number);
  host.get_Typ(&type);
  auto text = [&](HRESULT (DobUFPLUExport::*get)(BSTR*)) {
    Bstr ignored;
    (host.*get)(ignored.put());
  };
  if (fields & poleSymbol) text(&DobUFPLUExport::get_Kod);
  if (fields & poleKodPLU) text(&DobUFPLUExport::get_KodPLU);
  if ((fields & poleKodOpakowania) && !m_eksport3) text(&DobUFPLUExport::get_KodOpak);
  if ((fields & poleKodOpakowania) && m_eksport3) {
    Bstr ignored;
    m_eksport3->get_KodOpakowaniaWgIdentyfikatora(m_ctx.config.IdentyfikatorTowaru(rodzajOpakowanie), ignored.put());
  }
  if (fields & poleKodKreskowy) text(&DobUFPLUExport::get_KodPask);
  if (fields & poleNazwa) text(&DobUFPLUExport::get_Nazwa);
  if (fields & poleCenaOtwarta) host.get_CenaOtwarta(&flag);
  if ((fields & poleCena) && !m_zEksportu && dob::com::remote::ReadAhead::isRemote(m_ceny.get())) {
    const dob::unicore::PositionMap& map = m_ctx.config.MapaCena();
    for (int32_t i = 0; i < map.Count(); ++i) {
      if (map.HostId(i) == -1) continue;
      CY gross{};
      m_ceny->Wczytaj(map.DeviceId(i), &flag);
      m_ceny->get_Brutto(&gross);
    }
  }
  if (fields & poleVAT) host.get_VAT(&number);
  if ((fields & poleGrupa) && !m_zEksportu && dob::com::remote::ReadAhead::isRemote(m_grupy.get())) {
    // The move to the first item is asked even when the count says the list is empty (its answer is then
    // dropped): it only places the host's walk over the list, which reading the group does first anyway.
    m_grupy->get_Ilosc(&number);
    m_grupy->Pierwszy();
    m_grupy->get_Id(&number);
  }
  if ((fields & poleJM) && m_reguly.MapaJM().Count() != 0) text(&DobUFPLUExport::get_JM);
  if (fields & poleWagowy) host.get_JednostkaWagowa(&flag);
  if (fields & poleOpis) text(&DobUFPLUExport::get_Opis);
  if (fields & poleUwagi) text(&DobUFPLUExport::get_Uwagi);
  if (fields & poleSWW) text(&DobUFPLUExport::get_SWW);
  int16_t period = 0;
  DATE date = 0.0;
  if (fields & poleOkresWaznosci) host.get_OkresWaznosci(&period);
  if (fields & poleDataWaznosci) host.get_DataWaznosci(&date);
  if (fields & polePolaWlasne) {
    const dob::unicore::PositionMap& map = m_ctx.config.MapaInne();
    for (int32_t i = 0; i < map.Count(); ++i) {
      if (map.HostId(i) == -1) continue;
      Bstr ignored;
      host.get_Inne(map.HostId(i), ignored.put());
    }
  }
  if ((fields & poleDodatkoweKody) && m_eksport2) m_eksport2->get_LiczbaKodowKresk(&number);
}

bool CPipelineProducer::czytaj(uint32_t flag, Reader reader) {
  if (m_przeczytane & flag) return true;
  const bool read = (this->*reader)();
  m_przeczytane |= flag;
  return read;
}

bool CPipelineProducer::czytajPole(uint32_t flag) {
  switch (flag) {
    case poleTyp: return czytaj(flag, &CPipelineProducer::czytajTyp);
    case poleSymbol: return czytaj(flag, &CPipelineProducer::czytajSymbol);
    case poleKodPLU: return czytaj(flag, &CPipelineProducer::czytajKodPLU);
    case poleKodOpakowania: return czytaj(flag, &CPipelineProducer::czytajKodOpakowania);
    case poleKodKreskowy: return czytaj(flag, &CPipelineProducer::czytajKodKreskowy);
    case poleNazwa: return czytaj(flag, &CPipelineProducer::czytajNazwe);
    case poleCenaOtwarta: return czytaj(flag, &CPipelineProducer::czytajCeneOtwarta);
    case poleCena: return czytaj(flag, &CPipelineProducer::czytajCeny);
    case poleVAT: return czytaj(flag, &CPipelineProducer::czytajVAT);
    case poleGrupa: return czytaj(flag, &CPipelineProducer::czytajGrupe);
    case poleJM: return czytaj(flag, &CPipelineProducer::czytajJM);
    case poleWagowy: return czytaj(flag, &CPipelineProducer::czytajWagowy);
    case poleOpis: return czytaj(flag, &CPipelineProducer::czytajOpis);
    case poleUwagi: return czytaj(flag, &CPipelineProducer::czytajUwagi);
    case poleSWW: return czytaj(flag, &CPipelineProducer::czytajSWW);
    case poleOkresWaznosci: return czytaj(flag, &CPipelineProducer::czytajOkresWaznosci);
    case poleDataWaznosci: return czytaj(flag, &CPipelineProducer::czytajDateWaznosci);
    case polePolaWlasne: return czytaj(flag, &CPipelineProducer::czytajPolaWlasne);
    case poleDodatkoweKody: return czytaj(flag, &CPipelineProducer::czytajDodatkoweKody);
    default: return true;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Field readers

bool CPipelineProducer::czytajTyp() {
  raiseOnFailure(m_eksport->get_Typ(&m_towar->m_typ), IID_DobUFPLUExport);
  return true;
}

bool CPipelineProducer::czytajSymbol() {
  m_towar->m_symbol = tekstHosta(&DobUFPLUExport::get_Kod);
  return true;
}

bool CPipelineProducer::czytajKodPLU() {
  m_towar->m_kodPLU = tekstHosta(&DobUFPLUExport::get_KodPLU);
  return true;
}

bool CPipelineProducer::czytajKodOpakowania() {
  if (!m_eksport3) {
    m_towar->m_kodOpakowania = tekstHosta(&DobUFPLUExport::get_KodOpak);
    return true;
  }
  Bstr text;
  raiseOnFailure(m_eksport3->get_KodOpakowaniaWgIdentyfikatora(m_ctx.config.IdentyfikatorTowaru(rodzajOpakowanie),
                                                                 text.put()),
                 IID_DobUFPLUExport3);
  m_towar->m_kodOpakowania = text.toCp1250();
  return true;
}

bool CPipelineProducer::czytajKodKreskowy() {
  m_towar->m_kodKreskowy = tekstHosta(&DobUFPLUExport::get_KodPask);
  return true;
}

bool CPipelineProducer::czytajNazwe() {
  Bstr text;
  raiseOnFailure(m_eksport->get_Nazwa(text.put()), IID_DobUFPLUExport);
  m_nazwaHosta = text.toUtf16();
  m_towar->m_nazwa = text.toCp1250();
  return true;
}

bool CPipelineProducer::czytajCeneOtwarta() {
  VARIANT_BOOL value = VARIANT_FALSE;
  raiseOnFailure(m_eksport->get_CenaOtwarta(&value), IID_DobUFPLUExport);
  m_towar->m_cenaOtwarta = value != VARIANT_FALSE ? 1 : 0;
  return true;
}

bool CPipelineProducer::czytajCeny() {
  const dob::unicore::PositionMap& map = m_ctx.config.MapaCena();
  for (int32_t i = 0; i < map.Count(); ++i) {
    if (map.HostId(i) == -1) continue;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    raiseOnFailure(ceny().Wczytaj(map.DeviceId(i), &loaded), IID_DobUFCenaExport);
    if (loaded == VARIANT_FALSE) {
      const std::string format = tekstKomunikatu(kCenaNiemapowana);
      zglos(OpisTowaru(*m_towar, 0x12) + dob::text::format(format.c_str(), map.DeviceName(i).c_str()),
            kodStatusu(kCenaNiemapowana), kPoleCena);
      return false;
    }
    CY gross{};
    raiseOnFailure(ceny().get_Brutto(&gross), IID_DobUFCenaExport);
    if (CUfCurrency* slot = m_towar->CenaDoZapisu(i)) *slot = CUfCurrency(gross);
  }
  return true;
}

bool CPipelineProducer::czytajVAT() {
  raiseOnFailure(m_eksport->get_VAT(&m_towar->m_vat), IID_DobUFPLUExport);
  return m_reguly.MapaVAT().Contains(m_towar->m_vat);
}

bool CPipelineProducer::czytajGrupe() {
  if (m_towar->TypRekordu() == 0) return true;
  int32_t count = 0;
  raiseOnFailure(grupy().get_Ilosc(&count), IID_DobUFDzialGrupa);
  // Goods without a department or group take the map's default position, or none (-1): an empty host list has
  // no first item to read.
  if (count <= 0) {
    m_towar->m_grupa = m_reguly.MapaDzialGrupa().DefaultPosition();
    return true;
  }
  raiseOnFailure(grupy().Pierwszy(), IID_DobUFDzialGrupa);
  int32_t id = -1;
  raiseOnFailure(grupy().get_Id(&id), IID_DobUFDzialGrupa);
  m_towar->m_grupa = id;
  return true;
}

bool CPipelineProducer::czytajJM() {
  const dob::unicore::PositionMap& map = m_reguly.MapaJM();
  if (map.Count() == 0) return true;
  m_jednostka = tekstHosta(&DobUFPLUExport::get_JM);
  const int32_t index = map.FindByName(m_jednostka);
  m_towar->m_jm = index >= 0 ? map.DeviceId(index) : map.DefaultPosition();
  return true;
}

bool CPipelineProducer::czytajWagowy() {
  VARIANT_BOOL value = VARIANT_FALSE;
  raiseOnFailure(m_eksport->get_JednostkaWagowa(&value), IID_DobUFPLUExport);
  m_towar->m_wagowy = value != VARIANT_FALSE ? 1 : 0;
  return true;
}

bool CPipelineProducer::czytajOpis() {
  m_towar->m_opis = tekstHosta(&DobUFPLUExport::get_Opis);
  return true;
}

bool CPipelineProducer::czytajUwagi() {
  m_towar->m_uwagi = tekstHosta(&DobUFPLUExport::get_Uwagi);
  return true;
}

bool CPipelineProducer::czytajSWW() {
  m_towar->m_sww = tekstHosta(&DobUFPLUExport::get_SWW);
  return true;
}

bool CPipelineProducer::czytajOkresWaznosci() {
  int16_t period = 0;
  const HRESULT hr = m_eksport->get_OkresWaznosci(&period);
  m_towar->m_okresWaznosci = hr == S_OK ? period : -1;
  return true;
}

// The zero date is a host's "no date": written into the data file it would be a date the device program
// refuses, and the whole file with it.
bool CPipelineProducer::czytajDateWaznosci() {
  DATE date = 0.0;
  const HRESULT hr = m_eksport->get_DataWaznosci(&date);
  const bool valid = hr == S_OK && date != 0.0;
  m_towar->m_dataWaznosci = {valid ? date : 0.0, valid};
  return true;
}

bool CPipelineProducer::czytajPolaWlasne() {
  const dob::unicore::PositionMap& map = m_ctx.config.MapaInne();
  for (int32_t i = 0; i < map.Count(); ++i) {
    if (map.HostId(i) == -1) continue;
    Bstr text;
    raiseOnFailure(m_eksport->get_Inne(map.HostId(i), text.put()), IID_DobUFPLUExport);
    if (std::string* slot = m_towar->PoleWlasneDoZapisu(i)) *slot = text.toCp1250();
  }
  return true;
}

bool CPipelineProducer::czytajDodatkoweKody() {
  if (!m_eksport2) return true;
  int32_t count = 0;
  raiseOnFailure(m_eksport2->get_LiczbaKodowKresk(&count), IID_DobUFPLUExport2);
  if (count <= 0) return true;
  raiseOnFailure(m_eksport2->PierwszyKodKresk(), IID_DobUFPLUExport2);
  for (int i = 0; i < kMaxDodatkowychKodow; ++i) {
    VARIANT_BOOL last = VARIANT_FALSE;
    raiseOnFailure(m_eksport2->get_CzyOstatniKodKresk(&last), IID_DobUFPLUExport2);
    if (last != VARIANT_FALSE) break;
    Bstr code;
    raiseOnFailure(m_eksport2->get_DodatkowyKodKresk(code.put()), IID_DobUFPLUExport2);
    m_towar->DodajKodKreskowy(code.toCp1250());
    raiseOnFailure(m_eksport2->NastepnyKodKresk(), IID_DobUFPLUExport2);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Checks

bool CPipelineProducer::sprawdzKodPLU() {
  if (m_towar->m_kodPLU.empty()) {
    ZglosBlad(kOpisTowaru, kBrakKoduPLU, kodStatusu(kBrakKoduPLU), kPoleKodPLU);
    return false;
  }
  if (poza(numerKodu(m_towar->m_kodPLU), m_regulyRodzaju)) {
    ZglosBlad(kOpisTowaru, kZakresKoduPLU, kodStatusu(kZakresKoduPLU), kPoleKodPLU, granicaKoduPLU(m_regulyRodzaju));
    return false;
  }
  return true;
}

bool CPipelineProducer::sprawdzKodOpakowania() {
  const std::string& code = m_towar->m_kodOpakowania;
  if (code.empty()) return true;
  const int32_t identification = m_ctx.config.IdentyfikatorTowaru(rodzajOpakowanie);
  const CRegulyTowaru rules = m_reguly.RegulyRodzaju(rodzajOpakowanie);
  if (identification & identKodPLU) {
    if (!poza(numerKodu(code), rules)) return true;
    ZglosBlad(kOpisZKodemOpakowania, kDlugiKodOpakowania, kodStatusu(kDlugiKodOpakowania), kPoleKodOpakowania,
              granicaKoduPLU(rules));
    return false;
  }
  if (!(identification & identKodKreskowy)) return true;
  static constexpr unsigned messages[3] = {kDlugiKodOpakowania, kZeroKodOpakowania, kCyfryKodOpakowania};
  static constexpr int32_t codes[3] = {kodStatusu(kDlugiKodOpakowania), kodStatusu(kZeroKodOpakowania),
                                       kodStatusu(kCyfryKodOpakowania)};
  return sprawdzKodKreskowyWgRegul(rules, code, kOpisZKodemOpakowania, messages, codes, kPoleKodOpakowania);
}

bool CPipelineProducer::sprawdzKodKreskowy() {
  if (m_towar->m_kodKreskowy.empty()) {
    // A bar code is optional for goods identified otherwise: its absence is no fault worth a message.
    if ((m_towar->Identyfikacja() & identKodKreskowy) == 0) return true;
    ZglosBlad(kOpisTowaru, kBrakKoduKreskowego, kodStatusu(kBrakKoduKreskowego), kPoleKodKreskowy);
    return false;
  }
  static constexpr unsigned messages[3] = {kDlugiKodKreskowy, kZeroKodKreskowy, kCyfryKodKreskowy};
  static constexpr int32_t codes[3] = {kodStatusu(kDlugiKodKreskowy), kodStatusu(kZeroKodKreskowy),
                                       kodStatusu(kCyfryKodKreskowy)};
  return sprawdzKodKreskowyWgRegul(m_regulyRodzaju, m_towar->m_kodKreskowy, kOpisZKodemKreskowym, messages, codes,
                                   kPoleKodKreskowy);
}

// Length, leading zero and digits of a bar code; every failing rule is reported.
bool CPipelineProducer::sprawdzKodKreskowyWgRegul(const CRegulyTowaru& rules, const std::string& code,
                                                  uint32_t fieldSet, const unsigned (&messages)[3],
                                                  const int32_t (&codes)[3], int32_t fieldCode) {
  bool ok = true;
  const bool failures[3] = {
      rules.DlugoscKodKreskowy() > 0 && static_cast<size_t>(rules.DlugoscKodKreskowy()) < code.size(),
      !rules.KodKreskowyZera() && code.front() == '0',
      rules.KodKreskowyNumeryczny() && !CzyCyfry(code),
  };
  for (int i = 0; i < 3; ++i) {
    if (!failures[i]) continue;
    if (i == 0) {
      zglosZaDlugie(fieldSet, messages[i], codes[i], fieldCode, rules.DlugoscKodKreskowy());
    } else {
      ZglosBlad(fieldSet, messages[i], codes[i], fieldCode);
    }
    ok = false;
  }
  return ok;
}

bool CPipelineProducer::sprawdzNazwe() {
  const std::string& name = m_towar->m_nazwa;
  if (name.find_first_not_of(' ') == std::string::npos) {
    ZglosBlad(kOpisBezNazwy, kPustaNazwa, kodStatusu(kPustaNazwa), kPoleNazwa);
    return false;
  }
  if (m_regulyRodzaju.DlugoscNazwy() >= 1 && static_cast<size_t>(m_regulyRodzaju.DlugoscNazwy()) < name.size()) {
    zglosZaDlugie(kOpisTowaru, kDlugaNazwa, kodStatusu(kDlugaNazwa), kPoleNazwa, m_regulyRodzaju.DlugoscNazwy());
    return false;
  }
  return sprawdzZnakiNazwy();
}

// The first character that a forbidden set holds or, without one, that an allowed set lacks refuses the goods.
// A name the model's rules accept is sent even when a character of it reaches the device as another one (outside
// code page 1250, or carried by the data file as '_': Polish quotation marks, the degree or euro sign, an accented
// e): a shop sells such goods, so the goods is accepted and the host is told which character changes and into what.
bool CPipelineProducer::sprawdzZnakiNazwy() {
  const char* forbidden = m_regulyRodzaju.ZakazaneZnaki();
  const char* allowed = m_regulyRodzaju.DozwoloneZnaki();
  const std::string& name = m_towar->m_nazwa;
  size_t position = std::string::npos;
  if (forbidden != nullptr && *forbidden != '\0') {
    position = name.find_first_of(forbidden);
  } else if (allowed != nullptr && *allowed != '\0') {
    position = name.find_first_not_of(allowed);
  }
  if (position == std::string::npos) {
    zglosZmianeZnaku();
    return true;
  }
  const std::string format = tekstKomunikatu(kZnakNazwy);
  const std::string message = dob::text::format(format.c_str(), static_cast<int>(position + 1),
                                                static_cast<int>(static_cast<unsigned char>(name[position])));
  zglos(OpisTowaru(*m_towar, opisanePola(descriptionSet)) + message, kodStatusu(kZnakNazwy), kPoleNazwa);
  return false;
}

// A warning naming the goods, the first character of its name that reaches the device as another one, and what
// the device receives in its place; nothing when the name reaches it as the host wrote it.
void CPipelineProducer::zglosZmianeZnaku() {
  const std::optional<ZmianaZnaku> change = pierwszaZmianaZnaku(m_nazwaHosta);
  if (!change) return;
  const std::string format = tekstKomunikatu(kZmienionyZnakNazwy);
  const std::string message = dob::text::format(format.c_str(), static_cast<int>(change->pozycja + 1),
                                                change->znak.c_str(), static_cast<int>(change->jako));
  zglos(OpisTowaru(*m_towar, opisanePola(descriptionSet)) + message, kodStatusu(kZmienionyZnakNazwy), kPoleNazwa);
  m_ctx.status.Typ(dob::status::rtcdWarning);
}

bool CPipelineProducer::sprawdzCeny() {
  const CUfCurrency first = m_towar->Cena(0);
  CY maximumRaw{};
  m_regulyRodzaju.CenaMax(maximumRaw);
  const CUfCurrency maximum(maximumRaw);
  if (first.GetRaw() < 0 || (maximum.GetRaw() != 0 && first > maximum)) {
    // A negative price is refused under the code of a price out of range, which hosts know; the message after it
    // says what is wrong with it. The bound is named where the model sets a highest price.
    std::string bound;
    if (maximum.GetRaw() != 0) {
      const std::string highest = dob::unicore::FormatujKwote(maximum, 2);
      bound = first.GetRaw() < 0 ? tekstGranicy(kZakresWartosci, dob::unicore::FormatujKwote(CUfCurrency(), 2), highest)
                                 : tekstGranicy(kNajwyzszaWartosc, highest);
    }
    ZglosBlad(kOpisZCena, kDuzaCena, kodStatusu(kDuzaCena), kPoleCena, bound);
    if (first.GetRaw() < 0) ZglosBlad(kOpisZCena, kCenaUjemna, kodStatusu(kCenaUjemna), kPoleCena);
    return false;
  }
  const bool openPriceAllowed =
      (m_regulyRodzaju.PolaOperacji(m_kodOperacji) & poleCenaOtwarta) != 0 && m_towar->m_cenaOtwarta != 0;
  if (first.GetRaw() == 0 && first.IsValid() && !m_regulyRodzaju.CenaZerowa() && !openPriceAllowed) {
    ZglosBlad(kOpisZCena, kCenaZerowa, kodStatusu(kCenaZerowa), kPoleCena);
    return false;
  }
  zglosZaokraglenieCeny();
  return true;
}

// The data file carries prices in hundredths: a price with a part of a hundredth reaches the device rounded half
// away from zero. A warning names the goods, the first such price as the host gave it and what the device gets; the
// goods is sent.
void CPipelineProducer::zglosZaokraglenieCeny() {
  for (int32_t i = 0; i < m_towar->LiczbaCen(); ++i) {
    const CUfCurrency price = m_towar->Cena(i);
    if (!price.IsValid() || price.GetRaw() % 100 == 0) continue;
    std::string given = dob::unicore::FormatujKwote(price, 4);
    while (given.back() == '0') given.pop_back();  // four decimals at most, one of them not 0
    const std::string message = dob::text::format(tekstKomunikatu(kCenaZaokraglona).c_str(), given.c_str(),
                                                  dob::unicore::FormatujKwote(price, 2).c_str());
    zglos(OpisTowaru(*m_towar, opisanePola(kOpisZCena)) + message, kodStatusu(kCenaZaokraglona), kPoleCena);
    m_ctx.status.Typ(dob::status::rtcdWarning);
    return;
  }
}

bool CPipelineProducer::sprawdzJM() {
  const dob::unicore::PositionMap& map = m_reguly.MapaJM();
  if (map.Count() == 0 || map.FindByName(m_jednostka) >= 0 || map.DefaultPosition() != -1) return true;
  const std::string format = tekstKomunikatu(kJednostkaNiemapowana);
  zglos(OpisTowaru(*m_towar, m_opisane) + dob::text::format(format.c_str(), m_jednostka.c_str()),
        kodStatusu(kJednostkaNiemapowana), kPoleJM);
  m_ctx.status.Typ(dob::status::rtcdWarning);
  return false;
}

// A device field of fixed width holds the shelf life in days up to the descriptor's bound; a longer one would be
// written wider than the field. No shelf life (-1) passes.
bool CPipelineProducer::sprawdzOkresWaznosci() {
  const LONG maximum = m_regulyRodzaju.OkresWaznosciMax();
  if (maximum <= 0 || m_towar->m_okresWaznosci <= maximum) return true;
  ZglosBlad(kOpisTowaru, kDlugiOkresWaznosci, kodStatusu(kDlugiOkresWaznosci), kPoleOkresWaznosci);
  return false;
}

// Own fields the device reads as numbers: the number each starts with lies within 0 and the descriptor's bound.
bool CPipelineProducer::sprawdzPolaWlasne() {
  const LONG maximum = m_regulyRodzaju.WlasneMax();
  if (maximum <= 0) return true;
  const dob::unicore::PositionMap& map = m_ctx.config.MapaInne();
  for (int32_t i = 0; i < map.Count(); ++i) {
    if (map.HostId(i) == -1) continue;
    const long number = std::strtol(m_towar->PoleWlasne(i).c_str(), nullptr, 10);
    if (number >= 0 && number <= maximum) continue;
    const std::string format = tekstKomunikatu(kPoleWlasnePozaZakresem);
    zglos(OpisTowaru(*m_towar, opisanePola(kOpisTowaru)) + dob::text::format(format.c_str(), map.DeviceName(i).c_str()),
          kodStatusu(kPoleWlasnePozaZakresem), kPolePolaWlasne);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Reports

uint32_t CPipelineProducer::opisanePola(uint32_t fieldSet) {
  m_opisane = 0;
  for (uint32_t flag = 1; flag != 0 && flag <= fieldSet; flag <<= 1) {
    if (!(fieldSet & flag) || (flag & kNieOpisywane)) continue;
    if (czytajPole(flag)) m_opisane |= flag;
  }
  return m_opisane;
}

void CPipelineProducer::zglos(const std::string& text, int32_t statusCode, int32_t fieldCode) {
  m_ctx.status.Opis(text, statusCode, 1, m_towar->m_id, fieldCode);
}

void CPipelineProducer::ZglosBlad(uint32_t fieldSet, unsigned messageId, int32_t statusCode, int32_t fieldCode,
                                  const std::string& bound) {
  const uint32_t described = opisanePola(fieldSet);
  const std::string message = tekstKomunikatu(messageId) + (bound.empty() ? std::string() : " " + bound);
  zglos(OpisTowaru(*m_towar, described) + message, statusCode, fieldCode);
}

// A bound the device takes, as the message after a refusal states it: "(zakres wartości: L - H)",
// "(najwyższa wartość: H)" or "(najniższa wartość: L)".
std::string CPipelineProducer::tekstGranicy(unsigned messageId, const std::string& first,
                                            const std::string& second) const {
  return dob::text::format(tekstKomunikatu(messageId).c_str(), first.c_str(), second.c_str());
}

// The PLU codes the rules take: from the lowest to the highest, or from the lowest up where no highest is set.
std::string CPipelineProducer::granicaKoduPLU(const CRegulyTowaru& rules) const {
  const std::string lowest = std::to_string(rules.KodPLUMin());
  if (rules.KodPLUMax() <= 0) return tekstGranicy(kNajnizszaWartosc, lowest);
  return tekstGranicy(kZakresWartosci, lowest, std::to_string(rules.KodPLUMax()));
}

// A text too long for the device's field: the message says how many characters the field takes.
void CPipelineProducer::zglosZaDlugie(uint32_t fieldSet, unsigned messageId, int32_t statusCode, int32_t fieldCode,
                                      LONG longest) {
  ZglosBlad(fieldSet, messageId, statusCode, fieldCode,
            dob::text::format(tekstKomunikatu(kNajwyzejZnakow).c_str(), static_cast<int>(longest)));
}

void CPipelineProducer::ZglosOdrzucenie() {
  m_ctx.progress.Rosnij(1);
  m_ctx.status.Niepowodzenie(1);
  m_ctx.status.Typ(dob::status::rtcdWarning);
  m_ctx.status.Opis(OpisTowaru(*m_towar, kOpisTowaru) + tekstKomunikatu(kOdrzucono), kOdrzucenieKod, 1,
                    m_towar->m_id, 0);
  if (m_flush) m_flush();
}
