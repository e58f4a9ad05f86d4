// directprinterconfig: the configuration library of the direct printer. It holds the settings behind the
// 164-byte Konfiguracja record (their layout, defaults and the conversion of records of other sizes), the VAT
// rates of the printers, the about data with the four model records, and the string table they name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "configlibs/directprinterconfig/adapter/czconfiguf.h"

// Links the library's strings into the process's resource chain (behind the caller's own); once, whoever calls.
void InitThermalCfg();

namespace thermal {

// ---- The settings record --------------------------------------------------------------------------------------

// The 164 bytes of the host's Konfiguracja array, little-endian:
//   0  int32   port speed (bit/s)
//   4  9       terminal designation, up to 8 characters, zero-filled
//  13  3 x 41  receipt footer lines 1 to 3, up to 40 characters each, zero-filled
// 136  uint8   switches: 0x01 non-fiscal documents on the receipt roll, 0x02 open the drawer after a receipt,
//              0x04 check the printer's clock first, 0x08 print discounts, 0x10 print the transaction number,
//              0x20 print units, 0x40 print payment forms
// 137  3       zero
// 140  int32   confirmation time (minutes)
// 144  int32   wait before the drawer opens (ms)
// 148  int32   periodic report: first day, 152 int32 last day (seconds since 1970-01-01 UTC)
// 156  8       zero
struct CCzConfigDataThermal {
  static constexpr size_t kSize = 164;
  static constexpr size_t kTerminalLength = 8;
  static constexpr size_t kLineLength = 40;

  int32_t predkosc = 0;
  std::string oznaczenieTerminala;
  std::array<std::string, 3> linie;
  bool drukowanieNiefiskalnychNaOryginale = false;
  bool otwieranieSzuflady = false;
  bool kontrolaDatyICzasu = false;
  bool drukowanieRabatow = false;
  bool drukowanieNumeruTransakcji = false;
  bool drukowanieJednostekMiar = false;
  bool drukowanieFormPlatnosci = false;
  int32_t czasPotwierdzenia = 0;
  int32_t czasPrzedOtwarciemSzuflady = 0;
  int32_t raportOkresowyOd = 0;
  int32_t raportOkresowyDo = 0;

  // Texts end at their first zero byte or at their field's length; a switch byte other than 0 is on.
  void fromBytes(const uint8_t* bytes);
  void toBytes(uint8_t* bytes) const;
  bool operator==(const CCzConfigDataThermal&) const = default;
};

// ---- VAT rates ------------------------------------------------------------------------------------------------

// The printers' VAT rates: the position ids are their one-byte rate symbols A to G, named "PTU A" to "PTU G".
class CVATThermal {
 public:
  struct Stawka {
    int32_t symbol;
    unsigned stringId;
  };
  CVATThermal();
  virtual ~CVATThermal();
  static const std::array<Stawka, 7>& Stawki();
};

class CCzVATThermal final : public CMapaThermal<CMapVAT>, public CVATThermal {
 public:
  ~CCzVATThermal() override;
  bool Wymiaruj() override;
};

// ---- About data -----------------------------------------------------------------------------------------------

// The rules of the goods check of a model, in the order of DobWlasnosciOperacjaTowaryExport.
class CRegulyTowaruThermal {
 public:
  virtual ~CRegulyTowaruThermal() = default;
  virtual bool OpakIs() const { return false; }
  virtual bool KodPluIs() const { return false; }
  virtual bool KodPluValid() const { return false; }
  virtual int32_t KodPluMaxLen() const { return 0; }
  virtual bool KodPluZeroBefore() const { return false; }
  virtual bool KodPaskIs() const { return false; }
  virtual bool KodPaskValid() const { return false; }
  virtual int32_t KodPaskMaxLen() const { return 0; }
  virtual bool KodPaskZeroBefore() const { return false; }
  virtual bool KodOpakIs() const { return false; }
  virtual bool KodOpakValid() const { return false; }
  virtual int32_t KodOpakMaxLen() const { return 0; }
  virtual bool KodOpakZeroBefore() const { return false; }
  virtual bool NazwaIs() const { return true; }
  virtual bool NazwaValid() const { return true; }
  virtual int32_t NazwaMaxLen() const { return 40; }
  virtual std::string NazwaProhibitedChars() const { return {}; }
  virtual std::string NazwaAllowedCharsIn() const { return {}; }
  virtual bool VatIs() const { return true; }
  virtual bool VatValid() const { return true; }
  virtual bool DzialIs() const { return false; }
  virtual bool DzialValid() const { return false; }
};

struct ThermalProducerRecord {
  uint8_t deviceKind;  // 2: fiscal printer
  int32_t producerId;
  int32_t distributorId;
  int32_t brandId;
};

struct ThermalSpecialFunction {
  int32_t number;
  int32_t nameId;
};

// The goods rules of a model, by its device kind: every kind has the goods check; a fiscal printer (kind 2)
// adds whether fiscal documents may hold packages, a cash register or a scale (kinds 1 and 8) the rules of
// sending goods, deleting goods and changing prices. Nothing is used when the count is below 1.
struct ThermalGoodsRuleSet {
  int32_t count;
  const CRegulyTowaruThermal* goodsCheck;
  bool packagesAllowed = false;  // kind 2: fiscal documents with packages
  const CRegulyTowaruThermal* sending = nullptr;   // kinds 1 and 8
  const CRegulyTowaruThermal* deleting = nullptr;
  const CRegulyTowaruThermal* prices = nullptr;
};

struct ThermalModelRecord {
  int32_t code;       // 1 POSNET THERMAL 2001, 2 INNOVA PROFIT, 4 INNOVA MARKET, 8 POSNET temo
  int32_t nameId;
  int32_t modelId;
  int32_t versionId;  // 0: none
  const ThermalProducerRecord* producer;
  const ThermalSpecialFunction* specialFunctions;
  int32_t specialFunctionCount;
  const ThermalGoodsRuleSet* goodsRules;
  int32_t operations;       // the descriptor's capability bits
  int32_t goodsIdentifier;  // 4: by name
  bool separatePackagePlu;
};

struct ThermalAboutRecord {
  unsigned idsDriverCLSID;
  unsigned idsDialogCLSID;
  unsigned idsAboutCLSID;
  unsigned idsNazwa;
  unsigned idsWersja;
  unsigned idsProducent;
  unsigned idsNazwaDVC;
  unsigned idsNazwaPlikuPomocy;
  const ThermalModelRecord* models;
  int32_t modelCount;
};

class CAboutThermal {
 public:
  // Takes the library's about data (and links its strings).
  void Wczytaj();
  void Zwolnij();
  // The about data; null before Wczytaj and after Zwolnij.
  const ThermalAboutRecord* Dane() const { return m_dane; }

  // The index of the first model whose name equals the text exactly (letter case counts), remembered as the
  // configured model; -1 when none.
  int32_t ZnajdzModel(const std::string& name);
  int32_t IndeksModelu() const { return m_index; }
  int32_t KodModelu(int32_t index) const;
  // The help file's base name ("directprinter").
  std::string NazwaPlikuPomocy() const;

 private:
  const ThermalAboutRecord* m_dane = nullptr;
  int32_t m_index = -1;
};

// ---- The configuration object ---------------------------------------------------------------------------------

class CConfigUFSpeed {
 public:
  virtual ~CConfigUFSpeed() = default;
  virtual int32_t& Predkosc() = 0;
};

class CConfigThermal : public CConfigUFSpeed, public virtual CConfigUF {
 public:
  virtual std::string OznaczenieTerminala() = 0;
  virtual void UstawOznaczenieTerminala(const std::string& text) = 0;
  virtual std::string LiniaDodatkowa1() = 0;
  virtual void UstawLiniaDodatkowa1(const std::string& text) = 0;
  virtual std::string LiniaDodatkowa2() = 0;
  virtual void UstawLiniaDodatkowa2(const std::string& text) = 0;
  virtual std::string LiniaDodatkowa3() = 0;
  virtual void UstawLiniaDodatkowa3(const std::string& text) = 0;
  virtual bool& DrukowanieNiefiskalnychNaOryginale() = 0;
  virtual bool& OtwieranieSzuflady() = 0;
  virtual bool& KontrolaDatyICzasu() = 0;
  virtual int32_t& CzasPotwierdzenia() = 0;          // minutes
  virtual int32_t& CzasPrzedOtwarciemSzuflady() = 0;  // ms
  virtual int32_t& RaportOkresowyOd() = 0;            // seconds since 1970-01-01 UTC
  virtual int32_t& RaportOkresowyDo() = 0;
  virtual bool& DrukowanieRabatow() = 0;
  virtual bool& DrukowanieNumeruTransakcji() = 0;
  virtual bool& DrukowanieJednostekMiar() = 0;
  virtual bool& DrukowanieFormPlatnosci() = 0;
  virtual CCzVATThermal& MapaVAT() = 0;
  virtual CAboutThermal& About() = 0;
};

class CCzConfigThermal final
    : public CCzConfigUF<CCzConfigDataThermal, CCzVATThermal, CCzCena, CCzDzial, CAboutThermal>,
      public CConfigThermal {
 public:
  // Defaults of a new record.
  static constexpr int32_t kDomyslnaPredkosc = 9600;
  static constexpr int32_t kDomyslnyCzasPotwierdzenia = 2;
  // The ranges the configuration pages allow; values from the host outside them are brought into them.
  static constexpr int32_t kNajdluzszyCzasPotwierdzenia = 10;
  static constexpr int32_t kNajdluzszyCzasPrzedOtwarciemSzuflady = 10000;

  CCzConfigThermal();
  ~CCzConfigThermal() override;

  // Hooks: the defaults above; a 40-byte record of the universal printer driver gives its periodic report
  // period; after the read, out-of-range values are brought into range.
  bool UstawDomyslne() override;
  bool KonwertujKonfiguracje(const uint8_t* bytes, size_t count) override;
  bool PoWczytaniuModelu() override { return true; }
  bool PoWczytaniu() override;

  int32_t IdentyfikatorTowaru() override;

  int32_t& Predkosc() override { return m_record.predkosc; }
  std::string OznaczenieTerminala() override { return m_record.oznaczenieTerminala; }
  void UstawOznaczenieTerminala(const std::string& text) override;
  std::string LiniaDodatkowa1() override { return m_record.linie[0]; }
  void UstawLiniaDodatkowa1(const std::string& text) override { setLine(0, text); }
  std::string LiniaDodatkowa2() override { return m_record.linie[1]; }
  void UstawLiniaDodatkowa2(const std::string& text) override { setLine(1, text); }
  std::string LiniaDodatkowa3() override { return m_record.linie[2]; }
  void UstawLiniaDodatkowa3(const std::string& text) override { setLine(2, text); }
  bool& DrukowanieNiefiskalnychNaOryginale() override { return m_record.drukowanieNiefiskalnychNaOryginale; }
  bool& OtwieranieSzuflady() override { return m_record.otwieranieSzuflady; }
  bool& KontrolaDatyICzasu() override { return m_record.kontrolaDatyICzasu; }
  int32_t& CzasPotwierdzenia() override { return m_record.czasPotwierdzenia; }
  int32_t& CzasPrzedOtwarciemSzuflady() override { return m_record.czasPrzedOtwarciemSzuflady; }
  int32_t& RaportOkresowyOd() override { return m_record.raportOkresowyOd; }
  int32_t& RaportOkresowyDo() override { return m_record.raportOkresowyDo; }
  bool& DrukowanieRabatow() override { return m_record.drukowanieRabatow; }
  bool& DrukowanieNumeruTransakcji() override { return m_record.drukowanieNumeruTransakcji; }
  bool& DrukowanieJednostekMiar() override { return m_record.drukowanieJednostekMiar; }
  bool& DrukowanieFormPlatnosci() override { return m_record.drukowanieFormPlatnosci; }
  CCzVATThermal& MapaVAT() override { return m_vat; }
  CAboutThermal& About() override { return m_about; }

 private:
  void setLine(size_t index, const std::string& text);
};

}  // namespace thermal
