/*
 * Walks the host's goods export for a goods check and streams its records into a job's item queue.
 * Each ZbiorTowarow value selects a row of member-function pointers for first, next, at-end and
 * count, so one set of reader methods serves all five goods sets. przylacz must run before any
 * walk, because it stores the export that the other methods call. pierwszy and nastepny load the
 * current record, and wczytajTowary copies that record into the queue before it advances.
 */
#include "directprinter/goods.h"

#include "configlibs/directprinterconfig/adapter/czconfiguf.h"

namespace {

using thermal::hostio::get;
using thermal::hostio::getBool;
using thermal::hostio::getText;
using thermal::hostio::held;

struct SetOperations {
  HRESULT (DobUFPLUExport::*first)();
  HRESULT (DobUFPLUExport::*next)();
  HRESULT (DobUFPLUExport::*atEnd)(VARIANT_BOOL*);
  HRESULT (DobUFPLUExport::*count)(int32_t*);
};

const SetOperations& operationsOf(ZbiorTowarow set) {
  static const SetOperations kSets[] = {
      {&DobUFPLUExport::Pierwszy, &DobUFPLUExport::Nastepny, &DobUFPLUExport::get_CzyOstatni,
       &DobUFPLUExport::get_Ilosc},
      {&DobUFPLUExport::PierwszeOpakowanie, &DobUFPLUExport::NastepneOpakowanie,
       &DobUFPLUExport::get_CzyOstatneOpakowanie, &DobUFPLUExport::get_IloscOpakowan},
      {&DobUFPLUExport::PierwszyTowar, &DobUFPLUExport::NastepnyTowar, &DobUFPLUExport::get_CzyOstatniTowar,
       &DobUFPLUExport::get_IloscTowarow},
      {&DobUFPLUExport::PierwszaUsluga, &DobUFPLUExport::NastepnaUsluga, &DobUFPLUExport::get_CzyOstatniaUsluga,
       &DobUFPLUExport::get_IloscUslug},
      {&DobUFPLUExport::PierwszyKomplet, &DobUFPLUExport::NastepnyKomplet, &DobUFPLUExport::get_CzyOstatniKomplet,
       &DobUFPLUExport::get_IloscKompletow},
  };
  // Indexed by the enum's value, so the rows must stay in the order wszystkie, opakowania, towary,
  // uslugi, komplety.
  return kSets[static_cast<int>(set)];
}

}  // namespace

CCzytnikTowarowDF::~CCzytnikTowarowDF() = default;

DobUFPLUExport& CCzytnikTowarowDF::goods() { return held(m_goods); }

void CCzytnikTowarowDF::przylacz(CUfStatusBase& status, CUfPasekPostepuBase& progress, DobUFPLUExport* goods) {
  m_status = &status;
  m_progress = &progress;
  m_goods = goods;
  DobUFPLUExport& host = this->goods();
  dob::com::ComPtr<DobUFCenaExport> prices;
  dob::com::ComPtr<DobUFDzialGrupa> groups;
  dob::com::raiseOnFailure(host.get_Ceny(prices.put()), IID_DobUFPLUExport);
  // Both child exports are fetched and checked with held before m_prices and m_groups are
  // replaced; a missing one raises.
  dob::com::raiseOnFailure(host.get_Grupy(groups.put()), IID_DobUFPLUExport);
  held(prices);
  held(groups);
  m_prices = prices;
  m_groups = groups;
  // A record that already exists is kept across a second przylacz.
  if (!m_record) m_record = std::make_unique<CRekordTowaruDF>();
}

void CCzytnikTowarowDF::position(ZbiorTowarow set) {
  // At the end of a set, the record keeps the values of the last goods loaded.
  if (!czyKoniec(set)) wczytajRekord();
}

bool CCzytnikTowarowDF::pierwszy(ZbiorTowarow set) {
  dob::com::raiseOnFailure((goods().*operationsOf(set).first)(), IID_DobUFPLUExport);
  position(set);
  return true;
}

bool CCzytnikTowarowDF::nastepny(ZbiorTowarow set) {
  dob::com::raiseOnFailure((goods().*operationsOf(set).next)(), IID_DobUFPLUExport);
  position(set);
  return true;
}

bool CCzytnikTowarowDF::czyKoniec(ZbiorTowarow set) { return getBool(goods(), operationsOf(set).atEnd); }

int32_t CCzytnikTowarowDF::ilosc(ZbiorTowarow set) { return get(goods(), operationsOf(set).count); }

bool CCzytnikTowarowDF::wczytajRekord() {
  if (!m_record) m_record = std::make_unique<CRekordTowaruDF>();
  m_record->nazwa = getText(goods(), &DobUFPLUExport::get_Nazwa);
  m_record->vat = get(goods(), &DobUFPLUExport::get_VAT);
  return true;
}

void CCzytnikTowarowDF::odlacz() {
  // Without a record (never attached, or already detached) the method does nothing.
  if (!m_record) return;
  m_record.reset();
  for (IUnknown* held : {static_cast<IUnknown*>(m_prices.get()), static_cast<IUnknown*>(m_groups.get()),
                         static_cast<IUnknown*>(m_goods.get())}) {
    if (held == nullptr) _com_issue_error(E_POINTER);
  }
  m_prices = nullptr;
  m_groups = nullptr;
  m_goods = nullptr;
}

void wczytajTowary(CCzytnikTowarowDF& reader, CUfStatusBase& status, CUfPasekPostepuBase& progress,
                   DobUFPLUExport* goods, CKolejkaPozycjiDF<CRekordTowaruDF>& queue) {
  // The guard's destructor ends the queue both on a normal return and when a host call raises
  // during the walk.
  struct EndOfData {
    CKolejkaPozycjiDF<CRekordTowaruDF>& queue;
    ~EndOfData() { queue.UstawKoniecDanych(); }
  } end{queue};
  reader.przylacz(status, progress, goods);
  reader.pierwszy(ZbiorTowarow::wszystkie);
  // A queue ended by its consumer (a goods check the printer ended early) takes no more goods.
  for (int32_t count = 0; count < kNajwiecejTowarow && !queue.CzyKoniecDanych() &&
                          !reader.czyKoniec(ZbiorTowarow::wszystkie);
       ++count) {
    // A copy is queued, so the reader can overwrite its record for the next goods while the
    // printer thread holds this one.
    queue.Dodaj(std::make_unique<CRekordTowaruDF>(*reader.rekord()));
    reader.nastepny(ZbiorTowarow::wszystkie);
  }
  reader.odlacz();
}
