// The configuration printout of the direct printer (see printout.h).
#include "dialogs/directprinter/printout.h"

#include "platform/os/resources.h"
#include "platform/text/codepage.h"

namespace dob::dialogs::thermaldlg {

namespace {

using dob::text::utf8ToCp1250;

const thermal::ThermalModelRecord* modelOfCode(const thermal::ThermalAboutRecord* about, int32_t code) {
  for (int32_t i = 0; about != nullptr && i < about->modelCount; ++i) {
    if (about->models[i].code == code) return &about->models[i];
  }
  return nullptr;
}

std::string resource(unsigned id) { return dob::os::resourceString(id); }

}  // namespace

CThermalPrintout::CThermalPrintout(thermal::CCzConfigThermal& configuration, int32_t mask)
    : m_config(configuration), m_mask(mask), m_model(modelOfCode(configuration.About().Dane(), configuration.KodModelu())) {
  const LONG kind = m_model != nullptr && m_model->producer != nullptr ? m_model->producer->deviceKind : 2;
  setDevice(configuration.Nazwa(), kind);
}

void CThermalPrintout::thermalPrintSection(bool withSectionEnd) {
  beginPrintout();
  generalSection(withSectionEnd);
  connectionSection(withSectionEnd);
  vatSection(withSectionEnd);
  additionalSection(withSectionEnd);
}

void CThermalPrintout::yesNoLine(const char* utf8Label, bool flag) {
  lines() << utf8ToCp1250(utf8Label) << PrintYesNo{flag} << kEndLine;
}

void CThermalPrintout::generalSection(bool withSectionEnd) {
  sectionTitle(utf8ToCp1250("Urządzenie"));
  lines() << "Typ: " << PrintDeviceKind{deviceKind()} << kEndLine;
  labelValue("Model: ", m_config.UF());
  if (withSectionEnd) endSection();

  const thermal::ThermalAboutRecord* about = m_config.About().Dane();
  sectionTitle("Sterownik");
  labelValue("Nazwa sterownika: ", about != nullptr ? resource(about->idsNazwa) : std::string());
  labelValue("Wersja sterownika: ", about != nullptr ? resource(about->idsWersja) : std::string());
  labelValue("Producent sterownika: ", about != nullptr ? resource(about->idsProducent) : std::string());
  if (withSectionEnd) endSection();

  sectionTitle("Podstawowe parametry konfiguracji");
  labelValue(utf8ToCp1250("Nazwa urządzenia w programie: "), m_config.Nazwa());
  labelValue(utf8ToCp1250("Podłączone do komputera: "), m_config.Komputer());
  yesNoLine("Dostępne przez sieć: ", m_config.DostepnePrzezSiec());
  yesNoLine("Podłączone do innego komputera: ", m_config.CzyPolaczenieSieciowe());
  if (deviceKind() == 1) labelValue("W programie przyporz\xB9" "dkowane do magazynu: ", m_config.Magazyn().name);
  labelValue("Katalog danych: ", m_config.KatalogDanych());
  if (withSectionEnd) endSection();
}

void CThermalPrintout::connectionSection(bool withSectionEnd) {
  sectionTitle(utf8ToCp1250("Parametry połączenia"));
  labelValue(utf8ToCp1250("Podłączone do portu: "), m_config.Medium());
  lines() << "Czas na potwierdzenie lub zmiane papieru [min] : " << m_config.CzasPotwierdzenia() << kEndLine;
  if (withSectionEnd) endSection();
}

void CThermalPrintout::vatSection(bool withSectionEnd) {
  sectionTitle("Mapowanie stawek VAT (nazwa w urz\xB9" "dzeniu - symbol w programie)");
  const thermal::CCzVATThermal& vat = m_config.MapaVAT();
  for (int32_t i = 0; i < vat.DeviceList().Count(); ++i) {
    const CPozycjaListy host = vat.HostList().Item(i);
    if (host.id == -1) continue;
    lines() << vat.DeviceList().Item(i).name << " - " << host.name << kEndLine;
  }
  if (withSectionEnd) endSection();
}

// The switches of non-fiscal documents on the original, discounts and the transaction number are printed for the
// POSNET printers only; the units and payment forms switches and the port speed are not printed.
void CThermalPrintout::additionalSection(bool withSectionEnd) {
  const bool posnet = thermal::isThermalOrTemoModel(m_config.KodModelu());
  sectionTitle("Dodatkowe parametry konfiguracji");
  labelValue("Dodatkowa linia paragonu nr 1: ", m_config.LiniaDodatkowa1());
  labelValue("Dodatkowa linia paragonu nr 2: ", m_config.LiniaDodatkowa2());
  labelValue("Dodatkowa linia paragonu nr 3: ", m_config.LiniaDodatkowa3());
  labelValue("Oznaczenie terminala: ", m_config.OznaczenieTerminala());
  lines() << "Czas przed otwarciem szuflady [ms]: " << m_config.CzasPrzedOtwarciemSzuflady() << kEndLine;
  if (posnet) yesNoLine("Drukowanie dokumentów niefiskalnych na oryginale: ", m_config.DrukowanieNiefiskalnychNaOryginale());
  yesNoLine("Kontrolowanie daty i czasu w drukarce przed rejestracją dokumentu: ", m_config.KontrolaDatyICzasu());
  yesNoLine("Otwarcie szufaldy po zakończeniu rejestracji dokumentu: ", m_config.OtwieranieSzuflady());
  if (posnet) {
    yesNoLine("Drukowanie informacji o rabatach: ", m_config.DrukowanieRabatow());
    yesNoLine("Drukowanie systemowego numeru transakcji wg komputera: ", m_config.DrukowanieNumeruTransakcji());
  }
  if (withSectionEnd) endSection();
}

bool printConfiguration(thermal::CCzConfigThermal& configuration, int32_t mask) {
  CThermalPrintout printout(configuration, mask);
  return printout.printConfiguration();
}

}  // namespace dob::dialogs::thermaldlg
