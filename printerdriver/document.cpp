/*
 * Reads a host fiscal document over COM into a CDokumentDF. Podlacz binds the reader to the host
 * document, its optional second interface, the target and the status, progress and configuration,
 * and caches the positions, personnel and VAT interfaces. CzytajNaglowek then copies the header
 * fields that the configuration's flags select. WczytajPozycje walks the positions, mapping each
 * unit and VAT rate to device ids, queues the accepted ones and always marks the end of data. The
 * typed getters turn any failing HRESULT into an exception, which leaves the position queue open
 * for the caller's handler to end.
 */
#include "printerdriver/document.h"

#include "platform/com/bstr.h"
#include "platform/com/comerror.h"
#include "platform/text/format.h"

namespace printerdriver {

namespace {

// Status text that WczytajPozycje reports whenever it rejects the document.
constexpr const char* kOdrzucony =
    "Dokument nie spe\xB3nia wymaga\xF1, aby m\xF3g\xB3 zosta\xE6 zarejestrowany fiskalnie";
// Formatted with the position's name and then the host's unit name.
constexpr const char* kNieznanaJednostka = "Pozycja '%s' ma jednostk\xEA miary '%s', kt\xF3ra nie jest mapowana";
// Formatted with kMaksPozycji when a document has more positions than that limit.
constexpr const char* kZaDuzoPozycji = "Dokument ma wi\xEA" "cej ni\xBF %d pozycji";
// Error kind with the message numbers of the unmapped unit and of the position limit.
constexpr int32_t kKodNieznanaJednostka = static_cast<int32_t>(0x80000087u);
constexpr int32_t kKodZaDuzoPozycji = static_cast<int32_t>(0x80000088u);

// Reads a BSTR property through a member pointer, raises with the given interface id on failure
// and returns the text converted to CP1250.
template <class Interface>
std::string tekst(Interface& object, HRESULT (Interface::*get)(BSTR*), const IID& iid) {
  dob::com::Bstr value;
  dob::com::raiseOnFailure((object.*get)(value.put()), iid);
  return value.toCp1250();
}

template <class Interface>
CUfCurrency kwota(Interface& object, HRESULT (Interface::*get)(CURRENCY*), const IID& iid) {
  CURRENCY value{};
  dob::com::raiseOnFailure((object.*get)(&value), iid);
  return CUfCurrency(value);
}

template <class Interface>
CData data(Interface& object, HRESULT (Interface::*get)(DATE*), const IID& iid) {
  DATE value = 0;
  dob::com::raiseOnFailure((object.*get)(&value), iid);
  return CData{value, true};
}

// Any non-zero VARIANT_BOOL counts as true, not only VARIANT_TRUE.
template <class Interface>
bool flaga(Interface& object, HRESULT (Interface::*get)(VARIANT_BOOL*), const IID& iid) {
  VARIANT_BOOL value = VARIANT_FALSE;
  dob::com::raiseOnFailure((object.*get)(&value), iid);
  return value != VARIANT_FALSE;
}

// A recipient's text: a failing property leaves it empty.
std::string tekstOdbiorcy(DobDokument2& document, HRESULT (DobDokument2::*get)(BSTR*)) {
  // Only _com_error is caught; any other exception still reaches the reader's caller.
  try {
    return tekst(document, get, IID_DobDokument2);
  } catch (const _com_error&) {
    return {};
  }
}

// Keeps what a getter of the document gave; a failed call raises, a null interface raises E_POINTER.
template <class Interface>
void zapamietaj(dob::com::ComPtr<Interface>& target, DobDokument& document,
                HRESULT (DobDokument::*get)(Interface**)) {
  // The returned pointer is attached before the HRESULT is checked, so the ComPtr owns and
  // releases it even when the call fails.
  Interface* value = nullptr;
  const HRESULT hr = (document.*get)(&value);
  target = dob::com::ComPtr<Interface>::attach(value);
  dob::com::raiseOnFailure(hr, IID_DobDokument);
  if (!target) dob::com::raiseOnFailure(E_POINTER, IID_DobDokument);
}

}  // namespace

// Pairs the host and device lists by index, up to the shorter of Count() and the host list's
// count, and returns the device id of the first host match. Example: host ids {10, 20} and device
// ids {3, 4} give 4 for hostId 20 and -1 for 30.
int32_t PozycjaDlaId(const CMapPropertyGroupBase& map, int32_t hostId) {
  const int32_t count = std::min(map.Count(), map.HostList().Count());
  for (int32_t i = 0; i < count; ++i) {
    if (map.HostList().Item(i).id == hostId) return map.DeviceList().Item(i).id;
  }
  return -1;
}

void CCzytnikDokumentuDF::Podlacz(DobDokument* document, CDokumentDF* target, CUfStatusBase& status,
                                  CUfPasekPostepuBase& progress, CConfigUF& config) {
  // A null document or target raises E_POINTER before any state changes.
  if (document == nullptr || target == nullptr) dob::com::raiseOnFailure(E_POINTER, IID_DobDokument);
  dokument_ = document;
  // Cleared first so a reused reader keeps no stale second interface.
  dokument2_ = nullptr;
  const HRESULT hr = document->QueryInterface(IID_DobDokument2, dokument2_.putVoid());
  // E_NOINTERFACE is tolerated: dokument2_ stays null and the header skips the cash, card and
  // recipient fields. Any other failure raises.
  if (hr != E_NOINTERFACE) dob::com::raiseOnFailure(hr, IID_DobDokument2);
  cel_ = target;
  status_ = &status;
  postep_ = &progress;
  config_ = &config;
  // Each of the three getters raises on a null result, so the later methods dereference these
  // interfaces without checks.
  zapamietaj(pozycje_, *document, &DobDokument::get_Pozycje);
  zapamietaj(personel_, *document, &DobDokument::get_Personel);
  zapamietaj(dokVAT_, *document, &DobDokument::get_DokVAT);
}

// Every field is gated by a bit of the configuration's header flags. For example, flags holding
// only nagTyp and nagNumer read just the type and the full number. A failing getter raises, so the
// method returns only true.
bool CCzytnikDokumentuDF::CzytajNaglowek() {
  CDokumentDF& d = *cel_;
  DobDokument& h = *dokument_;
  const IID& iid = IID_DobDokument;
  const uint32_t flags = static_cast<uint32_t>(config_->PolaNaglowkaDokumentu());
  auto jest = [flags](uint32_t bit) { return (flags & bit) != 0; };
  if (jest(nagTyp)) dob::com::raiseOnFailure(h.get_Typ(&d.typ), iid);
  if (jest(nagNumer)) d.numer = tekst(h, &DobDokument::get_NumerPelny, iid);
  if (jest(nagWartoscNetto)) d.netto = kwota(h, &DobDokument::get_WartoscNetto, iid);
  if (jest(nagWartoscVAT)) d.vat = kwota(h, &DobDokument::get_WartoscVAT, iid);
  if (jest(nagWartoscBrutto)) d.brutto = kwota(h, &DobDokument::get_WartoscBrutto, iid);
  if (jest(nagDoZaplaty)) d.doZaplaty = kwota(h, &DobDokument::get_RazemDoZaplaty, iid);
  if (jest(nagZaplacono)) d.zaplacono = kwota(h, &DobDokument::get_Zaplacono, iid);
  if (dokument2_) {
    if (jest(nagZaplaconoGotowka)) d.gotowka = kwota(*dokument2_, &DobDokument2::get_ZaplaconoGotowka, IID_DobDokument2);
    if (jest(nagZaplaconoKarta)) d.karta = kwota(*dokument2_, &DobDokument2::get_ZaplaconoKarta, IID_DobDokument2);
  }
  if (jest(nagTerminPlatnosci)) d.terminPlatnosci = data(h, &DobDokument::get_TerminPlatnosci, iid);
  if (jest(nagOpakowaniaWydane)) d.opakowaniaWydane = kwota(h, &DobDokument::get_WartoscOpakWydanych, iid);
  if (jest(nagOpakowaniaZwrocone)) d.opakowaniaZwrocone = kwota(h, &DobDokument::get_WartoscOpakZwroconych, iid);
  if (jest(nagMiejsceWystawienia)) d.miejsceWystawienia = tekst(h, &DobDokument::get_MiejsceWystawienia, iid);
  if (jest(nagDataWystawienia)) d.dataWystawienia = data(h, &DobDokument::get_DataWystawienia, iid);
  if (jest(nagDataSprzedazy)) d.dataSprzedazy = data(h, &DobDokument::get_DataSprzedazy, iid);
  // The surname is appended, after a space, only when the first name is non-empty; an empty first
  // name leaves the field empty.
  if (jest(nagWystawil)) {
    d.wystawil = tekst(*personel_, &DobPersonel::get_Imie, IID_DobPersonel);
    if (!d.wystawil.empty()) d.wystawil += ' ' + tekst(*personel_, &DobPersonel::get_Nazwisko, IID_DobPersonel);
  }
  if (jest(nagOdebral)) d.odebral = tekst(h, &DobDokument::get_Komentarz, iid);
  // Each recipient field fails on its own and stays empty, without stopping the header read.
  if (jest(nagKontrahent) && dokument2_) {
    DobDokument2& h2 = *dokument2_;
    d.odbiorca.Na = tekstOdbiorcy(h2, &DobDokument2::get_NazwaOdbiorcy);
    d.odbiorca.Ul = tekstOdbiorcy(h2, &DobDokument2::get_UlicaOdbiorcy);
    d.odbiorca.Mi = tekstOdbiorcy(h2, &DobDokument2::get_MiastoOdbiorcy);
    d.odbiorca.KP = tekstOdbiorcy(h2, &DobDokument2::get_KodPocztowyOdbiorcy);
    d.odbiorca.Ni = tekstOdbiorcy(h2, &DobDokument2::get_NIPOdbiorcy);
  }
  // The flags are stored with the document as a record of which header fields were read.
  d.polaNaglowka = flags;
  return true;
}

// Reads positions from Pierwszy() while get_CzyOstatni is false, moving on with Nastepny() after
// each. A rejected position is skipped but reading goes on, so each unmapped unit gets its own
// description.
bool CCzytnikDokumentuDF::WczytajPozycje() {
  CKolejkaPozycjiDF<CPozycjaDokumentu>& queue = cel_->Pozycje();
  const IID& iid = IID_DobPozycje;
  bool accepted = true;
  bool tooMany = false;
  dob::com::raiseOnFailure(pozycje_->Pierwszy(), iid);
  for (int32_t read = 0; !flaga(*pozycje_, &DobPozycje::get_CzyOstatni, iid); ++read) {
    // read counts the positions already handled. With a limit of 2 and three positions, the third
    // iteration starts at read 2 with data still left, so the document is refused.
    if (read == kMaksPozycji) {
      tooMany = true;
      accepted = false;
      break;
    }
    auto position = std::make_unique<CPozycjaDokumentu>();
    if (CzytajPozycje(*position))
      queue.Dodaj(std::move(position));
    else
      accepted = false;
    dob::com::raiseOnFailure(pozycje_->Nastepny(), iid);
  }
  // Odrzuc comes before UstawKoniecDanych so the job, on seeing the end of the positions, already
  // sees the refusal.
  if (!accepted) cel_->Odrzuc();
  queue.UstawKoniecDanych();
  if (accepted) return true;
  // The limit description, the rejection text and the end with code 128 are reported only on
  // refusal.
  if (tooMany) status_->Opis(dob::text::format(kZaDuzoPozycji, kMaksPozycji), kKodZaDuzoPozycji, 0, -1, 0);
  status_->StatusOpis(std::string(kOdrzucony), 0);
  status_->Koniec(128, std::string());
  return false;
}

// An empty unit map means no mapping, so the host unit is passed on unchanged. A name missing from
// the map sets known to false, reports the position's name and id, and returns empty text. A match
// returns the device id as decimal text, e.g. id 7 gives "7".
std::string CCzytnikDokumentuDF::jednostkaUrzadzenia(const std::string& hostUnit, const CPozycjaDokumentu& position,
                                                     bool& known) {
  known = true;
  CMapPropertyGroupBase& units = config_->MapaJM();
  if (units.Count() == 0) return hostUnit;
  const int32_t index = units.FindByName(hostUnit);
  if (index < 0) {
    known = false;
    status_->Opis(dob::text::format(kNieznanaJednostka, position.nazwa.c_str(), hostUnit.c_str()),
                  kKodNieznanaJednostka, 1, position.id, 0);
    return {};
  }
  return dob::text::format("%ld", static_cast<long>(units.DeviceList().Item(index).id));
}

// Fills one position from the fields the configuration's position flags select, then maps its VAT
// rate. Returns false when the VAT rate or the unit has no mapping.
bool CCzytnikDokumentuDF::CzytajPozycje(CPozycjaDokumentu& p) {
  DobPozycje& h = *pozycje_;
  const IID& iid = IID_DobPozycje;
  const uint32_t flags = static_cast<uint32_t>(config_->PolaPozycjiDokumentu());
  auto jest = [flags](uint32_t bit) { return (flags & bit) != 0; };
  // The id is always read, whatever the flags, because the unit message and the VAT lookup need
  // it.
  dob::com::raiseOnFailure(h.get_Id(&p.id), iid);
  if (jest(pozTyp)) {
    TYP_TOWARU typ{};
    dob::com::raiseOnFailure(h.get_Typ(&typ), iid);
    p.typ = static_cast<unsigned char>(typ);
  }
  if (jest(pozNazwa)) p.nazwa = tekst(h, &DobPozycje::get_Nazwa, iid);
  bool unitKnown = true;
  // The name is read before the unit, so an unmapped unit's message can name the position.
  if (jest(pozJednostkaMiary)) p.jednostka = jednostkaUrzadzenia(tekst(h, &DobPozycje::get_JM, iid), p, unitKnown);
  if (jest(pozIlosc)) p.ilosc = kwota(h, &DobPozycje::get_Ilosc, iid);
  if (jest(pozCenaNetto)) p.cenaNetto = kwota(h, &DobPozycje::get_CenaNettoPoRabacie, iid);
  if (jest(pozCenaBrutto)) p.cenaBrutto = kwota(h, &DobPozycje::get_CenaBruttoPoRabacie, iid);
  if (jest(pozWartoscNetto)) p.wartoscNetto = kwota(h, &DobPozycje::get_WartoscNettoPoRabacie, iid);
  if (jest(pozWartoscBrutto)) p.wartoscBrutto = kwota(h, &DobPozycje::get_WartoscBruttoPoRabacie, iid);
  // Either discount flag reads all four discount values together.
  if (jest(pozTypRabatu) || jest(pozRabat)) {
    p.rabatProcentowy = flaga(h, &DobPozycje::get_TypRabatProc, iid);
    p.rabatOdCeny = flaga(h, &DobPozycje::get_TypRabatOdCeny, iid);
    p.rabatWartosc = kwota(h, &DobPozycje::get_RabatWart, iid);
    p.rabatProcent = kwota(h, &DobPozycje::get_RabatProc, iid);
  }
  if (jest(pozCenaNettoPrzedRabatem)) p.cenaNettoPrzed = kwota(h, &DobPozycje::get_CenaNettoPrzedRabatem, iid);
  if (jest(pozCenaBruttoPrzedRabatem)) p.cenaBruttoPrzed = kwota(h, &DobPozycje::get_CenaBruttoPrzedRabatem, iid);
  if (jest(pozWartoscNettoPrzedRabatem))
    p.wartoscNettoPrzed = kwota(h, &DobPozycje::get_WartoscNettoPrzedRabatem, iid);
  if (jest(pozWartoscBruttoPrzedRabatem))
    p.wartoscBruttoPrzed = kwota(h, &DobPozycje::get_WartoscBruttoPrzedRabatem, iid);
  // The VAT rate is always read: without a mapped rate the position is refused.
  int32_t vat = 0;
  dob::com::raiseOnFailure(h.get_VAT(&vat), iid);
  // p.typ is set only when pozTyp was read. A packaging position with kVatOpakowania is looked up
  // as host id 1.
  if (p.typ == kTypOpakowanie && vat == kVatOpakowania) vat = 1;
  p.vatPozycja = PozycjaDlaId(cel_->MapaVAT(), vat);
  p.pola = flags;
  return p.vatPozycja != -1 && unitKnown;
}

}  // namespace printerdriver
