// The goods of a goods check: the goods record (CRekordTowaruDF), the reader that walks the host's goods export
// (CCzytnikTowarowDF) and the source that streams copies of its records into the goods-check job's item queue
// while the printer thread already checks the first ones (wczytajTowary).
//
// The reader applies no rules of its own: a record carries the goods' name and the host's VAT id; the printer's
// goods check decides. Every host failure raises _com_error (E_POINTER for a missing interface).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/printjobs/itemqueue.h"
#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"

class CUfStatusBase;
class CUfPasekPostepuBase;

// The goods check streams at most this many records; a goods export that never ends stops there.
inline constexpr int32_t kNajwiecejTowarow = 1000000;

struct CRekordTowaruDF {
  int32_t id = 0;
  uint8_t typ = 0;
  std::string nazwa;
  std::string kod;
  std::string kodPLU;
  std::string kodPaskowy;
  std::string jm;
  std::string opis;
  int32_t vat = 0;  // the host's VAT id
  bool aktywny = true;
  bool doWyslania = true;
};

// The five goods sets of the export, in the order the export offers them.
enum class ZbiorTowarow { wszystkie, opakowania, towary, uslugi, komplety };

// First, next, at-end and count of each goods set.
class CZrodloTowarowDF {
 public:
  virtual ~CZrodloTowarowDF() = default;
  virtual bool pierwszy(ZbiorTowarow set) = 0;
  virtual bool nastepny(ZbiorTowarow set) = 0;
  virtual bool czyKoniec(ZbiorTowarow set) = 0;
  virtual int32_t ilosc(ZbiorTowarow set) = 0;
};

class CCzytnikTowarowDF final : public CZrodloTowarowDF {
 public:
  CCzytnikTowarowDF() = default;
  // Releases whatever the reader still holds.
  ~CCzytnikTowarowDF() override;
  CCzytnikTowarowDF(const CCzytnikTowarowDF&) = delete;
  CCzytnikTowarowDF& operator=(const CCzytnikTowarowDF&) = delete;

  // Keeps the proxies and the export with its price and group exports; creates the current record.
  void przylacz(CUfStatusBase& status, CUfPasekPostepuBase& progress, DobUFPLUExport* goods);
  // The set's first or next goods, loaded into the current record unless the set is at its end.
  bool pierwszy(ZbiorTowarow set) override;
  bool nastepny(ZbiorTowarow set) override;
  bool czyKoniec(ZbiorTowarow set) override;
  int32_t ilosc(ZbiorTowarow set) override;
  // The current goods' name and VAT id into the record.
  bool wczytajRekord();
  // Deletes the record and releases the price, group and goods exports; nothing without a record.
  void odlacz();

  const CRekordTowaruDF* rekord() const { return m_record.get(); }

 private:
  DobUFPLUExport& goods();
  void position(ZbiorTowarow set);

  CUfStatusBase* m_status = nullptr;
  CUfPasekPostepuBase* m_progress = nullptr;
  dob::com::ComPtr<DobUFPLUExport> m_goods;
  dob::com::ComPtr<DobUFCenaExport> m_prices;
  dob::com::ComPtr<DobUFDzialGrupa> m_groups;
  std::unique_ptr<CRekordTowaruDF> m_record;
};

// The producer side of the goods check: attaches the reader, appends a copy of every goods record of the export
// to the queue, then ends the queue and detaches. The queue's end of data is set however the walk ends (a host
// failure is raised after it), so the printer thread never waits for goods that will not come.
void wczytajTowary(CCzytnikTowarowDF& reader, CUfStatusBase& status, CUfPasekPostepuBase& progress,
                   DobUFPLUExport* goods, CKolejkaPozycjiDF<CRekordTowaruDF>& queue);
