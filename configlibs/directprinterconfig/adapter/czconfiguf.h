// CCzConfigUF: the direct printer's configuration of one device, read from the host's DobUFKonfiguracja (and
// DobUFKonfiguracja2): the host's values, the settings record (its layout is the configuration library's: Data),
// the VAT, price and department maps, the host's sets; written back by the save scope, and through
// DobUFKonfiguracjaUzytkownika for the dialogs. The configuration library completes it (CCzConfigThermal) with
// the record's settings and the hooks.
//
// The driver builds one per task and reads the host on the thread that prepares the task; afterwards the printer
// thread only reads it. Nothing is locked.
//
// Host calls: a held interface that is missing raises _com_error(E_POINTER); a failed host call raises the
// failure with the interface's id. CzytajZHosta, ZapiszDoKonfiguracji and Podlacz show such a failure in a
// message box and answer false; the other operations pass it to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "configlibs/directprinterconfig/adapter/configuf.h"
#include "configlibs/directprinterconfig/adapter/maps.h"
#include "framework/config/comreport.h"
#include "framework/config/propertyarray.h"
#include "framework/util/msgbox.h"
#include "framework/util/textpath.h"
#include "interfaces/idobuf.h"
#include "platform/com/bstr.h"
#include "platform/com/comerror.h"
#include "platform/com/comptr.h"
#include "platform/text/format.h"

namespace thermal {

namespace hostio {

// Reads of host values: a failed call raises the failure with the interface's id.
template <class Interface, class Value>
Value get(Interface& object, HRESULT (Interface::*getter)(Value*)) {
  Value value{};
  dob::com::raiseOnFailure((object.*getter)(&value), dob::com::iidOf<Interface>());
  return value;
}

template <class Interface>
std::string getText(Interface& object, HRESULT (Interface::*getter)(BSTR*)) {
  dob::com::Bstr value;
  dob::com::raiseOnFailure((object.*getter)(value.put()), dob::com::iidOf<Interface>());
  return value.toCp1250();
}

template <class Interface>
bool getBool(Interface& object, HRESULT (Interface::*getter)(VARIANT_BOOL*)) {
  return get(object, getter) != VARIANT_FALSE;
}

template <class Interface, class Target>
void getArray(Interface& object, HRESULT (Interface::*getter)(VARIANT*), Target& target) {
  dob::com::Variant value;
  dob::com::raiseOnFailure((object.*getter)(value.put()), dob::com::iidOf<Interface>());
  target.Attach(*value.get());
}

// The host's map array, read into the map's host side afresh.
template <class Interface>
void getMap(Interface& object, HRESULT (Interface::*getter)(VARIANT*), CMapPropertyGroupBase& map) {
  CPropertyArray array;
  getArray(object, getter, array);
  map.ResetHost();
  map.FillFromHost(array);
}

// Writes of host values: the answers of puts are not consulted, except where the caller says.
template <class Interface>
HRESULT putText(Interface& object, HRESULT (Interface::*putter)(BSTR), const std::string& text) {
  dob::com::Bstr value = dob::com::Bstr::fromCp1250(text);
  if (value.get() == nullptr && !text.empty()) _com_issue_error(E_OUTOFMEMORY);
  return (object.*putter)(value.get());
}

template <class Interface>
HRESULT putMap(Interface& object, HRESULT (Interface::*putter)(VARIANT), const CMapPropertyGroupBase& map) {
  dob::com::Variant value;
  if (!map.BuildPut(*value.get())) _com_issue_error(E_OUTOFMEMORY);
  return (object.*putter)(*value.get());
}

// The held interface, or _com_error(E_POINTER).
template <class Interface>
Interface& held(const dob::com::ComPtr<Interface>& pointer) {
  if (!pointer) _com_issue_errorex(E_POINTER, dob::com::iidOf<Interface>());
  return *pointer;
}

}  // namespace hostio

// Data: the settings record (kSize bytes in the host's Konfiguracja array; fromBytes, toBytes, value-initialised
// to zeros). Vat, Cena, Dzial: the maps (CMapaThermal). About: the library's about data (Wczytaj, Zwolnij,
// ZnajdzModel, Dane).
template <class Data, class Vat, class Cena, class Dzial, class About>
class CCzConfigUF : public IConfigForDialog, public virtual CConfigUF {
 public:
  CCzConfigUF() { m_magazyn.Reset(); }
  // With a host configuration held: the maps emptied and the about data released; then every host interface.
  ~CCzConfigUF() override {
    if (m_host) {
      m_vat.Clear();
      m_cena.Clear();
      m_dzial.Clear();
      m_about.Zwolnij();
    }
  }
  CCzConfigUF(const CCzConfigUF&) = delete;
  CCzConfigUF& operator=(const CCzConfigUF&) = delete;

  // ---- Reading the host ---------------------------------------------------------------------------------------

  // Reads the whole configuration. False, after a message box, for a model this driver does not know, a failed
  // hook or a failed host call. A failure of the query for DobUFKonfiguracja2 other than E_NOINTERFACE raises.
  bool CzytajZHosta(DobUFKonfiguracja* host) {
    m_host = host;
    m_host2 = nullptr;
    if (m_host) {
      const HRESULT hr = m_host->QueryInterface(IID_DobUFKonfiguracja2, m_host2.putVoid());
      if (hr != E_NOINTERFACE) dob::com::raiseOnFailure(hr, IID_DobUFKonfiguracja2);
    }
    try {
      return readHost();
    } catch (const _com_error& error) {
      ReportComError(error);
      return false;
    }
  }

  // CzytajZHosta, then keeps the user configuration and reads its sets (directprinterdialogs).
  bool Podlacz(DobUFKonfiguracja* host, DobUFKonfiguracjaUzytkownika* user) {
    if (!CzytajZHosta(host)) return false;
    try {
      m_user = user;
      return WczytajZbiory();
    } catch (const _com_error& error) {
      ReportComError(error);
      return false;
    }
  }

  // Lets go of the host (directprinterdialogs, at the end of each entry point): with a host configuration held
  // the maps are emptied and the about data released, then the host configuration and the user configuration
  // go. DobUFKonfiguracja2 stays until the next host read.
  void Odlacz() {
    if (m_host) {
      m_dzial.Clear();
      m_cena.Clear();
      m_vat.Clear();
      m_about.Zwolnij();
      m_host = nullptr;
    }
    m_user = nullptr;
  }

  // ---- Writing back -------------------------------------------------------------------------------------------

  // By the save scope: the record into the byte array; the VAT and department maps to the host configuration;
  // the price map to the user configuration; the medium, then ZapiszMedium. Last, always, the byte array.
  bool ZapiszDoKonfiguracji() {
    try {
      DobUFKonfiguracja& host = hostio::held(m_host);
      if (m_zakres & kZakresUstawienia) recordToArray();
      if (m_zakres & kZakresMapaVAT) hostio::putMap(host, &DobUFKonfiguracja::put_MapaVAT, m_vat);
      if (m_zakres & kZakresMapaDzialGrupa) hostio::putMap(host, &DobUFKonfiguracja::put_MapaDzialGrupa, m_dzial);
      if (m_zakres & kZakresMapaCena) {
        hostio::putMap(hostio::held(m_user), &DobUFKonfiguracjaUzytkownika::put_MapaCena, m_cena);
      }
      if (m_zakres & kZakresMedium) {
        hostio::putText(host, &DobUFKonfiguracja::put_Medium, m_medium);
        dob::com::raiseOnFailure(host.ZapiszMedium(), IID_DobUFKonfiguracja);
      }
      // The record ends the write-back: a host that could not keep it has not saved the configuration.
      dob::com::raiseOnFailure(host.put_Konfiguracja(m_konfiguracja.Value()), IID_DobUFKonfiguracja);
      return true;
    } catch (const _com_error& error) {
      ReportComError(error);
      return false;
    }
  }

  bool ZapiszDoHosta() override {
    if (m_user && !ZapiszWszystkoDoHosta()) return false;
    if (m_host && m_changed) return ZapiszDoKonfiguracji();
    return true;
  }

  bool ZapiszWszystkoDoHosta() override {
    DobUFKonfiguracjaUzytkownika& user = hostio::held(m_user);
    hostio::putText(user, &DobUFKonfiguracjaUzytkownika::put_Nazwa, m_nazwa);
    user.put_Magazyn(m_magazyn.id);
    hostio::putText(user, &DobUFKonfiguracjaUzytkownika::put_Komputer, m_komputer);
    hostio::putText(user, &DobUFKonfiguracjaUzytkownika::put_Medium, m_medium);
    user.put_DostepnePrzezSiec(m_dostepnePrzezSiec ? VARIANT_TRUE : VARIANT_FALSE);
    hostio::putMap(user, &DobUFKonfiguracjaUzytkownika::put_MapaVAT, m_vat);
    hostio::putMap(user, &DobUFKonfiguracjaUzytkownika::put_MapaCena, m_cena);
    hostio::putMap(user, &DobUFKonfiguracjaUzytkownika::put_MapaDzialGrupa, m_dzial);
    return true;
  }

  bool Zapisz(int32_t flags) override {
    if (flags & kZakresUstawienia) recordToArray();
    if (flags & kZakresWartosci) {
      DobUFKonfiguracjaUzytkownika& user = hostio::held(m_user);
      DobUFKonfiguracja& host = hostio::held(m_host);
      hostio::putText(user, &DobUFKonfiguracjaUzytkownika::put_Nazwa, m_nazwa);
      hostio::putText(user, &DobUFKonfiguracjaUzytkownika::put_Medium, m_medium);
      user.put_DostepnePrzezSiec(m_dostepnePrzezSiec ? VARIANT_TRUE : VARIANT_FALSE);
      hostio::putText(user, &DobUFKonfiguracjaUzytkownika::put_Komputer, m_komputer);
      dob::com::raiseOnFailure(host.put_Konfiguracja(m_konfiguracja.Value()), IID_DobUFKonfiguracja);
      dob::com::raiseOnFailure(user.Zapisz(), IID_DobUFKonfiguracjaUzytkownika);
    }
    if (flags & kZakresMapaVAT) hostio::putMap(hostio::held(m_user), &DobUFKonfiguracjaUzytkownika::put_MapaVAT, m_vat);
    if (flags & kZakresMapaCena) {
      hostio::putMap(hostio::held(m_user), &DobUFKonfiguracjaUzytkownika::put_MapaCena, m_cena);
    }
    if (flags & kZakresMapaDzialGrupa) {
      hostio::putMap(hostio::held(m_user), &DobUFKonfiguracjaUzytkownika::put_MapaDzialGrupa, m_dzial);
    }
    return true;
  }

  bool Wczytaj(int32_t flags) override {
    if (flags & kZakresWartosci) {
      dob::com::raiseOnFailure(hostio::held(m_user).Wczytaj(), IID_DobUFKonfiguracjaUzytkownika);
      DobUFKonfiguracja& host = hostio::held(m_host);
      m_nazwa = hostio::getText(host, &DobUFKonfiguracja::get_Nazwa);
      m_medium = hostio::getText(host, &DobUFKonfiguracja::get_Medium);
      m_dostepnePrzezSiec = hostio::getBool(host, &DobUFKonfiguracja::get_DostepnePrzezSiec);
      m_komputer = hostio::getText(host, &DobUFKonfiguracja::get_Komputer);
      hostio::getArray(host, &DobUFKonfiguracja::get_Konfiguracja, m_konfiguracja);
    }
    if ((flags & kZakresUstawienia) && !arrayToRecord(true)) return false;
    readMaps(flags);
    return true;
  }

  bool ZapiszWszystko() override { return Zapisz(kZakresWartosci | kZakresUstawienia); }
  bool WczytajWszystko() override { return Wczytaj(kZakresWartosci | kZakresUstawienia); }

  bool ZapiszKonfiguracje() override {
    DobUFKonfiguracjaUzytkownika& user = hostio::held(m_user);
    recordToArray();
    dob::com::raiseOnFailure(hostio::held(m_host).put_Konfiguracja(m_konfiguracja.Value()), IID_DobUFKonfiguracja);
    dob::com::raiseOnFailure(user.Zapisz(), IID_DobUFKonfiguracjaUzytkownika);
    return true;
  }

  bool WczytajKonfiguracje() override {
    dob::com::raiseOnFailure(hostio::held(m_user).Wczytaj(), IID_DobUFKonfiguracjaUzytkownika);
    hostio::getArray(hostio::held(m_host), &DobUFKonfiguracja::get_Konfiguracja, m_konfiguracja);
    arrayToRecord(false);
    return true;
  }

  bool WczytajMapy() override {
    readMaps(kZakresMapaVAT | kZakresMapaCena | kZakresMapaDzialGrupa);
    return true;
  }

  bool WczytajZbiory() override {
    DobUFKonfiguracjaUzytkownika& user = hostio::held(m_user);
    hostio::getArray(user, &DobUFKonfiguracjaUzytkownika::get_ZbiorMagazyn, m_zbiorMagazyn);
    hostio::getArray(user, &DobUFKonfiguracjaUzytkownika::get_ZbiorCena, m_zbiorCena);
    hostio::getArray(user, &DobUFKonfiguracjaUzytkownika::get_ZbiorGrupa, m_zbiorGrupa);
    return true;
  }

  bool CzyPoprawnaNazwa(const std::string& name) override {
    dob::com::Bstr text = dob::com::Bstr::fromCp1250(name);
    VARIANT_BOOL valid = VARIANT_FALSE;
    dob::com::raiseOnFailure(hostio::held(m_user).CzyPoprawnaNazwa(text.get(), &valid),
                             IID_DobUFKonfiguracjaUzytkownika);
    return valid != VARIANT_FALSE;
  }

  // Hooks: the configuration library overrides them.
  bool UstawDomyslne() override { return true; }
  bool KonwertujKonfiguracje(const uint8_t*, size_t) override { return true; }
  bool PoWczytaniuModelu() override { return true; }
  bool PoWczytaniu() override { return true; }

  // ---- CConfigUF ----------------------------------------------------------------------------------------------

  bool UstawZmiane(bool changed) override { return std::exchange(m_changed, changed); }
  bool CzyZmiana() override { return m_changed; }
  int32_t IdDobUF() override { return m_idDobUF; }
  std::string& Nazwa() override { return m_nazwa; }
  std::string& UF() override { return m_uf; }
  int32_t& KodModelu() override { return m_kodModelu; }
  std::string& Komputer() override { return m_komputer; }
  CPozycjaListy& Magazyn() override { return m_magazyn; }
  std::string& Medium() override { return m_medium; }
  bool& DostepnePrzezSiec() override { return m_dostepnePrzezSiec; }
  bool CzyBinarnyZapisTransmisji() override { return m_binarnyZapis; }
  bool CzyPolaczenieSieciowe() override { return m_polaczenieSieciowe; }
  std::string KatalogDanych() override { return m_katalogDanych; }
  std::string KatalogDanychPodmiotu() override { return m_katalogDanychPodmiotu; }
  std::string KatalogSterownika() override { return m_katalogSterownika; }
  std::string HelpFileName() override { return m_helpFileName; }
  std::string ReservedText() override { return m_reservedText; }
  bool CzyIdentOpakowan() override { return false; }
  bool CzyWydrukFiskalny() override { return true; }
  bool CzyRaportFiskalny() override { return true; }
  bool CzySprawdzenieTowarow() override { return true; }
  bool CzySprawdzeniePolaczenia() override { return true; }
  bool CzyFunkcjeSpecjalne() override { return true; }
  bool CzyImportTowarow() override { return false; }
  int32_t DomyslnyDzial() override { return -1; }
  int32_t DomyslnaJednostka() override { return -1; }
  bool WyswietlanieDialogow() override { return m_wyswietlanieDialogow; }
  bool BlokadaEdycji() override { return m_blokadaEdycji; }
  CPropertySet& ZbiorVAT() override { return m_zbiorVAT; }
  int32_t UstawZakresZapisu(int32_t mask) override { return std::exchange(m_zakres, mask); }
  int32_t ZakresZapisu() override { return m_zakres; }

  // ---- Further state ------------------------------------------------------------------------------------------

  Data& Ustawienia() { return m_record; }
  Vat& MapaVATThermal() { return m_vat; }
  Cena& MapaCena() { return m_cena; }
  Dzial& MapaDzialGrupa() { return m_dzial; }
  About& AboutThermal() { return m_about; }
  CPropertySet& ZbiorMagazyn() { return m_zbiorMagazyn; }
  CPropertySet& ZbiorCena() { return m_zbiorCena; }
  CPropertySet& ZbiorGrupa() { return m_zbiorGrupa; }
  // The host's Konfiguracja array as it stands (the record goes into it when written back).
  const CPropertyArray& Konfiguracja() const { return m_konfiguracja; }

 protected:
  Data m_record{};
  Vat m_vat;
  Cena m_cena;
  Dzial m_dzial;
  About m_about;

 private:
  static constexpr const char* kUnsupportedModel = "Ten sterownik nie obs\xB3uguje urz\xB9" "dzenia o nazwie '%s'";

  bool readHost() {
    m_kodModelu = 0;
    DobUFKonfiguracja& host = hostio::held(m_host);
    m_idDobUF = hostio::get(host, &DobUFKonfiguracja::get_IdDobUF);
    m_nazwa = hostio::getText(host, &DobUFKonfiguracja::get_Nazwa);
    m_uf = hostio::getText(host, &DobUFKonfiguracja::get_UF);
    readMagazyn(host);
    m_komputer = hostio::getText(host, &DobUFKonfiguracja::get_Komputer);
    m_medium = hostio::getText(host, &DobUFKonfiguracja::get_Medium);
    hostio::getArray(host, &DobUFKonfiguracja::get_Konfiguracja, m_konfiguracja);
    m_dostepnePrzezSiec = hostio::getBool(host, &DobUFKonfiguracja::get_DostepnePrzezSiec);
    m_polaczenieSieciowe = hostio::getBool(host, &DobUFKonfiguracja::get_CzyPolaczenieSieciowe);
    m_binarnyZapis = hostio::getBool(host, &DobUFKonfiguracja::get_CzyBinarnyZapisTransmisji);
    m_katalogDanych = hostio::getText(host, &DobUFKonfiguracja::get_KatalogDanych);
    m_katalogDanychPodmiotu = hostio::getText(host, &DobUFKonfiguracja::get_KatalogDanychPodmiotu);
    m_katalogSterownika = hostio::getText(host, &DobUFKonfiguracja::get_KatalogSterownika);
    m_helpFileName = hostio::getText(host, &DobUFKonfiguracja::get_HelpFileName);
    m_reservedText = hostio::getText(host, &DobUFKonfiguracja::get_ReservedText);
    hostio::getArray(host, &DobUFKonfiguracja::get_ZbiorVAT, m_zbiorVAT);
    if (m_host2) {
      m_wyswietlanieDialogow = hostio::getBool(*m_host2, &DobUFKonfiguracja2::get_WyswietlanieDialogow);
      m_blokadaEdycji = hostio::getBool(*m_host2, &DobUFKonfiguracja2::get_BlokadaEdycji);
    }
    m_about.Wczytaj();
    m_helpFileName = completedHelpFileName(m_helpFileName, m_katalogSterownika, m_about.NazwaPlikuPomocy());

    const int32_t model = m_about.ZnajdzModel(m_uf);
    if (model < 0) {
      messageBoxText(dob::text::format(kUnsupportedModel, m_uf.c_str()), MB_OK | MB_ICONERROR);
      return false;
    }
    m_kodModelu = m_about.KodModelu(model);
    m_vat.KodModelu() = m_cena.KodModelu() = m_dzial.KodModelu() = m_kodModelu;
    if (!PoWczytaniuModelu()) return false;
    m_vat.Wymiaruj();
    m_cena.Wymiaruj();
    m_dzial.Wymiaruj();
    if (!arrayToRecord(true)) return false;
    m_dzial.DefaultPosition() = DomyslnyDzial();
    const bool maps = WczytajMapy();
    return PoWczytaniu() && maps;
  }

  // The warehouse: item 0 of the host's array (row 0 the id, row 1 the name); an empty array keeps the default.
  void readMagazyn(DobUFKonfiguracja& host) {
    CPropertySet warehouse;
    hostio::getArray(host, &DobUFKonfiguracja::get_Magazyn, warehouse);
    if (warehouse.Count() < 1) return;
    m_magazyn.id = warehouse.Array().TryGetLong(0, 0).value_or(-1);
    m_magazyn.name = warehouse.Array().GetString(1, 0);
  }

  void readMaps(int32_t flags) {
    DobUFKonfiguracja& host = hostio::held(m_host);
    if (flags & kZakresMapaVAT) hostio::getMap(host, &DobUFKonfiguracja::get_MapaVAT, m_vat);
    if (flags & kZakresMapaCena) hostio::getMap(host, &DobUFKonfiguracja::get_MapaCena, m_cena);
    if (flags & kZakresMapaDzialGrupa) hostio::getMap(host, &DobUFKonfiguracja::get_MapaDzialGrupa, m_dzial);
  }

  // The record from the byte array: exactly Data::kSize bytes are taken as they are; any other size marks the
  // configuration changed and gives the defaults, converted from the bytes when there are any. With
  // `hooksDecide` false the hooks' answers are not looked at.
  bool arrayToRecord(bool hooksDecide) {
    const std::vector<uint8_t> bytes = m_konfiguracja.TryGetBytes().value_or(std::vector<uint8_t>());
    if (bytes.size() == Data::kSize) {
      m_record.fromBytes(bytes.data());
      return true;
    }
    m_changed = true;
    m_record = Data{};
    if (!UstawDomyslne() && hooksDecide) return false;
    if (!bytes.empty() && !KonwertujKonfiguracje(bytes.data(), bytes.size()) && hooksDecide) return false;
    return true;
  }

  void recordToArray() {
    std::vector<uint8_t> bytes(Data::kSize);
    m_record.toBytes(bytes.data());
    if (!m_konfiguracja.PutBytes(bytes)) _com_issue_error(E_OUTOFMEMORY);
  }

  int32_t m_idDobUF = 0;
  std::string m_nazwa;
  std::string m_uf;
  int32_t m_kodModelu = 0;
  std::string m_komputer;
  CPozycjaListy m_magazyn;
  std::string m_medium;
  bool m_polaczenieSieciowe = false;
  bool m_binarnyZapis = false;
  bool m_dostepnePrzezSiec = false;
  std::string m_katalogDanych;
  std::string m_katalogDanychPodmiotu;
  std::string m_katalogSterownika;
  std::string m_helpFileName;
  std::string m_reservedText;
  bool m_wyswietlanieDialogow = true;
  bool m_blokadaEdycji = false;
  CPropertyArray m_konfiguracja;
  CPropertySet m_zbiorMagazyn;
  CPropertySet m_zbiorVAT;
  CPropertySet m_zbiorCena;
  CPropertySet m_zbiorGrupa;
  dob::com::ComPtr<DobUFKonfiguracja> m_host;
  dob::com::ComPtr<DobUFKonfiguracja2> m_host2;
  dob::com::ComPtr<DobUFKonfiguracjaUzytkownika> m_user;
  bool m_changed = false;
  int32_t m_zakres = kZakresUstawienia;
};

}  // namespace thermal
