/*
 * Serves a goods list to a driver as COM objects: five cursors walk the records, one over all and
 * one per kind, and the record under the cursor moved last is current. Every field getter reads
 * the current record through field, so past the end they fail with E_UNEXPECTED. The current
 * record's extra bar codes, PLU tandems and tandems have their own cursors, reset whenever a main
 * cursor moves. Price and group objects are either bound to one record or follow the list's
 * current record; makeExportObjects builds the list with one follower of each, all sharing the
 * same ExportData.
 */
#include "host/goodsexport.h"

#include "host/comhelpers.h"

namespace dob::host {

// The record's departments and groups under the device's ids, with the host's names.
std::vector<HostEntry> groupsOf(const GoodsRecord& record, const ExportData& data) {
  std::vector<HostEntry> entries;
  for (int32_t id : record.groups) {
    // The id is the device's id from the group map; the name comes from the host's group list, and
    // when two host entries share an id, the later one's name wins.
    HostEntry entry{deviceIdOf(data.groupMap, id), std::string(), 0};
    for (const auto& name : data.groups) {
      if (name.id == id) entry.name = name.name;
    }
    entries.push_back(entry);
  }
  return entries;
}

// ---- GoodsExport ----

GoodsExport::GoodsExport(std::shared_ptr<const ExportData> data) : data_(std::move(data)) {
  // Kind masks: all 0xFF, packaging 4, goods 1, services 2, sets 8; a record belongs to a cursor
  // when its kind shares a bit with the mask.
  cursors_[kAll].kinds = 0xFF;
  cursors_[kPackaging].kinds = 4;
  cursors_[kGoods].kinds = 1;
  cursors_[kServices].kinds = 2;
  cursors_[kSets].kinds = 8;
  // Each cursor starts on the first record of its kinds, or at the end when the list has none.
  for (auto& cursor : cursors_) skipToKind(cursor);
}

// Stops at the list's size at most, which is the past-the-end position every other method checks
// for.
void GoodsExport::skipToKind(Cursor& cursor) {
  while (cursor.index < data_->goods.size() && (data_->goods[cursor.index].kind & cursor.kinds) == 0) ++cursor.index;
}

const GoodsRecord* GoodsExport::current() const {
  const Cursor& cursor = cursors_[active_];
  // Only the active cursor counts, so moving the goods cursor after the packaging cursor makes a
  // goods record current.
  return cursor.index < data_->goods.size() ? &data_->goods[cursor.index] : nullptr;
}

void GoodsExport::first(int cursor) {
  cursors_[cursor].index = 0;
  skipToKind(cursors_[cursor]);
  active_ = cursor;
  // The sub-list cursors belong to the previous record, so they restart at 0 for the new current
  // record.
  for (auto& list : lists_) list.index = 0;
}

void GoodsExport::next(int cursor) {
  Cursor& c = cursors_[cursor];
  // At the end the index stays at size, so repeated Nastepny past the last record is harmless.
  if (c.index < data_->goods.size()) ++c.index;
  skipToKind(c);
  active_ = cursor;
  for (auto& list : lists_) list.index = 0;
}

HRESULT GoodsExport::pastEnd(int cursor, VARIANT_BOOL* pVal) {
  // True only once the cursor is past the last record; on the last record itself it is still
  // false.
  return putFlag(cursors_[cursor].index >= data_->goods.size(), pVal);
}

HRESULT GoodsExport::count(int cursor, std::int32_t* pVal) {
  int32_t n = 0;
  // Counts over the whole list each call, whatever the cursor's position.
  for (const auto& g : data_->goods) n += (g.kind & cursors_[cursor].kinds) != 0 ? 1 : 0;
  return putValue(n, pVal);
}

template <class T, class Read>
HRESULT GoodsExport::field(T* out, Read read) {
  // A null out pointer is refused before the current record is looked at.
  if (out == nullptr) return E_POINTER;
  const GoodsRecord* record = current();
  if (record == nullptr) return E_UNEXPECTED;
  return read(*record, out);
}

// The macros generate getters that read one record member through field, as text, flag or amount.
#define DOB_TEXT_FIELD(method, member) \
  HRESULT GoodsExport::method(BSTR* pVal) { \
    return field(pVal, [](const GoodsRecord& g, BSTR* out) { return putText(g.member, out); }); \
  }
#define DOB_FLAG_FIELD(method, member) \
  HRESULT GoodsExport::method(VARIANT_BOOL* pVal) { \
    return field(pVal, [](const GoodsRecord& g, VARIANT_BOOL* out) { return putFlag(g.member, out); }); \
  }
#define DOB_AMOUNT_FIELD(method, member) \
  HRESULT GoodsExport::method(CURRENCY* pVal) { \
    return field(pVal, [](const GoodsRecord& g, CURRENCY* out) { return putCurrency(g.member, out); }); \
  }

// The comma operator runs the void cursor move, then returns S_OK.
HRESULT GoodsExport::Pierwszy() { return first(kAll), S_OK; }
HRESULT GoodsExport::Nastepny() { return next(kAll), S_OK; }
HRESULT GoodsExport::get_CzyOstatni(VARIANT_BOOL* pVal) { return pastEnd(kAll, pVal); }
HRESULT GoodsExport::get_Ilosc(std::int32_t* pVal) { return count(kAll, pVal); }
HRESULT GoodsExport::PierwszeOpakowanie() { return first(kPackaging), S_OK; }
HRESULT GoodsExport::NastepneOpakowanie() { return next(kPackaging), S_OK; }
HRESULT GoodsExport::get_CzyOstatneOpakowanie(VARIANT_BOOL* pVal) { return pastEnd(kPackaging, pVal); }
HRESULT GoodsExport::get_IloscOpakowan(std::int32_t* pVal) { return count(kPackaging, pVal); }
HRESULT GoodsExport::PierwszyTowar() { return first(kGoods), S_OK; }
HRESULT GoodsExport::NastepnyTowar() { return next(kGoods), S_OK; }
HRESULT GoodsExport::get_CzyOstatniTowar(VARIANT_BOOL* pVal) { return pastEnd(kGoods, pVal); }
HRESULT GoodsExport::get_IloscTowarow(std::int32_t* pVal) { return count(kGoods, pVal); }
HRESULT GoodsExport::PierwszaUsluga() { return first(kServices), S_OK; }
HRESULT GoodsExport::NastepnaUsluga() { return next(kServices), S_OK; }
HRESULT GoodsExport::get_CzyOstatniaUsluga(VARIANT_BOOL* pVal) { return pastEnd(kServices, pVal); }
HRESULT GoodsExport::get_IloscUslug(std::int32_t* pVal) { return count(kServices, pVal); }
HRESULT GoodsExport::PierwszyKomplet() { return first(kSets), S_OK; }
HRESULT GoodsExport::NastepnyKomplet() { return next(kSets), S_OK; }
HRESULT GoodsExport::get_CzyOstatniKomplet(VARIANT_BOOL* pVal) { return pastEnd(kSets, pVal); }
HRESULT GoodsExport::get_IloscKompletow(std::int32_t* pVal) { return count(kSets, pVal); }

HRESULT GoodsExport::get_Id(std::int32_t* pVal) {
  return field(pVal, [](const GoodsRecord& g, std::int32_t* out) { return putValue(g.id, out); });
}
DOB_TEXT_FIELD(get_Kod, symbol)
DOB_TEXT_FIELD(get_KodPLU, plu)
DOB_TEXT_FIELD(get_KodOpak, packagingPlu)
DOB_TEXT_FIELD(get_KodPask, barcode)
HRESULT GoodsExport::get_Typ(TYP_TOWARU* pVal) {
  return field(pVal, [](const GoodsRecord& g, TYP_TOWARU* out) { return putValue(g.kind, out); });
}
DOB_TEXT_FIELD(get_Nazwa, name)
HRESULT GoodsExport::get_VAT(std::int32_t* pVal) {
  return field(pVal, [this](const GoodsRecord& g, std::int32_t* out) {
    // With hostVatIds the driver gets the host's rate id; otherwise the device's id from its VAT
    // map.
    return putValue(data_->hostVatIds ? g.vatId : deviceIdOf(data_->vatMap, g.vatId), out);
  });
}
HRESULT GoodsExport::get_VATProc(CURRENCY* pVal) {
  // The percentage always comes from the host's VAT list, whichever id VAT hands out.
  return field(pVal, [this](const GoodsRecord& g, CURRENCY* out) { return putCurrency(vatRateOf(data_->vat, g.vatId), out); });
}
DOB_TEXT_FIELD(get_SWW, classification)
DOB_TEXT_FIELD(get_JM, unit)
DOB_FLAG_FIELD(get_JednostkaWagowa, weighed)
DOB_FLAG_FIELD(get_CenaOtwarta, openPrice)
HRESULT GoodsExport::get_DataWaznosci(DATE* pVal) {
  return field(pVal, [](const GoodsRecord& g, DATE* out) { return putValue(g.expiry, out); });
}
HRESULT GoodsExport::get_OkresWaznosci(std::int16_t* pVal) {
  return field(pVal, [](const GoodsRecord& g, std::int16_t* out) { return putValue(g.shelfLife, out); });
}
DOB_TEXT_FIELD(get_Opis, description)
DOB_TEXT_FIELD(get_Uwagi, remarks)
DOB_AMOUNT_FIELD(get_CenaZakupuNetto, purchaseNet)
DOB_TEXT_FIELD(get_WalutaSymbol, currency)
DOB_AMOUNT_FIELD(get_RabatProc, discountPercent)
HRESULT GoodsExport::get_RabatTyp(std::uint8_t* pVal) {
  return field(pVal, [](const GoodsRecord& g, std::uint8_t* out) { return putValue(g.discountKind, out); });
}
DOB_AMOUNT_FIELD(get_StanTowaruWMagazynieUF, stock)

HRESULT GoodsExport::get_Ceny(DobUFCenaExport** pVal) {
  return field(pVal, [this](const GoodsRecord& g, DobUFCenaExport** out) {
    // The price object is bound to this record and keeps data_ alive, so it outlives later cursor
    // moves.
    return dob::com::createObject<GoodsPrices, DobUFCenaExport>(out, g, data_);
  });
}

HRESULT GoodsExport::get_Grupy(DobUFDzialGrupa** pVal) {
  return field(pVal, [this](const GoodsRecord& g, DobUFDzialGrupa** out) {
    return dob::com::createObject<GoodsGroups, DobUFDzialGrupa>(out, groupsOf(g, *data_));
  });
}

HRESULT GoodsExport::get_Inne(std::int32_t number, BSTR* pVal) {
  return field(pVal, [number](const GoodsRecord& g, BSTR* out) {
    const auto own = g.own.find(number);
    // An own field number the record does not have gives empty text, not an error.
    return putText(own == g.own.end() ? std::string() : own->second, out);
  });
}

HRESULT GoodsExport::NazwaUnikalna(BSTR bstrNazwa, VARIANT_BOOL* pVal) {
  const std::string name = dob::com::cp1250FromBstr(bstrNazwa);
  int n = 0;
  // Counts matches over the whole list: a name held by one record or by none is reported unique,
  // by two or more not.
  for (const auto& g : data_->goods) n += g.name == name ? 1 : 0;
  return putFlag(n <= 1, pVal);
}

// The current record's additional bar codes (0), PLU tandems (1) and tandems (2).
const std::vector<std::string>* GoodsExport::currentList(int list) const {
  const GoodsRecord* record = current();
  if (record == nullptr) return nullptr;
  // Any list number other than 0 or 1 picks the tandems.
  return list == 0 ? &record->extraBarcodes : list == 1 ? &record->pluTandems : &record->tandems;
}

HRESULT GoodsExport::listItem(int list, BSTR* pVal) {
  const auto* items = currentList(list);
  if (pVal == nullptr) return E_POINTER;
  // Past the end of the sub-list, or with no current record, the item is E_UNEXPECTED.
  if (items == nullptr || lists_[list].index >= items->size()) return E_UNEXPECTED;
  return putText((*items)[lists_[list].index], pVal);
}
HRESULT GoodsExport::listPastEnd(int list, VARIANT_BOOL* pVal) {
  const auto* items = currentList(list);
  return putFlag(items == nullptr || lists_[list].index >= items->size(), pVal);
}
HRESULT GoodsExport::listCount(int list, std::int32_t* pVal) {
  const auto* items = currentList(list);
  return putValue(items == nullptr ? 0 : static_cast<int32_t>(items->size()), pVal);
}

HRESULT GoodsExport::get_DodatkowyKodKresk(BSTR* pVal) { return listItem(0, pVal); }
// Nastepny just increments; the past-end and item checks take care of an index beyond the list.
HRESULT GoodsExport::PierwszyKodKresk() { return lists_[0].index = 0, S_OK; }
HRESULT GoodsExport::NastepnyKodKresk() { return ++lists_[0].index, S_OK; }
HRESULT GoodsExport::get_CzyOstatniKodKresk(VARIANT_BOOL* pVal) { return listPastEnd(0, pVal); }
HRESULT GoodsExport::get_LiczbaKodowKresk(std::int32_t* pVal) { return listCount(0, pVal); }
HRESULT GoodsExport::get_PLUTandem(BSTR* pVal) { return listItem(1, pVal); }
HRESULT GoodsExport::PierwszyPLUTandem() { return lists_[1].index = 0, S_OK; }
HRESULT GoodsExport::NastepnyPLUTandem() { return ++lists_[1].index, S_OK; }
HRESULT GoodsExport::get_CzyOstatniPLUTandem(VARIANT_BOOL* pVal) { return listPastEnd(1, pVal); }
HRESULT GoodsExport::get_LiczbaPLUTandem(std::int32_t* pVal) { return listCount(1, pVal); }
HRESULT GoodsExport::PierwszyTandem() { return lists_[2].index = 0, S_OK; }
HRESULT GoodsExport::NastepnyTandem() { return ++lists_[2].index, S_OK; }
HRESULT GoodsExport::get_CzyOstatniTandem(VARIANT_BOOL* pVal) { return listPastEnd(2, pVal); }
HRESULT GoodsExport::get_LiczbaTandemow(std::int32_t* pVal) { return listCount(2, pVal); }

// Always 0.
HRESULT GoodsExport::get_LiczbaDodatkowa(std::int32_t* pVal) { return putValue(0, pVal); }

const GoodsRecord* GoodsExport::packagingOf(const std::string& plu) {
  // Built on the first call only; the string_view keys point into records held by data_, which the
  // list keeps for its whole life.
  if (!packaging_) {
    packaging_.emplace();
    for (const GoodsRecord& record : data_->goods) {
      // Only records whose kind is exactly 4 are packaging here, unlike the kind masks of the
      // cursors.
      if (record.kind == 4) packaging_->emplace(record.plu, &record);  // the first of a code stays
    }
  }
  const auto found = packaging_->find(plu);
  return found == packaging_->end() ? nullptr : found->second;
}

HRESULT GoodsExport::get_KodOpakowaniaWgIdentyfikatora(std::int32_t identification, BSTR* pVal) {
  return field(pVal, [this, identification](const GoodsRecord& g, BSTR* out) {
    // A record without a packaging code gives empty text for any identification.
    if (g.packagingPlu.empty()) return putText(std::string(), out);
    if (const GoodsRecord* packaging = packagingOf(g.packagingPlu)) {
      // With a packaging record found: 2 gives its bar code, 4 its name, any other value its PLU
      // code.
      if (identification == 2) return putText(packaging->barcode, out);
      if (identification == 4) return putText(packaging->name, out);
      return putText(packaging->plu, out);
    }
    // The packaging code names no packaging record: identification 1 still gets the code itself,
    // any other empty text.
    return putText(identification == 1 ? g.packagingPlu : std::string(), out);
  });
}

// These three always give empty text.
HRESULT GoodsExport::get_TekstDodatkowy1(BSTR* pVal) { return putText(std::string(), pVal); }
HRESULT GoodsExport::get_TekstDodatkowy2(BSTR* pVal) { return putText(std::string(), pVal); }
HRESULT GoodsExport::get_TekstDodatkowy3(BSTR* pVal) { return putText(std::string(), pVal); }

// ---- GoodsPrices ----

// The driver asks for a price by the device's price position; the device's price map names the host price.
HRESULT GoodsPrices::Wczytaj(std::int32_t idCenaUF, VARIANT_BOOL* pVal) {
  // A following object reads the list's current record; a bound one reads its fixed record.
  const GoodsRecord* record = list_ ? list_->current() : record_;
  const ExportData* data = list_ ? &list_->data() : keep_.get();
  // The device's price position maps to host price ids; with no data the position is taken as the
  // host id, and only the first mapped id is used.
  const std::vector<int32_t> hostIds = data != nullptr ? hostIdsOf(data->priceMap, idCenaUF) : std::vector{idCenaUF};
  const GoodsPrice* price = record != nullptr && !hostIds.empty() ? record->price(hostIds.front()) : nullptr;
  if (price != nullptr) loaded_ = *price;
  else loaded_.reset();
  return putFlag(price != nullptr, pVal);
}

// Each price getter passes a pointer to a GoodsPrice member; this reads that member of the loaded
// price.
HRESULT GoodsPrices::value(int64_t GoodsPrice::*member, CURRENCY* out) {
  if (out == nullptr) return E_POINTER;
  if (!loaded_) return E_UNEXPECTED;
  return putCurrency((*loaded_).*member, out);
}

HRESULT GoodsPrices::get_Netto(CURRENCY* pVal) { return value(&GoodsPrice::net, pVal); }
HRESULT GoodsPrices::get_Brutto(CURRENCY* pVal) { return value(&GoodsPrice::gross, pVal); }
HRESULT GoodsPrices::get_Narzut(CURRENCY* pVal) { return value(&GoodsPrice::markup, pVal); }
HRESULT GoodsPrices::get_Marza(CURRENCY* pVal) { return value(&GoodsPrice::margin, pVal); }
HRESULT GoodsPrices::get_Zysk(CURRENCY* pVal) { return value(&GoodsPrice::profit, pVal); }

// ---- GoodsGroups ----

// Following the list: the groups are those of the list's current record, whichever call comes first.
void GoodsGroups::follow() {
  // An object bound to one record has no list, so its entries never change.
  if (!list_) return;
  const GoodsRecord* record = list_->current();
  // The optional tells 'never followed' apart from a null record past the end, so the first call
  // always builds the entries.
  if (shown_.has_value() && *shown_ == record) return;
  shown_ = record;
  entries_ = record != nullptr ? groupsOf(*record, list_->data()) : std::vector<HostEntry>();
  // New entries start at their first item.
  index_ = 0;
}

HRESULT GoodsGroups::Pierwszy() {
  follow();
  // Index reset after follow, so it also restarts when follow kept the same record.
  index_ = 0;
  return S_OK;
}
HRESULT GoodsGroups::Nastepny() {
  follow();
  // Stops at the entries' size, so past-the-end checks stay valid.
  if (index_ < entries_.size()) ++index_;
  return S_OK;
}
HRESULT GoodsGroups::get_CzyOstatni(VARIANT_BOOL* pVal) {
  follow();
  return putFlag(index_ >= entries_.size(), pVal);
}
HRESULT GoodsGroups::get_Ilosc(std::int32_t* pVal) {
  follow();
  return putValue(static_cast<int32_t>(entries_.size()), pVal);
}
HRESULT GoodsGroups::get_Id(std::int32_t* pVal) {
  follow();
  if (pVal == nullptr) return E_POINTER;
  // Past the last entry, or with no entries, the id is E_UNEXPECTED.
  if (index_ >= entries_.size()) return E_UNEXPECTED;
  return putValue(entries_[index_].id, pVal);
}
HRESULT GoodsGroups::get_Nazwa(BSTR* pVal) {
  follow();
  if (pVal == nullptr) return E_POINTER;
  if (index_ >= entries_.size()) return E_UNEXPECTED;
  return putText(entries_[index_].name, pVal);
}

ExportObjects makeExportObjects(std::shared_ptr<const ExportData> data) {
  ExportObjects objects;
  objects.list = makeObject<GoodsExport, DobUFPLUExport3>(std::move(data));
  // The price and group objects hold the list, so they follow its current record.
  objects.prices = makeObject<GoodsPrices, DobUFCenaExport>(objects.list);
  objects.groups = makeObject<GoodsGroups, DobUFDzialGrupa>(objects.list);
  return objects;
}

}  // namespace dob::host
