// The exchange object: construction, the start of the data file, writing goods records and special
// functions, and saving ster_uni.xml.
#include "registerserver/core/transmisjaxml.h"

#include <system_error>

#include "framework/schemas/namespaces.h"
#include "framework/descriptor/descriptorxml.h"
#include "framework/util/devicefiles.h"
#include "framework/util/lasterror.h"
#include "framework/util/textpath.h"
#include "platform/os/files.h"
#include "platform/os/resources.h"
#include "platform/text/format.h"
#include "platform/xml/writer.h"
#include "registerserver/core/exchangefiles.h"

using dob::unicore::AtrybutyXml;

namespace {

constexpr int32_t kSprawdzenieTowarowKod = 0x108;
// A file of the data folder that could not be written or deleted.
constexpr int32_t kBladPlikuWymianyKod = static_cast<int32_t>(0x8000003Fu);
constexpr const char* kNieUsunietoTekst =
    "Nie mo\xBFna usun\xB9\xE6 pliku \"%s\" poprzedniej operacji z katalogu danych \"%s\": %s. Operacja nie "
    "zosta\xB3" "a wykonana, aby wyniki poprzedniej operacji nie zosta\xB3y odczytane jako jej wyniki.";
constexpr const char* kNieZapisanoTekst =
    "Nie mo\xBFna zapisa\xE6 pliku \"%s\" w katalogu danych \"%s\": %s. Operacja nie zosta\xB3" "a wykonana.";
// Operation codes with this bit get the goods identification attributes in dodajAtrybutyKorzenia.
constexpr int32_t kOperacjeTowarowe = 0x100;
// The text of the data file the driver holds before it hands it on to the file.
constexpr size_t kPorcjaDanych = 256 * 1024;

// The word of a goods identification in the root's attributes.
std::string slowoIdentyfikacji(int32_t identification) {
  std::string name;
  return IdentyfikatorNazwa(static_cast<DWORD>(identification), name);
}

// One element with a text, only when the text is not empty.
void niepusty(dob::unicore::CZapisXml& zapis, const char* name, const std::string& text) {
  // Absent texts produce no element rather than an empty one.
  if (!text.empty()) zapis.Element(name, &text);
}

void liczba(dob::unicore::CZapisXml& zapis, const char* name, long long value) {
  const std::string text = std::to_string(value);
  zapis.Element(name, &text);
}

void flaga(dob::unicore::CZapisXml& zapis, const char* name, bool value) {
  const std::string text = value ? "1" : "0";
  zapis.Element(name, &text);
}

}  // namespace

std::string NazwaOperacji(int32_t operationCode, int32_t specialFunction) {
  std::string name;
  NazwaOperacji(operationCode, specialFunction, name);
  return name;
}

CTransmisjaXml::CTransmisjaXml(int32_t operationCode, int32_t specialFunction,
                               dob::unicore::OperationContext context)
    : m_ctx(context), m_kodOperacji(operationCode), m_funkcjaSpecjalna(specialFunction) {}

CTransmisjaXml::~CTransmisjaXml() = default;

void CTransmisjaXml::UstawWyniki(unsigned char* result, int32_t* finalCode, std::string* finalText) {
  // A null pointer rebinds to the object's own storage, so Wynik(), KodKoncowy() and
  // TekstKoncowy() always have a target.
  m_wynik = result != nullptr ? result : &m_wlasnyWynik;
  m_kodKoncowy = finalCode != nullptr ? finalCode : &m_wlasnyKodKoncowy;
  m_tekstKoncowy = finalText != nullptr ? finalText : &m_wlasnyTekstKoncowy;
}

std::string CTransmisjaXml::tekst(unsigned id, const char* fallback) const {
  // A missing or empty resource falls back to the given text.
  std::string text = dob::os::resourceString(id);
  return text.empty() ? std::string(fallback) : text;
}

std::string CTransmisjaXml::katalogDanych() const {
  std::string folder = config().KatalogDanych();
  return addBackslash(folder);
}

std::string CTransmisjaXml::plikDanych(const std::string& fileName) const {
  return dob::unicore::exchangeFilePath(katalogDanych(), fileName);
}

bool CTransmisjaXml::Rozpocznij() {
  // The lock comes first, so that the deletions and writes below cannot run against another
  // process using the same folder.
  if (!zablokujUrzadzenie()) return false;
  // Words of earlier reads that the host has not heard are said again: they wait until a sales read's host has.
  m_slowaOdczytuCzekaja = false;
  powiedzCzekajaceSlowa();
  // This must come before the deletions below, which remove prog_kom.xml.
  if (!zachowajPrzerwanyOdbior()) return false;
  // Any file that cannot be deleted stops the start. obroty.xml is not in the list.
  for (const char* name : {dob::unicore::kProgKomXml, dob::unicore::kSterUniXml, dob::unicore::kRaportXml}) {
    if (!usunPlikPoprzedniejOperacji(name)) return false;
  }
  // Attributes are collected before OtworzElement, which takes them for the root.
  m_zapis.Wyczysc();
  dodajAtrybutyKorzenia();
  m_zapis.OtworzElement("Dane", &m_zapis.Atrybuty());
  // A stream that fails to open is not an error here; Zakoncz then writes the whole text.
  otworzStrumienDanych();
  m_rozpoczety = true;
  return true;
}

// The data file is written as the records come, under a hidden name until it is complete. A folder that
// refuses it leaves the text in memory: the write at the end reports why.
void CTransmisjaXml::otworzStrumienDanych() {
  const auto folder = dob::util::toFileSystemPath(katalogDanych());
  dob::unicore::StreamedFile::DeleteLeftovers(folder, dob::unicore::kSterUniXml);
  std::error_code error;
  if (!m_strumienDanych.Open(dob::util::toFileSystemPath(plikDanych(dob::unicore::kSterUniXml)), error)) return;
  // The declaration goes first; the document follows in portions through przelejDane.
  m_strumienDanych.Append(naglowekDanych());
}

std::string CTransmisjaXml::naglowekDanych() const {
  dob::xml::XmlWriter declaration;
  declaration.declaration();
  return dob::xml::toCrLf(declaration.str() + "\n");
}

// Hands the text written so far to the data file.
void CTransmisjaXml::przelejDane() {
  const std::string& text = m_zapis.Tekst();
  // Conversion runs only when the portion holds a line break; otherwise the text is appended as it
  // is.
  if (text.find('\n') == std::string::npos)
    m_strumienDanych.Append(text);
  else
    m_strumienDanych.Append(dob::xml::toCrLf(text));
  // Only the text is cleared: the writer stays open inside Dane, which later calls to ZapiszTowar
  // rely on through CzyOtwarte.
  m_zapis.WyczyscTekst();
}

// The device is this operation's: the configuration of the operation took it already (this share keeps it for
// the exchange), or this process takes it now.
bool CTransmisjaXml::zablokujUrzadzenie() {
  // The lock is kept in a member, so it is held for the object's lifetime.
  m_blokada = lockDataFolder(katalogDanych());
  if (m_blokada.held()) return true;
  const std::string text = lastErrorText();
  // Failure reports the last system error and makes the operation's result an error.
  m_ctx.status.Opis(text, static_cast<int32_t>(lastErrorCode()), 0, -1, 0);
  m_ctx.status.Typ(dob::status::rtcdError);
  Wynik() = dob::status::rtcdError;
  TekstKoncowy() = text;
  return false;
}

bool CTransmisjaXml::usunPlikPoprzedniejOperacji(const char* fileName) {
  std::error_code error;
  if (dob::unicore::deleteExchangeFile(katalogDanych(), fileName, error)) return true;
  bladPlikuWymiany(kNieUsunietoTekst, fileName, error);
  return false;
}

void CTransmisjaXml::bladPlikuWymiany(const char* format, const std::string& fileName, const std::error_code& error) {
  const std::string text =
      dob::text::format(format, fileName.c_str(), katalogDanych().c_str(), fileErrorReason(error).c_str());
  m_ctx.status.Opis(text, kBladPlikuWymianyKod, 0, -1, 0);
  m_ctx.status.Typ(dob::status::rtcdError);
  Wynik() = dob::status::rtcdError;
  TekstKoncowy() = text;
}

void CTransmisjaXml::dodajAtrybutyKorzenia() {
  m_zapis.DodajAtrybut("operacja", NazwaOperacji(m_kodOperacji, m_funkcjaSpecjalna), true);
  m_zapis.DodajAtrybut("idModelu", config().IdModelu());
  // Example: when goods and packaging use the same identification, only idTowaru is written.
  if (m_kodOperacji & kOperacjeTowarowe) {
    const int32_t towar = config().IdentyfikatorTowaru(rodzajTowar);
    const int32_t opakowanie = config().IdentyfikatorTowaru(rodzajOpakowanie);
    m_zapis.DodajAtrybut("idTowaru", slowoIdentyfikacji(towar));
    if (opakowanie != towar) m_zapis.DodajAtrybut("idOpakowania", slowoIdentyfikacji(opakowanie));
  }
  m_zapis.DodajAtrybut("xmlns", dob::schemas::kDataNamespace);
}

bool CTransmisjaXml::Wyzeruj() {
  m_idTextMap.Wyczysc();
  m_liczbaTowarow = 0;
  return true;
}

void CTransmisjaXml::WyslijIOdbierz() {
  // The text map is cleared only after CzytajWyniki, because the results are reported under the
  // texts it holds.
  UruchomProgram(true);
  CzytajWyniki();
  m_idTextMap.Wyczysc();
}

bool CTransmisjaXml::ZapiszTowar(CTowarUni& towar) {
  // Fails before Rozpocznij and after Zakoncz has closed Dane.
  if (!m_rozpoczety || !m_zapis.CzyOtwarte()) return false;
  m_idTextMap.Dodaj(towar.m_id, towar.TekstIdentyfikujacy());
  const uint32_t pola = towar.m_pola;
  // Each optional element is written only when its bit is set in m_pola. For example, 0x12 writes
  // KP and Na after the Id, which is always written.
  auto jest = [pola](uint32_t flag) { return (pola & flag) != 0; };
  m_zapis.OtworzElement("Towar");
  liczba(m_zapis, "Id", towar.m_id);
  if (jest(poleTyp)) {
    // Every kind other than packaging, services and sets included, is written as T.
    const std::string typ = towar.m_typ == rodzajOpakowanie ? "O" : "T";
    m_zapis.Element("Ty", &typ);
  }
  if (jest(poleSymbol)) niepusty(m_zapis, "Sy", towar.m_symbol);
  if (jest(poleKodPLU)) niepusty(m_zapis, "KP", towar.m_kodPLU);
  if (jest(poleKodKreskowy)) niepusty(m_zapis, "KK", towar.m_kodKreskowy);
  if (jest(poleDodatkoweKody)) {
    while (towar.CzyKodyKreskowe()) niepusty(m_zapis, "DK", towar.PobierzKodKreskowy());
  }
  if (jest(poleKodOpakowania)) niepusty(m_zapis, "KO", towar.m_kodOpakowania);
  if (jest(poleNazwa)) niepusty(m_zapis, "Na", towar.m_nazwa);
  if (jest(poleCena)) zapiszCeny(towar);
  if (jest(poleCenaOtwarta)) flaga(m_zapis, "CO", towar.m_cenaOtwarta != 0);
  // A negative VAT, group or unit (default -1) means unset and is skipped even when flagged.
  if (jest(poleVAT) && towar.m_vat >= 0) liczba(m_zapis, "Va", towar.m_vat);
  if (jest(poleGrupa) && towar.m_grupa >= 0) liczba(m_zapis, "Gr", towar.m_grupa);
  if (jest(poleJM) && towar.m_jm >= 0) liczba(m_zapis, "JM", towar.m_jm);
  if (jest(polePolaWlasne)) zapiszPolaWlasne(towar);
  if (jest(poleWagowy)) flaga(m_zapis, "Wa", towar.m_wagowy != 0);
  if (jest(poleOpis)) niepusty(m_zapis, "Op", towar.m_opis);
  if (jest(poleUwagi)) niepusty(m_zapis, "Uw", towar.m_uwagi);
  // A period of zero or less is skipped.
  if (jest(poleOkresWaznosci) && towar.m_okresWaznosci > 0) liczba(m_zapis, "OW", towar.m_okresWaznosci);
  if (jest(poleDataWaznosci)) m_zapis.ElementData("DW", towar.m_dataWaznosci.date, towar.m_dataWaznosci.valid);
  if (jest(poleSWW)) niepusty(m_zapis, "SW", towar.m_sww);
  if (jest(polePKWiU)) niepusty(m_zapis, "PK", towar.m_pkwiu);
  m_zapis.ZamknijElement("Towar");
  ++m_liczbaTowarow;
  // The text is handed to the file once it reaches 256 KiB. Without an open stream it all stays in
  // memory until Zakoncz.
  if (m_strumienDanych.IsOpen() && m_zapis.Tekst().size() >= kPorcjaDanych) przelejDane();
  return true;
}

void CTransmisjaXml::zapiszCeny(CTowarUni& towar) {
  const int32_t count = towar.LiczbaCen();
  // One price is written without an id; with several, each mapped position gets an id attribute.
  // Example: ids 1, -1, 2 give two Ce elements, with ids 1 and 2. A count of zero writes nothing.
  if (count == 1) {
    m_zapis.ElementKwota("Ce", towar.Cena(0), 2);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t id = towar.IdCenyWUrzadzeniu(i);
    if (id == -1) continue;
    const AtrybutyXml attributes{{"id", std::to_string(id)}};
    m_zapis.ElementKwota("Ce", towar.Cena(i), 2, &attributes);
  }
}

void CTransmisjaXml::zapiszPolaWlasne(CTowarUni& towar) {
  static const char* const kName = "W\xb3";
  const int32_t count = towar.LiczbaPolWlasnych();
  // Same scheme as the prices: a single field has no id, and unmapped positions are skipped.
  if (count == 1) {
    const std::string text = towar.PoleWlasne(0);
    m_zapis.Element(kName, &text);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t id = towar.IdPolaWlasnegoWUrzadzeniu(i);
    if (id == -1) continue;
    const std::string text = towar.PoleWlasne(i);
    const AtrybutyXml attributes{{"id", std::to_string(id)}};
    m_zapis.Element(kName, &text, &attributes);
  }
}

bool CTransmisjaXml::TestujPolaczenie() { return UruchomProgram(true); }

void CTransmisjaXml::FunkcjaSpecjalna() {
  if (m_funkcjaSpecjalna == 59 || m_funkcjaSpecjalna == 60) {
    // A date with no text gives an empty attribute. Both attributes go onto the Data element
    // below.
    m_zapis.DodajAtrybut("od", dob::unicore::tekstDaty(config().NaglowekData1()).value_or(""), true);
    m_zapis.DodajAtrybut("do", dob::unicore::tekstDaty(config().NaglowekData2()).value_or(""));
    m_zapis.ElementZAtrybutami("Data", nullptr);
  }
  UruchomProgram(true);
  // Aborted counts as a failure here, as an error does.
  if (m_funkcjaSpecjalna == 35 && Wynik() != dob::status::rtcdError && Wynik() != dob::status::rtcdAborted) {
    int32_t& configured = config().Skonfigurowany();
    // Keeps the upper bits and sets the low byte to 1; for example, 0x1203 becomes 0x1201.
    configured = static_cast<int32_t>((static_cast<uint32_t>(configured) & ~0xFFu) | 1u);
    config().UstawZmiane(true);
  }
}

bool CTransmisjaXml::Zakoncz() {
  // Clearing the flag makes a second call fail, since Dane is already closed.
  if (!m_rozpoczety || !m_zapis.ZamknijElement("Dane")) return false;
  m_rozpoczety = false;
  std::error_code error;
  if (m_strumienDanych.IsOpen()) {
    // The remaining text goes to the stream before Finish completes the file.
    przelejDane();
    if (m_strumienDanych.Finish(error)) return true;
  } else {
    // The same bytes as the streamed path: the declaration, then the CR LF converted document.
    const std::string bytes = naglowekDanych() + dob::xml::toCrLf(m_zapis.Tekst());
    if (dob::os::writeWholeFile(dob::util::toFileSystemPath(plikDanych(dob::unicore::kSterUniXml)), bytes, error))
      return true;
  }
  // The error comes from whichever path failed.
  bladPlikuWymiany(kNieZapisanoTekst, dob::unicore::kSterUniXml, error);
  return false;
}
