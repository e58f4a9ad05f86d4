/*
 * Writes one goods record, read from the device and held in m_towar, into the host's goods list
 * through the DobUFPLUImport sink, its optional DobUFPLUImport2 extension and the DobUFCenaImport
 * price sink. ImportujTowar looks the PLU code up in the host, then either rejects the record as
 * the mode requires or opens it with DodajNowy or Edytuj. ZapiszImport then fills the fields with
 * WypelnijTowar and commits with Zapisz, or calls Anuluj when a field was refused. A failed COM
 * call raises with its interface's IID, while a host answer of false is reported through m_status
 * as a warning.
 */
#include "registerserver/server/importwriter.h"

#include "platform/com/bstr.h"
#include "platform/com/comerror.h"
#include "platform/os/resources.h"
#include "platform/text/format.h"
#include "registerserver/core/opistowaru.h"
#include "registerserver/server/hostanswer.h"

using dob::com::Bstr;
using dob::com::raiseOnFailure;
using dob::status::rtcdWarning;

namespace {

// Texts of the import's messages (string resources).
constexpr unsigned kTekstPodatek = 5104;
constexpr unsigned kTekstCena = 5105;
constexpr unsigned kTekstDzial = 5107;
constexpr unsigned kTekstNieUaktualniony = 5201;
constexpr unsigned kTekstNieDodany = 5202;
constexpr unsigned kTekstBezNazwy = 5204;
constexpr unsigned kTekstNieuzywana = 702;

// Description codes passed to zglos with each field report; kodBezNazwy goes with the empty-name
// report.
constexpr int32_t kodPodatek = 0x40000068;
constexpr int32_t kodCena = 0x40000069;
constexpr int32_t kodDzial = 0x4000006B;
constexpr int32_t kodBezNazwy = 0x400000CC;

// Import modes.
constexpr int32_t trybDodaj = 1;
// ImportujTowar compares the mode only with these two values, so any other mode adds missing goods
// and updates existing ones.
constexpr int32_t trybUaktualnij = 2;

// Any nonzero byte gives VARIANT_TRUE, so a stored 2 is sent to the host as true as well.
VARIANT_BOOL flag(unsigned char value) { return value != 0 ? VARIANT_TRUE : VARIANT_FALSE; }

// Name of the device position with this id, empty when the mapping has none.
std::string positionName(const dob::unicore::PositionMap& map, int32_t deviceId) {
  return map.DeviceName(map.FindIndex(deviceId));
}

}  // namespace

// -1 marks a missing id on either side; device id 3 with host id -1 is an unused position.
bool CzyPozycjaUzywana(const dob::unicore::PositionMap& map, int32_t index) {
  return map.DeviceId(index) != -1 && map.HostId(index) != -1;
}

// Stops at the first used position; an empty mapping (Count 0) gives false, so no price sink is
// required.
bool CzyImportCen(const dob::unicore::PositionMap& prices) {
  for (int32_t i = 0; i < prices.Count(); ++i)
    if (CzyPozycjaUzywana(prices, i)) return true;
  return false;
}

ImportWriter::ImportWriter(DobUFPLUImport& goods, DobUFCenaImport* prices, const dob::unicore::UniConfig& config,
                           GoodsRulesConfig& maps, CUfStatusBase& status)
    : m_goods(&goods), m_prices(prices), m_config(config), m_maps(maps), m_status(status), m_towar(&config) {
  // The extension is optional: E_NOINTERFACE clears m_goods2, and every later use tests it,
  // skipping TowarUF, the kinds range and the additional barcodes. Any other failure raises.
  const HRESULT hr = goods.QueryInterface(IID_DobUFPLUImport2, m_goods2.putVoid());
  if (hr == E_NOINTERFACE) {
    m_goods2 = nullptr;
    return;
  }
  raiseOnFailure(hr, IID_DobUFPLUImport);
}

// The range texts are converted to CP-1250 for the device. Without the extension, kinds keeps the
// value of a default ImportFilter.
ImportFilter ImportWriter::Ustawienia() {
  ImportFilter filter;
  VARIANT_BOOL all = VARIANT_FALSE;
  raiseOnFailure(m_goods->get_Wszystkie(&all), IID_DobUFPLUImport);
  filter.all = all != VARIANT_FALSE ? 1 : 0;
  Bstr from, to;
  raiseOnFailure(m_goods->get_Od(from.put()), IID_DobUFPLUImport);
  raiseOnFailure(m_goods->get_Do(to.put()), IID_DobUFPLUImport);
  filter.from = from.toCp1250();
  filter.to = to.toCp1250();
  if (m_goods2) {
    TYP_TOWARU kinds = 0;
    raiseOnFailure(m_goods2->get_TypZakres(&kinds), IID_DobUFPLUImport2);
    filter.kinds = kinds;
  }
  return filter;
}

int32_t ImportWriter::Tryb() {
  TRYB_IMPORT_PLU mode{};
  raiseOnFailure(m_goods->get_Tryb(&mode), IID_DobUFPLUImport);
  return static_cast<int32_t>(mode);
}

// ---- modes ------------------------------------------------------------------------------------------------

void ImportWriter::ImportujTowar(int32_t mode) {
  const Bstr code = Bstr::fromCp1250(m_towar.m_kodPLU);
  // A true answer means the host already has goods with this code and kind. Example: mode
  // trybDodaj on an existing code is rejected with kTekstNieDodany, and mode trybUaktualnij on a
  // missing code with kTekstNieUaktualniony.
  const bool exists = hostAgrees(IID_DobUFPLUImport, *m_goods, &DobUFPLUImport::WczytajKodPLU, code.get(), m_towar.m_typ);
  if (exists) {
    if (mode == trybDodaj)
      odrzucWedlugTrybu(kTekstNieDodany);
    else
      UaktualnijTowar();
  } else {
    if (mode == trybUaktualnij)
      odrzucWedlugTrybu(kTekstNieUaktualniony);
    else
      DodajTowar();
  }
}

// Counts one failure and reports the resource text, formatted with the record's PLU code and name,
// as a warning.
void ImportWriter::odrzucWedlugTrybu(unsigned textId) {
  m_status.Niepowodzenie(1);
  const std::string format = dob::os::resourceString(textId);
  m_status.Opis(dob::text::format(format.c_str(), m_towar.m_kodPLU.c_str(), m_towar.m_nazwa.c_str()), 0, 0, -1, 0);
  m_status.Typ(rtcdWarning);
}

// A refusal by DodajNowy returns at once: the record is neither filled nor counted.
void ImportWriter::DodajTowar() {
  if (!hostAgrees(IID_DobUFPLUImport, *m_goods, &DobUFPLUImport::DodajNowy, m_towar.m_typ)) return;
  ZapiszImport();
}

void ImportWriter::UaktualnijTowar() {
  if (!hostAgrees(IID_DobUFPLUImport, *m_goods, &DobUFPLUImport::Edytuj)) return;
  ZapiszImport();
}

// Each record that reaches this point is counted exactly once, as a success only when Zapisz
// agrees. When a field was refused, Anuluj's answer is ignored and the record counts as a failure.
bool ImportWriter::ZapiszImport() {
  if (!WypelnijTowar()) {
    hostAgrees(IID_DobUFPLUImport, *m_goods, &DobUFPLUImport::Anuluj);
    m_status.Niepowodzenie(1);
    return false;
  }
  if (hostAgrees(IID_DobUFPLUImport, *m_goods, &DobUFPLUImport::Zapisz)) {
    m_status.Powodzenie(1);
    return true;
  }
  m_status.Niepowodzenie(1);
  return false;
}

// ---- fields -----------------------------------------------------------------------------------------------

void ImportWriter::zglos(const std::string& text, int32_t code) {
  // Reports without counting; the count is left to ZapiszImport, which sees the false result.
  m_status.Opis(text, code, 0, -1, 0);
  m_status.Typ(rtcdWarning);
}

void ImportWriter::zglosPozycje(unsigned textId, int32_t code, const std::string& positionName) {
  const std::string format = dob::os::resourceString(textId);
  // The goods' own description (OpisTowaru) comes first, followed by the resource text formatted
  // with the position's name.
  zglos(OpisTowaru(m_towar, kOpisTowaru) + dob::text::format(format.c_str(), positionName.c_str()), code);
}

void ImportWriter::ustawTekst(HRESULT (DobUFPLUImport::*put)(BSTR), const std::string& value) {
  // An empty value makes no call, so the host's field is not touched.
  if (value.empty()) return;
  const Bstr text = Bstr::fromCp1250(value);
  raiseOnFailure((m_goods.get()->*put)(text.get()), IID_DobUFPLUImport);
}

// m_pola is a bit mask that selects which fields are sent. Name, prices, VAT and group stop at the
// first refusal, and the later fields are not set. Unit, custom fields and additional codes never
// fail the record.
bool ImportWriter::WypelnijTowar() {
  const uint32_t fields = m_towar.m_pola;
  // The identification must be set before TekstIdentyfikujacy reads it for TowarUF.
  m_towar.UstawIdentyfikacje(m_config.IdentyfikatorTowaru(m_towar.m_typ));
  if (m_goods2) {
    const Bstr id = Bstr::fromCp1250(m_towar.TekstIdentyfikujacy());
    raiseOnFailure(m_goods2->put_TowarUF(id.get()), IID_DobUFPLUImport2);
  }
  if (fields & poleKodPLU) ustawTekst(&DobUFPLUImport::put_KodPLU, m_towar.m_kodPLU);
  if (fields & poleKodOpakowania) ustawTekst(&DobUFPLUImport::put_KodOpak, m_towar.m_kodOpakowania);
  if (fields & poleKodKreskowy) ustawTekst(&DobUFPLUImport::put_KodPask, m_towar.m_kodKreskowy);
  if ((fields & poleNazwa) && !wypelnijNazwe()) return false;
  if ((fields & poleCena) && !wypelnijCeny()) return false;
  if (fields & poleCenaOtwarta)
    raiseOnFailure(m_goods->put_CenaOtwarta(flag(m_towar.m_cenaOtwarta)), IID_DobUFPLUImport);
  if ((fields & poleVAT) && !wypelnijVAT()) return false;
  // Records of type 0 or 16 are never added to a department, even when poleGrupa is set.
  if ((fields & poleGrupa) && m_towar.TypRekordu() != 0 && m_towar.TypRekordu() != 16 && !wypelnijGrupe())
    return false;
  if (fields & poleJM) wypelnijJM();
  if (fields & poleWagowy)
    raiseOnFailure(m_goods->put_JednostkaWagowa(flag(m_towar.m_wagowy)), IID_DobUFPLUImport);
  if (fields & poleOpis) ustawTekst(&DobUFPLUImport::put_Opis, m_towar.m_opis);
  if (fields & poleUwagi) ustawTekst(&DobUFPLUImport::put_Uwagi, m_towar.m_uwagi);
  if (fields & poleSWW) ustawTekst(&DobUFPLUImport::put_SWW, m_towar.m_sww);
  if (fields & polePolaWlasne) wypelnijPolaWlasne();
  if (fields & poleDodatkoweKody) wypelnijKodyDodatkowe();
  return true;
}

bool ImportWriter::wypelnijNazwe() {
  // Without this check ustawTekst would skip an empty name silently. Here an empty name instead
  // fails the record, which ZapiszImport then cancels.
  if (m_towar.m_nazwa.empty()) {
    const std::string format = dob::os::resourceString(kTekstBezNazwy);
    zglos(dob::text::format(format.c_str(), m_towar.m_kodPLU.c_str()), kodBezNazwy);
    return false;
  }
  ustawTekst(&DobUFPLUImport::put_Nazwa, m_towar.m_nazwa);
  return true;
}

// One host price per used price position (a device position with a host price mapped to it); a price the host
// cannot load is reported and fails the record. The host derives the purchase price from the price of the
// mapping's first position only.
bool ImportWriter::wypelnijCeny() {
  const dob::unicore::PositionMap& map = m_config.MapaCena();
  for (int32_t i = 0; i < map.Count(); ++i) {
    if (!CzyPozycjaUzywana(map, i)) continue;
    // A null price sink is only an error once a used price position needs it.
    if (!m_prices) raiseOnFailure(E_POINTER, IID_DobUFCenaImport);
    // The host price is addressed by its host id, while the report names the device position.
    if (!hostAgrees(IID_DobUFCenaImport, *m_prices, &DobUFCenaImport::Wczytaj, map.HostId(i))) {
      zglosPozycje(kTekstCena, kodCena, map.DeviceName(i));
      return false;
    }
    // The answers of Edytuj and Zapisz are ignored; only a refused Wczytaj fails the record.
    hostAgrees(IID_DobUFCenaImport, *m_prices, &DobUFCenaImport::Edytuj);
    raiseOnFailure(m_prices->put_ObliczCeneZakupu(i == 0 ? VARIANT_TRUE : VARIANT_FALSE), IID_DobUFCenaImport);
    // The record's price is indexed by the mapping position i, not by the host id.
    raiseOnFailure(m_prices->put_Brutto(m_towar.Cena(i)), IID_DobUFCenaImport);
    // Netto is always sent as a default-constructed amount, whatever the record holds.
    raiseOnFailure(m_prices->put_Netto(CUfCurrency()), IID_DobUFCenaImport);
    hostAgrees(IID_DobUFCenaImport, *m_prices, &DobUFCenaImport::Zapisz);
  }
  return true;
}

bool ImportWriter::wypelnijVAT() {
  // put_VAT answers through the trailing VARIANT_BOOL. On a refusal, the device's VAT id is turned
  // back into its position name for the report.
  if (hostAgrees(IID_DobUFPLUImport, *m_goods, &DobUFPLUImport::put_VAT, m_towar.m_vat)) return true;
  zglosPozycje(kTekstPodatek, kodPodatek, positionName(m_maps.MapaVAT(), m_towar.m_vat));
  return false;
}

bool ImportWriter::wypelnijGrupe() {
  // The department refusal is reported in the same way, by the name of the record's group position
  // in the department mapping.
  if (hostAgrees(IID_DobUFPLUImport, *m_goods, &DobUFPLUImport::DodajDoDzialu, m_towar.m_grupa)) return true;
  zglosPozycje(kTekstDzial, kodDzial, positionName(m_maps.MapaDzialGrupa(), m_towar.m_grupa));
  return false;
}

// The unit is the host unit the unit mapping gives the record's position: the name the goods export looks a unit
// up by, so that an imported goods goes back to the device through the same mapping. A position the mapping gives no
// host unit leaves the goods without one.
void ImportWriter::wypelnijJM() {
  const dob::unicore::PositionMap& map = m_maps.MapaJM();
  // FindIndex gives a negative index when the mapping has no position with the record's unit id.
  const int32_t index = map.FindIndex(m_towar.m_jm);
  if (index < 0 || !CzyPozycjaUzywana(map, index)) return;
  const std::string name = map.HostName(index);
  // A host name equal to the kTekstNieuzywana resource text counts as no unit.
  if (name.empty() || name == dob::os::resourceString(kTekstNieuzywana)) return;
  const Bstr text = Bstr::fromCp1250(name);
  raiseOnFailure(m_goods->put_JM(text.get()), IID_DobUFPLUImport);
}

void ImportWriter::wypelnijPolaWlasne() {
  const dob::unicore::PositionMap& map = m_config.MapaInne();
  for (int32_t i = 0; i < map.Count(); ++i) {
    const std::string value = m_towar.PoleWlasne(i);
    // The record's custom field i goes with the mapping position i. The host receives it under the
    // position's device id.
    if (!CzyPozycjaUzywana(map, i) || value.empty()) continue;
    const Bstr text = Bstr::fromCp1250(value);
    raiseOnFailure(m_goods->put_Inne(map.DeviceId(i), text.get()), IID_DobUFPLUImport);
  }
}

void ImportWriter::wypelnijKodyDodatkowe() {
  if (!m_goods2) return;
  // Stops only when CzyKodyKreskowe turns false, so each PobierzKodKreskowy call must use up one
  // code.
  while (m_towar.CzyKodyKreskowe()) {
    const Bstr code = Bstr::fromCp1250(m_towar.PobierzKodKreskowy());
    raiseOnFailure(m_goods2->put_DodajKodKresk(code.get()), IID_DobUFPLUImport2);
  }
}
