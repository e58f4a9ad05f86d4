// The configuration of one direct-printer device as the driver and its dialogs see it. CConfigUF answers the
// host's values of the configuration; IConfigForDialog reads, reloads and writes it back. The object behind both
// is the configuration library's CCzConfigThermal (configlibs/directprinterconfig), built on the adapter
// template CCzConfigUF (czconfiguf.h).
//
// What every driver's configuration answers is framework/config/deviceconfig.h, the base of CConfigUF; the rest
// is the direct printer's own: the universal drivers' configuration (framework/config) has classes of the same
// names with other operations, hence the namespace.
#pragma once

#include <cstdint>
#include <string>

#include "framework/config/deviceconfig.h"
#include "framework/config/positions.h"
#include "framework/config/propertyarray.h"

struct DobUFKonfiguracja;
struct DobUFKonfiguracjaUzytkownika;

namespace thermal {

// Model codes.
inline constexpr int32_t kModelThermal2001 = 1;
inline constexpr int32_t kModelInnovaProfit = 2;
inline constexpr int32_t kModelInnovaMarket = 4;
inline constexpr int32_t kModelTemo = 8;
// INNOVA PROFIT and INNOVA MARKET share their frames, as do THERMAL 2001 and temo.
inline constexpr bool isInnovaModel(int32_t code) { return code == kModelInnovaProfit || code == kModelInnovaMarket; }
inline constexpr bool isThermalOrTemoModel(int32_t code) { return code == kModelThermal2001 || code == kModelTemo; }

// Save-scope bits (ZakresZapisu) and the flags of Zapisz and Wczytaj.
inline constexpr int32_t kZakresWartosci = 0x1;
inline constexpr int32_t kZakresUstawienia = 0x2;
inline constexpr int32_t kZakresMedium = 0x10;
inline constexpr int32_t kZakresMapaVAT = 0x100;
inline constexpr int32_t kZakresMapaDzialGrupa = 0x200;
inline constexpr int32_t kZakresMapaCena = 0x400;

class CConfigUF : public CConfigUrzadzenia {
 public:
  virtual int32_t& KodModelu() = 0;
  virtual CPozycjaListy& Magazyn() = 0;
  // KatalogDanych is the host's data folder as the host gave it; Medium the serial port's name.
  // What the printers offer, the same for every model: CzyIdentOpakowan false (packages are not identified
  // apart), CzyImportTowarow false, and these true.
  virtual bool CzyWydrukFiskalny() = 0;
  virtual bool CzyRaportFiskalny() = 0;
  virtual bool CzySprawdzenieTowarow() = 0;
  virtual bool CzySprawdzeniePolaczenia() = 0;
  virtual bool CzyFunkcjeSpecjalne() = 0;
  // How goods are identified (the configuration library's choice).
  virtual int32_t IdentyfikatorTowaru() = 0;
  virtual int32_t DomyslnyDzial() = 0;          // -1: none
  virtual int32_t DomyslnaJednostka() = 0;      // -1: none
};

class IConfigForDialog {
 public:
  virtual ~IConfigForDialog() = default;

  // The host's answer whether no other device has the name.
  virtual bool CzyPoprawnaNazwa(const std::string& name) = 0;
  virtual bool ZapiszWszystko() = 0;  // Zapisz(kZakresWartosci | kZakresUstawienia)
  virtual bool WczytajWszystko() = 0;
  virtual bool ZapiszDoHosta() = 0;
  virtual bool Zapisz(int32_t flags) = 0;
  virtual bool Wczytaj(int32_t flags) = 0;
  virtual bool ZapiszKonfiguracje() = 0;
  virtual bool WczytajKonfiguracje() = 0;
  virtual bool WczytajMapy() = 0;
  // Hooks of the configuration library: the record's defaults, the conversion of a record of another size,
  // and two checks after the model and after everything is read.
  virtual bool UstawDomyslne() = 0;
  virtual bool KonwertujKonfiguracje(const uint8_t* bytes, size_t count) = 0;
  virtual bool WczytajZbiory() = 0;
  virtual bool ZapiszWszystkoDoHosta() = 0;
  virtual bool PoWczytaniuModelu() = 0;
  virtual bool PoWczytaniu() = 0;
};

}  // namespace thermal
