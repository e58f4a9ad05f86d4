/*
 * Fills a fiscal document from the host's sales document and derives the document's content
 * identity. The reader's constructor takes the host's position list, VAT rows and personnel up
 * front, and DobDokument2 only when the host offers it. CzytajNaglowek, CzytajKasjera,
 * CzytajStawkiVAT and WczytajPozycje then write into the target, and WczytajPozycje also ends both
 * queues. CzytajStawkiVAT records in m_stawkiPrzypisane whether every VAT row was mapped, and
 * WczytajPozycje starts from that flag, so the rows must be read before the positions for an
 * unmapped row to refuse the document.
 */
#include "directprinter/document.h"

#include "configlibs/directprinterconfig/adapter/czconfiguf.h"
#include "directprinter/prtclresult.h"
#include "framework/config/positions.h"
#include "framework/engine/ufprogress.h"
#include "framework/engine/ufstatus.h"
#include "framework/schemas/receiptjournal.h"
#include "platform/os/resources.h"
#include "platform/text/format.h"

namespace {

using thermal::hostio::get;
using thermal::hostio::getBool;
using thermal::hostio::getText;
using thermal::hostio::held;

// Resource string ids of the messages this reader shows; the codes below go with the descriptions
// of zero-valued goods and packages.
constexpr unsigned kStrZerowyTowar = 1206;
constexpr unsigned kStrZeroweOpakowanie = 1207;
constexpr unsigned kStrOdmowa = 1230;
constexpr unsigned kStrZaDuzo = 1232;
constexpr unsigned kStrStawkaNieprzypisana = 1233;
constexpr int32_t kKodZerowyTowar = prtclCode(0x800004B6u);
constexpr int32_t kKodZeroweOpakowanie = prtclCode(0x800004B7u);
// The final status WczytajPozycje reports when it refuses a document.
constexpr RTCD kTypBlad = 128;

// An interface the document hands out through a getter; a failed call raises with the document's id.
template <class Interface>
dob::com::ComPtr<Interface> child(DobDokument& document, HRESULT (DobDokument::*getter)(Interface**)) {
  dob::com::ComPtr<Interface> result;
  dob::com::raiseOnFailure((document.*getter)(result.put()), IID_DobDokument);
  return result;
}

// Wraps a host CURRENCY in the framework's currency type, so the sums and comparisons below use
// CUfCurrency arithmetic.
CUfCurrency money(const CURRENCY& value) { return CUfCurrency(value); }

}  // namespace

// Each of the three vectors gets one slot per VAT map entry. A negative map count gives empty
// sums, and CzytajStawkiVAT then stores no row values.
CSumyVAT::CSumyVAT(const CMapVAT& map)
    : m_netto(static_cast<size_t>(std::max(0, map.Count()))),
      m_vat(m_netto.size()),
      m_brutto(m_netto.size()) {}

CDokumentDF::CDokumentDF(CMapaVATThermal& map) : sumyVAT(map), mapaVAT(map) {}

// The package queue is emptied only when packages have their own queue; without opakowaniaOsobno,
// dodaj puts packages into pozycje and never adds to opakowania.
CDokumentDF::~CDokumentDF() {
  pozycje.Oproznij();
  if (opakowaniaOsobno) opakowania.Oproznij();
}

// With both package flags set, dodaj routes each returnable package to opakowania, and
// CzytajPozycje reads the discount fields.
CDokumentThermal::CDokumentThermal(CMapaVATThermal& map) : CDokumentDF(map) {
  przyjmujeOpakowania = true;
  opakowaniaOsobno = true;
  czytaRabaty = true;
}

namespace {

// Feeds the position count first, then every field of each position in queue order. The same
// positions in another order, or split differently between the two queues, therefore feed
// different input to the digest.
void takePositions(dob::schemas::receipt::ContentDigest& contents, const CKolejkaPozycjiDF<CPozycjaDokumentu>& queue) {
  contents << queue.Ilosc();
  queue.Przejrzyj([&contents](const CPozycjaDokumentu& p) {
    contents << p.nazwa << p.typ << p.stawkaVAT << p.vatProc.GetRaw() << p.jm << p.cenaBruttoPrzedRabatem.GetRaw()
             << p.wartoscBruttoPrzedRabatem.GetRaw() << p.cenaBruttoPoRabacie.GetRaw() << p.ilosc.GetRaw()
             << p.wartoscBruttoPoRabacie.GetRaw() << p.rabatProcentowy << p.rabatOdCeny << p.rabatWart.GetRaw()
             << p.rabatProc.GetRaw();
  });
}

}  // namespace

std::string documentContentIdentity(const CDokumentThermal& d) {
  dob::schemas::receipt::ContentDigest contents;
  // Currencies are fed as their raw values, so the identity follows the exact stored amounts, not
  // their formatting.
  contents << d.numer << d.kasjer.imie << d.kasjer.nazwisko << d.brutto.GetRaw() << d.gotowka.GetRaw()
           << d.karta.GetRaw() << d.reszta.GetRaw() << d.opakowaniaWydane.GetRaw() << d.opakowaniaZwrocone.GetRaw();
  takePositions(contents, d.pozycje);
  takePositions(contents, d.opakowania);
  return contents.identity();
}

// ---- The reader -----------------------------------------------------------------------------------------------

CCzytnikDokumentuDF::CCzytnikDokumentuDF(DobDokument* document, CDokumentDF& target, CUfStatusBase& status,
                                         CUfPasekPostepuBase& progress)
    : m_document(document), m_target(target), m_status(status), m_progress(progress) {
  DobDokument& host = dokument();
  // E_NOINTERFACE is the one QueryInterface result tolerated: m_document2 then stays empty and
  // CzytajNaglowek reads only the number. Any other failure raises.
  const HRESULT hr = host.QueryInterface(IID_DobDokument2, m_document2.putVoid());
  if (hr != E_NOINTERFACE) dob::com::raiseOnFailure(hr, IID_DobDokument2);
  // All three child interfaces are taken here, so a host that fails any of them raises before any
  // reading starts.
  m_positions = child(host, &DobDokument::get_Pozycje);
  m_vatRows = child(host, &DobDokument::get_DokVAT);
  m_personnel = child(host, &DobDokument::get_Personel);
}

CCzytnikDokumentuDF::~CCzytnikDokumentuDF() = default;

DobDokument& CCzytnikDokumentuDF::dokument() { return held(m_document); }

bool CCzytnikDokumentuDF::CzytajNaglowek() {
  DobDokument& host = dokument();
  m_target.numer = getText(host, &DobDokument::get_NumerPelny);
  // Without DobDokument2 the payments keep their defaults.
  if (!m_document2) return true;
  CUfCurrency cash = money(get(*m_document2, &DobDokument2::get_ZaplaconoGotowka));
  CUfCurrency card = money(get(*m_document2, &DobDokument2::get_ZaplaconoKarta));
  // What is due is the gross value plus the packages issued minus the packages returned. For
  // example, gross 50.00 with 2.00 issued and 1.00 returned gives 51.00.
  const CUfCurrency due = money(get(host, &DobDokument::get_WartoscBrutto)) +
                          money(get(host, &DobDokument::get_WartoscOpakWydanych)) -
                          money(get(host, &DobDokument::get_WartoscOpakZwroconych));
  // Payments that do not add up to what is due are dropped: cash and card are reset, and no change
  // is computed.
  if (cash + card != due) {
    m_target.gotowka = CUfCurrency();
    m_target.karta = CUfCurrency();
    return true;
  }
  const CUfCurrency paid = money(get(host, &DobDokument::get_Zaplacono));
  // An overpayment becomes change, added to cash when any cash was paid and otherwise to card. For
  // example, with 51.00 due, cash 40.00, card 11.00 and 60.00 paid, the change is 9.00 and the
  // cash becomes 49.00.
  if (paid > due) {
    m_target.reszta = paid - due;
    if (cash > CUfCurrency()) {
      cash += m_target.reszta;
    } else {
      card += m_target.reszta;
    }
  }
  m_target.gotowka = cash;
  m_target.karta = card;
  return true;
}

bool CCzytnikDokumentuDF::CzytajKasjera() {
  DobPersonel& personnel = held(m_personnel);
  m_target.kasjer.id = get(personnel, &DobPersonel::get_Id);
  m_target.kasjer.imie = getText(personnel, &DobPersonel::get_Imie);
  m_target.kasjer.nazwisko = getText(personnel, &DobPersonel::get_Nazwisko);
  return true;
}

bool CCzytnikDokumentuDF::CzytajStawkiVAT() {
  DobDokVAT& rows = held(m_vatRows);
  // Rewinds the row cursor. The loop runs until the host reports the last row, and every path that
  // continues calls Nastepny.
  dob::com::raiseOnFailure(rows.Pierwszy(), IID_DobDokVAT);
  for (int32_t count = 0; !getBool(rows, &DobDokVAT::get_CzyOstatni); ++count) {
    // A list longer than kNajwiecejPozycji rows is reported as too long and refuses at once; the
    // document totals below are then not read.
    if (count >= kNajwiecejPozycji) {
      m_status.Opis(static_cast<int>(kStrZaDuzo), 0);
      m_stawkiPrzypisane = false;
      return false;
    }
    const int32_t vatId = get(rows, &DobDokVAT::get_VAT);
    const int32_t index = m_target.mapaVAT.IndeksDlaIdHosta(vatId);
    // An unmapped VAT id is described and clears m_stawkiPrzypisane, but the walk goes on so that
    // every unmapped row is reported.
    if (index < 0) {
      opiszNieprzypisanaStawke(vatId);
      m_stawkiPrzypisane = false;
      dob::com::raiseOnFailure(rows.Nastepny(), IID_DobDokVAT);
      continue;
    }
    const auto at = static_cast<size_t>(index);
    // Only indices within the sums are stored, because Netto, VAT and Brutto use at(), which would
    // throw for an index past the end.
    if (at < m_target.sumyVAT.Ilosc()) {
      m_target.sumyVAT.Netto(at) = money(get(rows, &DobDokVAT::get_WartoscNetto));
      m_target.sumyVAT.VAT(at) = money(get(rows, &DobDokVAT::get_WartoscVAT));
      m_target.sumyVAT.Brutto(at) = money(get(rows, &DobDokVAT::get_WartoscBrutto));
    }
    dob::com::raiseOnFailure(rows.Nastepny(), IID_DobDokVAT);
  }
  // The document totals are read only after a complete walk; the return value says whether every
  // row was mapped.
  DobDokument& host = dokument();
  m_target.netto = money(get(host, &DobDokument::get_WartoscNetto));
  m_target.vat = money(get(host, &DobDokument::get_WartoscVAT));
  m_target.brutto = money(get(host, &DobDokument::get_WartoscBrutto));
  return m_stawkiPrzypisane;
}

// Uses the host's name for the rate when the list has an entry with this id and a non-empty name,
// and the numeric id otherwise. If several entries match, the last one wins.
void CCzytnikDokumentuDF::opiszNieprzypisanaStawke(int32_t vatId) {
  std::string name = std::to_string(vatId);
  if (m_rates != nullptr) {
    for (int32_t i = 0; i < m_rates->Count(); ++i) {
      const CPozycjaListy rate = m_rates->Item(i);
      if (rate.id == vatId && !rate.name.empty()) name = rate.name;
    }
  }
  // The resource string is the format, and the rate name fills it.
  const std::string text = dob::text::format(dob::os::resourceString(kStrStawkaNieprzypisana).c_str(), name.c_str());
  m_status.Opis(text, kKodStawkaDokumentuNieprzypisana, 0, -1, 0);
}

bool CCzytnikDokumentuDF::CzytajPozycje(CPozycjaDokumentu& position) {
  DobPozycje& host = held(m_positions);
  position.typ = static_cast<uint8_t>(get(host, &DobPozycje::get_Typ));
  position.nazwa = getText(host, &DobPozycje::get_Nazwa);
  position.vatProc = money(get(host, &DobPozycje::get_VATProc));
  position.jm = getText(host, &DobPozycje::get_JM);
  position.cenaBruttoPoRabacie = money(get(host, &DobPozycje::get_CenaBruttoPoRabacie));
  position.ilosc = money(get(host, &DobPozycje::get_Ilosc));
  position.wartoscBruttoPoRabacie = money(get(host, &DobPozycje::get_WartoscBruttoPoRabacie));
  // The discount fields are read only for documents that ask for them, as CDokumentThermal does;
  // otherwise they keep their defaults.
  if (m_target.czytaRabaty) {
    position.cenaBruttoPrzedRabatem = money(get(host, &DobPozycje::get_CenaBruttoPrzedRabatem));
    position.wartoscBruttoPrzedRabatem = money(get(host, &DobPozycje::get_WartoscBruttoPrzedRabatem));
    position.rabatProcentowy = getBool(host, &DobPozycje::get_TypRabatProc);
    position.rabatOdCeny = getBool(host, &DobPozycje::get_TypRabatOdCeny);
    position.rabatWart = money(get(host, &DobPozycje::get_RabatWart));
    position.rabatProc = money(get(host, &DobPozycje::get_RabatProc));
  }
  int32_t vatId = get(host, &DobPozycje::get_VAT);
  // For a returnable package the VAT percent is cleared whatever the host gave, and the lookup
  // below uses the remapped id.
  if (position.typ == kTypOpakowanieZwrotne) {
    if (vatId == kVatOpakowania) vatId = 1;
    position.vatProc = CUfCurrency();
  }
  const int32_t rate = m_target.mapaVAT.PozycjaDlaIdHosta(vatId);
  // A result of -1 means no printer rate. The position is not described here; the caller only
  // counts it as bad.
  if (rate == -1) return false;
  position.stawkaVAT = rate;
  return true;
}

void CCzytnikDokumentuDF::dodaj(std::unique_ptr<CPozycjaDokumentu> position) {
  // A package goes to its own queue only when the document both accepts packages and keeps them
  // apart; otherwise it goes into pozycje like goods and services.
  const bool package = position->typ == kTypOpakowanieZwrotne && m_target.przyjmujeOpakowania;
  if (package && m_target.opakowaniaOsobno) {
    m_target.opakowania.Dodaj(std::move(position));
  } else {
    m_target.pozycje.Dodaj(std::move(position));
  }
}

bool CCzytnikDokumentuDF::WczytajPozycje() {
  // Starts from the VAT rows' result, so an unmapped row refuses the document even when every
  // position is good.
  bool allGood = m_stawkiPrzypisane;
  DobPozycje& host = held(m_positions);
  dob::com::raiseOnFailure(host.Pierwszy(), IID_DobPozycje);
  int32_t count = 0;
  for (; !getBool(host, &DobPozycje::get_CzyOstatni); ++count) {
    // Past the limit the walk stops, and the positions already queued stay in the queues.
    if (count >= kNajwiecejPozycji) {
      m_status.Opis(static_cast<int>(kStrZaDuzo), 0);
      allGood = false;
      break;
    }
    auto position = std::make_unique<CPozycjaDokumentu>();
    bool good = CzytajPozycje(*position);
    // Checking readers run the check even when the rate lookup failed, so both problems of one
    // position are reported.
    if (!CzyStrumieniowo()) good = SprawdzPozycje(*position) && good;
    // A rejected position is freed when its unique_ptr goes out of scope; only good positions
    // reach the queues.
    if (good) {
      dodaj(std::move(position));
    } else {
      allGood = false;
    }
    dob::com::raiseOnFailure(host.Nastepny(), IID_DobPozycje);
  }
  // Both queues are ended whether the document is then accepted or refused.
  m_target.pozycje.UstawKoniecDanych();
  m_target.opakowania.UstawKoniecDanych();
  if (allGood) return true;
  // A refusal sets the refusal text as the status description, then the final error status.
  m_status.StatusOpis(dob::os::resourceString(kStrOdmowa), 0);
  m_status.Koniec(kTypBlad, std::string());
  return false;
}

bool CCzytnikDokumentuThermal::CzytajNaglowek() {
  const bool read = CCzytnikDokumentuDF::CzytajNaglowek();
  // The package values are read even when the base step returned early without DobDokument2.
  m_thermal.opakowaniaWydane = money(get(dokument(), &DobDokument::get_WartoscOpakWydanych));
  m_thermal.opakowaniaZwrocone = money(get(dokument(), &DobDokument::get_WartoscOpakZwroconych));
  return read;
}

bool CCzytnikDokumentuThermal::SprawdzPozycje(CPozycjaDokumentu& position) {
  // Any non-zero gross value before discount passes, negative values included.
  if (position.wartoscBruttoPrzedRabatem != CUfCurrency()) return true;
  const bool package = position.typ == kTypOpakowanieZwrotne;
  // The message and its code are chosen by the position's kind: package or goods.
  const std::string text = dob::text::format(dob::os::resourceString(package ? kStrZeroweOpakowanie : kStrZerowyTowar).c_str(),
                                             position.nazwa.c_str());
  status().Opis(text, package ? kKodZeroweOpakowanie : kKodZerowyTowar, 0, -1, 0);
  return false;
}
