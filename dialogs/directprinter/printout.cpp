// The configuration printout of the direct printer (see printout.h).
#include "dialogs/directprinter/printout.h"

#include "platform/os/resources.h"
#include "platform/text/codepage.h"

namespace dob::dialogs::thermaldlg {

namespace {

using dob::text::utf8ToCp1250;

// The search is linear. A null about record, or no model with that code, gives nullptr.
const thermal::ThermalModelRecord* modelOfCode(const thermal::ThermalAboutRecord* about, int32_t code) {
  for (int32_t i = 0; about != nullptr && i < about->modelCount; ++i) {
    if (about->models[i].code == code) return &about->models[i];
  }
  return nullptr;
}

std::string resource(unsigned id) { return dob::os::resourceString(id); }

}  // namespace

// The model record is looked up once, at construction, from the configuration's about data and
// model code.
CThermalPrintout::CThermalPrintout(thermal::CCzConfigThermal& configuration, int32_t mask)
    : m_config(configuration),
      m_mask(mask),
      m_model(modelOfCode(configuration.About().Dane(), configuration.KodModelu())) {
  // The device kind comes from the model's producer, with 2 used when the model or its producer is
  // unknown.
  const LONG kind = m_model != nullptr && m_model->producer != nullptr ? m_model->producer->deviceKind : 2;
  setDevice(configuration.Nazwa(), kind);
}

void CThermalPrintout::thermalPrintSection(bool withSectionEnd) {
  // The sections always print in this order, each given withSectionEnd. The mask is not consulted.
  generalSection(withSectionEnd);
  connectionSection(withSectionEnd);
  vatSection(withSectionEnd);
  additionalSection(withSectionEnd);
}

// The label is converted from UTF-8 to the code page, and the flag is printed as yes or no.
void CThermalPrintout::yesNoLine(const char* utf8Label, bool flag) {
  lines() << utf8ToCp1250(utf8Label) << PrintYesNo{flag} << kEndLine;
}

void CThermalPrintout::generalSection(bool withSectionEnd) {
  const thermal::ThermalAboutRecord* about = m_config.About().Dane();
  // The pointer to member picks which resource id to load. With no about record, the name, version
  // and producer are printed as empty texts.
  const auto text = [about](unsigned thermal::ThermalAboutRecord::*id) {
    return about != nullptr ? resource(about->*id) : std::string();
  };
  headerSections({m_config.UF(), text(&thermal::ThermalAboutRecord::idsNazwa),
                  text(&thermal::ThermalAboutRecord::idsWersja), text(&thermal::ThermalAboutRecord::idsProducent),
                  PrintoutHeader::BasicSettings{m_config.Komputer(), m_config.DostepnePrzezSiec(),
                                                m_config.CzyPolaczenieSieciowe(), m_config.Magazyn().name,
                                                m_config.KatalogDanych()}},
                 withSectionEnd);
}

void CThermalPrintout::connectionSection(bool withSectionEnd) {
  sectionTitle(utf8ToCp1250("Parametry połączenia"));
  labelValue(utf8ToCp1250("Podłączone do portu: "), m_config.Medium());
  // The port is printed through labelValue, and the confirmation time-out is streamed as its
  // number of minutes. The section end is written only when asked for.
  lines() << "Czas na potwierdzenie lub zmiane papieru [min] : " << m_config.CzasPotwierdzenia() << kEndLine;
  if (withSectionEnd) endSection();
}

void CThermalPrintout::vatSection(bool withSectionEnd) {
  const thermal::CCzVATThermal& vat = m_config.MapaVAT();
  // The device's VAT rates are printed against the host's symbols through the shared mapping
  // routine.
  mappingSection(
      "Mapowanie stawek VAT (nazwa w urz\xB9"
      "dzeniu - symbol w programie)",
      vat.DeviceList(), vat.HostList(), withSectionEnd);
}

// The switches of non-fiscal documents on the receipt roll, discounts and the transaction number are printed for the
// POSNET printers only; the units and payment forms switches and the port speed are not printed.
void CThermalPrintout::additionalSection(bool withSectionEnd) {
  // Whether the model is POSNET is decided from the configuration's current model code each time
  // the section is built.
  const bool posnet = thermal::isThermalOrTemoModel(m_config.KodModelu());
  sectionTitle("Dodatkowe parametry konfiguracji");
  labelValue("Dodatkowa linia paragonu nr 1: ", m_config.LiniaDodatkowa1());
  labelValue("Dodatkowa linia paragonu nr 2: ", m_config.LiniaDodatkowa2());
  labelValue("Dodatkowa linia paragonu nr 3: ", m_config.LiniaDodatkowa3());
  labelValue("Oznaczenie terminala: ", m_config.OznaczenieTerminala());
  lines() << "Czas przed otwarciem szuflady [ms]: " << m_config.CzasPrzedOtwarciemSzuflady() << kEndLine;
  if (posnet)
    yesNoLine("Drukowanie dokumentów niefiskalnych na oryginale: ", m_config.DrukowanieNiefiskalnychNaOryginale());
  yesNoLine("Kontrolowanie daty i czasu w drukarce przed rejestracją dokumentu: ", m_config.KontrolaDatyICzasu());
  // Lines whose labels have Polish letters go through yesNoLine for conversion; the ASCII labels
  // above are passed as they are.
  yesNoLine("Otwarcie szufaldy po zakończeniu rejestracji dokumentu: ", m_config.OtwieranieSzuflady());
  if (posnet) {
    yesNoLine("Drukowanie informacji o rabatach: ", m_config.DrukowanieRabatow());
    yesNoLine("Drukowanie systemowego numeru transakcji wg komputera: ", m_config.DrukowanieNumeruTransakcji());
  }
  if (withSectionEnd) endSection();
}

bool printConfiguration(thermal::CCzConfigThermal& configuration, int32_t mask) {
  // The printout keeps a reference to the configuration, which stays valid for the whole call. The
  // result is the shared print routine's own.
  CThermalPrintout printout(configuration, mask);
  return printout.printConfiguration();
}

}  // namespace dob::dialogs::thermaldlg
