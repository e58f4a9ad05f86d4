// Goods records, receipt items and the document header of the data file.
//
// CTowar keeps a presence flag per field: a field read from the data file or given a value
// through a modifiable record is present; only present fields reach the result file. Reading
// through a constant record does not mark anything.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "devbase/convert.h"
#include "framework/currency/currency.h"

class CTowar {
public:
  // Presence flags, one per field (Ce and Wl one per element).
  enum Pole : unsigned {
    pId, pTy, pSy, pKP, pKK, pDK, pKO, pNa, pCe1, pCe2, pCO, pVa, pGr,
    pWl0, pWl1, pWl2, pWl3, pWl4, pWl5, pWl6, pWl7,
    pJM, pWa, pOp, pUw, pOW, pDW, pSW, pPK, pIdUF, pIlosc, pWartosc, pCount
  };
  static constexpr int kCeny = 2;
  static constexpr int kWlasne = 8;

  CTowar() = default;
  CTowar(const CTowar& other) { copyFields(other); }
  // Copies every field and presence flag; the record keeps its own place in a list.
  CTowar& operator=(const CTowar& other) {
    if (this != &other) copyFields(other);
    return *this;
  }

  void Reset() { *this = CTowar(); }

  bool Jest(Pole p) const { return m_present.test(p); }
  void Usun(Pole p) { m_present.reset(p); }

// Fields held in the record itself.
#define DOB_CTOWAR_FIELD(T, name)                         \
  T& name() { m_present.set(p##name); return m_##name; }  \
  const T& name() const { return m_##name; }
// Fields seldom given: held in a block allocated on the first modifiable access (own fields each
// on its own), so that a long goods list stays small.
#define DOB_CTOWAR_EXTRA(T, name)                                                        \
  T& name() { m_present.set(p##name); return extras().name; }                           \
  const T& name() const { return m_extras ? m_extras->name : emptyExtras().name; }
  DOB_CTOWAR_FIELD(uint32_t, Id)
  DOB_CTOWAR_FIELD(char, Ty)
  DOB_CTOWAR_EXTRA(std::string, Sy)
  DOB_CTOWAR_FIELD(uint32_t, KP)
  DOB_CTOWAR_FIELD(std::string, KK)
  DOB_CTOWAR_EXTRA(std::string, KO)
  DOB_CTOWAR_FIELD(std::string, Na)
  DOB_CTOWAR_FIELD(bool, CO)
  DOB_CTOWAR_FIELD(int32_t, Va)
  DOB_CTOWAR_FIELD(int32_t, Gr)
  DOB_CTOWAR_FIELD(int32_t, JM)
  DOB_CTOWAR_FIELD(bool, Wa)
  DOB_CTOWAR_EXTRA(std::string, Op)
  DOB_CTOWAR_EXTRA(std::string, Uw)
  DOB_CTOWAR_FIELD(uint32_t, OW)
  DOB_CTOWAR_FIELD(CDateTime, DW)
  DOB_CTOWAR_EXTRA(std::string, SW)
  DOB_CTOWAR_EXTRA(std::string, PK)
  DOB_CTOWAR_EXTRA(std::string, IdUF)
  DOB_CTOWAR_EXTRA(CUfCurrency, Ilosc)
  DOB_CTOWAR_EXTRA(CUfCurrency, Wartosc)
  DOB_CTOWAR_EXTRA(std::string, DK)  // extra bar codes, each followed by the byte 0xFF
#undef DOB_CTOWAR_FIELD
#undef DOB_CTOWAR_EXTRA

  // Price `index` 0 or 1 (the data file's ids 1 and 2).
  CUfCurrency& Ce(int index) { m_present.set(pCe1 + checked(index, kCeny)); return m_Ce[index]; }
  const CUfCurrency& Ce(int index) const { return m_Ce[checked(index, kCeny)]; }
  bool JestCe(int index) const { return m_present.test(pCe1 + checked(index, kCeny)); }

  // Own field 0 to 7.
  std::string& Wl(int index) {
    std::unique_ptr<std::string>& field = m_Wl[checked(index, kWlasne)];
    m_present.set(pWl0 + static_cast<unsigned>(index));
    if (!field) field = std::make_unique<std::string>();
    return *field;
  }
  const std::string& Wl(int index) const {
    const std::unique_ptr<std::string>& field = m_Wl[checked(index, kWlasne)];
    return field ? *field : emptyExtras().Sy;
  }
  bool JestWl(int index) const { return m_present.test(pWl0 + checked(index, kWlasne)); }

  void DodajDK(const std::string& code) {
    std::string& dk = DK();
    dk.append(code);
    dk.push_back('\xff');
  }

  // The extra bar code at `index`; empty when there are fewer (an empty piece ends the list).
  std::string GetDK(uint32_t index) const {
    const std::string& dk = DK();
    size_t start = 0;
    for (uint32_t i = 0;; ++i) {
      const size_t end = dk.find('\xff', start);
      if (end == std::string::npos || end == start) return std::string();
      if (i == index) return dk.substr(start, end - start);
      start = end + 1;
    }
  }

  // Turnover quantity and value with the same sign whenever one of them is negative.
  CUfCurrency GetIlosc() const {
    return Wartosc().GetRaw() < 0 && Ilosc().GetRaw() > 0 ? -Ilosc() : Ilosc();
  }
  CUfCurrency GetWartosc() const {
    return Wartosc().GetRaw() > 0 && Ilosc().GetRaw() < 0 ? -Wartosc() : Wartosc();
  }

  CTowar* Next() const { return m_next; }
  void SetNext(CTowar* next) { m_next = next; }

private:
  friend struct CTowarBytes;  // the goods list's compact form (goodsstore.cpp)

  struct Extras {
    std::string Sy, KO, Op, Uw, SW, PK, IdUF, DK;
    CUfCurrency Ilosc, Wartosc;
  };

  static const Extras& emptyExtras() {
    static const Extras empty;
    return empty;
  }
  Extras& extras() {
    if (!m_extras) m_extras = std::make_unique<Extras>();
    return *m_extras;
  }

  static unsigned checked(int index, int count) {
    if (index < 0 || index >= count) throw std::out_of_range("CTowar field index");
    return static_cast<unsigned>(index);
  }

  void copyFields(const CTowar& o) {
    m_present = o.m_present;
    m_Id = o.m_Id; m_Ty = o.m_Ty; m_KP = o.m_KP; m_KK = o.m_KK; m_Na = o.m_Na;
    m_Ce[0] = o.m_Ce[0]; m_Ce[1] = o.m_Ce[1]; m_CO = o.m_CO; m_Va = o.m_Va; m_Gr = o.m_Gr;
    m_JM = o.m_JM; m_Wa = o.m_Wa; m_OW = o.m_OW; m_DW = o.m_DW;
    m_extras = o.m_extras ? std::make_unique<Extras>(*o.m_extras) : nullptr;
    for (int i = 0; i < kWlasne; ++i) m_Wl[i] = o.m_Wl[i] ? std::make_unique<std::string>(*o.m_Wl[i]) : nullptr;
  }

  std::bitset<pCount> m_present;
  uint32_t m_Id = 0;
  char m_Ty = 'T';
  bool m_CO = false;
  bool m_Wa = false;
  uint32_t m_KP = 0;
  int32_t m_Va = 0;
  int32_t m_Gr = 0;
  int32_t m_JM = 0;
  uint32_t m_OW = 0;
  std::string m_KK;
  std::string m_Na;
  CUfCurrency m_Ce[kCeny];
  CDateTime m_DW;
  std::unique_ptr<Extras> m_extras;
  std::unique_ptr<std::string> m_Wl[kWlasne];  // own fields, each allocated when given
  CTowar* m_next = nullptr;
};

// A receipt item of a fiscal document.
class CTowarDF {
public:
  CTowarDF() = default;
  CTowarDF(const CTowarDF& o) { *this = o; }
  CTowarDF& operator=(const CTowarDF& o) {  // keeps its own place in a list
    if (this != &o) copyFrom(o);
    return *this;
  }
  void Reset() { *this = CTowarDF(); }

  uint32_t Id = 0;
  char Ty = 'T';
  uint32_t KP = 0;
  std::string Na;
  int32_t Va = 0;
  int32_t JM = 0;
  CUfCurrency Il, CN, CB, WN, WB;
  char TR = ' ';
  CUfCurrency Ra, CN0, CB0, WN0, WB0;
  int32_t Gr = 0;
  std::string Wl[8];

  CTowarDF* Next() const { return m_next; }
  void SetNext(CTowarDF* next) { m_next = next; }

private:
  void copyFrom(const CTowarDF& o) {
    Id = o.Id; Ty = o.Ty; KP = o.KP; Na = o.Na; Va = o.Va; JM = o.JM;
    Il = o.Il; CN = o.CN; CB = o.CB; WN = o.WN; WB = o.WB; TR = o.TR;
    Ra = o.Ra; CN0 = o.CN0; CB0 = o.CB0; WN0 = o.WN0; WB0 = o.WB0; Gr = o.Gr;
    for (int i = 0; i < 8; ++i) Wl[i] = o.Wl[i];
  }
  CTowarDF* m_next = nullptr;
};

// The buyer of a document.
class CKontrahent {
public:
  void zero();
  std::string Na, Ul, Mi, KP, Ni;
};

// The document header of a fiscal document.
class CDokument {
public:
  void zero();
  char Ty = ' ';
  std::string Nu;
  CUfCurrency WN, WV, WB, DZ, Za, ZG, ZK;
  CDateTime TP;
  CUfCurrency OW, OZ;
  std::string MW;
  CDateTime DW, DS;
  std::string Wy, Od;
  CKontrahent Ko;
};
