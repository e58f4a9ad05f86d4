// The configuration object's two faces. CConfigUF is what every part of a driver reads the configuration of the
// running operation through (beside what every driver's configuration answers, deviceconfig.h; KatalogDanych is
// the data folder with the configuration's id subfolder, ending in '/'); IConfigForDialog is what the engine and
// the configuration dialogs attach, reload and write the configuration through. Both are plain virtual interfaces of one object (CCzConfigUni): CConfigUF is
// its virtual base. "desc" below is the model's descriptor; without one those operations answer 0, false, an
// empty text or the default goods rules.
#pragma once

#include <cstdint>
#include <string>

#include "framework/config/deviceconfig.h"
#include "framework/config/maps.h"
#include "framework/config/propertyarray.h"
#include "framework/descriptor/goodsrules.h"
#include "platform/com/oleauto.h"

struct DobUFKonfiguracja;
struct DobUFKonfiguracjaUzytkownika;
class ConfigModelList;

// The host's warehouse.
struct CMagazynUF {
  int32_t id = -1;
  std::string name;
};

class CConfigUF : public CConfigUrzadzenia {
 public:
  // 1-based index of the model in the installed-model list, 0 for none.
  virtual int32_t& Dodatkowy() = 0;
  virtual CMagazynUF& Magazyn() = 0;

  // desc: goods rules (CzyIdentOpakowan too).
  virtual int32_t PolaTowaru() = 0;
  virtual int32_t PolaRodzajuDlaOperacji(int32_t operation, uint8_t goodsKind) = 0;
  virtual int32_t PolaTowaruDlaOperacji(int32_t operation) = 0;
  virtual int32_t PolaOpakowaniaDlaOperacji(int32_t operation) = 0;
  virtual CRegulyTowaru RegulyTowaru() = 0;
  virtual CRegulyTowaru RegulyOpakowania() = 0;
  virtual CRegulyTowaru RegulyRodzaju(uint8_t goodsKind) = 0;
  // desc: document field words and operation bits.
  virtual int32_t PolaNaglowkaDokumentu() = 0;
  virtual int32_t PolaPozycjiDokumentu() = 0;
  // CzyImportTowarow: 0x80.
  virtual bool CzyUsuwanieTowarow() = 0;   // 0x40
  virtual bool CzyOdbiorSprzedazy() = 0;   // 0x1000
  virtual bool CzyUsuwanieSprzedazy() = 0; // 0x2000
  virtual bool CzyZmianaCen() = 0;         // 0x20
  // True without desc or without "ZmianaCenTowarów": prices change by sending the goods again.
  virtual bool CzyBrakZmianyCen() = 0;
  // The goods identification of a kind, kept consistent with desc (stored into the header when it is not
  // one the model allows); 0 without desc.
  virtual int32_t IdentyfikatorTowaru(uint8_t goodsKind) = 0;

  // The settings header's fields.
  virtual int32_t& NaglowekPole8() = 0;
  virtual int32_t& NaglowekPole12() = 0;
  virtual int32_t& Skonfigurowany() = 0;
  virtual DATE& NaglowekData1() = 0;
  virtual DATE& NaglowekData2() = 0;

  virtual CMapPropertyGroupBase& MapaCena() = 0;
  virtual CMapPropertyGroupBase& MapaVAT() = 0;
  virtual CMapDzialGrupa& MapaDzialGrupa() = 0;
  virtual CMapPropertyGroupBase& MapaJM() = 0;
  virtual CMapPropertyGroupBase& MapaInne() = 0;
  virtual ConfigModelList& Modele() = 0;
  // Sheet flags: which maps the model has and which configuration operations it offers.
  virtual int32_t Mapowania() = 0;

  // desc: the model.
  virtual std::string ProducentModelu() = 0;
  virtual std::string IdModelu() = 0;
  virtual std::string ParametrModelu() = 0;
  virtual std::string PlikExe() = 0;

  // The framework's process-wide last error (a copy: other threads may set it meanwhile).
  virtual std::string OstatniBlad() = 0;
  virtual int32_t KodOstatniegoBledu() = 0;
};

class IConfigForDialog : public virtual CConfigUF {
 public:
  // Asks the host's user configuration whether the name is acceptable; a failed call raises _com_error.
  virtual bool CzyPoprawnaNazwa(const std::string& name) = 0;
  virtual bool ZapiszWszystko() = 0;
  virtual bool WczytajWszystko() = 0;
  virtual bool Podlacz(DobUFKonfiguracja* configuration, DobUFKonfiguracjaUzytkownika* user) = 0;
  virtual bool PodlaczKonfiguracje(DobUFKonfiguracja* configuration) = 0;
  virtual bool ZapiszDoHosta() = 0;
  // Producer: `UF` after the first '|'.
  virtual std::string& UFCzesc2() = 0;
  // desc: the first and second identification of a goods kind, OR-ed; 0 without desc.
  virtual int32_t IdentyfikatoryTowaru(uint8_t goodsKind) = 0;
  virtual void UstawIdentyfikatorTowaru(uint8_t goodsKind, uint8_t value) = 0;
  virtual int32_t Zapisz(int32_t flags) = 0;
  virtual bool Wczytaj(int32_t flags) = 0;
  virtual int32_t ZapiszKonfiguracje() = 0;
  virtual int32_t WczytajKonfiguracje() = 0;
  virtual std::string ProducentModelu() override = 0;
  virtual bool WczytajMapy() = 0;
  virtual bool UstawDomyslnyNaglowek() = 0;
  virtual bool CzyPoprawna(int32_t first, int32_t second) = 0;
  virtual bool WczytajZbiory() = 0;
  virtual bool ZapiszWszystkoDoHosta() = 0;
  // Hooks of derived configurations: after the descriptor loaded, and last when attaching.
  virtual bool SprawdzOpis() = 0;
  virtual bool SprawdzKonfiguracje() = 0;
};
