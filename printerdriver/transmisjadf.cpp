#include "printerdriver/transmisjadf.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "framework/documents/handedover.h"
#include "framework/engine/statuscodes.h"
#include "framework/util/devicefiles.h"
#include "framework/util/textpath.h"
#include "platform/os/resources.h"
#include "platform/text/format.h"
#include "printerdriver/bladpliku.h"

namespace printerdriver {

namespace receipt = dob::schemas::receipt;

namespace {

using dob::unicore::CZapisXml;

constexpr int32_t kodTestuPolaczenia = 0x401;
constexpr const char* kJuzZarejestrowany =
    "Dokument zosta\xB3 ju\xBF zarejestrowany fiskalnie przy poprzednim wydruku, kt\xF3rego wynik nie dotar\xB3"
    " do programu - nie zosta\xB3 wydrukowany ponownie";
// %s: the document's number.
constexpr const char* kStanNieznany =
    "Nie mo\xBFna ustali\xE6, czy drukarka zarejestrowa\xB3" "a paragon \"%s\" - sprawd\x9F jego kopi\xEA w"
    " drukarce przed ponownym wydrukiem";
constexpr const char* kZarejestrowanyMimoBledu =
    "Drukarka zarejestrowa\xB3" "a paragon, cho\xE6 program urz\xB9" "dzenia nie zako\xF1" "czy\xB3 pracy"
    " poprawnie";
// %s: the document's number.
constexpr const char* kNumerInnegoZarejestrowanego =
    "Paragon \"%s\" nie zosta\xB3 wydrukowany: drukarka zarejestrowa\xB3" "a ju\xBF inny dokument o tym numerze, a jego"
    " wynik nie zosta\xB3 jeszcze zapisany. Wydrukuj ponownie tamten dokument, aby zapisa\xE6 jego wynik; temu nadaj"
    " w\xB3" "asny numer.";
constexpr const char* kNumerInnegoNieustalonego =
    "Paragon \"%s\" nie zosta\xB3 wydrukowany: drukarka nie mog\xB3" "a ustali\xE6, czy zarejestrowa\xB3" "a inny"
    " dokument o tym numerze. Sprawd\x9F kopi\xEA tamtego paragonu w drukarce i zapisz, czy zosta\xB3 zarejestrowany"
    " (z plikiem tamtego dokumentu, je\x9Cli go masz; plik tego dokumentu nie zostanie przyj\xEAty); temu dokumentowi"
    " nadaj w\xB3" "asny numer.";
// %s: the document's number, the issue date of the receipt the printer registered, this document's issue date.
constexpr const char* kInnaDataWystawienia =
    "Paragon \"%s\" nie zosta\xB3 wydrukowany: drukarka zarejestrowa\xB3" "a paragon o tym numerze i tej samej"
    " tre\x9C" "ci z dat\xB9 wystawienia %s, a jego wynik nie zosta\xB3 zapisany; ten dokument ma dat\xEA wystawienia"
    " %s. Zapisz, \xBF" "e tamten paragon zosta\xB3 zarejestrowany: z plikiem tego dokumentu tylko wtedy, gdy plik"
    " nie podaje daty wystawienia i to ta sama sprzeda\xBF, inaczej bez pliku. Potem, je\x9Cli to ta sama sprzeda\xBF,"
    " nie drukuj tego dokumentu ponownie; je\x9Cli to inna sprzeda\xBF, nadaj mu w\xB3" "asny numer.";

void niepusty(CZapisXml& zapis, const char* name, const std::string& text) {
  if (!text.empty()) zapis.Element(name, &text);
}

void elementStaly(CZapisXml& zapis, const char* name, const char* text) {
  const std::string value = text;
  zapis.Element(name, &value);
}

void elementKwota(CZapisXml& zapis, const char* name, const CUfCurrency& value, int decimals = 2) {
  zapis.ElementKwota(name, value, decimals);
}

void elementData(CZapisXml& zapis, const char* name, const CData& date) { zapis.ElementData(name, date.value, date.valid); }

// A text of the driver's own code: its text from the string table, the built-in one when none is there.
std::string tekstKodu(int32_t code) {
  return dob::os::loadResourceString(numerTekstuKodu(code)).value_or(wbudowanyTekstKodu(code));
}

void elementLiczba(CZapisXml& zapis, const char* name, int32_t value) {
  const std::string text = std::to_string(value);
  zapis.Element(name, &text);
}

}  // namespace

unsigned numerTekstuKodu(int32_t code) { return 5000u + (static_cast<uint32_t>(code) & 0x0FFFFFFFu); }

const char* wbudowanyTekstKodu(int32_t code) {
  static constexpr std::pair<int32_t, const char*> kTeksty[] = {
      {kKodStanNieznany, kStanNieznany},
      {kKodZarejestrowanyMimoBledu, kZarejestrowanyMimoBledu},
      {kKodJuzZarejestrowany, kJuzZarejestrowany},
      {kKodNumerInnegoZarejestrowanego, kNumerInnegoZarejestrowanego},
      {kKodNumerInnegoNieustalonego, kNumerInnegoNieustalonego},
      {kKodInnaDataWystawienia, kInnaDataWystawienia},
  };
  for (const auto& [kod, tekst] : kTeksty) {
    if (kod == code) return tekst;
  }
  return "";
}

bool CTransmisjaDF::RozpocznijDokument(const CDokumentDF& d) {
  if (!CzyRozpoczety()) return false;
  try {
    CZapisXml& z = Zapis();
    const uint32_t flags = d.polaNaglowka;
    auto jest = [flags](uint32_t bit) { return (flags & bit) != 0; };
    z.OtworzElement("Nag\xB3\xF3wek");
    if (jest(nagTyp)) elementStaly(z, "Ty", d.typ == kTypParagon ? "P" : "F");
    if (jest(nagNumer)) niepusty(z, "Nu", d.numer);
    if (jest(nagWartoscNetto)) elementKwota(z, "WN", d.netto);
    if (jest(nagWartoscVAT)) elementKwota(z, "WV", d.vat);
    if (jest(nagWartoscBrutto)) elementKwota(z, "WB", d.brutto);
    if (jest(nagDoZaplaty)) elementKwota(z, "DZ", d.doZaplaty);
    if (jest(nagZaplacono)) elementKwota(z, "Za", d.zaplacono);
    if (jest(nagZaplaconoGotowka)) elementKwota(z, "ZG", d.gotowka);
    if (jest(nagZaplaconoKarta)) elementKwota(z, "ZK", d.karta);
    if (jest(nagTerminPlatnosci)) elementData(z, "TP", d.terminPlatnosci);
    if (jest(nagOpakowaniaWydane)) elementKwota(z, "OW", d.opakowaniaWydane);
    if (jest(nagOpakowaniaZwrocone)) elementKwota(z, "OZ", d.opakowaniaZwrocone);
    if (jest(nagMiejsceWystawienia)) niepusty(z, "MW", d.miejsceWystawienia);
    if (jest(nagDataWystawienia)) elementData(z, "DW", d.dataWystawienia);
    if (jest(nagDataSprzedazy)) elementData(z, "DS", d.dataSprzedazy);
    if (jest(nagWystawil)) niepusty(z, "Wy", d.wystawil);
    if (jest(nagOdebral)) niepusty(z, "Od", d.odebral);
    if (jest(nagKontrahent)) {
      z.OtworzElement("Ko");
      for (const auto& [name, text] : {std::pair{"Na", &d.odbiorca.Na}, std::pair{"Ul", &d.odbiorca.Ul},
                                       std::pair{"Mi", &d.odbiorca.Mi}, std::pair{"KP", &d.odbiorca.KP},
                                       std::pair{"Ni", &d.odbiorca.Ni}})
        z.Element(name, text);
      z.ZamknijElement("Ko");
    }
    return z.ZamknijElement("Nag\xB3\xF3wek");
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CTransmisjaDF::ZapiszPozycje(const CPozycjaDokumentu& p) {
  if (!CzyRozpoczety()) return false;
  try {
    CZapisXml& z = Zapis();
    const uint32_t flags = p.pola;
    auto jest = [flags](uint32_t bit) { return (flags & bit) != 0; };
    z.OtworzElement("Pozycja");
    elementLiczba(z, "Id", p.id);
    if (jest(pozTyp)) elementStaly(z, "Ty", p.typ == kTypOpakowanie ? "O" : "T");
    if (jest(pozNazwa)) niepusty(z, "Na", p.nazwa);
    if (jest(pozVAT)) elementLiczba(z, "Va", p.vatPozycja);
    if (jest(pozJednostkaMiary)) niepusty(z, "JM", p.jednostka);
    if (jest(pozIlosc)) elementKwota(z, "Il", p.ilosc, 3);
    if (jest(pozCenaNetto)) elementKwota(z, "CN", p.cenaNetto);
    if (jest(pozCenaBrutto)) elementKwota(z, "CB", p.cenaBrutto);
    if (jest(pozWartoscNetto)) elementKwota(z, "WN", p.wartoscNetto);
    if (jest(pozWartoscBrutto)) elementKwota(z, "WB", p.wartoscBrutto);
    if (jest(pozTypRabatu)) {
      if (p.rabatProcentowy)
        elementStaly(z, "TR", "P");
      else if (p.rabatOdCeny)
        elementStaly(z, "TR", "W");
    }
    if (jest(pozRabat)) {
      if (p.rabatProcentowy)
        elementKwota(z, "Ra", p.rabatProcent);
      else if (p.rabatOdCeny)
        elementKwota(z, "Ra", p.rabatWartosc);
    }
    if (jest(pozCenaNettoPrzedRabatem)) elementKwota(z, "CN0", p.cenaNettoPrzed);
    if (jest(pozCenaBruttoPrzedRabatem)) elementKwota(z, "CB0", p.cenaBruttoPrzed);
    if (jest(pozWartoscNettoPrzedRabatem)) elementKwota(z, "WN0", p.wartoscNettoPrzed);
    if (jest(pozWartoscBruttoPrzedRabatem)) elementKwota(z, "WB0", p.wartoscBruttoPrzed);
    return z.ZamknijElement("Pozycja");
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CTransmisjaDF::ZakonczDokument(const CDokumentDF& document) {
  rejestracja_ = WynikWydruku::niezarejestrowany;
  przekazany_.reset();
  if (document.CzyOdrzucony()) {
    Wynik() = dob::status::rtcdError;
    return false;
  }
  const receipt::Journal journal(PlikDziennika());
  identity_ = receipt::contentIdentity(Zapis().Tekst());
  // Every position has been read: what the host handed over of the document, kept beside it in the journal.
  przekazany_ = document.zrodlo ? dob::documents::handedOver(*document.zrodlo) : std::nullopt;
  // An earlier print of this document whose outcome the host never stored: what the printer did with it decides.
  std::string earlier = StanDokumentu(journal);
  if (receipt::isUnresolved(earlier)) {
    Rozstrzygnij();
    earlier = StanDokumentu(journal);
  }
  if (receipt::isRegistered(earlier)) {
    if (OdmowaInnejDaty(journal, identity_, document.numer)) return BezOdpowiedzi();
    rejestracja_ = WynikWydruku::zarejestrowany;
    KomunikatKodu(kKodJuzZarejestrowany);
    return true;
  }
  if (receipt::isUnresolved(earlier)) {
    StanNieznany(document.numer);
    return BezOdpowiedzi();
  }
  // The same goods under a number the printer registered on another day may be this very sale: the host is told
  // neither, and the user's verdict decides.
  if (OdmowaTejSamejTresciInnegoDnia(journal, document)) return BezOdpowiedzi();
  // The printer's receipt of that number is no receipt of this document: nothing is printed until that one is
  // settled. The host hears "not registered" of this one, which confirms nothing of that one's record.
  if (OdmowaInnegoPodNumerem(journal, document.numer)) return Odrzucony();
  std::error_code error;
  // The journal names the document by its elements' hash; the host finds it by the number recorded beside it, and
  // tells its own files of it by what it handed over.
  if (!journal.start(identity_, error) ||
      (!document.numer.empty() && !journal.recordNumber(identity_, document.numer, error)) ||
      (przekazany_ && !journal.recordContents(identity_, *przekazany_, error))) {
    Komunikat((dob::text::format(kBladPliku, journal.file().string().c_str()) + ": " + fileErrorReason(error)).c_str(),
              kKodBleduPliku);
    Wynik() = dob::status::rtcdError;
    return false;
  }
  const bool ran = UruchomProgram(true);
  std::string state = StanDokumentu(journal);
  if (state.empty()) {
    // The plug-in recorded nothing of a receipt: it keeps no journal (its report decides), or nothing of the
    // receipt reached the printer (its load failed, or it refused the document). A load that failed could not
    // settle an earlier receipt left unresolved either: the host hears that its state is unknown.
    if (ran) rejestracja_ = WynikWydruku::zarejestrowany;
    if (!ran) {
      const std::string others = NierozstrzygnieteInne(journal);
      if (!others.empty()) StanNieznany(others);
    }
    return ran;
  }
  if (receipt::isUnresolved(state)) {
    Rozstrzygnij();
    state = StanDokumentu(journal);
  }
  if (receipt::isRegistered(state)) {
    rejestracja_ = WynikWydruku::zarejestrowany;
    if (!ran) KomunikatKodu(kKodZarejestrowanyMimoBledu);
    return ran;
  }
  if (receipt::isUnresolved(state)) {
    // The host is told neither: the document stays in the journal, and a later print of it is not printed again.
    StanNieznany(document.numer);
    return BezOdpowiedzi();
  }
  return ran;
}

std::filesystem::path CTransmisjaDF::PlikDziennika() {
  return std::filesystem::path(dob::util::toFileSystemPath(Kontekst().config.KatalogDanych())) / receipt::kJournalFile;
}

std::string CTransmisjaDF::NierozstrzygnieteInne(const receipt::Journal& journal) const {
  std::string numbers;
  for (const receipt::Document& document : journal.unconfirmed()) {
    if (document.identity == identity_ || !receipt::isUnresolved(document.state)) continue;
    numbers += (numbers.empty() ? "" : "\", \"") + journal.numberOf(document.identity);
  }
  return numbers;
}

bool CTransmisjaDF::OdmowaInnegoPodNumerem(const receipt::Journal& journal, const std::string& numer) {
  std::optional<receipt::Document> other = journal.anotherHoldingNumber(numer, identity_);
  if (other && receipt::isUnresolved(other->state)) {
    Rozstrzygnij();  // the printer is asked of it first
    other = journal.anotherHoldingNumber(numer, identity_);
  }
  if (!other) return false;
  if (receipt::isRegistered(other->state)) {
    KomunikatNumerow(kKodNumerInnegoZarejestrowanego, numer);
  } else {
    KomunikatNumerow(kKodNumerInnegoNieustalonego, numer);
  }
  return true;
}

bool CTransmisjaDF::OdmowaInnejDaty(const receipt::Journal& journal, const std::string& identity,
                                    const std::string& numer) {
  if (!przekazany_) return false;
  const std::optional<receipt::HandedOver> recorded = journal.issuedOtherwise(identity, przekazany_->issued);
  if (!recorded) return false;
  // The same goods under the same number on another day may be another sale (numbering started again): "registered"
  // could be untrue, and printed again it could be registered twice. The record stays the receipt of its own day.
  Komunikat(dob::text::format(tekstKodu(kKodInnaDataWystawienia).c_str(), numer.c_str(),
                              dob::documents::dateText(recorded->issued).c_str(),
                              dob::documents::dateText(przekazany_->issued).c_str())
                .c_str(),
            kKodInnaDataWystawienia);
  return true;
}

bool CTransmisjaDF::OdmowaTejSamejTresciInnegoDnia(const receipt::Journal& journal, const CDokumentDF& document) {
  if (!przekazany_ || !document.zrodlo) return false;
  const std::optional<receipt::Document> other = journal.anotherHoldingNumber(document.numer, identity_);
  if (!other || !receipt::isRegistered(other->state)) return false;
  const std::optional<receipt::HandedOver> recorded = journal.issuedOtherwise(other->identity, przekazany_->issued);
  if (!recorded) return false;
  // The data file holds the date, so the receipt of another day has another identity: with that day's dates this
  // document would be the one the printer registered.
  const std::optional<receipt::HandedOver> thatDay =
      dob::documents::handedOver(*document.zrodlo, dob::documents::datesOf(*recorded));
  if (!thatDay || thatDay->identity != recorded->identity) return false;
  return OdmowaInnejDaty(journal, other->identity, document.numer);
}

bool CTransmisjaDF::BezOdpowiedzi() {
  rejestracja_ = WynikWydruku::nieznany;
  Wynik() = dob::status::rtcdError;
  return false;
}

bool CTransmisjaDF::Odrzucony() {
  rejestracja_ = WynikWydruku::odrzucony;
  Wynik() = dob::status::rtcdError;
  return false;
}

std::string CTransmisjaDF::StanDokumentu(const receipt::Journal& journal) const {
  const auto document = journal.find(identity_);
  return document ? document->state : std::string();
}

void CTransmisjaDF::PotwierdzDokument() {
  if (identity_.empty() || rejestracja_ == WynikWydruku::nieznany || rejestracja_ == WynikWydruku::odrzucony) return;
  std::error_code ignored;  // unconfirmed, a later print of the document is answered from the journal: no harm
  receipt::Journal(PlikDziennika()).confirm(identity_, ignored);
}

bool CTransmisjaDF::Rozstrzygnij() {
  CTransmisjaDF check(kodTestuPolaczenia, 0, Kontekst());
  return check.Rozpocznij() && check.TestujPolaczenie();
}

void CTransmisjaDF::Komunikat(const char* text, int32_t code) {
  Kontekst().status.Opis(std::string(text), code, 0, -1, 0);
}

void CTransmisjaDF::KomunikatKodu(int32_t code) {
  Komunikat(tekstKodu(code).c_str(), code);
}

void CTransmisjaDF::KomunikatNumerow(int32_t code, const std::string& numbers) {
  Komunikat(dob::text::format(tekstKodu(code).c_str(), numbers.c_str()).c_str(), code);
}

// The message of code 0x8000008A: the printer cannot tell whether it registered the receipt of the documents
// `numbers` (the one of this print, or earlier ones left unresolved).
void CTransmisjaDF::StanNieznany(const std::string& numbers) {
  KomunikatNumerow(kKodStanNieznany, numbers);
}

bool CTransmisjaDF::ZakonczSprawdzanie() {
  const bool ran = UruchomProgram(true);
  Wyzeruj();
  return ran;
}

}  // namespace printerdriver
