// The goods record of the universal drivers (CTowarUni): one goods item as the driver holds it between the
// host and the device program, and the sales record (CObrotTowaru) read back from the device program.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "framework/currency/currency.h"
#include "platform/com/oleauto.h"
#include "registerserver/core/uniconfig.h"

// Goods kinds (the kind byte of a goods record).
enum RodzajTowaru : unsigned char {
  rodzajTowar = 1,
  rodzajUsluga = 2,
  rodzajOpakowanie = 4,
  rodzajKomplet = 8,
};

// Goods identifications (which text identifies a goods record).
enum IdentyfikacjaTowaru : int32_t {
  identKodPLU = 1,
  identKodKreskowy = 2,
  identNazwa = 4,
};

// Goods field flags (the goods field word): which fields a record carries for the current operation.
enum PoleTowaru : uint32_t {
  poleTyp = 0x1,
  poleKodPLU = 0x2,
  poleKodOpakowania = 0x4,
  poleKodKreskowy = 0x8,
  poleNazwa = 0x10,
  poleCena = 0x20,
  poleCenaOtwarta = 0x40,
  poleVAT = 0x80,
  poleGrupa = 0x100,
  poleSymbol = 0x200,
  poleJM = 0x400,
  polePolaWlasne = 0x800,
  poleDodatkoweKody = 0x1000,
  poleWagowy = 0x2000,
  poleOpis = 0x4000,
  poleOkresWaznosci = 0x8000,
  poleUwagi = 0x10000,
  poleDataWaznosci = 0x20000,
  poleSWW = 0x40000,
  polePKWiU = 0x80000,
};

// A date with a valid/invalid status.
struct UfDate {
  DATE date = 0.0;
  bool valid = true;
  bool operator==(const UfDate&) const = default;
};

class CTowarUni {
 public:
  // The defaults of a new record. The configuration gives the sizes of the price and own-field arrays when
  // they are first created (no configuration: no positions).
  explicit CTowarUni(const dob::unicore::UniConfig* config = nullptr);
  CTowarUni(const CTowarUni& other);
  CTowarUni& operator=(const CTowarUni& other);
  virtual ~CTowarUni();

  // Prices, one per position of the price mapping. Read forms answer a zero, valid value for an index
  // outside the array; write forms create the array first and answer nullptr outside it.
  virtual CUfCurrency Cena(int32_t index) const;
  virtual CUfCurrency* CenaDoZapisu(int32_t index);
  // Device id of a price position whose host side is mapped; -1 otherwise (no array, index outside the
  // mapping, unmapped position).
  virtual int32_t IdCenyWUrzadzeniu(int32_t index) const;
  virtual int32_t LiczbaCen() const { return m_liczbaCen; }

  // Own fields, one text per position of the own-field mapping; as the prices.
  virtual std::string PoleWlasne(int32_t index) const;
  virtual std::string* PoleWlasneDoZapisu(int32_t index);
  virtual int32_t IdPolaWlasnegoWUrzadzeniu(int32_t index) const;
  virtual int32_t LiczbaPolWlasnych() const { return m_liczbaPolWlasnych; }

  // Record type: 1 for every CTowarUni.
  virtual int32_t TypRekordu() const { return 1; }
  virtual int32_t Identyfikacja() const { return m_identyfikacja; }
  virtual void UstawIdentyfikacje(int32_t value) { m_identyfikacja = value; }

  // Creates the price array (count taken once from the price mapping when it is still 0); true when the
  // array exists afterwards. ZwolnijCeny frees it and keeps the count.
  virtual bool UtworzCeny();
  virtual void ZwolnijCeny();
  virtual bool UtworzPolaWlasne();
  virtual void ZwolnijPolaWlasne();

  // Additional bar codes: an empty text is ignored; a code added sets the field flag 0x1000.
  void DodajKodKreskowy(const std::string& code);
  // Removes and returns the first additional bar code; an empty text when none is left.
  std::string PobierzKodKreskowy();
  bool CzyKodyKreskowe() const { return !m_kodyKreskowe.empty(); }
  size_t LiczbaKodowKreskowych() const { return m_kodyKreskowe.size(); }
  // The text that identifies the goods by its identification: PLU code, bar code or name; else empty.
  std::string TekstIdentyfikujacy() const;

  const dob::unicore::UniConfig* Konfiguracja() const { return m_config; }

  int32_t m_id = 0;
  unsigned char m_typ = rodzajTowar;
  std::string m_symbol;
  std::string m_kodPLU;
  std::string m_kodOpakowania;
  std::string m_kodKreskowy;
  std::string m_nazwa;
  std::string m_opis;
  std::string m_uwagi;
  std::string m_sww;
  std::string m_pkwiu;
  unsigned char m_cenaOtwarta = 0;
  int32_t m_vat = -1;
  int32_t m_grupa = -1;
  int32_t m_jm = -1;
  unsigned char m_wagowy = 0;
  int16_t m_okresWaznosci = 0;
  UfDate m_dataWaznosci;
  uint32_t m_pola = 0;

 private:
  void copyPrices(const CTowarUni& other);
  void copyOwnFields(const CTowarUni& other);

  const dob::unicore::UniConfig* m_config = nullptr;
  int32_t m_identyfikacja = 0;
  std::unique_ptr<CUfCurrency[]> m_ceny;
  int32_t m_rozmiarCen = 0;  // entries allocated
  int32_t m_liczbaCen = 0;
  std::unique_ptr<std::string[]> m_polaWlasne;
  int32_t m_rozmiarPolWlasnych = 0;
  int32_t m_liczbaPolWlasnych = 0;
  std::deque<std::string> m_kodyKreskowe;
};

// One sales record: kind, the host's goods id and the amounts of the line. Fields 5 to 7 are never filled by
// the universal drivers and stay zero.
class CObrotTowaru {
 public:
  CObrotTowaru() = default;
  CObrotTowaru(const CObrotTowaru&) = default;
  CObrotTowaru& operator=(const CObrotTowaru&) = default;
  virtual ~CObrotTowaru() = default;

  unsigned char m_typ = rodzajTowar;
  std::string m_idUF;
  CUfCurrency m_ilosc;
  CUfCurrency m_wartosc;
  CUfCurrency m_rabat;
  CUfCurrency m_wartoscOpakowan;
  CUfCurrency m_iloscOpakowan;
};
